// The job controller's operations for the queue.
#include "controller/job_controller.h"

namespace varnokel {

JobController::StartFailure JobController::GetStartFailure() {
  Lock hold(&lock_);
  return start_failure_;
}

int JobController::StopJobForLaterRun() {
  Lock order(&control_);
  HREPLAYJOB job = nullptr;
  {
    // Looked at and stopped in one hold: a job whose output is whole
    // printed, and one stopping already goes its own way. Whole is not a
    // job whose last document the printer has not taken yet (held at an
    // output error after its sheets).
    Lock hold(&lock_);
    if (flags_ == 0 || (flags_ & kJobStopping)) return 0;
    if ((flags_ & kJobFinalSideDone) && !(flags_ & kJobOutputError)) return 0;
    leave_files_ = true;
    // As a stop at shutdown: the job is neither printed nor cancelled.
    job = StopHeld(kStopOutside, 0);
  }
  if (job) engine_.SetJob(job, kReplayJobStop);
  return 1;
}

}  // namespace varnokel
