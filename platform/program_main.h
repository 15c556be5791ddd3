// The program's entry, per system: the system's entry point
// (platform/program_main/) hands the command line to ProgramMain, which the
// program defines, in UTF-8 on every system: main on Linux; on Windows wmain
// (the UTF-16 command line turned into UTF-8), in a program of the window
// subsystem that reports to the console it was started from, if any.
// Linked only into programs (the CMake object library program_main), never
// into the platform library, whose users (tests) have entry points of their
// own.
#ifndef UPRAVLO_PLATFORM_PROGRAM_MAIN_H
#define UPRAVLO_PLATFORM_PROGRAM_MAIN_H

// Defined by the program: its exit code.
int ProgramMain(int argc, char** argv);

#endif
