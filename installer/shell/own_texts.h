// Texts of our own, beside the message strings of the installer's payload
// (these are compiled in). Listed in README.md.
#ifndef UPRAVLO_INSTALLER_SHELL_OWN_TEXTS_H
#define UPRAVLO_INSTALLER_SHELL_OWN_TEXTS_H

// A second installer on the same installation.
inline constexpr char kLockedText[] =
    "Another installer is already running on this installation of Ravlo. Wait until it has "
    "finished, then run this one again.";

// The installation cannot be locked at all (the cause is in the log).
inline constexpr char kLockFailedText[] =
    "This installation of Ravlo cannot be locked against a second installer, so this one does "
    "not run. Nothing has been changed.";

#endif
