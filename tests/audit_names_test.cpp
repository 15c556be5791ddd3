// mkupgrade inspect holds any installer to the builder's name rules: a name
// with a control character, a name the installer uses for itself where the
// file lands, and directory kind 3 (no run has a system directory) are each
// reported as a broken rule, in an installer that is otherwise sound, naming
// the file by its folder and with '/' between its parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "builder/commands/installer_audit.h"
#include "builder/image/installer_image.h"
#include "platform/store.h"
#include "support/engine_env.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives file number k another name (and directory kind) in its manifest item
// and its file entry, so that the two still agree.
void Rename(StoreBlocks& blocks, uint32_t k, const std::string& name, uint32_t dir) {
    std::vector<uint8_t>& manifest = blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}];
    Manifest m;
    ASSERT_TRUE(ParseManifest(manifest, &m));
    ManifestEntry* item = m.ByNumber(k);
    ASSERT_NE(item, nullptr);
    item->name = name;
    item->vi.dwNameLen =
        static_cast<uint32_t>(name.size() + std::count(name.begin(), name.end(), '\\'));
    item->vi.dwDir = dir;
    manifest = SerializeManifest(m);
    std::vector<uint8_t>& entry = blocks[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + k}];
    FileEntryBlock e;
    ASSERT_TRUE(ParseFileEntry(entry, &e));
    e.name = name;
    e.fe.dwDir = dir;
    entry = SerializeFileEntry(e);
}

// The file number of the item named `name`.
uint32_t NumberOf(StoreBlocks& blocks, const std::string& name) {
    Manifest m;
    EXPECT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
    ManifestEntry* item = m.ByName(name);
    return item ? item->vi.dwFileEntry : 0;
}

// Inspects the stub followed by the blocks, stamped again.
InspectReport Inspect(const StoreBlocks& blocks, const std::string& stub) {
    StoreWriter w;
    for (const auto& [key, bytes] : blocks)
        EXPECT_TRUE(w.Add(key.first, key.second, std::span<const uint8_t>(bytes)));
    std::vector<uint8_t> image;
    std::string err;
    EXPECT_TRUE(w.ImageWithStub(stub, &image, &err)) << err;
    EXPECT_TRUE(StampSelfCheck(&image));
    InspectReport r;
    InspectInstallerBytes(image.data(), image.size(), &r);
    return r;
}

} // namespace

