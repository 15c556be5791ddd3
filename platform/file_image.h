// The whole content of one regular file, read-only, for as long as the object
// lives: read once into private memory that is then made read-only
// (platform/posix/file_image.cpp, platform/win32/file_image.cpp), never a
// mapping of the file, so that the bytes checked are the bytes used even when a
// file server changes the file, and the file stays free to be replaced.
#ifndef UPRAVLO_PLATFORM_FILE_IMAGE_H
#define UPRAVLO_PLATFORM_FILE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class FileImage {
  public:
    FileImage() = default;
    ~FileImage();
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    // Takes the file's content in place of what was held before. 0, or an error
    // number: the file cannot be opened or read (EINVAL: it is no regular file;
    // a FIFO is refused at once, never waited on).
    int Open(const std::string& path);
    // The content; empty before a successful Open and for an empty file. A
    // write through it faults.
    std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(base_), size_}; }

  private:
    void Release();

    void* base_ = nullptr;
    size_t size_ = 0;
};

#endif
