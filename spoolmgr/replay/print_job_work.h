// The work of the job controller's threads when it prints: job start and
// the print-to-file choice on the user-interface thread, the replay worker
// on its thread, the output side on the output thread (the restart
// conditions of job start are the port writers' printer tests) and the
// status-monitor link on the monitor thread; the output thread's and the
// link's work come as functions.
#pragma once

#include <functional>

#include "controller/job_types.h"
#include "replay/job_start.h"
#include "monitor/monitor_link.h"
#include "replay/replay_worker.h"

namespace varnokel {

class PrintJobWork : public JobWork {
 public:
  PrintJobWork(const ReplayEngineBinding& engine, const SpoolChannelBinding& channel);

  JobStartContext& start_context() { return start_; }
  ReplayWorkerOptions& replay_options() { return replay_; }
  // The link's pauses (100 ms and 500 ms unless a test scales them).
  MonitorLinkTiming& monitor_timing() { return monitor_timing_; }

  // The output thread's part of a job with own output (sending the sheet
  // data files to the port): RunOutputJob with the system's clock unless
  // replaced; empty: nothing is sent.
  std::function<void(JobController&)> output;
  // The status-monitor link's part of a job: RunMonitorLink unless replaced;
  // empty: no monitor is kept informed.
  std::function<void(JobController&)> monitor;

  bool SetUpJob(JobController& controller, const char* journal, JobSetup* setup) override;
  bool ChooseOutputFile(JobController& controller, JobSetup* setup) override;
  uint32_t RunReplay(JobController& controller) override;
  void RunOutput(JobController& controller) override;
  void RunMonitor(JobController& controller) override;

 private:
  JobStartContext start_;
  ReplayWorkerOptions replay_;
  MonitorLinkTiming monitor_timing_;
};

}  // namespace varnokel
