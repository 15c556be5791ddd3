// One file's payload: see builder/image/file_payload.h.
#include "builder/image/file_payload.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <libdeflate.h>
#include <zstd.h>

#include "builder/differ/packed_size.h"
#include "builder/image/expected_bytes.h"
#include "builder/image/stream_expand.h"
#include "dcl/dcl.h"
#include "installer/payload/zstd_frame.h"
#include "installer/ravlo.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The delta step touches the installer's global state (the gauge window); the
// builder's worker threads take turns with it.
std::mutex gDeltaStepLock;

bool ReadFile(const ReleaseFile& f, std::vector<uint8_t>* out, std::string* err) {
    File in(std::fopen(f.path.c_str(), "rb"));
    if (!in) {
        *err = f.path + ": cannot open the file";
        return false;
    }
    out->resize(f.size);
    size_t got = f.size ? std::fread(out->data(), 1, f.size, in.get()) : 0;
    if (got != f.size || std::fgetc(in.get()) != EOF) {
        *err = f.path + ": the file changed while the installer was built";
        return false;
    }
    return true;
}

uint32_t Crc(const std::vector<uint8_t>& b) {
    return static_cast<uint32_t>(libdeflate_crc32(0, b.data(), b.size()));
}

// A read stream over bytes; an empty one is a temp file (fmemopen takes no 0 size).
File ReadStream(const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return File(std::tmpfile());
    return File(fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb"));
}

// A write-only stream that compares what is written with the bytes it expects,
// so checking a delta list keeps no copy of the file it rebuilds.
ssize_t CompareSinkWrite(void* cookie, const char* buf, size_t size) {
    return static_cast<ExpectedBytes*>(cookie)->Take(buf, size) ? static_cast<ssize_t>(size) : -1;
}

File CompareStream(ExpectedBytes* sink) {
    cookie_io_functions_t io{nullptr, CompareSinkWrite, nullptr, nullptr};
    return File(fopencookie(sink, "w", io));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

template <typename T> void PutRecord(std::vector<uint8_t>* out, const T& rec) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
    out->insert(out->end(), p, p + sizeof rec);
}

// Name length with each backslash counted twice.
uint32_t NameLen(const std::string& name) {
    uint32_t n = 0;
    for (char c : name)
        n += c == '\\' ? 2 : 1;
    return n;
}

// The zstd levels of update data: 19 (the smallest output of the regular
// levels) for code; 17 for text, where the higher levels cost more time than
// the builder may spend (at most a quarter more than with DCL). On the bench's
// executable 18 and 19 give 430 and 406 KB (1.1 and 2.4 s); on its TypeScript
// minor release (25 files) 17 and 18 give 2.72 and 2.57 MB of payload, the
// build taking 10.5 and 12.4 s of processor time against DCL's 8.6 s.
constexpr int kZstdLevelCode = 19;
constexpr int kZstdLevelText = 17;

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

bool CompressZstd(const std::vector<uint8_t>& data, std::vector<uint8_t>* block) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        return false;
    const int windowLog = static_cast<int>(ZstdWindowLogFor(data.size()));
    const int level =
        EstimateCoding(data.data(), data.size()) == CMP_ASCII ? kZstdLevelText : kZstdLevelCode;
    for (auto [param, value] : {std::pair{ZSTD_c_compressionLevel, level},
                                {ZSTD_c_windowLog, windowLog},
                                {ZSTD_c_contentSizeFlag, 1},
                                {ZSTD_c_checksumFlag, 0},
                                {ZSTD_c_dictIDFlag, 0}})
        if (ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), param, value)))
            return false;
    std::vector<uint8_t> out(4 + ZSTD_compressBound(data.size()));
    const size_t n =
        ZSTD_compress2(cctx.get(), out.data() + 4, out.size() - 4, data.data(), data.size());
    cctx.reset();
    if (ZSTD_isError(n))
        return false;
    out.resize(4 + n);
    const uint32_t declared = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(declared >> (8 * i));
    // Checked as the installer takes it: its own checks and its own decoder.
    if (CheckZstdFrame(out.data() + 4, n, declared) != nullptr)
        return false;
    std::vector<uint8_t> back(data.size());
    if (!ExpandZstdFrame(out.data() + 4, n, back.data(), back.size()) || back != data)
        return false;
    block->swap(out);
    return true;
}

} // namespace

bool CompressUpdateData(const std::vector<uint8_t>& data, std::vector<uint8_t>* block,
                        Coder coder) {
    if (coder == Coder::kZstd)
        return CompressZstd(data, block);
    std::vector<uint8_t> best = dcl_implode(data.data(), data.size(), CMP_BINARY, 6);
    // Huffman-coded literals pay off on text. On large data a sample decides
    // whether the second full compression is worth its time.
    constexpr size_t kSample = 256 * 1024;
    bool tryAscii = true;
    if (data.size() > 4 * kSample) {
        std::vector<uint8_t> b = dcl_implode(data.data(), kSample, CMP_BINARY, 6);
        std::vector<uint8_t> a = dcl_implode(data.data(), kSample, CMP_ASCII, 6);
        tryAscii = a.size() < b.size();
    }
    if (tryAscii) {
        std::vector<uint8_t> ascii = dcl_implode(data.data(), data.size(), CMP_ASCII, 6);
        if (ascii.size() < best.size())
            best.swap(ascii);
    }
    if (!StreamExpandsTo(best.data(), best.size(), data.data(), data.size()))
        return false;
    // The declared size goes in front of the stream in place: the stream may be
    // as large as the data, and a second copy of it would cost that much again.
    std::vector<uint8_t> declared;
    PutU32(&declared, static_cast<uint32_t>(data.size()));
    best.insert(best.begin(), declared.begin(), declared.end());
    block->swap(best);
    return true;
}

