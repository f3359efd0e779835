// The status-monitor link's view of the job: what the monitor thread reads, the requests it forwards and clears, and
// whether the job has a monitor to answer them.
#include <cstring>

#include "monitor/monitor_side.h"

#include "controller/job_controller.h"

namespace varnokel {
namespace {

// The raised bit and the waiting bit of each request the monitor answers.
struct RequestBits {
  // Raised means asked for but not yet sent to the monitor; waiting means sent and not yet
  // answered.
  uint32_t raised;
  uint32_t waiting;
};

// Takes exactly one request: a combination such as 6 returns false and leaves *bits unset, so
// callers must test the result first.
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

int MonitorSide::GetPrinterName(char* buffer, uint32_t* size) { return c_.GetPrinterName(buffer, size); }
int MonitorSide::GetOutputName(bool remote, char* buffer, uint32_t* size) { return c_.GetOutputName(remote, buffer, size); }
int MonitorSide::CopyDocumentName(char* buffer, uint32_t* size) { return c_.CopyDocumentName(buffer, size); }
uint32_t MonitorSide::GetStateFlags() { return c_.GetStateFlags(); }
int MonitorSide::Pause() { return c_.Pause(); }
int MonitorSide::Resume() { return c_.Resume(); }
int MonitorSide::StopJob(uint32_t origin, uint32_t code) { return c_.StopJob(origin, code); }

// Presence, job serial and flags change under one lock, so no holder of the lock sees an absent
// monitor with requests still pending.
void MonitorSide::SetMonitorPresence(MonitorPresence presence) {
  JobController::Lock hold(&c_.lock_);
  c_.monitor_presence_ = presence;
  c_.monitor_presence_job_ = c_.job_serial_;
  // Nobody will answer what was raised or is waiting.
  if (presence == MonitorPresence::kAbsent) c_.flags_ &= ~(kRequestsRaised | kRequestsWaiting);
}

// A presence recorded for an earlier job counts as unknown: one stored at serial 3 no longer holds
// at serial 4, with no reset needed.
MonitorPresence MonitorSide::GetMonitorPresence() {
  JobController::Lock hold(&c_.lock_);
  return c_.monitor_presence_job_ == c_.job_serial_ ? c_.monitor_presence_ : MonitorPresence::kUnknown;
}

DWORD MonitorSide::GetSpoolerJobId() {
  JobController::Lock hold(&c_.lock_);
  // Giving 0 during the preview keeps RunLink polling, so the monitor is not started before the
  // preview is over.
  return (c_.flags_ & kJobPreviewFirst) ? 0 : c_.spooler_job_id_;
}

bool MonitorSide::ReplayAndOutputIdle() { return WaitReplayAndOutputIdle(0); }

// Both events must be signalled together; a timeout or a failed wait counts as not idle. The lock
// is not taken, as holding it through a pause would shut other threads out of the job's state.
bool MonitorSide::WaitReplayAndOutputIdle(DWORD milliseconds) {
  HANDLE sides[2] = {c_.idle_[JobController::kReplay], c_.idle_[JobController::kOutput]};
  return WaitForMultipleObjects(2, sides, TRUE, milliseconds) == WAIT_OBJECT_0;
}

int MonitorSide::GetMonitorSetting() {
  JobController::Lock hold(&c_.lock_);
  return c_.job_.monitor_value;
}

void MonitorSide::GetPaperValues(uint16_t out[3]) {
  JobController::Lock hold(&c_.lock_);
  // Zeroed before the sheet test, so the caller can send the values even when no sheet exists.
  out[0] = out[1] = out[2] = 0;
  if (c_.sheets_.empty() || !c_.sheets_[0]) return;
  // The record keeps the words at bytes 12, 0 and 8; the item wants those
  // at 8, 12 and 0.
  const uint16_t* kept = c_.sheets_[0]->option25_words();
  out[0] = kept[2];
  out[1] = kept[0];
  out[2] = kept[1];
}

void MonitorSide::GetStartTime(SYSTEMTIME* out) {
  JobController::Lock hold(&c_.lock_);
  *out = c_.job_.start_time;
}

int MonitorSide::PollProgress(int32_t pages[2], int32_t per_mille[2], int32_t* remaining) {
  return c_.EstimateProgress(pages, per_mille, remaining);
}

void MonitorSide::ForwardMonitorRequest(uint32_t request) {
  RequestBits bits;
  if (!BitsOf(request, &bits)) return;
  JobController::Lock hold(&c_.lock_);
  // For request 4, flags of 0x10001 become 0x81; unrelated bits stay.
  c_.flags_ = (c_.flags_ | bits.waiting) & ~bits.raised;
}

void MonitorSide::ClearMonitorHold(uint32_t request) {
  RequestBits bits;
  if (!BitsOf(request, &bits)) return;
  JobController::Lock hold(&c_.lock_);
  // Only the waiting bit goes. If the same request was raised again meanwhile, its raised bit
  // survives and a later round forwards it.
  c_.flags_ &= ~bits.waiting;
}

void MonitorSide::SetProgressClock(ProgressEstimator::Clock clock) {
  JobController::Lock hold(&c_.lock_);
  // Replaces the whole estimator, so anything it has gathered is lost; set the clock before
  // progress is polled.
  c_.estimator_ = ProgressEstimator(clock);
}

}  // namespace varnokel
