// Differ benchmark: diffs old/new file pairs, compresses each delta list as the
// builder does (CompressUpdateData: DCL, 4 KiB dictionary, the smaller literal
// coding; or zstd) and prints the sizes and the time of each step, per pair
// and summed.
// Usage: bench_differ [--coder zstd] OLD NEW [MIN_COPY_GAP [REALIGN_DEPTH [REALIGN_MIN]]]
//        bench_differ [--coder zstd] --list FILE [MIN_COPY_GAP [REALIGN_DEPTH [REALIGN_MIN]]]
// where FILE holds one pair a line, OLD and NEW separated by a tab. With
// BENCH_DUMP=PATH set, each delta list is written to PATH (the last one stays).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "builder/differ/differ.h"
#include "builder/image/file_payload.h"

namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Totals {
    size_t records = 0, list = 0, compressed = 0;
    double diff = 0, compress = 0;
};

// Diffs and compresses one pair; prints its line and adds it to *totals.
bool RunPair(const std::string& oldPath, const std::string& newPath, const DiffOptions& options,
             Totals* totals) {
    std::vector<uint8_t> oldFile, newFile;
    if (!ReadAll(oldPath, &oldFile) || !ReadAll(newPath, &newFile)) {
        std::fprintf(stderr, "bench_differ: cannot read %s or %s\n", oldPath.c_str(),
                     newPath.c_str());
        return false;
    }
    auto t0 = std::chrono::steady_clock::now();
    DeltaList list;
    if (!MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 1, &list,
                       options)) {
        std::fputs("bench_differ: the differ failed\n", stderr);
        return false;
    }
    double diffTime = Seconds(t0);
    if (const char* dump = std::getenv("BENCH_DUMP")) {
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(list.data.data()), list.data.size());
    }
    auto t1 = std::chrono::steady_clock::now();
    std::vector<uint8_t> block;
    if (!CompressUpdateData(list.data, &block, options.coder)) {
        std::fputs("bench_differ: the compressed data does not expand back\n", stderr);
        return false;
    }
    double packTime = Seconds(t1);
    std::printf("old %zu new %zu records %u list %zu compressed %zu diff %.2fs compress %.2fs"
                "  %s\n",
                oldFile.size(), newFile.size(), list.records, list.data.size(), block.size(),
                diffTime, packTime, newPath.c_str());
    totals->records += list.records;
    totals->list += list.data.size();
    totals->compressed += block.size();
    totals->diff += diffTime;
    totals->compress += packTime;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    DiffOptions options;
    if (argc > 2 && std::strcmp(argv[1], "--coder") == 0) {
        options.coder = std::strcmp(argv[2], "zstd") == 0 ? Coder::kZstd : Coder::kDcl;
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fputs("usage: bench_differ [--coder zstd] OLD NEW [MIN_COPY_GAP [REALIGN_DEPTH "
                   "[REALIGN_MIN]]]\n"
                   "       bench_differ [--coder zstd] --list FILE [MIN_COPY_GAP [REALIGN_DEPTH "
                   "[REALIGN_MIN]]]\n",
                   stderr);
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (std::strcmp(argv[1], "--list") == 0) {
        std::ifstream list(argv[2]);
        std::string line;
        while (std::getline(list, line)) {
            size_t tab = line.find('\t');
            if (tab != std::string::npos)
                pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    } else {
        pairs.emplace_back(argv[1], argv[2]);
    }
    if (argc > 3)
        options.minCopyGap = std::strtoul(argv[3], nullptr, 10);
    if (argc > 4)
        options.realign.maxDepth = static_cast<int>(std::strtol(argv[4], nullptr, 10));
    if (argc > 5)
        options.realign.minStretch = std::strtoul(argv[5], nullptr, 10);
    Totals totals;
    for (const auto& [oldPath, newPath] : pairs)
        if (!RunPair(oldPath, newPath, options, &totals))
            return 1;
    if (pairs.size() > 1)
        std::printf("total: %zu pairs records %zu list %zu compressed %zu diff %.2fs compress "
                    "%.2fs\n",
                    pairs.size(), totals.records, totals.list, totals.compressed, totals.diff,
                    totals.compress);
    return 0;
}
