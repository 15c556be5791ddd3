// Replacing moves, with a flushed copy for targets on another file system.
#include "installer/engine/file_moves.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "installer/externs.h"
#include "installer/support/log_format.h"
#include "installer/utils.h"
#include "platform/file_status.h"
#include "platform/fileops.h"

namespace {

constexpr size_t kCopyChunk = 1 << 16;

// The directory part of lpPath, with its trailing '/'; empty for a bare name.
std::string DirectoryPart(const char* lpPath) {
    const char* pSep = std::strrchr(lpPath, '/');
    return pSep ? std::string(lpPath, pSep + 1) : std::string();
}

// Copies lpFrom into lpStaging with lpFrom's mode and times, flushed to disk.
// 0 or an error number; a failed copy leaves no staging file.
int CopyToStaging(const char* lpFrom, const char* lpStaging) {
    FsStatus st;
    if (FsQueryName(lpFrom, true, &st) != 0)
        return errno;
    FILE* fIn = OpenOwnFile(lpFrom, FS_PLAIN_READ, 2);
    if (!fIn)
        return errno;
    FILE* fOut = CreateOwnFile(lpStaging, 2);
    if (!fOut) {
        int err = errno;
        FsClose(fIn);
        return err;
    }
    int err = 0;
    std::unique_ptr<char[]> pBuf(new char[kCopyChunk]);
    for (;;) {
        size_t cb = std::fread(pBuf.get(), 1, kCopyChunk, fIn);
        if (cb == 0) {
            if (std::ferror(fIn))
                err = EIO;
            break;
        }
        if (FsWrite(pBuf.get(), 1, cb, fOut) != cb) {
            err = errno ? errno : EIO;
            break;
        }
    }
    FsClose(fIn);
    if (err == 0 && FsFlush(fOut) != 0)
        err = errno ? errno : EIO;
    if (err == 0) {
        // After the last write, so that the times stay as set.
        const struct timespec times[2] = {st.accessed, st.modified};
        if (FsSetStreamMode(fOut, st.mode) != 0 || FsFutimens(fOut, times) != 0)
            err = errno;
    }
    if (err == 0 && FsSync(fOut) != 0)
        err = errno ? errno : EIO;
    if (FsClose(fOut) != 0 && err == 0)
        err = errno ? errno : EIO;
    if (err != 0)
        FsRemove(lpStaging);
    return err;
}

// An own file's stream with the 64 KiB buffer; or, for null, the log line of
// a refused name (errno kept).
FILE* Buffered(FILE* f, const char* lpPath, FsRefusal refusal, int iLevel) {
    if (f) {
        std::setvbuf(f, nullptr, _IOFBF, kCopyChunk);
    } else if (refusal != FS_REFUSED_NONE) {
        int err = errno;
        LogRefusal(iLevel, lpPath, refusal);
        errno = err;
    }
    return f;
}

} // namespace

FILE* OpenStream(const char* lpPath, const char* lpMode) {
    FILE* f = FsOpen(lpPath, lpMode);
    if (f)
        std::setvbuf(f, nullptr, _IOFBF, kCopyChunk);
    return f;
}

FILE* OpenOwnFile(const char* lpPath, FsPlainMode mode, int iLevel) {
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsOpenPlain(lpPath, mode, &refusal);
    return Buffered(f, lpPath, refusal, iLevel);
}

FILE* CreateOwnFile(const char* lpPath, int iLevel) {
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsCreateFresh(lpPath, &refusal);
    return Buffered(f, lpPath, refusal, iLevel);
}

bool PlainOrMissing(const char* lpPath, bool bWritten, int iLevel) {
    FsRefusal refusal = FsRefusalOf(lpPath, bWritten);
    if (refusal == FS_REFUSED_NONE)
        return true;
    LogRefusal(iLevel, lpPath, refusal);
    return false;
}

bool PlainContent(const char* lpPath, ULONG* pdwCksm, ULONG* pdwSize) {
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsOpenPlain(lpPath, FS_PLAIN_READ, &refusal);
    if (!f)
        return false;
    FsFileInfo info;
    bool ok = FsQueryStream(f, &info) == 0 && info.size <= 0xFFFFFFFFull;
    if (ok) {
        *pdwSize = static_cast<ULONG>(info.size);
        *pdwCksm = GetFileChecksum(f);
    }
    FsClose(f);
    return ok;
}

