// Moving the upgrade's files about without ever losing one: a move replaces its
// target in one step, also when the two names lie on different file systems.
#ifndef UPRAVLO_INSTALLER_ENGINE_FILE_MOVES_H
#define UPRAVLO_INSTALLER_ENGINE_FILE_MOVES_H

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/fileops.h"
#include "platform/os2.h"

// FsOpen with a 64 KiB stream buffer: the engine reads and writes whole files
// sequentially, and the default buffer would cost a system call per 4 KiB.
FILE* OpenStream(const char* lpPath, const char* lpMode);

// The installer's own file lpPath (temp, staging, keep, backup names, the
// journal) opened as FsOpenPlain opens it (platform/fileops.h), with the
// 64 KiB buffer; a name refused as no plain file gets its log line at iLevel.
FILE* OpenOwnFile(const char* lpPath, FsPlainMode mode, int iLevel);

// The installer's own file lpPath made afresh for writing (FsCreateFresh),
// with the 64 KiB buffer; a directory under the name gets its log line.
FILE* CreateOwnFile(const char* lpPath, int iLevel);

// TRUE when the installer's own file lpPath is a plain file (or missing), and,
// with bWritten, its only name: what may be moved into a product's place. A
// name that is anything else gets its log line at iLevel.
bool PlainOrMissing(const char* lpPath, bool bWritten, int iLevel);

// TRUE when lpPath is a plain file of exactly this size and CRC-32, read
// without following a link.
bool HoldsContent(const char* lpPath, ULONG dwCksm, ULONG dwSize);

// The CRC-32 and size of the plain file lpPath (not through a link); FALSE
// when it cannot be read as one.
bool PlainContent(const char* lpPath, ULONG* pdwCksm, ULONG* pdwSize);

// TRUE when anything at all has the name (a file, a link, a directory).
BOOL EntryPresent(const char* lpPath);

// TRUE when the name exists and is no directory, whether or not it can be opened
// (a file that cannot be opened for a moment must never count as missing).
BOOL FilePresent(const char* lpPath);

// Moves lpFrom to lpTo, replacing lpTo in one step (rename). When the two lie on
// different file systems, lpFrom is copied into a staging file beside lpTo
// ("UPXFR%03d.TMP" with k), with its mode and times, flushed to disk, renamed
// over lpTo, the directory of lpTo flushed, and then lpFrom is removed. Returns 0, or the error
// number of the failure; on failure lpTo is as it was and lpFrom still exists.
int MoveReplacing(const char* lpFrom, const char* lpTo, ULONG k);

// Copies lpFrom to lpTo through the staging file beside lpTo (flushed, with
// lpFrom's mode and times, renamed over lpTo); lpFrom stays. 0 or an error number.
int CopyReplacing(const char* lpFrom, const char* lpTo, ULONG k);

// As MoveReplacing, but fails with EEXIST when lpTo exists.
int MoveNoReplace(const char* lpFrom, const char* lpTo, ULONG k);

// The name made by lpFormat (one %03lu for k) in the directory that holds
// lpPath; empty when it would not fit a path buffer. The staging file of k
// beside lpPath is NameBeside(lpPath, "UPXFR%03lu.TMP", k).
std::string NameBeside(const char* lpPath, const char* lpFormat, ULONG k);

// Flushes each file system that holds one of the directories to disk, once:
// one flush writes every file and directory entry changed on it. 0, or the
// error number of a flush that failed. A directory that does not exist (yet)
// is passed over.
int FlushFileSystems(const std::set<std::string>& dirs);

// The directory that holds lpPath: its text up to the last '/', or "." for a
// bare name.
std::string DirectoryOf(const char* lpPath);

// Removes each name (FsRemove), passing over those that cannot go. Many names
// go on several threads at once: a removal waits mostly on the file system
// (its journal, or the disk trimming the freed blocks), and removals that wait
// together share those waits. Which name goes
// first is then not fixed; a few go one by one in their order. Per name, 1
// when it was removed.
std::vector<char> RemoveFiles(const std::vector<std::string>& names);

#endif
