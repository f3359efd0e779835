// The one object that holds the state of the job being printed and owns the
// three worker threads that do its work: the replay worker, the output
// thread and the monitor thread. The user-interface thread starts, pauses,
// resumes, stops and restarts jobs through it; the workers read and write
// the job's state only through its operations.
//
// All job state is guarded by one critical section, taken briefly by every
// operation. No wait, library load or outside call (replay engine, spool
// channel, properties library) is made while it is held: an operation reads
// what it needs under it and calls out after leaving it. Pause, resume, stop
// and clearing a job also hold a second lock across their outside calls, so
// that the replay engine and the spooler see their commands in the order
// the state changed.
//
// The work of each worker (running the replay, sending the output, talking
// to the status monitor) and the setting up of a job are given through
// JobWork.
#pragma once

// A side's files (the output, replay, preview, monitor and queue rooms) meet
// the controller through their view of it; only the view itself sees this.
#if defined(VARNOKEL_SIDE_ROOM) && !defined(VARNOKEL_SIDE_VIEW)
#error "a side reaches the job through its view (<room>/<room>_side.h), not the controller"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/bindings.h"
#include "controller/event_group.h"
#include "controller/job_types.h"
#include "platform/win32.h"
#include "controller/progress_estimator.h"
#include "controller/replay_progress.h"
#include "controller/sheet_record.h"

namespace varnokel {

class JobController : public ReplayProgressSink {
 public:
  JobController(const char* printer, const char* port, const ReplayEngineBinding& engine,
                const SpoolChannelBinding& channel, JobWork& work);
  // Shuts down first when that has not been done.
  ~JobController() override;
  JobController(const JobController&) = delete;
  JobController& operator=(const JobController&) = delete;

  // Whether the events and the three threads were made.
  bool valid() const { return valid_; }

  // User-interface operations.
  int StartJob(const char* journal);  // null: shut down
  int IsJobFinished();
  // Waits until the job's three workers are idle (at most `milliseconds`):
  // 1 when they are. The job is not cleared.
  int WaitForJobIdle(DWORD milliseconds);
  int Pause();
  int Resume();
  int HasOutputError();
  int CanRestart();
  int ClearOutputError(int restart);
  int RestartPage();
  int GetCurrentPage();
  int GetTotalPages();
  void FollowSpoolerJob();
  // The estimator's view of the job (pages done and total, progress per
  // mille, remaining seconds or -1): its Estimate under the lock.
  int EstimateProgress(int32_t done_total[2], int32_t progress_scale[2], int32_t* remaining);

  // Worker-side operations.
  int StopJob(uint32_t origin, uint32_t code);
  int IsStopping();
  uint32_t GetStopCode();
  uint32_t GetStopOrigin();
  uint32_t GetStateFlags();
  void SetOutputError();
  int WaitForReplayWork();
  void SetReplayIdle();
  int WaitForOutputWork();
  void SetOutputIdle();
  int WaitForMonitorWork();
  void SetMonitorIdle();
  int GetReplayMode();
  // The cooperative pause point of the workers: returns at once unless the
  // job is paused, else when it is resumed, stopped or cleared.
  void PausePoint();
  // Signalled from a job's stop until the next job starts (manual reset):
  // workers wait on it instead of sleeping.
  HANDLE stop_event() const { return stop_event_; }

  int GetOutputName(bool remote, char* buffer, uint32_t* size);
  int GetPrinterName(char* buffer, uint32_t* size);
  int CopyDocumentName(char* buffer, uint32_t* size);
  int GetJournalFolder(char* buffer, uint32_t* size);

  void AddPageSelection(const PageSelection& entry);
  int GetSheetTiles(int sheet);
  int GetEnabledTiles(int sheet);
  int IsTileEnabled(int sheet, int tile);
  int GetWatermarkRecord(uint8_t* out);
  void SetWatermarkRecord(const uint8_t* in);
  uint32_t GetSheetPropertyFlags();
  int GetCollate();

  // The spooler's own job of the print job.
  void SetOutputJobId(DWORD id);
  int ControlSpoolerJob(DWORD command);
  int GetSpoolerJobStatus(DWORD* status);
  // The job's printer's attributes; job start asks those of the printer it
  // sets the job up for.
  DWORD GetPrinterAttributes();
  DWORD GetPrinterAttributes(const std::string& printer);

