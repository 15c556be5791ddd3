// Fuzz target: any bytes as an intent journal (UPGRADE.JNL), which recovery
// reads back as outside input. Parsing must never read past the bytes, loop or
// take a journal whose names are not the ones derived from its destinations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "installer/engine/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Journal j;
    if (ParseJournal(reinterpret_cast<const char*>(data), size, &j)) {
        for (const JournalFile& f : j.files) {
            JournalFile named;
            if (!JournalNames(f.k, f.dest.c_str(), &named) || named.backup != f.backup ||
                named.temp != f.temp || named.staging != f.staging || named.keep != f.keep)
                std::abort();
        }
        if (j.bCommitBegun && !j.bPipelineDone)
            std::abort();
    }
    return 0;
}
