// A buffer for secrets (passwords, secret keys): libsodium's guarded memory,
// kept out of swap where the system allows, wiped when released. Its size is
// fixed at construction, so the bytes are never copied by a reallocation.
#ifndef UPRAVLO_BUILDER_SIGNING_SECRET_BYTES_H
#define UPRAVLO_BUILDER_SIGNING_SECRET_BYTES_H

#include <cstddef>
#include <cstdint>

class SecretBytes {
  public:
    SecretBytes() = default;
    // n bytes, all zero; Ok() is false when the memory cannot be had.
    explicit SecretBytes(size_t n);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    bool Ok() const { return data_ != nullptr; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

#endif
