// Failures name their cause: where an open, a write, a flush, a rename or a
// remove fails, the failure's own line comes first, unchanged, and the next line
// of the log is "Cause: " with the system's text for the error; in a silent run
// the cause line also goes to stderr. The faults are injected (the Nth call of
// one kind fails, N = 1, 2, ...).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "support/engine_fixture.h"

#include "installer/resource.h"

namespace {

// The failure lines that carry a cause, as they begin.
const char* const kFailureLines[] = {
    "The file ",                      // not installed (but there) / missing or in use
    "Failed to open the src file ",   // patched file's source
    "Failed to open the temp file ",  // temp file
    "New file (",                     // final check after a failed write
    "Failed Backing up ",             // backup rename
    "Failed Restoring ",              // restore rename
    "Failed to rename temp file ",    // commit
    "Failed to remove src file ",     // commit
    "Failed to write the prepared ",  // flush before the commit
    "Failed to write the committed ", // flush after it
    "Failed to bring back ",          // undoing a commit
    "Failed to move ",                // clean-up: a file moved away goes back
    "Failed to write the journal ",   // the journal
    "Failed to remove the journal ",  // the journal, at the end
    "File ",                          // the reference file cannot be read
};

std::string Untabbed(const std::string& line) {
    size_t i = line.find_first_not_of('\t');
    return i == std::string::npos ? std::string() : line.substr(i);
}

struct CauseCase {
    FsOp op;
    int err;
    bool revert;
    std::vector<std::string> mustSee; // failure lines (beginnings) seen with a cause
    const char* note;                 // what the cause line adds to the error text
    bool everyLater = false;          // the nth call and every later one fail
};

class Causes : public EngineTest {
  protected:
    // Every cause line of the log: checks that it follows a failure line and
    // carries the error's text; returns the failure lines it followed.
    std::set<std::string> CheckCauses(const std::string& log, const CauseCase& c, unsigned n) {
        std::set<std::string> seen;
        std::istringstream in(log);
        std::string line, previous;
        while (std::getline(in, line)) {
            std::string text = Untabbed(line);
            if (text.rfind("Cause: ", 0) == 0) {
                std::string prev = Untabbed(previous);
                const char* found = nullptr;
                for (const char* f : kFailureLines)
                    if (prev.rfind(f, 0) == 0)
                        found = f;
                EXPECT_NE(found, nullptr) << "a cause after \"" << prev << "\", call " << n;
                if (found)
                    seen.insert(found);
                std::string cause = "Cause: " + std::string(std::strerror(c.err));
                bool writeNote = prev.find("missing or in use") != std::string::npos;
                EXPECT_EQ(text, cause + (writeNote ? c.note : "")) << "call " << n;
                EXPECT_GT(line.find_first_not_of('\t'), previous.find_first_not_of('\t'))
                    << "the cause is one level below its failure: " << line;
            }
            previous = line;
        }
        return seen;
    }

    void RunCase(const CauseCase& c) {
        const std::string installer = Build(SampleOld(), SampleNew());
        Install(SampleOld());
        if (c.revert) {
            auto s = Session(installer);
            ASSERT_TRUE(s->RunAll());
        }
        const std::filesystem::path start = dir_.Path() / "start";
        CopyInstallation(dir_.Path() / "inst", start);
        std::set<std::string> seen;
        for (unsigned long n = 1;; ++n) {
            ASSERT_LT(n, 5000u);
            std::filesystem::remove_all(dir_.Path() / "inst");
            CopyInstallation(start, dir_.Path() / "inst");
            std::filesystem::remove(LogPath());
            if (!RunWithFault(installer, c.op, n, c.err, c.everyLater).fired)
                break;
            for (const std::string& f : CheckCauses(Log(), c, n))
                seen.insert(f);
            if (HasFailure()) {
                std::cerr << Log();
                return;
            }
        }
        for (const std::string& f : c.mustSee)
            EXPECT_TRUE(seen.count(f)) << "no cause after a line \"" << f << "...\"";
    }
};

} // namespace

TEST_F(Causes, EachFailedCallNamesItsCauseAfterTheFailureLine) {
    const char* kNotWritable = " (the file is there, but this user may not write it)";
    const CauseCase cases[] = {
        {FS_OPEN,
         ENOSPC,
         false,
         {"Failed to open the temp file ", "The file ", "Failed to open the src file ", "File "},
         ""},
        {FS_OPEN, EIO, true, {"Failed to open the temp file ", "The file "}, ""},
        {FS_OPEN, EACCES, false, {"The file "}, kNotWritable},
        {FS_OPEN, EROFS, true, {"The file "}, kNotWritable},
        {FS_WRITE,
         ENOSPC,
         false,
         {"New file (", "Failed to write the prepared ", "Failed to write the journal "},
         ""},
        {FS_WRITE, EIO, true, {"New file (", "Failed to write the committed "}, ""},
        // A destination whose folder may not be written cannot be replaced.
        {FS_RENAME,
         EACCES,
         false,
         {"Failed Backing up ", "Failed to rename temp file ", "Failed to remove src file "},
         ""},
        // The commit takes a removed file away by a move to its keep name.
        {FS_RENAME,
         EIO,
         true,
         {"Failed Restoring ", "Failed to rename temp file ", "Failed to remove src file "},
         ""},
        // Once renames keep failing, neither the commit's undo nor the clean-up
        // can put a file back.
        {FS_RENAME, EIO, false, {"Failed to bring back ", "Failed to move "}, "", true},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(std::string("op ") + std::to_string(c.op) + ", " + std::strerror(c.err) +
                     (c.revert ? ", revert" : ", upgrade"));
        RunCase(c);
        if (HasFailure())
            return;
    }
}

// A write of a large file that fails for lack of space: the final check's line,
// then its cause, in the log and, in a silent run, on stderr, where the cause
// follows the text of its line.
TEST_F(Causes, AFailedWriteFailsTheFileAndSilentModeShowsTheCause) {
    Tree newTree = SampleNew();
    newTree["program/BIG.DAT"] = {Bytes(200000, 7), kNewTime};
    const std::string installer = Build(SampleOld(), newTree);
    Install(SampleOld());
    const ULONG saved = gwOptions;
    gwOptions |= OPT_SILENT;
    testing::internal::CaptureStderr();
    bool ok;
    {
        auto s = Session(installer);
        // The journal's write, its flush and its directory's flush come first:
        // the fifth write is the second of the pipeline's.
        FsInjectFault(FS_WRITE, 5, ENOSPC);
        ok = s->RunAll();
        FsResetFaults();
    }
    std::string err = testing::internal::GetCapturedStderr();
    gwOptions = saved;
    EXPECT_FALSE(ok);
    EXPECT_NE(Log().find("failed at final checksum. (Found "), std::string::npos) << Log();
    EXPECT_NE(Log().find("\tCause: No space left on device\n"), std::string::npos) << Log();
    // On stderr the cause follows the line it belongs to, which names the file.
    const size_t cause = err.find("Cause: No space left on device\n");
    ASSERT_NE(cause, std::string::npos) << err;
    const std::string line = err.substr(err.rfind('\n', cause) + 1);
    EXPECT_EQ(line.rfind("New file (UPTMP", 0), 0u) << err;
    EXPECT_NE(line.find("failed at final checksum. (Found "), std::string::npos) << err;
    EXPECT_EQ(Installed(), SampleOld());
}
