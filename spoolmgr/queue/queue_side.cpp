// The queue's view of the job: the controller's operations it uses,
// forwarded, and its own (why a start failed, the stop for a later run).
#include "queue/queue_side.h"

#include "controller/job_controller.h"

namespace varnokel {

int QueueSide::StartJob(const char* journal) { return c_.StartJob(journal); }
int QueueSide::IsJobFinished() { return c_.IsJobFinished(); }
int QueueSide::WaitForJobIdle(DWORD milliseconds) { return c_.WaitForJobIdle(milliseconds); }
int QueueSide::Pause() { return c_.Pause(); }
int QueueSide::Resume() { return c_.Resume(); }
int QueueSide::HasOutputError() { return c_.HasOutputError(); }
int QueueSide::CanRestart() { return c_.CanRestart(); }
int QueueSide::ClearOutputError(int restart) { return c_.ClearOutputError(restart); }
int QueueSide::RestartPage() { return c_.RestartPage(); }
int QueueSide::GetCurrentPage() { return c_.GetCurrentPage(); }
int QueueSide::GetTotalPages() { return c_.GetTotalPages(); }
void QueueSide::FollowSpoolerJob() { c_.FollowSpoolerJob(); }
int QueueSide::StopJob(uint32_t origin, uint32_t code) { return c_.StopJob(origin, code); }
uint32_t QueueSide::GetStopCode() { return c_.GetStopCode(); }
uint32_t QueueSide::GetStopOrigin() { return c_.GetStopOrigin(); }
uint32_t QueueSide::GetStateFlags() { return c_.GetStateFlags(); }
int QueueSide::GetPrinterName(char* buffer, uint32_t* size) { return c_.GetPrinterName(buffer, size); }
int QueueSide::GetOutputName(bool remote, char* buffer, uint32_t* size) { return c_.GetOutputName(remote, buffer, size); }
std::string QueueSide::GetJobReason() { return c_.GetJobReason(); }

StartFailure QueueSide::GetStartFailure() {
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
