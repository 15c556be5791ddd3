// Paths as Linux writes and compares them (see platform/path_rules.h).
#include "platform/path_rules.h"

#include <cstring>

bool OsIsPathSeparator(char c) {
    return c == '/';
}

bool OsIsAbsolutePath(const char* lpPath) {
    return lpPath[0] == '/';
}

size_t OsPathRootLength(const char* lpPath) {
    return lpPath[0] == '/' ? 1 : 0;
}

// Only a part of exactly two dots is refused; ".", "..." and "..a" all pass, and cb gives the
// part's length, so no terminator is needed.
bool OsIsSafeNamePart(const char* lpPart, size_t cb) {
    return !(cb == 2 && lpPart[0] == '.' && lpPart[1] == '.');
}

char OsPathListSeparator(void) {
    return ':';
}

// Names compare as bytes, so case matters.
int OsCompareNames(const char* a, const char* b, size_t cb) {
    return std::strncmp(a, b, cb);
}

// With names compared byte by byte, the key is the name itself.
std::string OsNameKey(const std::string& name) {
    return name;
}

const char* OsDefaultProductDirectory(void) {
    return "/opt/merin/velmor";
}

const char* OsConfigFallbackDirectory(void) {
    return "/etc";
}
