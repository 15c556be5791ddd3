// The parts of a PE file that an Authenticode signature rewrites: see
// platform/pe_layout.h. Reads headers only, every offset checked against the file.
#include "platform/pe_layout.h"

namespace {

// Joins the bytes at p and p + 1 with the first as the low byte; the caller makes sure both lie
// inside the file, and Le32 builds four bytes from two such halves.
uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// True when [at, at + n) lies inside file.
bool Inside(std::span<const uint8_t> file, uint64_t at, uint64_t n) {
    // Tests at against the size first, so the subtraction cannot wrap, and compares n with the
    // room left rather than at + n with the size, so no sum can overflow: with 100 bytes, at 96
    // and n 4 pass, n 5 does not.
    return at <= file.size() && n <= file.size() - at;
}

constexpr size_t kLfanew = 0x3C;
constexpr uint32_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr size_t kSecurityIndex = 4;

} // namespace

ExecutableKind KindOfExecutable(std::span<const uint8_t> file) {
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
        return ExecutableKind::kElf;
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z')
        return ExecutableKind::kWindows;
    return ExecutableKind::kOther;
}

const char* ExecutableKindText(ExecutableKind kind) {
    switch (kind) {
    case ExecutableKind::kElf:
        return "Linux (ELF)";
    case ExecutableKind::kWindows:
        return "Windows (PE)";
    case ExecutableKind::kOther:
        break;
    }
    return "unknown";
}

PeSignedFields PeSigningFields(std::span<const uint8_t> file) {
    PeSignedFields fields;
    if (KindOfExecutable(file) != ExecutableKind::kWindows || !Inside(file, kLfanew, 4))
        return fields;
    uint64_t pe = Le32(file.data() + kLfanew);
    // Twenty-six bytes: the four of "PE\0\0", the twenty of the file header, and the two of the
    // optional header's magic read just below.
    if (!Inside(file, pe, 24 + 2) || file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 ||
        file[pe + 3] != 0)
        return fields;
    uint64_t opt = pe + 24;
    uint32_t magic = Le16(file.data() + opt);
    if (magic != kPe32 && magic != kPe32Plus)
        return fields;
    // Offsets are kept in 64 bits, so a large e_lfanew cannot wrap. With "PE\0\0" at 0x80 in a
    // PE32 file, opt is 0x98, the count lies at 0xF4, the directory at 0xF8, and the security
    // entry at 0x118 (opt + 128).
    uint64_t count = opt + (magic == kPe32 ? 92 : 108);
    uint64_t dirs = count + 4;
    if (!Inside(file, opt + 64, 4) || !Inside(file, count, 4))
        return fields;
    fields.checksum = static_cast<size_t>(opt + 64);
    // The security entry is set only when the directory has more than four entries and its eight
    // bytes are in the file; otherwise it stays 0 while checksum is kept.
    if (Le32(file.data() + count) > kSecurityIndex && Inside(file, dirs + 8 * kSecurityIndex, 8))
        fields.security = static_cast<size_t>(dirs + 8 * kSecurityIndex);
    return fields;
}

bool PeHasCertificateTable(std::span<const uint8_t> file) {
    PeSignedFields fields = PeSigningFields(file);
    // A non-zero security offset means PeSigningFields found all eight bytes inside the file, so
    // both reads are in range.
    return fields.security != 0 && (Le32(file.data() + fields.security) != 0 ||
                                    Le32(file.data() + fields.security + 4) != 0);
}

size_t PeCoveredSize(std::span<const uint8_t> file) {
    PeSignedFields fields = PeSigningFields(file);
    if (fields.security == 0)
        return file.size();
    uint64_t at = Le32(file.data() + fields.security);
    uint64_t size = Le32(file.data() + fields.security + 4);
    // The table must start after the entry itself and end exactly where the file ends. With 10000
    // bytes, at 9000 and size 1000 give 9000; size 900 gives the whole 10000.
    if (at == 0 || size == 0 || at > file.size() || size != file.size() - at ||
        at < fields.security + 8)
        return file.size();
    return static_cast<size_t>(at);
}
