// mkupgrade compress / expand: a raw DCL implode stream from a file and back.
// The output file appears only when the command succeeds: it is written to a
// temp file beside OUT and renamed over OUT at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/commands/commands.h"
#include "dcl/dcl.h"

namespace {

const char kCompressUsage[] =
    "usage: mkupgrade compress [--ascii] [--dict 1024|2048|4096] IN OUT\n";
const char kExpandUsage[] = "usage: mkupgrade expand IN OUT\n";

// Closes a FILE* when it goes out of scope.
struct FileCloser {
    // Closing a null FILE* is skipped, so an empty unique_ptr is harmless.
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

// A temp file beside the target path, removed unless committed.
class TempOutput {
  public:
    // Use Open, then write through file(), then Commit. If Commit never succeeds, the destructor
    // closes and deletes the temp file, so OUT is left as it was.
    explicit TempOutput(const std::string& target) : target_(target) {}
    ~TempOutput() {
        if (file_)
            std::fclose(file_);
        // path_ is empty only when Open never created a file, so there is nothing to remove.
        if (!path_.empty() && !committed_)
            std::remove(path_.c_str());
    }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Creates the temp file; false with errno set on failure.
    bool Open() {
        // mkstemp replaces the X's to make a unique name, such as out.bin.a1B2c3. Keeping it in
        // OUT's directory lets rename replace OUT in one step.
        std::string tmpl = target_ + ".XXXXXX";
        int fd = mkstemp(tmpl.data());
        if (fd < 0)
            return false;
        path_ = tmpl;
        // mkstemp makes the file private; give it the usual permissions
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        file_ = fdopen(fd, "wb");
        // When fdopen fails, the descriptor is closed here with errno kept across close(). path_
        // is already set, so the destructor still deletes the file.
        if (!file_) {
            int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        return true;
    }
    std::FILE* file() const { return file_; }
    // Closes the temp file and renames it to the target; false with errno set.
    bool Commit() {
        // file_ is cleared first so the destructor never closes the stream a second time. Every
        // failure below leaves committed_ false, and the temp file is removed.
        std::FILE* f = file_;
        file_ = nullptr;
        // Flushing and syncing before rename means OUT never names a file whose data is not yet on
        // disk.
        if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
            int err = errno;
            std::fclose(f);
            errno = err;
            return false;
        }
        // fclose can still fail after a sync, and that also counts as a failed write.
        if (std::fclose(f) != 0)
            return false;
        if (std::rename(path_.c_str(), target_.c_str()) != 0)
            return false;
        committed_ = true;
        return true;
    }

