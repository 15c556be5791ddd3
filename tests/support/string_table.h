// Test helper: the bytes of a message string-table block (RC_TYPE_STRING,
// RC_NAME_STRINGS): a u32 count, then per string a u32 length and its bytes.
#ifndef UPRAVLO_TESTS_SUPPORT_STRING_TABLE_H
#define UPRAVLO_TESTS_SUPPORT_STRING_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> StringTableBlock(const std::vector<std::string>& strings) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(strings.size()));
    for (const std::string& s : strings) {
        put(uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

#endif
