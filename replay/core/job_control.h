// A job's stop, pause and resume: a manual-reset event (signalled while the
// job may run) and a critical section around the state. SetJob comes from any
// thread; the band loop waits on the event and reads the state after it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

namespace tessaril {

enum JobControlState : int32_t { kJobRunning = 0, kJobStopped = 1, kJobPaused = 2 };

class JobControl {
 public:
  // InvalidHandle when the event cannot be made.
  JobControl();
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // 0 run, 1 stop, 3 pause, 4 resume (pause and resume leave a stopped job
  // alone); any other value is OutOfRange and changes nothing.
  void SetJob(int value);
  // Blocks while the job is paused; the state read after the event is
  // signalled. OutOfRange when the wait does not succeed.
  JobControlState Wait();

  JobControlState state() const { return static_cast<JobControlState>(state_.load()); }
  // Whether a wait would return at once.
  bool Signalled() const { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE event_;
  CRITICAL_SECTION lock_;
  std::atomic<int32_t> state_{kJobRunning};
};

}  // namespace tessaril
