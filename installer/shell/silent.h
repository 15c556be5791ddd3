// installer/shell: start-up and shutdown, the wizard and its dialog templates,
// the self-integrity check and its dialog, the gauge, silent mode, status text
// formatting, the message pump and window helpers. Uses every folder below it
// (engine, payload, support); nothing below includes a header of this one.
//
// Silent mode (option word "silent", OPT_SILENT): no window at all, every
// message box written to stderr and answered by itself, the status texts
// written to stdout, and an exit code that tells the outcome of the run.
#ifndef UPRAVLO_INSTALLER_SHELL_SILENT_H
#define UPRAVLO_INSTALLER_SHELL_SILENT_H

#include "platform/os2.h"

// Exit codes of a silent run (a run without "silent" always exits with 0).
// 1 is left out: it is what a failing runtime check or sanitizer reports.
#define EXIT_DONE           0 // upgraded or reverted
#define EXIT_COMMAND_LINE   2 // a command-line word was refused
#define EXIT_STARTUP        3 // no message strings, no log, or no wizard
#define EXIT_RUNNING        4 // the product is running
#define EXIT_INTEGRITY      5 // the installer file failed its integrity check
#define EXIT_NOT_IDENTIFIED 6 // a directory refused, or the release not identified or not verified
#define EXIT_NO_SPACE       7 // not enough free disk space
#define EXIT_UPGRADE_FAILED 8 // the upgrade or revert failed
#define EXIT_SIGNATURE      9 // not signed by the installation's publisher key, or that key malformed
#define EXIT_LOCKED         10 // another installer is running on the installation
#define EXIT_RECOVERY       11 // the journal of an interrupted run could not be recovered

// The outcome the wizard reached last (EXIT_*); start-up returns it after a
// silent run. It is EXIT_DONE only once the installation was upgraded or
// reverted (or an interrupted run's recovery finished it).
extern int giOutcome;

// TRUE when the command line holds the word "silent", read the way
// ParseCommandLine reads words (the first argument without its first
// character, later ones whole, any case). Start-up asks before the window
// system exists, since silent mode decides how it is set up.
BOOL IsSilentCommandLine(int argc, char** argv);

// TRUE in a silent run (gwOptions holds OPT_SILENT).
BOOL IsSilent(void);

// A status text of a dialog: written to stdout, one line each, in a silent run.
void SilentStatus(const char* lpText);

// Answers a message box in a silent run: the caption and the text go to
// stderr; the answer is Cancel for a box with OK and Cancel (the
// running-product question), OK otherwise.
ULONG SilentAnswer(const char* lpText, const char* lpCaption, ULONG flStyle);

#endif
