// Modules: loading by file name, reference counts, exports by name and ordinal.
#pragma once

#include "platform/detail/types.h"

// Declares the calls that load a module, find one already loaded, look up its exports and release
// it; each successful load is paired with one FreeLibrary.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

// Detach is 0, so a reason must be compared with these values and not tested for being nonzero.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
PLATFORM_API HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
PLATFORM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
