// The installer's own files in the product's folders are outside input: the
// installation's owner may have put anything under their names. A table of
// such hostile state, each row a whole silent run (a child process) of the
// upgrade (or of the revert after it): every one of the installer's names as a
// symbolic link to a file outside the product, a dangling one, one to a folder
// outside, a hard link to a file outside, a directory, a FIFO and a file of
// another user; lock files that name files outside; journals whose names leave
// the product. Each row: the exit code, what the run says, the installation
// one release, and nothing outside the product changed (a sibling folder's
// snapshot).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "installer/resource.h"
#include "platform/pm/pm.h"
#include "support/installer_runs.h"

namespace fs = std::filesystem;

namespace {

enum Kind { LINK_TO_FILE, DANGLING_LINK, LINK_TO_FOLDER, HARD_LINK, DIRECTORY, FIFO, FOREIGN };
const char* const kKinds[] = {"a link to a file outside",
                              "a dangling link",
                              "a link to a folder",
                              "a hard link to a file outside",
                              "a directory",
                              "a FIFO",
                              "another user's file"};

// What one row expects: the exit code and a text the run says (on stdout or
// stderr), or "" for none in particular.
struct Expect {
    int exitCode;
    const char* says;
};

// Every file and folder below root, with the files' contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        out[rel] = it->is_symlink()     ? "link to " + fs::read_symlink(it->path()).string()
                   : it->is_directory() ? "folder"
                                        : Slurp(it->path().string());
    }
    return out;
}

class OwnFiles : public InstallerRuns {
  protected:
    void SetUp() override {
        InstallerRuns::SetUp();
        ASSERT_TRUE(ReadManifest(installer_, &manifest_));
        fs::create_directories(Outside() / "folder");
        WriteFile((Outside() / "victim").string(), "A file of someone else's.\n");
        // Outside the product: what RAVLO.INI would say if it were followed.
        WriteFile((Outside() / "ravlo.ini").string(),
                  "[Ravlo]\nDirectory=" + Data().string() + "\n");
    }

    fs::path Outside() const { return dir_.Path() / "outside"; }

    // The name of file `name`'s number in `format` ("UPTMP%03u.TMP").
    std::string Numbered(const char* format, const std::string& name) {
        const ManifestEntry* e = manifest_.ByName(name);
        EXPECT_NE(e, nullptr) << name;
        char buf[64];
        std::snprintf(buf, sizeof buf, format, e ? unsigned(e->vi.dwFileEntry) : 0u);
        return buf;
    }

    // Puts `kind` under the name `at`; the file outside that links lead to is
    // `target`. FALSE when this system cannot make it (the row is passed over).
    bool Plant(const fs::path& at, Kind kind, const fs::path& target) {
        fs::remove_all(at);
        switch (kind) {
        case LINK_TO_FILE:
            fs::create_symlink(target, at);
            return true;
        case DANGLING_LINK:
            fs::create_symlink(Outside() / "missing", at);
            return true;
        case LINK_TO_FOLDER:
            fs::create_directory_symlink(Outside() / "folder", at);
            return true;
        case HARD_LINK:
            return link(target.c_str(), at.c_str()) == 0;
        case DIRECTORY:
            fs::create_directory(at);
            return true;
        case FIFO:
            return mkfifo(at.c_str(), 0644) == 0;
        case FOREIGN:
            WriteFile(at.string(), "Another user's file.\n");
            return geteuid() == 0 && chown(at.c_str(), 65534, 65534) == 0;
        }
        return false;
    }

