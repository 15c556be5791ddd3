// The differ's second half: from an alignment (builder/differ/realign.h) to records.
//
// The alignment cuts both files into pieces, in order: aligned stretches, split
// into runs of equal bytes and runs of differing bytes, and unaligned stretches
// between them (old bytes and new bytes that have no partner). Records are then
// laid over the pieces:
//   - a long run of equal bytes becomes a copy gap; so does any run of equal
//     bytes where a record ends anyway, or at the end of the files; a short
//     one stays in its record as zero XOR bytes;
//   - aligned bytes fill records of equal part sizes, of any length;
//   - an unaligned stretch is carried the cheaper way by the estimated
//     compressed size: either XORed against the old bytes it replaces (its
//     first min(old, new) bytes paired like aligned bytes, the excess of the
//     longer side plainly at the end of the record, since the XOR pairs bytes
//     from a record's start), or split into a deletion (the old bytes plainly,
//     at the end of the record before) and an insertion (the new bytes
//     plainly, a record of its own). Unrelated bytes XORed together compress
//     about three times worse than either side plainly.
#include "builder/differ/differ.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "builder/differ/packed_size.h"
#include "builder/differ/realign.h"
#include "dcl/dcl.h"
#include "rcformat.h"

namespace {

enum class PieceKind { kEqual, kDiffer, kUnaligned };

struct Piece {
    PieceKind kind;
    size_t oldLen; // for kEqual and kDiffer both lengths are equal
    size_t newLen;
    bool split = false; // kUnaligned: carried as a deletion and an insertion
};

struct Record {
    size_t src, dst;       // real positions in the old and the new file
    size_t srcLen, dstLen; // part sizes
};

std::vector<Piece> CutIntoPieces(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                                 size_t newSize, const std::vector<AlignedRun>& runs) {
    std::vector<Piece> pieces;
    size_t n = 0, o = 0;
    auto unaligned = [&](size_t oldEnd, size_t newEnd) {
        if (oldEnd > o || newEnd > n)
            pieces.push_back({PieceKind::kUnaligned, oldEnd - o, newEnd - n, false});
        o = oldEnd;
        n = newEnd;
    };
    for (const AlignedRun& r : runs) {
        unaligned(r.oldPos, r.newPos);
        size_t i = 0;
        while (i < r.len) {
            bool equal = old[r.oldPos + i] == neu[r.newPos + i];
            size_t j = i + 1;
            while (j < r.len && (old[r.oldPos + j] == neu[r.newPos + j]) == equal)
                ++j;
            PieceKind kind = equal ? PieceKind::kEqual : PieceKind::kDiffer;
            if (!pieces.empty() && pieces.back().kind == kind && i == 0) {
                pieces.back().oldLen += j; // runs that touch: one piece
                pieces.back().newLen += j;
            } else {
                pieces.push_back({kind, j - i, j - i, false});
            }
            i = j;
        }
        o += r.len;
        n += r.len;
    }
    unaligned(oldSize, newSize);
    return pieces;
}

// A change at the very start must not be a pure insertion at offset 0 (the
// revert's end marker). It is mended by taking the first aligned byte into the
// unaligned stretch, so its first record replaces a byte. (A removal at the
// start is one record, the first, which the upgrade reads as a record.)
void MendStart(std::vector<Piece>* pieces, size_t oldSize, size_t newSize) {
    if (oldSize == 0 || newSize == 0 || pieces->size() < 2)
        return;
    Piece& first = (*pieces)[0];
    if (first.kind != PieceKind::kUnaligned)
        return;
    if (first.oldLen != 0)
        return;
    Piece& next = (*pieces)[1]; // aligned: unaligned stretches never touch
    ++first.oldLen;
    ++first.newLen;
    --next.oldLen;
    --next.newLen;
    if (next.oldLen == 0) {
        pieces->erase(pieces->begin() + 1);
        if (pieces->size() > 1 && (*pieces)[1].kind == PieceKind::kUnaligned) {
            first.oldLen += (*pieces)[1].oldLen;
            first.newLen += (*pieces)[1].newLen;
            pieces->erase(pieces->begin() + 1);
        }
    }
}

class RecordLayout {
  public:
    explicit RecordLayout(size_t minCopyGap) : minCopyGap_(minCopyGap) {}

    void Equal(size_t len, bool last) {
        if (len >= minCopyGap_ || AtBoundary() || last) {
            Close();
            o_ += len;
            n_ += len;
        } else {
            Aligned(len);
        }
    }

