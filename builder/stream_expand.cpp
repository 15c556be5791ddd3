// DCL stream expansion for the builder: see builder/stream_expand.h.
#include "builder/stream_expand.h"

#include <cstring>

#include "dcl/dcl.h"

namespace {

// Holds the cursor over the compressed input, the output vector and its cap; explode_sys passes it
// back to both callbacks as param.
struct ExpandState {
    const uint8_t* in;
    size_t inLeft;
    std::vector<uint8_t>* out;
    size_t limit;
    // Set once a write would pass limit; the bytes past the cap are dropped, not stored.
    bool over;
};

// Gives explode_sys up to *size bytes from the input and returns how many it gave, 0 once the
// input is used up.
unsigned int ExpandRead(char* buf, unsigned int* size, void* param) {
    auto* s = static_cast<ExpandState*>(param);
    unsigned int n = *size < s->inLeft ? *size : static_cast<unsigned int>(s->inLeft);
    if (n > 0)
        std::memcpy(buf, s->in, n);
    s->in += n;
    s->inLeft -= n;
    return n;
}

void ExpandWrite(char* buf, unsigned int* size, void* param) {
    auto* s = static_cast<ExpandState*>(param);
    // Never negative, since no write takes out past limit. With limit 10, 8 bytes written and a
    // chunk of 5, 2 bytes are kept and over is set.
    size_t room = s->limit - s->out->size();
    size_t n = *size;
    if (n > room) {
        s->over = true;
        n = room;
    }
    s->out->insert(s->out->end(), buf, buf + n);
}

} // namespace

ExpandResult ExpandStream(const uint8_t* stream, size_t size, size_t limit,
                          std::vector<uint8_t>* out) {
    // out is cleared first, so it holds only what this call expanded, even when the stream is
    // damaged.
    out->clear();
    ExpandState s{stream, size, out, limit, false};
    std::vector<char> work(EXP_BUFFER_SIZE);
    if (explode_sys(ExpandRead, ExpandWrite, work.data(), &s) != CMP_NO_ERROR)
        return ExpandResult::kDamaged;
    // kDamaged wins when explode_sys fails, even if output was also cut; kTooLong means the stream
    // decoded fully but was truncated.
    return s.over ? ExpandResult::kTooLong : ExpandResult::kOk;
}
