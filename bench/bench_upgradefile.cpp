// Benchmark of the delta step against a plain file copy, measured in one run:
// UpgradeFile rebuilding a large file from its old release and a delta list of
// a few thousand records (source check included, streams opened and closed as
// the pipeline does), against `cp` of the old file. Prints both times and their
// ratio; each timing is the best of N runs.
//
// usage: bench_upgradefile [--size MB] [--records N] [--runs N] [--dir DIR]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "installer/ravlo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Seconds of the fastest of `runs` calls of f; best starts at 1e30 so the first timed call
// replaces it.
double Best(int runs, const std::function<void()>& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Prints the message and ends the process with code 1; it never returns, so no caller needs a
// return after it.
void Fail(const char* what) {
    std::fprintf(stderr, "bench_upgradefile: %s\n", what);
    std::exit(1);
}

void AppendRecord(Bytes& list, ULONG src, ULONG dst, ULONG a, ULONG b, const uint8_t* oldPart,
                  const uint8_t* newPart) {
    // The header's first field is 1, then the old offset, the new offset and the two stretch
    // lengths a (old) and b (new).
    DELTAENTRY de{1, src, dst, a, b};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&de);
    // The header goes in as the raw bytes of DELTAENTRY, with its in-memory layout and host byte
    // order.
    list.insert(list.end(), p, p + sizeof(de));
    // Writes max(a, b) bytes: the XOR of old and new where both stretches cover j, then the rest
    // of the longer one. Example a = 3, b = 5: bytes 0 to 2 are old ^ new, bytes 3 and 4 are plain
    // new bytes.
    for (ULONG j = 0; j < std::max(a, b); ++j)
        list.push_back(j < a && j < b ? oldPart[j] ^ newPart[j] : j < b ? newPart[j] : oldPart[j]);
}

// An old release of `size` bytes, and a new one with `records` changed
// stretches spread over it (each 1 to 512 bytes in either release), with the
// delta list between them.
void MakeRelease(size_t size, ULONG records, Bytes* oldData, Bytes* newData, Bytes* list) {
    // A fixed seed gives the same releases in every run and every invocation.
    std::mt19937_64 rng(42);
    oldData->resize(size);
    // Fills the old release 8 bytes at a time; a tail of size % 8 bytes would stay zero from
    // resize, but mb << 20 is always a multiple of 8.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = rng();
        std::memcpy(oldData->data() + i, &v, 8);
    }
    // Changes sit at (r + 1) * stride. Example: 1 MiB (1048576) and 3 records give stride 262144
    // and changes at 262144, 524288 and 786432.
    size_t stride = size / (records + 1);
    size_t oldPos = 0;
    newData->clear();
    newData->reserve(size + size / 64);
    for (ULONG r = 0; r < records; ++r) {
        size_t at = (r + 1) * stride;
        // Copies the unchanged old bytes from oldPos up to the change; this needs each change to
        // begin at or after the end of the one before, i.e. stride at least a.
        newData->insert(newData->end(), oldData->begin() + oldPos, oldData->begin() + at);
        // a old bytes are replaced by b new bytes, each 1 to 512.
        ULONG a = 1 + rng() % 512, b = 1 + rng() % 512;
        uint8_t newPart[512];
        for (ULONG j = 0; j < b; ++j)
            newPart[j] = (uint8_t)rng();
        // The record's new offset is the new release's size before the new part is appended, which
        // is exactly where that part will start.
        AppendRecord(*list, (ULONG)at, (ULONG)newData->size(), a, b, oldData->data() + at, newPart);
        newData->insert(newData->end(), newPart, newPart + b);
        // Skips the a old bytes the record replaced.
        oldPos = at + a;
    }
    // Everything after the last change is copied unchanged.
    newData->insert(newData->end(), oldData->begin() + oldPos, oldData->end());
}

ULONG Crc(const Bytes& b) {
    // zlib CRC-32 started from 0, the same value used for both releases' checksums.
    return (ULONG)crc32(0, b.data(), (uInt)b.size());
}

