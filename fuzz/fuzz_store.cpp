// Fuzz target: arbitrary bytes handed to the payload store reader, which must
// accept them as a sound store or refuse them, and never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StoreReader reader;
    if (reader.Parse(data, size) != STORE_OK)
        return 0;
    unsigned sum = 0;
    for (const StoreEntry& e : reader.Entries()) {
        std::span<const uint8_t> block;
        if (reader.Find(e.type, e.name, &block))
            for (uint8_t b : block)
                sum += b;
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
