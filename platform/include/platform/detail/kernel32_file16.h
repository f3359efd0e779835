// The 16-bit-style file calls: integer file handles over the Win32 ones.
#pragma once

#include "platform/detail/types.h"

// Declares the older file calls, which work on an HFILE and report failure as HFILE_ERROR rather
// than through a BOOL. A file is opened by _lopen, _lcreat or OpenFile, used by the read, write
// and seek calls, and closed by _lclose.
#define HFILE_ERROR ((HFILE)-1)

// Access mode, sharing mode and action bits occupy separate bits and are combined with OR:
// OF_READWRITE | OF_SHARE_DENY_WRITE is 0x22.
#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_SHARE_COMPAT 0x00000000
#define OF_SHARE_EXCLUSIVE 0x00000010
#define OF_SHARE_DENY_WRITE 0x00000020
#define OF_SHARE_DENY_READ 0x00000030
#define OF_SHARE_DENY_NONE 0x00000040
#define OF_PARSE 0x00000100
#define OF_DELETE 0x00000200
#define OF_VERIFY 0x00000400
#define OF_CANCEL 0x00000800
#define OF_CREATE 0x00001000
#define OF_PROMPT 0x00002000
#define OF_EXIST 0x00004000
#define OF_REOPEN 0x00008000

#define OFS_MAXPATHNAME 128

typedef struct _OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;
// Two bytes, three WORDs and the path: 2 + 6 + 128 = 136, with no padding.
static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT layout");

PLATFORM_API HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite);
PLATFORM_API HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute);
PLATFORM_API UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);
PLATFORM_API UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes);
PLATFORM_API LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin);
PLATFORM_API HFILE WINAPI _lclose(HFILE hFile);
PLATFORM_API HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);
