// The publisher's signature check (see installer/shell/signature_check.h).
#include "installer/shell/signature_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "installer/externs.h"
#include "installer/payload/installer_signature.h"
#include "installer/payload/minisign.h"
#include "installer/shell/integrity.h"
#include "installer/shell/silent.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"
#include "platform/store.h"

namespace {

const char kRefusedBox[] = "This installer does not carry a valid signature of the publisher "
                           "of the installed Ravlo (RAVLO.PUB). Nothing has been changed.";
const char kBadKeyBox[] = "The publisher key of the installed Ravlo (RAVLO.PUB) cannot be "
                          "read or is malformed. Nothing has been changed.";

// A log line of the check: in the log, and on stderr in a silent run.
void SignatureLog(const std::string& line) {
    // Level 0 of the log; stderr gets the same line only in a silent run, since a silent run has
    // no window to show it.
    LogWrite1(line.c_str(), 0);
    if (IsSilent()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

// The publisher key file: a plain file reached without a link (a link, even a
// dangling one, is refused: never taken for "no key"), at most
// kMinisignFileMax bytes. FALSE with *pErr (ENOENT: there is no key) and *pWhy.
bool ReadKeyFile(const std::string& path, std::string* pText, std::string* pWhy, int* pErr) {
    FsRefusal refusal = FS_REFUSED_NONE;
    // When FsOpenPlain refuses the file (a link, or not a plain file), the reason comes from
    // FsRefusalText. Otherwise it comes from strerror of errno, so an absent file keeps ENOENT for
    // the caller.
    FILE* f = FsOpenPlain(path.c_str(), FS_PLAIN_READ, &refusal);
    if (!f) {
        *pErr = errno;
        *pWhy = refusal != FS_REFUSED_NONE ? std::string("it ") + FsRefusalText(refusal)
                                           : std::strerror(*pErr);
        return false;
    }
    char buf[4096];
    size_t n;
    *pErr = 0;
    // Reads in 4096-byte chunks and stops at the first chunk that takes the text past
    // kMinisignFileMax. At most one chunk beyond the limit is ever held, and EFBIG is then the
    // error.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        pText->append(buf, n);
        if (pText->size() > kMinisignFileMax) {
            *pErr = EFBIG;
            break;
        }
    }
    // A read error counts only when the size limit did not already set an error, so EFBIG wins
    // over EIO.
    if (*pErr == 0 && std::ferror(f))
        *pErr = EIO;
    FsClose(f);
    // Size and read errors take their reason from MinisignFileError, not strerror.
    if (*pErr != 0)
        *pWhy = MinisignFileError(*pErr);
    return *pErr == 0;
}

// Logs the line, shows the box and returns iResult unchanged, so callers return it directly.
// SIGNATURE_BAD_KEY gets the key box; every other result gets the refused box.
int Refuse(int iResult, const std::string& line) {
    SignatureLog(line);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                  iResult == SIGNATURE_BAD_KEY ? kBadKeyBox : kRefusedBox, MsgString(IDS_CAPTION),
                  0, MB_ICONHAND);
    return iResult;
}

} // namespace

int CheckPublisherSignature(const char* lpProgramDir) {
    // A null lpProgramDir gives "/RAVLO.PUB".
    std::string keyPath = std::string(lpProgramDir ? lpProgramDir : "") + "/" + PUBLISHER_KEY_FILE;
    std::string text, why;
    int errnum = 0;
    if (!ReadKeyFile(keyPath, &text, &why, &errnum)) {
        // Only ENOENT means the installation names no key. Any other failure refuses as a bad key.
        if (errnum == ENOENT) {
            SignatureLog("The installation names no publisher key (" PUBLISHER_KEY_FILE
                         "): the installer's signature is not checked.");
            return SIGNATURE_NO_KEY;
        }
        return Refuse(SIGNATURE_BAD_KEY, "Installer refused: the publisher key " + keyPath +
                                             " cannot be read: " + why + ".");
    }
    std::vector<MinisignPublicKey> keys;
    if (!ParseMinisignPublicKeys(text, &keys, &why))
        return Refuse(SIGNATURE_BAD_KEY, "Installer refused: the publisher key " + keyPath +
                                             " is malformed: " + why + ".");
    // The key is parsed before cryptography is set up, so a malformed key is reported as
    // SIGNATURE_BAD_KEY even when MinisignInit fails.
    if (!MinisignInit())
        return Refuse(SIGNATURE_REFUSED,
                      "Installer refused: the signature cannot be checked (no cryptography).");

    std::shared_ptr<const StoreReader> store = DosQueryResourceStore();
    if (!store)
        return Refuse(SIGNATURE_REFUSED,
                      "Installer refused: its payload store is missing or damaged.");
    std::span<const uint8_t> file = store->File();
    EmbeddedResult r = CheckEmbeddedSignature(file, *store, SelfCheckOffset(file.data()), keys);
    // Any result but kGood refuses, with r.text as the reason in the log.
    if (r.check != EmbeddedCheck::kGood)
        return Refuse(SIGNATURE_REFUSED, "Installer refused: " + r.text + ".");
    SignatureLog("Installer signature verified: " + r.text + ".");
    return SIGNATURE_GOOD;
}
