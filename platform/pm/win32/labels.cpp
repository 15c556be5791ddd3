// Texts of Win32 controls (see labels.h).
#include "platform/pm/win32/labels.h"

namespace pm::win32 {

std::string NativeLabel(std::string_view text, bool mnemonic) {
    if (!mnemonic)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    bool marked = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A trailing tilde has nothing to mark and is copied as is; "~~" gives one tilde without
        // using up the single marker, so "~~a~b" becomes "~a&b".
        if (c == '~' && i + 1 < text.size()) {
            char next = text[++i];
            if (next != '~' && !marked) {
                out += '&';
                marked = true;
            }
            c = next;
        }
        if (c == '&')
            out += '&';
        out += c;
    }
    return out;
}

} // namespace pm::win32
