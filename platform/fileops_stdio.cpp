// The file operations that are the C library's own on every system: closing,
// writing and flushing a stream (the system's calls: platform/fileops.cpp,
// platform/win32/fileops.cpp).
#include <cstdio>

#include "platform/fileops.h"
#include "platform/fileops_faults.h"

using fsfaults::Fails;
using fsfaults::Note;

int FsClose(FILE* f) {
    return f ? (Note(std::fclose(f) != 0) ? EOF : 0) : EOF;
}

size_t FsWrite(const void* p, size_t size, size_t n, FILE* f) {
    if (Fails(FS_WRITE))
        return 0;
    size_t done = std::fwrite(p, size, n, f);
    Note(done != n);
    return done;
}

int FsFlush(FILE* f) {
    if (Fails(FS_WRITE))
        return EOF;
    return Note(std::fflush(f) != 0) ? EOF : 0;
}
