// A printer's printer data (ordinals 12 and 13), answered as the spooler's
// SetPrinterData and GetPrinterData answer: an error code as the result, 0
// when the value was written or read.
#include <new>
#include <string>

#include "channel_handle.h"
#include "hadrumel.h"
#include "printer_data_store.h"

extern "C" {

DWORD WINAPI SetChannelPrinterData(HANDLE channel, const char* name, DWORD type, const void* data, DWORD size) {
  const std::string* printer = hadrumel::ChannelPrinterName(channel);
  if (!printer) return ERROR_INVALID_HANDLE;
  if (!name || (!data && size != 0)) return ERROR_INVALID_PARAMETER;
  try {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, hadrumel::PrinterDataKey(*printer).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return static_cast<DWORD>(rc);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// `needed` gets the value's size; a buffer too small for it gives
// ERROR_MORE_DATA and leaves the buffer as it was.
DWORD WINAPI GetChannelPrinterData(HANDLE channel, const char* name, DWORD* type, void* buffer, DWORD size,
                                   DWORD* needed) {
  const std::string* printer = hadrumel::ChannelPrinterName(channel);
  if (!printer) return ERROR_INVALID_HANDLE;
  if (!name || !needed) return ERROR_INVALID_PARAMETER;
  *needed = 0;
  try {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, hadrumel::PrinterDataKey(*printer).c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    DWORD kind = 0, length = 0;
    rc = RegQueryValueExA(key, name, nullptr, &kind, nullptr, &length);
    if (rc == ERROR_SUCCESS) {
      *needed = length;
      if (type) *type = kind;
      if (!buffer || size < length) {
        rc = ERROR_MORE_DATA;
      } else {
        rc = RegQueryValueExA(key, name, nullptr, &kind, static_cast<BYTE*>(buffer), &length);
      }
    }
    RegCloseKey(key);
    return static_cast<DWORD>(rc);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // extern "C"
