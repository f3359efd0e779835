// The spool manager's queue: the jobs of its port found in the spool folder,
// in the order in which they will be printed, with the state the dialog's
// list shows for each. The dialog's timer polls it every two seconds on the
// user-interface thread; the poll re-reads the journals, cancels jobs whose
// application aborted them, adds new journals of the same port, follows the
// active job in the job controller, deletes finished jobs, starts the next
// one and tells the dialog whether to refill its list, to poll again at once
// or to close because the queue is empty. The dialog's buttons call the
// list's commands.
//
// Everything here runs on the user-interface thread; what it asks of the job
// controller goes through its view, QueueSide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller/job_types.h"
#include "queue/queue_side.h"
#include "journal/journal_reader.h"
#include "platform/win32.h"
#include "base/text_buffer.h"

namespace varnokel {

// Flags of a job entry.
inline constexpr uint32_t kEntryActive = 0x01;
inline constexpr uint32_t kEntryDeleting = 0x02;
inline constexpr uint32_t kEntryFinished = 0x04;
inline constexpr uint32_t kEntryPaused = 0x10;
inline constexpr uint32_t kEntryRestart = 0x20;
inline constexpr uint32_t kEntryPrinterError = 0x40;

// Poll result bits.
inline constexpr uint32_t kPollChanged = 0x01;
inline constexpr uint32_t kPollNotReady = 0x10;
inline constexpr uint32_t kPollQueueEmpty = 0x10000000;

// Codes of CancelJobs.
inline constexpr uint32_t kCancelFinished = 0;  // the controller stopped or finished the job
inline constexpr uint32_t kCancelUser = 1;
inline constexpr uint32_t kCancelAborted = 0x8001;
inline constexpr uint32_t kCancelScanFailed = 0x80000000u;
inline constexpr uint32_t kCancelNotStarted = 0xFFFFFFFFu;
inline constexpr uint32_t kCancelOutOfMemory = 0x8000;

inline constexpr uint32_t kListOutOfMemory = 0x8000;

// The printer's "NBPrint" printer-data value, read once a run at the first
// job whose printer has bit 0 (no page restart) or bit 1 (no preview) set,
// and set back to 0 on that printer when the holder is destroyed.
class NBPrintSetting {
 public:
  NBPrintSetting() = default;
  ~NBPrintSetting();
  NBPrintSetting(const NBPrintSetting&) = delete;
  NBPrintSetting& operator=(const NBPrintSetting&) = delete;

  // 1 when a value is held (now or already), 0 otherwise.
  int Load(const char* printer);
  bool IsSet(uint32_t mask) const { return !printer_.empty() && (value_ & mask) != 0; }
  uint32_t value() const { return value_; }

 private:
  std::string printer_;
  uint32_t value_ = 0;
};

// The spool manager's hold on its port: the two named mutexes of the
// application. The queue gives them up when it has become empty.
class InstanceMutexes {
 public:
  virtual ~InstanceMutexes() = default;
  virtual void ReleaseInstanceMutexes() = 0;
  // Takes them again after a release, because a job of the port came in
  // meanwhile: false when another spool manager of the port has them now
  // (it prints that job).
  virtual bool RetakeInstanceMutexes() = 0;
};

// How a job left the list, for the views that report it. kLeft: the queue
// was given up with the job still listed (its files stay for a later run).
enum class JobOutcome { kPrinted, kCancelled, kAborted, kFailed, kNotStarted, kLeft };

struct JobDeparture {
  std::string journal;   // the journal's file name
  std::string document;  // its "DocumentName=" value
  JobOutcome outcome;
  uint32_t code;         // the stop or cancel code behind a failure
  std::string progress;  // its row's progress text as it left ("1 of 1 Pages")
  std::string status;    // kLeft: its row's status text as it was ("Printer error")
  // Why, in words: what failed (the system's message and the file or port),
  // what a person should know of a job that printed (a page replayed
  // empty), files that could not be removed. Empty when there is nothing
  // to say.
  std::string reason;
};

// What a view says of a departure: "printed", "cancelled", "aborted by its
// application", "could not be started", "failed (0x80000001)" or "left in
// the queue (Printer error)".
std::string DescribeOutcome(const JobDeparture& departure);
// The departure's line: the journal, the document, how it left, its pages
// and, after " - ", its reason when it has one.
std::string DepartureLine(const JobDeparture& departure);

// Who paused a job: the person (a button), the run itself (the printer
// error after a failure, a job start that failed or whose print-to-file
// question had nobody to answer), or somebody else (the Windows spooler,
// the status monitor), who may resume it.
enum class PauseOrigin { kNone, kUser, kRun, kElsewhere };

struct JobEntry {
  uint32_t flags = 0;
  TextBuffer progress_text;
  TextBuffer status_text;
  TextBuffer paper_text;
  int current_page = 0;
  int total_pages = 0;
  std::unique_ptr<JournalReader> journal;
  // The controller's stop of the active job, kept for its departure.
  bool stopped = false;
  uint32_t stop_origin = 0;
  uint32_t stop_code = 0;
  // That stop was a failure of the job's printing: the job stays listed.
  bool failed = false;
  PauseOrigin paused_by = PauseOrigin::kNone;
  // Why the job failed or what a person should know of it (empty: nothing).
  std::string reason;
};

class JobList {
 public:
  // `reference` is the journal given on the command line (not owned): its
  // spool folder and port define which jobs belong here. `resources` is the
  // module the texts come from (null: the program's own). `mutexes` may be
  // null.
  JobList(JournalReader& reference, JobController& controller, InstanceMutexes* mutexes, HMODULE resources);
  virtual ~JobList();
  JobList(const JobList&) = delete;
  JobList& operator=(const JobList&) = delete;

