#include "queue/job_list.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "base/bindings.h"
#include "base/channel_query.h"
#include "records/channel_records.h"
#include "base/resource_ids.h"
#include "base/ui_text.h"

namespace varnokel {
namespace {

// The spool manager opens printers for its queries in output mode 1.
const OutputModeRecord kQueryMode{kOutputModeVersion, 1};

constexpr char kNBPrintValue[] = "NBPrint";

// The progress text's format comes from the resource library: it is used
// only when it asks for exactly two decimal numbers.
bool IsProgressFormat(const std::string& format) {
  int numbers = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
    } else if (i + 1 < format.size() && format[i + 1] == 'd') {
      ++numbers;
      ++i;
    } else {
      return false;
    }
  }
  return numbers == 2;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DescribeOutcome(const JobDeparture& d) {
  switch (d.outcome) {
    case JobOutcome::kPrinted: return "printed";
    case JobOutcome::kCancelled: return "cancelled";
    case JobOutcome::kAborted: return "aborted by its application";
    case JobOutcome::kNotStarted: return "could not be started";
    case JobOutcome::kLeft: return "left in the queue (" + d.status + ")";
    case JobOutcome::kFailed: break;
  }
  char text[40];
  std::snprintf(text, sizeof text, "failed (0x%08X)", static_cast<unsigned>(d.code));
  return text;
}

std::string DepartureLine(const JobDeparture& d) {
  std::string line = d.journal + " \"" + d.document + "\": " + DescribeOutcome(d) + ", " + d.progress;
  if (!d.reason.empty()) line += " - " + d.reason;
  return line;
}

// --- NBPrintSetting ----------------------------------------------------------

int NBPrintSetting::Load(const char* printer) {
  if (!printer_.empty()) return 1;
  if (!printer || !*printer) return 0;
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer, &handle, nullptr, &kQueryMode)) return 0;
  uint8_t bytes[4] = {};
  DWORD type = 0, needed = 0;
  uint32_t value = 0;
  if (channel.GetChannelPrinterData(handle, kNBPrintValue, &type, bytes, sizeof bytes, &needed) == ERROR_SUCCESS)
    value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  channel.ClosePrinterChannel(handle);
  if (!(value & 0x3)) return 0;
  printer_ = printer;
  value_ = value;
  return 1;
}

NBPrintSetting::~NBPrintSetting() {
  if (printer_.empty()) return;
  HANDLE printer = nullptr;
  if (!OpenPrinterA(printer_.data(), &printer, nullptr)) return;
  DWORD zero = 0;
  char name[] = "NBPrint";
  SetPrinterDataA(printer, name, REG_DWORD, reinterpret_cast<BYTE*>(&zero), sizeof zero);
  ClosePrinter(printer);
}

// --- the list ----------------------------------------------------------------

JobList::JobList(JournalReader& reference, JobController& controller, InstanceMutexes* mutexes, HMODULE resources)
    : reference_(reference), side_(controller), mutexes_(mutexes), resources_(resources) {}

JobList::~JobList() = default;

std::unique_ptr<JournalReader> JobList::OpenJournal(const std::string& path) {
  return std::make_unique<JournalReader>(path);
}

JobEntry* JobList::Row(int row) const {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[static_cast<size_t>(row)].get();
}

std::vector<bool> JobList::Chosen(int count, const int* rows) const {
  std::vector<bool> chosen(entries_.size(), false);
  if (entries_.empty()) return chosen;
  if (count < 0) {
    chosen.assign(entries_.size(), true);
  } else if (count == 0 || !rows) {
    chosen[0] = true;
  } else {
    for (int i = 0; i < count; ++i)
      if (rows[i] >= 0 && rows[i] < static_cast<int>(entries_.size())) chosen[static_cast<size_t>(rows[i])] = true;
  }
  return chosen;
}

// --- the poll ----------------------------------------------------------------

