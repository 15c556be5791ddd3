// Release file names that collide with the installer's own: see
// builder/tree/name_rules.h.
#include "builder/tree/name_rules.h"

#include <cstdio>
#include <cstring>

#include "rcformat.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for prefix, three or more digits, suffix, exactly: the installer prints
// file numbers with at least three digits (UPTMP007.TMP, UPTMP1000.TMP).
bool IsNumbered(const std::string& part, const char* prefix, const char* suffix) {
    size_t np = std::strlen(prefix), ns = std::strlen(suffix);
    if (part.size() < np + 3 + ns || part.compare(0, np, prefix) != 0 ||
        part.compare(part.size() - ns, ns, suffix) != 0)
        return false;
    for (size_t i = np; i < part.size() - ns; ++i)
        if (!IsDigit(part[i]))
            return false;
    return true;
}

// A backup name: anything, three digits, ".QVK" (which takes in the longer
// numbers past file number 999 too).
bool IsBackupName(const std::string& part) {
    size_t n = part.size();
    return n >= 7 && part.compare(n - 4, 4, ".QVK") == 0 && IsDigit(part[n - 5]) &&
           IsDigit(part[n - 6]) && IsDigit(part[n - 7]);
}

const char* BrokenPartRule(const std::string& part, bool inProgramDir) {
    for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F)
            return "the name has a control character, which would end up in UPGRADE.LOG";
    if (inProgramDir) {
        if (part == "UPGRADE.LOG")
            return "the installer writes its log under this name in the program directory";
        if (part == "UPGRADE.JNL" || part == "UPGRADE.LCK")
            return "the installer keeps its journal and lock under these names in the program "
                   "directory";
        if (IsNumbered(part, "UPTMP", ".TMP"))
            return "the installer's temp files have this name in the program directory";
    }
    if (IsNumbered(part, "UPXFR", ".TMP"))
        return "the installer's staging copies have this name in every directory";
    if (IsNumbered(part, "UPOLD", ".TMP"))
        return "the installer keeps a replaced file's old content under this name in every "
               "directory while it commits";
    if (IsBackupName(part))
        return "the installer's backups have names of this form (NAMEnnn.QVK) in every directory";
    return nullptr;
}

} // namespace

const char* BrokenNameRule(uint32_t dir, const std::string& name) {
    // The system directory is never the program directory; the data directory may be.
    bool top = dir != DIR_SYSTEM;
    size_t start = 0;
    for (;;) {
        // The installer on Linux takes '/' for a separator as well as '\\'.
        size_t end = name.find_first_of("\\/", start);
        std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (const char* why = BrokenPartRule(part, top))
            return why;
        if (end == std::string::npos)
            return nullptr;
        top = false;
        start = end + 1;
    }
}

std::string ShownName(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string ShownPayloadName(uint32_t dir, const std::string& name) {
    std::string folder = dir == DIR_PROGRAM  ? "program"
                         : dir == DIR_DATA   ? "data"
                         : dir == DIR_SYSTEM ? "system"
                                             : "kind " + std::to_string(dir);
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    return folder + "/" + ShownName(slashed);
}
