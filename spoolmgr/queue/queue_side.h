// Everything the queue (the job list and the dialog's logic) asks of the
// job: a view over the controller, made where it is needed. The
// controller's own operations keep their names here; the queue reaches the
// job through nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "controller/job_types.h"
#include "platform/win32.h"

namespace varnokel {

class JobController;

class QueueSide {
 public:
  explicit QueueSide(JobController& controller) : c_(controller) {}

  // --- The controller's user-interface operations ------------------------------
  int StartJob(const char* journal);
  int IsJobFinished();
  int WaitForJobIdle(DWORD milliseconds);
  int Pause();
  int Resume();
  int HasOutputError();
  int CanRestart();
  int ClearOutputError(int restart);
  int RestartPage();
  int GetCurrentPage();
  int GetTotalPages();
  void FollowSpoolerJob();
  int StopJob(uint32_t origin, uint32_t code);
  uint32_t GetStopCode();
  uint32_t GetStopOrigin();
  uint32_t GetStateFlags();
  int GetPrinterName(char* buffer, uint32_t* size);
  int GetOutputName(bool remote, char* buffer, uint32_t* size);
  std::string GetJobReason();

  // --- The queue's own ---------------------------------------------------------
  // Why the last StartJob with a journal did not start its job.
  StartFailure GetStartFailure();
  // The queue is given up while this job is held (paused, or waiting at an
  // output error) and nobody is there to go on with it: the job is stopped,
  // and its files stay with its journal, as a failed job's do, for a later
  // run to print it from its start. 0, changing nothing, when no job is
  // active, when it is stopping already, or when its final output is whole
  // (it printed: a later run would print it again).
  int StopJobForLaterRun();

 private:
  JobController& c_;
};

}  // namespace varnokel
