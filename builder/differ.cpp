// The differ's second half: from an alignment (builder/alignment.h) to records.
//
// The alignment cuts both files into pieces, in order: aligned stretches, split
// into runs of equal bytes and runs of differing bytes, and unaligned stretches
// between them (old bytes and new bytes that have no partner). Records are then
// laid over the pieces:
//   - a long run of equal bytes becomes a copy gap; so does any run of equal
//     bytes where a record ends anyway, or at the end of the files;
//   - aligned bytes fill records of equal part sizes, 1024 at most;
//   - an unaligned stretch pairs its first min(old, new) bytes like aligned
//     bytes and carries the excess of the longer side plainly at the end of a
//     record (the XOR pairs bytes from a record's start, so the excess can only
//     come last), continuing in records of that side alone.
#include "builder/differ.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "builder/alignment.h"
#include "rcformat.h"

namespace {

enum class PieceKind { kEqual, kDiffer, kUnaligned };

struct Piece {
    PieceKind kind;
    size_t oldLen; // for kEqual and kDiffer both lengths are equal
    size_t newLen;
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
            pieces.push_back({PieceKind::kUnaligned, oldEnd - o, newEnd - n});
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
            pieces.push_back({kind, j - i, j - i});
            i = j;
        }
        o += r.len;
        n += r.len;
    }
    unaligned(oldSize, newSize);
    return pieces;
}

// A change at the very start must keep both end markers apart: no pure
// insertion at offset 0 (revert's marker) and no second removal record at
// offset 0 (upgrade's marker). Either is mended by taking the first aligned
// byte into the unaligned stretch, so its first record replaces a byte.
void MendStart(std::vector<Piece>* pieces, size_t oldSize, size_t newSize) {
    if (oldSize == 0 || newSize == 0 || pieces->size() < 2)
        return;
    Piece& first = (*pieces)[0];
    if (first.kind != PieceKind::kUnaligned)
        return;
    bool pureInsertion = first.oldLen == 0;
    bool longRemoval = first.newLen == 0 && first.oldLen > DELTA_MAX_PART;
    if (!pureInsertion && !longRemoval)
        return;
    Piece& next = (*pieces)[1]; // aligned: unaligned stretches never touch
    ++first.oldLen;
    ++first.newLen;
    --next.oldLen;
    --next.newLen;
    if (next.oldLen == 0)
        pieces->erase(pieces->begin() + 1);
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
        while (len > 0) {
            if (AtBoundary())
                Open();
            size_t take = std::min(len, DELTA_MAX_PART - cur_.srcLen);
            cur_.srcLen += take;
            cur_.dstLen += take;
            o_ += take;
            n_ += take;
            len -= take;
        }
    }

    // Bytes of one side only; they end the record they fall into.
    void Excess(bool oldSide, size_t len) {
        while (len > 0) {
            size_t& part = oldSide ? cur_.srcLen : cur_.dstLen;
            if (!open_ || part == DELTA_MAX_PART || cur_.srcLen != cur_.dstLen)
                Open();
            size_t& side = oldSide ? cur_.srcLen : cur_.dstLen;
            size_t take = std::min(len, DELTA_MAX_PART - side);
            side += take;
            (oldSide ? o_ : n_) += take;
            len -= take;
        }
        Close();
    }

    std::vector<Record> Finish() {
        Close();
        return std::move(records_);
    }

  private:
    bool AtBoundary() const {
        return !open_ || cur_.srcLen != cur_.dstLen || cur_.srcLen == DELTA_MAX_PART;
    }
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
    if (!AlignFiles(old, oldSize, neu, newSize, &runs))
        return false;
    std::vector<Piece> pieces = CutIntoPieces(old, oldSize, neu, newSize, runs);
    MendStart(&pieces, oldSize, newSize);

    RecordLayout layout(std::max<size_t>(options.minCopyGap, 1));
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