  private:
    std::string target_;
    std::string path_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Reads a whole file; on failure prints "<cmd>: cannot read PATH: reason".
bool ReadFile(const char* cmd, const char* path, std::vector<uint8_t>& out) {
    // Appends to out rather than replacing it. Callers pass an empty vector.
    std::FILE* raw = std::fopen(path, "rb");
    if (!raw) {
        std::fprintf(stderr, "mkupgrade %s: cannot read %s: %s\n", cmd, path, std::strerror(errno));
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> f(raw);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        out.insert(out.end(), buf, buf + n);
    // A zero-length fread means either end of file or an error; ferror tells which.
    if (std::ferror(f.get())) {
        std::fprintf(stderr, "mkupgrade %s: cannot read %s: %s\n", cmd, path, std::strerror(errno));
        return false;
    }
    return true;
}

void WriteError(const char* cmd, const std::string& path) {
    std::fprintf(stderr, "mkupgrade %s: cannot write %s: %s\n", cmd, path.c_str(),
                 std::strerror(errno));
}

int Usage(const char* cmd, const char* problem, const char* usage) {
    std::fprintf(stderr, "mkupgrade %s: %s\n%s", cmd, problem, usage);
    return 2;
}

// What explode_sys's result means, for the error line.
const char* ExplodeReason(unsigned rc) {
    // Maps explode_sys's return codes to a reason. Codes not listed get a general message.
    switch (rc) {
    case CMP_INVALID_DICTSIZE:
        return "dictionary size byte is not 4, 5 or 6";
    case CMP_INVALID_MODE:
        return "literal coding byte is neither 0 nor 1";
    case CMP_BAD_DATA:
        return "stream is 4 bytes or shorter";
    case CMP_ABORT:
        return "stream ends before its end code";
    case CMP_BAD_STREAM:
        return "a copy reaches before the start of the data";
    default:
        return "the decoder failed";
    }
}

// Feeds explode_sys from memory and writes its output to a file.
struct ExpandJob {
    const std::vector<uint8_t>* in;
    // Count of input bytes already handed to the decoder.
    size_t offset;
    std::FILE* out;
    // Set by the first failed write and never cleared, with write_errno holding that write's
    // errno.
    bool write_failed;
    int write_errno;
};

// Gives the decoder up to *size bytes and shrinks *size at the end of the input. For example, with
// 10 bytes left and 4096 asked, it returns 10, and the next call returns 0.
unsigned ReadJob(char* buf, unsigned* size, void* param) {
    ExpandJob* job = static_cast<ExpandJob*>(param);
    size_t left = job->in->size() - job->offset;
    if (left < *size)
        *size = static_cast<unsigned>(left);
    std::memcpy(buf, job->in->data() + job->offset, *size);
    job->offset += *size;
    return *size;
}

void WriteJob(char* buf, unsigned* size, void* param) {
    ExpandJob* job = static_cast<ExpandJob*>(param);
    // After one failed write the rest of the output is dropped, so the first error is the one
    // reported.
    if (job->write_failed)
        return;
    if (std::fwrite(buf, 1, *size, job->out) != *size) {
        job->write_failed = true;
        job->write_errno = errno;
    }
}

} // namespace

// mkupgrade compress [--ascii] [--dict 1024|2048|4096] IN OUT
int CmdCompress(int argc, char** argv) {
    const char* cmd = "compress";
    int coding = CMP_BINARY;
    // Defaults are binary coding and dictionary code 6. The --dict sizes 1024, 2048 and 4096 map
    // to codes 4, 5 and 6.
    int dict_bits = 6;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--ascii") {
            coding = CMP_ASCII;
        } else if (a == "--dict") {
            if (i + 1 >= argc)
                return Usage(cmd, "--dict needs a size", kCompressUsage);
            std::string v = argv[++i];
            if (v == "1024")
                dict_bits = 4;
            else if (v == "2048")
                dict_bits = 5;
            else if (v == "4096")
                dict_bits = 6;
            else
                return Usage(cmd, ("bad dictionary size '" + v + "'").c_str(), kCompressUsage);
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(cmd, ("unknown option '" + a + "'").c_str(), kCompressUsage);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        return Usage(cmd, "needs IN and OUT", kCompressUsage);

    std::vector<uint8_t> data;
    if (!ReadFile(cmd, files[0], data))
        return 2;
    // The whole input is held in memory and compressed in a single call.
    std::vector<uint8_t> stream = dcl_implode(data.data(), data.size(), coding, dict_bits);
    TempOutput out(files[1]);
    // The checks short-circuit, so Commit runs only after a full write. Any failure gives one
    // error line, and the destructor removes the temp file.
    if (!out.Open() || std::fwrite(stream.data(), 1, stream.size(), out.file()) != stream.size() ||
        !out.Commit()) {
        WriteError(cmd, files[1]);
        return 2;
    }
    return 0;
}

// mkupgrade expand IN OUT
int CmdExpand(int argc, char** argv) {
    const char* cmd = "expand";
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        // A lone "-" is taken as a file name; any other argument starting with '-' is an unknown
        // option.
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return Usage(cmd, (std::string("unknown option '") + argv[i] + "'").c_str(),
                         kExpandUsage);
        files.push_back(argv[i]);
    }
    if (files.size() != 2)
        return Usage(cmd, "needs IN and OUT", kExpandUsage);

    std::vector<uint8_t> stream;
    if (!ReadFile(cmd, files[0], stream))
        return 2;
    TempOutput out(files[1]);
    if (!out.Open()) {
        WriteError(cmd, files[1]);
        return 2;
    }
    ExpandJob job{&stream, 0, out.file(), false, 0};
    // explode_sys keeps its state in this caller-supplied work area of EXP_BUFFER_SIZE bytes.
    std::vector<char> work(EXP_BUFFER_SIZE);
    unsigned rc = explode_sys(ReadJob, WriteJob, work.data(), &job);
    // On a decode error, OUT is untouched: returning without Commit lets the destructor delete the
    // partial temp file.
    if (rc != CMP_NO_ERROR) {
        std::fprintf(stderr, "mkupgrade %s: %s is not a valid DCL stream: %s\n", cmd, files[0],
                     ExplodeReason(rc));
        return 2;
    }
    // A stream can decode fully while the writes fail. errno is restored from the job so the
    // message shows the write's own error.
    if (job.write_failed) {
        errno = job.write_errno;
        WriteError(cmd, files[1]);
        return 2;
    }
    if (!out.Commit()) {
        WriteError(cmd, files[1]);
        return 2;
    }
    return 0;
}
