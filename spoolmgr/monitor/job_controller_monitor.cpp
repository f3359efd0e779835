// The job controller's operations for the status-monitor link: what the
// monitor thread reads of the job, the requests it forwards and clears, and
// whether the job has a monitor to answer them.
#include <cstring>

#include "controller/job_controller.h"

namespace varnokel {
namespace {

// The raised bit and the waiting bit of each request the monitor answers.
struct RequestBits {
  uint32_t raised;
  uint32_t waiting;
};

bool BitsOf(uint32_t request, RequestBits* bits) {
  switch (request) {
    case 4:
      *bits = {0x10000, 0x80};
      return true;
    case 2:
      *bits = {0x20000, 0x100};
      return true;
    case 1:
      *bits = {0x40000, 0x200};
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kRequestsRaised = 0x10000 | 0x20000 | 0x40000;
constexpr uint32_t kRequestsWaiting = 0x80 | 0x100 | 0x200;

}  // namespace

void JobController::SetMonitorPresence(MonitorPresence presence) {
  Lock hold(&lock_);
  monitor_presence_ = presence;
  monitor_presence_job_ = job_serial_;
  // Nobody will answer what was raised or is waiting.
  if (presence == MonitorPresence::kAbsent) flags_ &= ~(kRequestsRaised | kRequestsWaiting);
}

JobController::MonitorPresence JobController::GetMonitorPresence() {
  Lock hold(&lock_);
  return monitor_presence_job_ == job_serial_ ? monitor_presence_ : MonitorPresence::kUnknown;
}

DWORD JobController::GetSpoolerJobId() {
  Lock hold(&lock_);
  return (flags_ & kJobPreviewFirst) ? 0 : spooler_job_id_;
}

bool JobController::ReplayAndOutputIdle() { return WaitReplayAndOutputIdle(0); }

bool JobController::WaitReplayAndOutputIdle(DWORD milliseconds) {
  HANDLE sides[2] = {idle_[kReplay], idle_[kOutput]};
  return WaitForMultipleObjects(2, sides, TRUE, milliseconds) == WAIT_OBJECT_0;
}

int JobController::GetMonitorSetting() {
  Lock hold(&lock_);
  return job_.monitor_value;
}

void JobController::GetPaperValues(uint16_t out[3]) {
  Lock hold(&lock_);
  out[0] = out[1] = out[2] = 0;
  if (sheets_.empty() || !sheets_[0]) return;
  // The record keeps the words at bytes 12, 0 and 8; the item wants those
  // at 8, 12 and 0.
  const uint16_t* kept = sheets_[0]->option25_words();
  out[0] = kept[2];
  out[1] = kept[0];
  out[2] = kept[1];
}

void JobController::GetStartTime(SYSTEMTIME* out) {
  Lock hold(&lock_);
  *out = job_.start_time;
}

int JobController::PollProgress(int32_t pages[2], int32_t per_mille[2], int32_t* remaining) {
  return EstimateProgress(pages, per_mille, remaining);
}

void JobController::ForwardMonitorRequest(uint32_t request) {
  RequestBits bits;
  if (!BitsOf(request, &bits)) return;
  Lock hold(&lock_);
  flags_ = (flags_ | bits.waiting) & ~bits.raised;
}

void JobController::ClearMonitorHold(uint32_t request) {
  RequestBits bits;
  if (!BitsOf(request, &bits)) return;
  Lock hold(&lock_);
  flags_ &= ~bits.waiting;
}

void JobController::SetProgressClock(ProgressEstimator::Clock clock) {
  Lock hold(&lock_);
  estimator_ = ProgressEstimator(clock);
}

}  // namespace varnokel