  // The sheet list: extends it from the journal (0 only when memory ran
  // out); the visitor runs under the lock with the records and the extra
  // record that ends paired printing (null when absent).
  int RefreshSheets();
  void VisitSheets(const std::function<void(std::vector<std::unique_ptr<SheetRecord>>&,
                                            std::unique_ptr<SheetRecord>&)>& visit);
  int GetSheetsKnown();
  bool IsJournalComplete();
  RestartRequests GetRestartRequests();
  int GetExtraPages();

  // --- The replay engine's progress ------------------------------------------
  // The job's replay job reports through SpoolerSetReplayProgress with the
  // controller as its context (job_controller_progress.cpp).

  // The progress handler: sheet = {sheets done, sheets}, band = {band index,
  // band count}, bytes = printer data of the page so far.
  void OnReplayProgress(const int sheet[2], const int band[2], int bytes) override;
  // Before every drawing's preparation: the stored progress pair is {0, 0}.
  void ResetReplayProgress();
  // After every drawing: the pages the last drawing finished.
  void CountLastDrawing();
  // One page finished: with own output the current tile is drawn; with
  // output to a file one more page is done.
  void ReplayPageFinished();

  // --- The job's state the replay side changes besides its cursor -----------
  // (the replay side reaches these through ReplaySide, in replay/).

  // The current sheet's page sources: 1 and their count (with an array of at
  // least that many, the sources themselves, opened on first use); 0 when
  // the array is too small or the sheet has none.
  int PageSources(HREPLAYSOURCE* sources, int capacity, int* count);
  // A preview that ends with printing: the pages are counted again, the
  // estimator's clock starts, and paired printing prints one side when the
  // selection holds sheets of one side only.
  void PreviewEndedWithPrinting();

  // Raises a request that waits for the status monitor's answer (0x10000
  // the turn-over between the sides of a paired job, 0x20000 or 0x40000 a
  // confirmation before the first sheet), for the link to forward. A job
  // that has no monitor to answer (output to a file, none wanted, one that
  // could not start or has ended) gets its answer at once: nothing is raised
  // and the caller goes on (job_controller_requests.cpp).
  void RaiseMonitorRequest(uint32_t bit);

  // Whether the job's status monitor answers requests: not known until the
  // link has looked; present while its connection is open and its program
  // runs; absent otherwise. Kept per job; the link tells it (MonitorSide, in
  // monitor/).
  using MonitorPresence = varnokel::MonitorPresence;
  // Tests: runs in every sheet-list refresh as it reads the journal; an
  // allocation failure it throws is one of the refresh's own.
  void SetRefreshProbe(std::function<void()> probe);

  // --- The replay side's sequencing ------------------------------------------
  // Which sheet, tile and copy the replay worker draws next (replay_cursor.cpp).

  // kStepGo (a new sheet is current), kStepWait, kStepDone (the replay side
  // is done with the job, or it is stopping) or kStepRefreshFailed.
  int ReplaySheetStep();
  // kStepGo (draw the current tile now), kStepWait, kStepSkip, or kStepDone
  // when the sheet is done.
  int ReplayPageStep();
  // kStepGo when the blank sheet that ends paired printing was made current
  // (the extra sheet record), kStepDone when there is none; kStepRefreshFailed
  // when paired printing wants one and it could not be made.
  int BlankEndSheetStep();
  void CountClosedDocument();
  // The replay side has finished: with output to a file the job is done too.
  void MarkReplayDone();
  int ReplaySheetIndex();
  int ReplayTile();
  int DocumentDraws();
  // Tiles of the current sheet, of sheet 0 when none is current.
  int ReplaySheetTiles();
  uint32_t ReplaySideFlags();
  // The extra sheet record when there is one, else the current sheet's; the
  // record lives until the job is cleared.
  SheetRecord* ReplaySheetRecord();
  ReplayCursor GetReplayCursor();

  // --- The output side's selection and progress ------------------------------
  // What the output thread, the port writers and the restart data ask
  // (output_cursor.cpp).