bool DeltaListReproduces(const std::vector<uint8_t>& oldFile, const std::vector<uint8_t>& newFile,
                         const DeltaList& list, const FILEENTRY& fe) {
    std::lock_guard<std::mutex> lock(gDeltaStepLock);
    for (bool upgrade : {true, false}) {
        const std::vector<uint8_t>& source = upgrade ? oldFile : newFile;
        const std::vector<uint8_t>& target = upgrade ? newFile : oldFile;
        ExpectedBytes sink{target.data(), target.size()};
        File src = ReadStream(source);
        File out = CompareStream(&sink);
        if (!src || !out)
            return false;
        FILEENTRY copy = fe;
        BOOL ok = upgrade ? UpgradeFile(src.get(), out.get(), list.data.data(),
                                        static_cast<ULONG>(list.data.size()), &copy)
                          : RevertFile(src.get(), out.get(), list.data.data(),
                                       static_cast<ULONG>(list.data.size()), &copy);
        if (!ok || std::fflush(out.get()) != 0 || !sink.Matched())
            return false;
    }
    return true;
}

bool MakeFilePayload(const PlannedFile& file, const DiffOptions& options, FilePayload* out,
                     std::string* err) {
    *out = FilePayload();
    std::vector<uint8_t> oldBytes, newBytes;
    if (file.oldFile && !ReadFile(*file.oldFile, &oldBytes, err))
        return false;
    if (file.newFile && !ReadFile(*file.newFile, &newBytes, err))
        return false;
    const std::string& where = file.newFile ? file.newFile->path : file.oldFile->path;

    FILEENTRY& fe = out->fe;
    fe.dwOperand = file.operand;
    fe.dwDir = file.dir;
    fe.dwOldSize = file.oldFile ? file.oldFile->size : 0;
    fe.dwNewSize = file.newFile ? file.newFile->size : 0;
    fe.dwOldCksm = file.oldFile ? Crc(oldBytes) : CKSM_NONE;
    fe.dwNewCksm = file.newFile ? Crc(newBytes) : CKSM_NONE;
    fe.dwOldDate = file.oldFile ? file.oldFile->mtime : 0;
    fe.dwNewDate = file.newFile ? file.newFile->mtime : 0;
    fe.dwTotalDeltas = 0;

    std::vector<uint8_t> data;
    if (file.operand == OP_PATCHED) {
        DeltaList list;
        if (!MakeDeltaList(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(),
                           file.number, &list, options)) {
            *err = where + ": too large to diff (or out of memory)";
            return false;
        }
        fe.dwTotalDeltas = list.records;
        if (!DeltaListReproduces(oldBytes, newBytes, list, fe)) {
            *err = where + ": the delta list does not reproduce both releases (a builder fault)";
            return false;
        }
        data = std::move(list.data);
        // The files are not needed any more: compression gets their memory.
        std::vector<uint8_t>().swap(oldBytes);
        std::vector<uint8_t>().swap(newBytes);
    } else if (file.operand == OP_WHOLE) {
        // Whole files: the old content is of no concern.
        fe.dwOldCksm = CKSM_NONE;
        fe.dwOldDate = 0;
        data = std::move(newBytes);
    }
    if (data.size() > 0xFFFFFFFFull) {
        *err = where + ": update data larger than 4 GiB";
        return false;
    }
    out->expandedSize = data.size();
    if (file.operand != OP_REMOVED && !CompressUpdateData(data, &out->updateBlock, options.coder)) {
        *err = where + ": the compressed update data does not expand back (a builder fault)";
        return false;
    }

    VERSIONITEM& vi = out->item;
    vi.dwNameLen = NameLen(file.name);
    vi.dwOperand = fe.dwOperand;
    vi.dwDir = fe.dwDir;
    vi.dwOldChecksum = fe.dwOldCksm;
    vi.dwNewChecksum = fe.dwNewCksm;
    vi.dwFileEntry = file.number;

    out->entryBlock.assign(file.name.begin(), file.name.end());
    out->entryBlock.push_back(0);
    PutRecord(&out->entryBlock, fe);
    FILEMODES fm{FILEMODES_MARKER, file.oldFile ? file.oldFile->mode : FILEMODE_NONE,
                 file.newFile ? file.newFile->mode : FILEMODE_NONE};
    PutRecord(&out->entryBlock, fm);
    return true;
}
