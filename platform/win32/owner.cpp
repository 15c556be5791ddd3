// Users and owners on Windows (see platform/owner.h). Windows lets no program
// take another user's identity for good without that user's password, so a
// run works as whoever started it:
// - a run without elevation works as it is, whoever owns the installation
//   (the file system's access rules decide what it may change);
// - an elevated run works as it is on an installation that the
//   Administrators group, SYSTEM, TrustedInstaller or its own user owns;
// - an elevated run on an installation of another user would have to become
//   that user, which it cannot: OsBecomeUser fails (EPERM) and the run is
//   refused, so it never writes with the administrators' rights into folders
//   that user controls.
// An owner's number is this process's number of the account's SID
// (platform/win32/accounts.h); the group is not used (0).
#include "platform/owner.h"

#include <cerrno>
#include <cstdio>

#include "platform/win32/accounts.h"

int OsQueryOwner(const char* lpDir, OsOwner* pOwner) {
    unsigned long id = 0;
    bool bDirectory = false;
    if (int err = AccountOwnerOf(lpDir, &id, &bDirectory))
        return err;
    if (!bDirectory)
        return ENOTDIR;
    pOwner->user = id;
    pOwner->group = 0;
    return 0;
}

OsOwner OsCurrentUser(void) {
    OsOwner o;
    o.user = AccountCurrent();
    return o;
}

BOOL OsIsAdministrator(void) {
    return AccountIsElevated() ? TRUE : FALSE;
}

BOOL OsIsAdministratorUser(const OsOwner& owner) {
    return AccountIsAdministrative(owner.user) ? TRUE : FALSE;
}

// Nothing to change when the run is that user already; else impossible (see
// the head of this file).
int OsBecomeUser(const OsOwner& owner) {
    return owner.user == AccountCurrent() ? 0 : EPERM;
}

void OsUserName(const OsOwner& owner, char* canName, size_t cb) {
    std::snprintf(canName, cb, "%s", AccountName(owner.user).c_str());
}

// A file cannot be given away without the right to restore files; the run
// never needs to (see OsBecomeUser).
int OsGiveStream(FILE* f, const OsOwner& owner) {
    if (!f)
        return EBADF;
    return owner.user == AccountCurrent() ? 0 : EPERM;
}
