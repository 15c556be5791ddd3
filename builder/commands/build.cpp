// mkupgrade build: see builder/commands/build.h.
#include "builder/commands/build.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "builder/commands/input_file.h"
#include "builder/image/file_payload.h"
#include "builder/image/installer_image.h"
#include "builder/image/message_table.h"
#include "builder/signing/authenticode.h"
#include "builder/signing/installer_signing.h"
#include "builder/signing/trusted_keys.h"
#include "builder/tree/build_plan.h"
#include "builder/tree/release_tree.h"
#include "builder/tree/windows_names.h"
#include "platform/store.h"
#include "rcformat.h"

namespace fs = std::filesystem;

namespace {

// Makes every file's payload with `jobs` threads; results land in file-number
// order whatever the threads' timing.
bool MakeAllPayloads(const ReleasePlan& plan, const BuildOptions& options,
                     std::vector<FilePayload>* payloads, std::string* err) {
    // Per-file slots: each worker writes only payload i and errors[i], so no two threads share an
    // element.
    size_t n = plan.files.size();
    payloads->assign(n, FilePayload());
    std::vector<std::string> errors(n);
    // char rather than vector<bool>, whose packed bits would make neighbouring elements share
    // storage.
    std::vector<char> ok(n, 0), finished(n, 0);
    // fetch_add hands each file index to exactly one worker.
    std::atomic<size_t> next{0};
    // Once set, workers take no new files; files already being made still finish.
    std::atomic<bool> failed{false};
    std::mutex m;
    std::condition_variable cv;
    auto worker = [&] {
        for (;;) {
            size_t i = next.fetch_add(1);
            if (i >= n || failed.load())
                break;
            // The payload is made outside the lock; only the bookkeeping below is locked.
            bool good = MakeFilePayload(plan.files[i], options.diff, &(*payloads)[i], &errors[i]);
            if (!good)
                failed.store(true);
            // Marking the file finished and notifying under the lock wakes the main thread if it
            // waits on this file.
            std::lock_guard<std::mutex> lock(m);
            ok[i] = good;
            finished[i] = 1;
            cv.notify_all();
        }
        // A final notify as each worker quits wakes the main thread when, after a failure, no
        // worker will ever finish the file it waits on, so it can see failed and stop.
        std::lock_guard<std::mutex> lock(m);
        cv.notify_all();
    };
    // Threads are clamped to 1..n: jobs 8 with 3 files starts 3; with no files one thread starts
    // and quits at once.
    unsigned jobs = std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(n)));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);
    // Progress in file-number order, from this thread.
    uint64_t bytes = 0;
    // Progress follows file-number order: file i is reported only after files 0 to i - 1,
    // whichever finished first.
    for (size_t i = 0; i < n; ++i) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return finished[i] || failed.load(); });
        if (!finished[i])
            break;
        lock.unlock();
        if (!ok[i])
            break;
        // bytes sums the update blocks reported so far, passed to the progress callback.
        bytes += (*payloads)[i].updateBlock.size();
        if (options.progress)
            options.progress(i + 1, n, bytes);
    }
    // Every worker is joined before ok, finished and errors are read without the lock.
    for (std::thread& t : threads)
        t.join();
    // On failure the error of the lowest-numbered failed file is reported.
    for (size_t i = 0; i < n; ++i) {
        if (finished[i] && !ok[i]) {
            *err = errors[i];
            return false;
        }
    }
    return !failed.load();
}

// True when path lies at or below dir, both taken with links and ".." resolved.
bool LiesInside(const std::string& path, const std::string& dir) {
    std::error_code ec;
    // weakly_canonical resolves links and ".." in the part of the path that exists, so an output
    // not yet written can still be placed.
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    fs::path d = fs::weakly_canonical(dir, ec);
    if (ec)
        return false;
    if (d.filename().empty()) // "tree/": the trailing separator is no part
        d = d.parent_path();
    // Compares whole path components, so a tree /a/tree holds /a/tree/x.exe but not /a/treex; a
    // path shorter than dir stops the comparison before dEnd reaches d.end().
    auto [dEnd, pAt] = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
    return dEnd == d.end();
}

