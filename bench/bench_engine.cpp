// Benchmark of the upgrade engine: one full run on an installation, as the
// wizard drives it but without a window (the gauges are null windows):
// identification, verification, and the upgrade run with its file pipeline,
// commit and clean-up. Prints the time of each phase and the largest expanded
// update block of the installer (its declared size), for bench/engine.sh.
//
// usage: bench_engine INSTALLER PROGRAM_DIR [DATA_DIR]
// Output, one line: identify_s verify_s run_s total_s largest_block_bytes files mode
// Exit code 0 when the run upgraded or reverted, 1 otherwise.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "installer/externs.h"
#include "installer/ravlo.h"
#include "installer/payload/records.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "rcformat.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int Fail(const char* what) {
    std::fprintf(stderr, "bench_engine: %s\n", what);
    return 1;
}

// Files of the manifest and the largest declared size of an update block.
bool ScanPayload(ULONG* pdwFiles, ULONG* pdwLargest) {
    PVOID pb = nullptr;
    ULONG cb = 0;
    if (DosGetResource(0, RT_RCDATA, RC_NAME_MANIFEST, &pb) != NO_ERROR ||
        DosQueryResourceSize(0, RT_RCDATA, RC_NAME_MANIFEST, &cb) != NO_ERROR)
        return false;
    VERSIONENTRY ve;
    bool ok = ReadVersionEntry(static_cast<const BYTE*>(pb), cb, &ve);
    DosFreeResource(pb);
    if (!ok)
        return false;
    *pdwFiles = ve.dwNumFileEntry;
    *pdwLargest = 0;
    for (ULONG k = 1; k <= ve.dwNumFileEntry && k <= RC_MAX_FILES; ++k) {
        if (DosGetResource(0, RC_TYPE_UPDATE_BASE + k, RC_NAME_UPDATE, &pb) != NO_ERROR)
            continue;
        if (DosQueryResourceSize(0, RC_TYPE_UPDATE_BASE + k, RC_NAME_UPDATE, &cb) == NO_ERROR &&
            cb >= 4) {
            const BYTE* p = static_cast<const BYTE*>(pb);
            ULONG dwDeclared = p[0] | p[1] << 8 | p[2] << 16 | static_cast<ULONG>(p[3]) << 24;
            if (dwDeclared > *pdwLargest)
                *pdwLargest = dwDeclared;
        }
        DosFreeResource(pb);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Fail("usage: bench_engine INSTALLER PROGRAM_DIR [DATA_DIR]");
    static char canProgram[DIRBUF_SIZE], canData[DIRBUF_SIZE];
    char canReal[PATH_MAX];
    if (!realpath(argv[2], canReal) || std::strlen(canReal) >= DIRBUF_SIZE)
        return Fail("the program directory cannot be used");
    std::strcpy(canProgram, canReal);
    if (!realpath(argc > 3 ? argv[3] : argv[2], canReal) || std::strlen(canReal) >= DIRBUF_SIZE)
        return Fail("the data directory cannot be used");
    std::strcpy(canData, canReal);
    gpRavloProgram = canProgram;
    gpRavloData = canData;

    if (DosSetResourceFile(argv[1]) != NO_ERROR)
        return Fail("the installer carries no sound payload store");
    if (!LoadResourceStrings())
        return Fail("no message strings");
    gfLogFile = std::tmpfile();
    if (!gfLogFile || chdir(canProgram) != 0)
        return Fail("no log or no program directory");

    ULONG dwFiles = 0, dwLargest = 0;
    if (!ScanPayload(&dwFiles, &dwLargest))
        return Fail("no manifest");

    char canSrc[256], canDst[256];
    auto t0 = std::chrono::steady_clock::now();
    int iIdentified = IdentifyRavloVersion(canSrc, canDst);
    auto t1 = std::chrono::steady_clock::now();
    int iVerified = iIdentified == 2 || iIdentified == 3 ? VerifyRavloVersion() : 0;
    auto t2 = std::chrono::steady_clock::now();
    int iRun = iVerified == 2 ? UpgradeRavloVersion() : 0;
    auto t3 = std::chrono::steady_clock::now();

    std::printf("%.4f %.4f %.4f %.4f %lu %lu %s\n", Seconds(t0, t1), Seconds(t1, t2),
                Seconds(t2, t3), Seconds(t0, t3), static_cast<unsigned long>(dwLargest),
                static_cast<unsigned long>(dwFiles),
                iIdentified == 2   ? "upgrade"
                : iIdentified == 3 ? "revert"
                                   : "none");
    if (iRun != 1) {
        std::fflush(gfLogFile);
        std::rewind(gfLogFile);
        char line[512];
        while (std::fgets(line, sizeof line, gfLogFile))
            std::fputs(line, stderr);
        return 1;
    }
    return 0;
}
