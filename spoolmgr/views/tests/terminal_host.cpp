// A spool manager with the terminal view and job work that never ends by
// itself, for the terminal view's test: it is run in a pseudo-terminal, the
// test presses keys and reads the screen back. The work writes what the job
// controller was told (paused, resumed, restart, stopped) to a log, one
// word a line. With "file", every job prints to a file that the print-to-
// file question chooses (its answer is logged as "file <path>").
//   terminal_host <log file> <journal> [file]
#include <cstdio>
#include <string>

#include "replay/job_start.h"
#include "spool_manager_app.h"
#include "views/terminal.h"

namespace {

using namespace varnokel;

class HeldWork : public JobWork {
 public:
  HeldWork(FILE* log, bool to_file) : log_(log), to_file_(to_file) {}
  bool SetUpJob(JobController&, const char* journal, JobSetup* setup) override {
    setup->journal_path = journal;
    if (to_file_) {
      setup->port_kind = kPortFile;
      setup->output_name = "FILE:";
    }
    return true;
  }
  bool ChooseOutputFile(JobController&, JobSetup* setup) override {
    if (!ChoosePrintFile(JobStartContext{}, setup)) return false;
    Log(("file " + setup->output_name).c_str());
    return true;
  }
  uint32_t RunReplay(JobController& c) override {
    uint32_t seen = 0;
    for (;;) {
      const uint32_t flags = c.GetStateFlags();
      const uint32_t changed = flags ^ seen;
      if (changed & kJobPaused) Log(flags & kJobPaused ? "paused" : "resumed");
      if ((changed & kJobRestartPending) && (flags & kJobRestartPending)) Log("restart");
      if (flags & kJobStopping) {
        Log("stopped");
        return kResultStopped;
      }
      seen = flags;
      WaitForSingleObject(c.stop_event(), 10);
    }
  }
  void RunOutput(JobController& c) override { WaitForSingleObject(c.stop_event(), INFINITE); }
  void RunMonitor(JobController& c) override { WaitForSingleObject(c.stop_event(), INFINITE); }

 private:
  void Log(const char* word) {
    std::fprintf(log_, "%s\n", word);
    std::fflush(log_);
  }
  FILE* log_;
  bool to_file_;
};

class TerminalHost : public AppHost {
 public:
  TerminalHost(FILE* log, bool to_file) : work_(log, to_file) {}
  JobWork& Work(SpoolManagerApp&) override { return work_; }
  void RunDialog(SpoolManagerApp&, JobListDialog& dialog) override {
    views::TerminalView view(stdin, stdout);
    if (view.ok()) view.RunModal(dialog);
  }

 private:
  HeldWork work_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "file")) return 1;
  FILE* log = std::fopen(argv[1], "w");
  if (!log) return 1;
  TerminalHost host(log, argc == 4);
  SpoolManagerApp app;
  DialogOptions options;
  options.poll_period_ms = 50;
  const StartEnd end = app.Run(argv[2], host, options);
  if (end != StartEnd::kDialogClosed) std::fprintf(log, "start-up ended early (%d)\n", static_cast<int>(end));
  std::fprintf(log, "ended\n");
  std::fclose(log);
  return end == StartEnd::kDialogClosed ? 0 : 2;
}
