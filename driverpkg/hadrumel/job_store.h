// The spooler's side of a printer as the spool channel stand-in answers it:
// the printer's attributes and status, and a job table (status word and
// pages printed per job id) that tests set and SetChannelJob changes.
//
// Store (registry):
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\SpoolQueue\<printer>
//     "Attributes"      REG_DWORD  the printer record's attributes (0)
//     "Status"          REG_DWORD  the printer record's status (0)
//     "Port"            REG_SZ     its port name ("")
//     "PrintProcessor"  REG_SZ     its print processor ("WinPrint")
//     "Job<n>"          REG_DWORD  job n exists with this status word
//     "Printed<n>"      REG_DWORD  job n's pages printed (0)
//     "Gone<n>"         REG_DWORD  1: job n no longer exists
//     "Command<n>"      REG_DWORD  the last command SetChannelJob gave job n
// A job also exists, with status 0, while the printer has a document with
// its id (channel_store.h), unless it is gone. A backslash in a printer name
// is written as '/' in the key.
#pragma once

#include <string>

#include "platform/win32.h"

namespace hadrumel {

inline constexpr char kQueueStoreKey[] = "SOFTWARE\\ORVIK\\SpoolQueue";

std::string QueueKey(const std::string& printer);

struct QueuePrinter {
  DWORD attributes = 0;
  DWORD status = 0;
  std::string port;
  std::string print_processor = "WinPrint";
};
LONG SetQueuePrinter(const std::string& printer, const QueuePrinter& record);
QueuePrinter ReadQueuePrinter(const std::string& printer);

struct QueueJob {
  bool exists = false;
  DWORD status = 0;
  DWORD pages_printed = 0;
  DWORD last_command = 0;
  std::string document;
};
// Makes job `id` exist (again) with these values.
LONG SetQueueJob(const std::string& printer, DWORD id, DWORD status, DWORD pages_printed = 0);
// Job `id` is gone from the queue.
LONG RemoveQueueJob(const std::string& printer, DWORD id);
QueueJob ReadQueueJob(const std::string& printer, DWORD id);
// Used by the library: a command given to an existing job.
LONG WriteQueueJobCommand(const std::string& printer, DWORD id, DWORD status, DWORD command);
LONG RemoveQueuePrinter(const std::string& printer);

// Whether the system has a printer of this name: the queue store lists it,
// or its driver is installed (the driver-items store has its items,
// SOFTWARE\ORVIK\DriverItems\<printer>). Only such a printer opens.
bool IsPrinterInstalled(const std::string& printer);

}  // namespace hadrumel
