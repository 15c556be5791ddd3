// Running processes on Windows (see platform/processes.h): a Toolhelp snapshot
// of the processes, and of each one's modules (its program and every DLL it
// has loaded); the program's own file by GetModuleFileNameW.
#include "platform/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32/wide.h"

namespace {

// Closes a snapshot when it goes out of scope.
struct Snapshot {
    explicit Snapshot(DWORD flags, DWORD pid = 0) : h(CreateToolhelp32Snapshot(flags, pid)) {}
    ~Snapshot() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    HANDLE h;
};

// The full path of a module of process pid whose stem is `stem`, or "". A
// process this user may not look into has no modules here.
std::string FindInProcess(DWORD pid, const std::string& stem) {
    Snapshot modules(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (modules.h == INVALID_HANDLE_VALUE)
        return {};
    MODULEENTRY32W me;
    me.dwSize = sizeof me;
    for (BOOL more = Module32FirstW(modules.h, &me); more; more = Module32NextW(modules.h, &me)) {
        if (ModuleStem(WideToUtf8(me.szModule)) == stem)
            return WideToUtf8(me.szExePath);
    }
    return {};
}

// Two names compared as Windows compares file names: without regard to case.
bool SameName(const std::string& a, const std::string& b) {
    std::wstring wa, wb;
    return Utf8ToWide(a, &wa) && Utf8ToWide(b, &wb) &&
           CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) ==
               CSTR_EQUAL;
}

} // namespace

std::string BaseNameOf(const std::string& path) {
    size_t sep = path.find_last_of("\\/:");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string FindLoadedModule(const std::string& stem) {
    Snapshot processes(TH32CS_SNAPPROCESS);
    if (processes.h == INVALID_HANDLE_VALUE)
        return {};
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(processes.h, &pe); more;
         more = Process32NextW(processes.h, &pe)) {
        if (pe.th32ProcessID == 0)
            continue; // the idle process has no modules
        std::string found = FindInProcess(pe.th32ProcessID, stem);
        if (!found.empty())
            return found;
    }
    return {};
}

bool IsOwnProgram(const std::string& name) {
    std::string self = OwnProgramFile();
    std::wstring full;
    if (self.empty())
        return false;
    if (FullPath(name.c_str(), &full) && SameName(WideToUtf8(full), self))
        return true;
    return SameName(BaseNameOf(name), BaseNameOf(self));
}

// GetModuleFileNameW of the program; its path as it was started (Windows keeps
// a running program's file from being replaced). Empty when it cannot be had.
std::string OwnProgramFile() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            buf.resize(n);
            return WideToUtf8(buf);
        }
        if (buf.size() >= 32768)
            return {};
        buf.resize(buf.size() * 2);
    }
}
