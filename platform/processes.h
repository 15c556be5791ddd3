// Running processes and the program's own file, per system: /proc on Linux
// (platform/posix/processes.cpp), Toolhelp snapshots and the module file name
// on Windows (platform/win32/processes.cpp). DosQueryModuleHandle and
// DosQueryModuleName (platform/dos_module.cpp) stand on them; the installer
// asks through them whether the product is running (its core module RAVLOX).
#ifndef UPRAVLO_PLATFORM_PROCESSES_H
#define UPRAVLO_PLATFORM_PROCESSES_H

#include <string>

// The last component of a path, by the system's separators.
std::string BaseNameOf(const std::string& path);
// A module file's stem: its base name up to its first '.', in lower case
// ("RAVLOX.EXE" and ".../ravlox.so" -> "ravlox"). In platform/dos_module.cpp.
std::string ModuleStem(const std::string& path);
// The file of a module that a running process has loaded (its program, or a
// library it has mapped) whose stem is `stem`; empty when no process has one.
std::string FindLoadedModule(const std::string& stem);
// Whether `name` is the running program: its file, or its base name compared
// without regard to case.
bool IsOwnProgram(const std::string& name);
// A path that opens the running program's own file, whatever name it was
// started under.
std::string OwnProgramFile();

#endif
