// Release tree scan: see builder/release_tree.h.
#include "builder/release_tree.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <sys/stat.h>

#include "installer/payload/records.h"
#include "rcformat.h"

namespace fs = std::filesystem;

namespace {

// Why a path part cannot go into a payload name, or nullptr.
const char* BadPart(const std::string& part) {
    // Empty, "." and ".." parts are refused before any character is checked.
    if (part.empty() || part == "." || part == "..")
        return "the name has an empty, \".\" or \"..\" part";
    for (unsigned char c : part) {
        if (c < 0x20 || c == 0x7F)
            return "the name has a control character";
        if (c == '\\')
            return "the name has a backslash";
        if (c == ':')
            return "the name has a colon";
    }
    return nullptr;
}

bool ScanKind(const fs::path& base, uint32_t dir, std::vector<ReleaseFile>* files,
              std::string* err) {
    std::error_code ec;
    std::vector<ReleaseFile> found;
    // With directory_options::none the iterator does not descend through links to directories.
    // Such links are refused further down.
    fs::recursive_directory_iterator it(base, fs::directory_options::none, ec), end;
    if (ec) {
        *err = base.string() + ": cannot read the directory (" + ec.message() + ")";
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            *err = base.string() + ": cannot read the directory (" + ec.message() + ")";
            return false;
        }
        const fs::path& p = it->path();
        struct stat st;
        // ::stat follows links, so a link to a regular file is read as that file: its size, time
        // and mode come from the target.
        if (::stat(p.c_str(), &st) != 0) {
            *err = p.string() + ": cannot read the file";
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (it->is_symlink()) {
                *err = p.string() + ": a link to a directory; release trees hold plain directories";
                return false;
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            *err = p.string() + ": not a regular file";
            return false;
        }
        std::string name;
        // Joins the parts relative to the kind's base with backslashes: program/a/b.txt becomes
        // "a\b.txt".
        for (const fs::path& part : fs::relative(p, base)) {
            if (const char* why = BadPart(part.string())) {
                *err = p.string() + ": " + why;
                return false;
            }
            if (!name.empty())
                name += '\\';
            name += part.string();
        }
        // Checks both the builder's own length limit and the installer's name rule.
        if (name.size() > BUILDER_MAX_NAME || !IsValidPayloadName(name.c_str())) {
            *err = p.string() + ": the name is longer than " + std::to_string(BUILDER_MAX_NAME) +
                   " characters";
            return false;
        }
        // Sizes and times must fit the payload's 32-bit fields; anything wider is refused, not
        // truncated.
        if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
            *err = p.string() + ": 4 GiB or larger; the payload holds 32-bit sizes";
            return false;
        }
        if (st.st_mtime < 0 || static_cast<uint64_t>(st.st_mtime) > 0xFFFFFFFFull) {
            *err = p.string() + ": its modification time does not fit a 32-bit time";
            return false;
        }
        // Keeps only the FILEMODE_BITS of the mode.
        found.push_back({dir, name, p.string(), static_cast<uint32_t>(st.st_size),
                         static_cast<uint32_t>(st.st_mtime),
                         static_cast<uint32_t>(st.st_mode) & FILEMODE_BITS});
    }
    // Sorts by byte order of the name within one kind. Program files are scanned before data
    // files, which gives the (dir, name) order.
    std::sort(found.begin(), found.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.name < b.name; });
    std::map<std::string, const ReleaseFile*> keys;
    for (const ReleaseFile& f : found) {
        // The first name in sorted order keeps the key; a later one that differs only in case is
        // reported against it.
        auto [at, fresh] = keys.emplace(NameKey(f.name), &f);
        if (!fresh) {
            *err = f.path + ": differs from " + at->second->path +
                   " only in letter case; the installer's file system takes them as one file";
            return false;
        }
    }
    // Files of this kind are appended only after every check passed. If the data kind fails, the
    // program files already added stay in *files.
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

} // namespace

// Folds only ASCII a to z to upper case; bytes from 0x80 up are unchanged. "a\b.txt" becomes
// "A\B.TXT".
std::string NameKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

bool ScanReleaseTree(const std::string& root, std::vector<ReleaseFile>* files, std::string* err) {
    // Cleared first, so a later failure never leaves entries from an earlier call.
    files->clear();
    std::error_code ec;
    fs::path program = fs::path(root) / "program", data = fs::path(root) / "data";
    if (!fs::is_directory(program, ec)) {
        *err = program.string() + ": no such directory; a release tree holds program/ and data/";
        return false;
    }
    if (!ScanKind(program, DIR_PROGRAM, files, err))
        return false;
    // data/ is optional: when missing, only program files are returned.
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
