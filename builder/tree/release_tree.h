// builder/tree: the release trees as the builder reads them, the rules a
// release file's name must keep, and the build plan (which files an installer
// carries, with their operands, file numbers and manifest order). Uses no other
// folder of the builder.
//
// A release tree as the builder reads it: program/ (the program directory's
// files, directory kind 1) and, if present, data/ (kind 2), subdirectories
// allowed in both. Every regular file gets its payload name: its path relative
// to program/ or data/, with backslashes between the parts.
#ifndef UPRAVLO_BUILDER_TREE_RELEASE_TREE_H
#define UPRAVLO_BUILDER_TREE_RELEASE_TREE_H

#include <cstdint>
#include <string>
#include <vector>

// Longest payload name the builder writes: the installer's paths hold 255
// characters, and a backup name adds up to 7 ("NNN.QVK") to the name.
#define BUILDER_MAX_NAME 240

struct ReleaseFile {
    uint32_t dir;     // DIR_PROGRAM or DIR_DATA
    std::string name; // payload name: relative, backslash-separated
    std::string path; // where the file lies on this machine
    uint32_t size;    // bytes
    uint32_t mtime;   // modification time, seconds since 1970 UTC
    uint32_t mode;    // permission bits (FILEMODE_BITS of the file's mode)
};

// Scans one release tree into *files, sorted by (dir, name). Refuses (false,
// *err one line naming the path and the reason) a tree without program/, a
// file or directory that cannot be read, a symbolic link, anything that is
// neither a regular file nor a directory, a name the payload cannot carry (a
// backslash or a colon in it, longer than BUILDER_MAX_NAME), a name the
// installer uses for itself or one with a control character
// (builder/tree/name_rules.h), a file of 4 GiB or more, a time outside 1970..2106.
// Names that differ only in letter case are different files, as they are to
// the installer on Linux.
bool ScanReleaseTree(const std::string& root, std::vector<ReleaseFile>* files, std::string* err);

#endif
