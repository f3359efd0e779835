// The outside side of the status-monitor link for one job: whether the
// printer wants a monitor (its monitor-information library, named by driver
// item 27, and the job's monitor setting), the link library Lumbrade with
// the job's monitor handle and connection, the command file that tells the
// monitor program its job, and the program itself. Made by the monitor
// thread when the job's spooler identifier is known and destroyed when the
// job has finished; the program is started once and never ended by us.
//
// The program is started by its own path with its arguments kept apart (a
// quoted, escaped command line), so that neither a path with blanks nor a
// name holding a double quote can run another program or add arguments; a
// program named without a folder is first found as WinExec would find it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/bindings.h"
#include "lumbrade.h"
#include "platform/win32.h"

namespace varnokel {

// Failure code of a launcher: the monitor was wanted but could not be started.
inline constexpr uint32_t kMonitorStartFailed = 0x80000000u;

struct MonitorTarget {
  std::string printer;
  std::string output;
  DWORD job_id = 0;
  int setting = 0;  // the job's monitor setting (replay option 10)
};

// The command file's text: "/P", "/O" and "/J" lines and, in monitor mode 2,
// "/OVM" with the setting, each value between double quotes, CR LF ends.
std::string MonitorCommandText(const MonitorTarget& target, DWORD mode);

// One argument as the Windows C runtime reads it back: between double
// quotes, a quote escaped and the backslashes before a quote or the end
// doubled.
std::string QuoteArgument(const std::string& argument);
// The monitor's command line: its program, "/F" and the command file.
std::string MonitorCommandLine(const std::string& program, const std::string& command_file);

class MonitorLauncher {
 public:
  explicit MonitorLauncher(const MonitorTarget& target);
  ~MonitorLauncher();
  MonitorLauncher(const MonitorLauncher&) = delete;
  MonitorLauncher& operator=(const MonitorLauncher&) = delete;

  // 0, or kMonitorStartFailed.
  uint32_t failure() const { return failure_; }
  // Whether the link library was loaded: a monitor is wanted for the job.
  bool link_loaded() const { return link_ != nullptr; }
  bool connected() const { return connection_ != nullptr; }
  // Whether the program started for the job still runs (false when none was
  // started, as without a temporary folder).
  bool ProgramRunning() const;
  // Empty when none was written.
  const std::string& command_file() const { return command_file_; }
  // The monitor mode the information library gave (0 without information).
  DWORD mode() const { return mode_; }

  // The item calls, made only while the connection is open.
  void SetItem(DWORD code, const void* value);
  void PublishItem(DWORD code);
  // A 32-bit value the monitor sent with `code`: false when none arrived.
  bool GetItem(DWORD code, uint32_t* value);

 private:
  class LinkBinding;

  // The information library's program and mode: false when it gives none.
  bool ReadMonitorInfo(const std::string& printer, std::string* program);
  bool Connect(const MonitorTarget& target, const std::string& program);
  bool WriteCommandFile(const MonitorTarget& target, const char* folder);
  void Disconnect();

  uint32_t failure_ = 0;
  DWORD mode_ = 0;
  std::unique_ptr<LinkBinding> link_;
  HMONITORLINK monitor_ = nullptr;
  HMONITORJOB connection_ = nullptr;
  std::string command_file_;
  HANDLE program_ = nullptr;
};

}  // namespace varnokel
