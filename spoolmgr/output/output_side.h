// What the output thread asks of the job beyond its cursor: a view over the
// controller's state, made where it is needed. The cursor itself (the
// sheet and page steps, the data file's name, the sends and the copies'
// plan) and the workers' common operations (StopJob, IsStopping, the pause
// point, the names) are the controller's own.
#pragma once

#include "controller/job_controller.h"

namespace varnokel {

class OutputSide {
 public:
  explicit OutputSide(JobController& controller) : c_(controller) {}

  // Copies (replay option 7).
  int GetCopies();
  // The two restart conditions of the job: its printer runs the driver
  // package's print processor (local), or the shared printer it prints to
  // does (network).
  void GetRestartConditions(bool* local, bool* network);
  // Whether the replay worker has finished its part of the job (its idle
  // event is set): what it has not made by then it will not make.
  bool ReplaySideIdle();
  // Whether the job goes in lockstep (output mode 2 with own output).
  bool IsLockstep();
  // Lockstep: whether the replay side has begun as many units as the
  // output side (so the output side's current unit is being drawn), and
  // whether it is inside a unit now (outside one, its last document is
  // closed).
  bool ReplaySideCaughtUp();
  bool ReplaySideInUnit();

 private:
  JobController& c_;
};

}  // namespace varnokel
