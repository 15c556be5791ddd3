// The minimal reader of the product's configuration file RAVLO.INI.
#include <cstdio>
#include <cstring>

#include "installer/support/log_format.h"
#include "installer/utils.h"
#include "platform/fileops.h"

namespace {

void CopyBounded(char* pDst, const char* pSrc, unsigned int wLen) {
    if (wLen == 0)
        return;
    std::snprintf(pDst, wLen, "%s", pSrc);
}

} // namespace

// pRtn (wLen bytes, never more) receives the value of the first line of pFile that
// begins with pTarget followed by '=', whatever section it stands in (pSec is not
// consulted), without its line end (LF or CR LF); a value too long for pRtn is
// cut. The file must open for update ("r+"), as a plain file of one name that
// is no symbolic link: one that does not, or that has no such line, leaves
// pDef in pRtn. Lines are read 255 characters at a time; the
// rest of a longer line never counts as a line of its own.
void GetPrivateProfileString(const char* /*pSec*/, const char* pTarget, const char* pDef,
                             char* pRtn, unsigned int wLen, const char* pFile) {
    if (!pRtn)
        return;
    CopyBounded(pRtn, pDef ? pDef : "", wLen);
    if (!pTarget || !pFile)
        return;
    // The product's file, which its owner may have replaced: only a plain file
    // of one name, reached without a link.
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsOpenPlain(pFile, FS_PLAIN_UPDATE, &refusal);
    if (!f) {
        if (refusal != FS_REFUSED_NONE)
            LogRefusal(0, pFile, refusal);
        return;
    }
    const size_t cbTarget = std::strlen(pTarget);
    char canLine[256];
    bool bLineStart = true; // canLine begins a line, not the rest of a long one
    while (std::fgets(canLine, sizeof canLine, f)) {
        size_t cb = std::strlen(canLine);
        bool bMatch =
            bLineStart && std::strncmp(canLine, pTarget, cbTarget) == 0 && canLine[cbTarget] == '=';
        bLineStart = cb > 0 && canLine[cb - 1] == '\n';
        if (!bMatch)
            continue;
        if (cb > 0 && canLine[cb - 1] == '\n')
            canLine[--cb] = '\0';
        if (cb > 0 && canLine[cb - 1] == '\r')
            canLine[--cb] = '\0';
        CopyBounded(pRtn, canLine + cbTarget + 1, wLen);
        break;
    }
    FsClose(f);
}