uint32_t JobList::Poll() {
  status_ = 0;
  uint32_t result = 0;
  try {
    // 1. An output error pauses the active job and marks it.
    if (side_.HasOutputError() && MarkPrinterError()) result |= kPollChanged;

    // 2. Re-read the journals; a job its application aborted is cancelled.
    const size_t before = entries_.size();
    for (size_t i = 0; i < entries_.size();) {
      JobEntry& e = *entries_[i];
      if (e.journal->Refresh() == 1) result |= kPollChanged;
      if (!(e.flags & kEntryDeleting) && e.journal->EndDocumentBeginsWith("Abort")) {
        result |= kPollChanged;
        const int row = static_cast<int>(i);
        const size_t count = entries_.size();
        CancelJobs(kCancelAborted, 1, &row);
        if (entries_.size() < count) continue;  // deleted: the next entry moved up
      }
      ++i;
    }

    // 3. New journals of this port. The journal of the command line is
    // named at once when it lies outside its spool folder: no scan finds it.
    if (!reference_told_ && !reference_listed_ && !reference_.LiesInSpoolFolder() &&
        GetFileAttributesA(reference_.path().c_str()) != INVALID_FILE_ATTRIBUTES)
      TellReference(JobOutcome::kNotStarted,
                    "its journal does not lie in its spool folder (" + reference_.spool_path() + ")");
    int found = ScanSpoolFolder();
    if (static_cast<size_t>(found) != before) result |= kPollChanged;

    // 4. No journal left: the queue is empty. Before giving up the port, the
    // folder is looked at once more after the mutexes were released, so that
    // a job whose own spool manager found them still held is not stranded.
    if (found == 0 && !add_deferred_ && !ReferenceSettled()) return result;
    if (found == 0 && !add_deferred_) {
      if (mutexes_) mutexes_->ReleaseInstanceMutexes();
      found = ScanSpoolFolder();
      if (found == 0 || !mutexes_ || !mutexes_->RetakeInstanceMutexes()) {
        DropEntries();
        side_.StartJob(nullptr);
        return kPollQueueEmpty;
      }
      result |= kPollChanged;
    }

    // 5. Follow the active job.
    FollowActiveJob(&result);

    // 6. Start the next job.
    StartNextJob(&result);

    // 7. The spooler's own job of the print job.
    side_.FollowSpoolerJob();
  } catch (const std::bad_alloc&) {
    CancelJobs(kCancelOutOfMemory, 0, nullptr);
    return kPollChanged;
  }
  return result;
}

void JobList::RecordStop(JobEntry& entry, uint32_t state) {
  if (!(state & kJobStopping) || entry.stopped) return;
  entry.stopped = true;
  entry.stop_origin = side_.GetStopOrigin();
  entry.stop_code = side_.GetStopCode();
}

void JobList::FollowActiveJob(uint32_t* result) {
  if (entries_.empty() || !(entries_[0]->flags & kEntryActive)) return;
  JobEntry& e = *entries_[0];
  // Whether the job's workers are done, asked first: the pages read below
  // are then the job's last.
  const bool idle = side_.WaitForJobIdle(0) != 0;
  const uint32_t state = side_.GetStateFlags();
  RecordStop(e, state);
  if (!(state & kJobRestartPending) && (e.flags & kEntryRestart)) {
    e.flags &= ~kEntryRestart;
    *result |= kPollChanged;
  }
  if ((state & kJobStopping) && !(e.flags & kEntryDeleting) && !e.failed) {
    *result |= kPollChanged;
    if (e.stopped && IsPrintingFailure(e.stop_origin, e.stop_code)) {
      // The job's printing failed: it keeps its files and shows the printer
      // error while its workers end.
      e.failed = true;
      e.flags |= kEntryPrinterError;
    } else {
      CancelJobs(kCancelFinished, 0, nullptr);
    }
  }
  if (((state & kJobPaused) != 0) != ((e.flags & kEntryPaused) != 0)) {
    // Paused or resumed by somebody else (the spooler, the status monitor).
    *result |= kPollChanged;
    PauseResumeRows(0, nullptr, PauseOrigin::kElsewhere);
  }
  const int current = side_.GetCurrentPage();
  const int total = side_.GetTotalPages();
  if (current != e.current_page || total != e.total_pages) *result |= kPollChanged;
  e.current_page = current;
  e.total_pages = total;
  // After the pages: reading them reads the journal's new sheets, whose
  // missing files are noted.
  const std::string reason = side_.GetJobReason();
  if (reason != e.reason) *result |= kPollChanged;
  e.reason = reason;
  PagesRead();
  if (idle && side_.IsJobFinished()) {
    *result |= kPollChanged;
    if (e.failed && !(e.flags & kEntryDeleting)) {
      // It waits, paused with the printer error, until the user resumes it
      // (it is printed again from its start) or cancels it.
      e.flags = kEntryPaused | kEntryPrinterError;
      e.paused_by = PauseOrigin::kRun;
      e.failed = e.stopped = false;
      return;
    }
    e.flags |= kEntryFinished;
    CancelJobs(kCancelFinished, 0, nullptr);
  }
}

