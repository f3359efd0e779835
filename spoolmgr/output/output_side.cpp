// The output side's view of the job: the copies, the restart conditions
// and the replay side's standing that the lockstep mode waits on.
#include "output/output_side.h"

namespace varnokel {

int OutputSide::GetCopies() {
  JobController::Lock hold(&c_.lock_);
  return c_.job_.copies > 0 ? c_.job_.copies : 1;
}

void OutputSide::GetRestartConditions(bool* local, bool* network) {
  JobController::Lock hold(&c_.lock_);
  if (local) *local = c_.job_.restart_local;
  if (network) *network = c_.job_.restart_network;
}

bool OutputSide::ReplaySideIdle() { return WaitForSingleObject(c_.idle_[JobController::kReplay], 0) == WAIT_OBJECT_0; }

bool OutputSide::IsLockstep() {
  JobController::Lock hold(&c_.lock_);
  return c_.job_.lockstep && c_.job_.own_output;
}

bool OutputSide::ReplaySideCaughtUp() {
  return c_.events_.Begun(EventGroup::kReplaySlot) >= c_.events_.Begun(EventGroup::kOutputSlot);
}

bool OutputSide::ReplaySideInUnit() { return c_.events_.Busy(EventGroup::kReplaySlot); }

}  // namespace varnokel
