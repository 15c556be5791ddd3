// Running processes on Linux, read from /proc (see platform/processes.h): a
// process's executable and every file it has mapped count as its modules.
#include "platform/processes.h"

#include <cctype>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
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

} // namespace

std::string BaseNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FindLoadedModule(const std::string& stem) {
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
            if (ModuleStem(file) == stem) {
                found = file;
                break;
            }
        }
    }
    closedir(proc);
    return found;
}

bool IsOwnProgram(const std::string& name) {
    struct stat a, b;
    if (stat(name.c_str(), &a) == 0 && stat("/proc/self/exe", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return true;
    std::string self = ReadLink("/proc/self/exe");
    return !self.empty() && SameTextIgnoringCase(BaseNameOf(self), BaseNameOf(name));
}

// "/proc/self/exe" opens the very file the program runs from, wherever it has
// moved since it started.
std::string OwnProgramFile() {
    return "/proc/self/exe";
}
