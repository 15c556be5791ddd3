// Helpers of the Windows tests: a scratch folder per test (removed with all it
// holds, read-only files and long paths included), files and folders made and
// read by UTF-8 path straight through Win32, and other processes of this test
// program (tests/windows/main.cpp) that hold a file or end at a crash point.
// Plain C++ types only, so that tests of the old platform's calls (os2.h) can
// use them: os2.h and windows.h cannot meet in one file.
#ifndef UPRAVLO_TESTS_WINDOWS_WIN_SUPPORT_H
#define UPRAVLO_TESTS_WINDOWS_WIN_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

// UTF-16 of a UTF-8 text (empty when it is not UTF-8).
std::wstring W(const std::string& utf8);
// The long (\\?\) form of a UTF-8 path, for calling Win32 directly.
std::wstring LongW(const std::string& utf8);

// A fresh folder under the user's temporary folder.
class WinScratch {
  public:
    WinScratch();
    ~WinScratch();
    WinScratch(const WinScratch&) = delete;
    WinScratch& operator=(const WinScratch&) = delete;

    const std::string& Path() const { return path_; }
    // The UTF-8 path of rel inside the folder ('\\' between them).
    std::string operator/(const std::string& rel) const { return path_ + "\\" + rel; }

  private:
    std::string path_;
};

// Puts the current directory back when it goes out of scope (declare it after
// a WinScratch that it may stand in: Windows cannot remove the current directory).
class CwdGuard {
  public:
    CwdGuard();
    ~CwdGuard();
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

  private:
    std::wstring saved_;
};

// Written and read by Win32 itself, not by the file layer under test.
bool WriteWhole(const std::string& path, const std::string& bytes);
// The whole content; nullopt-like: *ok false when the file cannot be read.
std::string ReadWhole(const std::string& path, bool* ok = nullptr);
bool Exists(const std::string& path);
bool MakeFolder(const std::string& path);
bool CopyWhole(const std::string& from, const std::string& to);
// Two names compared as Windows compares file names: without regard to case.
bool SameName(const std::string& a, const std::string& b);
// The full path of this program's file.
std::string ThisProgramPath();
// Whether the memory at p may be read but not written.
bool IsReadOnlyMemory(const void* p);
// The bytes free to this user on the volume that holds path (0: unknown).
unsigned long long FreeBytes(const std::string& path);
// The names in a folder, in UTF-8, "." and ".." left out.
std::vector<std::string> ListNames(const std::string& dir);

// Another process of this program, ended (if still running) when the object
// goes out of scope.
class Child {
  public:
    // Starts program (this test program when empty) with the arguments; env:
    // "NAME=value" to add to its environment, or empty.
    Child(const std::vector<std::string>& args, const std::string& env = "",
          const std::string& program = "");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return process_ != nullptr; }
    // Waits for the process to end; its exit code, or -1 after timeoutMs.
    long Wait(unsigned long timeoutMs = 60000);

  private:
    void* process_ = nullptr; // HANDLE
};

// Another process that holds path open with no sharing at all (as a program
// that has a file open exclusively), until the object goes out of scope.
// program: the file to run (a copy of this test program under another name),
// or empty. path "-" holds no file (a process that only runs).
class HeldFile {
  public:
    explicit HeldFile(const std::string& path, const std::string& program = "");
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The other process has the file open (or, for "-", runs).
    bool Holding() const { return holding_; }

  private:
    void* ready_ = nullptr; // HANDLE of the event the other process sets
    std::unique_ptr<Child> child_;
    bool holding_ = false;
};

// The child's side, called from main: "--hold PATH EVENT" opens PATH without
// sharing, sets EVENT, and waits to be ended; "--fs-steps DIR" makes a file,
// writes it, renames it and makes a folder in DIR through the file layer (the
// crash point's test ends it half-way). Returns the exit code, or -1 when the
// arguments are not a child's.
int RunChildMode(int argc, wchar_t** argv);

#endif