void JobList::StartNextJob(uint32_t* result) {
  const Pick pick = PickNextJob();
  if (pick == Pick::kNotReady) *result |= kPollNotReady;
  if (pick != Pick::kEntry) return;
  JobEntry& e = *entries_[0];
  starting_document_ = e.journal->GetValue(kKeyDocumentName, true);
  const int started = side_.StartJob(e.journal->path().c_str());
  starting_document_.clear();
  *result |= kPollChanged;
  if (started) {
    e.flags |= kEntryActive;
    e.stopped = e.failed = false;
    e.current_page = e.total_pages = 0;
    e.reason.clear();
    return;
  }
  // Only a job that can never start is deleted with its files: a damaged
  // journal, or one whose print-to-file choice was cancelled. One that failed
  // for a reason that may pass (a library that cannot be loaded, memory)
  // keeps its files and waits, paused with a printer error, until the user
  // resumes (and so retries) or cancels it. One whose print-to-file question
  // nobody was there to answer waits, paused, for a run that has somebody.
  const StartFailure why = side_.GetStartFailure();
  if (why == StartFailure::kUnanswered) {
    e.flags |= kEntryPaused;
    e.paused_by = PauseOrigin::kRun;
    e.reason = "nobody answered its print-to-file question";
    return;
  }
  const std::string damage = why == StartFailure::kNotChosen ? std::string() : DamageOf(*e.journal);
  if (why == StartFailure::kNotChosen || !damage.empty()) {
    e.reason = damage;
    CancelJobs(kCancelNotStarted, 0, nullptr);
  } else {
    e.flags |= kEntryPaused | kEntryPrinterError;
    e.paused_by = PauseOrigin::kRun;
    e.reason = "its printing could not be set up (a library of the printer or memory is missing)";
  }
}

// What job start needs of the journal itself: the first sheet's property
// file (present in the spool folder), the printer, the port and the
// drawing-object file. Empty when it has them, else what it lacks.
std::string JobList::DamageOf(JournalReader& journal) {
  journal.Refresh();
  if (journal.status() != kJournalOk || journal.items().empty())
    return SystemErrorText(journal.status() == kJournalFile ? ERROR_INVALID_DATA : ERROR_NOT_ENOUGH_MEMORY,
                           journal.path());
  const std::string properties = journal.GetSheetPropertiesPath(0);
  if (properties.empty()) return "its journal names no property file for its first sheet";
  if (GetFileAttributesA(properties.c_str()) == INVALID_FILE_ATTRIBUTES)
    return SystemErrorText(GetLastError(), properties);
  if (journal.GetValue(kKeyPrinterName, true).empty()) return "its journal names no printer";
  if (journal.GetOutputPort().empty()) return "its journal names no port";
  if (journal.GetDrawObjectPath().empty()) return "its journal names no drawing-object file";
  return std::string();
}

