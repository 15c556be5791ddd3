// A run as the system's administrator (root) on an installation that another
// user owns works as that user: before it opens anything in the product's
// folders it takes that user's ids (real, effective and saved user and group
// ids, and that user's supplementary groups) for good, so it can do nothing
// there that the owner could not, and every file it writes belongs to the
// owner. An installation that root owns is worked on as root; a run that is
// not root works as it is. The owner is the program directory's.
//
// What the run made as root before stays usable: the temporary log (given to
// the owner first), the connection to the window system, the installer's own
// bytes (read into memory at start-up). Once switched, a run works on no other
// user's installation: a program directory of another owner typed on the
// welcome page is refused.
#ifndef UPRAVLO_INSTALLER_SHELL_WORK_AS_OWNER_H
#define UPRAVLO_INSTALLER_SHELL_WORK_AS_OWNER_H

#include "platform/os2.h"

// Results of WorkAsOwnerOf.
#define OWNER_AS_IS    0 // the run works as it is (its own installation, or not root)
#define OWNER_SWITCHED 1 // the run now works as the installation's owner
#define OWNER_OTHER    2 // refused: the run works as another installation's owner already
#define OWNER_FAILED   3 // refused: the switch failed; the run must end at once
#define OWNER_NONE     4 // there is no such directory: nothing to decide

// Decides (and makes) who the run works as for the program directory lpDir.
// Logs what it does; the caller shows the refusals.
int WorkAsOwnerOf(const char* lpDir);

#endif
