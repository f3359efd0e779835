// The exported interface of the replay engine library Tessaril: its records,
// its fifteen exports with their ordinals, and the progress callback it calls
// in the spool manager. Every export is stdcall, follows the library's status
// rule and is bound by ordinal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Opaque handles.
struct TessarilEngine;
struct TessarilJob;
struct TessarilPageSource;
typedef TessarilEngine* HREPLAYENGINE;
typedef TessarilJob* HREPLAYJOB;
typedef TessarilPageSource* HREPLAYSOURCE;

// Argument of ReplayInitialize. The size word is not checked.
struct ReplayInitBlock {
  uint32_t size;     // the spool manager writes 8
  HMODULE module;    // the caller's module; SpoolerSetReplayProgress is ordinal 100 in it
};

// Copied by the job; the replay engine passes it on to the spool channel.
struct OutputModeRecord {
  uint32_t version;  // must be 1
  uint32_t mode;     // 1 to 4, chosen by the spool manager
};
static_assert(sizeof(OutputModeRecord) == 8);
static_assert(offsetof(OutputModeRecord, mode) == 4);

inline constexpr uint32_t kOutputModeVersion = 1;

// Third argument of ReplayCreateJob. The size word is not checked.
struct ReplayJobParams {
  uint32_t size;                   // the spool manager writes 16
  const char* object_path;         // the job's drawing-object file
  const OutputModeRecord* output_mode;
  void* progress_context;          // first argument of every progress call
};

// The layout of DOCINFOA: fourth argument of ReplayCreateDoc for a print document.
struct ReplayDocInfo {
  uint32_t size;           // must be 20
  const char* doc_name;    // or null
  const char* output;      // output file name or null
  const char* datatype;    // or null
  uint32_t mode_flags;     // bit 16: the channel's document is started in mode 2
};

inline constexpr uint32_t kDocInfoChannelMode2 = 0x10000;

// Fourth argument of ReplayPreDrawSheet.
struct SheetSelect {
  uint32_t size;             // must be 12
  uint32_t flags;            // bit 0: placement_index is valid
  uint32_t placement_index;  // N-up or poster position of the sheet's first page source
};
static_assert(sizeof(SheetSelect) == 12);
static_assert(offsetof(SheetSelect, placement_index) == 8);

// Fourth argument of ReplayCreateDoc for a bitmap document.
struct BitmapDocSize {
  uint32_t size;        // must be 8
  uint16_t reserved;    // 0
  uint16_t resolution;  // dots per inch of the caller's bitmap
};
static_assert(sizeof(BitmapDocSize) == 8);
static_assert(offsetof(BitmapDocSize, resolution) == 6);

#pragma pack(push, 1)
// Fifth argument of ReplayCreateDoc for a bitmap document; the caller sets
// the size word, the document fills the rest. Two fields are unaligned.
struct BitmapDocTarget {
  uint32_t size;                  // must be 24
  int32_t printable_width;        // pixels at the journal resolution
  int32_t printable_height;
  uint16_t journal_x_resolution;  // low 16 bits
  int32_t bitmap_width;           // MulDiv(printable width - 1, resolution, journal x resolution) + 1
  int32_t bitmap_height;          // likewise with the journal y resolution
  uint16_t resolution;            // that of the BitmapDocSize
};
#pragma pack(pop)
static_assert(sizeof(BitmapDocTarget) == 24);
static_assert(offsetof(BitmapDocTarget, journal_x_resolution) == 12);
static_assert(offsetof(BitmapDocTarget, bitmap_width) == 14);
static_assert(offsetof(BitmapDocTarget, bitmap_height) == 18);
static_assert(offsetof(BitmapDocTarget, resolution) == 22);

// Second argument of ReplayDrawSheet for a bitmap document.
struct BitmapDrawTarget {
  uint32_t size;        // must be 40
  uint32_t bits_size;   // not read
  int32_t width;        // bitmap width in pixels
  int32_t height;
  int32_t window_left;  // in bitmap-document pixels
  int32_t window_top;
  int32_t window_right;   // exclusive
  int32_t window_bottom;  // exclusive
  int32_t unused_columns;  // subtracted from the width
  int32_t unused_rows;     // subtracted from the height
};
static_assert(sizeof(BitmapDrawTarget) == 40);
static_assert(offsetof(BitmapDrawTarget, unused_rows) == 36);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ReplayInitBlock) == 8);
static_assert(sizeof(ReplayJobParams) == 16);
static_assert(offsetof(ReplayJobParams, output_mode) == 8);
static_assert(offsetof(ReplayJobParams, progress_context) == 12);
static_assert(sizeof(ReplayDocInfo) == 20);
static_assert(offsetof(ReplayDocInfo, doc_name) == 4);
static_assert(offsetof(ReplayDocInfo, output) == 8);
static_assert(offsetof(ReplayDocInfo, datatype) == 12);
static_assert(offsetof(ReplayDocInfo, mode_flags) == 16);
#endif

// Document types of ReplayCreateDoc.
inline constexpr int kReplayPrintDocument = 1;
inline constexpr int kReplayBitmapDocument = 2;

