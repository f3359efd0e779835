// Test hooks of the platform layer: fault injection and a private Windows
// tree. Production code never calls these.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

#ifdef _WIN32
#define PLATFORM_CXX_API
#else
#include "platform/windows_tree.h"
#endif

namespace platform::testing {

// Fault injection exists only in our own layer; tests that need it skip
// under real Win32.
#ifdef _WIN32
inline constexpr bool kFaultInjection = false;
#else
inline constexpr bool kFaultInjection = true;
#endif

// The named call (its Win32 name, e.g. "WriteFile") fails with `error` after
// `after` further successful calls, `times` times in a row.
#ifndef _WIN32
PLATFORM_CXX_API void FailCall(const char* call, DWORD error, unsigned after = 0, unsigned times = 1);
// The same, counting and failing only the calling thread's calls (other
// threads that make the same call meanwhile neither count nor fail).
PLATFORM_CXX_API void FailCallOnThisThread(const char* call, DWORD error, unsigned after = 0, unsigned times = 1);
// The WriteFile call after `after` further calls writes only its first
// `bytes` bytes and then fails with `error`, as a disk that fills up
// during the write does (once; a call of no more bytes is not cut).
PLATFORM_CXX_API void ShortenWrite(unsigned bytes, DWORD error, unsigned after = 0);
// The `nth` allocation from now (1 = the next one) of GlobalAlloc,
// GlobalReAlloc, HeapAlloc or HeapReAlloc fails with ERROR_NOT_ENOUGH_MEMORY.
PLATFORM_CXX_API void FailAllocation(unsigned nth);
// Forgets every pending failure.
PLATFORM_CXX_API void ClearFailures();
#else
// Real Win32 cannot be made to fail on demand: tests check kFaultInjection and
// skip before they reach these.
inline void FailCall(const char*, DWORD, unsigned = 0, unsigned = 1) {}
inline void FailCallOnThisThread(const char*, DWORD, unsigned = 0, unsigned = 1) {}
inline void ShortenWrite(unsigned, DWORD, unsigned = 0) {}
inline void FailAllocation(unsigned) {}
inline void ClearFailures() {}
#endif

// A fresh Windows tree in a temporary folder for the lifetime of the object:
// C:\WINDOWS, C:\WINDOWS\SYSTEM32 (with the tree's kernel32 module, when it
// is built) and C:\WINDOWS\TEMP exist; the previous
// root comes back on destruction. Under real Windows the machine's own
// folders serve and host_root() is a fresh temporary folder; the registry
// starts empty and what the test adds to the Windows and system folders
// goes away with the object.
class ScopedWindowsRoot {
 public:
  ScopedWindowsRoot();
  ~ScopedWindowsRoot();
  ScopedWindowsRoot(const ScopedWindowsRoot&) = delete;
  ScopedWindowsRoot& operator=(const ScopedWindowsRoot&) = delete;

  const std::string& host_root() const { return root_; }
  // Host path of the system directory (where modules are installed).
  std::string system_dir() const;
  // Puts the built module `name` (e.g. "Tessaril.so"; "Tessaril.dll" on
  // Windows) from the build's module folder into the system directory.
  void InstallModule(const std::string& name) const;
  // Puts the built program `name` (e.g. "OVSTMON": the host's executable, or
  // "OVSTMON.exe" on Windows) into the system directory under its Windows
  // name with its extension, "OVSTMON.EXE".
  void InstallProgram(const std::string& name) const;

 private:
  std::string root_;
  std::string previous_;
  bool had_previous_ = false;
#ifdef _WIN32
  struct Machine;
  Machine* machine_;
#endif
};

// Message boxes shown while the object lives are recorded instead of being
// shown; each is answered with the next queued answer, or with its default
// button when none is queued. (Under real Windows MessageBoxA is diverted to
// the recorder for the object's lifetime.)
struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};

class PLATFORM_CXX_API ScopedMessageBoxCapture {
 public:
  ScopedMessageBoxCapture();
  ~ScopedMessageBoxCapture();
  ScopedMessageBoxCapture(const ScopedMessageBoxCapture&) = delete;
  ScopedMessageBoxCapture& operator=(const ScopedMessageBoxCapture&) = delete;

