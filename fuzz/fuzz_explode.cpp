// Fuzz target: explode_sys on arbitrary bytes, fed in pieces whose size the
// first byte chooses. The decoder must end with a result code, never read or
// write out of bounds, and hand over only non-empty runs; the output is
// counted, not kept, beyond a bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dcl/dcl.h"

namespace {

struct Feed {
    const uint8_t* data;
    size_t size;
    size_t off;
    unsigned piece; // bytes per read at most; 0: as many as asked
    size_t written;
};

unsigned Read(char* buf, unsigned* size, void* param) {
    Feed* f = static_cast<Feed*>(param);
    size_t n = f->size - f->off;
    if (n > *size)
        n = *size;
    if (f->piece != 0 && n > f->piece)
        n = f->piece;
    std::memcpy(buf, f->data + f->off, n);
    f->off += n;
    *size = static_cast<unsigned>(n);
    return *size;
}

void Write(char* buf, unsigned* size, void* param) {
    Feed* f = static_cast<Feed*>(param);
    if (*size == 0 || *size > EXP_BUFFER_SIZE)
        std::abort();
    volatile char touch = buf[*size - 1]; // the run must be readable
    (void)touch;
    f->written += *size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned pieces[] = {0, 1, 2, 3, 7, 64, 4095, 0};
    Feed feed{data + 1, size - 1, 0, pieces[data[0] & 7], 0};
    std::vector<char> work(EXP_BUFFER_SIZE);
    unsigned rc = explode_sys(Read, Write, work.data(), &feed);
    if (rc > CMP_BAD_STREAM)
        std::abort();
    // at most 518 bytes per token of 4 bits or more
    if (feed.written > (size * 8 / 4 + 1) * 518)
        std::abort();
    return 0;
}
