// A replay engine for the spool manager's tests: it keeps jobs and page
// sources as counted objects and records every job state it is given, so a
// test sees what the spool manager asked of the engine. A page source opened
// with a path exists only when the file does.
#pragma once

#include "platform/win32.h"

struct FakeReplayCalls {
  LONG set_job[5];  // by state: 0 run, 1 stop, 3 pause, 4 resume
  LONG jobs_created;
  LONG jobs_closed;
  LONG sources_with_path;
  LONG sources_without_path;
  LONG sources_closed;
  // Called at every ReplaySetJob, on the caller's thread, before it answers.
  void (*on_set_job)(int state, void* context);
  void* on_set_job_context;
};

typedef FakeReplayCalls* (*FakeReplayCallsProc)();
inline constexpr WORD kFakeReplayStateOrdinal = 300;
