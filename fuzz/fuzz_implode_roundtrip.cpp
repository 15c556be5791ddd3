// Fuzz target: dcl_implode then explode_sys must give back the input. The
// first byte chooses the literal coding (bit 0) and the window (the rest,
// modulo 3); the other bytes are the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dcl/dcl.h"

namespace {

struct Feed {
    const std::vector<uint8_t>* in;
    size_t off;
    std::vector<uint8_t> out;
};

unsigned Read(char* buf, unsigned* size, void* param) {
    Feed* f = static_cast<Feed*>(param);
    size_t n = f->in->size() - f->off;
    if (n > *size)
        n = *size;
    std::memcpy(buf, f->in->data() + f->off, n);
    f->off += n;
    *size = static_cast<unsigned>(n);
    return *size;
}

void Write(char* buf, unsigned* size, void* param) {
    Feed* f = static_cast<Feed*>(param);
    f->out.insert(f->out.end(), buf, buf + *size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int coding = data[0] & 1 ? CMP_ASCII : CMP_BINARY;
    const int dict_bits = 4 + (data[0] >> 1) % 3;
    std::vector<uint8_t> stream = dcl_implode(data + 1, size - 1, coding, dict_bits);
    if (stream.size() < 5 || stream[0] != coding || stream[1] != dict_bits)
        std::abort();
    Feed feed{&stream, 0, {}};
    std::vector<char> work(EXP_BUFFER_SIZE);
    if (explode_sys(Read, Write, work.data(), &feed) != CMP_NO_ERROR)
        std::abort();
    if (feed.out.size() != size - 1 ||
        (size > 1 && std::memcmp(feed.out.data(), data + 1, size - 1) != 0))
        std::abort();
    return 0;
}
