// Release tree scan: see builder/tree/release_tree.h.
#include "builder/tree/release_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builder/tree/name_rules.h"
#include "installer/payload/records.h"
#include "rcformat.h"

namespace fs = std::filesystem;

namespace {

// Why a path part cannot go into a payload name, or nullptr.
const char* BadPart(const std::string& part) {
    // A part of a payload name must be a real name: none of these can be carried.
    if (part.empty() || part == "." || part == "..")
        return "the name has an empty, \".\" or \"..\" part";
    for (unsigned char c : part) {
        // A backslash would split the part in two once parts are joined with backslashes.
        if (c == '\\')
            return "the name has a backslash";
        if (c == ':')
            return "the name has a colon";
    }
    return nullptr;
}

// Control characters in the path come out as \xNN, so the message stays on one line.
std::string Shown(const fs::path& p) {
    return ShownName(p.string());
}

std::string CannotRead(const fs::path& p, int err) {
    return Shown(p) + ": cannot be read (" + std::strerror(err) + ")";
}

// The payload name of p below base, or a refusal in *err.
bool PayloadName(const fs::path& p, const fs::path& base, uint32_t dir, std::string* name,
                 std::string* err) {
    // Parts below base are joined with backslashes: program/sub/a.txt under program/ becomes
    // "sub\a.txt".
    name->clear();
    for (const fs::path& part : p.lexically_relative(base)) {
        if (const char* why = BadPart(part.string())) {
            *err = Shown(p) + ": " + why;
            return false;
        }
        if (!name->empty())
            *name += '\\';
        *name += part.string();
    }
    // Checked on the whole joined name, part by part, so a directory named after one of the
    // installer's files is refused as well.
    if (const char* why = BrokenNameRule(dir, *name)) {
        *err = Shown(p) + ": " + why;
        return false;
    }
    return true;
}

// Walks one directory kind's folder. Every entry is looked at without following
// links; a directory that cannot be listed and a file that cannot be opened are
// refused, never passed over.
bool ScanKind(const fs::path& base, uint32_t dir, std::vector<ReleaseFile>* files,
              std::string* err) {
    std::error_code ec;
    std::vector<ReleaseFile> found;
    fs::recursive_directory_iterator it(base, fs::directory_options::none, ec), end;
    if (ec) {
        *err = CannotRead(base, ec.value());
        return false;
    }
    while (it != end) {
        const fs::path p = it->path();
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link is seen as a link and refused rather
        // than followed.
        if (::lstat(p.c_str(), &st) != 0) {
            *err = CannotRead(p, errno);
            return false;
        }
        std::string name;
        if (S_ISLNK(st.st_mode)) {
            *err = Shown(p) + ": is a symbolic link; release trees hold plain files and "
                              "directories";
            return false;
        }
        // Directories get their names checked too, so a bad folder name is refused at the folder,
        // before any file below it.
        if (!PayloadName(p, base, dir, &name, err))
            return false;
        if (S_ISDIR(st.st_mode)) {
            // A directory the walk cannot list or enter is refused here rather than left out
            // silently.
            if (::access(p.c_str(), R_OK | X_OK) != 0) {
                *err = CannotRead(p, errno);
                return false;
            }
        } else if (!S_ISREG(st.st_mode)) {
            *err = Shown(p) + ": not a regular file";
            return false;
        } else {
            // Opened only to prove it can be read. O_NOFOLLOW also fails if a link has taken the
            // file's place since lstat.
            int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) {
                *err = CannotRead(p, errno);
                return false;
            }
            ::close(fd);
            if (name.size() > BUILDER_MAX_NAME || !IsValidPayloadName(name.c_str())) {
                *err = Shown(p) + ": the name is longer than " + std::to_string(BUILDER_MAX_NAME) +
                       " characters";
                return false;
            }
            // 0xFFFFFFFF is the largest size kept: a file of exactly 4 GiB (0x100000000 bytes) is
            // refused.
            if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
                *err = Shown(p) + ": 4 GiB or larger; the payload holds 32-bit sizes";
                return false;
            }
            // A time before 1970 (negative) or past 0xFFFFFFFF seconds cannot go into the uint32_t
            // mtime.
            if (st.st_mtime < 0 || static_cast<uint64_t>(st.st_mtime) > 0xFFFFFFFFull) {
                *err = Shown(p) + ": its modification time does not fit a 32-bit time";
                return false;
            }
            // Only regular files are recorded; directories just name the path of the files below
            // them.
            found.push_back({dir, name, p.string(), static_cast<uint32_t>(st.st_size),
                             static_cast<uint32_t>(st.st_mtime),
                             static_cast<uint32_t>(st.st_mode) & FILEMODE_BITS});
        }
        // A failed step (a directory that cannot be listed) must not pass for
        // the end of the walk.
        it.increment(ec);
        if (ec) {
            *err = CannotRead(p, ec.value());
            return false;
        }
    }
    // Byte order of the names: "a.txt" sorts before "a\b" since '.' (0x2E) is below '\\' (0x5C).
    std::sort(found.begin(), found.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.name < b.name; });
    // Appended, so program/'s files stay ahead of data/'s.
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

} // namespace

bool ScanReleaseTree(const std::string& root, std::vector<ReleaseFile>* files, std::string* err) {
    // After a refusal *files may already hold files from program/.
    files->clear();
    std::error_code ec;
    fs::path program = fs::path(root) / "program", data = fs::path(root) / "data";
    // The error_code overload makes a failing check count as a missing directory instead of
    // throwing.
    if (!fs::is_directory(program, ec)) {
        *err = program.string() + ": no such directory; a release tree holds program/ and data/";
        return false;
    }
    if (!ScanKind(program, DIR_PROGRAM, files, err))
        return false;
    // data/ is optional: when absent, only program/ is scanned; when present, it must be a
    // directory.
    if (fs::exists(data, ec)) {
        if (!fs::is_directory(data, ec)) {
            *err = data.string() + ": not a directory";
            return false;
        }
        if (!ScanKind(data, DIR_DATA, files, err))
            return false;
    }
    return true;
}
