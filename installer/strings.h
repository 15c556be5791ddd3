// Numbers of the message strings.
#ifndef UPRAVLO_INSTALLER_STRINGS_H
#define UPRAVLO_INSTALLER_STRINGS_H

// The numbers run without gaps from 0 to 40, so each one is the position of its string among the
// 41 strings. MsgString(IDS_RELEASE) gives the release text that the log header writes after
// "Executable created".
#define IDS_RELEASE 0          // "OLD -> NEW"
#define IDS_REFERENCE_FILE 1   // name of the reference file
#define IDS_CAPTION 2          // "Incremental Installer"
#define IDS_HELP 3             // command-line help
#define IDS_VERIFYING 4
#define IDS_INTEGRITY_FAILED 5
#define IDS_CANNOT_OPEN_SELF 6
#define IDS_RAVLO_RUNNING 7
#define IDS_NO_LOG 8
#define IDS_NO_PROGRAM_DIR 9
#define IDS_NO_DATA_DIR 10
#define IDS_NO_SYSTEM_DIR 11
#define IDS_NO_DIALOG 12
#define IDS_NEXT 13
#define IDS_BACK 14
#define IDS_CLOSE 15
#define IDS_WELCOME 16
#define IDS_PROGRAM_FOUND 17
#define IDS_DATA_FOUND 18
#define IDS_INSTRUCTION 19
#define IDS_BAD_PROGRAM_DIR 20
#define IDS_BAD_DATA_DIR 21
#define IDS_IDENTIFYING 22
#define IDS_IDENTIFIED_UPGRADE 23
#define IDS_IDENTIFIED_REVERT 24
#define IDS_WRONG_VERSION 25
#define IDS_UPGRADING 26
#define IDS_REVERTING 27
#define IDS_UPGRADING_TEMPLATES 28
#define IDS_CURRENT_FILE 29
#define IDS_TOTAL 30
#define IDS_NO_RESOURCES 31
#define IDS_NO_SPACE 32
#define IDS_UPGRADE_FAILED 33
#define IDS_TEMPLATES_FAILED 34
#define IDS_UPGRADED 35
#define IDS_REVERTED 36
#define IDS_ABORT_QUESTION 37
#define IDS_ABORTED 38
#define IDS_BAD_RAVLO_KEY 39
#define IDS_BAD_VELMOR_KEY 40
// One past the last number: 41 strings, numbered 0 to 40. It stays equal to the count only while
// the numbers have no gaps, so a new string takes 41 and this moves up by one.
#define IDS_COUNT 41 // strings of a built installer

#endif
