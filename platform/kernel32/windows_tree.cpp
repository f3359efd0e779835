// Resolution of Windows paths below the folder that stands for the machine.
#include "platform/windows_tree.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case, or `name`.
std::string MatchComponent(const std::string& dir, const std::string& name) {
  if (Exists(dir + "/" + name)) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::vector<std::string> SplitComponents(const std::string& rest) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  // Windows normalises "." and ".." lexically; ".." never climbs above the drive.
  std::vector<std::string> out;
  for (auto& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(p);
  }
  return out;
}

std::string ResolveBelow(std::string base, const std::vector<std::string>& parts) {
  bool exists = true;
  for (const auto& p : parts) {
    std::string name = exists ? MatchComponent(base, p) : p;
    base += "/" + name;
    exists = exists && Exists(base);
  }
  return base;
}

}  // namespace

std::string WindowsRoot() {
  const char* root = std::getenv(kWindowsRootVariable);
  if (root != nullptr && *root != '\0') return root;
  const char* home = std::getenv("HOME");
  std::string fallback = std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.windows-root";
  std::error_code ec;
  fs::create_directories(fallback + "/c/WINDOWS/SYSTEM32", ec);
  fs::create_directories(fallback + "/c/WINDOWS/TEMP", ec);
  return fallback;
}

std::string ToHostPath(const std::string& path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
    return ResolveBelow(WindowsRoot() + "/" + drive, SplitComponents(path.substr(2)));
  }
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    // UNC names (\\server\share\...) live below the root's "unc" folder.
    return ResolveBelow(WindowsRoot() + "/unc", SplitComponents(path.substr(2)));
  }
  if (!path.empty() && path[0] == '\\') {
    // Rooted without a drive: the current drive, which is always C:.
    return ResolveBelow(WindowsRoot() + "/c", SplitComponents(path));
  }
  if (path.find('\\') != std::string::npos) {
    // Relative Windows path: below the current directory.
    std::string out;
    for (char c : path) out += (c == '\\') ? '/' : c;
    return out;
  }
  return path;  // POSIX paths pass through unchanged
}

}  // namespace platform
