// The job controller's operations for the queue.
#include "job_controller.h"

namespace varnokel {

bool IsPrintingFailure(uint32_t origin, uint32_t code) {
  if (origin == kStopOutput || origin == kStopMonitor) return true;
  // The replay side's "ended by the user": the preview closed without
  // printing.
  return origin == kStopReplay && code != kResultStopped;
}

int JobController::StartFailed(StartFailure why) {
  Lock hold(&lock_);
  start_failure_ = why;
  return 0;
}

JobController::StartFailure JobController::GetStartFailure() {
  Lock hold(&lock_);
  return start_failure_;
}

}  // namespace varnokel