bool JobList::IsReference(const std::string& path) const {
  const std::string& ref = reference_.path();
  const std::string a = FileNameOf(path), b = FileNameOf(ref);
  return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

void JobList::Remember(const JobDeparture& d) {
  if (d.outcome != JobOutcome::kPrinted) every_job_printed_ = false;
  const bool trouble = !d.reason.empty() || d.outcome == JobOutcome::kFailed ||
                       d.outcome == JobOutcome::kNotStarted || d.outcome == JobOutcome::kLeft;
  if (trouble) troubles_.push_back(d);
  departures_.push_back(d);
}

void JobList::TellReference(JobOutcome outcome, const std::string& reason) {
  reference_told_ = true;
  JobDeparture d;
  d.journal = FileNameOf(reference_.path());
  d.document = reference_.GetValue(kKeyDocumentName, true);
  d.outcome = outcome;
  d.code = outcome == JobOutcome::kAborted ? kCancelAborted : kCancelNotStarted;
  d.progress = ProgressText(0, 0);
  d.reason = reason;
  Remember(d);
}

// The front end starts the spool manager for a job whose journal it may
// still be writing: while the journal has no sheet and no end, the run
// waits for it (it is tried again at the next poll). One that ended
// without a sheet, or cannot be read, is named.
bool JobList::ReferenceSettled() {
  if (reference_listed_ || reference_told_) return true;
  const std::string& path = reference_.path();
  // Gone: printed by another spool manager, or taken back by the front end.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (!reference_.LiesInSpoolFolder()) return true;  // told by the poll
  std::unique_ptr<JournalReader> journal = OpenJournal(path);
  if (journal->status() != kJournalOk) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    TellReference(JobOutcome::kNotStarted, "its journal cannot be read: " +
                                               SystemErrorText(journal->status() == kJournalFile ? GetLastError()
                                                                                                 : ERROR_NOT_ENOUGH_MEMORY,
                                                               path));
    return true;
  }
  if (journal->ListedAsLeftover() || journal->HasSheet()) return true;
  const std::string end = journal->GetValue(kKeyEndDocument, true);
  if (end.empty()) return false;
  if (journal->EndDocumentBeginsWith("Abort"))
    TellReference(JobOutcome::kAborted, std::string());
  else
    TellReference(JobOutcome::kNotStarted, "its journal ended without a sheet");
  return true;
}

int JobList::ScanSpoolFolder() {
  add_deferred_ = false;
  const std::string pattern = reference_.GetJournalPattern();
  if (pattern.empty()) return 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) AddJob(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return static_cast<int>(entries_.size());
}

void JobList::AddJob(const std::string& name) {
  // An allocation failure here leaves this journal out for now: it is
  // looked at again at the next poll, and the other jobs stay as they are.
  try {
    const std::string path = reference_.spool_path() + "\\" + name;
    for (const std::string& other : other_port_journals_)
      if (other == path) return;
    for (const auto& e : entries_)
      if (e->journal->path() == path) return;
    for (const std::string& left : left_journals_)
      if (left == path) return;
    std::unique_ptr<JournalReader> journal = OpenJournal(path);
    if (journal->status() != kJournalOk) return;
    // A job that left a queue but whose journal could not be deleted: it
    // printed (or was cancelled), and is never taken for a new job.
    if (journal->ListedAsLeftover()) {
      left_journals_.push_back(path);
      return;
    }
    if (!journal->HasSheet()) return;
    if (!journal->SamePort(&reference_)) {
      if (journal->status() == kJournalOk) other_port_journals_.push_back(path);
      return;
    }
    auto entry = std::make_unique<JobEntry>();
    entry->journal = std::move(journal);
    if (IsReference(path)) reference_listed_ = true;
    entries_.reserve(entries_.size() + 1);
    if (entries_.empty() || !entries_.back()->journal->StartsLaterThan(entry->journal.get())) {
      entries_.push_back(std::move(entry));
      return;
    }
    // Before the first entry that is not active and starts strictly later;
    // entries of the same start time keep their place before it.
    size_t at = 0;
    while (at < entries_.size() && ((entries_[at]->flags & kEntryActive) ||
                                    !entries_[at]->journal->StartsLaterThan(entry->journal.get())))
      ++at;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  } catch (const std::bad_alloc&) {
    add_deferred_ = true;
  }
}

JobList::Pick JobList::PickNextJob() {
  if (entries_.empty() || (entries_[0]->flags & kEntryActive)) return Pick::kNone;
  // A job waits while the queue of its own printer (its journal's, else the
  // controller's) is paused; each printer is asked once a pick.
  std::map<std::string, bool> paused;
  auto printer_paused = [&](JobEntry& e) {
    std::string printer = e.journal->GetValue(kKeyPrinterName, true);
    if (printer.empty()) printer = ControllerPrinter();
    auto at = paused.find(printer);
    if (at == paused.end()) at = paused.emplace(printer, IsPrinterPaused(printer)).first;
    return at->second;
  };
  bool waiting = false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    JobEntry& e = *entries_[i];
    const bool ready = e.journal->GetSheetCount() > 0;
    if (!ready) waiting = true;
    if ((e.flags & kEntryPaused) || !ready || printer_paused(e)) continue;
    if (i > 0) {
      std::unique_ptr<JobEntry> chosen = std::move(entries_[i]);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      entries_.insert(entries_.begin(), std::move(chosen));
    }
    return Pick::kEntry;
  }
  return waiting ? Pick::kNotReady : Pick::kNone;
}

