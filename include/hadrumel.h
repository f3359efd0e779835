// The driver package's printer and port channel library, bound by ordinal:
// printer channels with documents and writes, printer data, port and printer
// enumeration, the reader of sheet data files, a bidirectional channel list
// (hadrumel_bidi.h) and a pause bracket. Handles are the library's own.
#pragma once

#include <cstdint>

#include "hadrumel_bidi.h"
#include "platform/win32.h"

// Third argument of OpenPrinterChannel, as the spooler's printer defaults.
struct ChannelDefaults {
  const char* datatype;
  void* devmode;
  DWORD access;
};

// Third argument of StartChannelDoc at level 2 (level 1: the first three
// fields). The channel writes the document to `output` when it names a file,
// else to the printer's queue.
struct ChannelDocInfo {
  const char* document;
  const char* output;
  const char* datatype;
  DWORD mode;    // 0, or 2
  DWORD job_id;  // 0
};

typedef BOOL(WINAPI* OpenPrinterChannelProc)(const char* printer, HANDLE* out, const ChannelDefaults* defaults,
                                             const void* output_mode);
typedef BOOL(WINAPI* ClosePrinterChannelProc)(HANDLE channel);
// The spooler job id of the document, 0 on failure.
typedef DWORD(WINAPI* StartChannelDocProc)(HANDLE channel, DWORD level, const void* doc_info);
typedef BOOL(WINAPI* EndChannelDocProc)(HANDLE channel);
typedef BOOL(WINAPI* WriteChannelProc)(HANDLE channel, const void* bytes, DWORD length, DWORD* written);
typedef BOOL(WINAPI* SetChannelJobProc)(HANDLE channel, DWORD job_id, DWORD level, void* job, DWORD command);
typedef BOOL(WINAPI* GetChannelJobProc)(HANDLE channel, DWORD job_id, DWORD level, void* buffer, DWORD size,
                                        DWORD* needed);
typedef BOOL(WINAPI* GetChannelPrinterProc)(HANDLE channel, DWORD level, void* buffer, DWORD size, DWORD* needed);
// 0 when written / read, as the registry's calls answer.
typedef DWORD(WINAPI* SetChannelPrinterDataProc)(HANDLE channel, const char* name, DWORD type, const void* data,
                                                 DWORD size);
typedef DWORD(WINAPI* GetChannelPrinterDataProc)(HANDLE channel, const char* name, DWORD* type, void* buffer,
                                                 DWORD size, DWORD* needed);
typedef BOOL(WINAPI* EnumChannelPortsProc)(const char* name, DWORD level, void* buffer, DWORD size, DWORD* needed,
                                           DWORD* count);
typedef BOOL(WINAPI* EnumChannelPrintersProc)(DWORD flags, const char* name, DWORD level, void* buffer, DWORD size,
                                              DWORD* needed, DWORD* count);

// Sheet data files: the printer data that a channel document stores, read
// while it grows. GetDataFileSize answers the bytes readable from the current
// position now; SeekDataFile moves relative to `origin` (FILE_BEGIN,
// FILE_CURRENT or FILE_END) and answers the new position, or
// INVALID_SET_FILE_POINTER.
typedef BOOL(WINAPI* OpenDataFileProc)(const char* path, HANDLE* out);
typedef BOOL(WINAPI* CloseDataFileProc)(HANDLE file);
typedef BOOL(WINAPI* ReadDataFileProc)(HANDLE file, void* buffer, DWORD length, DWORD* read);
typedef DWORD(WINAPI* SeekDataFileProc)(HANDLE file, LONG distance, DWORD origin);
typedef DWORD(WINAPI* GetDataFileSizeProc)(HANDLE file);
typedef BOOL(WINAPI* ReleaseDataFileProc)(const char* path);

typedef void(WINAPI* ChannelPauseProc)();

namespace hadrumel_ordinal {
inline constexpr WORD kOpenPrinterChannel = 1;
inline constexpr WORD kClosePrinterChannel = 2;
inline constexpr WORD kStartChannelDoc = 3;
inline constexpr WORD kEndChannelDoc = 4;
inline constexpr WORD kWriteChannel = 7;
inline constexpr WORD kSetChannelJob = 8;
inline constexpr WORD kGetChannelJob = 9;
inline constexpr WORD kGetChannelPrinter = 11;
inline constexpr WORD kSetChannelPrinterData = 12;
inline constexpr WORD kGetChannelPrinterData = 13;
inline constexpr WORD kEnumChannelPorts = 14;
inline constexpr WORD kEnumChannelPrinters = 15;
inline constexpr WORD kOpenDataFile = 101;
inline constexpr WORD kCloseDataFile = 102;
inline constexpr WORD kReadDataFile = 103;
inline constexpr WORD kSeekDataFile = 104;
inline constexpr WORD kGetDataFileSize = 105;
inline constexpr WORD kReleaseDataFile = 106;
inline constexpr WORD kOpenBidiChannels = 201;
inline constexpr WORD kCloseBidiChannels = 202;
inline constexpr WORD kBeginChannelPause = 301;
inline constexpr WORD kEndChannelPause = 302;
}  // namespace hadrumel_ordinal

// kSpoolChannelLibrary, the file's name, stands in hadrumel_bidi.h.