    // One row: runs, then checks the outcome and that nothing outside changed.
    // `planted`: the name the row put something under (not a product file).
    void Row(const std::string& row, const std::string& planted, const Expect& want) {
        const auto outsideBefore = Snapshot(Outside());
        ProcessResult o = Run(0);
        EXPECT_EQ(o.exitCode, want.exitCode) << row << "\n" << o.out << o.err;
        if (*want.says) {
            EXPECT_NE((o.out + o.err).find(want.says), std::string::npos)
                << row << ": says \"" << want.says << "\"?\n"
                << o.out << o.err;
        }
        EXPECT_EQ(Snapshot(Outside()), outsideBefore) << row << ": something outside changed";
        Tree now = Installed();
        now.erase(planted);
        EXPECT_TRUE(now == Release(CrashOld()) || now == Release(CrashNew()))
            << row << ": not one release\n"
            << ::testing::PrintToString(now);
        const fs::path log = Program() / "UPGRADE.LOG";
        if (fs::is_regular_file(fs::symlink_status(log)) && fs::hard_link_count(log) == 1) {
            EXPECT_EQ(Slurp(log.string()).find("A file of someone else's."), std::string::npos)
                << row << ": a file outside went into UPGRADE.LOG";
        }
    }

    // Journals with sound line checks whose names would lead outside the
    // product: absolute, with "..", through a symbolic link on the way, or (in
    // the first format, which named data files by their whole path) outside
    // this run's data directory. Had recovery followed one, its commit record
    // would move the planted temp file over the file outside. Each must be
    // refused with nothing changed.
    void ForgedJournalRows() {
        const std::string victim = Slurp((Outside() / "victim").string());
        const std::string evil = "Planted by the installation's owner.\n";
        auto crc = [](const std::string& t) {
            char buf[16];
            std::snprintf(
                buf, sizeof buf, "%08lx",
                static_cast<unsigned long>(crc32(0, reinterpret_cast<const Bytef*>(t.data()),
                                                 static_cast<uInt>(t.size()))));
            return std::string(buf);
        };
        auto name = [](const std::string& n) { return std::to_string(n.size()) + ":" + n; };
        // One patched file, prepared and committing: its temp file moves in.
        auto journal = [&](int format, int dirKind, const std::string& dest) {
            const std::string folder = dest.substr(0, dest.rfind('/') + 1);
            return JournalLine("UPRAVLO-JOURNAL " + std::to_string(format)) +
                   JournalLine("run upgrade 3:1.0 3:2.0 1") +
                   JournalLine("file 1 1 " + std::to_string(dirKind) + " " + crc(victim) + " " +
                               std::to_string(victim.size()) + " " + crc(evil) + " " +
                               std::to_string(evil.size()) + " " + name(dest) + " " +
                               name(dest + "001.QVK") + " " + name("UPTMP001.TMP") + " " +
                               name(folder + "UPXFR001.TMP") + " " +
                               name(folder + "UPOLD001.TMP")) +
                   JournalLine("files-end 1") +
                   JournalLine("result 1 8 " + crc(evil) + " " + std::to_string(evil.size())) +
                   JournalLine("pipeline-done 1") + JournalLine("commit-begun");
        };
        const std::string unreadable =
            "The journal UPGRADE.JNL of an interrupted run cannot be read.";
        const std::string outside =
            "which lies outside the product's directories. Nothing was changed.";
        const std::string abs = (Outside() / "victim").string();
        struct Case {
            const char* row;
            std::string text;
            const char* linkIn; // a link to the folder outside, made in this directory kind
            std::string says;
        } cases[] = {
            {"an absolute data name", journal(2, 2, abs), "", unreadable},
            {"an absolute program name", journal(2, 1, abs), "", unreadable},
            {"a name with ..", journal(2, 1, "../../outside/victim"), "", unreadable},
            {"a program name through a link", journal(2, 1, "link/victim"), "program", outside},
            {"a data name through a link", journal(2, 2, "link/victim"), "data", outside},
            {"a first-format name outside the data directory", journal(1, 2, abs), "", outside},
            {"a first-format name through a link in the data directory",
             journal(1, 2, Data().string() + "/link/victim"), "data", outside},
        };
        for (const Case& c : cases) {
            Install(CrashOld());
            WriteFile((Program() / "UPTMP001.TMP").string(), evil);
            WriteJournal(c.text);
            if (*c.linkIn)
                fs::create_directory_symlink(Outside(), Inst() / c.linkIn / "link");
            Prepare();
            Row(std::string("a journal with ") + c.row, "", {EXIT_RECOVERY, c.says.c_str()});
            EXPECT_EQ(Slurp((Outside() / "victim").string()), victim) << c.row;
            EXPECT_EQ(Slurp((Program() / "UPTMP001.TMP").string()), evil) << c.row;
            EXPECT_TRUE(fs::exists(Program() / "UPGRADE.JNL")) << c.row;
        }
    }

