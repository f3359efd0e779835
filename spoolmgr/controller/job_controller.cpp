/*
 * Runs one print job at a time over three worker threads that wait between jobs. StartJob() clears
 * what the last job left, stores the new setup, resets the idle events and wakes the workers; a
 * woken worker runs its part of the work once and sets its idle event, and ClearJob() takes the
 * job apart afterwards. lock_ guards the job's state and is held for short steps, while control_
 * makes stop, pause, resume and clearing exclude each other; where both are needed, control_ is
 * taken first. Starting without a journal makes the workers quit, which the destructor relies on.
 */
#include "controller/job_controller.h"

#include <cstring>
#include <utility>

namespace varnokel {

JobController::JobController(const char* printer, const char* port, const ReplayEngineBinding& engine,
                             const SpoolChannelBinding& channel, JobWork& work)
    : engine_(engine), channel_(channel), work_(work), printer_(printer ? printer : ""), port_(port ? port : "") {
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&control_);
  InitializeCriticalSection(&refresh_);
  bool ok = events_.valid();
  // The create call stands left of "&& ok", so the remaining events are still attempted after one
  // fails; the destructor closes whichever exist. Wake events reset themselves when they release a
  // worker, while idle events stay set, so polling them consumes nothing.
  for (HANDLE& e : wake_) ok = (e = CreateEventA(nullptr, FALSE, FALSE, nullptr)) != nullptr && ok;
  for (HANDLE& e : idle_) ok = (e = CreateEventA(nullptr, TRUE, TRUE, nullptr)) != nullptr && ok;
  ok = (stop_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr)) != nullptr && ok;
  ok = (run_event_ = CreateEventA(nullptr, TRUE, TRUE, nullptr)) != nullptr && ok;
  if (!ok) return;
  LPTHREAD_START_ROUTINE procs[kWorkers] = {ReplayThread, OutputThread, MonitorThread};
  for (int i = 0; i < kWorkers; ++i) {
    threads_[i] = CreateThread(nullptr, 0, procs[i], this, 0, nullptr);
    ok = ok && threads_[i] != nullptr;
  }
  valid_ = ok;
}

JobController::~JobController() {
  // The workers must have ended before the events and locks they use are destroyed; a caller that
  // already shut down has waited for them.
  if (!shut_down_) StartJob(nullptr);
  ClearJob();
  for (HANDLE& h : threads_)
    if (h) CloseHandle(h);
  for (HANDLE& e : wake_)
    if (e) CloseHandle(e);
  for (HANDLE& e : idle_)
    if (e) CloseHandle(e);
  if (stop_event_) CloseHandle(stop_event_);
  if (run_event_) CloseHandle(run_event_);
  DeleteCriticalSection(&refresh_);
  DeleteCriticalSection(&control_);
  DeleteCriticalSection(&lock_);
}

// --- the workers -----------------------------------------------------------

int JobController::WaitForWork(Worker worker) {
  WaitForSingleObject(wake_[worker], INFINITE);
  Lock hold(&lock_);
  // quit_ is read after the wake, so it has to be set before the wake event is signalled, as
  // StartJob() does.
  return quit_ ? 0 : 1;
}

int JobController::WaitForReplayWork() { return WaitForWork(kReplay); }
int JobController::WaitForOutputWork() { return WaitForWork(kOutput); }
bool JobController::WaitOutputWake() { return WaitForWork(kOutput) != 0; }
int JobController::WaitForMonitorWork() { return WaitForWork(kMonitor); }
void JobController::SetReplayIdle() { SetEvent(idle_[kReplay]); }
void JobController::SetOutputIdle() { SetEvent(idle_[kOutput]); }
void JobController::SetMonitorIdle() { SetEvent(idle_[kMonitor]); }

DWORD WINAPI JobController::ReplayThread(void* self) {
  auto* c = static_cast<JobController*>(self);
  while (c->WaitForReplayWork()) {
    const uint32_t result = c->work_.RunReplay(*c);
    // The stop is recorded before the idle event is set: once all are idle, IsJobFinished() may
    // clear the job, and ClearJob() decides from the stop origin and code whether the journal's
    // files are kept.
    if (result != kResultOk) c->StopJob(kStopReplay, result);
    c->SetReplayIdle();
  }
  return 0;
}

