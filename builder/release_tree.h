// A release tree as the builder reads it: program/ (the program directory's
// files, directory kind 1) and, if present, data/ (kind 2), subdirectories
// allowed in both. Every regular file gets its payload name: its path relative
// to program/ or data/, with backslashes between the parts.
#ifndef UPRAVLO_BUILDER_RELEASE_TREE_H
#define UPRAVLO_BUILDER_RELEASE_TREE_H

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
// *err one line naming the file and the reason) a tree without program/, a
// file that is not a regular file (symbolic links to regular files count as
// the file), a name the payload cannot carry (a backslash, a colon or a control
// character in it, longer than BUILDER_MAX_NAME), two names that differ only in
// letter case, a file of 4 GiB or more, a time outside 1970..2106.
bool ScanReleaseTree(const std::string& root, std::vector<ReleaseFile>* files, std::string* err);

// The payload name's key for matching across releases: the installer's file
// system ignores letter case.
std::string NameKey(const std::string& name);

#endif
