// Windows name rules: see builder/tree/windows_names.h.
#include "builder/tree/windows_names.h"

#include "builder/tree/name_rules.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <map>
#include <set>

namespace {

// The base name is uppercased for ASCII only: "com1.txt" gives "COM1", a device; "COM0" and
// "CONSOLE" are not.
bool IsReservedDevice(const std::string& part) {
    // The base name: up to the first dot ("CON.tar.gz" is CON too).
    std::string base = part.substr(0, part.find('.'));
    for (char& c : base)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// The C library's UTF-8 locale, for towupper_l; null when there is none.
locale_t Utf8Locale() {
    // Made once, on the first call, and kept for the life of the process; newlocale gives
    // (locale_t)0 when C.UTF-8 is missing.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// One UTF-8 sequence at s[i] into *cp and its length; 0 when it is none.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
    // continuation byte or 0xF8 and above gives 0.
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
    // A sequence cut short by the end of the string is not decoded.
    if (n == 0 || i + n > s.size())
        return 0;
    // Keeps the lead byte's value bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        v = v << 6 | (t & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 decodes to 0, below kMin[2] = 0x80), values past 0x10FFFF and
    // UTF-16 surrogates.
    if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

// The inverse of DecodeUtf8, for values up to 0x10FFFF.
void EncodeUtf8(uint32_t v, std::string* out) {
    if (v < 0x80) {
        *out += static_cast<char>(v);
    } else if (v < 0x800) {
        *out += static_cast<char>(0xC0 | v >> 6);
        *out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        *out += static_cast<char>(0xE0 | v >> 12);
        *out += static_cast<char>(0x80 | (v >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | v >> 18);
        *out += static_cast<char>(0x80 | (v >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (v >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

} // namespace

const char* BrokenWindowsPart(const std::string& part) {
    for (unsigned char c : part) {
        if (c < 0x20 || c == 0x7F)
            return "the name has a control character, which Windows does not allow in a name";
        // A NUL byte is refused above, so strchr never matches the string's terminator.
        if (std::strchr("<>:\"|?*\\", c) != nullptr)
            return "the name has one of < > : \" | ? * \\, which Windows does not allow in a name";
    }
    if (!part.empty() && (part.back() == '.' || part.back() == ' '))
        return "the name ends in a dot or a space, which Windows drops from a name";
    if (IsReservedDevice(part))
        return "the name is a Windows device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, "
               "with any extension)";
    return nullptr;
}

// Splits on backslashes only. *part is left holding the part that breaks a rule, for the message.
const char* BrokenWindowsName(const std::string& name, std::string* part) {
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        *part = name.substr(start, end == std::string::npos ? end : end - start);
        if (const char* why = BrokenWindowsPart(*part))
            return why;
        if (end == std::string::npos)
            return nullptr;
        start = end + 1;
    }
}

// Builds a key for grouping names only, never shown: ASCII letters are uppercased directly, other
// code points through towupper_l, and bytes that are not UTF-8 are copied as they are. The key may
// differ in length from the name.
std::string WindowsFolded(const std::string& name) {
    std::string out;
    locale_t loc = Utf8Locale();
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        size_t n = DecodeUtf8(name, i, &cp);
        if (n == 0) { // no UTF-8: the byte as it is
            out += name[i++];
            continue;
        }
        // Without the locale, non-ASCII letters stay as they are, so "é" and "É" are not found to
        // clash.
        uint32_t up = cp < 0x80 ? (cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp)
                      : loc != static_cast<locale_t>(0)
                          ? static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), loc))
                          : cp;
        EncodeUtf8(up, &out);
        i += n;
    }
    return out;
}

std::vector<CaseClash> CaseClashes(const std::vector<std::pair<uint32_t, std::string>>& names) {
    // Every file and folder name once, then grouped by its folded spelling.
    std::set<std::pair<uint32_t, std::string>> spellings;
    // Every folder prefix goes in too, so "Docs\a" and "docs\b" clash on their folders even though
    // the file names differ.
    for (const auto& [dir, name] : names) {
        for (size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
            spellings.insert({dir, name.substr(0, at)});
        spellings.insert({dir, name});
    }
    std::map<std::pair<uint32_t, std::string>, std::vector<std::string>> byFolded;
    // The set is walked in (dir, name) order, so list[0] is the bytewise smallest spelling.
    for (const auto& [dir, name] : spellings)
        byFolded[{dir, WindowsFolded(name)}].push_back(name);
    std::vector<CaseClash> clashes;
    for (const auto& [key, list] : byFolded) {
        if (list.size() < 2)
            continue;
        // Folders clash for every file below them: report the shortest names only.
        const std::string& folded = key.second;
        // "Docs\a" and "docs\a" fold to "DOCS\A". Its parent "DOCS" already has two spellings, so
        // only the folder clash is reported.
        size_t cut = folded.rfind('\\');
        if (cut != std::string::npos) {
            std::string parentFolded = folded.substr(0, cut);
            auto parent = byFolded.find({key.first, parentFolded});
            if (parent != byFolded.end() && parent->second.size() > 1)
                continue;
        }
        // Each further spelling is paired with the first: three spellings give two clashes.
        for (size_t i = 1; i < list.size(); ++i)
            clashes.push_back({key.first, list[0], list[i]});
    }
    return clashes;
}

namespace {

// The path on this machine of the payload name `prefix` (a file's, or a
// folder's) of kind dir in files; empty when no file lies there.
std::string PathOf(const std::vector<ReleaseFile>& files, uint32_t dir, const std::string& prefix) {
    // First file named prefix or lying below it. Its path loses the name's tail: name "sub\a.txt",
    // path "/r/program/sub/a.txt" and prefix "sub" drop 6 characters, giving "/r/program/sub".
    for (const ReleaseFile& f : files)
        if (f.dir == dir && f.name.compare(0, prefix.size(), prefix) == 0 &&
            (f.name.size() == prefix.size() || f.name[prefix.size()] == '\\'))
            return f.path.substr(0, f.path.size() - (f.name.size() - prefix.size()));
    return std::string();
}

} // namespace

bool KeepWindowsNames(const std::vector<ReleaseFile>& oldFiles,
                      const std::vector<ReleaseFile>& newFiles, std::string* err) {
    std::vector<std::pair<uint32_t, std::string>> names;
    // Both releases are pooled, so an old "A.txt" and a new "a.txt" also count as a clash.
    for (const std::vector<ReleaseFile>* files : {&oldFiles, &newFiles})
        for (const ReleaseFile& f : *files) {
            std::string part;
            if (const char* why = BrokenWindowsName(f.name, &part)) {
                *err = ShownName(f.path) + ": \"" + ShownName(part) + "\": " + why +
                       " (a Windows installer)";
                return false;
            }
            names.push_back({f.dir, f.name});
        }
    std::vector<CaseClash> clashes = CaseClashes(names);
    if (clashes.empty())
        return true;
    // Only the first clash goes into the message.
    const CaseClash& c = clashes.front();
    auto where = [&](const std::string& name) {
        // Looked up in the old release first, then the new one, for a spelling only the new
        // release has.
        std::string p = PathOf(oldFiles, c.dir, name);
        return ShownName(p.empty() ? PathOf(newFiles, c.dir, name) : p);
    };
    *err = where(c.first) + " and " + where(c.second) +
           ": names that differ only in letter case are one name on Windows (a Windows "
           "installer)";
    return false;
}