    // What a row does to the installation after it is set up (RootRun: gives
    // it to another user).
    virtual void Prepare() {}

    Manifest manifest_;
};

// Each of the installer's names as each kind of entry, before an upgrade.
TEST_F(OwnFiles, EachNameAsEachKindOfEntry) {
    const Expect ok = {EXIT_DONE, ""};
    const Expect logElsewhere = {EXIT_DONE, "The log of this run is "};
    const Expect noJournal = {EXIT_RECOVERY, "The journal UPGRADE.JNL of an interrupted run cannot "
                                             "be read. Nothing was changed."};
    const Expect failed = {EXIT_UPGRADE_FAILED, "is a directory"};
    const Expect noData = {EXIT_NOT_IDENTIFIED, "Unable to find the Merin Ravlo data files"};
    const Expect keyLink = {EXIT_SIGNATURE, "cannot be read: it is a symbolic link."};
    const Expect keyBad = {EXIT_SIGNATURE, "RAVLO.PUB is malformed"};
    struct Name {
        std::string path;   // below the installation
        std::string target; // the file outside that links lead to
        Expect want[7];     // by Kind
    } names[] = {
        {"program/UPGRADE.LOG",
         "victim",
         {logElsewhere,
          logElsewhere,
          logElsewhere,
          {EXIT_DONE, "has more than one name"},
          logElsewhere,
          logElsewhere,
          ok}},
        {"program/UPGRADE.LCK",
         "victim",
         {{EXIT_DONE, "UPGRADE.LCK is a symbolic link"},
          {EXIT_DONE, "is a symbolic link"},
          {EXIT_DONE, "is a symbolic link"},
          {EXIT_DONE, "has more than one name"},
          {EXIT_DONE, "UPGRADE.LCK is a directory"},
          {EXIT_DONE, "UPGRADE.LCK is not a plain"},
          ok}},
        {"program/UPGRADE.JNL",
         "victim",
         {noJournal, noJournal, noJournal, noJournal, noJournal, noJournal, noJournal}},
        {"program/UPGRADE.JN~", "victim", {ok, ok, ok, ok, failed, ok, ok}},
        {"program/" + Numbered("UPTMP%03u.TMP", "HELP.TXT"),
         "victim",
         {ok, ok, ok, ok, failed, ok, ok}},
        {"data/" + Numbered("UPXFR%03u.TMP", "main.dat"), "victim", {ok, ok, ok, ok, ok, ok, ok}},
        {"data/" + Numbered("note%03u.QVK", "note.txt"),
         "victim",
         {ok, ok, ok, ok, {EXIT_UPGRADE_FAILED, "Is a directory"}, ok, ok}},
        {"program/" + Numbered("UPOLD%03u.TMP", "HELP.TXT"),
         "victim",
         {ok, ok, ok, ok, ok, ok, ok}},
        {"program/RAVLO.PUB",
         "victim",
         {keyLink,
          keyLink,
          keyLink,
          keyBad,
          {EXIT_SIGNATURE, "cannot be read: it is a directory."},
          {EXIT_SIGNATURE, "cannot be read: it is not a plain file"},
          keyBad}},
        {"program/RAVLO.INI", "ravlo.ini", {noData, noData, noData, noData, noData, noData, ok}},
    };
    for (const Name& name : names) {
        for (int kind = LINK_TO_FILE; kind <= FOREIGN; ++kind) {
            const std::string row = name.path + " as " + kKinds[kind];
            Install(CrashOld());
            if (!Plant(Inst() / name.path, Kind(kind), Outside() / name.target)) {
                std::cout << "passed over (cannot be made here): " << row << "\n";
                continue;
            }
            if (kind == FOREIGN && name.path == "program/RAVLO.INI") // still names the data
                WriteFile((Inst() / name.path).string(),
                          "[Ravlo]\nDirectory=" + Data().string() + "\n");
            Row(row, name.path, name.want[kind]);
            if (HasFailure())
                return;
        }
    }
}

