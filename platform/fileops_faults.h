// Inside the platform layer: the fault injection and the crash point that
// every system's file operations (platform/fileops.cpp, platform/win32/
// fileops.cpp) share. Each operation calls Fails (a faultable call) or
// Operation (a counted one), and Note with its outcome.
#ifndef UPRAVLO_PLATFORM_FILEOPS_FAULTS_H
#define UPRAVLO_PLATFORM_FILEOPS_FAULTS_H

#include "platform/fileops.h"

namespace fsfaults {

// Counts one file-system operation; ends the process at the crash point.
void Operation();
// Counts one call of op (and one operation); true when this call is the one to
// fail (errno and the last error are set to the injected error).
bool Fails(FsOp op);
// Notes errno as the last error when bFailed; returns bFailed.
bool Note(bool bFailed);
// Ends the process at once, as a crash would (per system: SIGKILL on Linux,
// TerminateProcess on Windows).
[[noreturn]] void EndProcess();

} // namespace fsfaults

#endif
