// Sets one registry value below HKEY_LOCAL_MACHINE, creating its key: how the
// store fuzz entries put their inputs where the stand-ins read them. Failures
// are left for the reader to meet.
#pragma once

#include <string>

#include "platform/win32.h"

namespace fuzz_registry {

inline void SetValue(const std::string& key_name, const std::string& name, DWORD type, const uint8_t* data,
                     DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name.c_str(), 0, type, data, size);
  RegCloseKey(key);
}

}  // namespace fuzz_registry
