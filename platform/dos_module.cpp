// DosQueryModuleHandle and DosQueryModuleName over the system's view of the
// running processes (platform/processes.h). The running program is module 0;
// any other module is a file that a running process executes or has loaded,
// found by its base name with or without extension, ignoring case. Handles of
// found modules are numbers from 0x1000 on, one per distinct path.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/processes.h"

namespace {

constexpr HMODULE kFirstHandle = 0x1000;

std::vector<std::string>& FoundModules() {
    static std::vector<std::string> found; // index + kFirstHandle is the handle
    return found;
}

} // namespace

std::string ModuleStem(const std::string& path) {
    std::string base = BaseNameOf(path);
    for (char& c : base)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return base.substr(0, base.find('.'));
}

APIRET DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod) {
    if (pszModname == nullptr || phmod == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string name = pszModname;
    if (name.empty() || ModuleStem(name).empty())
        return ERROR_MOD_NOT_FOUND;
    if (IsOwnProgram(name)) {
        *phmod = 0;
        return NO_ERROR;
    }
    std::string path = FindLoadedModule(ModuleStem(name));
    if (path.empty())
        return ERROR_MOD_NOT_FOUND;
    std::vector<std::string>& found = FoundModules();
    size_t i = 0;
    while (i < found.size() && found[i] != path)
        ++i;
    if (i == found.size())
        found.push_back(path);
    *phmod = kFirstHandle + i;
    return NO_ERROR;
}

// On ERROR_BUFFER_OVERFLOW the buffer holds an empty text (if it has room for one).
APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
    if (pch == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string path;
    if (hmod == 0) {
        path = OwnProgramFile();
    } else {
        const std::vector<std::string>& found = FoundModules();
        if (hmod < kFirstHandle || hmod - kFirstHandle >= found.size())
            return ERROR_INVALID_HANDLE;
        path = found[hmod - kFirstHandle];
    }
    if (path.empty() || path.size() >= cbName) {
        if (cbName > 0)
            pch[0] = '\0';
        return path.empty() ? ERROR_INVALID_HANDLE : ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pch, path.c_str(), path.size() + 1);
    return NO_ERROR;
}
