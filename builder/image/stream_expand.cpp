// DCL stream expansion for the builder: see builder/image/stream_expand.h.
#include "builder/image/stream_expand.h"

#include <cstring>

#include "builder/image/expected_bytes.h"
#include "dcl/dcl.h"

namespace {

// The stream's bytes not yet read; each state below passes itself to
// explode_sys as a StreamInput*.
struct StreamInput {
    const uint8_t* in;
    size_t inLeft;
};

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
    auto* s = static_cast<ExpandState*>(static_cast<StreamInput*>(param));
    size_t room = s->limit - s->out->size();
    size_t n = *size;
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
    static_cast<CompareState*>(static_cast<StreamInput*>(param))->expected.Take(buf, *size);
}

} // namespace

ExpandResult ExpandStream(const uint8_t* stream, size_t size, size_t limit,
                          std::vector<uint8_t>* out) {
    out->clear();
    ExpandState s{{stream, size}, out, limit, false};
    std::vector<char> work(EXP_BUFFER_SIZE);
    if (explode_sys(StreamRead, ExpandWrite, work.data(), static_cast<StreamInput*>(&s)) !=
        CMP_NO_ERROR)
        return ExpandResult::kDamaged;
    return s.over ? ExpandResult::kTooLong : ExpandResult::kOk;
}

bool StreamExpandsTo(const uint8_t* stream, size_t size, const uint8_t* want, size_t wantSize) {
    CompareState s{{stream, size}, {want, wantSize}};
    std::vector<char> work(EXP_BUFFER_SIZE);
    return explode_sys(StreamRead, CompareWrite, work.data(), static_cast<StreamInput*>(&s)) ==
               CMP_NO_ERROR &&
           s.expected.Matched();
}
