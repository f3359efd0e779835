// ANSI string helpers and MulDiv (single-byte code page). wsprintfA,
// CharNextA and CharPrevA live in user32 on Windows.
#pragma once

#include "platform/detail/types.h"

// Declares C-string helpers, a printf-like formatter and a scaled multiply. lstrcpyA, lstrcatA and
// wsprintfA receive no buffer size, so the caller must provide room for the result and its
// terminator.
PLATFORM_API LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// iMaxLength counts the terminator: 4 on "abcdef" leaves "abc".
PLATFORM_API LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
PLATFORM_API LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
PLATFORM_API int WINAPI lstrlenA(LPCSTR lpString);
PLATFORM_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
PLATFORM_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
PLATFORM_API int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
PLATFORM_API LPSTR WINAPI CharNextA(LPCSTR lpsz);
PLATFORM_API LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
PLATFORM_API BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
// The product is held in 64 bits and the quotient rounded to nearest, so 7 * 1 / 2 gives 4; a zero
// denominator gives -1.
PLATFORM_API int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

#define lstrcpy lstrcpyA
#define lstrcpyn lstrcpynA
#define lstrcat lstrcatA
#define lstrlen lstrlenA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define wsprintf wsprintfA
