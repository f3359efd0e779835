// Records the replay engine hands to the raster-output library: the library
// set of InitJob and ResetJob, the band planes of BandOut, the page-end record
// of TerminatePageEx, and the spool-out callback that carries the printer
// data back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// stdcall (context, bytes, length); non-zero when every byte was taken.
typedef int(WINAPI* SpoolOutCallbackProc)(void* context, const void* buffer, DWORD length);

// Six words. The strings stay valid for the duration of the call only.
struct LibrarySet {
  const char* colour_library;         // file name of the colour-matching library
  const char* raster_engine;          // file name of the outside raster engine
  const char* const* resource_modules;  // in lookup order; null when there are none
  int32_t resource_count;
  SpoolOutCallbackProc spool_out;
  void* spool_out_context;            // given back unchanged as the callback's first argument
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(LibrarySet) == 24);
static_assert(offsetof(LibrarySet, resource_count) == 12);
static_assert(offsetof(LibrarySet, spool_out_context) == 20);
#endif

// A band plane: row stride in bytes and the first byte of the band's rows.
struct BandPlane {
  int32_t stride;
  void* bits;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BandPlane) == 8);
#endif

#pragma pack(push, 1)
// Argument of TerminatePageEx: {1, 0} ends the page, {1, 1} aborts it.
struct PageEndRecord {
  uint16_t version;  // 1
  uint32_t abort;    // at offset 2, unaligned
};
#pragma pack(pop)
static_assert(sizeof(PageEndRecord) == 6);
static_assert(offsetof(PageEndRecord, abort) == 2);

inline constexpr uint16_t kPageEndVersion = 1;
