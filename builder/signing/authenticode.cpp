// Authenticode signing through osslsigncode: see builder/signing/authenticode.h.
#include "builder/signing/authenticode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/payload/installer_signature.h"
#include "installer/shell/integrity.h"
#include "platform/pe_layout.h"
#include "platform/store.h"

// The environment is copied from environ for the child process, minus the password variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A temp folder, removed with what it holds.
class TempFolder {
  public:
    // The folder is made beside the output. On failure path_ stays empty, and the caller checks
    // Path() and reads errno from mkdtemp.
    explicit TempFolder(const fs::path& near) {
        std::string tmpl = (near / ".mkupgrade-sign-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr)
            path_ = tmpl;
    }
    // Removes the folder with the unsigned copy, the signed copy and the log in it; errors are
    // ignored.
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// False when the file cannot be opened. Only a hard read error (bad) fails after that.
bool ReadAll(const fs::path& p, std::vector<uint8_t>* out) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The last line of text that is not empty.
std::string LastLine(const std::string& text) {
    // For "a\nerror: x\n\n" the end is the 'x', the start follows the first newline, and the line
    // is "error: x". Other control characters become blanks so the message stays on one line.
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return std::string();
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end - start + 1);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return line;
}

// Runs argv (argv[0] looked up on PATH), stdin from /dev/null, stdout and
// stderr into logPath, the password (when given) readable on descriptor 3,
// kAuthenticodePasswordVariable kept from its environment. Its exit code, -1
// when it could not be started (*err).
int Run(const std::vector<std::string>& args, const fs::path& logPath, const char* password,
        std::string* err) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Drops an entry only when its name is exactly the variable: "NAME=..." goes, "NAMEX=..."
    // stays.
    const size_t nameLen = std::strlen(kAuthenticodePasswordVariable);
    for (char** e = environ; *e != nullptr; ++e)
        if (!(std::strncmp(*e, kAuthenticodePasswordVariable, nameLen) == 0 &&
              (*e)[nameLen] == '='))
            envp.push_back(*e);
    envp.push_back(nullptr);

    Fd readEnd, writeEnd;
    if (password != nullptr) {
        int fds[2];
        // Without close-on-exec: the read end may be descriptor 3 already.
        if (pipe(fds) != 0) {
            *err = std::string("cannot make a pipe: ") + std::strerror(errno);
            return -1;
        }
        readEnd.fd = fds[0];
        writeEnd.fd = fds[1];
        // A password is far below a pipe's capacity: written in full before the start.
        size_t n = std::strlen(password);
        // The whole password is written, and the write end closed, before the child starts. The
        // child then reads the password followed by end of file. A password over 4096 bytes is
        // refused rather than risk a write that waits for a reader that is not yet running.
        if (n > 4096 || write(writeEnd.fd, password, n) != static_cast<ssize_t>(n)) {
            *err = "cannot pass the key's password to osslsigncode";
            return -1;
        }
        close(writeEnd.fd);
        writeEnd.fd = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in order: stdin from /dev/null, the log opened as stdout, stdout copied to
    // stderr, then the pipe's read end placed on descriptor 3.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (readEnd.fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, readEnd.fd, 3);
    pid_t pid;
    // posix_spawnp returns its error code instead of setting errno, so rc feeds strerror.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *err = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc) +
               (rc == ENOENT ? " (Debian package osslsigncode)" : "");
        return -1;
    }
    int status = 0;
    // Waits again when a signal interrupts waitpid; any other error gives up with -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            *err = std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno);
            return -1;
        }
    // A child killed by a signal reports 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True when signed is unsigned with a certificate table appended and the two
// header fields rewritten, every other byte as it was.
bool OnlyTheSignatureAdded(std::span<const uint8_t> unsignedImage,
                           std::span<const uint8_t> signedImage) {
    // The signed file must be longer, and its covered part must be exactly as long as the unsigned
    // file, so only bytes at the end were added.
    if (PeCoveredSize(signedImage) != unsignedImage.size() ||
        signedImage.size() <= unsignedImage.size())
        return false;
    PeSignedFields fields = PeSigningFields(unsignedImage);
    // A zero offset means the field was not found, so nothing can be checked.
    if (fields.checksum == 0 || fields.security == 0)
        return false;
    for (size_t i = 0; i < unsignedImage.size(); ++i) {
        // Skips the 4-byte checksum and the 8-byte certificate table entry; every other byte must
        // match.
        bool rewritten = (i >= fields.checksum && i < fields.checksum + 4) ||
                         (i >= fields.security && i < fields.security + 8);
        if (!rewritten && unsignedImage[i] != signedImage[i])
            return false;
    }
    return true;
}