TEST(InspectNames, EachNameRuleIsReportedOnItsOwn) {
    ScratchDir dir;
    Tree v1 = {{"program/RAVLO.EXE", {std::string(3000, 'a')}},
               {"data/sub/notes.txt", {"notes one"}}};
    Tree v2 = {{"program/RAVLO.EXE", {std::string(3000, 'a') + "tail"}},
               {"data/sub/notes.txt", {"notes two"}}};
    WriteTree(dir.Path() / "v1", v1);
    WriteTree(dir.Path() / "v2", v2);
    const std::string installer = dir / "setup";
    ASSERT_EQ(BuildInstaller(dir.Path() / "v1", dir.Path() / "v2", installer), "");
    StoreBlocks good;
    ASSERT_TRUE(ReadStoreBlocks(installer, &good));
    const std::string stub = dir / "stub";
    {
        StoreReader r;
        ASSERT_EQ(r.Open(installer), STORE_OK);
        WriteFile(stub, ReadFile(installer).substr(0, r.StoreStart()));
    }
    ASSERT_TRUE(Inspect(good, stub).broken.empty()) << Inspect(good, stub).broken[0];
    const uint32_t notes = NumberOf(good, "sub\\notes.txt");
    ASSERT_NE(notes, 0u);

    // Each broken rule names the file as the publisher's release tree holds it:
    // its folder, '/' between the parts, control characters as \xNN.
    struct Case {
        const char* name;
        std::string newName;
        uint32_t dir;
        const char* expect;
        const char* shown;
    } cases[] = {
        {"newline in a name", "sub\\no\ntes.txt", DIR_DATA, "control character",
         "data/sub/no\\x0ates.txt"},
        {"escape in a folder",
         "s\x1b"
         "b\\notes.txt",
         DIR_DATA, "control character", "data/s\\x1bb/notes.txt"},
        {"delete character", "sub\\notes\x7f", DIR_DATA, "control character",
         "data/sub/notes\\x7f"},
        {"the log in the program directory", "UPGRADE.LOG", DIR_PROGRAM, "log",
         "program/UPGRADE.LOG"},
        {"the journal in the program directory", "UPGRADE.JNL", DIR_PROGRAM, "journal",
         "program/UPGRADE.JNL"},
        {"the lock at the top of the data directory", "UPGRADE.LCK", DIR_DATA, "lock",
         "data/UPGRADE.LCK"},
        {"a temp file name", "UPTMP007.TMP", DIR_PROGRAM, "temp files", "program/UPTMP007.TMP"},
        {"a temp name as a folder", "UPTMP007.TMP\\x", DIR_PROGRAM, "temp files",
         "program/UPTMP007.TMP/x"},
        {"a backup name in a folder", "sub\\NOTES001.QVK", DIR_DATA, "backups",
         "data/sub/NOTES001.QVK"},
        {"a staging name in a folder", "sub\\UPXFR001.TMP", DIR_DATA, "staging",
         "data/sub/UPXFR001.TMP"},
        {"a staging name behind a slash", "sub/UPXFR001.TMP", DIR_DATA, "staging",
         "data/sub/UPXFR001.TMP"},
        {"a temp name as a folder behind a slash", "UPTMP007.TMP/x", DIR_PROGRAM, "temp files",
         "program/UPTMP007.TMP/x"},
        {"a temp name past file 999", "UPTMP1000.TMP", DIR_PROGRAM, "temp files",
         "program/UPTMP1000.TMP"},
        {"a staging name past file 999", "sub\\UPXFR64535.TMP", DIR_DATA, "staging",
         "data/sub/UPXFR64535.TMP"},
        {"a backup name past file 999", "sub\\NOTES1000.QVK", DIR_DATA, "backups",
         "data/sub/NOTES1000.QVK"},
        {"a keep name in a folder", "sub\\UPOLD001.TMP", DIR_DATA, "old content",
         "data/sub/UPOLD001.TMP"},
        {"directory kind 3", "sub\\notes.txt", DIR_SYSTEM, "directory kind 3",
         "system/sub/notes.txt"},
    };
    for (const Case& c : cases) {
        StoreBlocks blocks = good;
        Rename(blocks, notes, c.newName, c.dir);
        InspectReport r = Inspect(blocks, stub);
        ASSERT_TRUE(r.readable) << c.name;
        const std::string where = "file " + std::to_string(notes) + " (" + c.shown + "): ";
        bool found = false;
        for (const std::string& why : r.broken) {
            found |= why.find(c.expect) != std::string::npos && why.rfind(where, 0) == 0;
            EXPECT_EQ(why.find('\n'), std::string::npos) << c.name << ": " << why;
        }
        EXPECT_TRUE(found) << c.name << ": no line starting \"" << where << "\" names the rule; "
                           << (r.broken.empty() ? std::string("sound") : r.broken[0]);
    }

    // The same names in places where the installer keeps nothing of its own.
    for (const char* fine :
         {"sub\\UPGRADE.LOG", "sub\\UPTMP007.TMP", "sub\\NOTES01.QVK", "UPTMP07.TMP",
          "UPTMP1000X.TMP", "sub\\UPXFR12.TMP", "sub\\NOTES001.qvk", "sub\\upgrade.jnl"}) {
        StoreBlocks blocks = good;
        Rename(blocks, notes, fine, DIR_DATA);
        InspectReport r = Inspect(blocks, stub);
        EXPECT_TRUE(r.broken.empty()) << fine << ": " << r.broken[0];
    }
}