  // Waits for the output thread's wake event: true unless quitting.
  bool WaitOutputWake();
  // 2 with one document per copy, else 0.
  int OutputLoopKind();
  // kStepGo (a sheet was selected), kStepWait, or kStepDone (no further
  // sheet, or the job is stopped).
  int NextOutputSheet();
  // kStepGo (a data file was selected), kStepWait (not yet, or a page
  // skipped), or kStepDone (the sheet is done, or the job is stopped).
  int NextOutputPage();
  // The current sheet data file's name: 1 and the text, with its length and
  // terminating zero in *length; a null buffer asks for the length only; a
  // buffer that is too small, or no data file, gives 0.
  int OutputDataFileName(char* buffer, uint32_t size, uint32_t* length);
  bool OutputPageComplete();
  int OutputSendCount();
  int OutputSheetIndex();
  bool OutputDocumentClosed();
  void CountOutputDocument();
  // kStepDone when no blank end sheet comes; else 1 until it exists, then 0.
  int ExtraSheetState();
  // The blank end sheet has been sent: the output side's hold on it goes.
  void ExtraSheetSent();
  // One document per copy: the output side is done with a copy's document
  // (its reader is closed); a hold of the sheet whose data file holds it,
  // kept since the output side left that sheet, goes.
  void CopyDocumentDone();
  void CountPageSent();
  void ReportPageProgress(uint32_t bytes);
  int PortKind();
  int QueueWriterOption();
  uint32_t PrintOptionFlags();
  int OutputSheetPages();
  int OutputSheetPrinted();
  void PlanOutputCopies(int tiles);
  void HoldForTurnOver();
  void MarkOutputDone();
  bool HasSheets();
  // Total pages: the printed tiles of every sheet times the copies.
  void RecountPages();
  // Marks the output side idle (in the lockstep mode after touching the
  // replay side's data file when the two sides are on different ones).
  void OutputIdle();
  OutputCursor GetOutputCursor();
  // (The output side reaches these through OutputSide, in output/.)

  // --- The job's failures ------------------------------------------------------
  // (job_controller_failures.cpp; the queue reaches the job through
  // QueueSide, in queue/.)
  // Why the last StartJob with a journal did not start its job: its set-up
  // failed, or the print-to-file choice was cancelled.
  // kUnanswered: nobody was there to answer the print-to-file question.
  using StartFailure = varnokel::StartFailure;
  // Why the job failed, in words (the system's message for the call that
  // failed and the file or port it was for): the first one noted while the
  // job is not stopping is kept, until the job is cleared of an output
  // error (resumed) or a new job starts. A note is what a person should
  // know of a job that went on (a page replayed empty); each is kept once.
  void NoteFailure(const std::string& text);
  void NoteProblem(const std::string& text);
  // The failure's reason when there is one, else the notes ("; " between).
  std::string GetJobReason();

  EventGroup& event_group() { return events_; }
  const ReplayEngineBinding& engine() const { return engine_; }

  // The job's values the preview reads (through PreviewSide, in preview/).
  using PreviewJobValues = varnokel::PreviewJobValues;
  PreviewJobValues GetPreviewJobValues();

 private:
  // Each side's view of the job, in the side's room, forwards the
  // operations above that its side uses and works on the state below under
  // the same lock; the sides reach the controller through nothing else.
  friend class ReplaySide;
  friend class OutputSide;
  friend class PreviewSide;
  friend class MonitorSide;
  friend class QueueSide;

