// DosQueryModuleHandle and DosQueryModuleName over /proc. The running program
// is module 0; any other module is a file that a running process executes or
// has mapped, found by its base name with or without extension, ignoring case.
// Handles of found modules are numbers from 0x1000 on, one per distinct path.
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"

namespace {

constexpr HMODULE kFirstHandle = 0x1000;

std::vector<std::string>& FoundModules() {
    static std::vector<std::string> found; // index + kFirstHandle is the handle
    return found;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The base name up to its first '.', in lower case: "RAVLOX.EXE" -> "ravlox".
std::string Stem(const std::string& path) {
    std::string base = Lower(BaseName(path));
    return base.substr(0, base.find('.'));
}

// /proc shows a file that was removed after it was opened as "path (deleted)".
std::string WithoutDeleted(std::string path) {
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::string ReadLink(const std::string& path) {
    std::vector<char> buf(4096);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size())
        return {};
    return WithoutDeleted(std::string(buf.data(), size_t(n)));
}

bool IsRunningProgram(const std::string& name) {
    struct stat a, b;
    if (stat(name.c_str(), &a) == 0 && stat("/proc/self/exe", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return true;
    std::string self = ReadLink("/proc/self/exe");
    return !self.empty() && Lower(BaseName(self)) == Lower(BaseName(name));
}

// The file paths mapped by process pid (from its maps), its executable first.
std::vector<std::string> ProcessFiles(const std::string& pid) {
    std::vector<std::string> files;
    std::string exe = ReadLink("/proc/" + pid + "/exe");
    if (!exe.empty())
        files.push_back(exe);
    std::ifstream maps("/proc/" + pid + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset device inode [path]: the path starts at the first '/'
        // after the fifth field.
        size_t pos = 0;
        for (int field = 0; field < 5 && pos != std::string::npos; ++field) {
            pos = line.find_first_not_of(' ', pos);
            pos = pos == std::string::npos ? pos : line.find(' ', pos);
        }
        if (pos == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos || line[start] != '/')
            continue;
        std::string path = WithoutDeleted(line.substr(start));
        if (files.empty() || files.back() != path)
            files.push_back(path);
    }
    return files;
}

// The path of a file of a running process whose stem is `stem`, or "".
std::string FindInProcesses(const std::string& stem) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return {};
    std::string found;
    while (found.empty()) {
        struct dirent* e = readdir(proc);
        if (e == nullptr)
            break;
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        for (const std::string& file : ProcessFiles(e->d_name)) { // unreadable: no files
            if (Stem(file) == stem) {
                found = file;
                break;
            }
        }
    }
    closedir(proc);
    return found;
}

} // namespace

APIRET DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod) {
    if (pszModname == nullptr || phmod == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string name = pszModname;
    if (name.empty() || Stem(name).empty())
        return ERROR_MOD_NOT_FOUND;
    if (IsRunningProgram(name)) {
        *phmod = 0;
        return NO_ERROR;
    }
    std::string path = FindInProcesses(Stem(name));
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
        path = "/proc/self/exe";
    } else {
        const std::vector<std::string>& found = FoundModules();
        if (hmod < kFirstHandle || hmod - kFirstHandle >= found.size())
            return ERROR_INVALID_HANDLE;
        path = found[hmod - kFirstHandle];
    }
    if (path.size() >= cbName) {
        if (cbName > 0)
            pch[0] = '\0';
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pch, path.c_str(), path.size() + 1);
    return NO_ERROR;
}