DWORD WINAPI JobController::OutputThread(void* self) {
  auto* c = static_cast<JobController*>(self);
  while (c->WaitOutputWake()) {
    c->work_.RunOutput(*c);
    c->SetOutputIdle();
  }
  return 0;
}

DWORD WINAPI JobController::MonitorThread(void* self) {
  auto* c = static_cast<JobController*>(self);
  while (c->WaitForMonitorWork()) {
    c->work_.RunMonitor(*c);
    c->SetMonitorIdle();
  }
  return 0;
}

void JobController::PausePoint() { WaitForSingleObject(run_event_, INFINITE); }

bool JobController::AllIdle() {
  for (HANDLE e : idle_)
    if (WaitForSingleObject(e, 0) != WAIT_OBJECT_0) return false;
  return true;
}

// Clearing a job destroys the sheet records and closes the replay job that
// its workers use: a job still being worked on is stopped first and its
// workers are waited for.
void JobController::StopAndWaitIdle() {
  if (AllIdle()) return;
  StopJob(kStopOutside, 0);
  // A worker must not reach this wait: its idle event is set only after its own run returns, so it
  // would wait for itself for good. A paused job does get through, since StopHeld() sets
  // run_event_.
  WaitForMultipleObjects(kWorkers, idle_, TRUE, INFINITE);
}

// --- start, finish and shutdown --------------------------------------------

int JobController::StartJob(const char* journal) {
  if (GetStateFlags() != 0 || !AllIdle()) {
    StopAndWaitIdle();
    ClearJob();
  }
  bool own_output = false;
  if (journal) {
    JobSetup setup;
    if (!work_.SetUpJob(*this, journal, &setup)) return StartFailed(StartFailure::kSetUp);
    if (setup.port_kind == kPortFile && !work_.ChooseOutputFile(*this, &setup)) {
      // The setup has not been moved into job_ yet, so ClearJob() would not find this handle.
      if (setup.replay_job) engine_.CloseJob(setup.replay_job);
      return StartFailed(setup.choice_unanswered ? StartFailure::kUnanswered : StartFailure::kNotChosen);
    }
    Lock hold(&lock_);
    start_failure_ = StartFailure::kNone;
    failure_reason_.clear();
    notes_.clear();
    job_ = std::move(setup);
    job_printer_ = job_.printer;
    ++job_serial_;
    own_output = job_.own_output;
    flags_ = kJobActive | (job_.preview ? kJobPreviewFirst : 0);
    sheet_property_flags_ = job_.sheet_property_flags;
    if (job_.watermark.size() == sizeof(watermark_)) std::memcpy(watermark_, job_.watermark.data(), sizeof(watermark_));
    StartCursors();
    progress_pair_[0] = progress_pair_[1] = 0;
    estimator_.Initialise(job_.estimate_on);
    stop_origin_ = stop_code_ = 0;
    ResetEvent(stop_event_);
    SetEvent(run_event_);
    // Done before the workers are woken, so that a wait for idle cannot mistake the state left by
    // the last job for the end of this one.
    for (HANDLE e : idle_) ResetEvent(e);
  } else {
    Lock hold(&lock_);
    stop_origin_ = stop_code_ = 0;
    quit_ = 1;
  }
  events_.Reset();
  SetEvent(wake_[kReplay]);
  if (!journal || own_output)
    SetEvent(wake_[kOutput]);
  else
    OutputIdle();
  SetEvent(wake_[kMonitor]);
  if (!journal) {
    HANDLE threads[kWorkers];
    {
      Lock hold(&lock_);
      std::memcpy(threads, threads_, sizeof(threads));
    }
    // Waits on a copy with lock_ released, because WaitForWork() needs lock_ to see quit_ and end.
    for (HANDLE t : threads)
      if (t) WaitForSingleObject(t, INFINITE);
    shut_down_ = true;
  }
  return 1;
}

