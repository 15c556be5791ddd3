// builder/image: what goes into the installer file: each file's payload (made
// by the differ and checked with the installer's own delta step), the message
// string table, the manifest, build info and self-check sum, and the checks
// that compressed streams expand to what they should. Uses builder/tree and
// builder/differ.
//
// The installer file's parts that are not per file: the release manifest, the
// build-info block, the release labels, and the self-check sum stamped into the
// finished file.
#ifndef UPRAVLO_BUILDER_IMAGE_INSTALLER_IMAGE_H
#define UPRAVLO_BUILDER_IMAGE_INSTALLER_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "rcformat.h"

// Characters a release label may have: the label field is 30 bytes, the text,
// then '|' up to byte 28 and a NUL in byte 29.
#define LABEL_MAX 28

// Why a label cannot go into the manifest, or nullptr: empty, longer than
// LABEL_MAX, or holding '|' or a control character.
const char* BadLabel(const std::string& label);

// The label field: text, '|' up to byte 28, NUL in byte 29.
void PutLabel(char field[30], const std::string& label);

// One manifest item with its name.
struct ManifestItem {
    VERSIONITEM item;
    std::string name;
};

// VERSIONENTRY, then each item and its name with the NUL.
std::vector<uint8_t> ManifestBlock(const VERSIONENTRY& head,
                                   const std::vector<ManifestItem>& items);

// The build-info text "hh:mm:ss Mmm dd yyyy" (day blank-padded) of `when`, in UTC.
std::vector<uint8_t> BuildInfoBlock(std::time_t when);

// The self-check sum of a whole installer file: every byte, as an unsigned
// number, summed modulo 2^32, but the four at `offset`; in a Windows installer
// neither the two header fields that Authenticode signing rewrites nor the
// certificate table (SumCoveredBytes, installer/shell/integrity.h).
uint32_t SelfCheckSum(const uint8_t* file, size_t size, size_t offset);

// Where the sum lies in this file (ELF or MZ), and stamps it there. False when
// the file is too short to hold it.
bool StampSelfCheck(std::vector<uint8_t>* file);

#endif
