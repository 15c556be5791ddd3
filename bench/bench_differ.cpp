// Differ benchmark: diffs one old/new file pair, compresses the delta list as
// the builder does (DCL, plain literals, 4 KiB dictionary) and prints the
// sizes and the time of each step.
// Usage: bench_differ OLD NEW [MIN_COPY_GAP [REALIGN_DEPTH [REALIGN_MIN]]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "builder/differ.h"
#include "dcl/dcl.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_differ OLD NEW [MIN_COPY_GAP [REALIGN_DEPTH [REALIGN_MIN]]]\n",
                   stderr);
        return 2;
    }
    std::vector<uint8_t> oldFile, newFile;
    if (!ReadAll(argv[1], &oldFile) || !ReadAll(argv[2], &newFile)) {
        std::fputs("bench_differ: cannot read the input files\n", stderr);
        return 2;
    }
    DiffOptions options;
    if (argc > 3)
        options.minCopyGap = std::strtoul(argv[3], nullptr, 10);
    if (argc > 4)
        options.realign.maxDepth = static_cast<int>(std::strtol(argv[4], nullptr, 10));
    if (argc > 5)
        options.realign.minStretch = std::strtoul(argv[5], nullptr, 10);
    auto t0 = std::chrono::steady_clock::now();
    DeltaList list;
    if (!MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 1, &list,
                       options)) {
        std::fputs("bench_differ: the differ failed\n", stderr);
        return 1;
    }
    double diffTime = Seconds(t0);
    auto t1 = std::chrono::steady_clock::now();
    std::vector<uint8_t> packed = dcl_implode(list.data.data(), list.data.size(),
                                              std::getenv("ASCII") ? CMP_ASCII : CMP_BINARY, 6);
    double packTime = Seconds(t1);
    std::printf("old %zu new %zu records %u list %zu compressed %zu diff %.2fs compress %.2fs\n",
                oldFile.size(), newFile.size(), list.records, list.data.size(), packed.size() + 4,
                diffTime, packTime);
    return 0;
}
