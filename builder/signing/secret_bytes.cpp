// Guarded, wiped memory for secrets (see builder/signing/secret_bytes.h).
#include "builder/signing/secret_bytes.h"

#include <cstring>
#include <utility>

#include <sodium.h>

// If sodium_init fails, data_ stays null and Ok() is false. A request for zero bytes allocates
// one, so Ok() holds while size() is 0.
SecretBytes::SecretBytes(size_t n) {
    if (sodium_init() < 0)
        return;
    data_ = static_cast<uint8_t*>(sodium_malloc(n == 0 ? 1 : n));
    if (data_ != nullptr) {
        std::memset(data_, 0, n == 0 ? 1 : n);
        size_ = n;
    }
}

SecretBytes::~SecretBytes() {
    sodium_free(data_); // wipes the bytes first
}

// The source is left null with size 0, so its destructor has nothing to free.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this check, a self-move would free the buffer it is about to keep.
    if (this != &other) {
        sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}
