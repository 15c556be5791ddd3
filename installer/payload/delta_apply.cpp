// The delta step: UpgradeFile turns an old-release file into the new one,
// RevertFile a new-release file back into the old one, both by reading the
// installed file (the source) forward once, the expanded update data forward
// once, and writing the other release's file (the target, T bytes) to the temp
// file from its start. The same delta list serves both directions with the
// roles of its source and target parts exchanged. ApplyUpdate is the same step
// for the pipeline: its source may be a file already read whole (and checked),
// and it hands back the CRC-32 and count of the bytes the temp file took.
//
// Copy gaps and whole files go through the streams in large chunks; the gauge
// still gets exactly the positions that a byte-by-byte copy would send: one
// GG_SETPOSITION for every multiple of 1024 that a copy gap reaches, and for a
// whole file one after every byte p with p % 1024 == 0.
//
// Update data that breaks the rules of a delta list (a record behind the output
// position, a record or copy gap that would end past T, a record that runs past
// the update data) and a copy gap that the source cannot fill end the step at
// once with FALSE: nothing more is written, so the temp file is short, and no
// closing gauge position is sent. The step never reads past the update data,
// never writes more than T bytes and always ends.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "installer/externs.h"
#include "installer/payload/delta_apply.h"
#include "installer/ravlo.h"
#include "installer/payload/records.h"
#include "installer/resource.h"
#include "installer/utils.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"

namespace {

constexpr ULONG kChunk = 64 * 1024; // bytes moved per read or write

void SendGauge(USHORT usCommand, ULONG dwValue) {
    WinSendMsg(ghProgress1, WM_COMMAND, MPFROMSHORT(usCommand), MPFROMLONG(dwValue));
}

// The gauge counts in KiB for a target of more than 1024 bytes, else in bytes.
ULONG GaugeLimit(ULONG dwTarget) {
    return dwTarget > 1024 ? dwTarget / 1024 : dwTarget;
}

// The source check of a patched file: size and CRC-32 as expected. Both calls
// leave the stream at its start.
bool SourceMatches(FILE* fSrc, ULONG dwSize, ULONG dwCksm) {
    return fSrc != nullptr && GetFileSize2(fSrc) == dwSize && GetFileChecksum(fSrc) == dwCksm;
}

// The temp file's side of the step: every write goes through Put, which hashes
// exactly the bytes the stream took (a short write hashes only what was taken
// and is noted).
class TempSink {
  public:
    TempSink(FILE* fTmp, DeltaWritten* pOut) : fTmp_(fTmp), pOut_(pOut) {}
    TempSink(const TempSink&) = delete;
    TempSink& operator=(const TempSink&) = delete;
    ~TempSink() {
        if (pOut_) {
            pOut_->dwCksm = dwCrc_;
            pOut_->cbWritten = cbWritten_;
            pOut_->bShort = bShort_;
        }
    }
    void Put(const BYTE* pb, size_t cb) {
        size_t cbTaken = FsWrite(pb, 1, cb, fTmp_);
        if (cbTaken != cb)
            bShort_ = true;
        if (cbTaken > cb)
            cbTaken = cb;
        dwCrc_ = ChecksumUpdate(dwCrc_, pb, cbTaken);
        cbWritten_ += static_cast<ULONG>(cbTaken);
    }

  private:
    FILE* fTmp_;
    DeltaWritten* pOut_;
    ULONG dwCrc_ = 0; // the CRC-32 of the bytes taken so far
    ULONG cbWritten_ = 0;
    bool bShort_ = false;
};

// The step's source: a stream read forward from its position, or a file held
// whole in memory.
class SourceReader {
  public:
    explicit SourceReader(const DeltaSource& src) : src_(src) {}
    // Up to cb bytes into pb; how many came.
    size_t Read(BYTE* pb, size_t cb) {
        if (src_.pb != nullptr) {
            size_t cbGot = std::min<size_t>(cb, src_.cb - dwPos_);
            std::memcpy(pb, src_.pb + dwPos_, cbGot);
            dwPos_ += static_cast<ULONG>(cbGot);
            return cbGot;
        }
        return src_.f == nullptr ? 0 : fread(pb, 1, cb, src_.f);
    }

