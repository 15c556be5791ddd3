// The installer's state: one instance for the whole run, shared by its modules.
// Defined in installer/globals.cpp.
#ifndef UPRAVLO_INSTALLER_EXTERNS_H
#define UPRAVLO_INSTALLER_EXTERNS_H

#include <cstdio>

#include "platform/os2.h"

#define MODE_UPGRADE 1 // the old release is installed
#define MODE_REVERT 2  // the new release is installed
#define MODE_UNKNOWN 3 // neither release is installed

#define DIRBUF_SIZE 257 // bytes of each directory buffer
#define PATHBUF_SIZE 256 // bytes of a path or formatted-text buffer: 255 characters

extern int giMode;           // MODE_*: 1 until identification runs
extern char* gpRavloProgram; // program directory (DIRBUF_SIZE bytes), or null
extern char* gpRavloData;    // data directory (DIRBUF_SIZE bytes), or null
extern char* gpSystem;       // system directory for directory kind 3; nothing sets it
extern ULONG gwOptions;      // option bits OPT_*
extern char** gpStrings;     // loaded message strings, indexed by number
extern int giStrings;        // count of loaded message strings
extern HAB ghab;             // the thread's anchor block
extern HWND ghWnd;           // the wizard dialog, or 0
extern HWND ghProgress1;     // per-file gauge, or 0
extern HWND ghProgress2;     // total gauge, or 0
extern char gcanModuleName[256]; // the name the installer was started under
extern FILE* gfLogFile;          // the temporary log, while open
extern char gcanLogFile[256];    // path of the temporary log

#endif