  enum Worker { kReplay = 0, kOutput = 1, kMonitor = 2, kWorkers = 3 };
  struct Lock {
    explicit Lock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~Lock() { LeaveCriticalSection(cs_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    CRITICAL_SECTION* cs_;
  };
  struct SheetListJob;

  static DWORD WINAPI ReplayThread(void* self);
  static DWORD WINAPI OutputThread(void* self);
  static DWORD WINAPI MonitorThread(void* self);
  int WaitForWork(Worker worker);
  bool AllIdle();
  void StopAndWaitIdle();
  // Under the lock: records the job's first stop (the caller knows it is the
  // first) and opens its waits; the replay job to tell, after the lock.
  HREPLAYJOB StopHeld(uint32_t origin, uint32_t code);
  void ClearJob();
  int StartFailed(StartFailure why);
  // The entry of both page steps: the side's last unit ends and, in
  // lockstep, the side may begin its next only when the other lets it
  // (kStepWait until then). kStepGo with the lock taken in `hold` and
  // whether the job goes in lockstep; else the step's answer (kStepDone
  // while stopping, kStepWait at an output error).
  int EnterPageStep(int slot, std::optional<Lock>* hold, bool* lockstep);
  void StartCursors();  // under the lock, as a job is taken
  void StartReplayCursor();
  void StartOutputCursor();
  SheetRecord* ReplayRecordHeld();  // under the lock
  SheetRecord* OutputRecordHeld();  // under the lock
  SheetRecord* OutputSheetHeld();   // the current sheet's, never the blank end sheet's; under the lock
  void ResetTileForRedrawingHeld(int tile);  // under the lock
  // Under the lock, in lockstep: whether both sides stand in the same unit,
  // the last either began, so that a page restart can be taken for it.
  bool SidesInSameUnitHeld();
  void ResetUnitMarksHeld();
  // Under the lock: the printer of the active job, else the program's.
  const std::string& PrinterHeld() const { return job_printer_.empty() ? printer_ : job_printer_; }
  // The page selection, under the lock: whether the last entry for the
  // sheet deselects it (the sheet-per-document mode's unit), and whether a
  // tile prints (its own last entry; without a list, its placement).
  bool SheetDeselectedHeld(int sheet);
  bool TilePrintableHeld(int sheet, int tile, const SheetRecord* record);
  void PlanOutputCopiesHeld(int tiles);  // under the lock
  int SheetTilesHeld(int sheet);  // under the lock
  int SpoolerCall(const std::string& printer, DWORD job_id, DWORD command);
  static int CopyText(const std::string& text, char* buffer, uint32_t* size);

  const ReplayEngineBinding& engine_;
  const SpoolChannelBinding& channel_;
  JobWork& work_;
  bool valid_ = false;
  bool shut_down_ = false;

  CRITICAL_SECTION lock_;
  CRITICAL_SECTION control_;  // orders the outside calls of pause, resume, stop and clear
  CRITICAL_SECTION refresh_;  // one sheet-list refresh at a time
  uint32_t quit_ = 0;
  EventGroup events_;
  uint32_t stop_origin_ = 0;
  uint32_t stop_code_ = 0;
  bool leave_files_ = false;  // the job is stopped for a later run: its records leave the journal's files
  HANDLE stop_event_ = nullptr;
  HANDLE run_event_ = nullptr;  // reset while paused: the pause point

  std::string printer_;      // the program's printer, given at construction
  std::string job_printer_;  // the active job's (its journal's); empty between jobs
  std::string port_;
  JobSetup job_;
  uint32_t job_serial_ = 0;
  std::vector<std::unique_ptr<SheetRecord>> sheets_;
  std::unique_ptr<SheetRecord> extra_sheet_;
  DWORD spooler_job_id_ = 0;
  int total_pages_ = 0;
  int extra_pages_ = 0;
  int pages_done_ = 0;
  int sheets_known_ = 0;
  bool journal_complete_ = false;
  uint32_t flags_ = 0;
  std::vector<PageSelection> selection_;
  uint32_t sheet_property_flags_ = 0;
  uint8_t watermark_[kWatermarkRecordBytes] = {};
  ReplayCursor replay_;
  OutputCursor output_;
  // One document per copy: the sheet whose data files hold the copies'
  // documents (the first sheet sent), and the holds on it that the output
  // side has left but keeps while it still reads a document.
  int32_t output_document_sheet_ = -1;
  int32_t output_document_holds_ = 0;
  // In lockstep a page restart is one unit of both sides: each side's page
  // step records whether it stands in the unit it last began (not yet
  // stepped past it), and the first side to take the restart leaves the
  // other's part owed, so that both draw and send the same page again.
  bool replay_in_unit_ = false;
  bool output_in_unit_ = false;
  bool replay_restart_owed_ = false;
  bool output_restart_owed_ = false;
  int32_t progress_pair_[2] = {0, 0};  // the replay engine's last sheet pair
  ProgressEstimator estimator_;
  MonitorPresence monitor_presence_ = MonitorPresence::kUnknown;
  uint32_t monitor_presence_job_ = 0;  // the job serial the presence was told for

  StartFailure start_failure_ = StartFailure::kNone;
  std::string failure_reason_;
  std::vector<std::string> notes_;
  std::function<void()> refresh_probe_;

  // One properties call at a time on the sheets' blocks for the preview,
  // whose callbacks may come from several threads of the preview library.
  std::mutex preview_properties_;

  HANDLE threads_[kWorkers] = {};
  HANDLE wake_[kWorkers] = {};
  HANDLE idle_[kWorkers] = {};
};

}  // namespace varnokel
