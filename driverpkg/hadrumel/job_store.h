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
//     "Server"          REG_SZ     the server it is a printer of, as
//                                  "\\server" ("": this machine's)
//     "Share"           REG_SZ     its share name ("": not shared)
//     "Job<n>"          REG_DWORD  job n exists with this status word
//     "Printed<n>"      REG_DWORD  job n's progress; without it, the progress
//                                  of a job with a document is the bytes of
//                                  the document so far (the printer keeps up)
//     "Gone<n>"         REG_DWORD  1: job n no longer exists
//     "Command<n>"      REG_DWORD  the last command SetChannelJob gave job n
// A job also exists, with status 0, while the printer has a document with
// its id (channel_store.h), unless it is gone. A backslash in a printer name
// is written as '/' in the key.
//
// The progress a job record carries where the spooler's level-2 record has
// its pages printed counts bytes: the bytes of the job the printer has taken.
// The spool manager's paced port writers compare it with the bytes they
// have written.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace hadrumel {

inline constexpr char kQueueStoreKey[] = "SOFTWARE\\ORVIK\\SpoolQueue";

struct ChannelDocument;  // channel_store.h

std::string QueueKey(const std::string& printer);

struct QueuePrinter {
  DWORD attributes = 0;
  DWORD status = 0;
  std::string port;
  std::string print_processor = "WinPrint";
  std::string server;  // \\server, or empty for this machine's printers
  std::string share;   // empty: not shared
};
LONG SetQueuePrinter(const std::string& printer, const QueuePrinter& record);
QueuePrinter ReadQueuePrinter(const std::string& printer);
// The printers the store knows (every printer with a queue record).
std::vector<std::string> ListQueuePrinters();

struct QueueJob {
  bool exists = false;
  DWORD status = 0;
  DWORD pages_printed = 0;  // progress in bytes (see above)
  DWORD last_command = 0;
  std::string document;
};
// Makes job `id` exist (again) with these values; its progress stays at
// `pages_printed` until set again.
LONG SetQueueJob(const std::string& printer, DWORD id, DWORD status, DWORD pages_printed = 0);
// Job `id` is gone from the queue.
LONG RemoveQueueJob(const std::string& printer, DWORD id);
// `open`: the job's document as the channel that has it open knows it (its
// bytes so far), which spares reading its description and data file.
QueueJob ReadQueueJob(const std::string& printer, DWORD id, const ChannelDocument* open = nullptr);
// Used by the library: a command given to an existing job.
LONG WriteQueueJobCommand(const std::string& printer, DWORD id, DWORD status, DWORD command);
LONG RemoveQueuePrinter(const std::string& printer);

// Whether the system has a printer of this name: the queue store lists it,
// or its driver is installed (the driver-items store has its items,
// SOFTWARE\ORVIK\DriverItems\<printer>). Only such a printer opens.
bool IsPrinterInstalled(const std::string& printer);

}  // namespace hadrumel
