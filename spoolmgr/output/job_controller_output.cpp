// The job controller's answers to the output thread beyond the output
// side's selection and progress.
#include "controller/job_controller.h"

namespace varnokel {

int JobController::GetCopies() {
  Lock hold(&lock_);
  return job_.copies > 0 ? job_.copies : 1;
}

void JobController::GetRestartConditions(bool* local, bool* network) {
  Lock hold(&lock_);
  if (local) *local = job_.restart_local;
  if (network) *network = job_.restart_network;
}

bool JobController::ReplaySideIdle() { return WaitForSingleObject(idle_[kReplay], 0) == WAIT_OBJECT_0; }

bool JobController::IsLockstep() {
  Lock hold(&lock_);
  return job_.lockstep && job_.own_output;
}

bool JobController::ReplaySideCaughtUp() {
  return events_.Begun(EventGroup::kReplaySlot) >= events_.Begun(EventGroup::kOutputSlot);
}

bool JobController::ReplaySideInUnit() { return events_.Busy(EventGroup::kReplaySlot); }

}  // namespace varnokel
