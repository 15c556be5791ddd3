// The fixed codes of the DCL implode format, shared by explode.cpp and
// implode.cpp: the three Huffman codes (literal, length, distance) as code
// lengths, as bit patterns in stream order and as decoding tables, and the
// length symbols' bases and extra bits. Everything is built at compile time.
//
// Format notes: each code is canonical (symbols sorted by code length, then by
// symbol number, numbered consecutively and doubled at each longer length), and
// the stream carries every code with its bits inverted, most significant bit
// first. The stream is read from the least significant bit of each byte, so a
// code's "stream pattern" here is the inverted code with its bits reversed:
// written or peeked as a number, its bit 0 is the first bit in the stream.
#ifndef UPRAVLO_DCL_DCL_CODES_H
#define UPRAVLO_DCL_DCL_CODES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace dcl {

inline constexpr int kMinCopy = 2;           // shortest copy
inline constexpr int kMaxCopy = 518;         // longest copy
inline constexpr int kEndCode = 519;         // the length that ends the stream
inline constexpr int kMaxNearDistance = 256; // farthest reach of a 2-byte copy

// Code lengths in symbol order, as compact runs: each number stands for
// (number >> 4) + 1 symbols with the code length (number & 15).
inline constexpr uint8_t kLiteralRuns[] = {
    11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
    7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
    7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
    8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
inline constexpr uint8_t kLengthRuns[] = {2, 35, 36, 53, 38, 23};
inline constexpr uint8_t kDistanceRuns[] = {2, 20, 53, 230, 247, 151, 248};

// Length symbol s stands for kLengthBase[s] + a number of kLengthExtra[s] bits.
inline constexpr uint16_t kLengthBase[16] = {3,  2,  4,  5,  6,  7,  8,   9,
                                             10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// One fixed code: per symbol its code length and its stream pattern.
template <size_t N> struct Code {
    std::array<uint8_t, N> len{};      // code length in bits
    std::array<uint16_t, N> pattern{}; // inverted code, bits reversed: bit 0 goes first
};

template <size_t N, size_t R> constexpr Code<N> MakeCode(const uint8_t (&runs)[R]) {
    Code<N> c;
    size_t sym = 0;
    for (uint8_t run : runs)
        for (int k = 0; k <= run >> 4; ++k)
            c.len[sym++] = run & 15;
    uint32_t code = 0; // canonical numbering
    for (int bits = 1; bits <= 15; ++bits) {
        for (size_t s = 0; s < N; ++s) {
            if (c.len[s] != bits)
                continue;
            uint32_t inverted = ~code & ((1u << bits) - 1);
            uint16_t reversed = 0;
            for (int b = 0; b < bits; ++b)
                reversed |= ((inverted >> (bits - 1 - b)) & 1u) << b;
            c.pattern[s] = reversed;
            ++code;
        }
        code <<= 1;
    }
    return c;
}

inline constexpr Code<256> kLiteralCode = MakeCode<256>(kLiteralRuns);
inline constexpr Code<16> kLengthCode = MakeCode<16>(kLengthRuns);
inline constexpr Code<64> kDistanceCode = MakeCode<64>(kDistanceRuns);

// Decoding table over the next `Bits` stream bits (the longest code's length):
// entry = symbol << 4 | code length. The three codes are complete, so every
// entry is filled.
template <int Bits, size_t N>
constexpr std::array<uint16_t, 1u << Bits> MakeTable(const Code<N>& c) {
    std::array<uint16_t, 1u << Bits> t{};
    for (size_t s = 0; s < N; ++s)
        for (uint32_t hi = 0; hi < (1u << (Bits - c.len[s])); ++hi)
            t[c.pattern[s] | hi << c.len[s]] = static_cast<uint16_t>(s << 4 | c.len[s]);
    return t;
}

inline constexpr int kLiteralBits = 13; // longest literal code
inline constexpr int kLengthBits = 7;   // longest length code
inline constexpr int kDistanceBits = 8; // longest distance code

inline constexpr auto kLiteralTable = MakeTable<kLiteralBits>(kLiteralCode);
inline constexpr auto kLengthTable = MakeTable<kLengthBits>(kLengthCode);
inline constexpr auto kDistanceTable = MakeTable<kDistanceBits>(kDistanceCode);

} // namespace dcl

#endif
