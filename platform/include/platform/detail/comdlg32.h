// The common dialog for choosing a file to save to. There is no screen on
// this layer: the dialog is answered by a host that a view of the program
// (or a test) installs (platform/file_dialog.h); without one it is cancelled.
#pragma once

#include "platform/detail/types.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of description and pattern, each ending in a zero; a second zero ends the list
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1 for the first pair
  LPSTR lpstrFile;     // in: the name shown first; out: the chosen path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the chosen file's name without its folder
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: where the file's name starts in lpstrFile
  WORD nFileExtension;  // out: where its extension starts (past the '.'), or its end when it has none
  LPCSTR lpstrDefExt;   // appended (after a '.') to a name typed without an extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;
typedef LPOPENFILENAMEA LPOPENFILENAME;

// The structure of the dialog before pvReserved was added; accepted too.
#define OPENFILENAME_SIZE_VERSION_400A offsetof(OPENFILENAMEA, pvReserved)
#define OPENFILENAME_SIZE_VERSION_400 OPENFILENAME_SIZE_VERSION_400A

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_NOLONGNAMES 0x00040000u
#define OFN_EXPLORER 0x00080000u

// CommDlgExtendedError: 0 after a cancelled dialog.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

// TRUE when the user chose a file: its path is in lpstrFile. FALSE when the
// dialog was cancelled (CommDlgExtendedError 0) or failed (its error).
PLATFORM_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn);
// The error of the calling thread's last common dialog.
PLATFORM_API DWORD WINAPI CommDlgExtendedError(void);

#define GetSaveFileName GetSaveFileNameA
