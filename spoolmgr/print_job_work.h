// The work of the job controller's threads when it prints: job start and
// the print-to-file choice on the user-interface thread, the replay worker
// on its thread. The output thread's and the status-monitor link's work
// come as functions.
#pragma once

#include <functional>

#include "job_controller.h"
#include "job_start.h"
#include "replay_worker.h"

namespace varnokel {

class PrintJobWork : public JobWork {
 public:
  PrintJobWork(const ReplayEngineBinding& engine, const SpoolChannelBinding& channel);

  JobStartContext& start_context() { return start_; }
  ReplayWorkerOptions& replay_options() { return replay_; }

  // The output thread's part of a job with own output (sending the sheet
  // data files to the port), given by the output side; empty: nothing is
  // sent.
  std::function<void(JobController&)> output;
  // The status-monitor link's part of a job, given by the monitor side;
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
};

}  // namespace varnokel
