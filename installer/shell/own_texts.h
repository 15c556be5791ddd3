// Texts of our own, beside the message strings of the installer's payload
// (these are compiled in). Listed in README.md.
#ifndef UPRAVLO_INSTALLER_SHELL_OWN_TEXTS_H
#define UPRAVLO_INSTALLER_SHELL_OWN_TEXTS_H

// A second installer on the same installation.
inline constexpr char kLockedText[] =
    "Another installer is already running on this installation of Ravlo. Wait until it has "
    "finished, then run this one again.";

// A run as root works as the installation's owner, and then on no other
// user's installation (%s: the program directory).
inline constexpr char kOtherOwnerText[] =
    "This run of the installer already works as the owner of another installation of Ravlo, so "
    "it cannot work on %s, which belongs to another user. Start the installer again to work on "
    "it.";
inline constexpr char kOwnerFailedText[] =
    "The installer cannot work as the user who owns %s, so it does not run. Nothing has been "
    "changed.";

// The installation cannot be locked at all (the cause is in the log).
inline constexpr char kLockFailedText[] =
    "This installation of Ravlo cannot be locked against a second installer, so this one does "
    "not run. Nothing has been changed.";

// The reason that a system which asks before the user's session ends is
// given while the installer changes the product's files (it refuses the end).
inline constexpr char kSessionHeldText[] =
    "The installer is changing the files of Ravlo. Let it finish first.";

#endif
