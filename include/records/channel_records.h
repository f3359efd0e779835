// The spool channel's job record and printer record at level 2, laid out as
// the Windows spooler lays out its level-2 job and printer information: texts
// are pointers into the caller's buffer, after the record. Both hold
// pointers, so their offsets are the 32-bit build's; the fields the spool
// manager reads (job status, pages printed, printer attributes and status)
// are checked there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

struct ChannelJobRecord {
  DWORD job_id;
  char* printer_name;
  char* machine_name;
  char* user_name;
  char* document;
  char* notify_name;
  char* datatype;
  char* print_processor;
  char* parameters;
  char* driver_name;
  void* devmode;
  char* status_text;
  void* security_descriptor;
  DWORD status;
  DWORD priority;
  DWORD position;
  DWORD start_time;
  DWORD until_time;
  DWORD total_pages;
  DWORD size;
  SYSTEMTIME submitted;
  DWORD time;
  DWORD pages_printed;
};

struct ChannelPrinterRecord {
  char* server_name;
  char* printer_name;
  char* share_name;
  char* port_name;
  char* driver_name;
  char* comment;
  char* location;
  void* devmode;
  char* separator_file;
  char* print_processor;
  char* datatype;
  char* parameters;
  void* security_descriptor;
  DWORD attributes;
  DWORD priority;
  DWORD default_priority;
  DWORD start_time;
  DWORD until_time;
  DWORD status;
  DWORD jobs;
  DWORD average_ppm;
};

// The system's ports at levels 1 and 2, as the spooler lists them: texts are
// pointers into the caller's buffer, after the records.
struct ChannelPortRecord1 {
  char* port_name;
};

struct ChannelPortRecord2 {
  char* port_name;
  char* monitor_name;
  char* description;
  DWORD port_type;
  DWORD reserved;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ChannelPortRecord1) == 4);
static_assert(sizeof(ChannelPortRecord2) == 20);
static_assert(offsetof(ChannelPortRecord2, port_type) == 12);
static_assert(sizeof(ChannelJobRecord) == 104);
static_assert(offsetof(ChannelJobRecord, status) == 52);
static_assert(offsetof(ChannelJobRecord, total_pages) == 72);
static_assert(offsetof(ChannelJobRecord, submitted) == 80);
static_assert(offsetof(ChannelJobRecord, pages_printed) == 100);
static_assert(sizeof(ChannelPrinterRecord) == 84);
static_assert(offsetof(ChannelPrinterRecord, print_processor) == 36);
static_assert(offsetof(ChannelPrinterRecord, attributes) == 52);
static_assert(offsetof(ChannelPrinterRecord, status) == 72);
#endif

namespace channel_record {

// Job status bits.
inline constexpr DWORD kJobPaused = 0x1;
inline constexpr DWORD kJobError = 0x2;
inline constexpr DWORD kJobDeleting = 0x4;
inline constexpr DWORD kJobPrinted = 0x80;
inline constexpr DWORD kJobDeleted = 0x100;

// Commands of SetChannelJob at level 0.
inline constexpr DWORD kJobControlPause = 1;
inline constexpr DWORD kJobControlResume = 2;
inline constexpr DWORD kJobControlCancel = 3;

// Printer attribute and status bits.
inline constexpr DWORD kPrinterDirect = 0x2;
inline constexpr DWORD kPrinterPaused = 0x1;

// Port types.
inline constexpr DWORD kPortWrite = 0x1;
inline constexpr DWORD kPortRead = 0x2;

// Last errors of the queries.
inline constexpr DWORD kErrorInsufficientBuffer = 122;
inline constexpr DWORD kErrorInvalidLevel = 124;

}  // namespace channel_record
