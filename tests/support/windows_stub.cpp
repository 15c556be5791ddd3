// A mingw-built stand-in for upravlo.exe: see tests/support/windows_stub.h.
#include "support/windows_stub.h"

#include "support/process.h"
#include "support/scratch_dir.h"

std::string MakeWindowsStub(const std::filesystem::path& dir) {
    const std::string src = (dir / "stub.c").string(), exe = (dir / "stub.exe").string();
    WriteFile(src, "int main(void) { return 0; }\n");
    // Each compiler name is tried in turn; command -v skips an absent one, and the first that
    // builds returns exe's path.
    for (const char* cc : {"x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-gcc-posix"}) {
        // Isolation is off: the compiler needs no PID namespace.
        ProcessResult r = RunProcess({"/bin/sh", "-c",
                                      std::string("command -v ") + cc + " >/dev/null && " + cc +
                                          " -O1 -s -o '" + exe + "' '" + src + "'"},
                                     dir.string(), {}, false);
        if (r.exitCode == 0)
            return exe;
    }
    // Empty when no compiler worked.
    return std::string();
}
