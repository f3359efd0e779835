// The job controller's operations for the queue.
#include "job_controller.h"

namespace varnokel {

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
