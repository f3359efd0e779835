// The replay worker: for every job its thread is woken once and drives the
// replay engine through the whole job, sheet after sheet and copy after
// copy, in the order the replay cursor gives, checking the engine's status
// after each call that matters. Three loops: a document per page or copy
// (own output), one document for the job (output to a file), a document per
// pass over the job (the sheet-per-document option); with own output paired
// printing ends with a blank sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "controller/job_types.h"
#include "replay/replay_side.h"
#include "preview/preview_hook.h"

namespace varnokel {

class JobController;

struct ReplayWorkerOptions {
  // The pause before a wait answer of the cursor is asked again: about a
  // second, ended early by a stop. Tests give their own.
  std::function<void(JobController&)> wait;
  // Where the worker holds while the job is paused, before every document
  // it creates and every sheet it draws: the controller's pause point
  // (opened by a resume or a stop). Tests give their own around it.
  std::function<void(JobController&)> pause;
};

// The pause of the options: a second, or less when the job stops.
void WaitASecond(JobController& controller);

class ReplayWorker {
 public:
  ReplayWorker(JobController& controller, const ReplayWorkerOptions& options);
  ReplayWorker(const ReplayWorker&) = delete;
  ReplayWorker& operator=(const ReplayWorker&) = delete;

  // The dispatcher: the preview when the job asks for one, then the loop of
  // the job's replay mode. Returns the result (kResultOk or a failure).
  uint32_t Run();

 private:
  void PageDocumentLoop();
  void OneDocumentLoop();
  void PassDocumentLoop();
  void PairedEnd();

  // The sheet step until a sheet is current (true), pausing at its wait
  // answers; false when the job is done or (result kResultMissing) the
  // sheet list cannot be read.
  bool NextSheet();
  // The page step until a tile is to be drawn (true), passing over
  // deselected tiles at once and pausing at its wait answers; false when
  // the sheet is done.
  bool NextPage();
  // The current sheet's property block; null (result kResultMissing) when
  // it cannot be made.
  HGLOBAL TakePropertyBlock();
  // Takes the current sheet's page sources into sources_: false (result
  // kResultMissing) when there are none.
  bool TakePageSources();
  // Builds the current document's information into info_: false (result
  // kResultMissing) when it cannot be made.
  bool BuildDocumentInformation();
  const ReplayDocInfo* info() const { return reinterpret_cast<const ReplayDocInfo*>(info_.data()); }
  // The engine's status after a call: false (result kResultEngineFailed)
  // when it is not 0.
  bool StatusOk();
  std::string EngineFailureText(int status, DWORD cause);
  void Wait();
  // The pause point before a document or a drawing (the engine's own pause
  // holds a drawing only from its next band on, and every drawing sets the
  // job running again): false when the job is stopping afterwards, since a
  // drawing would set it running too.
  bool HoldWhilePaused();

  ReplaySide side_;  // everything the replay worker asks of the job
  const ReplayEngineBinding& engine_;
  const ReplayWorkerOptions& options_;
  uint32_t result_ = kResultOk;
  HREPLAYJOB job_ = nullptr;
  PreviewSessionPtr preview_;
  std::vector<HREPLAYSOURCE> sources_;
  std::vector<uint64_t> info_;  // the document information, aligned for its pointers
};

// The replay worker thread's work for one job.
uint32_t RunReplayWorker(JobController& controller, const ReplayWorkerOptions& options);

}  // namespace varnokel
