// Names that an installer for Windows cannot carry: Windows refuses them, or
// takes two of them for one file. Control characters and the installer's own
// names are refused for every installer already (builder/tree/name_rules.h).
//   - a reserved device name, in any letter case, with or without an
//     extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 ("nul.txt",
//     "Com1.log"): opening it opens the device;
//   - a name that ends in a dot or a space: Windows drops them, so the file
//     lands under another name;
//   - one of < > : " | ? * inside a name (and \, which separates the parts of
//     a payload name and so cannot be inside one);
//   - two names of one directory kind, in either release or across the two,
//     that differ only in letter case: "Readme.txt" and "README.TXT", or the
//     folders "Sub" and "SUB". Windows compares names without regard to case,
//     so the two are one file there (a file renamed only in case between the
//     releases would be written as the new file, then removed as the old one).
// Letter case is compared as Windows compares it: each character upper-cased
// (Unicode, by the C library's UTF-8 locale); bytes that are no UTF-8 compare
// as they are.
#ifndef UPRAVLO_BUILDER_TREE_WINDOWS_NAMES_H
#define UPRAVLO_BUILDER_TREE_WINDOWS_NAMES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builder/tree/release_tree.h"

// Why one part of a name (no separator in it) breaks a rule above, or nullptr.
const char* BrokenWindowsPart(const std::string& part);

// The first part of a payload name (backslash-separated) that breaks a rule
// above, into *part, and why; nullptr when none does.
const char* BrokenWindowsName(const std::string& name, std::string* part);

// name upper-cased as Windows compares names.
std::string WindowsFolded(const std::string& name);

// Two spellings of one name: payload names of kind dir (a file's, or a
// folder's: the path up to the part that differs in case).
struct CaseClash {
    uint32_t dir;
    std::string first, second; // first < second
};

// Every pair of names of one directory kind, files and the folders they lie
// in, that differ only in letter case; each spelling counted once however
// many files share it. In the order of (dir, folded name).
std::vector<CaseClash> CaseClashes(const std::vector<std::pair<uint32_t, std::string>>& names);

// False (*err one line naming the path on this machine and the reason) when
// a name of either scanned release breaks a rule above: the first part that
// breaks one, or the first two spellings that clash.
bool KeepWindowsNames(const std::vector<ReleaseFile>& oldFiles,
                      const std::vector<ReleaseFile>& newFiles, std::string* err);

#endif
