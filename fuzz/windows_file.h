// A file of the scratch Windows tree written whole through the Win32 calls,
// as the entries that hand a reader its file rewrite it for every input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace fuzz_files {

inline bool WriteWindowsFile(const char* path, const uint8_t* data, size_t size) {
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = (size == 0 || WriteFile(f, data, static_cast<DWORD>(size), &written, nullptr)) && written == size;
  CloseHandle(f);
  return ok;
}

}  // namespace fuzz_files
