// The queue's view of the job: why a start failed, the stop for a later run.
#include "queue/queue_side.h"

namespace varnokel {

JobController::StartFailure QueueSide::GetStartFailure() {
  JobController::Lock hold(&c_.lock_);
  return c_.start_failure_;
}

int QueueSide::StopJobForLaterRun() {
  JobController::Lock order(&c_.control_);
  HREPLAYJOB job = nullptr;
  {
    // Looked at and stopped in one hold: a job whose output is whole
    // printed, and one stopping already goes its own way. Whole is not a
    // job whose last document the printer has not taken yet (held at an
    // output error after its sheets).
    JobController::Lock hold(&c_.lock_);
    if (c_.flags_ == 0 || (c_.flags_ & kJobStopping)) return 0;
    if ((c_.flags_ & kJobFinalSideDone) && !(c_.flags_ & kJobOutputError)) return 0;
    c_.leave_files_ = true;
    // As a stop at shutdown: the job is neither printed nor cancelled.
    job = c_.StopHeld(kStopOutside, 0);
  }
  if (job) c_.engine_.SetJob(job, kReplayJobStop);
  return 1;
}

}  // namespace varnokel
