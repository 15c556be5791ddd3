// Types and constants of the old platform that the installer's code is written
// against: our own declarations, with the numeric values the installer relies on.
// The calls themselves are declared in platform/dos.h (control program) and
// platform/pm/pm.h (window system and drawing).
#ifndef UPRAVLO_PLATFORM_OS2_H
#define UPRAVLO_PLATFORM_OS2_H

#include <cstddef>
#include <cstdint>

// ---- Scalar types -----------------------------------------------------------
typedef uint32_t ULONG;      // unsigned 32-bit
typedef int32_t LONG;        // signed 32-bit
typedef uint16_t USHORT;     // unsigned 16-bit
typedef int16_t SHORT;       // signed 16-bit
typedef uint8_t UCHAR;       // unsigned 8-bit
typedef uint8_t BYTE;        // unsigned 8-bit
typedef char CHAR;           // a character of the system code page
typedef unsigned int UINT;   // unsigned int of the compiler
typedef int INT;             // int of the compiler
typedef unsigned char BOOL;  // one-byte truth value: TRUE (1) or FALSE (0)
typedef ULONG APIRET;        // result of a control-program call: 0 is success

typedef void* PVOID;
typedef PVOID* PPVOID;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef USHORT* PUSHORT;
typedef BYTE* PBYTE;
typedef CHAR* PCHAR;
typedef CHAR* PSZ;
typedef const CHAR* PCSZ;
typedef BOOL* PBOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- Handles ----------------------------------------------------------------
// Handles are pointer-sized numbers; 0 is the null handle.
typedef uintptr_t LHANDLE;
typedef LHANDLE HWND;     // window
typedef LHANDLE HAB;      // anchor block of a thread
typedef LHANDLE HMQ;      // message queue
typedef LHANDLE HPS;      // presentation space (drawing state)
typedef LHANDLE HPOINTER; // mouse pointer
typedef LHANDLE HMODULE;  // module (0: the running executable)
typedef HMODULE* PHMODULE;
typedef HWND* PHWND;

#define NULLHANDLE ((LHANDLE)0)
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// ---- Message parameters -----------------------------------------------------
typedef void* MPARAM;  // a message parameter: 32 bits of data, pointer-sized
typedef void* MRESULT; // a window procedure's result
typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

#define MPVOID ((MPARAM)0)
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))

// ---- Geometry ---------------------------------------------------------------
typedef struct _POINTL {
    LONG x; // horizontal, from the left
    LONG y; // vertical, from the bottom
} POINTL, *PPOINTL;

typedef struct _RECTL {
    LONG xLeft;   // left edge, inclusive
    LONG yBottom; // bottom edge, inclusive
    LONG xRight;  // right edge, exclusive
    LONG yTop;    // top edge, exclusive
} RECTL, *PRECTL;

typedef struct _SWP {
    ULONG fl;         // SWP_* flags of the last change
    LONG cy;          // height in pixels
    LONG cx;          // width in pixels
    LONG y;           // bottom edge, relative to the parent
    LONG x;           // left edge, relative to the parent
    HWND hwndInsertBehind;
    HWND hwnd;
} SWP, *PSWP;

// ---- Messages -----------------------------------------------------------------
typedef struct _QMSG {
    HWND hwnd;   // the window the message is for
    ULONG msg;   // message number
    MPARAM mp1;  // first parameter
    MPARAM mp2;  // second parameter
    ULONG time;  // when it was posted, in milliseconds of the queue's clock
    POINTL ptl;  // pointer position when it was posted
} QMSG, *PQMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_SETFOCUS 0x000f
#define WM_COMMAND 0x0020
#define WM_CONTROL 0x0030
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a // 42
#define WM_PAINT 0x0023
#define WM_CHAR 0x007a
#define WM_INITDLG 0x003b
#define WM_USER 0x1000 // 4096: first private message number

// Remove flags of WinPeekMsg.
#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000

// ---- Window styles and classes ----------------------------------------------------
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define CS_SIZEREDRAW 0x00000004UL

// Static control styles.
#define SS_TEXT 0x0001L
#define SS_ICON 0x0003L
#define DT_LEFT 0x0000
#define DT_CENTER 0x0100
#define DT_VCENTER 0x0400
#define DT_WORDBREAK 0x4000
#define DT_MNEMONIC 0x2000

// Button styles.
#define BS_PUSHBUTTON 0
#define BS_DEFAULT 0x0400

// Entry field styles.
#define ES_MARGIN 0x0008
#define ES_AUTOSCROLL 0x0004

// Frame creation flags of dialogs.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_DLGBORDER 0x00000200UL

// WinSetWindowPos flags.
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010

// WinQueryWindowULong/WinSetWindowULong offsets of window words are byte offsets.
#define QWL_USER 0

// ---- Dialogs and message boxes -----------------------------------------------------
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_ICONEXCLAMATION 0x0020
#define MB_INFORMATION 0x0030

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ERROR 0xffff

// ---- System values and pointers ------------------------------------------------------
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21

#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3

// ---- Drawing -----------------------------------------------------------------------------
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_DEFAULT (-3L)

#define PATSYM_SOLID 16L

#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L

#define GPI_ERROR 0L
#define GPI_OK 1L

#define FACESIZE 32

// Font metrics as far as the installer reads them.
typedef struct _FONTMETRICS {
    CHAR szFacename[FACESIZE]; // face name
    LONG lXHeight;             // height of a lower-case x, in pixels
    LONG lMaxAscender;         // highest ascender above the baseline
    LONG lMaxDescender;        // lowest descender below the baseline
    LONG lMaxBaselineExt;      // line height
    LONG lAveCharWidth;        // average character width, in pixels
    LONG lMaxCharInc;          // widest character advance
    LONG lEmHeight;            // em height
} FONTMETRICS, *PFONTMETRICS;

// ---- Control program: memory and file system ----------------------------------------------
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_COMMIT 0x0010
#define PAG_DEFAULT 0x0400

#define FSIL_ALLOC 1

// Allocation information of a file system (level FSIL_ALLOC): 18 bytes.
#pragma pack(push, 2)
typedef struct _FSALLOCATE {
    ULONG idFileSystem; // file system id
    ULONG cSectorUnit;  // sectors per allocation unit
    ULONG cUnit;        // allocation units in all
    ULONG cUnitAvail;   // free allocation units
    USHORT cbSector;    // bytes per sector
} FSALLOCATE, *PFSALLOCATE;
#pragma pack(pop)
static_assert(sizeof(FSALLOCATE) == 18, "FSALLOCATE is 18 bytes");

#define CCHMAXPATH 260

// Control-program error codes the stand-ins return.
#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DRIVE 15
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_NAME 123
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_INVALID_LEVEL 124
#define ERROR_RESOURCE_NOT_FOUND 1814 // the block is not in the payload store

// Resource types.
#define RT_POINTER 1
#define RT_DIALOG 4
#define RT_STRING 5
#define RT_RCDATA 9

#endif
