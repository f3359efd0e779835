// The job's values, records and the workers' work that the sides share
// with the controller: the state flags, the stop origins, the results, the
// port kinds, the step answers, the two cursors' records, what setting up a
// job gives, and the work of the controller's threads. A side's view
// declares its operations over these without the controller itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bindings.h"
#include "platform/win32.h"

namespace varnokel {

// The state flags word.
inline constexpr uint32_t kJobActive = 0x1;
inline constexpr uint32_t kJobPaused = 0x2;
inline constexpr uint32_t kJobFinalSideDone = 0x4;
inline constexpr uint32_t kJobOutputError = 0x8;
inline constexpr uint32_t kJobRestartPending = 0x10;
inline constexpr uint32_t kJobStopping = 0x20;
inline constexpr uint32_t kJobPreviewFirst = 0x40;
inline constexpr uint32_t kJobMonitorHolds = 0x80 | 0x100 | 0x200;
inline constexpr uint32_t kJobRequestTurnOver = 0x10000;
inline constexpr uint32_t kJobRequestConfirm = 0x20000 | 0x40000;

// Who stopped a job.
enum StopOrigin : uint32_t {
  kStopOutside = 0,  // the spooler's job was deleted, or the status monitor cancelled
  kStopUser = 1,
  kStopReplay = 2,
  kStopOutput = 3,
  kStopMonitor = 4,
};

// Whether a job's first stop was a failure of its printing (the replay
// side, the output side, the status-monitor link), not one asked for (the
// user, the spooler, the monitor's cancel, a preview left without
// printing): such a job keeps its files for the queue to print it again.
bool IsPrintingFailure(uint32_t origin, uint32_t code);

// Results of the workers.
inline constexpr uint32_t kResultOk = 0;
inline constexpr uint32_t kResultStopped = 1;
inline constexpr uint32_t kResultOutOfMemory = 0x8000;
inline constexpr uint32_t kResultEngineFailed = 0x80000001u;
inline constexpr uint32_t kResultMissing = 0x80000002u;

// Port kinds of a job.
inline constexpr int kPortFile = 0;
inline constexpr int kPortQueue = -1;
inline constexpr int kPortLocal = 100;
inline constexpr int kPortListed = 1;

inline constexpr size_t kWatermarkRecordBytes = 814;

// One entry of the page selection list.
struct PageSelection {
  int32_t sheet;
  int32_t tile;
  int32_t selected;
};
static_assert(sizeof(PageSelection) == 12);

// Requests the sequencing of each side takes (a view of the two cursors).
struct RestartRequests {
  bool replay_restart = false;
  bool replay_error_restart = false;
  bool output_restart = false;
  bool output_error_restart = false;
};

// The replay side's position in the job: eighteen 32-bit words, read and
// written under the controller's lock; the page step works on a copy that it
// writes back whole.
struct ReplayCursor {
  int32_t steps = 0;             // sheet steps taken (by 2 in paired printing)
  int32_t sheet = -1;            // the current sheet; -1 before the first
  int32_t tile = -1;             // the current tile (sheet per document: the pass); -1 before the first
  int32_t documents_closed = 0;  // documents closed with the sheet-per-document option
  int32_t passes = 1;            // how often the whole job is replayed
  int32_t cycles = 1;            // how often a sheet's tiles are gone through
  int32_t sheet_cycles = 1;      // the cycles in force for the current sheet
  int32_t cycle_count = 0;       // cycles completed on the current sheet
  int32_t repeats = 1;           // drawings of each tile in a row, each a document
  int32_t tile_repeats = 1;      // the repeats in force for the current tile
  int32_t repeat_count = 0;      // drawings of the current tile so far
  int32_t draws = 1;             // drawings one document holds
  int32_t document_draws = 1;    // the draws in force for the current document
  int32_t drawn = 0;             // pages counted drawn in the current document (output to a file)
  int32_t restart_request = 0;
  int32_t error_restart_request = 0;
  int32_t finished = 0;
  int32_t paired_phase = 0;      // 0 not paired, 1 the fronts, 2 the backs
};
static_assert(sizeof(ReplayCursor) == 18 * 4);

// The output side's position: the same shape, its own counters. The copy
// plan is S passes over the sheets, P passes over a sheet's tiles, Q sends
// of a tile in a row and R sends of one sheet data file in one go; the
// primed values are those in force.
struct OutputCursor {
  int32_t selections = 0;          // sheet selections (by 2 in paired printing)
  int32_t sheet = -1;              // the current sheet; -1 before the first
  int32_t file_index = -1;         // the data file within the sheet; -1 right after a selection
  int32_t documents_finished = 0;  // one document per copy: documents the output side finished
  int32_t passes = 0;              // S
  int32_t cycles = 0;              // P
  int32_t sheet_cycles = 0;        // P'
  int32_t cycle_count = 0;
  int32_t repeats = 0;             // Q
  int32_t tile_repeats = 0;        // Q'
  int32_t repeat_count = 0;
  int32_t sends = 0;               // R
  int32_t file_sends = 0;          // R'
  int32_t sends_done = 0;          // F
  int32_t reprint_request = 0;
  int32_t resume_request = 0;
  int32_t done = 0;
  int32_t paired_state = 0;        // 0 not paired, 1 the first pass, 2 the second
};
static_assert(sizeof(OutputCursor) == 18 * 4);

// Answers of the sheet and page steps of both sides.
inline constexpr int kStepGo = 0;
inline constexpr int kStepWait = 1;  // nothing to do now: ask again after a pause
inline constexpr int kStepSkip = 2;  // a deselected tile: ask again at once
inline constexpr int kStepDone = 0x8000;
inline constexpr int kStepRefreshFailed = 0x8002;

// Bits of the paired printing answer.
inline constexpr uint32_t kPairedOn = 0x1;
inline constexpr uint32_t kPairedTurnOver = 0x2;
inline constexpr uint32_t kPairedTwoPages = 0x4;

// Sheet-property flags: which replay options the replay worker sets on
// every sheet's property block.
inline constexpr uint32_t kSheetOwnOutput = 0x1;
inline constexpr uint32_t kSheetWatermark = 0x2;
inline constexpr uint32_t kSheetMonochrome = 0x4;

// What setting up a job gives the controller.
struct JobSetup {
  // The journal's printer: every printer call of the job goes to it (a port
  // serves every printer that prints to it). Empty keeps the controller's.
  std::string printer;
  std::string journal_path;
  std::string draw_object_path;
  std::string remote_name;
  std::string document_name;
  std::string output_name;
  std::string data_type;
  uint32_t option_value = 0;
  int copies = 1;
  int port_kind = kPortLocal;
  bool own_output = true;
  uint32_t output_mode = 2;           // the output-mode record's mode
  bool lockstep = true;               // output mode 2
  bool output_repeats_copies = false; // output mode 3 with own output (output flag 0x1)
  bool print_processor_copies = false;  // the print processor makes the copies (output flag 0x10)
  bool reverse_order = false;
  bool collate = false;
  bool preview = false;
  bool watermark_editing = false;
  bool sheet_per_document = false;
  uint32_t paired_bits = 0;
  int monitor_value = 0;              // replay option 10
  int queue_writer_option = 1;        // replay option 24
  bool follow_spooler_job = false;
  bool restart_local = false;
  bool restart_network = false;
  uint32_t nbprint_flags = 0;
  int first_sheet_tiles = 1;          // the copies layout of both cursors at the start
  bool estimate_on = true;            // whether the estimator gives a remaining time
  uint32_t sheet_property_flags = 0;
  std::vector<uint8_t> watermark;     // the watermark record; empty leaves the controller's
  SYSTEMTIME start_time{};
  HREPLAYJOB replay_job = nullptr;
  std::unique_ptr<PropertiesBinding> properties;
  // The print-to-file choice was not made because nobody could answer it
  // (the dialog could not be shown), not because it was cancelled.
  bool choice_unanswered = false;
};

class JobController;

// The work the controller's threads and its job start call.
class JobWork {
 public:
  virtual ~JobWork() = default;
  // Sets up the job of `journal`: false when it cannot be started.
  virtual bool SetUpJob(JobController& controller, const char* journal, JobSetup* setup) = 0;
  // The print-to-file choice for a job whose port is a file: false when the
  // user cancels it.
  virtual bool ChooseOutputFile(JobController& controller, JobSetup* setup) = 0;
  // The replay worker's run of the job: its result (kResultOk or a failure).
  virtual uint32_t RunReplay(JobController& controller) = 0;
  // The output thread's and the monitor thread's part of the job; they
  // record their own failures with StopJob.
  virtual void RunOutput(JobController& controller) = 0;
  virtual void RunMonitor(JobController& controller) = 0;
};

// Whether the job's status monitor answers requests: not known until the
// link has looked; present while its connection is open and its program
// runs; absent otherwise.
enum class MonitorPresence { kUnknown, kPresent, kAbsent };

// Why the last StartJob with a journal did not start its job: its set-up
// failed, or the print-to-file choice was cancelled; kUnanswered: nobody
// was there to answer the print-to-file question.
enum class StartFailure { kNone, kSetUp, kNotChosen, kUnanswered };

// The job's values the preview reads.
struct PreviewJobValues {
  int copies = 1;
  int reverse_order = 0;
  int sheet_per_document = 0;  // replay option 16
  uint32_t paired_bits = 0;
  uint32_t output_mode = 2;    // what job start chose for the job
  std::string draw_object_path;
};

}  // namespace varnokel
