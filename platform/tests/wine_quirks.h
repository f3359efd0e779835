// Where Wine, which runs these tests against Win32 on Linux, is known to
// depart from Windows' documented behaviour, the tests skip that part with
// the reason instead of stating Wine's behaviour.
#pragma once

#include "platform/win32.h"

inline bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}