// After Authenticode signing: the installer's own readers find its store, its
// self-check sum and (when signed) its embedded signature as before.
bool StillSound(const std::vector<uint8_t>& image, const MinisignPublicKey* key, std::string* err) {
    StoreReader store;
    // The store must still parse, and the self-check sum must still hold over the signed file.
    if (store.Parse(image.data(), image.size()) != STORE_OK ||
        !CheckBytesSum(image.data(), image.size(), NULLHANDLE)) {
        *err = "after Authenticode signing the installer's store or self-check sum no longer "
               "holds";
        return false;
    }
    // The embedded minisign signature is checked only when a key is given.
    if (key != nullptr &&
        CheckEmbeddedSignature(store.File(), store, SelfCheckOffset(image.data()), *key).check !=
            EmbeddedCheck::kGood) {
        *err = "after Authenticode signing the installer's minisign signature no longer holds";
        return false;
    }
    return true;
}

} // namespace

bool SignAuthenticode(const AuthenticodeOptions& options, const std::string& beside,
                      const MinisignPublicKey* minisignKey, std::vector<uint8_t>* image,
                      std::string* err) {
    // Refuses a file that is not a PE, or whose certificate table entry cannot be found.
    if (KindOfExecutable(*image) != ExecutableKind::kWindows ||
        PeSigningFields(*image).security == 0) {
        *err = "only a Windows installer (a PE file) can carry an Authenticode signature";
        return false;
    }
    // The certificate table is appended at the current end of the file, so that end must fall on
    // an 8-byte boundary.
    if (image->size() % kPeCertificateAlign != 0) {
        *err = "the installer does not end on a multiple of 8 bytes, where a certificate table "
               "must start";
        return false;
    }
    const char* password = nullptr;
    // When the password comes from the environment and the variable is unset, signing stops before
    // anything is written.
    if (options.passwordFromEnv) {
        password = std::getenv(kAuthenticodePasswordVariable);
        if (password == nullptr) {
            *err = std::string(kAuthenticodePasswordVariable) + " is not set";
            return false;
        }
    }
    fs::path dir = fs::path(beside).parent_path();
    // Uses the output path's directory, or "." when the path has none.
    TempFolder temp(dir.empty() ? fs::path(".") : dir);
    if (temp.Path().empty()) {
        *err = "cannot make a temp folder beside " + beside + ": " + std::strerror(errno);
        return false;
    }
    fs::path in = temp.Path() / "unsigned.exe", out = temp.Path() / "signed.exe",
             log = temp.Path() / "osslsigncode.log";
    {
        // Written and flushed in its own scope, so the file is closed before osslsigncode reads
        // it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(image->data()),
                static_cast<std::streamsize>(image->size()));
        if (!f.flush()) {
            *err = "cannot write " + in.string();
            return false;
        }
    }
    std::vector<std::string> args = {"osslsigncode", "sign",       "-h",   "sha256",
                                     "-certs",       options.cert, "-key", options.key};
    // A password file goes to -readpass directly. A password from the environment is read through
    // descriptor 3 via /dev/fd/3.
    if (!options.passwordFile.empty())
        args.insert(args.end(), {"-readpass", options.passwordFile});
    else if (password != nullptr)
        args.insert(args.end(), {"-readpass", "/dev/fd/3"});
    if (!options.description.empty())
        args.insert(args.end(), {"-n", options.description});
    if (!options.timestampUrl.empty())
        args.insert(args.end(), {"-ts", options.timestampUrl});
    args.insert(args.end(), {"-in", in.string(), "-out", out.string()});
    int rc = Run(args, log, password, err);
    // A negative rc means the tool could not be started or waited for, and Run has already set
    // *err.
    if (rc < 0)
        return false;
    std::vector<uint8_t> signedImage;
    // A nonzero exit or an unreadable output both take the reason from the tool's log.
    if (rc != 0 || !ReadAll(out, &signedImage)) {
        std::vector<uint8_t> text;
        ReadAll(log, &text);
        std::string output(text.begin(), text.end());
        // osslsigncode ends with "Failed"; the line before says why.
        size_t cut = output.rfind("Failed");
        std::string why = LastLine(cut == std::string::npos ? output : output.substr(0, cut));
        *err = "osslsigncode could not sign the installer" + (why.empty() ? "" : ": " + why);
        return false;
    }
    if (!OnlyTheSignatureAdded(*image, signedImage)) {
        *err = "osslsigncode changed more of the installer than its signature fields";
        return false;
    }
    if (!StillSound(signedImage, minisignKey, err))
        return false;
    *image = std::move(signedImage);
    return true;
}
