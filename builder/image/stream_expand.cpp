// Stream expansion for the builder: see builder/image/stream_expand.h.
#include "builder/image/stream_expand.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <zstd.h>

#include "builder/image/expected_bytes.h"
#include "dcl/dcl.h"
#include "installer/payload/zstd_frame.h"

namespace {

// The stream's bytes not yet read; each state below passes itself to
// explode_sys as a StreamInput*.
struct StreamInput {
    const uint8_t* in;
    size_t inLeft;
};

// Copies as much as fits in *size and advances the cursor. It returns the count copied, which is 0
// once the input is used up, and leaves *size as it was.
unsigned int StreamRead(char* buf, unsigned int* size, void* param) {
    auto* s = static_cast<StreamInput*>(param);
    unsigned int n = *size < s->inLeft ? *size : static_cast<unsigned int>(s->inLeft);
    if (n > 0)
        std::memcpy(buf, s->in, n);
    s->in += n;
    s->inLeft -= n;
    return n;
}

struct ExpandState : StreamInput {
    std::vector<uint8_t>* out;
    size_t limit;
    bool over;
};

void ExpandWrite(char* buf, unsigned int* size, void* param) {
    // The param was passed as a StreamInput* pointing into an ExpandState, so casting back through
    // StreamInput* gives the right object.
    auto* s = static_cast<ExpandState*>(static_cast<StreamInput*>(param));
    // Never negative: the output is never allowed to grow past limit.
    size_t room = s->limit - s->out->size();
    size_t n = *size;
    // Bytes beyond the limit are dropped and `over` is set. Decoding goes on, but the output stays
    // at exactly limit bytes.
    if (n > room) {
        s->over = true;
        n = room;
    }
    s->out->insert(s->out->end(), buf, buf + n);
}

struct CompareState : StreamInput {
    ExpectedBytes expected;
};

void CompareWrite(char* buf, unsigned int* size, void* param) {
    // Each chunk goes straight to the comparison, so the expanded bytes are never stored.
    static_cast<CompareState*>(static_cast<StreamInput*>(param))->expected.Take(buf, *size);
}

struct DStreamFree {
    void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

} // namespace

ExpandResult ExpandZstdStream(const uint8_t* stream, size_t size, size_t declared,
                              std::vector<uint8_t>* out, const char** why) {
    out->clear();
    *why = CheckZstdFrame(stream, size, declared);
    if (*why != nullptr)
        return ExpandResult::kDamaged;
    std::unique_ptr<ZSTD_DStream, DStreamFree> ds(ZSTD_createDStream());
    // The window is capped from the declared size, so a frame asking for a larger window fails
    // here instead of allocating it.
    if (!ds || ZSTD_isError(ZSTD_DCtx_setParameter(ds.get(), ZSTD_d_windowLogMax,
                                                   static_cast<int>(ZstdWindowLogFor(declared)))))
        return ExpandResult::kDamaged;
    // In steps of 1 MiB: a frame that stops early has cost no more than it gave.
    constexpr size_t kStep = 1 << 20;
    ZSTD_inBuffer in{stream, size, 0};
    for (;;) {
        const size_t have = out->size();
        // With 3 MiB declared, the loop asks for 1 MiB three times, then for 0 bytes plus the
        // spare one.
        const size_t room = std::min(kStep, declared - have);
        out->resize(have + room + 1); // one byte more: an overlong frame shows
        ZSTD_outBuffer o{out->data() + have, room + 1, 0};
        const size_t rc = ZSTD_decompressStream(ds.get(), &o, &in);
        // Shrinks back to what was really written, so *out never holds unwritten bytes.
        out->resize(have + o.pos);
        if (ZSTD_isError(rc))
            return ExpandResult::kDamaged;
        // Output past the declared size is kTooLong, with *out cut back to the declared bytes.
        if (out->size() > declared) {
            out->resize(declared);
            return ExpandResult::kTooLong;
        }
        if (rc == 0) // the frame is complete
            return in.pos == size ? ExpandResult::kOk : ExpandResult::kDamaged;
        // No input left and no output made means the frame can never finish.
        if (o.pos == 0 && in.pos == size)
            return ExpandResult::kDamaged; // cut short: no more input, no more output
    }
}

ExpandResult ExpandStream(const uint8_t* stream, size_t size, size_t limit,
                          std::vector<uint8_t>* out) {
    out->clear();
    ExpandState s{{stream, size}, out, limit, false};
    std::vector<char> work(EXP_BUFFER_SIZE);
    if (explode_sys(StreamRead, ExpandWrite, work.data(), static_cast<StreamInput*>(&s)) !=
        CMP_NO_ERROR)
        return ExpandResult::kDamaged;
    // explode_sys can succeed and still report kTooLong when the ExpandWrite callback dropped
    // bytes.
    return s.over ? ExpandResult::kTooLong : ExpandResult::kOk;
}

bool StreamExpandsTo(const uint8_t* stream, size_t size, const uint8_t* want, size_t wantSize) {
    CompareState s{{stream, size}, {want, wantSize}};
    std::vector<char> work(EXP_BUFFER_SIZE);
    // Both must hold: the decoder ends without error, and the comparison reports a match.
    return explode_sys(StreamRead, CompareWrite, work.data(), static_cast<StreamInput*>(&s)) ==
               CMP_NO_ERROR &&
           s.expected.Matched();
}
