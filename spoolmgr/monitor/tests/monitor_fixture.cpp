/*
 * Installs the monitor's modules and settings for a test printer and lets tests watch the result
 * through the log, the temporary folder and the job's store. Set picks a new log path and keeps it
 * in g_log, which the static log functions share, so they follow the latest Set whichever object
 * made it. The waits poll in 5 ms steps up to a fixed count, so a silent monitor cannot hang a
 * test.
 */
#include "monitor/tests/monitor_fixture.h"

#include "base/bindings.h"
#include "monitor_settings.h"
#include "monitor_setup.h"
#include "platform/testing.h"
#include "sorvenic_store.h"

namespace varnokel::testing {

#ifdef _WIN32
constexpr const char* kModules[] = {"Lumbrade.dll", "OVSMINFO.dll"};
#else
constexpr const char* kModules[] = {"Lumbrade.so", "OVSMINFO.so"};
#endif

std::string ReadWholeFile(const std::string& path) { return platform::testing::ReadWindowsFile(path); }

namespace {

// Each setting of the monitor gets a log of its own: a monitor program of an
// earlier test may still hold its log open while it ends (under Wine that
// takes a while), and a log deleted then cannot be made again at once.
std::string g_log = "C:\\WINDOWS\\TEMP\\monitor.log";  // until the first setting
int g_logs = 0;

}  // namespace

MonitorInstall::MonitorInstall(const platform::testing::ScopedWindowsRoot& root, const std::string& printer)
    : printer_(printer) {
  for (const char* m : kModules) root.InstallModule(m);
  root.InstallProgram("OVSTMON");  // C:\WINDOWS\SYSTEM32\OVSTMON.EXE
  sorvenic::SetItem(printer_, kItemMonitorInfoLibrary, "OVSMINFO");
  DeleteFileA(g_log.c_str());
}

MonitorInstall::~MonitorInstall() {
  monitorinfo::RemoveMonitor(printer_);
  statusmonitor::RemoveSettings(printer_);
  DeleteFileA(g_log.c_str());
}

void MonitorInstall::Set(DWORD mode, const std::string& script, const std::string& program) {
  monitorinfo::SetMonitor(printer_, mode, program);
  statusmonitor::Settings settings;
  settings.script = script;
  // The process id keeps test processes apart and the counter keeps settings apart: the second
  // setting in process 120 logs to monitor-120-2.log.
  g_log = std::string("C:\\WINDOWS\\TEMP\\monitor-") + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++g_logs) + ".log";
  // An earlier process with the same id may have left a log of this name.
  DeleteFileA(g_log.c_str());
  settings.log = g_log;
  settings.poll_ms = 5;
  statusmonitor::WriteSettings(printer_, settings);
}

std::string MonitorInstall::Log() { return ReadWholeFile(g_log); }

void MonitorInstall::RemoveLog() {
  // Tests whether the name is gone rather than what DeleteFileA returned, as a delete can succeed
  // while the name remains. It gives up silently after 1000 tries, at least 5 seconds.
  for (int i = 0; i < 1000 && GetFileAttributesA(g_log.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) {
    DeleteFileA(g_log.c_str());
    Sleep(5);
  }
}

// Rereads the whole log each time, so text written in several pieces is still found. Returns false
// after 4000 tries, at least 20 seconds.
bool MonitorInstall::WaitLog(const std::string& text) {
  for (int i = 0; i < 4000; ++i) {
    if (Log().find(text) != std::string::npos) return true;
    Sleep(5);
  }
  return false;
}

int MonitorInstall::CommandFilesLeft() {
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof(folder), folder);
  // GetTempPathA ends the folder with a backslash, so the pattern can follow directly. Any
  // matching file counts, whoever made it.
  return static_cast<int>(platform::testing::FindWindowsFiles(std::string(folder) + "OV*.TMP").size());
}

// Being static, it uses kPrinter and not printer_, so the store functions serve only jobs of the
// default test printer.
std::string MonitorInstall::StorePath(DWORD job_id) { return lumbrade::StorePath(kPrinter, job_id); }

bool MonitorInstall::StoreGone(DWORD job_id) {
  for (int i = 0; i < 1000; ++i) {
    if (GetFileAttributesA(StorePath(job_id).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    Sleep(5);
  }
  return false;
}

lumbrade::Store MonitorInstall::Store(DWORD job_id) {
  lumbrade::Store s;
  // A failed read returns a fresh store, so nothing partly read into s gets out.
  if (!lumbrade::ReadStore(StorePath(job_id), &s)) return lumbrade::Store{false, {}, {}};
  return s;
}

bool MonitorInstall::Send(DWORD job_id, uint32_t code, uint32_t value) {
  return lumbrade::ChangeStore(StorePath(job_id), [&](lumbrade::Store& s) {
    // The value goes lowest byte first: 0x01020304 is stored as 04 03 02 01.
    lumbrade::AddMessage(&s, code,
                         {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
    return true;
  });
}

}  // namespace varnokel::testing
