// What an installer for two release trees must carry: the files that differ,
// each with its operand and file number, and the order of the manifest.
//   - a file in both releases with different content: patched (operand 1), or a
//     whole file (2) when a --whole pattern names it (its old content is then of
//     no concern);
//   - a file only in the new release: whole (2); only in the old one: removed (3);
//   - a file with the same content and mode in both: left out; one whose mode
//     alone changed is patched (a whole file when it is empty).
// File numbers run 1..N in (operand, directory kind, name) order; the manifest
// lists its items in (directory kind, name) order.
#ifndef UPRAVLO_BUILDER_TREE_BUILD_PLAN_H
#define UPRAVLO_BUILDER_TREE_BUILD_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "builder/tree/release_tree.h"

struct PlannedFile {
    uint32_t number;            // file number k
    uint32_t operand;           // OP_PATCHED, OP_WHOLE or OP_REMOVED
    uint32_t dir;               // DIR_PROGRAM or DIR_DATA
    std::string name;           // payload name
    const ReleaseFile* oldFile; // null when the old release lacks it
    const ReleaseFile* newFile; // null when the new release lacks it
};

struct ReleasePlan {
    std::vector<PlannedFile> files; // by file number: files[k - 1]
    std::vector<uint32_t> manifest; // file numbers in manifest order
    uint32_t unchanged = 0;         // files left out: same in both releases
};

// True when a --whole pattern matches the file: fnmatch without regard to case
// against "program/NAME" or "data/NAME", and against NAME alone ('/' between
// the parts).
bool MatchesWholePattern(const std::vector<std::string>& patterns, uint32_t dir,
                         const std::string& name);

// Plans the installer for the two scanned trees. Refuses (false, *err one line)
// a path that is a file in one release and a directory in the other, a file
// that cannot be read, more than RC_MAX_FILES files to carry, and two files
// whose backups would share a name (installer/payload/backup_names.h). Names match
// across the releases as spelled: a name whose letter case changed is a file
// removed and a file added.
bool PlanRelease(const std::vector<ReleaseFile>& oldFiles, const std::vector<ReleaseFile>& newFiles,
                 const std::vector<std::string>& wholePatterns, ReleasePlan* plan,
                 std::string* err);

#endif