  uint32_t status() const { return status_; }
  void set_resources(HMODULE resources) { resources_ = resources; }

  uint32_t Poll();
  // Rows: count -1 every row, 0 row 0, else `rows` holds `count` indices.
  int CancelJobs(uint32_t code, int count, const int* rows);
  int PauseResumeJobs(int count, const int* rows);
  // What the last PauseResumeJobs did, a row a change: {document, paused}.
  const std::vector<std::pair<std::string, bool>>& last_pauses() const { return last_pauses_; }
  int ReprintCurrentPage();

  int GetJobCount() const { return static_cast<int>(entries_.size()); }
  std::string GetDocumentName(int row);
  std::string GetPaperColumnText(int row);
  std::string GetStatusText(int row);
  std::string GetProgressText(int row);
  std::string GetStartTimeText(int row);
  int GetStatusIcon(int row) const;
  uint32_t GetEntryFlags(int row) const;
  PauseOrigin GetPauseOrigin(int row) const;
  // Why the row's job failed or what a person should know of it.
  std::string GetReasonText(int row) const;
  std::string GetJournalName(int row) const;

  // The jobs that left the list since the last call, oldest first.
  std::vector<JobDeparture> TakeDepartures();
  // Whether every job that left the list was printed (none left it
  // otherwise, and none was given up with the queue).
  bool every_job_printed() const { return every_job_printed_; }
  // Whether the queue can go on only through its user: nothing is printing
  // (the job active, if any, is held: paused by the user or at an output
  // error, its workers inside it) and every job listed waits for a resume
  // or a cancel (paused: with the printer error after a failure, or by the
  // user). False for an empty list.
  bool WaitsForTheUser();
  // Gives the queue up for a run that has no user (the headless view once
  // its script is done) while it waits for one, as the queue ends when its
  // port is given up: what is listed is not deleted, so that a later run
  // prints it (a job held while printing is stopped and keeps its files).
  // Each job leaves with its row's status; the workers end. False, changing
  // nothing, when the job held cannot be left so (it has just printed, or
  // is stopping): the polls see it leave.
  bool GiveUp();
  // Ends the run at once, as a signal to the program asks (the person closed
  // the terminal, pressed Ctrl-C, or the system ends the program): every
  // job stays with its files for a later run, the job printing is stopped;
  // one whose output has reached the printer whole is let finish and leaves
  // as printed. Each job leaves with its line; the workers end.
  void EndRun();
  // The jobs that left with something to tell (a failure, a job kept or
  // not started, a reason), for the program's standard error at its end.
  const std::vector<JobDeparture>& troubles() const { return troubles_; }
  // The document of the job being started (its print-to-file question is
  // asked meanwhile); empty otherwise.
  const std::string& starting_document() const { return starting_document_; }

 protected:
  // Makes the reader of a journal found in the spool folder. Tests replace
  // it to make adding a job run out of memory.
  virtual std::unique_ptr<JournalReader> OpenJournal(const std::string& path);
  // Tests: runs in the poll right after the active job's pages were read
  // (its workers may end in between).
  virtual void PagesRead() {}

 private:
  enum class Pick { kNone, kNotReady, kEntry };

  int ScanSpoolFolder();
  void AddJob(const std::string& name);
  Pick PickNextJob();
  // Whether the printer's queue is paused (any failure: not paused).
  bool IsPrinterPaused(const std::string& printer);
  std::string ControllerPrinter();
  bool MarkPrinterError();
  void StartNextJob(uint32_t* result);
  void FollowActiveJob(uint32_t* result);
  void RecordStop(JobEntry& entry, uint32_t state);
  void Depart(JobEntry& entry, uint32_t code);
  void DeleteAndDepart(JobEntry& entry, uint32_t code);
  void PauseResumeRows(int count, const int* rows, PauseOrigin origin);
  std::string DamageOf(JournalReader& journal);
  // The journal of the command line when no entry was made for it: false
  // while the run waits for it (the front end still writes it); true when
  // it was told, or nothing is to be told.
  bool ReferenceSettled();
  void TellReference(JobOutcome outcome, const std::string& reason);
  void Remember(const JobDeparture& departure);
  bool IsReference(const std::string& path) const;
  JobDeparture DepartureOf(JobEntry& entry) const;
  std::string ProgressText(int current, int total) const;
  void DropEntries();
  // Every job leaves the list as it stands, each with its line (kept for a
  // later run), and the controller lets go of the job.
  void LeaveEveryJob();
  std::vector<bool> Chosen(int count, const int* rows) const;
  JobEntry* Row(int row) const;

  JournalReader& reference_;
  QueueSide side_;  // everything the queue asks of the job
  InstanceMutexes* mutexes_;
  HMODULE resources_;
  uint32_t status_ = 0;
  bool add_deferred_ = false;  // a journal could not be added for lack of memory: tried again next poll
  std::vector<std::unique_ptr<JobEntry>> entries_;
  std::vector<std::string> other_port_journals_;
  std::vector<JobDeparture> departures_;
  bool every_job_printed_ = true;
  std::string starting_document_;
  // Journals that left the list but could not be deleted: never a new job.
  std::vector<std::string> left_journals_;
  bool reference_listed_ = false;
  bool reference_told_ = false;
  std::vector<JobDeparture> troubles_;
  std::vector<std::pair<std::string, bool>> last_pauses_;
};

}  // namespace varnokel
