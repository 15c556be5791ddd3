// Regular files only (see builder/commands/input_file.h).
#include "builder/commands/input_file.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

const char* NotARegularFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return "an unknown kind of file";
}

std::string NotARegularFileText(const std::string& path) {
    const char* kind = NotARegularFile(path);
    return (kind ? "is " + std::string(kind) + ", not" : std::string("not")) + " a regular file";
}

bool ReadInputFile(const std::string& path, FileImage* image, std::string* err) {
    // Checked before the file is opened, so that opening a device does nothing;
    // FileImage checks the opened file again and never waits on a FIFO.
    const char* kind = NotARegularFile(path);
    int errnum = kind ? EINVAL : image->Open(path);
    if (errnum == EINVAL) {
        *err = path + ": " + NotARegularFileText(path);
        return false;
    }
    if (errnum != 0) {
        *err = path + ": " + std::strerror(errnum);
        return false;
    }
    return true;
}
