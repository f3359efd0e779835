// The job controller's operations for the queue.
#include "controller/job_controller.h"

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

void JobController::NoteFailure(const std::string& text) {
  if (text.empty()) return;
  Lock hold(&lock_);
  if (failure_reason_.empty() && !(flags_ & kJobStopping)) failure_reason_ = text;
}

void JobController::NoteProblem(const std::string& text) {
  if (text.empty()) return;
  Lock hold(&lock_);
  for (const std::string& note : notes_)
    if (note == text) return;
  notes_.push_back(text);
}

std::string JobController::GetJobReason() {
  Lock hold(&lock_);
  if (!failure_reason_.empty()) return failure_reason_;
  std::string text;
  for (const std::string& note : notes_) text += (text.empty() ? "" : "; ") + note;
  return text;
}

}  // namespace varnokel
