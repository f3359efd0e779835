/*
 * Keeps one registry key per printer: SetMonitor writes it, ReadMonitor reads it back and
 * RemoveMonitor deletes it. All three build the path with MonitorKey, so a printer name leads to
 * the same key each time. A monitor counts as present only when its Program text can be read and
 * isn't empty.
 */
#include "monitor_setup.h"

#include <vector>

namespace monitorinfo {

std::string MonitorKey(const std::string& printer) {
  // A backslash would split the name into nested keys; \\server\P becomes //server/P and stays a
  // single key.
  std::string name = printer;
  for (char& c : name)
    if (c == '\\') c = '/';
  return std::string(kStoreKey) + "\\" + name;
}

LONG SetMonitor(const std::string& printer, DWORD mode, const std::string& program) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, MonitorKey(printer).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, "Mode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof(mode));
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExA(key, "Program", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                        static_cast<DWORD>(program.size() + 1));
  RegCloseKey(key);
  return rc;
}

LONG RemoveMonitor(const std::string& printer) { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, MonitorKey(printer).c_str()); }

bool ReadMonitor(const std::string& printer, DWORD* mode, std::string* program) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MonitorKey(printer).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, value = 0, size = sizeof(value);
  *mode = RegQueryValueExA(key, "Mode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                  type == REG_DWORD && size == sizeof(value)
              ? value
              : 0;
  bool ok = false;
  size = 0;
  // The first query asks only for the size, which must be from 1 to 4096 bytes.
  if (RegQueryValueExA(key, "Program", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size > 0 && size <= 4096) {
    // The registry may hold text without its terminator, so one extra zero byte ends it in any
    // case.
    std::vector<char> text(size + 1, '\0');
    if (RegQueryValueExA(key, "Program", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
        ERROR_SUCCESS) {
      *program = text.data();
      ok = !program->empty();
    }
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace monitorinfo
