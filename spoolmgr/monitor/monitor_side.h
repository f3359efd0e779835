// What the status-monitor link reads and changes of the job: a view over
// the controller's state, made where it is needed. Pause, resume and stop,
// which the monitor's commands ask for, are the controller's own.
#pragma once

#include <cstdint>

#include "controller/job_controller.h"

namespace varnokel {

class MonitorSide {
 public:
  using MonitorPresence = JobController::MonitorPresence;

  explicit MonitorSide(JobController& controller) : c_(controller) {}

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
