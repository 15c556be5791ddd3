// A password read on /dev/tty without echo (see platform/terminal.h).
#include "platform/terminal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal, with its settings as found; both restored on scope exit.
class QuietTerminal {
  public:
    QuietTerminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
        quiet.c_lflag |= ICANON;
        changed_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~QuietTerminal() {
        if (changed_)
            tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (fd_ >= 0)
            close(fd_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool Ok() const { return changed_; }
    int Fd() const { return fd_; }
    void Write(const char* text) {
        if (fd_ >= 0 && write(fd_, text, std::strlen(text)) < 0) {
            // nothing to do about a terminal that takes no output
        }
    }

  private:
    int fd_;
    termios saved_{};
    bool changed_ = false;
};

} // namespace

bool ReadPasswordFromTerminal(const char* prompt, unsigned char* buf, size_t cap, size_t* len,
                              std::string* err) {
    QuietTerminal tty;
    if (!tty.Ok()) {
        *err = "no terminal to ask for the password on";
        return false;
    }
    tty.Write(prompt);
    size_t n = 0;
    bool tooLong = false;
    for (;;) {
        unsigned char c = 0;
        ssize_t got = read(tty.Fd(), &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || (c == 4 && n == 0) || c == 3) { // end of input, Ctrl-D, Ctrl-C
            tty.Write("\n");
            std::memset(buf, 0, cap);
            *err = "password entry was given up";
            return false;
        }
        if (c == '\n' || c == '\r')
            break;
        if (n < cap)
            buf[n++] = c;
        else
            tooLong = true; // read on to the line's end, keep nothing of it
    }
    tty.Write("\n");
    if (tooLong) {
        std::memset(buf, 0, cap);
        *err = "the password is longer than " + std::to_string(cap) + " bytes";
        return false;
    }
    *len = n;
    return true;
}
