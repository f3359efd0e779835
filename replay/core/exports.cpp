// The exported calls of the replay engine. Each checks its handle and the
// handle's parents, lets the engine do the work and maps the outcome to a
// result and the calling thread's status.
#include <vector>

#include "boundary.h"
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

ReplayEngine* Engine(HREPLAYENGINE handle) {
  if (!handle) throw RX::InvalidArg();
  return static_cast<ReplayEngine*>(handle);
}

ReplayJob* Job(HREPLAYJOB handle) {
  if (!handle) throw RX::InvalidArg();
  return static_cast<ReplayJob*>(handle);
}

// The job's engine; InvalidPtr when the engine was released before the job.
ReplayEngine* Parent(ReplayJob* job) {
  ReplayEngine* engine = job->engine();
  if (!engine) throw RX::InvalidPtr();
  return engine;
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
            delete Engine(handle);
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
  return ExportBoundary<HREPLAYJOB>(nullptr, [&]() -> HREPLAYJOB { return Engine(engine)->CreateJob(printer, params); });
}

int WINAPI ReplayCloseJob(HREPLAYJOB handle) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    ReplayEngine* engine = job->engine();
    if (!engine) {
      // Its engine was released first: the job goes all the same, but the
      // call reports the missing parent.
      delete job;
      throw RX::InvalidPtr();
    }
    engine->CloseJob(job);
    return 1;
  });
}

int WINAPI ReplaySetJob(HREPLAYJOB handle, int state) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    Parent(job)->SetJob(job, state);
    return 1;
  });
}

HREPLAYSOURCE WINAPI ReplayOpenJournal(HREPLAYJOB handle, const char* path) {
  return ExportBoundary<HREPLAYSOURCE>(nullptr, [&]() -> HREPLAYSOURCE {
    ReplayJob* job = Job(handle);
    return Parent(job)->OpenJournal(job, path);
  });
}

int WINAPI ReplayCloseJournal(HREPLAYSOURCE handle) {
  return ExportBoundary(0, [&] {
    if (!handle) throw RX::InvalidArg();
    PageSource* source = static_cast<PageSource*>(handle);
    ReplayJob* job = source->job();
    ReplayEngine* engine = job ? job->engine() : nullptr;
    if (!engine) {
      // A parent was closed first: the source goes, the call reports it.
      delete source;
      throw RX::InvalidPtr();
    }
    engine->CloseJournal(job, source);
    return 1;
  });
}

int WINAPI ReplayCreateDoc(HREPLAYJOB handle, HGLOBAL properties, int type, const void* record1, void* record2) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    Parent(job)->CreateDoc(job, properties, type, record1, record2);
    return 1;
  });
}

int WINAPI ReplayCloseDoc(HREPLAYJOB handle) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    Parent(job)->CloseDoc(job);
    return 1;
  });
}

int WINAPI ReplayResetDoc(HREPLAYJOB handle, HGLOBAL properties) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    Parent(job)->ResetDoc(job, properties);
    return 1;
  });
}

int WINAPI ReplayPreDrawSheet(HREPLAYJOB handle, HREPLAYSOURCE* sources, int count, const SheetSelect* select) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    ReplayEngine* engine = Parent(job);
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
    ReplayJob* job = Job(handle);
    Parent(job)->PostDrawSheet(job);
    return 1;
  });
}

int WINAPI ReplayDrawSheet(HREPLAYJOB handle, const BitmapDrawTarget* target, void* bits) {
  return ExportBoundary(0, [&] {
    ReplayJob* job = Job(handle);
    return Parent(job)->DrawSheet(job, target, bits);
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
