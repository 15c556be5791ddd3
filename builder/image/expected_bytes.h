// Bytes handed over piece by piece and compared with the bytes expected as they
// come, so that a check of what the builder rebuilds keeps no copy of it.
#ifndef UPRAVLO_BUILDER_IMAGE_EXPECTED_BYTES_H
#define UPRAVLO_BUILDER_IMAGE_EXPECTED_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ExpectedBytes {
    const uint8_t* want; // the next byte expected
    size_t left;         // bytes still expected
    bool differs = false;

    // Compares the next n bytes; false (for good) once a byte differs or more
    // bytes come than are expected.
    bool Take(const void* p, size_t n) {
        if (differs || n > left || (n > 0 && std::memcmp(p, want, n) != 0)) {
            differs = true;
            return false;
        }
        want += n;
        left -= n;
        return true;
    }

    // Every expected byte came, and nothing else.
    bool Matched() const { return !differs && left == 0; }
};

#endif
