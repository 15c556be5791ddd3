// The installer audit behind mkupgrade inspect: see builder/commands/installer_audit.h.
#include "builder/commands/installer_audit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "builder/commands/input_file.h"
#include "builder/differ/delta_rules.h"
#include "builder/image/installer_image.h"
#include "builder/image/message_table.h"
#include "builder/image/stream_expand.h"
#include "builder/tree/name_rules.h"
#include "builder/tree/release_tree.h"
#include "builder/tree/windows_names.h"
#include "dcl/dcl.h"
#include "installer/payload/backup_names.h"
#include "installer/payload/installer_signature.h"
#include "installer/payload/minisign.h"
#include "installer/payload/records.h"
#include "installer/payload/zstd_frame.h"
#include "installer/shell/integrity.h"
#include "platform/store.h"
#include "rcformat.h"

namespace {

// Reads a little-endian 32-bit value byte by byte, so neither host byte order nor alignment
// matters: bytes 01 02 00 00 give 513. p needs four readable bytes.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The string table's entries; false when it runs past its block.
bool ParseStrings(std::span<const uint8_t> b, std::vector<std::string>* out) {
    // The block is a 32-bit count, then that many entries, each a 32-bit length followed by its
    // bytes.
    if (b.size() < 4)
        return false;
    uint32_t count = GetU32(b.data());
    size_t pos = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // Written as size minus pos, which cannot wrap because pos never passes b.size(). A huge
        // count or length therefore fails here instead of overflowing pos.
        if (b.size() - pos < 4)
            return false;
        uint32_t n = GetU32(b.data() + pos);
        pos += 4;
        if (b.size() - pos < n)
            return false;
        // Each string is built with its length, so a NUL inside an entry is kept. Bytes after the
        // last entry are not checked.
        out->emplace_back(reinterpret_cast<const char*>(b.data()) + pos, n);
        pos += n;
    }
    return true;
}

// The label of a 30-byte field, and whether the field is laid out right:
// text, '|' up to byte 28, NUL in byte 29.
bool ReadLabel(const char* field, std::string* label) {
    // The scan stops at the first '|' or NUL within bytes 0 to 28, and the label is what precedes
    // it. For "v1.0" followed by 25 '|' and a NUL, the label is "v1.0".
    size_t i = 0;
    while (i < 29 && field[i] != '|' && field[i] != '\0')
        ++i;
    label->assign(field, i);
    // An empty label fails, as does a byte 29 that is not NUL. A NUL that ends the text early
    // fails in the padding check below.
    if (i == 0 || field[29] != '\0')
        return false;
    for (size_t j = i; j < 29; ++j)
        if (field[j] != '|')
            return false;
    return BadLabel(*label) == nullptr;
}

// Expands an update block (a DCL stream or a zstd frame, *zstd tells which);
// a reason when it does not expand to its declared size.
const char* Expand(std::span<const uint8_t> block, std::vector<uint8_t>* out, bool* zstd) {
    out->clear();
    *zstd = false;
    // Four bytes of little-endian declared size come before the stream, and the stream needs at
    // least two bytes more.
    if (block.size() < 4 + 2)
        return "shorter than its declared size and stream header";
    uint32_t declared = GetU32(block.data());
    const uint8_t* stream = block.data() + 4;
    const size_t size = block.size() - 4;
    *zstd = IsZstdStream(stream, size);
    const char* why = nullptr;
    switch (*zstd ? ExpandZstdStream(stream, size, declared, out, &why)
                  : ExpandStream(stream, size, declared, out)) {
    case ExpandResult::kDamaged:
        return why != nullptr ? why : "its compressed stream is damaged";
    case ExpandResult::kTooLong:
        return "it expands to more than its declared size";
    case ExpandResult::kOk:
        break;
    }
    // Output past the declared size has already come back as kTooLong, so only short output is
    // left to catch here: declared 100 with 90 bytes out gives this reason.
    if (out->size() != declared)
        return "it expands to less than its declared size";
    return nullptr;
}

// "644", or "-" for FILEMODE_NONE.
std::string ModeText(uint32_t mode) {
    char text[16];
    // Only the FILEMODE_BITS part is printed, as at least three octal digits: mode 0644 prints
    // "644". FILEMODE_NONE is tested on the whole value.
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & FILEMODE_BITS));
    return mode == FILEMODE_NONE ? "-" : text;
}