// A backup that the revert would bring back into the product, as each kind of
// entry: only a plain file of one name is brought back; anything else stops
// the revert with the new release in place.
TEST_F(OwnFiles, BackupOfTheRevertAsEachKindOfEntry) {
    const std::string backup = "data/" + Numbered("note%03u.QVK", "note.txt");
    const Expect want[7] = {{EXIT_UPGRADE_FAILED, "is a symbolic link"},
                            {EXIT_UPGRADE_FAILED, "is a symbolic link"},
                            {EXIT_UPGRADE_FAILED, "is a symbolic link"},
                            {EXIT_UPGRADE_FAILED, "has more than one name"},
                            {EXIT_UPGRADE_FAILED, "is a directory"},
                            {EXIT_UPGRADE_FAILED, "is not a plain file"},
                            {EXIT_DONE, ""}};
    for (int kind = LINK_TO_FILE; kind <= FOREIGN; ++kind) {
        const std::string row = backup + " (revert) as " + kKinds[kind];
        Install(CrashOld());
        ASSERT_EQ(Run(0).exitCode, EXIT_DONE);
        if (!Plant(Inst() / backup, Kind(kind), Outside() / "victim")) {
            std::cout << "passed over (cannot be made here): " << row << "\n";
            continue;
        }
        if (kind == FOREIGN) { // a backup with another owner, but the content it had
            const InstalledFile old = CrashOld().at("data/note.txt");
            WriteFile((Inst() / backup).string(), old.content);
            const struct timespec times[2] = {{old.mtime, 0}, {old.mtime, 0}};
            utimensat(AT_FDCWD, (Inst() / backup).c_str(), times, 0);
        }
        Row(row, backup, want[kind]);
        if (want[kind].exitCode != EXIT_DONE) {
            EXPECT_EQ(Installed(), Release(CrashNew())) << row;
        }
        if (HasFailure())
            return;
    }
}

// The lock file's log name is only a hint: a name outside this run's TEMP, or
// one whose file there is a link, is neither taken nor removed.
TEST_F(OwnFiles, LockFileThatNamesAFileOutside) {
    const fs::path named = Temp() / "UPGRADE.LOG.abc123";
    struct Case {
        const char* row;
        std::string record;
        int planted; // under `named`: 0 nothing, 1 a link to the file outside, 2 a hard link
    } cases[] = {
        {"a path outside", (Outside() / "victim").string() + "\n", 0},
        {"a path back out of TEMP", "../outside/victim\n", 0},
        {"a log name in TEMP that links outside", "UPGRADE.LOG.abc123\n", 1},
        {"a log name in TEMP that is a hard link to a file outside", "UPGRADE.LOG.abc123\n", 2},
    };
    for (const Case& c : cases) {
        Install(CrashOld());
        fs::remove_all(Temp());
        fs::create_directories(Temp());
        if (c.planted == 1)
            fs::create_symlink(Outside() / "victim", named);
        if (c.planted == 2) {
            ASSERT_EQ(link((Outside() / "victim").c_str(), named.c_str()), 0);
        }
        WriteFile((Program() / "UPGRADE.LCK").string(), c.record);
        Row(std::string("UPGRADE.LCK naming ") + c.row, "", {EXIT_DONE, ""});
        EXPECT_EQ(UpgradeLog().find("ended without finishing"), std::string::npos) << c.row;
        EXPECT_EQ(fs::exists(fs::symlink_status(named)), c.planted != 0) << c.row;
    }
}

