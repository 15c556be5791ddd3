// Users and owners: who owns a directory, whether this process may act as any
// user, and turning it into one user for good.
#ifndef UPRAVLO_PLATFORM_OWNER_H
#define UPRAVLO_PLATFORM_OWNER_H

#include <cstdio>

#include "platform/os2.h"

// A user and a group, as the system numbers them.
struct OsOwner {
    unsigned long user = 0;
    unsigned long group = 0;
    bool operator==(const OsOwner&) const = default;
};

// The owner (user and group) of the directory lpDir (a final link followed:
// the directory that a change into it reaches). 0 or an error number.
int OsQueryOwner(const char* lpDir, OsOwner* pOwner);

// The user this process works as (its effective user and group).
OsOwner OsCurrentUser(void);

// TRUE when this process has the rights of the system's administrator (root),
// and so may work as any user.
BOOL OsIsAdministrator(void);

// TRUE when `owner` is the administrator's user.
BOOL OsIsAdministratorUser(const OsOwner& owner);

// Makes this process work as owner.user for good: the groups the system gives
// that user (its own group and its supplementary groups; for a user id the
// system does not know, owner.group alone), then the real, effective and saved
// group and user ids; afterwards the administrator's rights cannot be taken
// back. 0 or the error number of the step that failed (the process may then
// have changed part of its ids and must not go on).
int OsBecomeUser(const OsOwner& owner);

// The name the system knows owner.user by, into canName (cb bytes); the
// number when it knows none.
void OsUserName(const OsOwner& owner, char* canName, size_t cb);

// Gives the file behind the open stream f to owner (user and group). 0 or an
// error number.
int OsGiveStream(FILE* f, const OsOwner& owner);

#endif
