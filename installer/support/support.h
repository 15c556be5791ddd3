// installer/support: message strings and options, the log and its formatted
// lines, file and path helpers, the configuration reader, installation
// discovery and the memory layer. Uses no other folder of the installer.
//
// Pieces of the installer's support functions that more than one of their files
// use, and the points where tests replace what the system would give (the time
// of the log header, the configuration file's fallback location).
#ifndef UPRAVLO_INSTALLER_SUPPORT_SUPPORT_H
#define UPRAVLO_INSTALLER_SUPPORT_SUPPORT_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_set>

#include "platform/os2.h"
#include "platform/path_rules.h"

#define LOG_FILE_NAME "UPGRADE.LOG"
// The program and data directory when not found (/opt/merin/velmor on Linux).
#define DEFAULT_RAVLO_DIR OsDefaultProductDirectory()

// The command-line help: message string 3's pieces one a line, each option
// word with its lead-in ("/NOUSER - ..."), silent mode's line where the
// string lacks it, and how later words are written.
std::string CommandLineHelp(void);

// The text of the last line LogWrite1 wrote (without its indentation), for
// a line that belongs to it; "" before the first.
const char* LogLastLine(void);

// ---- The permanent log (UPGRADE.LOG in the program directory)

// Opens UPGRADE.LOG in lpDir for this run's end (LogClose appends the
// temporary log to it) and for the log of a dead run. FALSE when it cannot be
// opened (logged; LogPlaceNote then says where this run's log stays).
BOOL LogOpenPermanent(const char* lpDir);
// The stream LogOpenPermanent opened, or null.
FILE* LogPermanentStream(void);
// "" while the log can reach the program directory; else the sentence that
// says where it stays, for the run's final message.
const char* LogPlaceNote(void);
// This run may not write into the program directory it has: LogClose leaves
// the log in TEMP unless LogOpenPermanent opened a permanent log before.
void LogKeepInTemp(void);
// Gives the temporary log to owner (the run is about to work as that user). 0
// or an error number.
int LogHandTo(const struct OsOwner& owner);

// Joins `dir` and `name` with '/' (none when `dir` is empty or already ends in a
// separator)
// into `out` of `n` bytes. FALSE, with `out` empty, when the result would not fit:
// a path is never cut.
BOOL JoinPath(char* out, size_t n, const char* dir, const char* name);

// The start time of a run as the log header shows it: "hh:mm:ss Mmm dd yyyy", the
// day right-aligned in two characters ("Mar  5"), English month names whatever the
// locale. At most n - 1 characters.
void LogFormatTime(const struct tm* ptm, char* out, size_t n);

// The local time LogInit puts into the header; tests may point it elsewhere.
extern time_t (*gpfnLogClock)(void);

// Path of RAVLO.INI when it is not found on the search path: RAVLO_INI_DIR "/RAVLO.INI".
// Tests point it at a file of their own.
extern const char* gpRavloIniFallback;

// The first place a file `name` is found: the current directory, then each entry of
// PATH from left to right. Writes the absolute path (directory, '/', name) into
// `out` (256 bytes), or an empty text when it is found nowhere.
void SearchPathForFile(const char* name, char* out);

// MakePath for the many files of one run: the folders on a path's way are made
// (or found there) once per folder. A path whose folder an earlier call of
// this maker already handled makes nothing; any other is MakePath's.
class PathMaker {
  public:
    void Make(const char* pPath);

  private:
    std::unordered_set<std::string> folders_; // the folders handled so far
};

#endif
