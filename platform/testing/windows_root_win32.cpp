// ScopedWindowsRoot under real Windows: the machine's own folders serve;
// modules are copied into the system directory.
#include <string>

#include "platform/testing.h"

namespace platform::testing {
namespace {

void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

}  // namespace

ScopedWindowsRoot::ScopedWindowsRoot() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  for (unsigned n = GetTickCount();; ++n) {
    root_ = std::string(temp) + "winroot-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
    if (CreateDirectoryA(root_.c_str(), nullptr)) break;
  }
}

ScopedWindowsRoot::~ScopedWindowsRoot() { RemoveTree(root_); }

std::string ScopedWindowsRoot::system_dir() const {
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir, n);
}

void ScopedWindowsRoot::InstallModule(const std::string& name) const {
  std::string file = name;
  if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) file.replace(file.size() - 3, 3, ".dll");
  std::string from = std::string(TEST_MODULE_DIR) + "\\" + file;
  std::string to = system_dir() + "\\" + file;
  CopyFileA(from.c_str(), to.c_str(), FALSE);
}

}  // namespace platform::testing