// The files Authenticode signing reads, checked before the long work.
bool AuthenticodeInputs(const AuthenticodeOptions& a, ExecutableKind kind, std::string* err) {
    if (a.cert.empty() || a.key.empty()) {
        *err = "Authenticode signing needs both the certificate and its key";
        return false;
    }
    if (kind != ExecutableKind::kWindows) {
        *err = "only a Windows installer (stub upravlo.exe) can be signed with Authenticode";
        return false;
    }
    // Reads the certificate, key and, when given, password file once, so a missing or unreadable
    // one stops the build before any payload is made.
    for (const std::string* path : {&a.cert, &a.key, &a.passwordFile}) {
        FileImage probe;
        if (!path->empty() && !ReadInputFile(*path, &probe, err))
            return false;
    }
    return true;
}

// Adds one file's sizes and its entry and update blocks to the totals of its operand.
void Count(OperandTotals* t, const FilePayload& p) {
    ++t->files;
    t->oldBytes += p.fe.dwOldSize;
    t->newBytes += p.fe.dwNewSize;
    t->payloadBytes += p.updateBlock.size() + p.entryBlock.size();
}

} // namespace

std::string DefaultLabel(const std::string& tree) {
    fs::path p(tree);
    // Last path component, or for "tree/", "." and ".." the last component of the resolved path:
    // "releases/1.2/" gives "1.2".
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..")
        name = fs::weakly_canonical(p).filename().string();
    return name;
}

