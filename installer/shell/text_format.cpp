// Bounded "%s" expansion for texts built from message strings (see text_format.h).
#include "installer/shell/text_format.h"

#include <cstring>
#include <string>
#include <vector>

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

namespace {

// FormatText with its texts as an array of n.
size_t FormatArgs(char* lpBuffer, size_t cbBuffer, const char* lpFormat, const char* const* args,
                  size_t n) {
    if (lpBuffer == nullptr || cbBuffer == 0)
        return 0;
    size_t len = 0, next = 0;
    for (const char* p = lpFormat ? lpFormat : ""; *p != '\0' && len + 1 < cbBuffer; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* arg = next < n && args[next] != nullptr ? args[next] : "";
            ++next;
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

} // namespace

size_t FormatText(char* lpBuffer, size_t cbBuffer, const char* lpFormat,
                  std::initializer_list<const char*> args) {
    return FormatArgs(lpBuffer, cbBuffer, lpFormat, args.begin(), args.size());
}

size_t FormatTextShorteningPath(char* lpBuffer, size_t cbBuffer, const char* lpFormat,
                                std::initializer_list<const char*> args) {
    if (lpBuffer == nullptr || cbBuffer == 0)
        return 0;
    // The whole text, to learn how much is too much.
    size_t cbWhole = 1 + (lpFormat ? std::strlen(lpFormat) : 0);
    for (const char* a : args)
        cbWhole += a ? std::strlen(a) : 0;
    std::vector<char> whole(cbWhole);
    const size_t len = FormatText(whole.data(), whole.size(), lpFormat, args);
    if (len < cbBuffer || args.size() == 0 || *args.begin() == nullptr)
        return FormatText(lpBuffer, cbBuffer, lpFormat, args);
    const std::string path = *args.begin();
    const size_t excess = len - (cbBuffer - 1) + 3; // and room for "..."
    const size_t cut = excess < path.size() ? path.find('/', excess) : std::string::npos;
    if (cut == std::string::npos)
        return FormatText(lpBuffer, cbBuffer, lpFormat, args);
    const std::string shorter = "..." + path.substr(cut);
    std::vector<const char*> texts(args.begin(), args.end());
    texts[0] = shorter.c_str();
    return FormatArgs(lpBuffer, cbBuffer, lpFormat, texts.data(), texts.size());
}
