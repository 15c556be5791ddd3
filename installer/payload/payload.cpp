// Payload access and decompression: FindAndLoadRes loads a block of the payload
// store by kind and file number; Decompress expands a compressed update block
// (a 4-byte declared size, then a DCL implode stream) into a new memory block
// through explode_sys and its two callbacks ReadData and WriteData.
//
// The block may carry a zstd frame in place of the DCL stream (an installer
// built with mkupgrade build --coder zstd): told apart by the frame's magic
// number and expanded by zstd (installer/payload/zstd_frame.h), with the same
// results, log line and output block.
//
// Beyond the old library's contract: a block shorter than its size prefix is
// refused without reading it, and so is a large declared size that the stream
// could never reach; the output block never receives more than the
// declared size (the excess ends the expansion, which then fails); an output
// block that cannot be obtained is never written through.
#include <memory>
#include <new>

#include "dcl/dcl.h"
#include "installer/payload/zstd_frame.h"
#include "installer/utils.h"
#include "platform/dos.h"

namespace {

constexpr ULONG kSizePrefix = 4; // bytes of the declared size before the stream

// The format's best expansion: a copy of 518 bytes costs at least 22 bits, so a
// stream cannot expand to more than 189 bytes per stream byte. A declared size
// past that is damage; it is refused before allocation once it is large enough
// to matter, so that no damaged block costs a large memory block.
constexpr uint64_t kMaxExpansion = 189;
constexpr ULONG kPlainAllocation = 1u << 20; // always allocated as declared

const char kDecompressFailed[] = "Failed to decompress buffer.";

// Resource type and name of a block kind for file number dwNum; false for an
// unknown kind or a number whose key would wrap.
bool ResourceKey(ULONG dwNum, int iType, ULONG* pidType, ULONG* pidName) {
    switch (iType) {
    case RES_MANIFEST:
        *pidType = RC_TYPE_RCDATA;
        *pidName = RC_NAME_MANIFEST;
        return true;
    case RES_FILEENTRY:
        if (dwNum > 0xFFFFFFFFu - RC_NAME_FILEENTRY_BASE)
            return false;
        *pidType = RC_TYPE_RCDATA;
        *pidName = RC_NAME_FILEENTRY_BASE + dwNum;
        return true;
    case RES_UPDATE:
        if (dwNum > 0xFFFFFFFFu - RC_TYPE_UPDATE_BASE)
            return false;
        *pidType = RC_TYPE_UPDATE_BASE + dwNum;
        *pidName = RC_NAME_UPDATE;
        return true;
    default:
        return false;
    }
}

} // namespace

// The block of kind iType (RES_*) for file number dwNum, valid until the caller's
// DosFreeResource. Null when the store has no such block; *pdwSize is then left
// alone. On success *pdwSize (if given) gets the block size, 0 for the manifest
// and for an unknown kind.
BYTE* FindAndLoadRes(ULONG dwNum, int iType, ULONG* pdwSize) {
    PVOID pb = nullptr;
    APIRET rc = NO_ERROR;
    ULONG dwSize = 0;
    ULONG idType = 0, idName = 0;
    if (ResourceKey(dwNum, iType, &idType, &idName)) {
        rc = DosGetResource(0, idType, idName, &pb);
        if (iType != RES_MANIFEST)
            DosQueryResourceSize(0, idType, idName, &dwSize);
    } else if (iType == RES_FILEENTRY || iType == RES_UPDATE) {
        return nullptr; // a file number past every key: no such block
    }
    if (rc != NO_ERROR)
        return nullptr;
    if (pdwSize != nullptr)
        *pdwSize = dwSize;
    return (BYTE*)pb;
}

