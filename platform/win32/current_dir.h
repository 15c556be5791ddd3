// The current directory through Win32, for DosSetCurrentDir and the calls
// around it (platform/win32/dos_curdir.cpp). Plain C++ types: the files that
// implement the old platform's calls cannot include windows.h.
#ifndef UPRAVLO_PLATFORM_WIN32_CURRENT_DIR_H
#define UPRAVLO_PLATFORM_WIN32_CURRENT_DIR_H

#include <string>

// Results: 0, or a Win32 error code.
unsigned long Win32SetCurrentDir(const char* utf8Dir);
// The current directory of drive (1 = A, 2 = B, ...; 0: the current drive),
// absolute, in UTF-8 ("C:\Users\x"; "\\server\share\dir" on a share).
unsigned long Win32CurrentDir(unsigned long drive, std::string* utf8Dir);
// The drives there are, one bit each (bit 0 = A).
unsigned long Win32DriveMap();

#endif
