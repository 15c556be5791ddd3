// Bounded "%s" expansion for texts built from message strings (see text_format.h).
#include "installer/shell/text_format.h"

#include <cstring>

namespace {

// Appends up to n characters of p to the buffer, keeping room for the terminator.
void Append(char* lpBuffer, size_t cbBuffer, size_t& len, const char* p, size_t n) {
    size_t room = cbBuffer - 1 - len;
    if (n > room)
        n = room;
    std::memcpy(lpBuffer + len, p, n);
    len += n;
}

} // namespace

size_t FormatText(char* lpBuffer, size_t cbBuffer, const char* lpFormat,
                  std::initializer_list<const char*> args) {
    if (lpBuffer == nullptr || cbBuffer == 0)
        return 0;
    size_t len = 0;
    auto next = args.begin();
    for (const char* p = lpFormat ? lpFormat : ""; *p != '\0' && len + 1 < cbBuffer; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* arg = "";
            if (next != args.end()) {
                if (*next != nullptr)
                    arg = *next;
                ++next;
            }
            Append(lpBuffer, cbBuffer, len, arg, std::strlen(arg));
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            Append(lpBuffer, cbBuffer, len, "%", 1);
            ++p;
        } else {
            Append(lpBuffer, cbBuffer, len, p, 1);
        }
    }
    lpBuffer[len] = '\0';
    return len;
}