// Expands the update block pInBuff (dwInBuffSize bytes, as FindAndLoadRes gave
// it) into a new block of its declared size, handed back through *phOutBuff and
// owned by the caller (MemUnlock, then MemFree) whatever the result. TRUE when
// the stream expanded without error. A null pInBuff gives FALSE and touches
// nothing. A block shorter than the size prefix, one that declares more than
// its stream can expand to (above 1 MiB), a zstd frame that the installer does
// not take (CheckZstdFrame), or an output block that cannot be obtained gives
// FALSE, the log line and a null *phOutBuff (and *pdwOutSize 0 for all but the
// last).
BOOL Decompress(BYTE* pInBuff, ULONG dwInBuffSize, BYTE** phOutBuff, ULONG* pdwOutSize) {
    BOOL bRtn = TRUE;
    if (pInBuff == nullptr || phOutBuff == nullptr)
        return FALSE;
    ULONG dwDeclared = 0;
    if (dwInBuffSize >= kSizePrefix)
        dwDeclared = (ULONG)pInBuff[0] | (ULONG)pInBuff[1] << 8 | (ULONG)pInBuff[2] << 16 |
                     (ULONG)pInBuff[3] << 24;
    const BYTE* pStream = dwInBuffSize >= kSizePrefix ? pInBuff + kSizePrefix : pInBuff;
    const ULONG cbStream = dwInBuffSize >= kSizePrefix ? dwInBuffSize - kSizePrefix : 0;
    const bool bZstd = IsZstdStream(pStream, cbStream);
    if (dwInBuffSize < kSizePrefix ||
        (bZstd
             ? CheckZstdFrame(pStream, cbStream, dwDeclared) != nullptr
             : dwDeclared > kPlainAllocation && dwDeclared > kMaxExpansion * (uint64_t)cbStream)) {
        *phOutBuff = nullptr;
        if (pdwOutSize != nullptr)
            *pdwOutSize = 0;
        LogWrite1(kDecompressFailed, 0);
        return FALSE;
    }

    if (pdwOutSize != nullptr)
        *pdwOutSize = dwDeclared;

    *phOutBuff = MemAlloc(dwDeclared);
    BYTE* pOut = MemLock(*phOutBuff, dwDeclared);
    if (pOut == nullptr) {
        MemFree(*phOutBuff);
        *phOutBuff = nullptr;
        LogWrite1(kDecompressFailed, 0);
        return FALSE;
    }

    if (bZstd) {
        if (!ExpandZstdFrame(pStream, cbStream, pOut, dwDeclared)) {
            bRtn = FALSE;
            LogWrite1(kDecompressFailed, 0);
        }
        MemUnlock(*phOutBuff, dwDeclared);
        return bRtn;
    }

    EXPPARAM ep;
    ep.pSrc = pInBuff + kSizePrefix;
    ep.pDst = pOut;
    ep.dwSrcOffset = 0;
    ep.dwDstOffset = 0;
    ep.dwCompressedSize = cbStream;
    ep.dwUnCompressedSize = dwDeclared;
    ep.bOverflow = FALSE;

    std::unique_ptr<char[]> pWork(new (std::nothrow) char[EXPLODE_WORK_SIZE]());
    unsigned int uResult =
        pWork == nullptr ? CMP_ABORT : explode_sys(ReadData, WriteData, pWork.get(), &ep);
    pWork.reset();
    MemUnlock(*phOutBuff, dwDeclared);

    if (uResult != CMP_NO_ERROR || ep.bOverflow) {
        bRtn = FALSE;
        LogWrite1(kDecompressFailed, 0);
    }
    return bRtn;
}

// The decompressor's input callback: hands over up to *pnSize of the compressed
// bytes not yet handed over, lowering *pnSize to what it delivers; 0, with
// *pnSize unchanged, once the input is used up.
unsigned int ReadData(char* pBuff, unsigned int* pnSize, void* pParam) {
    EXPPARAM* pep = (EXPPARAM*)pParam;
    if (pep->dwCompressedSize == 0)
        return 0;
    if (pep->dwCompressedSize < *pnSize)
        *pnSize = pep->dwCompressedSize;
    Memcopy(pBuff, pep->pSrc + pep->dwSrcOffset, (int)*pnSize);
    pep->dwSrcOffset += *pnSize;
    pep->dwCompressedSize -= *pnSize;
    return *pnSize;
}

// The decompressor's output callback: appends *pnSize expanded bytes to the
// output block. Bytes past the declared size are dropped, bOverflow is set and
// the input is cut off, so that the expansion ends and fails.
void WriteData(char* pBuff, unsigned int* pnSize, void* pParam) {
    EXPPARAM* pep = (EXPPARAM*)pParam;
    ULONG dwRoom =
        pep->dwDstOffset < pep->dwUnCompressedSize ? pep->dwUnCompressedSize - pep->dwDstOffset : 0;
    ULONG dwCount = *pnSize;
    if (dwCount > dwRoom) {
        dwCount = dwRoom;
        pep->bOverflow = TRUE;
        pep->dwCompressedSize = 0;
    }
    Memcopy(pep->pDst + pep->dwDstOffset, pBuff, (int)dwCount);
    pep->dwDstOffset += dwCount;
}
