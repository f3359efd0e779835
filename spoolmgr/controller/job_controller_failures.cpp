// Why a job stopped or failed: whether a stop was a failure of its printing,
// the failed start, and the failure and notes each side records for the
// queue to tell.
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