  private:
    DeltaSource src_;
    ULONG dwPos_ = 0;
};

// A whole file: the first dwNewSize bytes of the update data (as many as it
// holds), with a gauge position after every byte p where p % 1024 == 0.
// FALSE when the update data is shorter than the file.
BOOL WriteWholeFile(TempSink& tmp, const BYTE* lpData, ULONG cbData, ULONG dwNewSize) {
    ULONG dwAvail = lpData == nullptr ? 0 : std::min(dwNewSize, cbData);
    for (ULONG dwOff = 0; dwOff < dwAvail;) {
        ULONG dwLen = std::min(kChunk, dwAvail - dwOff);
        tmp.Put(lpData + dwOff, dwLen);
        for (uint64_t p = ((uint64_t)dwOff + 1023) / 1024 * 1024; p < (uint64_t)dwOff + dwLen;
             p += 1024)
            SendGauge(GG_SETPOSITION, (ULONG)(p / 1024));
        dwOff += dwLen;
    }
    return dwAvail == dwNewSize ? TRUE : FALSE;
}

// The working state of one delta-list application: the read position in the
// update data, the bytes written so far, and two chunk buffers that every copy
// gap and every record reuses (no larger than the target needs, up to kChunk:
// a small file's step takes its buffers from the heap's free lists).
class DeltaStep {
  public:
    DeltaStep(SourceReader& src, TempSink& tmp, const BYTE* lpData, ULONG cbData, ULONG dwTarget)
        : src_(src), tmp_(tmp), lpData_(lpData), cbData_(cbData), dwTarget_(dwTarget),
          cbChunk_(std::clamp<ULONG>(dwTarget, 4096, kChunk)),
          pIn_(new (std::nothrow) BYTE[cbChunk_]), pOut_(new (std::nothrow) BYTE[cbChunk_]) {
        bStopped_ = pIn_ == nullptr || pOut_ == nullptr;
    }

    bool Stopped() const { return bStopped_; }
    void Stop() { bStopped_ = true; }
    ULONG DstPos() const { return dwDstPos_; }

    // The next record of the list and its XOR data; stops the step when the
    // record does not fit the update data.
    bool Fetch(DELTAENTRY* pDE) {
        if (!bStopped_ && !ReadDeltaEntry(lpData_, cbData_, &dwRead_, pDE, &pXor_))
            bStopped_ = true;
        return !bStopped_;
    }

    // Copies the source to the target up to output position dwTo, sending the
    // gauge position at each multiple of 1024 reached. Stops the step when dwTo
    // lies past the target or the source delivers nothing.
    bool CopyTo(ULONG dwTo) {
        if (dwTo > dwTarget_)
            bStopped_ = true;
        while (!bStopped_ && dwDstPos_ < dwTo) {
            size_t cbWant = std::min(cbChunk_, dwTo - dwDstPos_);
            size_t cbGot = src_.Read(pIn_.get(), cbWant);
            if (cbGot == 0) {
                bStopped_ = true;
                break;
            }
            tmp_.Put(pIn_.get(), cbGot);
            ULONG dwFrom = dwDstPos_;
            dwDstPos_ += (ULONG)cbGot;
            for (ULONG k = dwFrom / 1024 + 1; k <= dwDstPos_ / 1024; ++k)
                SendGauge(GG_SETPOSITION, k);
        }
        return !bStopped_;
    }

    // Applies the record last fetched: reads cbRead bytes of the source (zero
    // where the source has none), writes the first cbWrite bytes of the XOR data
    // XOR those source bytes. No gauge command for the bytes of a record.
    bool Apply(ULONG cbRead, ULONG cbWrite) {
        if ((uint64_t)dwDstPos_ + cbWrite > dwTarget_)
            bStopped_ = true;
        ULONG cbAll = std::max(cbRead, cbWrite);
        for (ULONG dwOff = 0; !bStopped_ && dwOff < cbAll;) {
            ULONG dwLen = std::min(cbChunk_, cbAll - dwOff);
            std::memset(pIn_.get(), 0, dwLen);
            if (dwOff < cbRead)
                src_.Read(pIn_.get(), std::min(dwLen, cbRead - dwOff));
            ULONG dwOut = dwOff < cbWrite ? std::min(dwLen, cbWrite - dwOff) : 0;
            for (ULONG j = 0; j < dwOut; ++j)
                pOut_[j] = pXor_[dwOff + j] ^ pIn_[j];
            tmp_.Put(pOut_.get(), dwOut);
            dwOff += dwLen;
        }
        if (!bStopped_)
            dwDstPos_ += cbWrite;
        return !bStopped_;
    }

  private:
    SourceReader& src_;
    TempSink& tmp_;
    const BYTE* lpData_;
    ULONG cbData_;
    ULONG dwTarget_;
    ULONG cbChunk_;              // bytes moved per read or write
    ULONG dwRead_ = 0;           // read position in the update data
    const BYTE* pXor_ = nullptr; // XOR data of the record last fetched
    ULONG dwDstPos_ = 0;         // bytes written to the temp file
    bool bStopped_ = false;
    std::unique_ptr<BYTE[]> pIn_;  // source bytes of a gap or a record
    std::unique_ptr<BYTE[]> pOut_; // the bytes a record writes
};

} // namespace

