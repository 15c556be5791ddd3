// Numbers of the installer's dialogs, controls, private messages and gauge commands.
#ifndef UPRAVLO_INSTALLER_RESOURCE_H
#define UPRAVLO_INSTALLER_RESOURCE_H

#include "platform/os2.h"

// Dialog templates.
#define IDD_WIZARD 400
#define IDD_CHECKSUM 401

// Wizard controls (template 400).
#define IDC_BACK 1001
#define IDC_NEXT 1002
#define IDC_WELCOME 1003
#define IDC_PROGRAM_CAPTION 1004
#define IDC_PROGRAM_DIR 1005
#define IDC_DATA_CAPTION 1007
#define IDC_DATA_DIR 1008
#define IDC_INSTRUCTION 1010
#define IDC_ICON 1
#define IDC_VERSION 1011
#define IDC_STATUS 1012
#define IDC_PROGRESS1 1013
#define IDC_PROGRESS2 1014
#define IDC_FILE_LABEL 1015
#define IDC_TOTAL_LABEL 1016
#define IDC_CLOSE 1025

// Self-integrity dialog controls (template 401).
#define IDC_CK_FRAME 101
#define IDC_CK_GAUGE 1001
#define IDC_CK_TEXT 1002
#define IDC_CK_CANCEL 1025

// Private messages the dialogs post to themselves.
#define WM_IDENTIFY (WM_USER + 1)    // wizard: identify and verify
#define WM_UPGRADE (WM_USER + 2)     // wizard: run the upgrade
#define WM_CHECKMODULE (WM_USER + 1) // self-integrity dialog: run the check

// Gauge commands (WM_COMMAND, low 16 bits of mp1; value in mp2).
#define GG_SETLIMIT 102
#define GG_SETPOSITION 103
#define GAUGE_ID 8888

// Option bits of gwOptions.
#define OPT_NOCHECKSUM 1
#define OPT_NOUSER 2
#define OPT_SILENT 4

#define INSTALLER_VERSION "v5.02"

#endif
