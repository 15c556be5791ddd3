// One run at a time on an installation: an exclusive flock on UPGRADE.LCK in
// the program directory, held from start-up (once the program directory is
// known) to shutdown. The kernel releases it when the process dies, so a stale
// lock never blocks. The lock file also names the temporary log of the run
// that holds it: the next run that takes the lock finds there the log of a run
// that died, and appends its lines to UPGRADE.LOG before it writes its own.
#ifndef UPRAVLO_INSTALLER_SHELL_RUN_LOCK_H
#define UPRAVLO_INSTALLER_SHELL_RUN_LOCK_H

#include "platform/os2.h"

#define LOCK_FILE_NAME "UPGRADE.LCK"

#define LOCK_TAKEN 0 // this run holds the lock on the directory
#define LOCK_BUSY  1 // another installer holds it
#define LOCK_NONE  2 // no lock file can be made there (the run goes on without)

// Takes the lock of program directory lpDir (released first when this run held
// another directory's). A lock this run already holds on the same directory is
// kept.
int TakeRunLock(const char* lpDir);

// Clears the lock file's log name and releases the lock.
void ReleaseRunLock(void);

#endif