std::string JobList::ControllerPrinter() {
  uint32_t size = 0;
  side_.GetPrinterName(nullptr, &size);
  std::string printer(size, '\0');
  if (!side_.GetPrinterName(printer.data(), &size)) return std::string();
  printer.resize(std::strlen(printer.c_str()));
  return printer;
}

bool JobList::IsPrinterPaused(const std::string& printer) {
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQueryMode)) return false;
  std::vector<BYTE> buffer;
  const bool ok = QueryRecord(
      [&](void* b, DWORD n, DWORD* needed) { return channel.GetChannelPrinter(handle, 2, b, n, needed); }, &buffer,
      sizeof(ChannelPrinterRecord));
  channel.ClosePrinterChannel(handle);
  if (!ok) return false;
  ChannelPrinterRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  return (record.status & 0x1) != 0;
}

// --- commands ----------------------------------------------------------------

JobDeparture JobList::DepartureOf(JobEntry& e) const {
  JobDeparture d;
  d.journal = FileNameOf(e.journal->path());
  d.document = e.journal->GetValue(kKeyDocumentName, true);
  d.code = 0;
  d.outcome = JobOutcome::kLeft;
  // The active job's pages as the last poll read them (the controller has
  // let the job go); a queued job's as its row counts them.
  d.progress = ProgressText(e.current_page,
                            (e.flags & kEntryActive) ? e.total_pages : e.journal->GetPageCount());
  return d;
}

void JobList::Depart(JobEntry& e, uint32_t code) {
  JobDeparture d = DepartureOf(e);
  d.code = code;
  if (e.flags & kEntryFinished) {
    const uint32_t stop = e.stopped ? e.stop_code : 0;
    const uint32_t origin = e.stopped ? e.stop_origin : 0;
    d.code = stop;
    if (!e.stopped)
      d.outcome = JobOutcome::kPrinted;
    else if (stop == kCancelAborted)
      d.outcome = JobOutcome::kAborted;
    else if (!IsPrintingFailure(origin, stop))  // asked for: the user, the spooler, the monitor, the preview
      d.outcome = JobOutcome::kCancelled;
    else
      d.outcome = JobOutcome::kFailed;
  } else {
    d.outcome = code == kCancelUser          ? JobOutcome::kCancelled
                : code == kCancelAborted     ? JobOutcome::kAborted
                : code == kCancelNotStarted  ? JobOutcome::kNotStarted
                                             : JobOutcome::kFailed;
  }
  d.reason = e.reason;
  // What stayed of its files, and why.
  if (!e.journal->deletion_failure().empty())
    d.reason += (d.reason.empty() ? "" : "; ") + std::string("its files could not be removed: ") +
                e.journal->deletion_failure();
  Remember(d);
}

void JobList::DeleteAndDepart(JobEntry& e, uint32_t code) {
  e.journal->DeleteJobFiles();
  if (e.journal->journal_left()) left_journals_.push_back(e.journal->path());
  Depart(e, code);
}

int JobList::CancelJobs(uint32_t code, int count, const int* rows) {
  if (entries_.empty()) return 0;
  try {
    const std::vector<bool> chosen = Chosen(count, rows);
    departures_.reserve(departures_.size() + entries_.size());
    std::vector<std::unique_ptr<JobEntry>> kept;
    kept.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      std::unique_ptr<JobEntry>& e = entries_[i];
      if (!chosen[i]) {
        kept.push_back(std::move(e));
        continue;
      }
      if ((e->flags & kEntryFinished) || !(e->flags & kEntryActive)) {
        DeleteAndDepart(*e, code);
        e.reset();
        continue;
      }
      side_.StopJob(kStopUser, code);
      side_.ClearOutputError(0);
      side_.Resume();  // a paused job must run to its stop
      e->flags |= kEntryDeleting;
      kept.push_back(std::move(e));
    }
    entries_.swap(kept);
  } catch (const std::bad_alloc&) {
    status_ = kListOutOfMemory;
    return 0;
  }
  return 1;
}

