// Where the monitor-information stand-in finds a printer's status monitor,
// and a writer for tests and set-up tools:
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\StatusMonitor\<printer>
//     Mode     REG_DWORD  1: started when the job asks for it; 2: always
//     Program  REG_SZ     the monitor program's path
// A printer without the key (or without Program) has no monitor. A
// backslash in a printer name is written as '/'.
#pragma once

#include <string>

#include "platform/win32.h"

namespace monitorinfo {

inline constexpr char kStoreKey[] = "SOFTWARE\\ORVIK\\StatusMonitor";

std::string MonitorKey(const std::string& printer);

// ERROR_SUCCESS or the registry's error.
LONG SetMonitor(const std::string& printer, DWORD mode, const std::string& program);
LONG RemoveMonitor(const std::string& printer);
// False when the printer has no monitor; a missing Mode reads as 0.
bool ReadMonitor(const std::string& printer, DWORD* mode, std::string* program);

}  // namespace monitorinfo
