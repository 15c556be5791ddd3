// The installer's main module: start-up and shutdown, the wizard, the
// self-integrity dialog and the two directory finders.
#ifndef UPRAVLO_INSTALLER_UPRAVLO_H
#define UPRAVLO_INSTALLER_UPRAVLO_H

#include "platform/os2.h"

// The whole run, from the command line to the exit code.
int UpravloMain(int argc, char** argv);

MRESULT MainDlgProc(HWND hDlg, ULONG ulMsg, MPARAM mp1, MPARAM mp2);
BOOL ConfigureDialog(HWND hDlg, int iDlgState);
MRESULT ChecksumDlgProc(HWND hDlg, ULONG ulMsg, MPARAM mp1, MPARAM mp2);
BOOL FindRavloProgram(void);
BOOL FindRavloData(void);

// Makes the dialog templates 400 (wizard) and 401 (self-integrity) known to
// WinDlgBox; defined in installer/shell/dialog_templates.cpp.
void RegisterInstallerDialogs(void);

#endif
