// Calendar time: the clock, FILETIME conversions and date/time formatting
// for the user's default locale.
#pragma once

#include "platform/detail/types.h"

typedef DWORD LCID;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NOUSEROVERRIDE 0x80000000u

#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

PLATFORM_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
PLATFORM_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
PLATFORM_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
PLATFORM_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
PLATFORM_API LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// The user-default locale formats times as "HH:mm:ss" and dates as
// "MM/dd/yyyy" (DATE_LONGDATE: "dddd, MMMM dd, yyyy"), English names.
PLATFORM_API int WINAPI GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat,
                                       LPSTR lpTimeStr, int cchTime);
PLATFORM_API int WINAPI GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat,
                                       LPSTR lpDateStr, int cchDate);

#define GetTimeFormat GetTimeFormatA
#define GetDateFormat GetDateFormatA
