// Benchmark of the DCL codec against zlib on the same data, measured in one
// run: explode's output throughput against inflate's, implode's input
// throughput against deflate level 6's, and the compressed sizes of both
// literal codings (4096-byte window) against deflate's.
//
// usage: bench_dcl [--runs N] FILE...   (each timing is the best of N runs)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dcl/dcl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Seconds of the fastest of `runs` calls of f.
double Best(int runs, const std::function<void()>& f) {
    // best starts at 1e30 so the first timed call always replaces it; main clamps runs to at least
    // 1, so f is called at least once.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

Bytes Deflate(const Bytes& in) {
    uLongf n = compressBound(in.size());
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), in.size(), 6) != Z_OK) {
        std::fputs("bench_dcl: deflate failed\n", stderr);
        std::exit(1);
    }
    out.resize(n);
    return out;
}

void Inflate(const Bytes& in, Bytes& out) {
    // out must already have the exact original size: uncompress fails when the result does not
    // fit, and the n != out.size() test rejects a shorter one.
    uLongf n = out.size();
    if (uncompress(out.data(), &n, in.data(), in.size()) != Z_OK || n != out.size()) {
        std::fputs("bench_dcl: inflate failed\n", stderr);
        std::exit(1);
    }
}

// The installer's way of feeding explode_sys: from memory into a block of the
// expected size.
struct Feed {
    // src is read from src_off onward; dst is a block of dst_size bytes filled from dst_off
    // onward.
    const Bytes* src;
    size_t src_off;
    uint8_t* dst;
    size_t dst_off;
    size_t dst_size;
};

unsigned ReadFeed(char* buf, unsigned* size, void* param) {
    Feed* f = static_cast<Feed*>(param);
    // Trims the request to what is left of src, so once src is used up the call returns 0.
    // Example: src of 10 bytes, src_off 8, *size 4096 gives 2 bytes copied and 2 returned, and the
    // next call returns 0.
    size_t left = f->src->size() - f->src_off;
    if (left < *size)
        *size = static_cast<unsigned>(left);
    std::memcpy(buf, f->src->data() + f->src_off, *size);
    f->src_off += *size;
    return *size;
}

void WriteFeed(char* buf, unsigned* size, void* param) {
    Feed* f = static_cast<Feed*>(param);
    // Output beyond dst_size is dropped, so dst is never written past its end and dst_off stops at
    // dst_size.
    size_t n = std::min<size_t>(*size, f->dst_size - f->dst_off);
    std::memcpy(f->dst + f->dst_off, buf, n);
    f->dst_off += n;
}

void Explode(const Bytes& in, Bytes& out) {
    // Both offsets start at 0, so out must be sized to the expected plain size before the call.
    Feed feed{&in, 0, out.data(), 0, out.size()};
    // work is the scratch area explode_sys needs, EXP_BUFFER_SIZE bytes, made anew for each call.
    std::vector<char> work(EXP_BUFFER_SIZE);
    // A run counts only when explode_sys reports no error and exactly out.size() bytes reached
    // out; a short result fails.
    if (explode_sys(ReadFeed, WriteFeed, work.data(), &feed) != CMP_NO_ERROR ||
        feed.dst_off != out.size()) {
        std::fputs("bench_dcl: explode failed\n", stderr);
        std::exit(1);
    }
}

// Decimal megabytes: 50,000,000 bytes in 0.25 s gives 200.0.
double MBps(size_t bytes, double seconds) {
    return bytes / seconds / 1e6;
}

void Bench(const char* path, int runs) {
    std::ifstream f(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves failbit set without eofbit, which this test catches; a
    // file read to its end has eofbit set and passes.
    if (!f.good() && !f.eof()) {
        std::fprintf(stderr, "bench_dcl: cannot read %s\n", path);
        std::exit(1);
    }
    std::printf("%s: %zu bytes\n", path, data.size());

    Bytes zdata, plain, ascii;
    // zdata and plain keep the last run's result, and the decode timings below use them.
    double t_deflate = Best(runs, [&] { zdata = Deflate(data); });
    double t_plain =
        Best(runs, [&] { plain = dcl_implode(data.data(), data.size(), CMP_BINARY, 6); });
    // The Huffman-literal coding is made once and not timed; only its size and its explode speed
    // are reported.
    ascii = dcl_implode(data.data(), data.size(), CMP_ASCII, 6);

    Bytes out(data.size());
    double t_inflate = Best(runs, [&] { Inflate(zdata, out); });
    if (out != data) {
        std::fputs("bench_dcl: inflate gave other bytes\n", stderr);
        std::exit(1);
    }
    // Zeroing out keeps explode from passing the comparison with bytes that inflate left there.
    std::fill(out.begin(), out.end(), 0);
    double t_explode = Best(runs, [&] { Explode(plain, out); });
    if (out != data) {
        std::fputs("bench_dcl: explode gave other bytes\n", stderr);
        std::exit(1);
    }
    // out is not zeroed again, but Explode already requires every byte of out to have been
    // written, so a wrong result still shows in the comparison.
    double t_explode_ascii = Best(runs, [&] { Explode(ascii, out); });
    if (out != data) {
        std::fputs("bench_dcl: explode (Huffman literals) gave other bytes\n", stderr);
        std::exit(1);
    }

    const double n = static_cast<double>(data.size());
    std::printf("  sizes: deflate-6 %zu (%.3f)  implode plain %zu (%.3f, %.3fx deflate)"
                "  implode huffman %zu (%.3f, %.3fx deflate)\n",
                zdata.size(), zdata.size() / n, plain.size(), plain.size() / n,
                plain.size() / double(zdata.size()), ascii.size(), ascii.size() / n,
                ascii.size() / double(zdata.size()));
    // The ratios are time of inflate over time of explode, so above 1 means explode is faster:
    // inflate 0.10 s and explode 0.05 s give 2.00.
    std::printf("  decode (output MB/s): inflate %.1f  explode plain %.1f  explode huffman %.1f"
                "  ratio explode/inflate %.2f (huffman %.2f)\n",
                MBps(data.size(), t_inflate), MBps(data.size(), t_explode),
                MBps(data.size(), t_explode_ascii), t_inflate / t_explode,
                t_inflate / t_explode_ascii);
    std::printf("  encode (input MB/s): deflate-6 %.1f  implode plain %.1f"
                "  ratio implode/deflate %.2f\n",
                MBps(data.size(), t_deflate), MBps(data.size(), t_plain), t_deflate / t_plain);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int i = 1;
    // --runs is recognised only as the first argument and only when a value follows it.
    if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
        // atoi of a non-number gives 0, and max raises it to 1.
        runs = std::max(1, std::atoi(argv[i + 1]));
        i += 2;
    }
    // Without a file name the usage is printed and the exit code is 2.
    if (i >= argc) {
        std::fputs("usage: bench_dcl [--runs N] FILE...\n", stderr);
        return 2;
    }
    for (; i < argc; ++i)
        Bench(argv[i], runs);
    return 0;
}
