// ScopedWindowsRoot under real Windows: the machine's own folders serve;
// modules are copied into the system directory. So that each test starts
// from the same machine, as it does with our own layer's fresh trees:
// - HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are redirected for this process
//   to empty keys of their own, deleted at the end;
// - what the test leaves in the Windows and system directories is removed,
//   and WIN.INI gets its old contents back.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/testing.h"

namespace platform::testing {
namespace {

// Deletes depth first, because RemoveDirectoryA takes only empty directories. Failed deletions are
// not reported.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      // Following these two names would recurse into the directory itself or its parent.
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileA refuses a read-only file, so its attributes are reset first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

// The result serves as a key for comparing file names without regard to case. The lambda takes
// unsigned char because toupper is undefined for negative values.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(::toupper(c)); });
  return s;
}

// The names are upper-cased and include "." and "..", so RemoveNewEntries, which looks names up
// the same way, does not take those two for additions.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.insert(Upper(fd.cFileName));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

void RemoveNewEntries(const std::string& dir, const std::set<std::string>& before) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  // The additions are collected first and deleted after the search is closed, so the directory
  // does not change under the enumeration.
  std::vector<WIN32_FIND_DATAA> added;
  do {
    if (before.count(Upper(fd.cFileName)) == 0) added.push_back(fd);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  for (const WIN32_FIND_DATAA& e : added) {
    std::string path = dir + "\\" + e.cFileName;
    if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(path);
    } else {
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    }
  }
}

// Returns false when the file cannot be opened or gives fewer bytes than its size. An empty file
// succeeds without a read.
bool ReadWhole(const std::string& path, std::string* out) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(f, nullptr);
  out->assign(size, '\0');
  DWORD got = 0;
  bool ok = size == 0 || (ReadFile(f, &(*out)[0], size, &got, nullptr) && got == size);
  CloseHandle(f);
  return ok;
}

// CREATE_ALWAYS cuts the file to nothing first, so a longer text left there leaves no tail behind
// the new data.
void WriteWhole(const std::string& path, const std::string& data) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  if (!data.empty()) WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  CloseHandle(f);
}

// Deletes a key and everything below it (RegDeleteKeyA refuses keys with
// subkeys).
void DeleteKeyTree(HKEY parent, const std::string& name) {
  HKEY key;
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    char sub[256];
    for (;;) {
      // RegEnumKeyExA overwrites this with the length of the name it found, so the full buffer
      // size is set again on every pass.
      DWORD len = sizeof sub;
      // The index stays 0: the recursive call deletes that subkey and the next one moves into its
      // place. A rising index would skip keys.
      if (RegEnumKeyExA(key, 0, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DeleteKeyTree(key, sub);
    }
    RegCloseKey(key);
  }
  RegDeleteKeyA(parent, name.c_str());
}

// The redirection of the predefined keys, innermost root last.
struct Redirection {
  std::string key;  // below the real HKEY_CURRENT_USER
  HKEY machine;
  HKEY user;
};
// The vector is allocated once and not destroyed at exit, so it stays usable while other static
// objects are being torn down.
std::vector<Redirection>& Redirections() {
  static std::vector<Redirection>* stack = new std::vector<Redirection>;
  return *stack;
}

// Points both predefined keys at the last entry of the stack. With an empty stack the null handles
// give the process its real keys back.
void Apply() {
  const auto& stack = Redirections();
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, stack.empty() ? nullptr : stack.back().machine);
  RegOverridePredefKey(HKEY_CURRENT_USER, stack.empty() ? nullptr : stack.back().user);
}

std::string WindowsDir() {
  char dir[MAX_PATH];
  UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
  return std::string(dir, n);
}

}  // namespace

// The state found by the constructor, which the destructor compares with and restores. The key is
// a path below the real HKEY_CURRENT_USER and also identifies this root's entry in Redirections().
struct ScopedWindowsRoot::Machine {
  std::set<std::string> windows_entries;
  std::set<std::string> system_entries;
  bool had_win_ini = false;
  std::string win_ini;
  std::string key;
};

ScopedWindowsRoot::ScopedWindowsRoot() : machine_(new Machine) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string tag;
  // CreateDirectoryA fails on a name already taken, so the number counts up until the directory is
  // really new. The process id keeps test processes running side by side apart.
  for (unsigned n = GetTickCount();; ++n) {
    tag = "winroot-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
    // GetTempPathA ends its answer with a backslash, so none is added.
    root_ = std::string(temp) + tag;
    if (CreateDirectoryA(root_.c_str(), nullptr)) break;
  }
  machine_->windows_entries = Entries(WindowsDir());
  machine_->system_entries = Entries(system_dir());
  machine_->had_win_ini = ReadWhole(WindowsDir() + "\\win.ini", &machine_->win_ini);

  // The keys of this root live below the real HKEY_CURRENT_USER; the
  // redirection is lifted while they are made.
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  machine_->key = "Software\\" + tag;
  Redirection r{machine_->key, nullptr, nullptr};
  // RegCreateKeyExA also creates the missing keys on the way, here the one named by the tag.
  RegCreateKeyExA(HKEY_CURRENT_USER, (machine_->key + "\\Machine").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, &r.machine, nullptr);
  RegCreateKeyExA(HKEY_CURRENT_USER, (machine_->key + "\\User").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, &r.user, nullptr);
  Redirections().push_back(r);
  Apply();
}

ScopedWindowsRoot::~ScopedWindowsRoot() {
  auto& stack = Redirections();
  // The entry is found by its key instead of being popped, so roots may end in another order than
  // they began.
  for (auto it = stack.begin(); it != stack.end(); ++it) {
    if (it->key == machine_->key) {
      RegCloseKey(it->machine);
      RegCloseKey(it->user);
      stack.erase(it);
      break;
    }
  }
  // The redirection must be off before DeleteKeyTree, as the keys lie below the real
  // HKEY_CURRENT_USER and would otherwise be looked up inside a redirected one.
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  DeleteKeyTree(HKEY_CURRENT_USER, machine_->key);
  // A root that is still alive gets its redirection back.
  Apply();

  RemoveNewEntries(WindowsDir(), machine_->windows_entries);
  RemoveNewEntries(system_dir(), machine_->system_entries);
  // When there was no WIN.INI before, one made by the test has just gone with the new entries.
  if (machine_->had_win_ini) WriteWhole(WindowsDir() + "\\win.ini", machine_->win_ini);
  RemoveTree(root_);
  delete machine_;
}

std::string ScopedWindowsRoot::system_dir() const {
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir, n);
}

void ScopedWindowsRoot::InstallModule(const std::string& name) const {
  std::string file = name;
  // Tests can name a module the same way on both platforms: "kernel32.so" becomes "kernel32.dll".
  // A name without that ending is used as it is.
  if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) file.replace(file.size() - 3, 3, ".dll");
  std::string from = std::string(TEST_MODULE_DIR) + "\\" + file;
  std::string to = system_dir() + "\\" + file;
  // FALSE lets the copy overwrite a module of that name already there.
  CopyFileA(from.c_str(), to.c_str(), FALSE);
}

void ScopedWindowsRoot::InstallProgram(const std::string& name) const {
  CopyFileA((std::string(TEST_MODULE_DIR) + "\\" + name + ".exe").c_str(), (system_dir() + "\\" + name + ".EXE").c_str(),
            FALSE);
}

}  // namespace platform::testing
