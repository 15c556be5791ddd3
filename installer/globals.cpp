// The installer's state (declared in installer/externs.h).
#include "installer/externs.h"

// Gives the run-wide state declared in installer/externs.h its starting values: upgrade mode, no
// options, directories, strings, windows or log open.
int giMode = MODE_UPGRADE;
char* gpRavloProgram = nullptr;
char* gpRavloData = nullptr;
char* gpSystem = nullptr;
ULONG gwOptions = 0;
char** gpStrings = nullptr;
int giStrings = 0;
HAB ghab = NULLHANDLE;
HWND ghWnd = NULLHANDLE;
HWND ghProgress1 = NULLHANDLE;
HWND ghProgress2 = NULLHANDLE;
char gcanModuleName[256] = "";
FILE* gfLogFile = nullptr;
char gcanLogFile[256] = "";