bool BuildInstaller(const BuildOptions& options, BuildReport* report, std::string* err) {
    *report = BuildReport();
    std::string oldLabel =
        options.oldLabel.empty() ? DefaultLabel(options.oldTree) : options.oldLabel;
    std::string newLabel =
        options.newLabel.empty() ? DefaultLabel(options.newTree) : options.newLabel;
    if (const char* why = BadLabel(oldLabel)) {
        *err = "old label \"" + oldLabel + "\": " + why;
        return false;
    }
    if (const char* why = BadLabel(newLabel)) {
        *err = "new label \"" + newLabel + "\": " + why;
        return false;
    }
    // Slashes become backslashes so the reference can be compared with the file names of the plan.
    std::string reference = options.reference;
    std::replace(reference.begin(), reference.end(), '/', '\\');

    // The stub: a program file that carries no store yet.
    struct stat st;
    // st of the stub is kept: its mode becomes the installer's and its size is reported.
    if (::stat(options.stub.c_str(), &st) != 0) {
        *err = options.stub + ": the installer program (stub) is not there";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *err = options.stub + ": the installer program (stub) " + NotARegularFileText(options.stub);
        return false;
    }
    // The new installer is renamed into place: over a directory it fails, and
    // over a device it would replace the device.
    if (const char* kind = NotARegularFile(options.output)) {
        *err =
            options.output + ": is " + kind + ", not a regular file; name the installer to write";
        return false;
    }
    {
        StoreReader probe;
        StoreStatus status = probe.Open(options.stub);
        // A stub whose store opens, even a damaged one, already carries a payload and is refused.
        if (status == STORE_OK || status == STORE_DAMAGED) {
            *err = options.stub + ": the stub carries a payload already; give the plain upravlo";
            return false;
        }
    }
    FileImage stubImage;
    if (!ReadInputFile(options.stub, &stubImage, err))
        return false;
    // The stub's kind decides the Windows name rules, the store alignment and whether Authenticode
    // applies.
    const ExecutableKind kind = KindOfExecutable(stubImage.Bytes());
    // A target of kOther asks for no particular kind, so any stub passes here.
    if (options.target != ExecutableKind::kOther && kind != options.target) {
        *err = options.stub + ": the stub is " +
               (kind == ExecutableKind::kOther
                    ? std::string("no program of a known kind")
                    : std::string("a ") + ExecutableKindText(kind) + " program") +
               ", not the installer program for " + ExecutableKindText(options.target);
        return false;
    }
    if (PeHasCertificateTable(stubImage.Bytes())) {
        *err = options.stub + ": the stub carries an Authenticode signature; give the unsigned " +
               "upravlo.exe (the finished installer is what gets signed)";
        return false;
    }
    report->kind = kind;
    if (WantsAuthenticode(options.authenticode) &&
        !AuthenticodeInputs(options.authenticode, kind, err))
        return false;

    // An output inside either release tree would become part of a later scan, or overwrite an
    // input.
    for (const std::string* tree : {&options.oldTree, &options.newTree})
        if (LiesInside(options.output, *tree)) {
            *err = options.output + ": the output lies inside the release tree " + *tree +
                   "; it would overwrite or join the input";
            return false;
        }

    std::vector<ReleaseFile> oldFiles, newFiles;
    if (!ScanReleaseTree(options.oldTree, &oldFiles, err) ||
        !ScanReleaseTree(options.newTree, &newFiles, err))
        return false;
    if (kind == ExecutableKind::kWindows && !KeepWindowsNames(oldFiles, newFiles, err))
        return false;
    ReleasePlan plan;
    if (!PlanRelease(oldFiles, newFiles, options.wholePatterns, &plan, err))
        return false;
    report->unchanged = plan.unchanged;
    // The signing key's public half feeds the key warnings of the two releases.
    MinisignPublicKey signer;
    if (options.signingKey != nullptr)
        signer = options.signingKey->PublicKey();
    report->warnings =
        PublisherKeyWarnings(TrustedKeysOf(options.oldTree), TrustedKeysOf(options.newTree),
                             options.signingKey != nullptr ? &signer : nullptr);

    // The reference file: a patched program file, so that a committed run makes
    // the installation identify as the other release.
    const PlannedFile* ref = nullptr;
    for (const PlannedFile& p : plan.files)
        if (p.dir == DIR_PROGRAM && p.name == reference)
            ref = &p;
    fs::path refPath = fs::path(options.newTree) / "program" / options.reference;
    if (!ref) {
        auto isReference = [&](const ReleaseFile& f) {
            return f.dir == DIR_PROGRAM && f.name == reference;
        };
        // Tells apart a reference present in both releases but unchanged, so not in the plan, from
        // one that is missing.
        bool inBoth = std::any_of(newFiles.begin(), newFiles.end(), isReference) &&
                      std::any_of(oldFiles.begin(), oldFiles.end(), isReference);
        *err = refPath.string() + (inBoth ? ": the reference file is the same in both releases"
                                          : ": the reference file is not in both releases");
        return false;
    }
    if (ref->operand != OP_PATCHED) {
        *err = refPath.string() + ": the reference file must be patched, not a whole file";
        return false;
    }
    if (plan.files.empty()) {
        *err = options.newTree + ": the releases do not differ";
        return false;
    }

    std::vector<FilePayload> payloads;
    if (!MakeAllPayloads(plan, options, &payloads, err))
        return false;
    // File numbers start at 1, payloads at index 0.
    const FilePayload& refPayload = payloads[ref->number - 1];
    // The installer tells the releases apart by the reference file's checksum, so the two must
    // differ.
    if (refPayload.fe.dwOldCksm == refPayload.fe.dwNewCksm) {
        *err = refPath.string() + ": the reference file's checksum is the same in both " +
               "releases, so the installer could not tell them apart";
        return false;
    }

    for (const FilePayload& p : payloads)
        Count(p.fe.dwOperand == OP_PATCHED ? &report->patched
              : p.fe.dwOperand == OP_WHOLE ? &report->whole
                                           : &report->removed,
              p);

    // The manifest.
    VERSIONENTRY head{};
    PutLabel(head.canOldVersion, oldLabel);
    PutLabel(head.canNewVersion, newLabel);
    head.dwOldChecksum = refPayload.fe.dwOldCksm;
    head.dwNewChecksum = refPayload.fe.dwNewCksm;
    head.dwNumFileEntry = static_cast<uint32_t>(plan.files.size());
    uint64_t newTotal = 0;
    for (const FilePayload& p : payloads)
        newTotal += p.fe.dwNewSize;
    // Needed space in KiB, rounded down and cut to 32 bits: 10,000,000 new bytes give 9765.
    head.dwNeededDiskSpace = static_cast<uint32_t>(newTotal / 1024);
    std::vector<ManifestItem> items;
    // The manifest's 1-based file numbers pick each file's manifest item and name.
    for (uint32_t k : plan.manifest)
        items.push_back({payloads[k - 1].item, plan.files[k - 1].name});

    // The store, in a fixed order.
    StoreWriter store;
    // Store order: strings, manifest, then per file its entry and, unless removed, its update
    // block, then build info and the optional signature placeholder.
    bool added = store.Add(RC_TYPE_STRING, RC_NAME_STRINGS,
                           MessageTableBlock(oldLabel, newLabel, reference)) &&
                 store.Add(RC_TYPE_RCDATA, RC_NAME_MANIFEST, ManifestBlock(head, items));
    for (size_t i = 0; added && i < payloads.size(); ++i) {
        uint32_t k = static_cast<uint32_t>(i + 1);
        added = store.Add(RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + k,
                          std::move(payloads[i].entryBlock));
        // A removed file gets only its entry block, with no update block.
        if (added && payloads[i].fe.dwOperand != OP_REMOVED)
            added = store.Add(RC_TYPE_UPDATE_BASE + k, RC_NAME_UPDATE,
                              std::move(payloads[i].updateBlock));
    }
    // The && chain adds nothing more after the first failed Add.
    added =
        added && store.Add(RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO, BuildInfoBlock(options.buildTime));
    std::string trustedComment;
    if (options.signingKey != nullptr) {
        if (!InstallerTrustedComment(options.buildTime, fs::path(options.output).filename(),
                                     &trustedComment)) {
            *err = options.output + ": a signed installer's name cannot hold a control character";
            return false;
        }
        // The placeholder reserves the signature's place in the store so that SignInstallerImage
        // can fill it in the finished image.
        added = added && store.Add(RC_TYPE_SIGNATURE, RC_NAME_SIGNATURE,
                                   SignaturePlaceholder(trustedComment));
    }
    if (!added) {
        *err = options.output + ": the payload is larger than a store can hold (4 GiB)";
        return false;
    }
    std::vector<uint8_t> image;
    // Windows stubs get the store aligned to kPeCertificateAlign; other kinds need no alignment.
    if (!store.ImageWithStub(options.stub, &image, err,
                             kind == ExecutableKind::kWindows ? kPeCertificateAlign : 1))
        return false;
    if (options.signingKey != nullptr &&
        !SignInstallerImage(*options.signingKey, trustedComment, &image, err))
        return false;
    // Last: the sum covers the signature too.
    if (!StampSelfCheck(&image)) {
        *err = options.stub + ": too short to be an installer program";
        return false;
    }
    // Authenticode comes after the self-check stamp and signs the image as it will be written.
    if (WantsAuthenticode(options.authenticode)) {
        MinisignPublicKey signer;
        if (options.signingKey != nullptr)
            signer = options.signingKey->PublicKey();
        if (!SignAuthenticode(options.authenticode, options.output,
                              options.signingKey != nullptr ? &signer : nullptr, &image, err)) {
            *err = options.output + ": " + *err;
            return false;
        }
        report->authenticode = true;
    }
    // Written atomically, with the stub's permission bits.
    if (!StoreWriteFileAtomic(options.output, image, st.st_mode & 07777, err))
        return false;
    if (options.signingKey != nullptr) {
        // The detached signature covers the final image, Authenticode included.
        std::string detached = DetachedSignature(*options.signingKey, trustedComment, image);
        std::string sigPath = options.output + ".minisig";
        if (!StoreWriteFileAtomic(
                sigPath,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(detached.data()),
                                         detached.size()),
                0644, err)) {
            // An installer without its detached signature is not what was asked for.
            std::error_code ec;
            fs::remove(options.output, ec);
            return false;
        }
        report->signedBy = MinisignKeyIdText(options.signingKey->PublicKey().keyId);
    } else {
        // A detached signature of an earlier build no longer matches what was written.
        std::error_code ec;
        fs::remove(options.output + ".minisig", ec);
    }

    // Both sizes go into the report only after the installer is written.
    report->stubBytes = static_cast<uint64_t>(st.st_size);
    report->installerBytes = image.size();
    return true;
}