bool HoldsContent(const char* lpPath, ULONG dwCksm, ULONG dwSize) {
    ULONG dwFound = 0, dwFoundSize = 0;
    return PlainContent(lpPath, &dwFound, &dwFoundSize) && dwFoundSize == dwSize &&
           dwFound == dwCksm;
}

BOOL EntryPresent(const char* lpPath) {
    return FsNameTaken(lpPath) ? TRUE : FALSE;
}

BOOL FilePresent(const char* lpPath) {
    FsStatus st;
    return FsQueryName(lpPath, false, &st) == 0 && st.kind != FS_KIND_DIRECTORY ? TRUE : FALSE;
}

std::string NameBeside(const char* lpPath, const char* lpFormat, ULONG k) {
    char canName[PATHBUF_SIZE];
    char canFile[32];
    std::snprintf(canFile, sizeof canFile, lpFormat, static_cast<unsigned long>(k));
    int cb = std::snprintf(canName, sizeof canName, "%s%s", DirectoryPart(lpPath).c_str(), canFile);
    if (cb < 0 || cb >= static_cast<int>(sizeof canName))
        return std::string();
    return canName;
}

int CopyReplacing(const char* lpFrom, const char* lpTo, ULONG k) {
    std::string staging = NameBeside(lpTo, "UPXFR%03lu.TMP", k);
    if (staging.empty())
        return ENAMETOOLONG;
    const char* canStaging = staging.c_str();
    int err = CopyToStaging(lpFrom, canStaging);
    if (err != 0)
        return err;
    if (FsRename(canStaging, lpTo) != 0) {
        err = errno;
        FsRemove(canStaging);
        return err;
    }
    return 0;
}

int MoveReplacing(const char* lpFrom, const char* lpTo, ULONG k) {
    if (FsRename(lpFrom, lpTo) == 0)
        return 0;
    int err = errno;
    if (err != EXDEV)
        return err;
    err = CopyReplacing(lpFrom, lpTo, k);
    if (err != 0)
        return err;
    // The copy's name on disk before the source goes: the two lie on different
    // file systems, whose writes reach the disk in no fixed order.
    if (FsSyncDir(DirectoryOf(lpTo).c_str()) != 0)
        return 0; // both copies stay; the source is only a leftover
    // The content is in place; a source that cannot be removed is only a leftover.
    FsRemove(lpFrom);
    return 0;
}

int MoveNoReplace(const char* lpFrom, const char* lpTo, ULONG k) {
    if (FilePresent(lpTo))
        return EEXIST;
    return MoveReplacing(lpFrom, lpTo, k);
}

int FlushFileSystems(const std::set<std::string>& dirs) {
    int iErr = 0;
    std::set<unsigned long long> flushed;
    for (const std::string& dir : dirs) {
        FsStatus st;
        if (FsQueryName(dir.c_str(), true, &st) != 0 || !flushed.insert(st.fileSystem).second)
            continue;
        if (FsSyncFs(dir.c_str()) != 0)
            iErr = FsLastError();
    }
    return iErr;
}

std::string DirectoryOf(const char* lpPath) {
    const char* pSep = std::strrchr(lpPath, '/');
    if (!pSep)
        return ".";
    return pSep == lpPath ? std::string("/") : std::string(lpPath, pSep);
}

std::vector<char> RemoveFiles(const std::vector<std::string>& names) {
    constexpr size_t kOneByOne = 256;  // up to this many names: in order, on this thread
    constexpr size_t kPerThread = 128; // names a further thread is worth
    // A removal may wait on the disk (a file system mounted with `discard`
    // trims each freed block before unlink returns), and the disk serves many
    // such waits at once: 64 threads took 1.5-2.2 s for 46,500 files where 16
    // took 2.7-2.9 s.
    constexpr size_t kMaxThreads = 64;
    std::vector<char> gone(names.size(), 0);
    auto removeOne = [&names, &gone](size_t i) {
        gone[i] = FsRemove(names[i].c_str()) == 0 ? 1 : 0;
    };
    if (names.size() <= kOneByOne) {
        for (size_t i = 0; i < names.size(); ++i)
            removeOne(i);
        return gone;
    }
    std::atomic<size_t> next{0};
    auto work = [&names, &next, &removeOne] {
        for (size_t i = next++; i < names.size(); i = next++)
            removeOne(i);
    };
    std::vector<std::thread> threads;
    const size_t nThreads = std::min(kMaxThreads, names.size() / kPerThread);
    for (size_t t = 1; t < nThreads; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: the ones there (and this one) do the rest
        }
    }
    work();
    for (std::thread& t : threads)
        t.join();
    return gone;
}