    void Aligned(size_t len) {
        if (len == 0)
            return;
        if (AtBoundary())
            Open();
        cur_.srcLen += len;
        cur_.dstLen += len;
        o_ += len;
        n_ += len;
    }

    // Bytes of one side only; they end the record they fall into.
    void Excess(bool oldSide, size_t len) {
        if (len == 0)
            return;
        if (AtBoundary())
            Open();
        (oldSide ? cur_.srcLen : cur_.dstLen) += len;
        (oldSide ? o_ : n_) += len;
        Close();
    }

    std::vector<Record> Finish() {
        Close();
        return std::move(records_);
    }

  private:
    bool AtBoundary() const { return !open_ || cur_.srcLen != cur_.dstLen; }
    void Open() {
        Close();
        cur_ = {o_, n_, 0, 0};
        open_ = true;
    }
    void Close() {
        if (open_ && (cur_.srcLen > 0 || cur_.dstLen > 0))
            records_.push_back(cur_);
        open_ = false;
    }

    size_t minCopyGap_;
    size_t o_ = 0, n_ = 0;
    bool open_ = false;
    Record cur_{};
    std::vector<Record> records_;
};

// About what one more record head costs compressed: 20 bytes, of which the
// file number and the high bytes of the offsets and sizes repeat.
constexpr size_t kRecordHeadCost = 12;

// Whether an unaligned stretch pair (a old bytes, b new bytes, both > 0) costs
// less as a deletion and an insertion than XORed. The XOR form ends its record
// when a != b (the next aligned bytes need a new head); the split form always
// ends the record before and takes one of its own.
bool SplitIsCheaper(const uint8_t* old, size_t a, const uint8_t* neu, size_t b, int coding,
                    Coder coder) {
    const size_t m = std::min(a, b), len = std::max(a, b);
    std::vector<uint8_t> sample(std::min(len, kPackedSample));
    for (size_t j = 0; j < sample.size(); ++j)
        sample[j] = j < m ? old[j] ^ neu[j] : (a > b ? old[j] : neu[j]);
    const size_t xorCost = EstimatePackedSize(sample.data(), sample.size(), len, coding, coder);
    size_t splitCost = (a == b ? 2 : 1) * kRecordHeadCost;
    if (a + b <= kPackedSample) {
        // Together in one window: new bytes may copy from the old ones just before.
        sample.assign(old, old + a);
        sample.insert(sample.end(), neu, neu + b);
        splitCost += EstimatePackedSize(sample.data(), sample.size(), sample.size(), coding, coder);
    } else {
        splitCost += EstimatePackedSize(old, std::min(a, kPackedSample), a, coding, coder) +
                     EstimatePackedSize(neu, std::min(b, kPackedSample), b, coding, coder);
    }
    // In text the plain bytes of a split find matches in those of the splits
    // before them in the window, which a sample on its own cannot show; XOR
    // bytes seldom do. On the bench's JavaScript files splits estimated at up
    // to 5/4 of the XOR's cost lower the DCL payload by 0.3 to 3 %; at 3/2 the
    // largest file grows again. zstd's window holds the whole update data, so
    // moved text that a split deletes in one place and inserts in another is
    // carried once: on four of the bench's changed TypeScript files (1.5 MB of
    // update data) splits up to 5/4, 3/2, 2 and 3 times the XOR's cost give
    // -3.8, -5.3, -6.5 and -6.3 % (-1.6 % over all 25 at 2); on code the
    // plain estimate is best.
    if (coding == CMP_ASCII)
        return coder == Coder::kZstd ? splitCost < xorCost * 2 : splitCost * 4 < xorCost * 5;
    return splitCost < xorCost;
}

// Marks the unaligned stretches that are cheaper split. Splitting lengthens the
// update data by min(a, b) bytes, by at most `budget` bytes in all, so the
// list stays in proportion to the files for the builder's memory.
void ChooseSplits(std::vector<Piece>* pieces, const uint8_t* old, const uint8_t* neu,
                  size_t newSize, size_t budget, Coder coder) {
    const int coding = EstimateCoding(neu, newSize);
    size_t o = 0, n = 0;
    for (Piece& piece : *pieces) {
        if (piece.kind == PieceKind::kUnaligned && piece.oldLen > 0 && piece.newLen > 0) {
            size_t growth = std::min(piece.oldLen, piece.newLen);
            if (growth <= budget &&
                SplitIsCheaper(old + o, piece.oldLen, neu + n, piece.newLen, coding, coder)) {
                piece.split = true;
                budget -= growth;
            }
        }
        o += piece.oldLen;
        n += piece.newLen;
    }
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Serialize(const std::vector<Record>& records, const uint8_t* old, size_t oldSize,
               const uint8_t* neu, size_t newSize, uint32_t fileNumber, DeltaList* out) {
    size_t total = 0;
    for (const Record& r : records)
        total += sizeof(DELTAENTRY) + std::max(r.srcLen, r.dstLen);
    out->data.resize(total);
    out->records = static_cast<uint32_t>(records.size());
    uint8_t* p = out->data.data();
    for (const Record& r : records) {
        // A part that begins at the end of its file (and so is empty) is written at 0.
        uint32_t srcOffset = r.src == oldSize ? 0 : static_cast<uint32_t>(r.src);
        uint32_t dstOffset = r.dst == newSize ? 0 : static_cast<uint32_t>(r.dst);
        PutU32(p + 0, fileNumber);
        PutU32(p + 4, srcOffset);
        PutU32(p + 8, dstOffset);
        PutU32(p + 12, static_cast<uint32_t>(r.srcLen));
        PutU32(p + 16, static_cast<uint32_t>(r.dstLen));
        p += sizeof(DELTAENTRY);
        size_t m = std::min(r.srcLen, r.dstLen);
        for (size_t j = 0; j < m; ++j)
            p[j] = old[r.src + j] ^ neu[r.dst + j];
        if (r.srcLen > m)
            std::memcpy(p + m, old + r.src + m, r.srcLen - m);
        if (r.dstLen > m)
            std::memcpy(p + m, neu + r.dst + m, r.dstLen - m);
        p += std::max(r.srcLen, r.dstLen);
    }
}

} // namespace

size_t CopyGapFor(Coder coder, bool text) {
    if (coder == Coder::kZstd)
        return text ? kCopyGapZstdText : kCopyGapZstdCode;
    return text ? kCopyGapText : kCopyGapCode;
}

bool MakeDeltaList(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                   uint32_t fileNumber, DeltaList* out, const DiffOptions& options) {
    out->data.clear();
    out->records = 0;
    if (oldSize > std::numeric_limits<uint32_t>::max() ||
        newSize > std::numeric_limits<uint32_t>::max())
        return false;
    if (oldSize == newSize && (oldSize == 0 || std::memcmp(old, neu, oldSize) == 0)) {
        // Equal files: one record that rewrites the first byte (none at all for two
        // empty files, which no list can describe: callers leave them out).
        if (oldSize == 0)
            return false;
        Serialize({{0, 0, 1, 1}}, old, oldSize, neu, newSize, fileNumber, out);
        return true;
    }
    std::vector<AlignedRun> runs;
    if (!AlignFilesInDepth(old, oldSize, neu, newSize, &runs, options.realign))
        return false;
    std::vector<Piece> pieces = CutIntoPieces(old, oldSize, neu, newSize, runs);
    runs = {};
    MendStart(&pieces, oldSize, newSize);
    // Splits may lengthen the update data by half the larger file, but by no
    // more than 32 MiB: with both files in memory the list must stay near n
    // bytes for the builder's peak of 3n + 64 MiB.
    ChooseSplits(&pieces, old, neu, newSize,
                 std::min<size_t>(std::max(oldSize, newSize) / 2, size_t(32) << 20), options.coder);

    size_t minCopyGap = options.minCopyGap;
    if (minCopyGap == 0)
        minCopyGap = CopyGapFor(options.coder, EstimateCoding(neu, newSize) == CMP_ASCII);
    RecordLayout layout(minCopyGap);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        switch (piece.kind) {
        case PieceKind::kEqual:
            layout.Equal(piece.oldLen, i + 1 == pieces.size());
            break;
        case PieceKind::kDiffer:
            layout.Aligned(piece.oldLen);
            break;
        case PieceKind::kUnaligned: {
            if (piece.split) {
                layout.Excess(true, piece.oldLen);
                layout.Excess(false, piece.newLen);
                break;
            }
            size_t paired = std::min(piece.oldLen, piece.newLen);
            layout.Aligned(paired);
            if (piece.oldLen > paired)
                layout.Excess(true, piece.oldLen - paired);
            else if (piece.newLen > paired)
                layout.Excess(false, piece.newLen - paired);
            break;
        }
        }
    }
    Serialize(layout.Finish(), old, oldSize, neu, newSize, fileNumber, out);
    return true;
}