int JobController::WaitForJobIdle(DWORD milliseconds) {
  return WaitForMultipleObjects(kWorkers, idle_, TRUE, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

// Asking has an effect: a call that finds the workers idle also clears the job, so whatever is
// wanted of its state must be read before.
int JobController::IsJobFinished() {
  if (!AllIdle()) return 0;
  ClearJob();
  return 1;
}

// The job's parts are moved into locals under lock_ and destroyed after it is released; control_
// is held to the end so that no StopJob(), Pause() or Resume() uses the replay job while it is
// being closed.
void JobController::ClearJob() {
  Lock order(&control_);
  std::vector<std::unique_ptr<SheetRecord>> sheets;
  std::unique_ptr<SheetRecord> extra;
  std::unique_ptr<PropertiesBinding> properties;
  HREPLAYJOB job = nullptr;
  bool was_paused = false, failed = false;
  std::string printer;
  DWORD job_id = 0;
  {
    Lock hold(&lock_);
    // Has to come before flags_ is zeroed below, or a printing failure would no longer be seen and
    // ForgetJournalFiles() not be called.
    failed = leave_files_ || ((flags_ & kJobStopping) && IsPrintingFailure(stop_origin_, stop_code_));
    leave_files_ = false;
    sheets.swap(sheets_);
    extra.swap(extra_sheet_);
    selection_.clear();
    job = job_.replay_job;
    job_.replay_job = nullptr;
    properties = std::move(job_.properties);
    was_paused = (flags_ & kJobPaused) != 0;
    if (was_paused) estimator_.ResumeClock();
    printer = PrinterHeld();
    job_id = spooler_job_id_;
    // Nothing of the job's printer stays: the next job, or the queue's
    // questions between jobs, go to the printer of their own.
    job_printer_.clear();
    flags_ = 0;
    sheets_known_ = 0;
    journal_complete_ = false;
    total_pages_ = extra_pages_ = pages_done_ = 0;
    spooler_job_id_ = 0;
    replay_ = ReplayCursor();
    output_ = OutputCursor();
    ResetUnitMarksHeld();
    ++job_serial_;
    SetEvent(run_event_);
  }
  // Stopping does not clear kJobPaused, so a job stopped during a pause also comes here and gets
  // the calls Resume() would have made.
  if (was_paused) {
    if (job) engine_.SetJob(job, kReplayJobResume);
    SpoolerCall(printer, job_id, 2);
  }
  // A job whose printing failed (or that is left for a later run) stays
  // queued to be printed again: the records leave the files its journal
  // names.
  if (failed) {
    for (auto& r : sheets) r->ForgetJournalFiles();
    if (extra) extra->ForgetJournalFiles();
  }
  // The records use the replay job and the properties library: they go first.
  sheets.clear();
  extra.reset();
  if (job) engine_.CloseJob(job);
  properties.reset();
}

// --- stop, pause and resume -------------------------------------------------

int JobController::StopJob(uint32_t origin, uint32_t code) {
  Lock order(&control_);
  HREPLAYJOB job = nullptr;
  {
    Lock hold(&lock_);
    // The first stop wins: after an outside stop, an error that RunReplay() then returns does not
    // replace the origin and code.
    if (flags_ & kJobStopping) return 1;
    job = StopHeld(origin, code);
  }
  if (job) engine_.SetJob(job, kReplayJobStop);
  return 1;
}

HREPLAYJOB JobController::StopHeld(uint32_t origin, uint32_t code) {
  stop_origin_ = origin;
  stop_code_ = code;
  flags_ |= kJobStopping;
  SetEvent(stop_event_);
  // A stopped job does not hold its workers at the pause point.
  SetEvent(run_event_);
  return job_.replay_job;
}

int JobController::Pause() {
  // StopJob() takes control_ too, so its SetEvent(run_event_) cannot fall just before the
  // ResetEvent() below and leave a stopped job's workers held at the pause point.
  Lock order(&control_);
  HREPLAYJOB job = nullptr;
  std::string printer;
  DWORD job_id = 0;
  {
    Lock hold(&lock_);
    if (flags_ & (kJobPaused | kJobStopping)) return 0;
    flags_ |= kJobPaused;
    job = job_.replay_job;
    printer = PrinterHeld();
    job_id = spooler_job_id_;
    estimator_.PauseClock();
  }
  channel_.BeginChannelPause();
  if (job) engine_.SetJob(job, kReplayJobPause);
  ResetEvent(run_event_);
  channel_.EndChannelPause();
  SpoolerCall(printer, job_id, 1);
  return 1;
}

int JobController::Resume() {
  Lock order(&control_);
  HREPLAYJOB job = nullptr;
  std::string printer;
  DWORD job_id = 0;
  {
    Lock hold(&lock_);
    if (!(flags_ & kJobPaused)) return 0;
    flags_ &= ~kJobPaused;
    job = job_.replay_job;
    printer = PrinterHeld();
    job_id = spooler_job_id_;
    estimator_.ResumeClock();
  }
  if (job) engine_.SetJob(job, kReplayJobResume);
  SetEvent(run_event_);
  SpoolerCall(printer, job_id, 2);
  return 1;
}

// --- restarts and output errors ---------------------------------------------

int JobController::RestartPage() {
  Lock hold(&lock_);
  // The pending flag refuses a second request until it is cleared, so one restart adds one page to
  // the total: 10 pages and a restart make 11.
  if (flags_ == 0 || (flags_ & (kJobFinalSideDone | kJobRestartPending | kJobStopping))) return 0;
  if (job_.own_output) {
    output_.reprint_request = 1;
    if (!job_.output_repeats_copies) replay_.restart_request = 1;
  } else {
    replay_.restart_request = 1;
  }
  flags_ |= kJobRestartPending;
  ++extra_pages_;
  estimator_.SetTotalPages(total_pages_ + extra_pages_);
  return 1;
}

int JobController::ClearOutputError(int restart) {
  Lock order(&control_);
  HREPLAYJOB give_up = nullptr;
  {
    Lock hold(&lock_);
    if (!(flags_ & kJobOutputError)) return 0;
    // What failed is tried again: its reason no longer holds.
    if (!(flags_ & kJobStopping)) failure_reason_.clear();
    // Clearing the error resumes the job in either case; this value only chooses whether a restart
    // is asked for as well. With own output and restart 0, resume_request is 1 and reprint_request
    // 0.
    const int32_t r = restart != 0 ? 1 : 0;
    if (job_.own_output) {
      output_.resume_request = 1;
      output_.reprint_request = r;
      // Once the output side has left its sheets, what failed is the blank
      // end sheet: the replay side draws it once, with no page step that
      // would draw it again, so its drawing is left to end and its file is
      // sent again whole.
      if (!job_.output_repeats_copies && !output_.done) {
        // The sheet being drawn is given up and drawn again.
        give_up = job_.replay_job;
        replay_.error_restart_request = 1;
        replay_.restart_request = r;
      }
    } else {
      replay_.error_restart_request = 1;
      replay_.restart_request = r;
    }
    flags_ &= ~kJobOutputError;
  }
  if (give_up) engine_.SetJob(give_up, kReplayJobStop);
  return 1;
}

int JobController::CanRestart() {
  Lock hold(&lock_);
  return flags_ != 0 && !(flags_ & (kJobFinalSideDone | kJobStopping)) && !job_.sheet_per_document &&
         !(job_.nbprint_flags & 0x1);
}

// --- following the spooler's job --------------------------------------------

void JobController::FollowSpoolerJob() {
  {
    // lock_ is released before the status query and the calls below: StopJob(), Pause() and
    // Resume() take control_ first, and calling them under lock_ would turn that order round and
    // could deadlock.
    Lock hold(&lock_);
    if (!job_.follow_spooler_job) return;
  }
  DWORD status = 0;
  if (!GetSpoolerJobStatus(&status)) return;
  bool paused = false;
  {
    Lock hold(&lock_);
    paused = (flags_ & kJobPaused) != 0;
  }
  // Bit 0x4 goes before bit 0x1, so a status of 0x5 stops the job. Otherwise a call is made only
  // when bit 0x1 and kJobPaused differ, so repeated polls of an unchanged status do nothing.
  if (status & 0x4)
    StopJob(kStopOutside, 0);
  else if ((status & 0x1) && !paused)
    Pause();
  else if (!(status & 0x1) && paused)
    Resume();
}

// --- simple state ------------------------------------------------------------

int JobController::IsStopping() {
  Lock hold(&lock_);
  return (flags_ & kJobStopping) ? 1 : 0;
}

uint32_t JobController::GetStopCode() {
  Lock hold(&lock_);
  return (flags_ & kJobStopping) ? stop_code_ : 0;
}

uint32_t JobController::GetStopOrigin() {
  Lock hold(&lock_);
  // Not tied to kJobStopping as the code is: ClearJob() leaves the origin, so it can be asked
  // until the next start resets it.
  return stop_origin_;
}

uint32_t JobController::GetStateFlags() {
  Lock hold(&lock_);
  return flags_;
}

int JobController::HasOutputError() {
  Lock hold(&lock_);
  return (flags_ & kJobOutputError) ? 1 : 0;
}

void JobController::SetOutputError() {
  Lock hold(&lock_);
  flags_ |= kJobOutputError;
}

int JobController::GetReplayMode() {
  Lock hold(&lock_);
  if (job_.sheet_per_document) return 2;
  return job_.port_kind == kPortFile ? 1 : 0;
}

int JobController::GetCurrentPage() {
  Lock hold(&lock_);
  return pages_done_;
}

int JobController::GetTotalPages() {
  RefreshSheets();
  Lock hold(&lock_);
  return total_pages_ + extra_pages_;
}

int JobController::EstimateProgress(int32_t done_total[2], int32_t progress_scale[2], int32_t* remaining) {
  Lock hold(&lock_);
  return estimator_.Estimate(done_total, progress_scale, remaining);
}

int JobController::GetExtraPages() {
  Lock hold(&lock_);
  return extra_pages_;
}

RestartRequests JobController::GetRestartRequests() {
  Lock hold(&lock_);
  RestartRequests r;
  r.replay_restart = replay_.restart_request != 0;
  r.replay_error_restart = replay_.error_restart_request != 0;
  r.output_restart = output_.reprint_request != 0;
  r.output_error_restart = output_.resume_request != 0;
  return r;
}

void JobController::SetOutputJobId(DWORD id) {
  Lock hold(&lock_);
  spooler_job_id_ = id;
}

void JobController::PreviewEndedWithPrinting() {
  Lock hold(&lock_);
  flags_ &= ~kJobPreviewFirst;
  RecountPages();
  estimator_.SetTotalPages(total_pages_ + extra_pages_);
  estimator_.RestartClock();
  if (!(job_.paired_bits & kPairedTurnOver)) return;
  // Sheets 0, 2 and 4 selected set even alone, so the turn-over bit goes; sheets 0 and 1 set both
  // and keep it, and so does an empty selection.
  bool even = false, odd = false;
  for (const PageSelection& e : selection_) {
    if (!e.selected) continue;
    (e.sheet % 2 == 0 ? even : odd) = true;
  }
  // One side only: no turn-over between the two.
  if (even != odd) job_.paired_bits &= ~kPairedTurnOver;
}

// Shared by the replay side's page step and the output side's: the stop is
// looked at before the wait for the other side, so that a stopping job never
// waits, and again under the hold the step keeps.
int JobController::EnterPageStep(int slot, std::optional<Lock>* hold, bool* lockstep) {
  // Ended before the stop is looked at, so that a side leaving the job no longer counts as busy in
  // the other side's MayStart().
  events_.EndUnit(slot);
  {
    Lock look(&lock_);
    if (flags_ & kJobStopping) return kStepDone;
    *lockstep = job_.lockstep && job_.own_output;
  }
  if (*lockstep && !events_.MayStart(slot)) return kStepWait;
  // From here on each return leaves *hold engaged, even kStepDone and kStepWait, so the caller
  // must drop it before it waits; the returns above leave *hold untouched.
  hold->emplace(&lock_);
  if (flags_ & kJobStopping) return kStepDone;
  if (flags_ & kJobOutputError) return kStepWait;
  return kStepGo;
}

}  // namespace varnokel