// Values of ReplaySetJob.
inline constexpr int kReplayJobRun = 0;
inline constexpr int kReplayJobStop = 1;
inline constexpr int kReplayJobPause = 3;
inline constexpr int kReplayJobResume = 4;

// The spool manager's progress callback (its export, ordinal 100): sheet =
// {sheets done, sheets in the call}, band = {band index, band count}, bytes =
// printer data written for the current page. Non-zero to go on.
typedef int(WINAPI* SpoolerSetReplayProgressProc)(void* context, const int* sheet, const int* band, int bytes);
inline constexpr WORD kOrdinalSpoolerSetReplayProgress = 100;

// Ordinals of Tessaril's exports.
inline constexpr WORD kOrdinalReplayInitialize = 1;
inline constexpr WORD kOrdinalReplayRelease = 2;
inline constexpr WORD kOrdinalReplayGetLastStatus = 3;
inline constexpr WORD kOrdinalReplayCreateJob = 10;
inline constexpr WORD kOrdinalReplayCloseJob = 11;
inline constexpr WORD kOrdinalReplaySetJob = 12;
inline constexpr WORD kOrdinalReplayOpenJournal = 20;
inline constexpr WORD kOrdinalReplayCloseJournal = 21;
inline constexpr WORD kOrdinalReplayCreateDoc = 30;
inline constexpr WORD kOrdinalReplayCloseDoc = 31;
inline constexpr WORD kOrdinalReplayResetDoc = 32;
inline constexpr WORD kOrdinalReplayPreDrawSheet = 33;
inline constexpr WORD kOrdinalReplayPostDrawSheet = 34;
inline constexpr WORD kOrdinalReplayDrawSheet = 35;
inline constexpr WORD kOrdinalReplayDllMain = 100;
inline constexpr WORD kOrdinalReplaySpoolOutCallback = 101;

// The exports, as declared inside the library; callers bind them by ordinal
// through the pointer types below.
extern "C" {
HREPLAYENGINE WINAPI ReplayInitialize(const ReplayInitBlock* block);
DWORD WINAPI ReplayRelease(HREPLAYENGINE engine);
int WINAPI ReplayGetLastStatus(HREPLAYENGINE engine);
HREPLAYJOB WINAPI ReplayCreateJob(HREPLAYENGINE engine, const char* printer, const ReplayJobParams* params);
int WINAPI ReplayCloseJob(HREPLAYJOB job);
int WINAPI ReplaySetJob(HREPLAYJOB job, int state);
HREPLAYSOURCE WINAPI ReplayOpenJournal(HREPLAYJOB job, const char* path);
int WINAPI ReplayCloseJournal(HREPLAYSOURCE source);
int WINAPI ReplayCreateDoc(HREPLAYJOB job, HGLOBAL properties, int type, const void* record1, void* record2);
int WINAPI ReplayCloseDoc(HREPLAYJOB job);
int WINAPI ReplayResetDoc(HREPLAYJOB job, HGLOBAL properties);
int WINAPI ReplayPreDrawSheet(HREPLAYJOB job, HREPLAYSOURCE* sources, int count, const SheetSelect* select);
int WINAPI ReplayPostDrawSheet(HREPLAYJOB job);
int WINAPI ReplayDrawSheet(HREPLAYJOB job, const BitmapDrawTarget* target, void* bits);
int WINAPI ReplaySpoolOutCallback(void* port, const void* buffer, DWORD length);
}

typedef HREPLAYENGINE(WINAPI* ReplayInitializeProc)(const ReplayInitBlock*);
typedef DWORD(WINAPI* ReplayReleaseProc)(HREPLAYENGINE);
typedef int(WINAPI* ReplayGetLastStatusProc)(HREPLAYENGINE);
typedef HREPLAYJOB(WINAPI* ReplayCreateJobProc)(HREPLAYENGINE, const char*, const ReplayJobParams*);
typedef int(WINAPI* ReplayCloseJobProc)(HREPLAYJOB);
typedef int(WINAPI* ReplaySetJobProc)(HREPLAYJOB, int);
typedef HREPLAYSOURCE(WINAPI* ReplayOpenJournalProc)(HREPLAYJOB, const char*);
typedef int(WINAPI* ReplayCloseJournalProc)(HREPLAYSOURCE);
typedef int(WINAPI* ReplayCreateDocProc)(HREPLAYJOB, HGLOBAL, int, const void*, void*);
typedef int(WINAPI* ReplayCloseDocProc)(HREPLAYJOB);
typedef int(WINAPI* ReplayResetDocProc)(HREPLAYJOB, HGLOBAL);
typedef int(WINAPI* ReplayPreDrawSheetProc)(HREPLAYJOB, HREPLAYSOURCE*, int, const SheetSelect*);
typedef int(WINAPI* ReplayPostDrawSheetProc)(HREPLAYJOB);
typedef int(WINAPI* ReplayDrawSheetProc)(HREPLAYJOB, const BitmapDrawTarget*, void*);
