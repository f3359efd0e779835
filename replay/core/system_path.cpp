#include "system_path.h"

#include <cstring>

namespace tessaril {

bool PlainFileName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // Stepped as the code page steps, so that the second byte of a double-byte
  // character is not taken for a separator.
  for (const char* p = name; *p != '\0'; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  }
  return true;
}

bool SystemModulePath(const char* name, char (&path)[MAX_PATH]) {
  // The name comes from the printer's driver items: a path of its own (a
  // drive, separators, "..") would load a library from outside the system
  // directory.
  if (!PlainFileName(name)) return false;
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
