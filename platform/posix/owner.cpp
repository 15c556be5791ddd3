// Users and owners on POSIX (see platform/owner.h).
#include "platform/owner.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The passwd entry of a user id: FALSE when the system knows none.
bool LookUp(uid_t uid, struct passwd* pw, std::vector<char>* buf, struct passwd** res) {
    // The buffer starts at 16384 bytes and grows fourfold after each ERANGE, so the calls use 16K,
    // 64K, 256K and 1M before giving up. pw's strings point into buf, which must outlive their
    // use.
    buf->assign(16384, '\0');
    for (int tries = 0; tries < 4; ++tries) {
        int err = getpwuid_r(uid, pw, buf->data(), buf->size(), res);
        if (err != ERANGE)
            return err == 0 && *res != nullptr;
        buf->resize(buf->size() * 4);
    }
    return false;
}

} // namespace

int OsQueryOwner(const char* lpDir, OsOwner* pOwner) {
    struct stat st;
    if (stat(lpDir, &st) != 0)
        return errno;
    // stat follows symlinks, so a link to a directory is accepted.
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    pOwner->user = st.st_uid;
    pOwner->group = st.st_gid;
    return 0;
}

OsOwner OsCurrentUser(void) {
    OsOwner o;
    o.user = geteuid();
    o.group = getegid();
    return o;
}

BOOL OsIsAdministrator(void) {
    return geteuid() == 0 ? TRUE : FALSE;
}

BOOL OsIsAdministratorUser(const OsOwner& owner) {
    return owner.user == 0 ? TRUE : FALSE;
}

int OsBecomeUser(const OsOwner& owner) {
    const uid_t uid = static_cast<uid_t>(owner.user);
    gid_t gid = static_cast<gid_t>(owner.group);
    struct passwd pw, *res = nullptr;
    std::vector<char> buf;
    // Groups are set first, because once the user ids are dropped to a non-root user, setgroups
    // and setresgid fail. A known user takes its group from the passwd entry instead of
    // owner.group.
    if (LookUp(uid, &pw, &buf, &res)) {
        gid = pw.pw_gid;
        if (initgroups(pw.pw_name, gid) != 0)
            return errno;
    } else if (setgroups(1, &gid) != 0) {
        return errno;
    }
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        return errno;
    // Whatever the system's rules, no id may be left behind.
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0)
        return errno;
    if (ru != uid || eu != uid || su != uid || rg != gid || eg != gid || sg != gid)
        return EPERM;
    // For a non-root target, getting root back must fail; if either call succeeds, EPERM is
    // returned.
    if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0))
        return EPERM;
    return 0;
}

void OsUserName(const OsOwner& owner, char* canName, size_t cb) {
    struct passwd pw, *res = nullptr;
    std::vector<char> buf;
    if (LookUp(static_cast<uid_t>(owner.user), &pw, &buf, &res))
        std::snprintf(canName, cb, "%s", pw.pw_name);
    else
        std::snprintf(canName, cb, "%lu", owner.user);
}

int OsGiveStream(FILE* f, const OsOwner& owner) {
    if (!f)
        return EBADF;
    // Both the owning user and the group change.
    if (fchown(fileno(f), static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)) != 0)
        return errno;
    return 0;
}
