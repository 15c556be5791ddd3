// explode_sys: the decoder of the PKWARE DCL implode format (the codes are in
// dcl/dcl_codes.h, the contract and result codes in dcl/dcl.h).
//
// A stream to check by hand: 00 04 82 24 25 8f 80 7f expands to "AIAIAIAIAIAIA".
//   00 04               plain literals, 1024-byte window
//   then the bits, each byte from its bit 0 up:
//   0 10000010          literal; 8 bits, first bit lowest: 0x41 'A'
//   0 10010010          literal 0x49 'I'
//   1 00100 1           copy; length symbol 8 (code 11011, inverted 00100),
//                       1 extra bit = 1: length 10 + 1 = 11
//   11 1000             distance symbol 0 (code 00, inverted 11), 4 low bits = 1:
//                       distance (0 << 4) + 1 + 1 = 2
//   1 0000000 11111111  length symbol 15 (code 1111111), extra 255: 264 + 255 =
//                       519, the end code
//   0                   padding of the last byte
//
// Format notes: a token is a flag bit (0 literal, 1 copy); a literal is 8 plain
// bits or a literal code; a copy is a length code with its extra bits, then a
// distance code with 2 low bits (length 2) or dictionary-bits low bits.
#include <bit>
#include <cstring>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"

namespace {

// The work area holds the output window followed by the input buffer.
constexpr unsigned kInSize = 4096;                          // bytes asked of each read
constexpr unsigned kOutSize = EXP_BUFFER_SIZE - kInSize;    // window + output run
constexpr unsigned kKeep = 4096;                            // history kept when sliding
constexpr unsigned kSlideAt = kOutSize - dcl::kMaxCopy - 8; // a copy overshoots by < 8
constexpr int kMaxTokenBits = 1 + 7 + 8 + 8 + 6;            // flag, length, extra, distance, low

static_assert(kSlideAt > kKeep, "the output run must be longer than the kept history");

// Little-endian 64-bit load of 8 bytes.
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Expands the stream whose first bytes (at least 5) are in in_buf[0, have).
// `ended` says whether the input already reported its end.
unsigned Expand(DCL_READ read_buf, DCL_WRITE write_buf, void* param, uint8_t* out, uint8_t* in_buf,
                unsigned have, bool ended) {
    const int coding = in_buf[0];
    const int dict_bits = in_buf[1];
    if (dict_bits < 4 || dict_bits > 6)
        return CMP_INVALID_DICTSIZE;
    if (coding != CMP_BINARY && coding != CMP_ASCII)
        return CMP_INVALID_MODE;

    const uint8_t* in = in_buf + 2;
    const uint8_t* in_end = in_buf + have;
    uint64_t bitbuf = 0; // unread bits, next bit lowest
    int bitcnt = 0;      // valid bits in bitbuf; below 0 after reading past the input's end
    unsigned pos = 0;    // end of the output in out[]; out[0, pos) is history
    unsigned start = 0;  // first byte of out[] not yet handed to write_buf

    // Fills bitbuf to 56 bits or more, or as far as the input goes. Bits past
    // the input's end read as zero; bitcnt going negative tells.
    auto refill = [&] {
        if (in_end - in >= 8) {
            bitbuf |= Load64(in) << bitcnt;
            in += (63 - bitcnt) >> 3;
            bitcnt |= 56;
            return;
        }
        while (bitcnt <= 56) {
            if (in == in_end) {
                if (ended)
                    return;
                unsigned size = kInSize;
                unsigned got = read_buf(reinterpret_cast<char*>(in_buf), &size, param);
                if (got == 0) {
                    ended = true;
                    return;
                }
                in = in_buf;
                in_end = in_buf + (got < kInSize ? got : kInSize);
            }
            bitbuf |= uint64_t(*in++) << bitcnt;
            bitcnt += 8;
        }
    };
    auto flush = [&] {
        if (pos > start) {
            unsigned n = pos - start;
            write_buf(reinterpret_cast<char*>(out + start), &n, param);
            start = pos;
        }
    };
    auto bits = [&](int n) { return static_cast<unsigned>(bitbuf & ((uint64_t(1) << n) - 1)); };
    auto drop = [&](int n) {
        bitbuf >>= n;
        bitcnt -= n;
    };

    for (;;) {
        if (bitcnt < kMaxTokenBits)
            refill();
        if (pos > kSlideAt) {
            flush();
            std::memmove(out, out + pos - kKeep, kKeep);
            pos = start = kKeep;
        }
        const bool is_copy = bitbuf & 1;
        drop(1);
        if (!is_copy) {
            if (coding == CMP_BINARY) {
                out[pos] = static_cast<uint8_t>(bitbuf);
                drop(8);
            } else {
                unsigned e = dcl::kLiteralTable[bits(dcl::kLiteralBits)];
                out[pos] = static_cast<uint8_t>(e >> 4);
                drop(e & 15);
            }
            if (bitcnt < 0)
                break;
            ++pos;
            continue;
        }
        unsigned e = dcl::kLengthTable[bits(dcl::kLengthBits)];
        drop(e & 15);
        const unsigned sym = e >> 4;
        const unsigned len = dcl::kLengthBase[sym] + bits(dcl::kLengthExtra[sym]);
        drop(dcl::kLengthExtra[sym]);
        if (len == dcl::kEndCode) {
            if (bitcnt < 0)
                break;
            flush();
            return CMP_NO_ERROR;
        }
        e = dcl::kDistanceTable[bits(dcl::kDistanceBits)];
        drop(e & 15);
        const int low = len == 2 ? 2 : dict_bits;
        const unsigned dist = ((e >> 4) << low) + bits(low) + 1;
        drop(low);
        if (bitcnt < 0)
            break;
        if (dist > pos) {
            flush();
            return CMP_BAD_STREAM;
        }
        uint8_t* dst = out + pos;
        const uint8_t* src = dst - dist;
        if (dist >= 8) {
            for (unsigned k = 0; k < len; k += 8)
                std::memcpy(dst + k, src + k, 8);
        } else if (dist == 1) {
            std::memset(dst, *src, len);
        } else {
            for (unsigned k = 0; k < len; ++k)
                dst[k] = src[k];
        }
        pos += len;
    }
    flush(); // the input ended inside a token
    return CMP_ABORT;
}

} // namespace

// Reads the first bytes (until 5 are there or the input ends), checks the
// header and expands the rest. With a callback that delivers what is asked
// while it can, as the installer's does, "4 bytes or fewer in all" is the same
// as "the first read delivered 4 bytes or fewer".
unsigned int explode_sys(DCL_READ read_buf, DCL_WRITE write_buf, char* work_buf, void* param) {
    alignas(8) uint8_t spare[EXP_BUFFER_SIZE]; // only when no work area came
    uint8_t* work = work_buf ? reinterpret_cast<uint8_t*>(work_buf) : spare;
    uint8_t* out = work;
    uint8_t* in_buf = work + kOutSize;

    unsigned have = 0;
    bool ended = false;
    while (have <= 4) {
        unsigned size = kInSize - have;
        unsigned got = read_buf(reinterpret_cast<char*>(in_buf + have), &size, param);
        if (got == 0) {
            ended = true;
            break;
        }
        have += got < kInSize - have ? got : kInSize - have;
    }
    if (have <= 4)
        return CMP_BAD_DATA;
    return Expand(read_buf, write_buf, param, out, in_buf, have, ended);
}
