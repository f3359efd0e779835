// The driver package's link to the outside status-monitor program, bound by
// ordinal: a monitor handle per printer and output, a connection per job,
// and 32-bit-coded items that carry the job's state to the monitor and the
// monitor's commands and answers back. Handles are the library's own.
#pragma once

#include <cstdint>

#include "platform/win32.h"

typedef void* HMONITORLINK;
typedef void* HMONITORJOB;

// Monitor handle for a printer and its output (the third argument is 1, the
// fourth 0); null on failure.
typedef HMONITORLINK(WINAPI* MonitorOpenProc)(const char* printer, const char* output, DWORD kind, DWORD reserved);
typedef BOOL(WINAPI* MonitorCloseProc)(HMONITORLINK monitor);
// Connection for one job (the second argument is 1); null on failure.
typedef HMONITORJOB(WINAPI* MonitorConnectProc)(HMONITORLINK monitor, DWORD kind, const DWORD* job_id);
typedef BOOL(WINAPI* MonitorDisconnectProc)(HMONITORLINK monitor, HMONITORJOB job);
// Non-zero while the connection is open.
typedef BOOL(WINAPI* MonitorIsConnectedProc)(HMONITORLINK monitor, HMONITORJOB job);
// The library's interface version (1).
typedef DWORD(WINAPI* MonitorVersionProc)();
// Sets an item for the monitor; the value's size follows from its code.
typedef BOOL(WINAPI* MonitorSetItemProc)(HMONITORLINK monitor, HMONITORJOB job, DWORD code, const void* value);
// Tells the monitor that the item changed (the fourth argument is 1).
typedef BOOL(WINAPI* MonitorPublishItemProc)(HMONITORLINK monitor, HMONITORJOB job, DWORD code, DWORD count);
// Takes the oldest value the monitor sent with this code: non-zero when one
// was delivered, with its bytes (at most `size`) and their number.
typedef BOOL(WINAPI* MonitorGetItemProc)(HMONITORLINK monitor, HMONITORJOB job, DWORD code, void* buffer, DWORD size,
                                         DWORD* delivered);

namespace lumbrade_ordinal {
inline constexpr WORD kOpen = 1;
inline constexpr WORD kClose = 2;
inline constexpr WORD kConnect = 100;
inline constexpr WORD kDisconnect = 101;
inline constexpr WORD kIsConnected = 102;
inline constexpr WORD kVersion = 103;
inline constexpr WORD kSetItem = 200;
inline constexpr WORD kPublishItem = 201;
inline constexpr WORD kGetItem = 202;
}  // namespace lumbrade_ordinal

// The file the driver package installs.
inline constexpr char kMonitorLinkLibrary[] = "Lumbrade.dll";

// Item codes. To the monitor: 1 the document name (zero-terminated), 2 the
// spool start time (a 16-byte SYSTEMTIME), 21 three 16-bit paper values, 101
// the printing state (32-bit), 102 pages printed and pages in total, 103
// progress per mille and 1000 (two 32-bit values each), 104 the remaining
// time in seconds. From the monitor: 201 a command (1 pause, 2 resume, 3
// cancel). Both ways: 203, a request to the monitor (4, 2 or 1) and the mask
// of the requests it still has open back.
namespace monitor_item {
inline constexpr DWORD kDocumentName = 1;
inline constexpr DWORD kStartTime = 2;
inline constexpr DWORD kPaper = 21;
inline constexpr DWORD kState = 101;
inline constexpr DWORD kPages = 102;
inline constexpr DWORD kProgress = 103;
inline constexpr DWORD kRemaining = 104;
inline constexpr DWORD kCommand = 201;
inline constexpr DWORD kRequest = 203;
}  // namespace monitor_item

inline constexpr DWORD kMonitorStatePrinting = 1;
inline constexpr DWORD kMonitorStatePaused = 0x11;
inline constexpr DWORD kMonitorCommandPause = 1;
inline constexpr DWORD kMonitorCommandResume = 2;
inline constexpr DWORD kMonitorCommandCancel = 3;
// Requests: the paper is to be turned over between the two sides of a paired
// job, and the two kinds of confirmation before a job's first sheet.
inline constexpr DWORD kMonitorRequestTurnOver = 4;
inline constexpr DWORD kMonitorRequestConfirmA = 2;
inline constexpr DWORD kMonitorRequestConfirmB = 1;
