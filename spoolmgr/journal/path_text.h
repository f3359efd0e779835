// Small helpers over Windows path texts.
#pragma once

#include <string>
#include <vector>

namespace varnokel {

// The folder part of a path (before the last separator), or empty.
inline std::string FolderOf(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// A folder's path with "." and ".." parts resolved, doubled and trailing
// separators dropped, '/' read as a backslash and letters upper-cased, so
// that two spellings of one folder give the same text. A drive's root reads
// the same whether it is written "C:" (the folder part of a file in the
// root) or with its backslash.
inline std::string ResolvedFolder(const std::string& path) {
  std::string s = path;
  for (char& c : s) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::string root;
  size_t at = 0;
  bool rooted = false;
  if (s.size() >= 2 && s[1] == ':') {
    root = s.substr(0, 2);
    at = 2;
    rooted = true;
  } else if (s.compare(0, 2, "\\\\") == 0) {
    // \\server\share is the root of a network path.
    const size_t server_end = s.find('\\', 2);
    const size_t share_end = server_end == std::string::npos ? std::string::npos : s.find('\\', server_end + 1);
    root = s.substr(0, share_end);
    at = share_end == std::string::npos ? s.size() : share_end;
    rooted = true;
  } else {
    rooted = !s.empty() && s[0] == '\\';
  }
  std::vector<std::string> parts;
  while (at < s.size()) {
    size_t end = s.find('\\', at);
    if (end == std::string::npos) end = s.size();
    const std::string part = s.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = root;
  if (rooted) out += '\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// Folders compare by their resolved form, as Windows names do: case, the
// kind of separator and "." or ".." parts do not make another folder.
inline bool SameFolder(const std::string& a, const std::string& b) { return ResolvedFolder(a) == ResolvedFolder(b); }

}  // namespace varnokel
