// The upgrade engine: identification and verification, the file pipeline, the
// upgrade run with its commit and clean-up, the delta step, and the test for a
// running product.
#ifndef UPRAVLO_INSTALLER_RAVLO_H
#define UPRAVLO_INSTALLER_RAVLO_H

#include <cstdio>

#include "platform/os2.h"
#include "rcformat.h"

#define FILE_TABLE_SLOTS (RC_MAX_FILES + 1) // slot k for file number k; slot 0 stays empty

// One slot of the upgrade run's file table.
typedef struct _foo {
    char* lpFile;      // heap copy of the item's relative name
    unsigned int nDir; // the item's directory kind
} UPFILE, *PUPFILE;

int IdentifyRavloVersion(char* lpSrc, char* lpDst);
// The directory whose file system had too little free space when
// IdentifyRavloVersion last returned 5 (the program, data or system directory);
// the program directory before that.
const char* SpaceShortDirectory(void);
int VerifyRavloVersion(void);
BOOL CreateUpgradedFiles(ULONG dwNumFiles);
BOOL HandleSystemFile(const char* pFileName, ULONG dw, FILEENTRY* pfe);
int UpgradeRavloVersion(void);
BOOL RenameTempFiles(PUPFILE* lppFileTable, ULONG dwNumFiles);
BOOL CleanUpUpgrade(PUPFILE* lppFileTable, ULONG dwNumFiles);

// The delta step. cbDeltaRes is the size of the expanded update data: nothing is
// read past it, whatever the records say. TRUE, also for a source that fails the
// source check (nothing written); FALSE only when the target could not be built:
// update data that breaks the rules of a delta list, a source too short for its
// copy gaps, or no memory for the step's buffers; the temp file then holds fewer
// than the target's bytes.
BOOL UpgradeFile(FILE* fSrc, FILE* fTmp, const BYTE* lpDeltaRes, ULONG cbDeltaRes, FILEENTRY* pFE);
BOOL RevertFile(FILE* fSrc, FILE* fTmp, const BYTE* lpDeltaRes, ULONG cbDeltaRes, FILEENTRY* pFE);

BOOL IsRavloRunning(void);

#endif
