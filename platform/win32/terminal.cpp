// A password read on the console without echo (see platform/terminal.h): the
// console's input (CONIN$) with echo and Ctrl-C handling off, read one UTF-16
// unit at a time and put into the caller's buffer as UTF-8 at once. Ctrl-Z at
// the start stands for Linux's Ctrl-D.
#include "platform/terminal.h"

#include <cstring>

#include <windows.h>

namespace {

// The console's input with its mode as found, and its output; both restored
// and closed on scope exit.
class QuietConsole {
  public:
    QuietConsole() {
        in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &saved_))
            return;
        DWORD quiet =
            (saved_ | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
        changed_ = SetConsoleMode(in_, quiet) != 0;
    }
    ~QuietConsole() {
        if (changed_)
            SetConsoleMode(in_, saved_);
        if (in_ != INVALID_HANDLE_VALUE)
            CloseHandle(in_);
        if (out_ != INVALID_HANDLE_VALUE)
            CloseHandle(out_);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

    bool Ok() const { return changed_; }
    // One UTF-16 unit; false at the end of input.
    bool Read(wchar_t* c) {
        DWORD got = 0;
        return ReadConsoleW(in_, c, 1, &got, nullptr) && got == 1;
    }
    void Write(const wchar_t* text) {
        DWORD done = 0;
        if (out_ != INVALID_HANDLE_VALUE)
            WriteConsoleW(out_, text, DWORD(wcslen(text)), &done, nullptr);
    }

  private:
    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    DWORD saved_ = 0;
    bool changed_ = false;
};

} // namespace

bool ReadPasswordFromTerminal(const char* prompt, unsigned char* buf, size_t cap, size_t* len,
                              std::string* err) {
    QuietConsole con;
    if (!con.Ok()) {
        *err = "no terminal to ask for the password on";
        return false;
    }
    wchar_t wprompt[256] = L"";
    MultiByteToWideChar(CP_UTF8, 0, prompt, -1, wprompt, 255);
    con.Write(wprompt);
    size_t n = 0;
    bool tooLong = false;
    wchar_t units[2] = {0, 0};
    for (;;) {
        if (!con.Read(&units[0]) || (units[0] == 26 && n == 0) || units[0] == 3) {
            con.Write(L"\r\n"); // end of input, Ctrl-Z, Ctrl-C
            std::memset(buf, 0, cap);
            SecureZeroMemory(units, sizeof units);
            *err = "password entry was given up";
            return false;
        }
        if (units[0] == L'\r' || units[0] == L'\n')
            break;
        int count = 1;
        if (units[0] >= 0xD800 && units[0] <= 0xDBFF && con.Read(&units[1]))
            count = 2; // a character outside the first plane comes in two units
        char bytes[4];
        int m =
            WideCharToMultiByte(CP_UTF8, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
        if (m > 0 && n + size_t(m) <= cap) {
            std::memcpy(buf + n, bytes, size_t(m));
            n += size_t(m);
        } else if (m > 0) {
            tooLong = true; // read on to the line's end, keep nothing of it
        }
        SecureZeroMemory(bytes, sizeof bytes);
    }
    SecureZeroMemory(units, sizeof units);
    con.Write(L"\r\n");
    if (tooLong) {
        std::memset(buf, 0, cap);
        *err = "the password is longer than " + std::to_string(cap) + " bytes";
        return false;
    }
    *len = n;
    return true;
}
