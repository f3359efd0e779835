// The exported calls of the replay engine. Each checks its handle and the
// handle's parents, lets the engine do the work and maps the outcome to a
// result and the calling thread's status.
#include <mutex>
#include <optional>
#include <vector>

#include "boundary.h"
#include "live_handles.h"
#include "output_port.h"
#include "page_source.h"
#include "parent_links.h"
#include "replay_engine.h"
#include "replay_exception.h"
#include "replay_job.h"
#include "tessaril.h"

using namespace tessaril;
namespace RX = tessaril::ReplayException;

namespace {

// A live engine, pinned for the call; a null or released handle is
// InvalidArg.
struct PinnedEngine {
  ReplayEngine* engine;
  Pin pin;
};

// Handles are looked up as they are, before anything reads through them (a
// downcast may read the object).
PinnedEngine Engine(HREPLAYENGINE handle) {
  if (!handle || !Live().Enter(handle)) throw RX::InvalidArg();
  return {static_cast<ReplayEngine*>(handle), Pin(handle)};
}

struct PinnedJob {
  ReplayJob* job;
  Pin pin;
};

PinnedJob Job(HREPLAYJOB handle) {
  if (!handle || !Live().Enter(handle)) throw RX::InvalidArg();
  return {static_cast<ReplayJob*>(handle), Pin(handle)};
}

// The job's engine, pinned; InvalidPtr when the engine was released before
// the job. The link is read under the lock that releasing the engine takes
// to cut it, so a pinned engine is the job's own.
PinnedEngine Parent(ReplayJob* job) {
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  ReplayEngine* engine = job->engine();
  TessarilEngine* handle = engine;
  if (!engine || !Live().Enter(handle)) throw RX::InvalidPtr();
  return {engine, Pin(handle)};
}

}  // namespace

extern "C" {

HREPLAYENGINE WINAPI ReplayInitialize(const ReplayInitBlock* block) {
  return ExportBoundary<HREPLAYENGINE>(nullptr, [&]() -> HREPLAYENGINE {
    if (!block) throw RX::InvalidArg();
    return new ReplayEngine(*block);
  });
}

DWORD WINAPI ReplayRelease(HREPLAYENGINE handle) {
  int done = 0;
  if (RunCaught(
          [&] {
            if (!handle || !Live().Retire(handle)) throw RX::InvalidArg();
            return 1;
          },
          done)) {
    SetThreadStatus(kStatusOk);
    return 0;
  }
  // The system's last error tells why; when there is none, the status does,
  // so that a failure never reads as success.
  const DWORD error = GetLastError();
  return error != 0 ? error : static_cast<DWORD>(GetThreadStatus());
}

int WINAPI ReplayGetLastStatus(HREPLAYENGINE) { return GetThreadStatus(); }

HREPLAYJOB WINAPI ReplayCreateJob(HREPLAYENGINE engine, const char* printer, const ReplayJobParams* params) {
  return ExportBoundary<HREPLAYJOB>(nullptr, [&]() -> HREPLAYJOB { return Engine(engine).engine->CreateJob(printer, params); });
}

int WINAPI ReplayCloseJob(HREPLAYJOB handle) {
  return ExportBoundary(0, [&] {
    bool orphan;
    {
      PinnedJob pinned = Job(handle);
      std::lock_guard<std::mutex> guard(ParentLinksLock());
      orphan = pinned.job->engine() == nullptr;
    }
    // The job goes now, or when a call still running on it ends. When its
    // engine was released first it goes all the same, but the call reports
    // the missing parent.
    if (!Live().Retire(handle)) throw RX::InvalidArg();
    if (orphan) throw RX::InvalidPtr();
    return 1;
  });
}

int WINAPI ReplaySetJob(HREPLAYJOB handle, int state) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    Parent(job).engine->SetJob(job, state);
    return 1;
  });
}

HREPLAYSOURCE WINAPI ReplayOpenJournal(HREPLAYJOB handle, const char* path) {
  return ExportBoundary<HREPLAYSOURCE>(nullptr, [&]() -> HREPLAYSOURCE {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    return Parent(job).engine->OpenJournal(job, path);
  });
}

int WINAPI ReplayCloseJournal(HREPLAYSOURCE handle) {
  return ExportBoundary(0, [&] {
    if (!handle) throw RX::InvalidArg();
    PageSource* source = static_cast<PageSource*>(handle);
    ReplayJob* job;
    Pin job_pin;
    {
      // Closing the job cuts the link under this lock.
      std::lock_guard<std::mutex> guard(ParentLinksLock());
      job = source->job();
      TessarilJob* job_handle = job;
      if (job && Live().Enter(job_handle)) job_pin = Pin(job_handle);
      else job = nullptr;
    }
    std::optional<PinnedEngine> parent;
    if (job) {
      std::lock_guard<std::mutex> guard(ParentLinksLock());
      ReplayEngine* engine = job->engine();
      TessarilEngine* engine_handle = engine;
      if (engine && Live().Enter(engine_handle)) parent.emplace(PinnedEngine{engine, Pin(engine_handle)});
    }
    if (!parent) {
      // A parent was closed first: the source goes, the call reports it.
      delete source;
      throw RX::InvalidPtr();
    }
    parent->engine->CloseJournal(job, source);
    return 1;
  });
}

int WINAPI ReplayCreateDoc(HREPLAYJOB handle, HGLOBAL properties, int type, const void* record1, void* record2) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    Parent(job).engine->CreateDoc(job, properties, type, record1, record2);
    return 1;
  });
}

int WINAPI ReplayCloseDoc(HREPLAYJOB handle) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    Parent(job).engine->CloseDoc(job);
    return 1;
  });
}

int WINAPI ReplayResetDoc(HREPLAYJOB handle, HGLOBAL properties) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    Parent(job).engine->ResetDoc(job, properties);
    return 1;
  });
}

int WINAPI ReplayPreDrawSheet(HREPLAYJOB handle, HREPLAYSOURCE* sources, int count, const SheetSelect* select) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    PinnedEngine parent = Parent(job);
    ReplayEngine* engine = parent.engine;
    if (count < 0 || (count > 0 && !sources)) throw RX::InvalidArg();
    std::vector<PageSource*> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (!sources[i]) throw RX::InvalidArg();
      list[static_cast<size_t>(i)] = static_cast<PageSource*>(sources[i]);
    }
    engine->PreDrawSheet(job, list.data(), count, select);
    return 1;
  });
}

int WINAPI ReplayPostDrawSheet(HREPLAYJOB handle) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    Parent(job).engine->PostDrawSheet(job);
    return 1;
  });
}

int WINAPI ReplayDrawSheet(HREPLAYJOB handle, const BitmapDrawTarget* target, void* bits) {
  return ExportBoundary(0, [&] {
    PinnedJob pinned = Job(handle);
    ReplayJob* job = pinned.job;
    return Parent(job).engine->DrawSheet(job, target, bits);
  });
}

int WINAPI ReplaySpoolOutCallback(void* port, const void* buffer, DWORD length) {
  int result = 0;
  // A success leaves the status alone: the call runs inside another export.
  RunCaught(
      [&] {
        if (!port) throw RX::InvalidArg();
        static_cast<OutputPort*>(port)->Write(buffer, length);
        return 1;
      },
      result);
  return result;
}

}  // extern "C"
