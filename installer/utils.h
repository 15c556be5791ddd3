// The installer's utilities: message strings and options, the log, file and path
// helpers, the configuration reader, payload access and decompression glue, the
// memory layer, file checksums, the mode and file checks, the message-queue pump,
// window helpers and the self-check sum.
#ifndef UPRAVLO_INSTALLER_UTILS_H
#define UPRAVLO_INSTALLER_UTILS_H

#include <cstddef>
#include <cstdio>

#include "platform/os2.h"
#include "rcformat.h"

// ---- Message strings and options ----------------------------------------------------------------
BOOL LoadResourceStrings(void);
BOOL FreeResourceStrings(void);
// Message string n, or "" when it was not loaded.
const char* MsgString(int n);
BOOL ParseCommandLine(int iNum, char** lpCmdLine);

// ---- Upgrade log --------------------------------------------------------------------------------
BOOL LogInit(void);
void LogWrite1(const char* lpMsg, int iLevel);
void LogWrite2(int nStringId, int iLevel);
void LogClose(void);

// ---- File and path helpers ----------------------------------------------------------------------
BOOL DoesFileExist(const char* pFile);
ULONG GetFileSize2(FILE* fFile);
ULONG GetFileSize3(const char* lpFile);
// lpFull cut at its last '.', into lpFile (256 bytes; may be lpFull itself).
void GetFileName(const char* lpFull, char* lpFile);
BOOL MakePath(const char* pPath);
BOOL IsValidDirectory(const char* lpDir);
BOOL GetCurrentDirectory(int nSize, char* lpDir);
BOOL CheckDlgItemDir(HWND hDlg, ULONG nCtrlId, char* lpDir);

// ---- Configuration reader -----------------------------------------------------------------------
void GetPrivateProfileString(const char* pSec, const char* pTarget, const char* pDef, char* pRtn,
                             unsigned int wLen, const char* pFile);

// ---- Payload access, decompression, memory ------------------------------------------------------
#define RES_MANIFEST  1 // FindAndLoadRes kinds
#define RES_FILEENTRY 2
#define RES_UPDATE    3

// Parameter record of one Decompress call, handed through explode_sys to the callbacks.
typedef struct _EXPPARAM {
    BYTE* pSrc;               // first byte of the compressed stream
    BYTE* pDst;               // first byte of the output block
    ULONG dwSrcOffset;        // compressed bytes handed over so far
    ULONG dwDstOffset;        // expanded bytes written so far
    ULONG dwCompressedSize;   // compressed bytes not yet handed over
    ULONG dwUnCompressedSize; // the declared size: the output block's capacity
    BOOL bOverflow;           // WriteData was handed more than the capacity: expansion failed
} EXPPARAM;

#define EXPLODE_WORK_SIZE 12596 // bytes of the decompressor's work area

BYTE* FindAndLoadRes(ULONG dwNum, int iType, ULONG* pdwSize);
BOOL Decompress(BYTE* pInBuff, ULONG dwInBuffSize, BYTE** phOutBuff, ULONG* pdwOutSize);
unsigned int ReadData(char* pBuff, unsigned int* pnSize, void* pParam);
void WriteData(char* pBuff, unsigned int* pnSize, void* pParam);
BYTE* MemAlloc(ULONG dwSize);
BYTE* MemLock(BYTE* hMem, ULONG dwSize);
void MemUnlock(BYTE* hMem, ULONG dwSize);
void MemFree(BYTE* hMem);
void Memcopy(void* pDst, const void* pSrc, int iSize);

// ---- Checksums ----------------------------------------------------------------------------------
ULONG GetFileChecksum(FILE* fFile);
ULONG GetFileChecksum2(const char* lpFile);
// The CRC-32 of bytes that follow others whose CRC-32 is dwCksm (0 for none) and
// the cb bytes at pb: ChecksumUpdate(0, ...) of a file's whole content is its checksum.
ULONG ChecksumUpdate(ULONG dwCksm, const BYTE* pb, size_t cb);

// ---- Identification helpers ---------------------------------------------------------------------
int DetermineMode(ULONG dwOldChecksum, ULONG dwNewChecksum);
// lpVersionItems: the first item, right behind the VERSIONENTRY; cbItems: bytes
// from there to the end of the manifest block (no item is read past it).
int VerifyFiles(const BYTE* lpVersionItems, ULONG cbItems, ULONG dwNumFiles);
ULONG GetAvailableSpace(const char* lpDir);
void StripString(char* pTarget);

// ---- Window helpers -----------------------------------------------------------------------------
BOOL CheckMsgQueue(void);
void CenterWindow(HWND hWnd);
void StartWaitCursor(void);
void EndWaitCursor(void);
BOOL GetModuleChecksum(HWND hDlg, HWND hProgress);

#endif
