// The monitor-information library stand-in: answers, for a printer, the
// level-2 block of its status monitor (the program's path and how it is
// started) from the store of monitor_setup.h.
#include <cstring>
#include <string>

#include "monitor_info.h"
#include "monitor_setup.h"

namespace {

constexpr DWORD kErrorInvalidLevel = 124;

}  // namespace

extern "C" BOOL WINAPI OSM_GetInfo(const char* printer, void*, DWORD level, void* buffer, DWORD size,
                                   DWORD* needed) {
  if (printer == nullptr || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  if (level != kMonitorInfoLevel) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  DWORD mode = 0;
  std::string program;
  if (!monitorinfo::ReadMonitor(printer, &mode, &program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const size_t printer_bytes = std::strlen(printer) + 1;
  const size_t total = sizeof(MonitorInfo) + printer_bytes + program.size() + 1;
  *needed = static_cast<DWORD>(total);
  if (buffer == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<char*>(buffer);
  char* texts = bytes + sizeof(MonitorInfo);
  std::memcpy(texts, printer, printer_bytes);
  std::memcpy(texts + printer_bytes, program.c_str(), program.size() + 1);
  MonitorInfo info{};
  info.size = static_cast<DWORD>(total);
  info.printer = texts;
  info.level = kMonitorInfoLevel;
  info.program = texts + printer_bytes;
  info.mode = mode;
  std::memcpy(bytes, &info, sizeof(info));
  return TRUE;
}
