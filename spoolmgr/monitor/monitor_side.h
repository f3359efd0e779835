// Everything the status-monitor link reads and changes of the job: a view
// over the controller, made where it is needed. The controller's own
// operations keep their names here; the link reaches the job through
// nothing else.
#pragma once

#include <cstdint>

#include "controller/job_types.h"
#include "controller/progress_estimator.h"
#include "platform/win32.h"

namespace varnokel {

class JobController;

class MonitorSide {
 public:
  explicit MonitorSide(JobController& controller) : c_(controller) {}

  // --- The controller's: the names, the state, the monitor's commands ------
  int GetPrinterName(char* buffer, uint32_t* size);
  int GetOutputName(bool remote, char* buffer, uint32_t* size);
  int CopyDocumentName(char* buffer, uint32_t* size);
  uint32_t GetStateFlags();
  int Pause();
  int Resume();
  int StopJob(uint32_t origin, uint32_t code);

  // --- The link's own ----------------------------------------------------------

  // Whether the job's status monitor answers requests (kept per job):
  // becoming absent answers what is raised or waiting at once.
  void SetMonitorPresence(MonitorPresence presence);
  MonitorPresence GetMonitorPresence();
  // The spooler's job id the output side recorded; 0 while none is and
  // while the job is in its preview.
  DWORD GetSpoolerJobId();
  // Whether the replay and output sides are both idle (not waited for).
  bool ReplayAndOutputIdle();
  // The same, waiting at most `milliseconds` for it: the monitor thread's
  // pauses end when the job does, so that its end is not held up by them.
  bool WaitReplayAndOutputIdle(DWORD milliseconds);
  // The job's monitor setting (replay option 10).
  int GetMonitorSetting();
  // Item 21: the third, fourth and first 32-bit word of the first sheet's
  // replay option 25, as 16-bit values (zeros while no sheet is known).
  void GetPaperValues(uint16_t out[3]);
  // Item 2: the job's spool start time.
  void GetStartTime(SYSTEMTIME* out);
  // The estimator's figures for items 102, 103 and 104: 3, or 7 when a
  // remaining time is given.
  int PollProgress(int32_t pages[2], int32_t per_mille[2], int32_t* remaining);
  // A raised request (4, 2 or 1) forwarded to the monitor: its waiting bit
  // (0x80, 0x100, 0x200) set and its raised bit cleared in one step.
  void ForwardMonitorRequest(uint32_t request);
  // The monitor no longer lists the request: its waiting bit is cleared.
  void ClearMonitorHold(uint32_t request);
  // Tests: the clock of the progress estimator (the C library's by default).
  void SetProgressClock(ProgressEstimator::Clock clock);

 private:
  JobController& c_;
};

}  // namespace varnokel
