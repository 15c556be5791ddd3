// Working as the installation's owner (see installer/shell/work_as_owner.h).
#include "installer/shell/work_as_owner.h"

#include "installer/support/log_format.h"
#include "installer/support/support.h"
#include "platform/owner.h"

namespace {

bool gbSwitched = false; // the run took an owner's ids
OsOwner gOwner;          // whose

} // namespace

int WorkAsOwnerOf(const char* lpDir) {
    OsOwner owner;
    if (!lpDir || !*lpDir || OsQueryOwner(lpDir, &owner) != 0)
        return OWNER_NONE;
    if ((gbSwitched && owner.user == gOwner.user) ||
        (!gbSwitched && (!OsIsAdministrator() || OsIsAdministratorUser(owner))))
        return OWNER_AS_IS;
    char canName[64];
    OsUserName(owner, canName, sizeof canName);
    if (gbSwitched) {
        LogFormat(0, "%s belongs to the user %s, not to the one this run works as. Refusing.",
                  lpDir, canName);
        return OWNER_OTHER;
    }
    // The temporary log, made before, must stay the run's to write and remove.
    if (int err = LogHandTo(owner)) {
        LogFormat(0, "Failed to give the temporary log to the user %s.", canName);
        LogCause(0, err);
    }
    if (int err = OsBecomeUser(owner)) {
        LogFormat(0, "Failed to work as the user %s (%lu), who owns %s. Refusing.", canName,
                  owner.user, lpDir);
        LogCause(0, err);
        LogKeepInTemp();
        return OWNER_FAILED;
    }
    gbSwitched = true;
    gOwner = owner;
    LogFormat(0, "Working as the user %s (%lu), who owns %s.", canName, owner.user, lpDir);
    return OWNER_SWITCHED;
}
