// The driver package's monitor-information library, bound by name: whether
// a printer has a status monitor, which program it is and how it is
// started. Its level-2 block is the caller's buffer, with the texts the
// pointers name after the record.
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct MonitorInfo {
  DWORD size;         // bytes of the whole block, texts included
  char* printer;      // the printer the block describes
  DWORD level;        // 2
  char* program;      // the monitor program's path
  char* reserved_text;
  DWORD reserved;
  DWORD mode;         // 1: started when the job asks for it; 2: always
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(MonitorInfo, program) == 12, "the program path pointer is at byte 12");
static_assert(offsetof(MonitorInfo, mode) == 24, "the monitor mode is at byte 24");
static_assert(sizeof(MonitorInfo) == 28, "the level-2 record is 28 bytes");
#endif

inline constexpr DWORD kMonitorInfoLevel = 2;

// (printer, reserved null, level, buffer or null, its size, size needed):
// 1 when the buffer was filled; 0 with the size needed in *needed when the
// buffer is missing or too small (ERROR_INSUFFICIENT_BUFFER), 0 when the
// printer has no monitor (ERROR_FILE_NOT_FOUND) or for another level
// (ERROR_INVALID_LEVEL).
typedef BOOL(WINAPI* OsmGetInfoProc)(const char* printer, void* reserved, DWORD level, void* buffer, DWORD size,
                                     DWORD* needed);

inline constexpr char kMonitorInfoEntry[] = "OSM_GetInfo";
