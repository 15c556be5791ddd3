// Release planning: see builder/tree/build_plan.h.
#include "builder/tree/build_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "installer/payload/backup_names.h"
#include "rcformat.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Equal content, compared in chunks; *err set when a file cannot be read.
bool SameContent(const ReleaseFile& a, const ReleaseFile& b, bool* same, std::string* err) {
    *same = false;
    if (a.size != b.size)
        return true;
    File fa(std::fopen(a.path.c_str(), "rb")), fb(std::fopen(b.path.c_str(), "rb"));
    if (!fa || !fb) {
        *err = (fa ? b.path : a.path) + ": cannot open the file";
        return false;
    }
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
        size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
        if (na != nb) {
            *err = a.path + ": the file changed or could not be read while it was compared";
            return false;
        }
        if (std::memcmp(ba.data(), bb.data(), na) != 0)
            return true;
        if (na < ba.size())
            break;
    }
    *same = true;
    return true;
}

// False (with *err) when a file of `files` is a directory of `others`: the
// installer moves files, never directories, so neither direction could put the
// other release's tree in place.
bool KindsAgree(const std::vector<ReleaseFile>& files, const std::vector<ReleaseFile>& others,
                const char* release, const char* other, std::string* err) {
    std::set<std::pair<uint32_t, std::string>> dirs;
    for (const ReleaseFile& f : others)
        for (size_t at = f.name.find('\\'); at != std::string::npos; at = f.name.find('\\', at + 1))
            dirs.insert({f.dir, f.name.substr(0, at)});
    for (const ReleaseFile& f : files)
        if (dirs.count({f.dir, f.name})) {
            *err = f.path + ": a file in the " + release + " release and a directory in the " +
                   other + " one; the installer cannot turn one into the other";
            return false;
        }
    return true;
}

const char* KindFolder(uint32_t dir) {
    return dir == DIR_DATA ? "data/" : "program/";
}

} // namespace

bool MatchesWholePattern(const std::vector<std::string>& patterns, uint32_t dir,
                         const std::string& name) {
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string inTree = KindFolder(dir) + slashed;
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), inTree.c_str(), FNM_CASEFOLD) == 0 ||
            fnmatch(p.c_str(), slashed.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

bool PlanRelease(const std::vector<ReleaseFile>& oldFiles, const std::vector<ReleaseFile>& newFiles,
                 const std::vector<std::string>& wholePatterns, ReleasePlan* plan,
                 std::string* err) {
    *plan = ReleasePlan();
    if (!KindsAgree(oldFiles, newFiles, "old", "new", err) ||
        !KindsAgree(newFiles, oldFiles, "new", "old", err))
        return false;
    // Both releases by (kind, name).
    std::map<std::pair<uint32_t, std::string>, std::pair<const ReleaseFile*, const ReleaseFile*>>
        all;
    for (const ReleaseFile& f : oldFiles)
        all[{f.dir, f.name}].first = &f;
    for (const ReleaseFile& f : newFiles)
        all[{f.dir, f.name}].second = &f;

    std::vector<PlannedFile> files;
    for (const auto& [key, pair] : all) {
        auto [o, n] = pair;
        PlannedFile p{0, 0, key.first, n ? n->name : o->name, o, n};
        if (o && n) {
            bool same;
            if (!SameContent(*o, *n, &same, err))
                return false;
            if (same && o->mode == n->mode) {
                ++plan->unchanged;
                continue;
            }
            // A file whose mode alone changed is carried too, so that the
            // installer can give it its mode; an empty one as a whole file,
            // since a delta list needs a byte to rewrite.
            bool whole =
                MatchesWholePattern(wholePatterns, p.dir, p.name) || (same && n->size == 0);
            p.operand = whole ? OP_WHOLE : OP_PATCHED;
        } else {
            p.operand = n ? OP_WHOLE : OP_REMOVED;
        }
        files.push_back(p);
    }
    if (files.size() > RC_MAX_FILES) {
        *err = std::to_string(files.size()) + " files differ between the releases; an installer " +
               "carries at most " + std::to_string(RC_MAX_FILES) +
               " (its file numbers must fit the 16-bit keys 1000 + k)";
        return false;
    }
    // Manifest order: (kind, name), as `all` holds them; file numbers: by operand first.
    std::vector<size_t> byNumber(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        byNumber[i] = i;
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [&](size_t a, size_t b) { return files[a].operand < files[b].operand; });
    for (size_t k = 0; k < byNumber.size(); ++k)
        files[byNumber[k]].number = static_cast<uint32_t>(k + 1);
    // Past file number 999 two backups could share a name (see
    // installer/payload/backup_names.h).
    BackupNames backups;
    for (const PlannedFile& p : files) {
        std::string other, backup;
        if (!backups.Add(p.name.c_str(), p.number, p.operand, &other, &backup)) {
            std::replace(other.begin(), other.end(), '\\', '/');
            *err = (p.newFile ? p.newFile : p.oldFile)->path + ": its backup and that of " + other +
                   " would both be named " + backup +
                   "; the installer cannot keep both (rename one of the two files)";
            return false;
        }
    }
    for (const PlannedFile& p : files)
        plan->manifest.push_back(p.number);
    plan->files.resize(files.size());
    for (const PlannedFile& p : files)
        plan->files[p.number - 1] = p;
    return true;
}
