// The libraries cross-built from Debian's sources (scripts/setup_windows.sh)
// and Debian's mingw zlib link into a Windows program and work there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <libdeflate.h>
#include <sodium.h>
#include <zlib.h>
#include <zstd.h>

TEST(WindowsLibraries, ChecksumsAgreeWithTheKnownValue) {
    const char* text = "123456789";
    EXPECT_EQ(libdeflate_crc32(0, text, 9), 0xCBF43926u);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
}

// A signature made here verifies, and a changed byte does not.
TEST(WindowsLibraries, SodiumSignsAndVerifies) {
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char seed[crypto_sign_SEEDBYTES] = {1, 2, 3};
    ASSERT_EQ(crypto_sign_seed_keypair(pk, sk, seed), 0);
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>("installer"), 9,
                       nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    ASSERT_EQ(crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk), 0);
    EXPECT_EQ(crypto_sign_verify_detached(sig, hash, sizeof hash, pk), 0);
    hash[0] ^= 1;
    EXPECT_NE(crypto_sign_verify_detached(sig, hash, sizeof hash, pk), 0);
}

// A frame with one raw block, laid out by hand: zstd's decoder alone is built.
TEST(WindowsLibraries, ZstdDecodesAFrame) {
    const unsigned char frame[] = {0x28, 0xB5, 0x2F, 0xFD, // magic
                                   0x20, 0x05,             // one segment of 5 bytes
                                   0x29, 0x00, 0x00,       // last block, raw, 5 bytes
                                   'h',  'e',  'l',  'l',  'o'};
    char out[16];
    size_t n = ZSTD_decompress(out, sizeof out, frame, sizeof frame);
    ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    EXPECT_EQ(std::string(out, n), "hello");
}