// The modes of one file entry block into report->modes, and their broken rules.
void InspectModes(std::span<const uint8_t> block, const FILEENTRY& fe, const std::string& where,
                  InspectReport* r) {
    FILEMODES fm;
    // ReadFileModes fails both when the block carries no modes, which is allowed, and when the
    // modes are damaged. The code below tells the two apart.
    if (!ReadFileModes(block.data(), static_cast<ULONG>(block.size()), &fm)) {
        // The marker alone, with modes that are no permission bits: damaged.
        const void* nul = std::memchr(block.data(), 0, block.size());
        // The marker is looked for sizeof(FILEENTRY) bytes past the block's first NUL. With no
        // NUL, at equals the block size and no marker is read.
        size_t at = nul == nullptr
                        ? block.size()
                        : static_cast<const uint8_t*>(nul) - block.data() + 1 + sizeof(FILEENTRY);
        uint32_t marker = 0;
        // The bounds test keeps the four-byte read inside the block. When there is no room, marker
        // stays 0 and nothing is reported.
        if (at <= block.size() && block.size() - at >= sizeof marker)
            std::memcpy(&marker, block.data() + at, sizeof marker);
        if (marker == FILEMODES_MARKER)
            r->broken.push_back(where + ": the modes are cut short or are not permission bits");
        return;
    }
    r->modes.push_back(where + ": " + ModeText(fm.dwOldMode) + " -> " + ModeText(fm.dwNewMode));
    // A file is absent from the old release when it is a whole file with zero old size and no old
    // checksum. It is absent from the new release when it is removed.
    bool oldAbsent = fe.dwOperand == OP_WHOLE && fe.dwOldSize == 0 && fe.dwOldCksm == CKSM_NONE;
    bool newAbsent = fe.dwOperand == OP_REMOVED;
    // The new mode must be FILEMODE_NONE exactly when the file is removed; each direction of a
    // mismatch gets its own message.
    if ((fm.dwNewMode == FILEMODE_NONE) != newAbsent)
        r->broken.push_back(where + (newAbsent ? ": a removed file has a new mode"
                                               : ": the new release's mode is missing"));
    // Only one direction is checked here: a missing old mode needs an absent old file, but an
    // absent old file that has a mode passes.
    if (fm.dwOldMode == FILEMODE_NONE && !oldAbsent)
        r->broken.push_back(where + ": the old release's mode is missing");
}

// "file k (FOLDER/NAME)", the name shown on one line.
std::string FileName(uint32_t k, uint32_t dir, const std::string& name) {
    return "file " + std::to_string(k) + " (" + ShownPayloadName(dir, name) + ")";
}

// Operand 5: records one after another from the new file's start to its end.
bool CoversWithoutGaps(const std::vector<uint8_t>& data, uint32_t total, uint32_t newSize) {
    // pos advances as ReadDeltaEntry reads the records. at is the end of what the records so far
    // cover; it is 64-bit so the sum of sizes cannot wrap.
    ULONG pos = 0;
    uint64_t at = 0;
    for (uint32_t i = 0; i < total; ++i) {
        DELTAENTRY de;
        if (!ReadDeltaEntry(data.data(), static_cast<ULONG>(data.size()), &pos, &de, nullptr))
            return false;
        // After the first record, a record with zero offset and zero size counts as standing at
        // the new file's end.
        uint64_t dst = de.dwDstOffset == 0 && de.dwDstSize == 0 && i > 0 ? newSize : de.dwDstOffset;
        // Each record with a size must start where the previous one ended; zero-size records may
        // stand anywhere. With newSize 100, (0,40) then (40,60) passes, while (0,40) then (50,50)
        // fails at 50.
        if (dst != at && !(de.dwDstSize == 0))
            return false;
        at += de.dwDstSize;
    }
    // The records must also reach the end: (0,40) alone with newSize 100 ends at 40 and fails.
    return at == newSize;
}

} // namespace

// Resets the report and reads the file. On a read failure only the reason is recorded, and
// readable keeps its reset value.
void InspectInstaller(const std::string& path, InspectReport* r) {
    *r = InspectReport();
    FileImage image;
    std::string err;
    if (!ReadInputFile(path, &image, &err)) {
        r->broken.push_back(err);
        return;
    }
    InspectInstallerBytes(image.Bytes().data(), image.Bytes().size(), r);
}

