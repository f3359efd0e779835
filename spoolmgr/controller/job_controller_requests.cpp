// Requests that wait for the status monitor: the turn-over of paired
// printing and the confirmation before the first sheet. The status-monitor
// link forwards them and clears them; a job without a monitor to answer
// them gets its answer at once, so that it never waits for nobody.
#include "controller/job_controller.h"

namespace varnokel {

void JobController::RaiseMonitorRequest(uint32_t bit) {
  Lock hold(&lock_);
  // Only the spool manager's own output records a spooler job, which the
  // link needs before it can connect: with output to a file no monitor
  // comes. Until the link has looked the request waits for it.
  const bool absent = !job_.own_output ||
                      (monitor_presence_job_ == job_serial_ && monitor_presence_ == MonitorPresence::kAbsent);
  if (!absent) flags_ |= bit;
}

}  // namespace varnokel
