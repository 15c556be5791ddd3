// The payload of one planned file: its FILEENTRY and manifest item, the file
// entry block, and the compressed update block, checked before they are kept:
//   - a delta list is applied with the installer's own UpgradeFile and
//     RevertFile and must give back the new and the old file exactly;
//   - every compressed stream is expanded again and must give back its input.
#ifndef UPRAVLO_BUILDER_IMAGE_FILE_PAYLOAD_H
#define UPRAVLO_BUILDER_IMAGE_FILE_PAYLOAD_H

#include <cstdint>
#include <string>
#include <vector>

#include "builder/differ/differ.h"
#include "builder/tree/build_plan.h"
#include "rcformat.h"

struct FilePayload {
    FILEENTRY fe{};
    VERSIONITEM item{};
    std::vector<uint8_t> entryBlock;  // name, NUL, FILEENTRY, FILEMODES
    std::vector<uint8_t> updateBlock; // declared size, stream; empty for removed files
    uint64_t expandedSize = 0;        // bytes the update block expands to
};

// The update block of `data`: a 4-byte declared size, then
//   DCL: a stream with the 4096-byte dictionary and plain literals, or
//        Huffman-coded literals where that stream is smaller;
//   zstd: one frame at level 19 (17 for text) whose window holds the whole block (at most
//        128 MiB), its content size given, no checksum (the installer checks
//        each file's CRC-32).
// False when the stream does not expand back to `data` with the installer's
// own decoder.
bool CompressUpdateData(const std::vector<uint8_t>& data, std::vector<uint8_t>* block,
                        Coder coder = Coder::kDcl);

// Builds and checks the payload of one file. False with *err (one line naming
// the file) when a file cannot be read, has changed since the scan, or the
// payload fails its own check.
bool MakeFilePayload(const PlannedFile& file, const DiffOptions& options, FilePayload* out,
                     std::string* err);

// Applies a delta list with the installer's delta step in both directions and
// compares with the two files. Exposed for tests.
bool DeltaListReproduces(const std::vector<uint8_t>& oldFile, const std::vector<uint8_t>& newFile,
                         const DeltaList& list, const FILEENTRY& fe);

#endif
