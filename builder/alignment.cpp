// Monotone alignment of two files: seed scan, heaviest forward chain, widening.
//
// 1. Seeds. The new file is scanned left to right as bsdiff does: at each place
//    the longest exact match in the old file is looked up, and a seed is taken
//    where that match beats the current diagonal (the last seed's old - new
//    offset) by more than 8 agreeing bytes. Each seed is then widened forward
//    up to the next seed as far as more than half of the bytes agree; its
//    weight is the number of agreeing bytes.
// 2. Chain. Seeds come in new-file order but may jump back and forth in the old
//    file, which a delta list cannot express. The chain of greatest weight whose
//    stretches also run forward in the old file is kept (a weighted longest
//    increasing subsequence, O(n log n) with a Fenwick tree of maxima).
// 3. Widening. Each kept seed is widened forward and backward again, now only
//    up to its kept neighbours, with a virtual seed at the start (diagonal 0)
//    and one at the end (the diagonal of the two file ends); where two widened
//    stretches would meet, the split point keeps the most agreeing bytes.
#include "builder/alignment.h"

#include <algorithm>
#include <cstdint>

#include "builder/suffix_index.h"

namespace {

struct Seed {
    size_t newPos;
    size_t oldPos;
    size_t len;    // exact match at the seed
    size_t reach;  // forward widening: bytes of the stretch
    size_t weight; // agreeing bytes in the stretch
};

// Finds the seeds in new-file order; stretches never overlap in the new file.
void FindSeeds(const SuffixIndex& index, const uint8_t* old, size_t oldSize, const uint8_t* neu,
               size_t newSize, std::vector<Seed>* seeds) {
    auto agrees = [&](size_t n, int64_t offset) {
        int64_t o = static_cast<int64_t>(n) + offset;
        return o >= 0 && static_cast<size_t>(o) < oldSize && old[o] == neu[n];
    };
    size_t scan = 0, len = 0, pos = 0;
    int64_t lastOffset = 0;
    while (scan < newSize) {
        // oldScore counts the bytes of [scan, scsc) that agree on the current diagonal.
        size_t oldScore = 0;
        size_t scsc = scan += len;
        len = 0;
        while (scan < newSize) {
            if (scsc < scan)
                scsc = scan;
            len = index.LongestMatch(neu + scan, newSize - scan, &pos);
            for (; scsc < scan + len; ++scsc)
                oldScore += agrees(scsc, lastOffset);
            if ((len == oldScore && len != 0) || len > oldScore + 8)
                break;
            // A long match that the current diagonal explains almost as well:
            // step over most of it rather than looking up every place in it.
            size_t step = len >= 256 ? len - 128 : 1;
            for (size_t i = 0; i < step && scan < newSize; ++i, ++scan)
                if (scsc > scan)
                    oldScore -= agrees(scan, lastOffset);
            len = 0;
        }
        if (scan < newSize && len != oldScore) {
            seeds->push_back({scan, pos, len, 0, 0});
            lastOffset = static_cast<int64_t>(pos) - static_cast<int64_t>(scan);
        }
    }
}

// Forward widening from (n, o), at most `bound` bytes: the length that
// maximises 2 * agreeing - length, and the agreeing bytes in it.
size_t WidenForward(const uint8_t* old, const uint8_t* neu, size_t n, size_t o, size_t bound,
                    size_t* agreeing) {
    int64_t s = 0, best = 0;
    size_t len = 0, bestAgree = 0;
    for (size_t i = 0; i < bound;) {
        s += old[o + i] == neu[n + i];
        ++i;
        if (s * 2 - static_cast<int64_t>(i) > best * 2 - static_cast<int64_t>(len)) {
            best = s;
            len = i;
            bestAgree = static_cast<size_t>(s);
        }
    }
    if (agreeing)
        *agreeing = bestAgree;
    return len;
}

// Backward widening from (n, o), exclusive, at most `bound` bytes.
size_t WidenBackward(const uint8_t* old, const uint8_t* neu, size_t n, size_t o, size_t bound) {
    int64_t s = 0, best = 0;
    size_t len = 0;
    for (size_t i = 1; i <= bound; ++i) {
        s += old[o - i] == neu[n - i];
        if (s * 2 - static_cast<int64_t>(i) > best * 2 - static_cast<int64_t>(len)) {
            best = s;
            len = i;
        }
    }
    return len;
}

// Indices of the heaviest chain of seeds whose stretches run forward in the
// old file too (they already do in the new file).
std::vector<size_t> HeaviestChain(const std::vector<Seed>& seeds) {
    size_t n = seeds.size();
    std::vector<size_t> ends(n);
    for (size_t i = 0; i < n; ++i)
        ends[i] = seeds[i].oldPos + seeds[i].reach;
    std::vector<size_t> coords(ends);
    std::sort(coords.begin(), coords.end());
    coords.erase(std::unique(coords.begin(), coords.end()), coords.end());

    // Fenwick tree of (best chain weight, seed index) over old-file end positions.
    struct Best {
        uint64_t weight = 0;
        size_t seed = SIZE_MAX;
    };
    std::vector<Best> tree(coords.size() + 1);
    auto better = [](const Best& a, const Best& b) {
        return a.weight > b.weight || (a.weight == b.weight && a.seed < b.seed);
    };
    std::vector<uint64_t> total(n);
    std::vector<size_t> prev(n, SIZE_MAX);
    for (size_t j = 0; j < n; ++j) {
        // Best chain among seeds whose stretch ends at or before this one's start.
        size_t k = std::upper_bound(coords.begin(), coords.end(), seeds[j].oldPos) - coords.begin();
        Best b;
        for (; k > 0; k -= k & (~k + 1))
            if (better(tree[k], b))
                b = tree[k];
        total[j] = b.weight + seeds[j].weight;
        prev[j] = b.seed;
        Best mine{total[j], j};
        size_t at = std::lower_bound(coords.begin(), coords.end(), ends[j]) - coords.begin() + 1;
        for (; at < tree.size(); at += at & (~at + 1))
            if (better(mine, tree[at]))
                tree[at] = mine;
    }
    std::vector<size_t> chain;
    size_t best = SIZE_MAX;
    for (size_t j = 0; j < n; ++j)
        if (best == SIZE_MAX || total[j] > total[best])
            best = j;
    for (size_t j = best; j != SIZE_MAX; j = prev[j])
        chain.push_back(j);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

bool AlignFiles(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                std::vector<AlignedRun>* runs) {
    runs->clear();
    if (oldSize == 0 || newSize == 0)
        return true;
    std::vector<Seed> seeds;
    {
        SuffixIndex index(old, oldSize);
        if (!index.Ok())
            return false;
        FindSeeds(index, old, oldSize, neu, newSize, &seeds);
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        Seed& s = seeds[i];
        size_t nextNew = i + 1 < seeds.size() ? seeds[i + 1].newPos : newSize;
        size_t bound = std::min(nextNew - s.newPos, oldSize - s.oldPos);
        s.reach = WidenForward(old, neu, s.newPos, s.oldPos, bound, &s.weight);
    }

    // Kept seeds between the two virtual ones at the file ends.
    std::vector<Seed> kept;
    kept.push_back({0, 0, 0, 0, 0});
    for (size_t i : HeaviestChain(seeds))
        kept.push_back(seeds[i]);
    kept.push_back({newSize, oldSize, 0, 0, 0});

    // fwd[i]: bytes kept seed i reaches forward; back[i]: backward.
    std::vector<size_t> fwd(kept.size(), 0), back(kept.size(), 0);
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
        const Seed& a = kept[i];
        const Seed& b = kept[i + 1];
        size_t gapNew = b.newPos - a.newPos, gapOld = b.oldPos - a.oldPos;
        size_t room = std::min(gapNew, gapOld);
        size_t lenf = WidenForward(old, neu, a.newPos, a.oldPos, room, nullptr);
        size_t lenb = WidenBackward(old, neu, b.newPos, b.oldPos, room);
        if (lenf + lenb > room) {
            // Both stretches claim the same bytes: give the contested ones to
            // whichever side agrees on more of them.
            size_t overlap = lenf + lenb - room;
            int64_t s = 0, best = 0;
            size_t lens = 0;
            for (size_t k = 0; k < overlap; ++k) {
                size_t fa = lenf - overlap + k, bb = lenb - k;
                s += neu[a.newPos + fa] == old[a.oldPos + fa];
                s -= neu[b.newPos - bb] == old[b.oldPos - bb];
                if (s > best) {
                    best = s;
                    lens = k + 1;
                }
            }
            lenf -= overlap - lens;
            lenb -= lens;
        }
        fwd[i] = lenf;
        back[i + 1] = lenb;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        size_t len = back[i] + fwd[i];
        if (len > 0)
            runs->push_back({kept[i].newPos - back[i], kept[i].oldPos - back[i], len});
    }
    return true;
}
