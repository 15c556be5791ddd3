// installer/engine: identification and verification of the installed release,
// the file update pipeline, the run, the commit and the clean-up, the intent
// journal and the recovery of an interrupted run, the file moves and per-file
// states they share, product paths, and whether the product is running. Uses installer/payload, installer/support and the module headers.
//
// What the pipeline hands on to the commit and the clean-up about each file
// number, beside the file table: one byte of UPF_* bits per slot.
//
// Invariants:
//  1. CreateUpgradedFiles clears every slot before its first file; CleanUpUpgrade
//     clears them after its last.
//  2. UPF_SKIPPED: the commit leaves the destination exactly as it is.
//  3. UPF_RESTORED: the temp file holds a backup brought back in revert mode; if
//     it is not committed, the clean-up moves it back to its backup name.
//  4. UPF_BACKED_UP: the destination went to its backup in upgrade mode; if the
//     file is not committed, the clean-up brings its content back.
//  5. UPF_PREPARED: the temp file was written in this run and passed the final
//     check; it is the file's content, also when it is empty (a file of 0 bytes).
//     A temp file without UPF_PREPARED or UPF_RESTORED is never moved into place,
//     whatever it holds (it may be left over from an earlier run).
//  6. UPF_COMMITTED: the commit has dealt with the file.
//  7. UPF_MODE_SET: the temp file has the mode that the file entry gives the
//     release it holds; the commit keeps it (without it, the replaced file's
//     mode goes to its replacement).
//  8. gdwTempCksm and gdwTempSize: CRC-32 and size of a prepared temp file, set
//     with UPF_PREPARED (the journal records them for recovery).
#ifndef UPRAVLO_INSTALLER_ENGINE_FILE_STATE_H
#define UPRAVLO_INSTALLER_ENGINE_FILE_STATE_H

#include "installer/ravlo.h"
#include "platform/os2.h"

#define UPF_SKIPPED   0x01
#define UPF_RESTORED  0x02
#define UPF_BACKED_UP 0x04
#define UPF_PREPARED  0x08
#define UPF_COMMITTED 0x10
#define UPF_MODE_SET  0x20

extern BYTE gbUpFileState[FILE_TABLE_SLOTS];
extern ULONG gdwTempCksm[FILE_TABLE_SLOTS];
extern ULONG gdwTempSize[FILE_TABLE_SLOTS];

// TRUE after a commit that failed and could not bring every destination back:
// the clean-up must then leave every file as it is (the journal stays, and the
// next run finishes the commit). Cleared by ResetUpFileStates.
extern BOOL gbCommitStuck;

// The upgrade run's file table while the run holds it (null otherwise), so that
// the pipeline can tell a file entry that disagrees with the manifest.
extern PUPFILE* gppUpFileTable;

void ResetUpFileStates(void);

// The bits of file number k; 0 for a number outside the table.
BYTE UpFileState(ULONG k);
void SetUpFileState(ULONG k, BYTE bBits);

#endif