bool WriteAll(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose's result counts as well, since buffered write errors can appear only when the stream
    // is closed.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    size_t mb = 50;
    ULONG records = 3000;
    int runs = 5;
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    // Options come in pairs; a final argument without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--size")
            mb = std::strtoul(argv[i + 1], nullptr, 10);
        else if (opt == "--records")
            records = std::strtoul(argv[i + 1], nullptr, 10);
        else if (opt == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (opt == "--dir")
            dir = argv[i + 1];
        else
            Fail("usage: bench_upgradefile [--size MB] [--records N] [--runs N] [--dir DIR]");
    }
    char tmpl[4096];
    std::snprintf(tmpl, sizeof(tmpl), "%s/bench_upgradefile_XXXXXX", dir.c_str());
    // mkdtemp replaces XXXXXX with unique characters and creates the directory, so parallel runs
    // get separate work directories.
    if (mkdtemp(tmpl) == nullptr)
        Fail("cannot make a work directory");
    std::string work = tmpl, oldPath = work + "/old.bin", tmpPath = work + "/UPTMP001.TMP",
                cpPath = work + "/copy.bin";

    Bytes oldData, newData, list;
    // Size in MiB shifted to bytes: the default 50 gives 52428800.
    MakeRelease(mb << 20, records, &oldData, &newData, &list);
    if (!WriteAll(oldPath, oldData))
        Fail("cannot write the old file");

    // The entry describes a patched program file with both sizes and CRCs and the record count,
    // the values UpgradeFile is given to work against.
    FILEENTRY fe{};
    fe.dwOperand = OP_PATCHED;
    fe.dwDir = DIR_PROGRAM;
    fe.dwOldSize = (ULONG)oldData.size();
    fe.dwNewSize = (ULONG)newData.size();
    fe.dwOldCksm = Crc(oldData);
    fe.dwNewCksm = Crc(newData);
    fe.dwTotalDeltas = records;

    BOOL bBuilt = FALSE;
    double tUpgrade = Best(runs, [&] {
        // The streams are opened and closed inside the timed call, so their cost counts as it does
        // in the pipeline.
        FILE* fSrc = std::fopen(oldPath.c_str(), "rb");
        // w+b truncates the target each run, so the file checked below holds only the last run's
        // output.
        FILE* fTmp = std::fopen(tmpPath.c_str(), "w+b");
        if (fSrc == nullptr || fTmp == nullptr)
            Fail("cannot open the streams");
        // bBuilt keeps only the last run's result.
        bBuilt = UpgradeFile(fSrc, fTmp, list.data(), (ULONG)list.size(), &fe);
        std::fclose(fTmp);
        std::fclose(fSrc);
    });
    // --reflink=never makes cp copy the data instead of sharing blocks, so both timings move real
    // bytes.
    std::string cp = "cp --reflink=never '" + oldPath + "' '" + cpPath + "'";
    double tCopy = Best(runs, [&] {
        if (std::system(cp.c_str()) != 0)
            Fail("cp failed");
    });

    FILE* f = std::fopen(tmpPath.c_str(), "rb");
    // One byte more than expected, so a result longer than the new release shows as a size
    // mismatch after the resize.
    Bytes out(newData.size() + 1);
    size_t got = f ? std::fread(out.data(), 1, out.size(), f) : 0;
    if (f)
        std::fclose(f);
    out.resize(got);
    // Success needs UpgradeFile's TRUE and a result identical to the new release.
    bool ok = bBuilt == TRUE && out == newData;

    std::printf("file: %zu MiB old, %zu bytes new, %u records, %zu bytes of update data\n", mb,
                newData.size(), records, list.size());
    std::printf("UpgradeFile: %8.1f ms  (%.0f MB/s of target)%s\n", tUpgrade * 1e3,
                newData.size() / tUpgrade / 1e6, ok ? "" : "  WRONG RESULT");
    std::printf("cp:          %8.1f ms\n", tCopy * 1e3);
    std::printf("ratio UpgradeFile / cp: %.2f (goal: at most 2)\n", tUpgrade / tCopy);

    // The files are removed first because rmdir only removes an empty directory.
    std::remove(oldPath.c_str());
    std::remove(tmpPath.c_str());
    std::remove(cpPath.c_str());
    rmdir(work.c_str());
    return ok ? 0 : 1;
}
