// The per-file-number states that the pipeline hands to the commit and the clean-up.
#include "installer/engine/file_state.h"

#include <cstring>

BYTE gbUpFileState[FILE_TABLE_SLOTS];
ULONG gdwTempCksm[FILE_TABLE_SLOTS];
ULONG gdwTempSize[FILE_TABLE_SLOTS];
BOOL gbCommitStuck = FALSE;
PUPFILE* gppUpFileTable = nullptr;

// Zeroes every slot's bits, checksum and size and clears gbCommitStuck; gppUpFileTable is left as
// it is.
void ResetUpFileStates(void) {
    std::memset(gbUpFileState, 0, sizeof gbUpFileState);
    std::memset(gdwTempCksm, 0, sizeof gdwTempCksm);
    std::memset(gdwTempSize, 0, sizeof gdwTempSize);
    gbCommitStuck = FALSE;
}

BYTE UpFileState(ULONG k) {
    return k < FILE_TABLE_SLOTS ? gbUpFileState[k] : 0;
}

void SetUpFileState(ULONG k, BYTE bBits) {
    // Bits only accumulate: UPF_PREPARED (0x08) then UPF_COMMITTED (0x10) leaves 0x18, and an
    // out-of-range k is ignored.
    if (k < FILE_TABLE_SLOTS)
        gbUpFileState[k] |= bBits;
}
