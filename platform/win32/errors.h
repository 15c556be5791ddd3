// Win32 error codes as the error numbers the installer's code knows from Linux.
#ifndef UPRAVLO_PLATFORM_WIN32_ERRORS_H
#define UPRAVLO_PLATFORM_WIN32_ERRORS_H

// The errno value for a Win32 error code (GetLastError). A file that another
// program holds open without sharing ("in use") is EBUSY; a read-only file or
// a file the user may not write is EACCES; any code not known here is EIO.
int ErrnoFromWin32(unsigned long code);
// Sets errno from GetLastError; returns -1 (for `return FailWithLastError();`).
int FailWithLastError();

#endif
