// Small helpers over Windows path texts.
#pragma once

#include <string>

namespace varnokel {

// The folder part of a path (before the last separator), or empty.
inline std::string FolderOf(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Folders compare without a trailing separator, ignoring case and the kind
// of separator, as Windows names do.
inline bool SameFolder(std::string a, std::string b) {
  auto trim = [](std::string& s) {
    while (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  };
  trim(a);
  trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x == '/') x = '\\';
    if (y == '/') y = '\\';
    if (x != y) return false;
  }
  return true;
}

}  // namespace varnokel
