// One run at a time on an installation: an exclusive lock on the program
// directory itself (opened read-only, which every user who may run the
// installer there can), held from start-up (once the program directory is
// known) to shutdown. The kernel releases it when the process dies, so a stale
// lock never blocks. The run also locks UPGRADE.LCK there when it can (as
// earlier installers did, which lock only that file); a file system that locks
// no directories leaves that lock alone, and a run that can take neither does
// not run. Never does a run go on unlocked.
//
// The lock file also names the temporary log of the run that holds it (its
// name alone: the file lies in that run's TEMP): the next run that takes the
// lock finds there the log of a run that died, and appends its lines to
// UPGRADE.LOG before it writes its own. The name is only a hint: the log is
// looked for in this run's TEMP under the installer's own names, and taken
// only when it is this user's plain file of one name that no live run holds.
#ifndef UPRAVLO_INSTALLER_SHELL_RUN_LOCK_H
#define UPRAVLO_INSTALLER_SHELL_RUN_LOCK_H

#include <string>

#include "platform/os2.h"

#define LOCK_FILE_NAME "UPGRADE.LCK"

#define LOCK_TAKEN  0 // this run holds the lock on the directory
#define LOCK_BUSY   1 // another installer holds it
#define LOCK_NONE   2 // there is no such directory: nothing to lock
#define LOCK_FAILED 3 // the installation cannot be locked (the cause is logged)

// Takes the lock of program directory lpDir (released first when this run held
// another directory's). A lock this run already holds on the same directory is
// kept. Once taken, UPGRADE.LOG there is opened for the run's log
// (installer/support/support.h) and a dead run's log appended to it.
int TakeRunLock(const char* lpDir);

// Clears the lock file's log name and releases the lock.
void ReleaseRunLock(void);

// The file name of a dead run's temporary log that a lock file's first line
// names, when it is one of the installer's own names for it (UPGRADE.LOG, or
// UPGRADE.LOG. and six letters or digits) with no directory, or with exactly
// lpTempDir as its directory (earlier installers wrote the whole path); else
// "".
std::string DeadLogName(const std::string& record, const char* lpTempDir);

#endif
