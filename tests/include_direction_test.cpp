// Includes point one way. The installer's folders and the builder's each
// include headers of their own folder and of the folders below them, never of
// one above or beside them; the installer's module headers include none of its
// folders; the builder may use the installer, never the other way round; dcl/
// and platform/ include neither. Every quoted include names its header by its
// path from the top directory, so that no include slips past the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = UPRAVLO_SOURCE_DIR;

const std::set<std::string> kInstaller = {"installer", "installer/support", "installer/payload",
                                          "installer/engine", "installer/shell"};

std::set<std::string> Join(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Each folder of the installer and of the builder, with the folders of the two
// programs whose headers its files may include besides its own. A program's
// main.cpp counts as a folder of its own. Folders of other parts (platform,
// dcl, the top directory) may be included from anywhere but include neither
// program.
const std::map<std::string, std::set<std::string>> kUses = {
    {"installer", {}}, // the module headers and the installer's global state
    {"installer/support", {"installer"}},
    {"installer/payload", {"installer", "installer/support"}},
    {"installer/engine", {"installer", "installer/support", "installer/payload"}},
    {"installer/shell",
     {"installer", "installer/support", "installer/payload", "installer/engine"}},
    {"installer/main.cpp", kInstaller},
    {"builder/tree", kInstaller},
    {"builder/differ", kInstaller},
    {"builder/signing", kInstaller},
    {"builder/image", Join(kInstaller, {"builder/tree", "builder/differ"})},
    {"builder/commands",
     Join(kInstaller, {"builder/tree", "builder/differ", "builder/signing", "builder/image"})},
    {"builder/main.cpp", {"builder/commands"}},
};

bool InProgram(const std::string& folder) {
    return folder.rfind("installer", 0) == 0 || folder.rfind("builder", 0) == 0;
}

// The folder a source file (by its path from the top directory) belongs to.
std::string FolderOf(const std::string& file) {
    if (file == "installer/main.cpp" || file == "builder/main.cpp")
        return file;
    return fs::path(file).parent_path().generic_string();
}

// The quoted includes of a file.
std::vector<std::string> QuotedIncludes(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    const std::string tag = "#include \"";
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, tag.size(), tag) != 0)
            continue;
        at += tag.size();
        out.push_back(line.substr(at, line.find('"', at) - at));
    }
    return out;
}

// Every broken rule in the sources under the top-level folders given of the
// source tree at root.
std::vector<std::string> BrokenRules(const fs::path& root, const std::vector<std::string>& tops) {
    std::vector<std::string> broken;
    for (const std::string& top : tops) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            const std::string from = FolderOf(file);
            auto uses = kUses.find(from);
            if (InProgram(from) && uses == kUses.end()) {
                broken.push_back(file + ": its folder " + from + " is not in the table");
                continue;
            }
            for (const std::string& inc : QuotedIncludes(entry.path())) {
                if (!fs::exists(root / inc)) {
                    broken.push_back(file + ": \"" + inc +
                                     "\" is not a path from the top directory");
                    continue;
                }
                const std::string to = fs::path(inc).parent_path().generic_string();
                if (to == from || !InProgram(to))
                    continue;
                if (uses == kUses.end() || !uses->second.count(to))
                    broken.push_back(file + " includes " + inc + " (" + from + " may not use " +
                                     to + ")");
            }
        }
    }
    return broken;
}

TEST(IncludeDirection, FoldersIncludeOnlyTheFoldersBelowThem) {
    for (const std::string& why : BrokenRules(kSource, {"dcl", "platform", "installer", "builder"}))
        ADD_FAILURE() << why;
}

// Every folder of the two programs is in the table.
TEST(IncludeDirection, TheTableKnowsEveryFolder) {
    for (const char* program : {"installer", "builder"}) {
        for (const auto& entry : fs::directory_iterator(kSource / program)) {
            if (entry.is_directory()) {
                EXPECT_TRUE(kUses.count(fs::relative(entry.path(), kSource).generic_string()))
                    << entry.path().filename() << " is not in the table";
            }
        }
    }
}

