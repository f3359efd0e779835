// Starting another program.
#pragma once

#include "platform/detail/types.h"

#define STARTF_USESHOWWINDOW 0x00000001u
#define SW_HIDE 0
#define SW_SHOWNORMAL 1

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// The program is the file lpApplicationName names, as it is named: no
// extension is assumed, so a program "X.EXE" is run only by that name (the
// Windows tree holds the host's programs under their Windows names). The
// command line is split into the program's arguments by the rules of the
// Windows C runtime, so the new program sees what it would see on Windows.
// The process handle is signalled when the program ends; the thread handle
// is a second handle to the same process.
PLATFORM_API BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                        LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                        LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                        DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                                        LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
PLATFORM_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Looks for a file in lpPath's folders (';' between them) or, without one,
// in the program's folder, the current folder, the system directory, the
// 16-bit system directory, the Windows directory and the folders of PATH;
// a name with a folder is looked at there only. lpExtension is added to a
// name without an extension. Answers the path's length, or the size
// needed (with its zero) when the buffer is too small, or 0 with
// ERROR_FILE_NOT_FOUND.
PLATFORM_API DWORD WINAPI SearchPathA(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength,
                                      LPSTR lpBuffer, LPSTR* lpFilePart);

#define CreateProcess CreateProcessA
#define SearchPath SearchPathA
#define STARTUPINFO STARTUPINFOA
