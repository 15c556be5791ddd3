// What an Authenticode signature changes in a Windows (PE) installer file, so
// that the installer's own checks can leave exactly that out.
//
// Signing a PE file (osslsigncode, signtool) pads the file with zeros to a
// multiple of 8 bytes, appends the certificate table there, and rewrites two
// header fields: the optional header's CheckSum and the security entry (index
// 4) of the data directory, which holds the table's file offset and size.
// Every other byte stays, and the signature's own hash covers all of them.
//
//   field           where                                        bytes
//   --------------  -------------------------------------------  -----
//   e_lfanew        file offset 0x3C: where "PE\0\0" lies        4
//   CheckSum        optional header + 64                         4
//   NumberOfRvaAndSizes  optional header + 92 (PE32), + 108 (PE32+)  4
//   security entry  optional header + 128 (PE32), + 144 (PE32+)  8: u32 offset, u32 size
//
// The optional header starts 24 bytes after "PE\0\0"; its first two bytes are
// 0x10B (PE32) or 0x20B (PE32+).
//
// The installer's readers take the file up to the certificate table (the
// signed file's "covered" bytes) and skip the two fields; a file that is no PE
// file, or an unsigned one, is covered whole.
#ifndef UPRAVLO_PLATFORM_PE_LAYOUT_H
#define UPRAVLO_PLATFORM_PE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <span>

// Kinds of executable file an installer program can be.
enum class ExecutableKind {
    kElf,     // begins with 0x7F "ELF": the Linux installer
    kWindows, // begins with "MZ": the Windows installer (upravlo.exe)
    kOther,   // neither
};
ExecutableKind KindOfExecutable(std::span<const uint8_t> file);
// "Linux (ELF)", "Windows (PE)" or "unknown".
const char* ExecutableKindText(ExecutableKind kind);

// The certificate table's alignment: a signer pads the file to it first.
constexpr size_t kPeCertificateAlign = 8;

// Where a signer writes in a PE file's headers. Offsets are file offsets; 0
// means the field is not there (no PE file, or a data directory too short).
struct PeSignedFields {
    size_t checksum = 0; // CheckSum, 4 bytes
    size_t security = 0; // the security entry, 8 bytes
};
PeSignedFields PeSigningFields(std::span<const uint8_t> file);

// True when file is a PE file whose security entry is set: it carries an
// Authenticode certificate table (wherever the entry says it lies).
bool PeHasCertificateTable(std::span<const uint8_t> file);

// The length of file before its certificate table: the security entry's
// offset when the entry is set and the table ends where the file ends; else
// file.size(), the whole file (a table elsewhere covers nothing up).
size_t PeCoveredSize(std::span<const uint8_t> file);

#endif