// The check on a small source tree: one file including one header.
TEST(IncludeDirection, EachWrongWayIsFoundAndTheRightWaysPass) {
    struct Case {
        const char* file;
        const char* include;
        bool broken;
    } cases[] = {
        {"builder/image/a.cpp", "builder/differ/h.h", false},
        {"builder/image/a.cpp", "builder/image/h.h", false},
        {"builder/commands/a.cpp", "installer/shell/h.h", false},
        {"builder/main.cpp", "builder/commands/h.h", false},
        {"installer/shell/a.cpp", "installer/engine/h.h", false},
        {"installer/support/a.cpp", "installer/h.h", false},
        {"platform/a.cpp", "dcl/h.h", false},
        {"builder/differ/a.cpp", "builder/image/h.h", true}, // upwards
        {"builder/differ/a.cpp", "builder/tree/h.h", true},  // beside
        {"builder/tree/a.cpp", "builder/h.h", true},         // the builder's top directory
        {"builder/image/a.cpp", "h.h", true},                // beside it, not from the top
        {"installer/engine/a.cpp", "installer/shell/h.h", true},
        {"installer/h.h", "installer/support/h.h", true}, // a module header
        {"installer/payload/a.cpp", "builder/differ/h.h", true},
        {"platform/pm/a.cpp", "installer/h.h", true},
        {"dcl/a.cpp", "builder/image/h.h", true},
        {"builder/extra/a.cpp", "dcl/h.h", true}, // a folder not in the table
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const char* top : {"dcl", "platform", "installer", "builder"})
            fs::create_directories(dir.Path() / top);
        // A header named without a folder lies beside the file that includes it.
        const fs::path header = std::string(c.include).find('/') == std::string::npos
                                    ? fs::path(c.file).parent_path() / c.include
                                    : fs::path(c.include);
        for (const fs::path& file : {fs::path(c.file), header}) {
            fs::create_directories((dir.Path() / file).parent_path());
            std::ofstream(dir.Path() / file, std::ios::app);
        }
        std::ofstream(dir.Path() / c.file) << "// a\n  #include \"" << c.include << "\"\n";
        std::vector<std::string> broken =
            BrokenRules(dir.Path(), {"dcl", "platform", "installer", "builder"});
        EXPECT_EQ(!broken.empty(), c.broken)
            << c.file << " including " << c.include << ": "
            << (broken.empty() ? std::string("passed") : broken[0]);
    }
}

// ---- The installer calls the system only through platform/
// Its files include no header of one system: the file, process and user calls
// of POSIX and Win32 lie behind platform/'s functions, which have one
// implementation for each system.

// Headers that belong to one system: a name equal to one of these, or under a
// folder ending in '/'.
const std::vector<std::string> kSystemHeaders = {"unistd.h", "fcntl.h", "sys/",     "dirent.h",
                                                 "pwd.h",    "grp.h",   "windows.h"};

// Files under installer/ that still include a system's header, each with the
// header: the calls still to be moved behind platform/. The list only shrinks.
const std::set<std::string> kSystemIncludesLeft = {};

bool IsSystemHeader(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& h : kSystemHeaders) {
        if (h.back() == '/' ? name.rfind(h, 0) == 0 : name == h)
            return true;
    }
    return false;
}

// "file: <header>" for each system header that a source under root/top
// includes (in angle brackets or quotes, whatever the spaces around '#').
std::vector<std::string> SystemIncludes(const fs::path& root, const std::string& top) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find_first_not_of(" \t");
            if (at == std::string::npos || line[at] != '#')
                continue;
            at = line.find_first_not_of(" \t", at + 1);
            if (at == std::string::npos || line.compare(at, 7, "include") != 0)
                continue;
            at = line.find_first_not_of(" \t", at + 7);
            if (at == std::string::npos || (line[at] != '<' && line[at] != '"'))
                continue;
            const size_t end = line.find(line[at] == '<' ? '>' : '"', at + 1);
            const std::string name =
                line.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            if (IsSystemHeader(name))
                found.push_back(fs::relative(entry.path(), root).generic_string() + ": <" + name +
                                ">");
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SystemHeaders, TheInstallerIncludesNoneButThroughPlatform) {
    for (const std::string& what : SystemIncludes(kSource, "installer")) {
        if (!kSystemIncludesLeft.count(what))
            ADD_FAILURE() << what << ": a system call outside platform/";
    }
}

// An entry of the list of what is left goes when its include goes.
TEST(SystemHeaders, TheListOfWhatIsLeftOnlyShrinks) {
    const std::vector<std::string> found = SystemIncludes(kSource, "installer");
    for (const std::string& left : kSystemIncludesLeft)
        EXPECT_TRUE(std::find(found.begin(), found.end(), left) != found.end())
            << left << " is gone: take it off kSystemIncludesLeft";
}

// The check on one file with one line.
TEST(SystemHeaders, EachSystemIncludeIsFound) {
    struct Case {
        const char* line;
        bool found;
    } cases[] = {
        {"#include <unistd.h>", true},
        {"#include <fcntl.h>", true},
        {"#include <sys/stat.h>", true},
        {"#include <sys/types.h>", true},
        {"#include <dirent.h>", true},
        {"#include <pwd.h>", true},
        {"#include <grp.h>", true},
        {"#include <windows.h>", true},
        {"#include <Windows.h>", true},
        {"  #  include   <sys/file.h>", true},
        {"#include \"unistd.h\"", true},
        {"#include <cstdio>", false},
        {"#include <strings.h>", false},
        {"#include <unistd.hpp>", false},
        {"#include \"platform/file_status.h\"", false},
        {"// #include <unistd.h>", false},
    };
    for (const Case& c : cases) {
        for (const char* name : {"installer/engine/a.cpp", "installer/a.h"}) {
            ScratchDir dir;
            fs::create_directories((dir.Path() / name).parent_path());
            std::ofstream(dir.Path() / name) << "// a\n" << c.line << "\n";
            EXPECT_EQ(!SystemIncludes(dir.Path(), "installer").empty(), c.found)
                << name << ": " << c.line;
        }
    }
}

} // namespace
