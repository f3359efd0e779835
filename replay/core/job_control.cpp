/*
 * Keeps a job's run, pause and stop state in step with the event that holds its thread back while
 * paused: SetJob changes both under the lock, and Wait sleeps on the event alone, then reads the
 * atomic state.
 */
#include "job_control.h"

#include "replay_exception.h"
#include "tessaril.h"

namespace tessaril {

JobControl::JobControl() : event_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {
  if (!event_) throw ReplayException::InvalidHandle();
  InitializeCriticalSection(&lock_);
}

JobControl::~JobControl() {
  DeleteCriticalSection(&lock_);
  CloseHandle(event_);
}

void JobControl::SetJob(int value) {
  bool known = true;
  EnterCriticalSection(&lock_);
  switch (value) {
    case kReplayJobRun:
      state_ = kJobRunning;
      SetEvent(event_);
      break;
    case kReplayJobStop:
      state_ = kJobStopped;
      // Signalled here too, so that a paused job wakes and can see that it was stopped.
      SetEvent(event_);
      break;
    case kReplayJobPause:
      if (state_ != kJobStopped) {
        ResetEvent(event_);
        state_ = kJobPaused;
      }
      break;
    case kReplayJobResume:
      if (state_ != kJobStopped) {
        state_ = kJobRunning;
        SetEvent(event_);
      }
      break;
    default:
      known = false;
      break;
  }
  LeaveCriticalSection(&lock_);
  // Thrown only after the lock is left, since nothing would leave it for an exception.
  if (!known) throw ReplayException::OutOfRange();
}

JobControlState JobControl::Wait() {
  if (WaitForSingleObject(event_, INFINITE) != WAIT_OBJECT_0) throw ReplayException::OutOfRange();
  return state();
}

}  // namespace tessaril
