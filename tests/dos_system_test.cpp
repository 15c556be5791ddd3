// Control-program calls over the host: free space, the current directory and
// module lookup among the running processes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "support/scratch_dir.h"

// Declared here so posix_spawn can pass this test's own environment to each spawned child.
extern char** environ;

TEST(DosQueryFSInfo, ProductOfFieldsIsTheFreeByteCount) {
    FSALLOCATE fsa;
    ASSERT_EQ(DosQueryFSInfo(3, FSIL_ALLOC, &fsa, sizeof fsa), ULONG(NO_ERROR));
    struct statvfs sv;
    ASSERT_EQ(statvfs(".", &sv), 0);
    // The bytes an unprivileged user may still use: available blocks times the fragment size.
    uint64_t free = uint64_t(sv.f_bavail) * sv.f_frsize;
    uint64_t reported = uint64_t(fsa.cSectorUnit) * fsa.cUnitAvail * fsa.cbSector;
    // 2^42 bytes is 2^32 KiB. With 1 TiB free, the product must be within 16 MiB of the free
    // bytes. With 5 TiB free, the product divided by 1024 must be 0xFFFFFFFF.
    if (free < (uint64_t(1) << 42)) // below the 32-bit KiB clamp: exact (allow a racing writer)
        EXPECT_NEAR(double(reported), double(free), 16.0 * 1024 * 1024);
    else
        EXPECT_EQ(reported / 1024, 0xFFFFFFFFull);
    EXPECT_GT(fsa.cbSector, 0);

    // Only FSIL_ALLOC is accepted as a level. A 17-byte buffer is expected to be refused as too
    // small.
    EXPECT_EQ(DosQueryFSInfo(3, 2, &fsa, sizeof fsa), ULONG(ERROR_INVALID_LEVEL));
    EXPECT_EQ(DosQueryFSInfo(3, FSIL_ALLOC, &fsa, 17), ULONG(ERROR_BUFFER_OVERFLOW));
}

// Two directories of one file system share its id; /proc is a file system of
// its own; a directory that is not there is an error.
TEST(DosQueryDirFSInfo, TellsFileSystemsApart) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path() / "a" / "b");
    unsigned long long idA = 0, idB = 0, idProc = 0;
    FSALLOCATE fsa;
    ASSERT_EQ(DosQueryDirFSInfo((dir / "a").c_str(), &idA, &fsa), ULONG(NO_ERROR));
    ASSERT_EQ(DosQueryDirFSInfo((dir / "a/b").c_str(), &idB, &fsa), ULONG(NO_ERROR));
    EXPECT_EQ(idA, idB);
    EXPECT_GT(fsa.cbSector, 0);
    // The id must differ between the scratch directory and /proc, so it is tied to the file system
    // and not to the path.
    ASSERT_EQ(DosQueryDirFSInfo("/proc", &idProc, &fsa), ULONG(NO_ERROR));
    EXPECT_NE(idA, idProc);
    EXPECT_EQ(DosQueryDirFSInfo((dir / "none").c_str(), &idA, &fsa), ULONG(ERROR_PATH_NOT_FOUND));
}

TEST(DosCurrentDir, SetAndQueryRoundTrip) {
    ScratchDir dir;
    CwdGuard cwd;
    // The resolved path is used for both the set and the comparison, so they match even if the
    // scratch path passes through a symbolic link.
    std::string real = std::filesystem::canonical(dir.Path()).string();
    ASSERT_EQ(DosSetCurrentDir(real.c_str()), ULONG(NO_ERROR));
    ULONG disk = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), ULONG(NO_ERROR));
    // The map 4 has only bit 2 set, which is the single drive numbered 3.
    EXPECT_EQ(disk, 3u);
    EXPECT_EQ(map, 4u);

    BYTE buf[4096];
    ULONG cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(disk, buf, &cb), ULONG(NO_ERROR));
    EXPECT_EQ("/" + std::string(reinterpret_cast<char*>(buf)), real); // no leading '/'
    cb = 3;
    // Drive 0 means the current drive, so it answers like drive 3. Drive 4 is not in the map.
    EXPECT_EQ(DosQueryCurrentDir(0, buf, &cb), ULONG(ERROR_BUFFER_OVERFLOW));
    // Worked example: with real = "/tmp/x" (6 characters), the text is "tmp/x" (5) plus the
    // terminator, which gives 6.
    EXPECT_EQ(cb, real.size()); // the room needed: the text without '/' plus its terminator
    EXPECT_EQ(DosQueryCurrentDir(4, buf, &cb), ULONG(ERROR_INVALID_DRIVE));

    ASSERT_EQ(DosSetCurrentDir("/"), ULONG(NO_ERROR));
    cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(0, buf, &cb), ULONG(NO_ERROR));
    // Stripping the leading '/' from "/" leaves the empty string.
    EXPECT_STREQ(reinterpret_cast<char*>(buf), ""); // the root

    WriteFile(dir / "file", "x");
    for (std::string bad : {std::string(""), dir / "missing", dir / "file"})
        EXPECT_NE(DosSetCurrentDir(bad.c_str()), ULONG(NO_ERROR)) << bad;
    // The three refused calls must leave the process in the root set above.
    EXPECT_EQ(std::filesystem::current_path(), "/");
}