// Goes on after most broken rules, so one report lists them all. It stops early only when the
// store or the manifest cannot be read, because every later check looks its blocks up through
// them.
void InspectInstallerBytes(const uint8_t* bytes, size_t size, InspectReport* r) {
    *r = InspectReport();
    auto broken = [&](const std::string& why) { r->broken.push_back(why); };
    std::span<const uint8_t> file(bytes, size);
    r->readable = true;
    r->fileBytes = file.size();
    r->kind = KindOfExecutable(file);
    // The bytes past what PeCoveredSize reports; CmdVerify takes a nonzero difference to mean an
    // Authenticode signature.
    r->authenticodeBytes = file.size() - PeCoveredSize(file);

    // Self-check sum.
    if (file.size() < SELFCHECK_OFFSET_MZ + 4) {
        broken("the file is too short to hold the self-check sum");
    } else {
        // The little-endian value stored at the offset SelfCheckOffset picks must equal what
        // SelfCheckSum computes over the file.
        size_t offset = SelfCheckOffset(file.data());
        if (SelfCheckSum(file.data(), file.size(), offset) != GetU32(file.data() + offset))
            broken("the self-check sum does not match the file");
    }

    StoreReader store;
    StoreStatus status = store.Parse(file.data(), file.size());
    r->store = status;
    if (status != STORE_OK) {
        broken(std::string("payload store: ") + StoreStatusText(status));
        return;
    }
    r->storeStart = store.StoreStart();

    // Signature: only its form; whether it holds needs the key.
    std::span<const uint8_t> sigBlock;
    // A missing signature is no broken rule here. Only a present block's form is checked, and its
    // key id and trusted comment go into the report.
    if (FindEmbeddedSignature(store, &sigBlock)) {
        r->isSigned = true;
        MinisignSignature sig;
        std::string why;
        std::string_view text(reinterpret_cast<const char*>(sigBlock.data()), sigBlock.size());
        if (!ParseMinisignSignature(text, &sig, &why)) {
            broken("the signature block is not a minisign signature: " + why);
        } else {
            if (!sig.prehashed)
                broken("the signature block holds a legacy (\"Ed\") signature, not a hashed one");
            r->signatureKeyId = MinisignKeyIdText(sig.keyId);
            r->trustedComment = PrintableComment(sig.trustedComment);
        }
    }

    // Message strings.
    std::vector<std::string> strings;
    std::span<const uint8_t> block;
    if (!store.Find(RC_TYPE_STRING, RC_NAME_STRINGS, &block)) {
        broken("the message string table is missing");
    } else if (!ParseStrings(block, &strings)) {
        broken("the message string table runs past its block");
        strings.clear();
    } else {
        size_t loaded = 0;
        // Counts the leading strings that are neither empty nor start with NUL: with string 5
        // empty, five load even if later strings are fine.
        while (loaded < strings.size() && !strings[loaded].empty() &&
               strings[loaded].find('\0') != 0)
            ++loaded;
        if (loaded < MESSAGE_STRINGS)
            broken("message strings: only " + std::to_string(loaded) + " of 41 load (0 to 40)");
        // Strings 0 and 1 differ per installer (the labels and the reference name) and are checked
        // elsewhere. From 2 on, each must equal its fixed text.
        for (int n = 2; n < MESSAGE_STRINGS && n < static_cast<int>(strings.size()); ++n)
            if (strings[n] != FixedMessageString(n))
                broken("message string " + std::to_string(n) + " is not the installer's text");
        for (size_t n = 0; n < strings.size() && n < MESSAGE_STRINGS; ++n)
            if (strings[n].size() > 255)
                broken("message string " + std::to_string(n) + " is longer than 255 characters");
        if (strings.size() > 1)
            r->reference = strings[1];
    }

    // Manifest.
    if (!store.Find(RC_TYPE_RCDATA, RC_NAME_MANIFEST, &block)) {
        broken("the release manifest is missing");
        return;
    }
    VERSIONENTRY head;
    if (!CheckManifest(block.data(), static_cast<ULONG>(block.size()), &head)) {
        // Reading the head alone tells a manifest too short for its head apart from one whose
        // items are at fault.
        if (!ReadVersionEntry(block.data(), static_cast<ULONG>(block.size()), &head))
            broken("the manifest is shorter than its head");
        else
            broken("the manifest's items run past its block, number more than " +
                   std::to_string(RC_MAX_FILES) + ", or their file numbers are not exactly 1 to N");
        return;
    }
    r->files = head.dwNumFileEntry;
    r->neededKiB = head.dwNeededDiskSpace;
    if (!ReadLabel(head.canOldVersion, &r->oldLabel))
        broken("the old release label is not laid out as text, '|' up to byte 28, NUL");
    if (!ReadLabel(head.canNewVersion, &r->newLabel))
        broken("the new release label is not laid out as text, '|' up to byte 28, NUL");
    // String 0 must be the two labels joined by " -> ". A label that failed its layout check is
    // still compared as it was read.
    if (!strings.empty() && strings[0] != r->oldLabel + " -> " + r->newLabel)
        broken("message string 0 is not \"" + r->oldLabel + " -> " + r->newLabel + "\"");

    struct Item {
        VERSIONITEM vi;
        std::string name;
    };
    // Keyed by file number, so the later loop walks the entries in ascending order whatever the
    // manifest's order.
    std::map<uint32_t, Item> items;
    std::set<std::pair<uint32_t, std::string>> names;
    std::vector<std::pair<uint32_t, std::string>> windowsNames;
    BackupNames backups;
    ULONG pos = MANIFEST_FIRST_ITEM;
    for (uint32_t i = 0; i < head.dwNumFileEntry; ++i) {
        VERSIONITEM vi;
        const char* name = nullptr;
        // The result is not tested: CheckManifest has already walked these items within the block.
        ReadVersionItem(block.data(), static_cast<ULONG>(block.size()), &pos, &vi, &name);
        std::string n = name;
        items[vi.dwFileEntry] = {vi, n};
        std::string where = FileName(vi.dwFileEntry, vi.dwDir, n);
        // dwNameLen counts a backslash twice: "a\b.txt" has seven characters and must carry 8.
        uint32_t len = 0;
        for (char c : n)
            len += c == '\\' ? 2 : 1;
        if (vi.dwNameLen != len)
            broken(where + ": dwNameLen is " + std::to_string(vi.dwNameLen) + ", not " +
                   std::to_string(len));
        if (!IsValidPayloadName(n.c_str()) || n.size() > BUILDER_MAX_NAME)
            broken(where + ": the name is absolute, has a \"..\" part, or is too long");
        if (!names.insert({vi.dwDir, n}).second)
            broken(where + ": the name is carried twice");
        std::string other, backup;
        if (!backups.Add(n.c_str(), vi.dwFileEntry, vi.dwOperand, &other, &backup))
            broken(where + ": its backup and that of " + other + " would both be named " + backup);
        if (const char* why = BrokenNameRule(vi.dwDir, n))
            broken(where + ": " + why);
        if (vi.dwDir == DIR_SYSTEM)
            broken(where + ": directory kind 3, but no installer run has a system directory");
        // Windows' name rules apply only to a Windows installer. Its names are also gathered for
        // the letter-case check after the loop.
        if (r->kind == ExecutableKind::kWindows) {
            std::string part;
            if (const char* why = BrokenWindowsName(n, &part))
                broken(where + ": \"" + ShownName(part) + "\": " + why + " (a Windows installer)");
            windowsNames.push_back({vi.dwDir, n});
        }
    }
    for (const CaseClash& c : CaseClashes(windowsNames))
        broken(ShownPayloadName(c.dir, c.first) + " and " + ShownPayloadName(c.dir, c.second) +
               ": names that differ only in letter case are one name on Windows (a Windows "
               "installer)");
    if (pos != block.size())
        broken("the manifest goes on after its last item");

    // Entries and update blocks, in file-number order.
    uint64_t newTotal = 0;
    std::vector<uint8_t> data;
    for (auto& [k, item] : items) {
        std::string where = FileName(k, item.vi.dwDir, item.name);
        const VERSIONITEM& vi = item.vi;
        uint32_t op = vi.dwOperand;
        ++r->byOperand[op == 1 || op == 2 || op == 3 || op == 5 ? op : 0];
        if (op != OP_PATCHED && op != OP_WHOLE && op != OP_REMOVED && op != OP_SYSTEM)
            broken(where + ": unknown operand " + std::to_string(op));
        if (vi.dwDir != DIR_PROGRAM && vi.dwDir != DIR_DATA && vi.dwDir != DIR_SYSTEM)
            broken(where + ": unknown directory kind " + std::to_string(vi.dwDir));

        // File k's entry is the RCDATA block named RC_NAME_FILEENTRY_BASE + k, and its update data
        // is the block of type RC_TYPE_UPDATE_BASE + k.
        if (!store.Find(RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + k, &block)) {
            broken(where + ": the file entry is missing");
            continue;
        }
        FILEENTRY fe;
        const char* feName = nullptr;
        if (!ReadFileEntry(block.data(), static_cast<ULONG>(block.size()), &fe, &feName)) {
            broken(where + ": the file entry runs past its block");
            continue;
        }
        InspectModes(block, fe, where, r);
        if (item.name != feName || fe.dwOperand != vi.dwOperand || fe.dwDir != vi.dwDir ||
            fe.dwOldCksm != vi.dwOldChecksum || fe.dwNewCksm != vi.dwNewChecksum)
            broken(where + ": the file entry does not agree with the manifest item");
        r->oldBytes += fe.dwOldSize;
        r->newBytes += fe.dwNewSize;
        newTotal += fe.dwNewSize;
        if (op == OP_WHOLE && fe.dwOldSize == 0 && (fe.dwOldCksm != CKSM_NONE || fe.dwOldDate != 0))
            broken(where + ": a new whole file must have no old checksum and no old date");

        bool hasUpdate = store.Find(RC_TYPE_UPDATE_BASE + k, RC_NAME_UPDATE, &block);
        if (op == OP_REMOVED) {
            if (hasUpdate)
                broken(where + ": a removed file carries update data");
            continue;
        }
        if (!hasUpdate) {
            broken(where + ": the update data is missing");
            continue;
        }
        r->payloadBytes += block.size();
        bool zstd = false;
        const char* why = Expand(block, &data, &zstd);
        ++(zstd ? r->zstdBlocks : r->dclBlocks);
        if (why != nullptr) {
            broken(where + ": update data: " + why);
            continue;
        }
        r->expandedBytes += data.size();
        if (op == OP_WHOLE) {
            // A whole file's expanded data is the file itself, so its length must be the entry's
            // new size.
            if (data.size() != fe.dwNewSize)
                broken(where + ": the whole file's update data is not dwNewSize bytes");
        } else if (op == OP_PATCHED || op == OP_SYSTEM) {
            for (const std::string& why : CheckDeltaRules(
                     data.data(), data.size(), fe.dwTotalDeltas, fe.dwOldSize, fe.dwNewSize))
                broken(where + ": delta list: " + why);
            // A system file's delta list must also cover the new file from start to end without
            // gaps.
            if (op == OP_SYSTEM && !CoversWithoutGaps(data, fe.dwTotalDeltas, fe.dwNewSize))
                broken(where + ": a system file's delta list leaves copy gaps");
        }
    }
    if (r->dclBlocks > 0 && r->zstdBlocks > 0)
        broken("the update data mixes the coders: " + std::to_string(r->dclBlocks) +
               " DCL implode streams, " + std::to_string(r->zstdBlocks) +
               " zstd frames; an installer carries one");
    // The disk-space figure must be the new sizes' total in whole KiB, rounded down: 3000 bytes
    // give 2, and so do 2048.
    if (newTotal / 1024 != head.dwNeededDiskSpace)
        broken("the disk-space figure is " + std::to_string(head.dwNeededDiskSpace) + " KiB, not " +
               std::to_string(newTotal / 1024));

    // Stray blocks: file entries or update data of no file number.
    for (const StoreEntry& e : store.Entries()) {
        uint32_t k = 0;
        // A file-entry name or update type above its base maps back to a file number. A block
        // exactly at a base gives 0 and is passed over.
        if (e.type == RC_TYPE_RCDATA && e.name > RC_NAME_FILEENTRY_BASE)
            k = e.name - RC_NAME_FILEENTRY_BASE;
        else if (e.type > RC_TYPE_UPDATE_BASE && e.name == RC_NAME_UPDATE)
            k = e.type - RC_TYPE_UPDATE_BASE;
        if (k != 0 && k > head.dwNumFileEntry)
            broken("a block of file number " + std::to_string(k) + ", which the manifest lacks");
    }

    // Reference file.
    const Item* ref = nullptr;
    // The reference is looked up among program-folder items by the name in message string 1.
    // Without a string table that name is empty and the lookup fails.
    for (const auto& [k, item] : items)
        if (item.vi.dwDir == DIR_PROGRAM && item.name == r->reference)
            ref = &item;
    if (!ref) {
        broken("the reference file " + ShownPayloadName(DIR_PROGRAM, r->reference) +
               " is not a program file of the manifest");
    } else {
        if (ref->vi.dwOperand != OP_PATCHED)
            broken("the reference file is not a patched file");
        if (ref->vi.dwOldChecksum != head.dwOldChecksum ||
            ref->vi.dwNewChecksum != head.dwNewChecksum)
            broken("the manifest's checksums are not the reference file's");
        // The releases are told apart by the reference file's checksum, so equal checksums are a
        // broken rule.
        if (head.dwOldChecksum == head.dwNewChecksum)
            broken("the reference file's checksum is the same in both releases");
    }

    // Build info, when present.
    if (store.Find(RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO, &block) && block.size() != BUILDINFO_SIZE)
        broken("the build-info block is not " + std::to_string(BUILDINFO_SIZE) + " characters");
}