// The temporary log's name in TEMP taken by a link to an empty file of the
// same user, which passes every check made on the file itself: the run logs
// under a fresh name and the file outside stays empty.
TEST_F(OwnFiles, TheTemporaryLogIsNeverWrittenThroughALink) {
    const fs::path log = Temp() / "UPGRADE.LOG";
    const fs::path empty = Outside() / "empty";
    const struct {
        const char* row;
        bool hard; // a hard link, else a symbolic one
    } cases[] = {{"a symbolic link", false}, {"a hard link", true}};
    for (const auto& c : cases) {
        Install(CrashOld());
        fs::remove_all(Temp());
        fs::create_directories(Temp());
        WriteFile(empty.string(), "");
        if (c.hard)
            ASSERT_EQ(link(empty.c_str(), log.c_str()), 0) << c.row;
        else
            fs::create_symlink(empty, log);
        Row(std::string("the temporary log as ") + c.row, "", {EXIT_DONE, ""});
        EXPECT_EQ(fs::file_size(empty), 0u) << c.row << ": the run wrote through the link";
        EXPECT_EQ(Installed(), Release(CrashNew())) << c.row;
    }
}

TEST_F(OwnFiles, ForgedJournalsThatLeadOutside) {
    ForgedJournalRows();
}

// ---- A run as root on an installation that another user owns

constexpr uid_t kUser = 65534; // a user every Debian system has (nobody)

