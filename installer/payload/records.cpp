// Bounded readers of the payload's records (see installer/payload/records.h). Offsets
// are added in 64 bits, so no length read from the payload can wrap a check.
#include "installer/payload/records.h"

#include <cstring>
#include <vector>

#include "installer/utils.h"
#include "platform/path_rules.h"

namespace {

// TRUE when cbNeed bytes starting at dwPos lie inside a block of cbBlock bytes.
bool Fits(ULONG cbBlock, ULONG dwPos, uint64_t cbNeed) {
    // Both sides are widened to 64 bits, so a position near the top of the ULONG range cannot wrap
    // past the check; for example, dwPos 0xFFFFFFF0 plus cbNeed 0x20 sums to 0x100000010, which is
    // above any cbBlock.
    return (uint64_t)dwPos + cbNeed <= (uint64_t)cbBlock;
}

// The offset of the first NUL at or after dwPos, or -1 when the block has none.
int64_t FindNul(const BYTE* lpBlock, ULONG cbBlock, ULONG dwPos) {
    // A start at or past the end, including one exactly at cbBlock, gives -1 instead of searching
    // zero bytes.
    if (lpBlock == nullptr || dwPos >= cbBlock)
        return -1;
    const void* p = std::memchr(lpBlock + dwPos, 0, cbBlock - dwPos);
    // The result is an offset from the block's start, not from dwPos.
    return p == nullptr ? -1 : (const BYTE*)p - lpBlock;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

BOOL ReadVersionEntry(const BYTE* lpBlock, ULONG cbBlock, VERSIONENTRY* pVE) {
    if (lpBlock == nullptr || !Fits(cbBlock, 0, sizeof(VERSIONENTRY)))
        return FALSE;
    Memcopy(pVE, lpBlock, (int)sizeof(VERSIONENTRY));
    return TRUE;
}

BOOL ReadVersionItem(const BYTE* lpBlock, ULONG cbBlock, ULONG* pdwPos, VERSIONITEM* pVI,
                     const char** ppName) {
    ULONG dwPos = *pdwPos;
    if (lpBlock == nullptr || !Fits(cbBlock, dwPos, sizeof(VERSIONITEM)))
        return FALSE;
    // This cannot wrap because Fits has just proved dwPos plus the item size is within cbBlock.
    ULONG dwName = dwPos + (ULONG)sizeof(VERSIONITEM);
    int64_t iNul = FindNul(lpBlock, cbBlock, dwName);
    if (iNul < 0)
        return FALSE;
    // The copy happens only after the name's NUL is found, so *pVI and *pdwPos stay untouched on
    // any failure.
    Memcopy(pVI, lpBlock + dwPos, (int)sizeof(VERSIONITEM));
    if (ppName != nullptr)
        *ppName = (const char*)(lpBlock + dwName);
    *pdwPos = (ULONG)(iNul + 1);
    return TRUE;
}

BOOL CheckManifest(const BYTE* lpBlock, ULONG cbBlock, VERSIONENTRY* pVE) {
    VERSIONENTRY ve;
    // The RC_MAX_FILES limit is checked before the vector below is sized, so a damaged count
    // cannot cost a large allocation.
    if (!ReadVersionEntry(lpBlock, cbBlock, &ve) || ve.dwNumFileEntry > RC_MAX_FILES)
        return FALSE;
    // There are N+1 flags so a file number indexes directly and slot 0 stays unused; items
    // numbered 2, 3, 1 pass, while 1, 1 fails on the second.
    std::vector<bool> seen(ve.dwNumFileEntry + 1);
    ULONG dwPos = MANIFEST_FIRST_ITEM;
    for (ULONG i = 0; i < ve.dwNumFileEntry; ++i) {
        VERSIONITEM vi;
        if (!ReadVersionItem(lpBlock, cbBlock, &dwPos, &vi, nullptr))
            return FALSE;
        if (vi.dwFileEntry < 1 || vi.dwFileEntry > ve.dwNumFileEntry || seen[vi.dwFileEntry])
            return FALSE;
        seen[vi.dwFileEntry] = true;
    }
    // *pVE is written only once every item has passed.
    if (pVE != nullptr)
        *pVE = ve;
    return TRUE;
}

BOOL ReadFileEntry(const BYTE* lpBlock, ULONG cbBlock, FILEENTRY* pFE, const char** ppName) {
    int64_t iNul = FindNul(lpBlock, cbBlock, 0);
    // iNul is below cbBlock, so iNul + 1 still fits a ULONG.
    if (iNul < 0 || !Fits(cbBlock, (ULONG)(iNul + 1), sizeof(FILEENTRY)))
        return FALSE;
    Memcopy(pFE, lpBlock + iNul + 1, (int)sizeof(FILEENTRY));
    if (ppName != nullptr)
        *ppName = (const char*)lpBlock;
    return TRUE;
}

BOOL ReadFileModes(const BYTE* lpBlock, ULONG cbBlock, FILEMODES* pFM) {
    int64_t iNul = lpBlock == nullptr ? -1 : FindNul(lpBlock, cbBlock, 0);
    if (iNul < 0)
        return FALSE;
    // The modes lie after the name, its NUL and the FILEENTRY; a name "a" puts them at 2 +
    // sizeof(FILEENTRY).
    uint64_t dwModes = (uint64_t)iNul + 1 + sizeof(FILEENTRY);
    // Testing against cbBlock first keeps the ULONG cast below from truncating the 64-bit offset.
    if (dwModes > cbBlock || !Fits(cbBlock, (ULONG)dwModes, sizeof(FILEMODES)))
        return FALSE;
    FILEMODES fm;
    Memcopy(&fm, lpBlock + dwModes, (int)sizeof(FILEMODES));
    auto valid = [](uint32_t dwMode) {
        // FILEMODE_NONE is taken as a whole value, apart from the FILEMODE_BITS test.
        return dwMode == FILEMODE_NONE || (dwMode & ~FILEMODE_BITS) == 0;
    };
    if (fm.dwMarker != FILEMODES_MARKER || !valid(fm.dwOldMode) || !valid(fm.dwNewMode))
        return FALSE;
    *pFM = fm;
    return TRUE;
}

BOOL ReadDeltaEntry(const BYTE* lpData, ULONG cbData, ULONG* pdwPos, DELTAENTRY* pDE,
                    const BYTE** ppXor) {
    ULONG dwPos = *pdwPos;
    if (lpData == nullptr || !Fits(cbData, dwPos, sizeof(DELTAENTRY)))
        return FALSE;
    DELTAENTRY de;
    Memcopy(&de, lpData + dwPos, (int)sizeof(DELTAENTRY));
    ULONG dwXor = dwPos + (ULONG)sizeof(DELTAENTRY);
    // The XOR data spans the larger size: a source of 100 and a destination of 140 give 140 bytes.
    ULONG n = de.dwSrcSize > de.dwDstSize ? de.dwSrcSize : de.dwDstSize;
    // Once this passes, dwXor + n is at most cbData, so the new *pdwPos cannot wrap.
    if (!Fits(cbData, dwXor, n))
        return FALSE;
    *pDE = de;
    if (ppXor != nullptr)
        *ppXor = lpData + dwXor;
    *pdwPos = dwXor + n;
    return TRUE;
}

BOOL CheckDeltaList(const BYTE* lpData, ULONG cbData, ULONG dwTotalDeltas) {
    if (dwTotalDeltas == 0)
        return FALSE;
    ULONG dwPos = 0;
    // Only the records' bounds are walked here; each DELTAENTRY read is discarded.
    for (ULONG i = 0; i < dwTotalDeltas; ++i) {
        DELTAENTRY de;
        if (!ReadDeltaEntry(lpData, cbData, &dwPos, &de, nullptr))
            return FALSE;
    }
    return TRUE;
}

BOOL IsValidPayloadName(const char* lpName) {
    if (lpName == nullptr)
        return FALSE;
    // strnlen stops one past the limit, so an overlong or unterminated name is never scanned
    // further.
    size_t cch = strnlen(lpName, PAYLOAD_NAME_MAX + 1);
    if (cch == 0 || cch > PAYLOAD_NAME_MAX || IsSeparator(lpName[0]))
        return FALSE;
    if (cch >= 2 && lpName[1] == ':' &&
        ((lpName[0] >= 'A' && lpName[0] <= 'Z') || (lpName[0] >= 'a' && lpName[0] <= 'z')))
        return FALSE;
    size_t iStart = 0;
    // Running to i == cch checks the last part too; each part, including an empty one as in
    // "a//b", goes to OsIsSafeNamePart: "dir/file" gives "dir" and "file".
    for (size_t i = 0; i <= cch; ++i) {
        if (i == cch || IsSeparator(lpName[i])) {
            if (!OsIsSafeNamePart(lpName + iStart, i - iStart))
                return FALSE;
            iStart = i + 1;
        }
    }
    return TRUE;
}
