// Fault injection into the engine's file operations: the Nth open, write,
// rename or remove fails, for N = 1, 2, ... until a run no longer reaches the
// Nth call. After every run with a failing call, and after a stopped run also
// after the run that follows it, every file of the installation has either its
// old or its new content, and a revert never loses an old file that it had
// restored from its backup. A failed rename across file systems (EXDEV) never
// stops a run, and a run that a failed removal did not stop leaves no temp or
// kept file behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "support/engine_fixture.h"

#include "installer/ravlo.h"

namespace {

namespace fs = std::filesystem;

struct FaultCase {
    FsOp op;
    int err;
    bool revert; // start from the new release (with the upgrade's backups)
};

std::string Describe(const FaultCase& c) {
    static const char* const kOps[] = {"Open", "Write", "Rename", "Remove"};
    std::string name = kOps[c.op];
    name += c.err == EXDEV ? "Exdev" : "Eio";
    return name + (c.revert ? "Revert" : "Upgrade");
}

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << Describe(c);
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return Describe(info.param);
}

class Faults : public EngineTest, public ::testing::WithParamInterface<FaultCase> {
  protected:
    // Each file as it is in one of the releases (absent where that release lacks it).
    void ExpectOldOrNew(const char* when, uint32_t n) {
        const Tree got = Installed();
        const Tree oldTree = SampleOld(), newTree = SampleNew();
        std::set<std::string> names;
        for (const Tree* t : {&got, &oldTree, &newTree})
            for (const auto& [name, file] : *t)
                names.insert(name);
        for (const std::string& name : names) {
            auto content = [&](const Tree& t) -> std::string {
                auto it = t.find(name);
                return it == t.end() ? std::string("<absent>") : it->second.content;
            };
            std::string now = content(got);
            EXPECT_TRUE(now == content(oldTree) || now == content(newTree))
                << name << " after " << when << " with call " << n << " failing";
        }
    }

    // The old content of every file the revert restores is in its place or
    // under its backup name.
    void ExpectOldContentKept(uint32_t n) {
        for (const char* name : {"README.TXT", "OLD.DLL"}) {
            std::string old = SampleOld()[std::string("program/") + name].content;
            bool found = Slurp((ProgramDir() / name).string()) == old;
            for (const auto& e : fs::directory_iterator(ProgramDir()))
                if (e.path().extension() == ".QVK" && Slurp(e.path().string()) == old)
                    found = true;
            EXPECT_TRUE(found) << name << "'s old content is gone; call " << n << " failing";
        }
    }

    // Copies the installation (with its backups) from `from` to the working place.
    void Restore(const fs::path& from) {
        fs::remove_all(dir_.Path() / "inst");
        CopyInstallation(from, dir_.Path() / "inst");
    }
};

TEST_P(Faults, EveryFileIsOldOrNewAfterAStoppedRunAndAfterTheNextRun) {
    const FaultCase c = GetParam();
    const std::string installer = Build(SampleOld(), SampleNew());
    Install(SampleOld());
    if (c.revert) {
        auto s = Session(installer);
        ASSERT_TRUE(s->RunAll());
    }
    const fs::path start = dir_.Path() / "start";
    CopyInstallation(dir_.Path() / "inst", start);
    const Tree target = c.revert ? SampleOld() : SampleNew();

    for (unsigned long n = 1;; ++n) {
        ASSERT_LT(n, 5000u) << "the run never stops calling";
        Restore(start);
        const auto [ok, fired] = RunWithFault(installer, c.op, n, c.err);
        if (!fired) {
            EXPECT_TRUE(ok) << "a run without a fault";
            EXPECT_EQ(Installed(), target);
            break;
        }
        if (c.err == EXDEV) {
            // Only a rename can meet another file system, and every move copes.
            EXPECT_TRUE(ok) << "call " << n;
            EXPECT_EQ(Installed(), target) << "call " << n;
        }
        ExpectOldOrNew(ok ? "the run" : "the stopped run", n);
        if (ok && c.op == FS_REMOVE) {
            // A removal that failed (an old content after the commit) is made
            // again by the clean-up. (A journal that could not go stays for the
            // next run, which finishes it.)
            for (const std::string& left : EngineLeftovers(ProgramDir(), DataDir(), false))
                EXPECT_TRUE(left.ends_with("/UPGRADE.JNL")) << left << " left after call " << n;
        }
        if (c.revert)
            ExpectOldContentKept(n);
        if (!ok) {
            // The next run goes whichever way the installation now identifies.
            {
                auto s = Session(installer);
                s->RunAll();
            }
            ExpectOldOrNew("the next run", n);
            if (c.revert)
                ExpectOldContentKept(n);
        }
        if (HasFailure()) {
            std::cerr << Log();
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Faults,
    ::testing::Values(FaultCase{FS_OPEN, EIO, false}, FaultCase{FS_OPEN, EIO, true},
                      FaultCase{FS_WRITE, EIO, false}, FaultCase{FS_WRITE, EIO, true},
                      FaultCase{FS_RENAME, EIO, false}, FaultCase{FS_RENAME, EIO, true},
                      FaultCase{FS_RENAME, EXDEV, false}, FaultCase{FS_RENAME, EXDEV, true},
                      FaultCase{FS_REMOVE, EIO, false}, FaultCase{FS_REMOVE, EIO, true}),
    CaseName);

} // namespace
