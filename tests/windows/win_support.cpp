// Helpers of the Windows tests (see tests/windows/win_support.h).
#include "win_support.h"

#include <atomic>
#include <cstdio>

#include <windows.h>

#include "platform/fileops.h"

std::wstring W(const std::string& utf8) {
    std::wstring out;
    Utf8ToWide(utf8, &out);
    return out;
}

std::wstring LongW(const std::string& utf8) {
    std::wstring out;
    LongPath(utf8.c_str(), &out);
    return out;
}

namespace {

// Removes a folder with everything in it, read-only files included.
void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    // The pattern dir\* lists every entry; "." and ".." must be skipped, or the recursion would
    // walk into the folder itself and its parent.
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = dir + L"\\" + name;
            // The read-only attribute is cleared first, because DeleteFileW and RemoveDirectoryW
            // refuse read-only entries. fd keeps the attributes read during enumeration, so the
            // folder test below still sees the directory bit.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // RemoveDirectoryW only removes an empty folder, and its failure is ignored. It runs even when
    // the listing could not start.
    RemoveDirectoryW(dir.c_str());
}

// A command line argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
    std::wstring out = L"\"";
    // A run of backslashes is held back until the next character is known, because only a
    // following quote changes how many are written.
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Example: for a\"b the backslash before the quote becomes 1*2+1 = 3 backslashes and then
        // the quote, giving "a\\\"b". CommandLineToArgvW reads that back as a, one backslash, a
        // literal quote and b.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

WinScratch::WinScratch() {
    // The static counter gives each scratch in one process its own name, and the process id keeps
    // concurrent test processes apart.
    static std::atomic<unsigned> counter{0};
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    std::wstring base(tmp, n);
    // The trailing backslash GetTempPathW returns is dropped, so exactly one separator comes
    // before the folder name.
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    std::wstring dir = base + L"\\upravlo_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                       std::to_wstring(counter++);
    CreateDirectoryW(dir.c_str(), nullptr);
    path_ = WideToUtf8(dir);
}

WinScratch::~WinScratch() {
    // Removal goes through the long form, so trees whose paths pass MAX_PATH can still be removed.
    RemoveTree(LongW(path_));
}

CwdGuard::CwdGuard() {
    wchar_t buf[32768];
    DWORD n = GetCurrentDirectoryW(32768, buf);
    // When the directory does not fit, GetCurrentDirectoryW returns the size it needs, which is
    // 32768 or more. On failure it returns 0. In both cases saved_ stays empty and the destructor
    // changes nothing.
    saved_.assign(buf, n < 32768 ? n : 0);
}

