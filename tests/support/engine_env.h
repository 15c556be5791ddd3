// Test helpers for the upgrade engine: release trees written to and read from
// disk, installers built from two trees by mkupgrade, stores rewritten with
// changed blocks, the manifest taken apart and put together again, and an engine
// session that points the installer's state at one installation.
#ifndef UPRAVLO_TESTS_SUPPORT_ENGINE_ENV_H
#define UPRAVLO_TESTS_SUPPORT_ENGINE_ENV_H

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rcformat.h"

// One file of a release tree.
struct InstalledFile {
    std::string content;
    time_t mtime = 978307200; // 2001-01-01
    bool operator==(const InstalledFile&) const = default;
};

// A release tree: "program/NAME" and "data/SUB/NAME" keys, '/' separated.
using Tree = std::map<std::string, InstalledFile>;

// Writes the tree under root (root/program, root/data; both made even when
// empty), with every file's modification time.
void WriteTree(const std::filesystem::path& root, const Tree& tree);

// Reads the files of an installation back: programDir's files as "program/..."
// and dataDir's as "data/...". Temp files (UPTMP*.TMP), backups (*.QVK) and
// UPGRADE.LOG, the run lock UPGRADE.LCK and the journal are left out; they are
// counted in *pExtras (when given) by name.
Tree ReadInstallation(const std::filesystem::path& programDir, const std::filesystem::path& dataDir,
                      std::vector<std::string>* pExtras = nullptr);

// Files of the installation that are the engine's own: temp files, staging
// files, keep names, the journal and backups, as "program/..." or "data/..."
// names.
std::vector<std::string> EngineLeftovers(const std::filesystem::path& programDir,
                                         const std::filesystem::path& dataDir, bool bWithBackups);

// Copies a directory tree with the files' modes and times.
void CopyInstallation(const std::filesystem::path& from, const std::filesystem::path& to);

// Runs `mkupgrade build --old oldRoot --new newRoot -o out --quiet` with extra
// arguments. Empty on success, else the tool's output.
std::string BuildInstaller(const std::filesystem::path& oldRoot,
                           const std::filesystem::path& newRoot, const std::string& out,
                           const std::vector<std::string>& extra = {});

// The blocks of a store, by (type, name).
using StoreBlocks = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;

// All blocks of the store in file `path` (an installer or a bare store).
bool ReadStoreBlocks(const std::string& path, StoreBlocks* blocks);
// Writes blocks as a bare store file.
bool WriteStoreBlocks(const StoreBlocks& blocks, const std::string& path);

// A manifest taken apart.
struct ManifestEntry {
    VERSIONITEM vi;
    std::string name;
};
struct Manifest {
    VERSIONENTRY ve;
    std::vector<ManifestEntry> items;
    // The item of file number k, or null.
    ManifestEntry* ByNumber(uint32_t k);
    // The item whose name is `name` (as stored, with backslashes), or null.
    ManifestEntry* ByName(const std::string& name);
};
bool ParseManifest(const std::vector<uint8_t>& block, Manifest* m);
// The manifest of the installer (or store) `path`; FALSE when it has none.
bool ReadManifest(const std::string& path, Manifest* m);
std::vector<uint8_t> SerializeManifest(const Manifest& m);

// A file entry taken apart, and put together again (with 4 trailing bytes).
struct FileEntryBlock {
    std::string name;
    FILEENTRY fe;
};
bool ParseFileEntry(const std::vector<uint8_t>& block, FileEntryBlock* e);
std::vector<uint8_t> SerializeFileEntry(const FileEntryBlock& e);

// Gives files a and b each other's file numbers: manifest items, file entries
// and update blocks (a store stays sound: the numbering of files is free).
bool SwapFileNumbers(StoreBlocks& blocks, uint32_t a, uint32_t b);

// An update block's expanded bytes, and an update block made from bytes.
bool ExpandUpdateBlock(const std::vector<uint8_t>& block, std::vector<uint8_t>* out);
std::vector<uint8_t> MakeUpdateBlock(const std::vector<uint8_t>& data);

// The installer's state pointed at one installation for the life of the object:
// the current directory is the program directory, gpRavloProgram and gpRavloData
// name the two directories, the payload store is `store`, the message strings
// are loaded from it, and the log goes to `logPath` (appended). Everything is put
// back afterwards.
class EngineSession {
  public:
    EngineSession(const std::string& store, const std::filesystem::path& programDir,
                  const std::filesystem::path& dataDir, const std::string& logPath);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    bool Ok() const { return ok_; }
    int Identify(); // IdentifyRavloVersion into src / dst
    int Verify();   // VerifyRavloVersion
    int Upgrade();  // UpgradeRavloVersion
    // Identification (2 or 3), verification and the upgrade run: TRUE when all passed.
    bool RunAll();

    char src[256] = "";
    char dst[256] = "";

  private:
    bool ok_ = false;
    std::filesystem::path savedCwd_;
    char program_[257] = "";
    char data_[257] = "";
};

// The whole text of a file ("" when missing).
std::string Slurp(const std::string& path);

#endif