// Why this process cannot make a child that works as kUser, or "".
std::string CannotSwitchUsers() {
    if (geteuid() != 0)
        return "switching users needs root; these tests run as user " + std::to_string(geteuid());
    pid_t pid = fork();
    if (pid == 0) {
        gid_t g = kUser;
        _exit(setgroups(1, &g) == 0 && setresgid(kUser, kUser, kUser) == 0 &&
                      setresuid(kUser, kUser, kUser) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "this system lets no process of root become user " + std::to_string(kUser);
    return "";
}

class RootRun : public OwnFiles {
  protected:
    void SetUp() override {
        if (const std::string why = CannotSwitchUsers(); !why.empty())
            GTEST_SKIP() << why;
        OwnFiles::SetUp();
        // The user must reach the installation; the scratch folder is root's.
        fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }

    // The whole installation becomes the user's.
    void Prepare() override {
        for (auto it = fs::recursive_directory_iterator(Inst()); it != fs::end(it); ++it)
            ASSERT_EQ(lchown(it->path().c_str(), kUser, kUser), 0) << it->path();
        ASSERT_EQ(lchown(Inst().c_str(), kUser, kUser), 0);
    }

    // Every entry of the installation belongs to the user still.
    void ExpectOwnedByTheUser(const std::string& row) {
        for (auto it = fs::recursive_directory_iterator(Inst()); it != fs::end(it); ++it) {
            struct stat st;
            ASSERT_EQ(lstat(it->path().c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kUser) << row << ": " << it->path();
            EXPECT_EQ(st.st_gid, kUser) << row << ": " << it->path();
        }
    }
};

// The upgrade and the revert as root on the user's installation: the run works
// as the user (it says so), and every file it writes, moves or makes, the log
// and the lock file included, belongs to the user afterwards.
TEST_F(RootRun, WorksAsTheOwnerAndEveryFileStaysTheOwners) {
    Install(CrashOld());
    Prepare();
    for (const char* direction : {"upgrade", "revert"}) {
        ProcessResult o = Run(0);
        EXPECT_EQ(o.exitCode, EXIT_DONE) << direction << "\n" << o.out << o.err;
        EXPECT_EQ(Installed(),
                  Release(direction == std::string("upgrade") ? CrashNew() : CrashOld()))
            << direction;
        ExpectOwnedByTheUser(direction);
    }
    EXPECT_NE(UpgradeLog().find("Working as the user "), std::string::npos) << UpgradeLog();
    EXPECT_NE(UpgradeLog().find("(65534), who owns " + Program().string() + "."), std::string::npos)
        << UpgradeLog();
    EXPECT_TRUE(fs::exists(Program() / "UPGRADE.LCK"));
}

// The shipped program itself (its self-check on), started as root in the
// user's program directory: it reads its own bytes before it gives up root,
// and upgrades as the user.
TEST_F(RootRun, TheProgramItselfUpgradesAsTheOwner) {
    Install(CrashOld());
    Prepare();
    ProcessResult o = RunProcess({installer_, "/silent"}, Program().string(),
                                 {{"TEMP", Temp().string()}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(o.exitCode, EXIT_DONE) << o.out << o.err;
    EXPECT_NE(o.out.find("Verifying application integrity."), std::string::npos) << o.out;
    EXPECT_EQ(Installed(), Release(CrashNew()));
    ExpectOwnedByTheUser("the program itself");
}

// The forged journals, with the run working as the user: still refused, and
// nothing outside changed.
TEST_F(RootRun, ForgedJournalsStayHarmless) {
    ForgedJournalRows();
}

// Working as the user, the run can lock neither the program directory (which
// the user may not read) nor UPGRADE.LCK (a directory): it refuses, unlocked
// it never runs.
TEST_F(RootRun, AnInstallationThatCannotBeLockedIsRefused) {
    Install(CrashOld());
    fs::create_directory(Program() / "UPGRADE.LCK");
    Prepare();
    fs::permissions(Program(), fs::perms::owner_write | fs::perms::owner_exec |
                                   fs::perms::group_exec | fs::perms::others_exec);
    ProcessResult o = Run(0);
    fs::permissions(Program(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    EXPECT_EQ(o.exitCode, EXIT_LOCKED) << o.out << o.err;
    EXPECT_NE(o.err.find("This installation of Ravlo cannot be locked against a second installer"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(Installed(), Release(CrashOld()));
}

// A program directory the owner may not write: the run fails (its journal
// cannot be written, and it says why), and its last status line says where its
// log stays, since UPGRADE.LOG cannot be made there.
TEST_F(RootRun, AReadOnlyProgramDirectoryTellsWhereTheLogStays) {
    Install(CrashOld());
    Prepare();
    fs::permissions(Program(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    ProcessResult o = Run(0);
    fs::permissions(Program(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(o.exitCode, EXIT_UPGRADE_FAILED) << o.out << o.err;
    const std::string temp = (Temp() / "UPGRADE.LOG").string();
    EXPECT_NE(o.out.find("Failed to upgrade Ravlo.  See the file UPGRADE.LOG for more information. "
                         "The log of this run is " +
                         temp + ": " + (Program() / "UPGRADE.LOG").string() +
                         " cannot be written.\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.err.find("Cause: Permission denied"), std::string::npos) << o.err;
    const std::string log = Slurp(temp);
    EXPECT_NE(log.find("Failed to write the journal UPGRADE.JNL.\n\tCause: Permission denied\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(Program() / "UPGRADE.LOG"));
    EXPECT_EQ(Installed(), Release(CrashOld()));
}

// In a window: once the run works as the installation's owner, a program
// directory of another owner typed on the welcome page is refused.
TEST_F(RootRun, AnotherOwnersDirectoryTypedAfterTheSwitchIsRefused) {
    Install(CrashOld());
    Prepare();
    const fs::path other = dir_.Path() / "other"; // root's
    fs::create_directories(other);
    ProcessResult o = RunInChild(Program().string(), [&] {
        WizardSession s(installer_, Program(), Data(), Temp(), 0);
        if (!s.Ok())
            return 120;
        s.Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
        s.Step([&](HWND hDlg) { Press(hDlg, IDC_BACK); });
        s.Step([&](HWND hDlg) {
            WinSetDlgItemText(hDlg, IDC_PROGRAM_DIR, other.c_str());
            Press(hDlg, IDC_NEXT);
        });
        s.Step([&](HWND hDlg) {
            for (const std::string& box : s.Boxes())
                std::printf("box: %s\n", box.c_str());
            std::printf("page: %s\n", ItemVisible(hDlg, IDC_PROGRAM_DIR) ? "welcome" : "other");
            Press(hDlg, IDC_CLOSE);
        });
        s.Run();
        return 0;
    });
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("box: This run of the installer already works as the owner of another "
                         "installation of Ravlo, so it cannot work on " +
                         other.string() + ", which belongs to another user."),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("page: welcome"), std::string::npos) << o.out;
    EXPECT_EQ(Installed(), Release(CrashOld()));
}

} // namespace
