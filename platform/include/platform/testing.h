// Test hooks of the platform layer: fault injection and a private Windows
// tree. Production code never calls these.
#pragma once

#ifndef _WIN32
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/windows_tree.h"

namespace platform::testing {

// The named call (its Win32 name, e.g. "WriteFile") fails with `error` after
// `after` further successful calls, `times` times in a row.
PLATFORM_CXX_API void FailCall(const char* call, DWORD error, unsigned after = 0, unsigned times = 1);
// The `nth` allocation from now (1 = the next one) of GlobalAlloc,
// GlobalReAlloc, HeapAlloc or HeapReAlloc fails with ERROR_NOT_ENOUGH_MEMORY.
PLATFORM_CXX_API void FailAllocation(unsigned nth);
// Forgets every pending failure.
PLATFORM_CXX_API void ClearFailures();

// A fresh Windows tree in a temporary folder for the lifetime of the object:
// C:\WINDOWS, C:\WINDOWS\SYSTEM32 and C:\WINDOWS\TEMP exist; the previous
// root comes back on destruction.
class ScopedWindowsRoot {
 public:
  ScopedWindowsRoot();
  ~ScopedWindowsRoot();
  ScopedWindowsRoot(const ScopedWindowsRoot&) = delete;
  ScopedWindowsRoot& operator=(const ScopedWindowsRoot&) = delete;

  const std::string& host_root() const { return root_; }
  // Host path of the system directory (where modules are installed).
  std::string system_dir() const;
  // Links the built module file `name` (e.g. "Tessaril.so") from the build's
  // module folder into the system directory.
  void InstallModule(const std::string& name) const;

 private:
  std::string root_;
  std::string previous_;
  bool had_previous_ = false;
};

// Message boxes shown while the object lives are recorded instead of being
// written to standard error; each is answered with the next queued answer,
// or with its default button when none is queued.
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

// The registry is re-read from its file at the next call, as in a new process.
PLATFORM_CXX_API void DropRegistryCache();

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
// every disk while the object lives (e.g. a disk beyond 4 GB).
class PLATFORM_CXX_API ScopedDiskSpace {
 public:
  ScopedDiskSpace(ULONGLONG free_to_caller, ULONGLONG total, ULONGLONG total_free);
  ~ScopedDiskSpace();
  ScopedDiskSpace(const ScopedDiskSpace&) = delete;
  ScopedDiskSpace& operator=(const ScopedDiskSpace&) = delete;
};

}  // namespace platform::testing
#endif