namespace {

// Runs a copy of /bin/sleep under the given name until the object goes away.
class NamedProcess {
  public:
    NamedProcess(const std::string& path) {
        // The copy makes the process's executable carry the chosen base name.
        std::filesystem::copy_file("/bin/sleep", path);
        // owner_all includes the execute bit, which posix_spawn needs to run the copy.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        // If the spawn fails, pid_ is set to -1, so Running() reports false and the destructor
        // does nothing.
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        // Wait until the kernel shows the new executable.
        std::string want = std::filesystem::canonical(path).string();
        // The loop polls at most 500 times at 10 ms, about 5 s. Until the exe link shows the copy,
        // a lookup could miss it. On timeout the constructor returns anyway.
        for (int i = 0; pid_ > 0 && i < 500; ++i) {
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
            if (!ec && exe == want)
                break;
            usleep(10000);
        }
    }
    ~NamedProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaping the killed child removes its /proc entry, which the not-found test depends
            // on.
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

} // namespace

TEST(DosQueryModuleHandle, FindsRunningProcessByBaseNameIgnoringCaseAndExtension) {
    ScratchDir dir;
    // The process id makes the name distinct from those of other test runs on the same host.
    std::string unique = "Rvx" + std::to_string(getpid());
    NamedProcess ravlox(dir / "RAVLOX");
    NamedProcess other(dir / (unique + ".Bin"));
    ASSERT_TRUE(ravlox.Running());
    ASSERT_TRUE(other.Running());

    HMODULE h = 0;
    EXPECT_EQ(DosQueryModuleHandle("RAVLOX", &h), ULONG(NO_ERROR));
    EXPECT_NE(h, 0u);
    // The names differ from the file "Rvx<pid>.Bin" in case and in extension, yet each must
    // resolve to that process.
    for (std::string name : {unique, unique + ".EXE", "RVX" + std::to_string(getpid())}) {
        h = 0;
        ASSERT_EQ(DosQueryModuleHandle(name.c_str(), &h), ULONG(NO_ERROR)) << name;
        char path[512];
        ASSERT_EQ(DosQueryModuleName(h, sizeof path, path), ULONG(NO_ERROR));
        EXPECT_EQ(std::string(path), std::filesystem::canonical(dir / (unique + ".Bin")).string());
        // A 4-byte buffer cannot hold the full path.
        EXPECT_EQ(DosQueryModuleName(h, 4, path), ULONG(ERROR_BUFFER_OVERFLOW));
    }
    // A shared object mapped by a process counts as well (this test maps libc.so.6).
    EXPECT_EQ(DosQueryModuleHandle("LIBC", &h), ULONG(NO_ERROR));
    std::string none = "NoSuchModule" + std::to_string(getpid());
    EXPECT_EQ(DosQueryModuleHandle(none.c_str(), &h), ULONG(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(DosQueryModuleHandle("", &h), ULONG(ERROR_MOD_NOT_FOUND));
}

TEST(DosQueryModuleHandle, NotFoundOnceTheProcessHasEnded) {
    ScratchDir dir;
    std::string unique = "Gone" + std::to_string(getpid());
    HMODULE h = 0;
    {
        NamedProcess p(dir / unique);
        ASSERT_TRUE(p.Running());
        EXPECT_EQ(DosQueryModuleHandle(unique.c_str(), &h), ULONG(NO_ERROR));
    }
    // Leaving the scope has killed and reaped the process, so the name must no longer match.
    EXPECT_EQ(DosQueryModuleHandle(unique.c_str(), &h), ULONG(ERROR_MOD_NOT_FOUND));
}

TEST(DosQueryModuleHandle, RunningProgramIsModuleZero) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string base = std::filesystem::path(self).filename().string();
    for (std::string name : {self, std::string("/proc/self/exe"), base}) {
        // h is preset to a nonzero value so that a returned 0 shows the call wrote it.
        HMODULE h = 77;
        ASSERT_EQ(DosQueryModuleHandle(name.c_str(), &h), ULONG(NO_ERROR)) << name;
        EXPECT_EQ(h, 0u);
    }
    // Module 0's file opens as the very file this program runs from.
    char path[4096];
    ASSERT_EQ(DosQueryModuleName(0, sizeof path, path), ULONG(NO_ERROR));
    // Module 0 reports the fixed link path rather than the resolved file name.
    EXPECT_EQ(std::string(path), "/proc/self/exe");
    struct stat a, b;
    ASSERT_EQ(stat(path, &a), 0);
    ASSERT_EQ(stat(self.c_str(), &b), 0);
    // The device and inode numbers prove that the link and the resolved path name one file.
    EXPECT_TRUE(a.st_dev == b.st_dev && a.st_ino == b.st_ino);
    // A handle with no matching module is refused.
    EXPECT_EQ(DosQueryModuleName(12345, sizeof path, path), ULONG(ERROR_INVALID_HANDLE));
}