int JobList::PauseResumeJobs(int count, const int* rows) {
  if (entries_.empty()) return 0;
  try {
    PauseResumeRows(count, rows, PauseOrigin::kUser);
  } catch (const std::bad_alloc&) {
    status_ = kListOutOfMemory;
    return 0;
  }
  return 1;
}

void JobList::PauseResumeRows(int count, const int* rows, PauseOrigin origin) {
  last_pauses_.clear();
  const std::vector<bool> chosen = Chosen(count, rows);
  for (size_t i = 0; i < entries_.size(); ++i) {
    JobEntry& e = *entries_[i];
    if (!chosen[i] || (e.flags & kEntryDeleting)) continue;
    if (e.flags & kEntryPaused) {
      if (e.flags & kEntryActive) {
        side_.ClearOutputError(0);
        side_.Resume();
      }
      e.flags &= ~(kEntryPaused | kEntryPrinterError);
      e.paused_by = PauseOrigin::kNone;
    } else {
      if (e.flags & kEntryActive) side_.Pause();
      e.flags |= kEntryPaused;
      e.paused_by = origin;
    }
    last_pauses_.emplace_back(e.journal->GetValue(kKeyDocumentName, true), (e.flags & kEntryPaused) != 0);
  }
}

bool JobList::MarkPrinterError() {
  if (entries_.empty()) return false;
  JobEntry& e = *entries_[0];
  if (!(e.flags & kEntryActive) || (e.flags & (kEntryDeleting | kEntryPrinterError))) return false;
  if (!(e.flags & kEntryPaused)) {
    if (!side_.Pause()) return false;
    e.paused_by = PauseOrigin::kRun;
  }
  e.flags |= kEntryPaused | kEntryPrinterError;
  return true;
}

int JobList::ReprintCurrentPage() {
  if (entries_.empty()) return 0;
  JobEntry& e = *entries_[0];
  if (!(e.flags & kEntryActive) || (e.flags & kEntryDeleting)) return 0;
  if (!side_.CanRestart()) return 0;
  if (!side_.ClearOutputError(1) && !side_.RestartPage()) return 0;
  side_.Resume();
  e.flags &= ~(kEntryPaused | kEntryPrinterError);
  e.flags |= kEntryRestart;
  return 1;
}

bool JobList::WaitsForTheUser() {
  if (entries_.empty()) return false;
  // A job paused by somebody else (the spooler, the status monitor) may be
  // resumed by them: the run waits for it.
  for (const auto& e : entries_)
    if (!(e->flags & kEntryPaused) || (e->flags & kEntryDeleting) || e->paused_by == PauseOrigin::kElsewhere)
      return false;
  if (entries_[0]->flags & kEntryActive) {
    // Held: paused, its workers still inside the job (one whose workers are
    // done is finished or kept by the next poll).
    if (!(side_.GetStateFlags() & kJobPaused) || side_.WaitForJobIdle(0)) return false;
  }
  return true;
}

bool JobList::GiveUp() {
  if (!entries_.empty() && (entries_[0]->flags & kEntryActive)) {
    if (!side_.StopJobForLaterRun()) return false;
    // The job held has its pages as its row showed them.
    entries_[0]->current_page = side_.GetCurrentPage();
    entries_[0]->total_pages = side_.GetTotalPages();
  }
  LeaveEveryJob();
  return true;
}

void JobList::EndRun() {
  // The bound of the wait for a job that goes on to its end by itself (its
  // output is whole, or it is stopping already).
  constexpr int kFinishWaitMs = 30000, kWaitStepMs = 100;
  if (!entries_.empty() && (entries_[0]->flags & kEntryActive) && !side_.StopJobForLaterRun()) {
    for (int waited = 0; waited < kFinishWaitMs && !side_.WaitForJobIdle(kWaitStepMs); waited += kWaitStepMs) {
    }
    uint32_t result = 0;
    try {
      FollowActiveJob(&result);
    } catch (const std::bad_alloc&) {
    }
  }
  if (!entries_.empty() && (entries_[0]->flags & kEntryActive)) {
    // Stopped for a later run: its pages as its row showed them.
    entries_[0]->current_page = side_.GetCurrentPage();
    entries_[0]->total_pages = side_.GetTotalPages();
    entries_[0]->reason = side_.GetJobReason();
  }
  every_job_printed_ = false;
  LeaveEveryJob();
}

