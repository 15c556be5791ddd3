// Windows accounts for the owner calls (platform/win32/owner.cpp): an account
// is a security identifier (SID); this process numbers each SID it meets, so
// that platform/owner.h can hand accounts on as numbers. Plain C++ types only:
// owner.cpp includes os2.h, which cannot stand beside windows.h.
#ifndef UPRAVLO_PLATFORM_WIN32_ACCOUNTS_H
#define UPRAVLO_PLATFORM_WIN32_ACCOUNTS_H

#include <string>

// The number of the account that owns the file or directory path (a final
// link followed), and whether it is a directory. 0 or an error number.
int AccountOwnerOf(const char* path, unsigned long* pId, bool* pbDirectory);
// The number of the account this process works as (its token's user).
unsigned long AccountCurrent();
// TRUE when this process runs elevated: with the administrators' rights.
bool AccountIsElevated();
// TRUE when the account is one whose files an elevated run writes as its own:
// the Administrators group, SYSTEM, TrustedInstaller, or this process's user.
bool AccountIsAdministrative(unsigned long id);
// "DOMAIN\name" of the account; its SID in text when the system knows no name.
std::string AccountName(unsigned long id);
// TRUE when the file behind the open handle hFile belongs to this process's
// user (or to the owner its token gives new files, as the Administrators group
// for an elevated run).
bool OsHandleIsMine(void* hFile);

#endif
