// Manifest, build info, labels and the self-check sum: see builder/image/installer_image.h.
#include "builder/image/installer_image.h"

#include <cstring>

#include "installer/shell/integrity.h"

// The checks run in order, so an empty label reports that it is empty, and an overlong one reports
// its length before any character is looked at. Each byte is taken unsigned, so bytes from 0x80 up
// pass and only '|', 0x00 to 0x1F and 0x7F are refused.
const char* BadLabel(const std::string& label) {
    if (label.empty())
        return "the label is empty";
    if (label.size() > LABEL_MAX)
        return "the label is longer than 28 characters";
    for (unsigned char c : label) {
        if (c == '|')
            return "the label holds '|', which ends a label in the manifest";
        if (c < 0x20 || c == 0x7F)
            return "the label holds a control character";
    }
    return nullptr;
}

// Fills bytes 0 to 28 with '|' first, then lays the text over them. A 5-character label leaves '|'
// in bytes 5 to 28. Text past 29 bytes is cut, so labels should first pass BadLabel.
void PutLabel(char field[30], const std::string& label) {
    std::memset(field, '|', 29);
    std::memcpy(field, label.data(), label.size() < 29 ? label.size() : 29);
    field[29] = '\0';
}

std::vector<uint8_t> ManifestBlock(const VERSIONENTRY& head,
                                   const std::vector<ManifestItem>& items) {
    // The header's raw bytes start the block, in host byte order with any padding the struct has.
    // Items follow back to back with no alignment between them.
    std::vector<uint8_t> block(reinterpret_cast<const uint8_t*>(&head),
                               reinterpret_cast<const uint8_t*>(&head) + sizeof head);
    for (const ManifestItem& mi : items) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&mi.item);
        block.insert(block.end(), p, p + sizeof mi.item);
        block.insert(block.end(), mi.name.begin(), mi.name.end());
        block.push_back(0);
    }
    return block;
}

std::vector<uint8_t> BuildInfoBlock(std::time_t when) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // gmtime_r gives the broken-down time in UTC, not local time.
    gmtime_r(&when, &tm);
    char text[BUILDINFO_SIZE + 1];
    int year = tm.tm_year + 1900;
    // A year outside four digits falls back to 1970 so the text keeps its fixed width.
    if (year < 0 || year > 9999)
        year = 1970;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %s %2d %04d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  kMonths[tm.tm_mon % 12], tm.tm_mday, year);
    // Keeps exactly BUILDINFO_SIZE bytes and drops the NUL that snprintf wrote after them.
    return std::vector<uint8_t>(text, text + BUILDINFO_SIZE);
}

uint32_t SelfCheckSum(const uint8_t* file, size_t size, size_t offset) {
    return SumCoveredBytes(file, size, static_cast<ULONG>(offset), NULLHANDLE);
}

bool StampSelfCheck(std::vector<uint8_t>* file) {
    // The file must reach at least four bytes past the MZ self-check offset before SelfCheckOffset
    // reads it.
    if (file->size() < SELFCHECK_OFFSET_MZ + 4)
        return false;
    size_t offset = SelfCheckOffset(file->data());
    uint32_t sum = SelfCheckSum(file->data(), file->size(), offset);
    // Stores the sum little-endian: 0x01020304 becomes 04 03 02 01. The sum skips these four
    // bytes, so writing them does not change it.
    for (int i = 0; i < 4; ++i)
        (*file)[offset + i] = static_cast<uint8_t>(sum >> (8 * i));
    return true;
}