namespace {

BOOL Upgrade(SourceReader& src, TempSink& tmp, const BYTE* lpDeltaRes, ULONG cbDeltaRes,
             FILEENTRY* pFE) {
    const ULONG dwTarget = pFE->dwNewSize;
    const ULONG dwLimit = GaugeLimit(dwTarget);
    SendGauge(GG_SETLIMIT, dwLimit);
    SendGauge(GG_SETPOSITION, 0);
    if (pFE->dwOperand == OP_WHOLE)
        return WriteWholeFile(tmp, lpDeltaRes, cbDeltaRes, dwTarget);

    DeltaStep step(src, tmp, lpDeltaRes, cbDeltaRes, dwTarget);
    DELTAENTRY de;
    if (!step.Fetch(&de))
        return FALSE;
    ULONG dwDeltaCount = 1;
    bool bDone = false;
    while (!step.Stopped() && step.DstPos() < dwTarget) {
        // Only the first record can come here in the end-marker shape: a removal
        // at the very start (source offset 0), or of the tail only (larger offset).
        bool bFirstEndShape = dwDeltaCount == 1 && de.dwDstOffset == 0 && de.dwDstSize == 0;
        if (!step.CopyTo(bFirstEndShape ? de.dwSrcOffset : de.dwDstOffset))
            break;
        if (!bDone) {
            if (bFirstEndShape && de.dwSrcOffset != 0) {
                bDone = true;
                de.dwDstOffset = dwTarget;
            } else if (step.DstPos() != de.dwDstOffset) {
                step.Stop(); // a record behind the output position
                break;
            } else if (!step.Apply(de.dwSrcSize, de.dwDstSize)) {
                break;
            }
        }
        if (!bDone) {
            if (dwDeltaCount < pFE->dwTotalDeltas) {
                if (!step.Fetch(&de))
                    break;
                ++dwDeltaCount;
                if (de.dwDstOffset == 0 && de.dwDstSize == 0) {
                    bDone = true;
                    de.dwDstOffset = dwTarget;
                }
            } else {
                bDone = true;
                de.dwDstOffset = dwTarget;
            }
        }
    }
    if (step.Stopped())
        return FALSE;
    SendGauge(GG_SETPOSITION, dwLimit);
    return TRUE;
}

BOOL Revert(SourceReader& src, TempSink& tmp, const BYTE* lpDeltaRes, ULONG cbDeltaRes,
            FILEENTRY* pFE) {
    const ULONG dwTarget = pFE->dwOldSize;
    const ULONG dwLimit = GaugeLimit(dwTarget);
    SendGauge(GG_SETLIMIT, dwLimit);
    SendGauge(GG_SETPOSITION, 0);
    if (pFE->dwOperand == OP_WHOLE)
        return TRUE;

    DeltaStep step(src, tmp, lpDeltaRes, cbDeltaRes, dwTarget);
    DELTAENTRY de;
    if (!step.Fetch(&de))
        return FALSE;
    ULONG dwDeltaCount = 1;
    bool bDone = false;
    while (!step.Stopped() && step.DstPos() < dwTarget) {
        if (!step.CopyTo(de.dwSrcOffset))
            break;
        // The revert's end marker ends the list, the first record included.
        if (de.dwSrcOffset == 0 && de.dwSrcSize == 0) {
            bDone = true;
            de.dwSrcOffset = dwTarget;
            continue;
        }
        if (bDone)
            continue;
        if (step.DstPos() != de.dwSrcOffset) {
            step.Stop(); // a record behind the output position
            break;
        }
        if (!step.Apply(de.dwDstSize, de.dwSrcSize))
            break;
        if (dwDeltaCount < pFE->dwTotalDeltas) {
            if (!step.Fetch(&de))
                break;
            ++dwDeltaCount;
            if (de.dwSrcOffset == 0 && de.dwSrcSize == 0) {
                bDone = true;
                de.dwSrcOffset = dwTarget;
            }
        } else {
            bDone = true;
            de.dwSrcOffset = dwTarget;
        }
    }
    if (step.Stopped())
        return FALSE;
    SendGauge(GG_SETPOSITION, dwLimit);
    return TRUE;
}

} // namespace

BOOL ApplyUpdate(bool bUpgrade, const DeltaSource& source, FILE* fTmp, const BYTE* lpDeltaRes,
                 ULONG cbDeltaRes, FILEENTRY* pFE, DeltaWritten* pWritten) {
    if (pWritten)
        *pWritten = DeltaWritten{};
    if (fTmp == nullptr || pFE == nullptr)
        return FALSE;
    if (pFE->dwOperand == OP_PATCHED && !source.bChecked &&
        !SourceMatches(source.f, bUpgrade ? pFE->dwOldSize : pFE->dwNewSize,
                       bUpgrade ? pFE->dwOldCksm : pFE->dwNewCksm))
        return TRUE;
    SourceReader src(source);
    TempSink tmp(fTmp, pWritten);
    return bUpgrade ? Upgrade(src, tmp, lpDeltaRes, cbDeltaRes, pFE)
                    : Revert(src, tmp, lpDeltaRes, cbDeltaRes, pFE);
}

BOOL UpgradeFile(FILE* fSrc, FILE* fTmp, const BYTE* lpDeltaRes, ULONG cbDeltaRes, FILEENTRY* pFE) {
    DeltaSource src;
    src.f = fSrc;
    return ApplyUpdate(true, src, fTmp, lpDeltaRes, cbDeltaRes, pFE, nullptr);
}

BOOL RevertFile(FILE* fSrc, FILE* fTmp, const BYTE* lpDeltaRes, ULONG cbDeltaRes, FILEENTRY* pFE) {
    DeltaSource src;
    src.f = fSrc;
    return ApplyUpdate(false, src, fTmp, lpDeltaRes, cbDeltaRes, pFE, nullptr);
}
