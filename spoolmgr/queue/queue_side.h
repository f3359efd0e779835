// What the queue asks of the job beyond the controller's user-interface
// operations (start, pause, resume, restart, the pages, the job's reason):
// why a start failed, and the stop of a held job for a later run. A view
// over the controller's state, made where it is needed.
#pragma once

#include "controller/job_controller.h"

namespace varnokel {

class QueueSide {
 public:
  explicit QueueSide(JobController& controller) : c_(controller) {}

  // Why the last StartJob with a journal did not start its job.
  JobController::StartFailure GetStartFailure();
  // The queue is given up while this job is held (paused, or waiting at an
  // output error) and nobody is there to go on with it: the job is stopped,
  // and its files stay with its journal, as a failed job's do, for a later
  // run to print it from its start. 0, changing nothing, when no job is
  // active, when it is stopping already, or when its final output is whole
  // (it printed: a later run would print it again).
  int StopJobForLaterRun();

 private:
  JobController& c_;
};

}  // namespace varnokel