CwdGuard::~CwdGuard() {
    if (!saved_.empty())
        SetCurrentDirectoryW(saved_.c_str());
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
    HANDLE h =
        CreateFileW(LongW(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    BOOL ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
    // A short write counts as failure as well.
    return ok && done == bytes.size();
}

std::string ReadWhole(const std::string& path, bool* ok) {
    // The broad share flags let the read succeed while another handle has the file open for
    // writing or deleting. *ok reports only whether the open succeeded.
    HANDLE h = CreateFileW(LongW(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (ok)
        *ok = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    // The loop stops at end of file, where ReadFile succeeds with 0 bytes, or when ReadFile fails.
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool Exists(const std::string& path) {
    // This is true for files and folders alike.
    return GetFileAttributesW(LongW(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryW(LongW(path).c_str(), nullptr) != 0;
}

bool CopyWhole(const std::string& from, const std::string& to) {
    // TRUE is bFailIfExists, so an existing target is never overwritten and the copy fails
    // instead.
    return CopyFileW(LongW(from).c_str(), LongW(to).c_str(), TRUE) != 0;
}

bool SameName(const std::string& a, const std::string& b) {
    // Lengths of -1 mean null-terminated strings, and TRUE asks for an ordinal comparison that
    // ignores case.
    return CompareStringOrdinal(W(a).c_str(), -1, W(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string ThisProgramPath() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    return WideToUtf8(std::wstring_view(buf.data(), n));
}

bool IsReadOnlyMemory(const void* p) {
    MEMORY_BASIC_INFORMATION info;
    // Protect must equal PAGE_READONLY exactly. Readable but non-writable kinds such as
    // PAGE_EXECUTE_READ, or values with modifier bits, give false.
    return VirtualQuery(p, &info, sizeof info) == sizeof info && info.Protect == PAGE_READONLY;
}

unsigned long long FreeBytes(const std::string& path) {
    ULARGE_INTEGER avail, total, free;
    // avail is the space left to the calling user, which can be less than the volume's total free
    // space.
    return GetDiskFreeSpaceExW(LongW(path).c_str(), &avail, &total, &free) ? avail.QuadPart : 0;
}

std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    // Names come in the order FindFirstFileW returns them, unsorted. A folder that cannot be
    // listed gives an empty vector.
    HANDLE h = FindFirstFileW((LongW(dir) + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(WideToUtf8(name));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

Child::Child(const std::vector<std::string>& args, const std::string& env,
             const std::string& program) {
    std::wstring exe = W(program.empty() ? ThisProgramPath() : program);
    // The program is quoted as the first argument, so the child's argument parsing sees the same
    // words that were passed in.
    std::wstring line = Quote(exe);
    for (const std::string& a : args)
        line += L" " + Quote(W(a));
    // The child inherits this process's environment with env added.
    std::wstring name, value;
    if (!env.empty()) {
        size_t eq = env.find('=');
        name = W(env.substr(0, eq));
        value = W(env.substr(eq + 1));
        // CreateProcessW is given a null environment, so the child copies this process's block;
        // the variable is set here just for that moment. Afterwards it is removed, not restored to
        // any earlier value.
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // lpCommandLine must be writable memory, hence line.data(). Handles are not inherited.
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
        // Only the process handle is kept; the thread handle is closed at once.
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    if (!env.empty())
        SetEnvironmentVariableW(name.c_str(), nullptr);
}

Child::~Child() {
    if (process_ == nullptr)
        return;
    HANDLE process = static_cast<HANDLE>(process_);
    // A zero timeout just tests whether the process is still running. A process that is terminated
    // is then waited for up to 10 s, so its open handles are gone before the caller goes on, for
    // example to remove a scratch folder.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}

long Child::Wait(unsigned long timeoutMs) {
    DWORD code = 0;
    HANDLE process = static_cast<HANDLE>(process_);
    // The result is -1 when there is no process, when the wait times out, or when the exit code
    // cannot be read.
    if (process == nullptr || WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code))
        return -1;
    return long(code);
}

HeldFile::HeldFile(const std::string& path, const std::string& program) {
    static std::atomic<unsigned> counter{0};
    // The counter and process id make each event name unique across objects and concurrent test
    // processes.
    std::string event =
        "upravlo_held_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
    // The event is manual-reset and starts unset. The child opens it by name to signal.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, W(event).c_str());
    child_ = std::make_unique<Child>(std::vector<std::string>{"--hold", path, event}, "", program);
    // Holding is true only when the child set the event within 30 s. A child that exits early
    // (codes 2 or 3) never sets it, so this waits out the full 30 s.
    holding_ = ready_ != nullptr && child_->Started() &&
               WaitForSingleObject(static_cast<HANDLE>(ready_), 30000) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile() {
    child_.reset(); // ends the process: the file is free again
    if (ready_ != nullptr)
        CloseHandle(static_cast<HANDLE>(ready_));
}

int RunChildMode(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"--hold") {
        HANDLE file = INVALID_HANDLE_VALUE;
        if (std::wstring(argv[2]) != L"-") {
            std::wstring path;
            LongPath(WideToUtf8(argv[2]).c_str(), &path);
            // Share mode 0 makes every other open of the file fail with a sharing violation while
            // this process lives.
            file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return 2;
        }
        // The event is set only after the file is open, so the parent's wait ends only once the
        // file is really held.
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (ready == nullptr || !SetEvent(ready))
            return 3;
        // The process sleeps until Child's destructor terminates it; the file handle is released
        // only when the process ends.
        Sleep(INFINITE);
        return 0;
    }
    if (argc == 3 && std::wstring(argv[1]) == L"--fs-steps") {
        std::string dir = WideToUtf8(argv[2]);
        std::string a = dir + "\\a", b = dir + "\\b", c = dir + "\\c";
        // The numbered operations are the file-layer calls the crash point counts. Exit codes 4, 5
        // and 6 tell which step failed.
        FILE* f = FsOpen(a.c_str(), "wb");                 // operation 1
        if (f == nullptr || FsWrite("data", 1, 4, f) != 4) // 2
            return 4;
        FsClose(f);                              // not counted
        if (FsRename(a.c_str(), b.c_str()) != 0) // 3
            return 5;
        return FsMkdir(c.c_str(), 0777) == 0 ? 0 : 6; // 4
    }
    return -1;
}
