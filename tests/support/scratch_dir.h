// Test helpers: a scratch directory made per test and removed after it, the
// process's current directory and environment variables put back as they were,
// and whole-file reads and writes.
#ifndef UPRAVLO_TESTS_SUPPORT_SCRATCH_DIR_H
#define UPRAVLO_TESTS_SUPPORT_SCRATCH_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

// A fresh directory under the system's temp directory; removed with all it holds.
class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "upravlo_XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Path of `rel` inside the directory, as text.
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

  private:
    std::filesystem::path path_;
};

// Puts the current directory back when it goes out of scope.
class CwdGuard {
  public:
    CwdGuard() : saved_(std::filesystem::current_path()) {}
    ~CwdGuard() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }

  private:
    std::filesystem::path saved_;
};

// Sets (or, with nullopt, unsets) one environment variable for its lifetime.
class EnvGuard {
  public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~EnvGuard() { Set(old_); }

  private:
    void Set(const std::optional<std::string>& v) {
        if (v)
            setenv(name_.c_str(), v->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The whole file ("" when it cannot be read), copied by the stream library in
// large pieces: byte by byte, a sanitizer build spends seconds on an installer.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    return bytes.str();
}

#endif