void JobList::LeaveEveryJob() {
  try {
    departures_.reserve(departures_.size() + entries_.size());
    for (int row = 0; row < GetJobCount(); ++row) {
      JobEntry& e = *entries_[static_cast<size_t>(row)];
      JobDeparture d = DepartureOf(e);
      d.status = GetStatusText(row);
      d.reason = e.reason;
      Remember(d);
    }
  } catch (const std::bad_alloc&) {
    // Not told, but left all the same.
  }
  DropEntries();
  side_.StartJob(nullptr);
}

void JobList::DropEntries() {
  // The queue is given up: what is still listed is not deleted, since
  // another spool manager of the port may print it.
  if (!entries_.empty()) every_job_printed_ = false;
  entries_.clear();
}

std::vector<JobDeparture> JobList::TakeDepartures() {
  std::vector<JobDeparture> out;
  out.swap(departures_);
  return out;
}

// --- row texts ---------------------------------------------------------------

std::string JobList::GetDocumentName(int row) {
  JobEntry* e = Row(row);
  return e ? e->journal->GetValue(kKeyDocumentName, true) : std::string();
}

std::string JobList::GetPaperColumnText(int row) {
  JobEntry* e = Row(row);
  if (!e) return std::string();
  std::string text = e->journal->GetPaperText();
  text += ' ';
  text += e->journal->GetPaperSuffixText();
  e->paper_text.Assign(text.c_str());
  return e->paper_text.c_str();
}

std::string JobList::GetStatusText(int row) {
  JobEntry* e = Row(row);
  if (!e) return std::string();
  int id = res::kStrStatusQueued;
  if (e->flags & kEntryActive) id = res::kStrStatusActive;
  if (e->flags & kEntryRestart) id = res::kStrStatusRestart;
  if (e->flags & kEntryPaused) id = res::kStrStatusPaused;
  if (e->flags & kEntryPrinterError) id = res::kStrStatusPrinterError;
  if (e->flags & kEntryDeleting) id = res::kStrStatusDeleting;
  e->status_text.Assign(LoadUiText(resources_, static_cast<UINT>(id)).c_str());
  return e->status_text.c_str();
}

std::string JobList::ProgressText(int current, int total) const {
  if (total < current) total = current;
  std::string format = LoadUiText(resources_, res::kStrProgress);
  if (!IsProgressFormat(format)) format = "%d of %d Pages";
  char text[1024];
  wsprintfA(text, format.c_str(), current, total);
  return text;
}

std::string JobList::GetProgressText(int row) {
  JobEntry* e = Row(row);
  if (!e) return std::string();
  int current = 0, total = 0;
  if (e->flags & kEntryActive) {
    current = side_.GetCurrentPage();
    total = side_.GetTotalPages();
  } else {
    current = e->current_page;
    total = e->journal->GetPageCount();
  }
  e->progress_text.Assign(ProgressText(current, total).c_str());
  return e->progress_text.c_str();
}

std::string JobList::GetStartTimeText(int row) {
  JobEntry* e = Row(row);
  return e ? e->journal->GetTimeText(kKeySpoolStartTime) : std::string();
}

int JobList::GetStatusIcon(int row) const {
  JobEntry* e = Row(row);
  if (!e) return 0;
  if (e->flags & kEntryPrinterError) return res::kIconPrinterError;
  if (e->flags & kEntryPaused) return res::kIconPaused;
  if (e->flags & kEntryActive) return res::kIconActive;
  return res::kIconQueued;
}

uint32_t JobList::GetEntryFlags(int row) const {
  JobEntry* e = Row(row);
  return e ? e->flags : 0;
}

PauseOrigin JobList::GetPauseOrigin(int row) const {
  JobEntry* e = Row(row);
  return e ? e->paused_by : PauseOrigin::kNone;
}

std::string JobList::GetReasonText(int row) const {
  JobEntry* e = Row(row);
  return e ? e->reason : std::string();
}

std::string JobList::GetJournalName(int row) const {
  JobEntry* e = Row(row);
  return e ? FileNameOf(e->journal->path()) : std::string();
}

}  // namespace varnokel
