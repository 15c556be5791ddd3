// Test helpers for the DCL codec: explode_sys driven from memory (input in
// pieces of a chosen size, output collected with a record of its runs), and a
// bit-string packer for hand-made streams.
#ifndef UPRAVLO_TESTS_SUPPORT_DCL_FEED_H
#define UPRAVLO_TESTS_SUPPORT_DCL_FEED_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dcl/dcl.h"

using DclBytes = std::vector<uint8_t>;

struct ExplodeRun {
    unsigned rc = 0;
    std::string out;            // every byte handed to the write callback, in order
    size_t writes = 0;          // write callback calls
    size_t empty_writes = 0;    // of them, with no bytes
    size_t reads_after_end = 0; // read calls after the input reported its end
};

// Expands `stream`, delivering at most `piece` bytes per read (0: as many as asked).
inline ExplodeRun ExplodeBytes(const DclBytes& stream, unsigned piece = 0, char* work = nullptr) {
    struct Feed {
        const DclBytes* in;
        size_t off;
        unsigned piece;
        bool ended;
        ExplodeRun* run;
    };
    ExplodeRun run;
    Feed feed{&stream, 0, piece, false, &run};
    auto read = [](char* buf, unsigned* size, void* param) -> unsigned {
        Feed* f = static_cast<Feed*>(param);
        if (f->ended)
            ++f->run->reads_after_end;
        size_t n = std::min<size_t>(*size, f->in->size() - f->off);
        if (f->piece != 0 && n > f->piece)
            n = f->piece;
        if (n == 0) {
            f->ended = true;
            return 0;
        }
        std::memcpy(buf, f->in->data() + f->off, n);
        f->off += n;
        *size = static_cast<unsigned>(n);
        return *size;
    };
    auto write = [](char* buf, unsigned* size, void* param) {
        Feed* f = static_cast<Feed*>(param);
        ++f->run->writes;
        if (*size == 0)
            ++f->run->empty_writes;
        f->run->out.append(buf, *size);
    };
    std::vector<char> own(EXP_BUFFER_SIZE);
    run.rc = explode_sys(read, write, work ? work : own.data(), &feed);
    return run;
}

// Packs a string of '0' and '1' (other characters are skipped), in stream
// order, into bytes: the first bit goes to bit 0 of the first byte; the last
// byte is padded with zeros.
inline DclBytes PackBits(const std::string& bits) {
    DclBytes out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<uint8_t>(1u << (n % 8));
        ++n;
    }
    return out;
}

inline DclBytes Concat(DclBytes a, const DclBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline DclBytes ToBytes(const std::string& s) {
    return DclBytes(s.begin(), s.end());
}

#endif
