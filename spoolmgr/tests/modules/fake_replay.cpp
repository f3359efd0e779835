#include "fake_replay.h"

#include <new>

#include "tessaril.h"

struct TessarilEngine {
  int unused;
};
struct TessarilJob {
  int unused;
};
struct TessarilPageSource {
  bool empty;
};

namespace {
FakeReplayCalls g_calls;
TessarilEngine g_engine;
}  // namespace

extern "C" {

FakeReplayCalls* FakeReplayState() { return &g_calls; }

HREPLAYENGINE WINAPI ReplayInitialize(const ReplayInitBlock*) { return &g_engine; }
DWORD WINAPI ReplayRelease(HREPLAYENGINE) { return 0; }
int WINAPI ReplayGetLastStatus(HREPLAYENGINE) { return 0; }

HREPLAYJOB WINAPI ReplayCreateJob(HREPLAYENGINE, const char*, const ReplayJobParams*) {
  InterlockedIncrement(&g_calls.jobs_created);
  return new (std::nothrow) TessarilJob{0};
}

int WINAPI ReplayCloseJob(HREPLAYJOB job) {
  if (!job) return 0;
  InterlockedIncrement(&g_calls.jobs_closed);
  delete job;
  return 1;
}

int WINAPI ReplaySetJob(HREPLAYJOB job, int state) {
  if (!job || state < 0 || state > 4) return 0;
  InterlockedIncrement(&g_calls.set_job[state]);
  if (g_calls.on_set_job) g_calls.on_set_job(state, g_calls.on_set_job_context);
  return 1;
}

HREPLAYSOURCE WINAPI ReplayOpenJournal(HREPLAYJOB job, const char* path) {
  if (!job) return nullptr;
  if (path && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return nullptr;
  InterlockedIncrement(path ? &g_calls.sources_with_path : &g_calls.sources_without_path);
  return new (std::nothrow) TessarilPageSource{path == nullptr};
}

int WINAPI ReplayCloseJournal(HREPLAYSOURCE source) {
  if (!source) return 0;
  InterlockedIncrement(&g_calls.sources_closed);
  delete source;
  return 1;
}

}  // extern "C"
