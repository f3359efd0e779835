// The status-monitor link for one job, run by the job controller's monitor
// thread: once the job's spooler identifier is known it makes the job's
// MonitorLauncher, sends the opening items, and then every round until the
// replay and output sides are both idle it sends the progress items, carries
// out the monitor's pause, resume and cancel commands, clears the requests
// the monitor no longer lists and forwards newly raised ones. It tells the
// controller whether a monitor is there to answer requests.
#pragma once

#include <functional>

#include "platform/win32.h"

namespace varnokel {

class JobController;

struct MonitorLinkTiming {
  DWORD id_poll_ms = 100;  // while waiting for the job's spooler identifier
  DWORD round_ms = 500;    // between two rounds of the item loop
  // Called after each round's work, before its pause (tests step the link
  // here; the round number counts from 1).
  std::function<void(int round)> after_round;
};

void RunMonitorLink(JobController& controller, const MonitorLinkTiming& timing = MonitorLinkTiming());

}  // namespace varnokel
