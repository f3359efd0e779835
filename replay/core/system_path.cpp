#include "system_path.h"

namespace tessaril {

bool SystemModulePath(const char* name, char (&path)[MAX_PATH]) {
  UINT used = GetSystemDirectoryA(path, MAX_PATH);
  if (used == 0 || used >= MAX_PATH) return false;
  // The last character may be the second byte of a double-byte character,
  // so look at it as the code page steps.
  const char* last = CharPrevA(path, path + used);
  const bool has_backslash = last + 1 == path + used && *last == '\\';
  static constexpr char kSuffix[] = ".DLL";
  const size_t needed = used + (has_backslash ? 0 : 1) + static_cast<size_t>(lstrlenA(name)) + sizeof(kSuffix);
  if (needed > MAX_PATH) return false;
  if (!has_backslash) lstrcatA(path, "\\");
  wsprintfA(path + lstrlenA(path), "%s.DLL", name);
  return true;
}

}  // namespace tessaril
