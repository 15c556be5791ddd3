// How the system writes and compares paths, for the installer's path code:
// on Linux '/' separates and a path that starts with it is absolute, PATH's
// entries are separated by ':', and names differ by case; on Windows '/' and
// '\' both separate, a path is absolute with a drive ("C:\", "C:/"), as a
// share ("\\server\share") or from the drive's root ("\dir"), PATH's entries
// are separated by ';', and names are compared without regard to case
// (platform/posix/path_rules.cpp, platform/win32/path_rules.cpp).
#ifndef UPRAVLO_PLATFORM_PATH_RULES_H
#define UPRAVLO_PLATFORM_PATH_RULES_H

#include <cstddef>
#include <string>

// TRUE when c separates the parts of a path.
bool OsIsPathSeparator(char c);
// TRUE when the path does not depend on the current directory (on Windows,
// also one that names a drive: "C:" or "C:DIR" depends on that drive's
// current directory, yet never lies below the current one).
bool OsIsAbsolutePath(const char* lpPath);
// The length of the path's root, the part that cannot be taken away: 1 for
// "/" on Linux; 3 for "C:\", 1 for "\" on Windows; 0 for a relative path.
size_t OsPathRootLength(const char* lpPath);
// TRUE when one part of a relative name (cb bytes, no separator in it) keeps
// the name inside the folder it is taken in: never "..". On Windows also no
// part that the system would read otherwise than it stands: none that ends in
// '.' or ' ' (Windows drops those, so "... " means ".."), none with ':' (a
// drive or a file's stream), '<', '>', '"', '|', '?', '*' or a control
// character, and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension). "." alone is a part that stays where it is.
bool OsIsSafeNamePart(const char* lpPart, size_t cb);
// The character between the entries of PATH.
char OsPathListSeparator(void);
// Compares the first cb bytes of two UTF-8 names as the file system does: 0
// when they name the same (byte for byte on Linux; without regard to case on
// Windows), else non-zero.
int OsCompareNames(const char* a, const char* b, size_t cb);
// The key under which the file system files the UTF-8 name: two names have
// one key exactly when they name the same entry of a folder (the name itself
// on Linux; upper-cased as Windows compares names on Windows).
std::string OsNameKey(const std::string& name);
// The product's default program and data directory, and the directory where
// RAVLO.INI lies when the search path has none: "/opt/merin/velmor" and
// "/etc" on Linux; "C:\MERIN\VELMOR" and the Windows directory on Windows.
const char* OsDefaultProductDirectory(void);
const char* OsConfigFallbackDirectory(void);

#endif
