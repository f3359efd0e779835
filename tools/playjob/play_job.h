// Prints one spooled job to a file, two ways: through the spool manager's
// job controller with its threads (PrintJob: job start, the print-to-file
// choice answered with the file, the replay worker), or by driving the
// replay engine directly (PlayDirect: the engine initialised with the
// caller's module, which exports the progress callback by ordinal 100, the
// job created for the journal's drawing-object file, every sheet's
// drawing-command files opened as page sources, one print document whose
// output is a file, and per sheet the pre-draw, draw and post-draw calls;
// the engine's status read after creating the document and after every
// drawing). The second is the reference the first is compared with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "controller/replay_progress.h"

namespace playjob {

struct PlayOptions {
  std::string journal;  // the job's journal in the printer's spool folder
  std::string output;   // the file the printer data is written to
};

struct PlayResult {
  bool printed = false;      // every sheet was drawn and the document closed
  std::string failed_call;   // the call that failed ("ReplayCreateDoc", ...), empty when none
  int status = 0;            // the engine's status after it
  int sheets_drawn = 0;      // sheets the engine reported finished
  int bytes = 0;             // printer data of the last page, as the engine reported it
  std::vector<std::string> calls;  // the engine's calls in order
};

// The progress reports of one job: the engine calls the host's
// SpoolerSetReplayProgress with this as its context.
class ProgressCounter : public varnokel::ReplayProgressSink {
 public:
  void OnReplayProgress(const int sheet[2], const int band[2], int bytes) override;
  int sheets_done = 0;
  int reports = 0;
  int last_bytes = 0;
  int band_count = 0;
};

// Plays the job with the engine alone; `host` is the module whose ordinal
// 100 is the progress callback. On failure the output file is removed:
// nothing of a failed job counts as printed.
bool PlayDirect(HMODULE host, const PlayOptions& options, PlayResult* result);

struct PrintResult {
  bool started = false;   // job start took the job
  bool printed = false;   // it ended without a stop
  uint32_t stop_origin = 0;
  uint32_t stop_code = 0;
  int pages = 0;          // pages done
};

// A job controller of one printer kept for several jobs, as the spool
// manager keeps its own: its threads, engine and channel stay between jobs.
class JobPrinter {
 public:
  JobPrinter(HMODULE host, const std::string& printer, const std::string& port);
  ~JobPrinter();
  JobPrinter(const JobPrinter&) = delete;
  JobPrinter& operator=(const JobPrinter&) = delete;

  bool ready() const;
  // Prints the job and clears it; the print-to-file choice is answered
  // with the output file (the journal's port must be the file port,
  // "FILE:"); on Windows the system's own save dialog asks unless a test
  // answers it. On failure the output file is removed.
  bool Print(const PlayOptions& options, PrintResult* result);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// One job through a job controller of its own, for the journal's printer
// and port.
bool PrintJob(HMODULE host, const PlayOptions& options, PrintResult* result);

}  // namespace playjob
