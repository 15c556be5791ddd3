// Reading a password on the controlling terminal without echo (for the
// builder's password-protected signing keys).
#ifndef UPRAVLO_PLATFORM_TERMINAL_H
#define UPRAVLO_PLATFORM_TERMINAL_H

#include <cstddef>
#include <string>

// Shows prompt on the controlling terminal, reads one line with echo and
// signals off, and puts it (without its line end) into buf, at most cap bytes,
// its length into *len. Nothing is buffered on the way: the caller's buffer is
// the only copy. The terminal's settings come back whatever happens. False
// with *err when there is no terminal, the line is longer than cap, or typing
// was given up (Ctrl-C, or Ctrl-D at the start).
bool ReadPasswordFromTerminal(const char* prompt, unsigned char* buf, size_t cap, size_t* len,
                              std::string* err);

#endif
