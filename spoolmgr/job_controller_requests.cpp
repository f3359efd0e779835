// Requests that wait for the status monitor: the turn-over of paired
// printing and the confirmation before the first sheet. The status-monitor
// link forwards them and clears them.
#include "job_controller.h"

namespace varnokel {

void JobController::RaiseMonitorRequest(uint32_t bit) {
  Lock hold(&lock_);
  flags_ |= bit;
}

}  // namespace varnokel
