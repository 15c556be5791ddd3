// Fuzz target: the differ on any pair of files. Every list it makes must follow
// the payload rules and give back both files through the installer's own delta
// step, in both directions.
//
// Input layout: byte 0 and 1 (little-endian) the old file's length (at most
// what follows), then the old file, then the new file. An old length that
// three divides takes the sampled index that large files get.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "builder/differ/delta_rules.h"
#include "builder/differ/differ.h"
#include "builder/image/file_payload.h"

namespace {

uint32_t Crc(const std::vector<uint8_t>& b) {
    return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t oldLen = data[0] | data[1] << 8;
    if (oldLen > size - 2)
        oldLen = size - 2;
    std::vector<uint8_t> oldFile(data + 2, data + 2 + oldLen),
        newFile(data + 2 + oldLen, data + size);
    if (oldFile.empty() && newFile.empty())
        return 0;
    DiffOptions options;
    options.minCopyGap = 1 + oldLen % 97;
    if (oldLen % 3 == 0)
        options.realign.suffixIndexMax = 0; // the sampled index, as large files get
    DeltaList list;
    if (!MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 1, &list,
                       options))
        std::abort();
    if (!CheckDeltaRules(list.data.data(), list.data.size(), list.records,
                         static_cast<uint32_t>(oldFile.size()),
                         static_cast<uint32_t>(newFile.size()))
             .empty())
        std::abort();
    FILEENTRY fe{};
    fe.dwOperand = OP_PATCHED;
    fe.dwDir = DIR_PROGRAM;
    fe.dwOldSize = static_cast<uint32_t>(oldFile.size());
    fe.dwNewSize = static_cast<uint32_t>(newFile.size());
    fe.dwOldCksm = Crc(oldFile);
    fe.dwNewCksm = Crc(newFile);
    fe.dwTotalDeltas = list.records;
    if (!DeltaListReproduces(oldFile, newFile, list, fe))
        std::abort();
    return 0;
}
