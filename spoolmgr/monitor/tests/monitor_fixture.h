// The spool fixture with the status monitor installed for the test printer:
// the link library, the monitor-information library (driver item 27) and
// the monitor program, with the program's script and its log.
#pragma once

#include <string>

#include "link_store.h"
#include "tests/spool_fixture.h"

namespace varnokel::testing {

inline constexpr char kMonitorProgram[] = "C:\\WINDOWS\\SYSTEM32\\OVSTMON.EXE";

class MonitorInstall {
 public:
  // Installs the modules into `root`'s system directory, for `printer`.
  explicit MonitorInstall(const platform::testing::ScopedWindowsRoot& root, const std::string& printer = kPrinter);
  ~MonitorInstall();
  MonitorInstall(const MonitorInstall&) = delete;
  MonitorInstall& operator=(const MonitorInstall&) = delete;

  // The printer's monitor: its mode and program (the installed one unless
  // given), and the program's script.
  void Set(DWORD mode, const std::string& script = std::string(), const std::string& program = kMonitorProgram);
  // The monitor's log so far (that of the latest setting).
  static std::string Log();
  // Removes that log, waiting (a while) until the program writing it has
  // let it go (on Windows its name stays while it is open).
  static void RemoveLog();
  // Waits (a while) until the log holds `text`.
  static bool WaitLog(const std::string& text);
  // Files left in the temporary folder that a command file would be.
  static int CommandFilesLeft();
  static std::string StorePath(DWORD job_id);
  // Waits (a while) until the job's store is gone: on Windows a deleted
  // file's name stays until the monitor program, which reads the store
  // sharing its deletion, has let it go.
  static bool StoreGone(DWORD job_id);
  static lumbrade::Store Store(DWORD job_id);
  // What the monitor sends, written into the job's store as its program would.
  static bool Send(DWORD job_id, uint32_t code, uint32_t value);

 private:
  std::string printer_;
};

std::string ReadWholeFile(const std::string& path);

}  // namespace varnokel::testing
