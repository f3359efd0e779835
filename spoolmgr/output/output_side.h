// Everything the output side (the output thread, the port writers' and the
// restart data's job) asks of the job: a view over the controller, made
// where it is needed. The controller's own operations keep their names
// here; the output side reaches the job through nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "controller/job_types.h"
#include "platform/win32.h"

namespace varnokel {

class JobController;

class OutputSide {
 public:
  explicit OutputSide(JobController& controller) : c_(controller) {}

  // --- The workers' common operations (the controller's) ---------------------
  int StopJob(uint32_t origin, uint32_t code);
  int IsStopping();
  uint32_t GetStopCode();
  uint32_t GetStateFlags();
  void SetOutputError();
  int HasOutputError();
  void PausePoint();
  HANDLE stop_event() const;
  void NoteFailure(const std::string& text);
  int GetOutputName(bool remote, char* buffer, uint32_t* size);
  int GetPrinterName(char* buffer, uint32_t* size);
  int CopyDocumentName(char* buffer, uint32_t* size);
  int GetJournalFolder(char* buffer, uint32_t* size);
  int GetCollate();
  void SetOutputJobId(DWORD id);

  // --- The output cursor (the controller's) ----------------------------------
  int OutputLoopKind();
  int NextOutputSheet();
  int NextOutputPage();
  int OutputDataFileName(char* buffer, uint32_t size, uint32_t* length);
  bool OutputPageComplete();
  int OutputSendCount();
  int OutputSheetIndex();
  bool OutputDocumentClosed();
  void CountOutputDocument();
  int ExtraSheetState();
  void ExtraSheetSent();
  void CopyDocumentDone();
  void CountPageSent();
  void ReportPageProgress(uint32_t bytes);
  int PortKind();
  int QueueWriterOption();
  uint32_t PrintOptionFlags();
  int OutputSheetPages();
  int OutputSheetPrinted();
  void OutputIdle();

  // --- The output side's own ---------------------------------------------------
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
