// Windows accounts (see platform/win32/accounts.h): owners read with
// GetNamedSecurityInfoW and GetSecurityInfo, the process's user and elevation
// from its token, names from LookupAccountSidW.
#include "platform/win32/accounts.h"

#include <cerrno>
#include <string>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/errors.h"
#include "platform/win32/wide.h"

namespace {

using Sid = std::vector<BYTE>;

// The SIDs met so far; an account's number is its index plus one.
std::vector<Sid>& Table() {
    // A function-local static lives for the whole process and only grows, so a number once given
    // keeps naming the same SID.
    static std::vector<Sid> table;
    return table;
}

// Copies the SID's bytes, so its number outlives the security descriptor psid may point into.
Sid CopyOf(PSID psid) {
    const BYTE* p = static_cast<const BYTE*>(psid);
    return Sid(p, p + GetLengthSid(psid));
}

// Linear search: the same SID always gets the same number and a new one is appended; the first SID
// met gets 1, a different second one 2, and the first again 1.
unsigned long NumberOf(PSID psid) {
    Sid sid = CopyOf(psid);
    auto& table = Table();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == sid)
            return static_cast<unsigned long>(i + 1);
    table.push_back(std::move(sid));
    return static_cast<unsigned long>(table.size());
}

PSID SidOf(unsigned long id) {
    auto& table = Table();
    // 0 and numbers never given map to null, which callers treat as an unknown account.
    return id >= 1 && id <= table.size() ? table[id - 1].data() : nullptr;
}

// A piece of this process's token (TokenUser, TokenOwner, TokenElevation).
std::vector<BYTE> TokenPiece(TOKEN_INFORMATION_CLASS what) {
    HANDLE token;
    std::vector<BYTE> buf;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buf;
    DWORD cb = 0;
    // The first call, with no buffer, only reports the size needed in cb; cb 0 there means the
    // piece could not be read, and an empty vector is returned.
    GetTokenInformation(token, what, nullptr, 0, &cb);
    buf.resize(cb);
    if (cb == 0 || !GetTokenInformation(token, what, buf.data(), cb, &cb))
        buf.clear();
    CloseHandle(token);
    return buf;
}

// TRUE when psid is this process's user or the owner its token gives new files.
bool IsOwnSid(PSID psid) {
    // Both pieces are read afresh on every call.
    std::vector<BYTE> user = TokenPiece(TokenUser), owner = TokenPiece(TokenOwner);
    return (!user.empty() &&
            EqualSid(psid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) ||
           (!owner.empty() && EqualSid(psid, reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner));
}

} // namespace

int AccountOwnerOf(const char* path, unsigned long* pId, bool* pbDirectory) {
    std::wstring wpath;
    // LongPath leaves its error in errno.
    if (!LongPath(path, &wpath))
        return errno;
    DWORD attrs = GetFileAttributesW(wpath.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return ErrnoFromWin32(GetLastError());
    PSID psidOwner = nullptr;
    PSECURITY_DESCRIPTOR psd = nullptr;
    // Attributes are read first so a missing path gives its own error before the owner is asked
    // for.
    DWORD code = GetNamedSecurityInfoW(wpath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                       &psidOwner, nullptr, nullptr, nullptr, &psd);
    if (code != ERROR_SUCCESS)
        return ErrnoFromWin32(code);
    // A missing or invalid owner gives EIO and leaves *pId untouched, though *pbDirectory is still
    // set.
    int err = psidOwner && IsValidSid(psidOwner) ? 0 : EIO;
    if (err == 0)
        *pId = NumberOf(psidOwner);
    // Freed only after NumberOf has copied the owner, which points into psd.
    LocalFree(psd);
    *pbDirectory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return err;
}

unsigned long AccountCurrent() {
    std::vector<BYTE> user = TokenPiece(TokenUser);
    // 0 when the token cannot be read; no table entry has number 0.
    return user.empty() ? 0 : NumberOf(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

bool AccountIsElevated() {
    std::vector<BYTE> piece = TokenPiece(TokenElevation);
    // The size test keeps a short or empty buffer from being read as TOKEN_ELEVATION.
    return piece.size() >= sizeof(TOKEN_ELEVATION) &&
           reinterpret_cast<TOKEN_ELEVATION*>(piece.data())->TokenIsElevated != 0;
}

bool AccountIsAdministrative(unsigned long id) {
    PSID psid = SidOf(id);
    if (!psid)
        return false;
    if (IsWellKnownSid(psid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(psid, WinLocalSystemSid) || IsOwnSid(psid))
        return true;
    PSID psidInstaller = nullptr;
    bool bInstaller = false;
    // A SID fixed in the code, parsed from its string form on each call, also counts as
    // administrative; if the parse fails the answer is false.
    if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                               &psidInstaller)) {
        bInstaller = EqualSid(psid, psidInstaller) != 0;
        LocalFree(psidInstaller);
    }
    return bInstaller;
}

std::string AccountName(unsigned long id) {
    PSID psid = SidOf(id);
    if (!psid)
        return std::to_string(id);
    wchar_t name[256], domain[256];
    DWORD cchName = 256, cchDomain = 256;
    SID_NAME_USE use;
    // With a domain the name reads domain\name; an empty domain gives the bare name.
    if (LookupAccountSidW(nullptr, psid, name, &cchName, domain, &cchDomain, &use))
        return cchDomain > 0 ? WideToUtf8(domain) + "\\" + WideToUtf8(name) : WideToUtf8(name);
    // When lookup fails the SID's string form is used, and failing that the number itself.
    LPWSTR text = nullptr;
    std::string result = std::to_string(id);
    if (ConvertSidToStringSidW(psid, &text)) {
        result = WideToUtf8(text);
        LocalFree(text);
    }
    return result;
}

bool OsHandleIsMine(void* hFile) {
    PSID psidOwner = nullptr;
    PSECURITY_DESCRIPTOR psd = nullptr;
    if (GetSecurityInfo(static_cast<HANDLE>(hFile), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                        &psidOwner, nullptr, nullptr, nullptr, &psd) != ERROR_SUCCESS)
        return false;
    // A handle whose owner cannot be read counts as not this process's.
    bool bMine = psidOwner && IsOwnSid(psidOwner);
    LocalFree(psd);
    return bMine;
}
