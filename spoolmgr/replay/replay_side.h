// Everything the replay side (the replay worker, job start, the printing
// work) asks of the job: a view over the controller, made where it is
// needed. The controller's own operations keep their names here; the
// replay side reaches the job through nothing else.
#pragma once

#include <cstdint>
#include <functional>

#include <string>

#include "base/bindings.h"
#include "controller/job_types.h"
#include "controller/replay_progress.h"
#include "platform/win32.h"

namespace varnokel {

class JobController;

class ReplaySide {
 public:
  explicit ReplaySide(JobController& controller) : c_(controller) {}

  // The job itself, to hand on (to the preview before printing, to the
  // pauses a test gives the worker); nothing of it is called here.
  JobController& controller() const { return c_; }

  // --- The workers' common operations (the controller's) ---------------------
  int IsStopping();
  uint32_t GetStateFlags();
  int GetReplayMode();
  void PausePoint();
  HANDLE stop_event() const;
  void NoteFailure(const std::string& text);
  int GetOutputName(bool remote, char* buffer, uint32_t* size);
  int GetPrinterName(char* buffer, uint32_t* size);
  int GetJournalFolder(char* buffer, uint32_t* size);
  int PortKind();
  DWORD GetPrinterAttributes(const std::string& printer);
  const ReplayEngineBinding& engine() const;
  // The controller as the replay job's progress sink.
  ReplayProgressSink* ProgressSink();

  // --- The replay cursor and the progress (the controller's) -----------------
  int ReplaySheetStep();
  int ReplayPageStep();
  int BlankEndSheetStep();
  void CountClosedDocument();
  int ReplaySheetIndex();
  int ReplayTile();
  int DocumentDraws();
  int ReplaySheetTiles();
  uint32_t ReplaySideFlags();
  int PageSources(HREPLAYSOURCE* sources, int capacity, int* count);
  void PreviewEndedWithPrinting();
  void ResetReplayProgress();
  void CountLastDrawing();
  void ReplayPageFinished();

  // --- The replay side's own ---------------------------------------------------

  HREPLAYJOB GetReplayJob();
  // The current sheet's property block with the sheet-property options set
  // (own output, monochrome, watermark); owned by the sheet's record; null
  // when it cannot be made.
  HGLOBAL SheetPropertyBlock();
  // The document information for the current sheet's document, built in
  // `buffer` (aligned for the record; its texts follow it): with a null
  // buffer 1 and the size; with a buffer of at least *size bytes 1; else 0.
  int DocumentInformation(void* buffer, uint32_t* size);
  // Before the first sheet: raises the confirmation requests that replay
  // option 27 asks for and waits, calling `wait` between looks, until the
  // status monitor has answered them: 1, or 0 when the job is stopping.
  int ConfirmationWait(HGLOBAL block, const std::function<void()>& wait);

 private:
  JobController& c_;
};

}  // namespace varnokel
