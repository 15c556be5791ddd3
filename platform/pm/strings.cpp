// WinLoadString: a string of the string-table block (RC_TYPE_STRING,
// RC_NAME_STRINGS) of the payload store. Block layout: u32 count, then per
// string a u32 length and that many bytes. A table whose lengths run past the
// block is damaged: every lookup in it gives 0.
#include <cstring>

#include "platform/dos.h"
#include "platform/pm/pm.h"
#include "rcformat.h"

namespace {

uint32_t Le32(const BYTE* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Finds string id in the table [p, p + size): its bytes and length. False when
// the id is not there or the table is damaged.
bool FindString(const BYTE* p, ULONG size, ULONG id, const BYTE** str, ULONG* len) {
    if (size < 4)
        return false;
    uint32_t count = Le32(p);
    uint64_t pos = 4;
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 4 > size)
            return false;
        uint32_t n = Le32(p + pos);
        pos += 4;
        if (pos + n > size)
            return false;
        if (i == id) {
            *str = p + pos;
            *len = n;
            found = true;
        }
        pos += n;
    }
    return found;
}

} // namespace

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
    if (pchBuffer == nullptr || cchMax <= 0)
        return 0;
    pchBuffer[0] = '\0';
    PVOID pv = nullptr;
    ULONG size = 0;
    if (DosGetResource(hmod, RC_TYPE_STRING, RC_NAME_STRINGS, &pv) != NO_ERROR)
        return 0;
    LONG copied = 0;
    const BYTE* str = nullptr;
    ULONG len = 0;
    if (DosQueryResourceSize(hmod, RC_TYPE_STRING, RC_NAME_STRINGS, &size) == NO_ERROR &&
        FindString(static_cast<const BYTE*>(pv), size, id, &str, &len)) {
        // A string ends at its length, or at a NUL inside it.
        const void* nul = std::memchr(str, '\0', len);
        if (nul != nullptr)
            len = ULONG(static_cast<const BYTE*>(nul) - str);
        copied = LONG(len < ULONG(cchMax - 1) ? len : ULONG(cchMax - 1));
        std::memcpy(pchBuffer, str, size_t(copied));
        pchBuffer[copied] = '\0';
    }
    DosFreeResource(pv);
    return copied;
}
