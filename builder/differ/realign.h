// Alignment in depth: the top-level alignment (builder/differ/alignment.h) keeps one
// chain of matches over the whole files, so in repetitive text a seed that
// found its longest match elsewhere can leave a long stretch without a partner
// although a local match exists. Each pair of unaligned stretches (old and new
// between the same two aligned runs) is therefore aligned again on its own, and
// so on inside what that leaves, until nothing worth aligning is left or a
// depth limit is reached.
#ifndef UPRAVLO_BUILDER_DIFFER_REALIGN_H
#define UPRAVLO_BUILDER_DIFFER_REALIGN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/differ/alignment.h"

struct RealignLimits {
    // Levels of re-alignment below the top level; 0 keeps the top level's runs.
    // Each level works on strictly fewer unaligned bytes than the one above.
    int maxDepth = 12;
    // A stretch pair shorter than this on either side is left alone. Even
    // short pairs gain: aligned on their own they are widened from both of
    // their ends, where edited text often still agrees. On the bench's
    // largest JavaScript file the payload is 1810 KB at 32, 1731 KB at 16,
    // 1718 KB at 12 and 1714 KB at 8; the executable does not change. Over
    // the 25 changed files of the bench's minor release 12 -> 8 takes 4.8 KB
    // off 4129 KB; 6 gives the same as 8.
    size_t minStretch = 8;
    // Old stretches up to this size get a suffix array, larger ones the
    // sampled index (see kSuffixIndexMax; tests and fuzzing lower it).
    size_t suffixIndexMax = kSuffixIndexMax;
};

// AlignFiles, then re-alignment inside the unaligned stretch pairs. The runs
// keep AlignFiles's promise: increasing in both files, disjoint, none empty.
// Fails as AlignFiles does.
bool AlignFilesInDepth(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                       std::vector<AlignedRun>* runs, const RealignLimits& limits = {});

#endif