  void QueueAnswer(int answer);
  // The boxes shown so far, oldest first.
  std::vector<MessageBoxRecord> boxes() const;

  // Used by MessageBoxA.
  int Record(HWND owner, const char* text, const char* caption, UINT type, int default_answer);

 private:
  struct State;
  State* state_;
  ScopedMessageBoxCapture* previous_;
};

// Save-file dialogs shown while the object lives are recorded and answered
// with the next queued answer (a path, or a cancel); a dialog with no answer
// queued is cancelled. On Linux the object is the dialog's host; under real
// Windows GetSaveFileNameA is diverted to it for the object's lifetime.
struct SaveFileDialogRecord {
  HWND owner;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // {description, pattern}
  DWORD filter_index;
  std::string file;
  std::string default_extension;
  DWORD flags;
};

class PLATFORM_CXX_API ScopedSaveFileDialog {
 public:
  ScopedSaveFileDialog();
  ~ScopedSaveFileDialog();
  ScopedSaveFileDialog(const ScopedSaveFileDialog&) = delete;
  ScopedSaveFileDialog& operator=(const ScopedSaveFileDialog&) = delete;

  void QueueAnswer(const std::string& path);
  void QueueCancel();
  std::vector<SaveFileDialogRecord> dialogs() const;

  // The next answer for a dialog of `record`: true and the path, or false.
  bool Answer(const SaveFileDialogRecord& record, std::string* path);

 private:
  struct State;
  State* state_;
};

#ifndef _WIN32
// Hooks of our own layer only (real Win32 has no way to do these).

// The registry is re-read from its file at the next call, as in a new process.
PLATFORM_CXX_API void DropRegistryCache();

// Frees every resource pack the layer has read (they are otherwise kept
// until the process ends, replaced ones too): for a caller that rewrites a
// module file for every input and holds no resource of it any more.
PLATFORM_CXX_API void DropResourcePacks();

// GetLocalTime and GetSystemTime answer these times while the object lives.
class PLATFORM_CXX_API ScopedFixedClock {
 public:
  ScopedFixedClock(const SYSTEMTIME& local, const SYSTEMTIME& utc);
  explicit ScopedFixedClock(const SYSTEMTIME& both);
  ~ScopedFixedClock();
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
};

// GetDiskFreeSpaceA and GetDiskFreeSpaceExA report these byte counts for
// every disk while the object lives (e.g. a disk beyond 4 GB), or for the
// one drive given (a letter); a drive's own counts go before those of every
// disk.
class PLATFORM_CXX_API ScopedDiskSpace {
 public:
  ScopedDiskSpace(ULONGLONG free_to_caller, ULONGLONG total, ULONGLONG total_free);
  ScopedDiskSpace(char drive, ULONGLONG free_to_caller, ULONGLONG total, ULONGLONG total_free);
  ~ScopedDiskSpace();
  ScopedDiskSpace(const ScopedDiskSpace&) = delete;
  ScopedDiskSpace& operator=(const ScopedDiskSpace&) = delete;

 private:
  char drive_ = 0;
};
#endif  // _WIN32

// A whole file read through the Win32 calls, shared with a writer that may
// still hold it open; false when it cannot be opened.
inline bool ReadWindowsFile(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bytes->assign(size == INVALID_FILE_SIZE ? 0 : size, '\0');
  DWORD got = 0;
  if (!bytes->empty() && !ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr)) got = 0;
  CloseHandle(file);
  bytes->resize(got);
  return true;
}

// The same, empty when the file cannot be opened.
inline std::string ReadWindowsFile(const std::string& path) {
  std::string bytes;
  ReadWindowsFile(path, &bytes);
  return bytes;
}

// The names (without their folder) of what a Win32 search pattern such as
// "C:\spool\*.tmp" matches, collected before the caller acts on any.
inline std::vector<std::string> FindWindowsFiles(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

}  // namespace platform::testing
