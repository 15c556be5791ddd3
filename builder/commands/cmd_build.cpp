// mkupgrade build: the command line around BuildInstaller (builder/commands/build.h):
// options, the stub's default place, progress on a terminal, the summary table.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "builder/commands/build.h"
#include "builder/commands/commands.h"
#include "builder/commands/help.h"
#include "builder/signing/minisign_secret.h"

namespace {

// Every command-line error ends with exit code 2, after the reason and the usage text.
int Usage(const char* why) {
    std::fprintf(stderr, "mkupgrade build: %s\n%s", why, CommandUsage("build"));
    return 2;
}

// Each warning as a line of its own on stderr.
void Warn(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        std::fprintf(stderr, "mkupgrade build: warning: %s\n", w.c_str());
}

// The installer program beside this mkupgrade: upravlo.exe for a Windows
// installer, else upravlo.
std::string DefaultStub(ExecutableKind target) {
    // Both kOther and kElf get the name "upravlo". Only an explicit --target windows picks
    // "upravlo.exe".
    const char* name = target == ExecutableKind::kWindows ? "upravlo.exe" : "upravlo";
    std::error_code ec;
    // The stub is looked up beside the running program through /proc/self/exe. For example,
    // /usr/bin/mkupgrade gives /usr/bin/upravlo. If the link cannot be read, the bare name is
    // returned, which is relative to the current directory.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return name;
    return (self.parent_path() / name).string();
}

// SOURCE_DATE_EPOCH when set (reproducible builds), else now. False when it is
// set but not a number of seconds.
bool BuildTime(std::time_t* when) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // An empty SOURCE_DATE_EPOCH is treated the same as an unset one.
    if (!epoch || !*epoch) {
        *when = std::time(nullptr);
        return true;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(epoch, &end, 10);
    // Rejects overflow (errno set by strtoll), trailing characters, negatives and anything above
    // the upper bound. For example, "12abc" stops at 'a', so *end is not '\0' and the value is
    // refused.
    if (errno != 0 || *end != '\0' || v < 0 || v > 253402300799LL)
        return false;
    *when = static_cast<std::time_t>(v);
    return true;
}

std::string Size(uint64_t bytes) {
    char text[32];
    // The unit switches only at ten of the next unit, so small sizes keep precision. For example,
    // 10239 prints as "10239 B" and 20480 as "20.0 KiB".
    if (bytes >= 10 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    else if (bytes >= 10 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
}

void PrintSummary(const BuildOptions& options, const BuildReport& r) {
    std::printf("%s: %s, %s installer\n", options.output.c_str(), Size(r.installerBytes).c_str(),
                ExecutableKindText(r.kind));
    std::printf("  %-10s %6s %12s %12s %12s %7s\n", "operand", "files", "old", "new", "payload",
                "ratio");
    OperandTotals all;
    // Each row is printed and its counts are added to all. The ratio is the payload as a percent
    // of the new bytes, and 0 when nothing is new. For example, a 250-byte payload for 1000 new
    // bytes gives 25.0%.
    auto row = [&](const char* name, const OperandTotals& t) {
        double ratio = t.newBytes ? 100.0 * t.payloadBytes / t.newBytes : 0.0;
        std::printf("  %-10s %6u %12s %12s %12s %6.1f%%\n", name, t.files, Size(t.oldBytes).c_str(),
                    Size(t.newBytes).c_str(), Size(t.payloadBytes).c_str(), ratio);
        all.files += t.files;
        all.oldBytes += t.oldBytes;
        all.newBytes += t.newBytes;
        all.payloadBytes += t.payloadBytes;
    };
    row("patched", r.patched);
    row("whole", r.whole);
    row("removed", r.removed);
    // The total row is printed from a copy, because row() adds its argument into all. The copy
    // keeps the argument apart from the sum it grows.
    OperandTotals total = all;
    row("total", total);
    std::printf("  %u unchanged files left out; stub %s\n", r.unchanged, Size(r.stubBytes).c_str());
    if (r.authenticode)
        std::printf("  signed with Authenticode: certificate %s\n",
                    options.authenticode.cert.c_str());
    if (!r.signedBy.empty())
        std::printf("  signed by key %s; detached signature %s.minisig\n", r.signedBy.c_str(),
                    options.output.c_str());
}

} // namespace

// Parses and checks the options first. It then loads the signing key, runs BuildInstaller and
// prints the summary and warnings. Returns 0 on success and 2 on any failure.
int CmdBuild(int argc, char** argv) {
    if (ShowHelpIfAsked("build", argc, argv,
                        {"--old", "--new", "-o", "--old-label", "--new-label", "--reference",
                         "--stub", "--target", "--whole", "--jobs", "--sign",
                         "--sign-password-file", "--authenticode-cert", "--authenticode-key",
                         "--authenticode-password-file", "--authenticode-description",
                         "--authenticode-timestamp"}))
        return 0;
    BuildOptions options;
    bool quiet = false;
    std::string signKey, passwordFile;
    // hardware_concurrency may report 0, so the default is raised to at least one worker.
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument as this option's value by advancing i. Returns false when the
        // option is the last argument.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--quiet") {
            quiet = true;
        } else if (a == "--old" || a == "--new" || a == "-o" || a == "--old-label" ||
                   a == "--new-label" || a == "--reference" || a == "--stub" || a == "--target" ||
                   a == "--whole" || a == "--jobs" || a == "--sign" ||
                   a == "--sign-password-file" || a == "--coder" ||
                   a.rfind("--authenticode-", 0) == 0) {
            if (!value(&v))
                return Usage((a + " needs a value").c_str());
            if (a == "--old")
                options.oldTree = v;
            else if (a == "--new")
                options.newTree = v;
            else if (a == "-o")
                options.output = v;
            else if (a == "--old-label")
                options.oldLabel = v;
            else if (a == "--new-label")
                options.newLabel = v;
            else if (a == "--reference")
                options.reference = v;
            else if (a == "--stub")
                options.stub = v;
            else if (a == "--target") {
                if (v != "linux" && v != "windows")
                    return Usage("--target takes linux or windows");
                // Without --target, options.target stays kOther, meaning whatever kind the stub
                // is.
                options.target = v == "windows" ? ExecutableKind::kWindows : ExecutableKind::kElf;
            } else if (a == "--whole")
                options.wholePatterns.push_back(v);
            else if (a == "--sign")
                signKey = v;
            else if (a == "--sign-password-file")
                passwordFile = v;
            else if (a == "--authenticode-cert")
                options.authenticode.cert = v;
            else if (a == "--authenticode-key")
                options.authenticode.key = v;
            else if (a == "--authenticode-password-file")
                options.authenticode.passwordFile = v;
            else if (a == "--authenticode-description")
                options.authenticode.description = v;
            else if (a == "--authenticode-timestamp")
                options.authenticode.timestampUrl = v;
            else if (a.rfind("--authenticode-", 0) == 0)
                return Usage(("unknown argument '" + a + "'").c_str());
            else if (a == "--coder") {
                if (v != "dcl" && v != "zstd")
                    return Usage("--coder takes dcl or zstd");
                options.diff.coder = v == "zstd" ? Coder::kZstd : Coder::kDcl;
            } else {
                char* end = nullptr;
                errno = 0;
                long n = std::strtol(v.c_str(), &end, 10);
                if (errno != 0 || *end != '\0' || n < 1 || n > 256)
                    return Usage("--jobs takes a number from 1 to 256");
                options.jobs = static_cast<unsigned>(n);
            }
        } else {
            return Usage(("unknown argument '" + a + "'").c_str());
        }
    }
    // These three are required because nothing else supplies a default for them.
    if (options.oldTree.empty() || options.newTree.empty() || options.output.empty())
        return Usage("--old, --new and -o are needed");
    // A password file is refused unless a key to unlock is also given.
    if (!passwordFile.empty() && signKey.empty())
        return Usage("--sign-password-file goes with --sign");
    AuthenticodeOptions& ac = options.authenticode;
    // Whenever WantsAuthenticode reports a request, both the certificate and the key must be set.
    if (WantsAuthenticode(ac) && (ac.cert.empty() || ac.key.empty()))
        return Usage("--authenticode-cert and --authenticode-key go together");
    if (!WantsAuthenticode(ac) &&
        (!ac.passwordFile.empty() || !ac.description.empty() || !ac.timestampUrl.empty()))
        return Usage("the --authenticode- options go with --authenticode-cert and "
                     "--authenticode-key");
    // The key's password: its file, else the environment variable when set.
    ac.passwordFromEnv =
        ac.passwordFile.empty() && std::getenv(kAuthenticodePasswordVariable) != nullptr;
    // The default stub is chosen after parsing, so --target counts wherever it appears on the
    // command line.
    if (options.stub.empty())
        options.stub = DefaultStub(options.target);
    if (!BuildTime(&options.buildTime)) {
        std::fputs("mkupgrade build: SOURCE_DATE_EPOCH is not a number of seconds\n", stderr);
        return 2;
    }
    // The key first: its password is asked before the long work starts.
    MinisignSecretKey key;
    // err stays empty when MinisignInit fails, because LoadMinisignSecretKey is then never called.
    // That case gets the generic message. Warnings are printed even when loading fails.
    if (!signKey.empty()) {
        std::string err;
        std::vector<std::string> warnings;
        bool loaded =
            MinisignInit() && LoadMinisignSecretKey(signKey, passwordFile, &key, &warnings, &err);
        Warn(warnings);
        if (!loaded) {
            std::fprintf(stderr, "mkupgrade build: %s\n",
                         err.empty() ? "the cryptography library cannot start" : err.c_str());
            return 2;
        }
        // key lives until CmdBuild returns, so the pointer stays valid through BuildInstaller.
        options.signingKey = &key;
    }
    // Progress is drawn only on a terminal. Each call rewrites the same line with '\r', and the
    // last call ends it with a newline.
    bool showProgress = !quiet && isatty(STDERR_FILENO);
    if (showProgress)
        options.progress = [](size_t done, size_t total, uint64_t bytes) {
            std::fprintf(stderr, "\r  %zu/%zu files, %s of payload   ", done, total,
                         Size(bytes).c_str());
            if (done == total)
                std::fputc('\n', stderr);
        };
    BuildReport report;
    std::string err;
    if (!BuildInstaller(options, &report, &err)) {
        // If the build fails partway, this ends the unfinished progress line before the error
        // message.
        if (showProgress)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "mkupgrade build: %s\n", err.c_str());
        return 2;
    }
    if (!quiet)
        PrintSummary(options, report);
    // Warnings are printed even with --quiet; only the summary table is left out.
    Warn(report.warnings);
    return 0;
}
