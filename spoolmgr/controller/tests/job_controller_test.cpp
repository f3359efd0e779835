// The job controller: its state transitions, stops racing from several
// threads, shutdown while a job runs, pause and resume while a worker is
// inside its work, and the calls it makes outside its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "controller/tests/controller_fixture.h"

namespace varnokel::testing {
namespace {

// Decides which side a page restart is asked of: both in lockstep, only the output side when it
// repeats the copies, only the replay side with output to a file.
enum class Mode { kOwnLockstep, kOwnRepeats, kFile };

// Every flag is assigned in each mode, so nothing depends on the defaults of the set-up. With
// output to a file, all three flags are false.
void Configure(Mode mode, JobSetup* s) {
  s->own_output = mode != Mode::kFile;
  s->lockstep = mode == Mode::kOwnLockstep;
  s->output_repeats_copies = mode == Mode::kOwnRepeats;
  s->port_kind = mode == Mode::kFile ? kPortFile : kPortLocal;
}

using JobControllerTest = ControllerFixture;

enum class Op { kStop, kPause, kResume, kRestart, kSetError, kClearError };

// One call and what must hold right after it: its return value and the whole state word. In the
// table active is 0x1, and pausing adds 0x2, an output error 0x8, a restart 0x10 and a stop 0x20.
struct Step {
  Op op;
  uint32_t a, b;  // StopJob's origin and code; ClearOutputError's flag in a
  int result;
  uint32_t flags;
};

// The engine counts are totals over all the steps of a case, not figures for one step. The
// requests, origin, code and extra pages are read once, after the last step.
struct Transition {
  const char* name;
  Mode mode;
  std::vector<Step> steps;
  LONG engine_stop, engine_pause, engine_resume;
  RestartRequests requests;
  uint32_t origin, code;
  int extra_pages;
};

int Apply(JobController& c, const Step& s) {
  switch (s.op) {
    case Op::kStop: return c.StopJob(s.a, s.b);
    case Op::kPause: return c.Pause();
    case Op::kResume: return c.Resume();
    case Op::kRestart: return c.RestartPage();
    // SetOutputError's result is not used, so a fixed 1 stands in and the state word is the real
    // check of this step.
    case Op::kSetError: c.SetOutputError(); return 1;
    case Op::kClearError: return c.ClearOutputError(static_cast<int>(s.a));
  }
  return -1;
}

// A field added to the requests must be added here too, or the table will not notice a difference
// in it.
bool Same(const RestartRequests& x, const RestartRequests& y) {
  return x.replay_restart == y.replay_restart && x.replay_error_restart == y.replay_error_restart &&
         x.output_restart == y.output_restart && x.output_error_restart == y.output_error_restart;
}

// One controller runs every case in turn, so each case must end with its job cleared and its
// workers idle before the next one starts.
TEST_F(JobControllerTest, StateTransitions) {
  const RestartRequests none;
  // Restart while paused, traced: the pause gives 0x3 and the restart 0x13; the second restart
  // returns 0 and changes nothing; the resume takes 0x2 away and leaves 0x11, with one extra page
  // counted. A repeated stop differs: it still returns 1, but the first origin and code stay.
  const Transition table[] = {
      {"a second stop keeps the first record and tells the engine once", Mode::kOwnLockstep,
       {{Op::kStop, kStopUser, 77, 1, 0x21}, {Op::kStop, kStopOutput, 0x8000, 1, 0x21}},
       1, 0, 0, none, kStopUser, 77, 0},
      {"pause and resume while stopping do nothing", Mode::kOwnLockstep,
       {{Op::kStop, kStopUser, 5, 1, 0x21}, {Op::kPause, 0, 0, 0, 0x21}, {Op::kResume, 0, 0, 0, 0x21}},
       1, 0, 0, none, kStopUser, 5, 0},
      {"pause while paused and resume while running do nothing", Mode::kOwnLockstep,
       {{Op::kPause, 0, 0, 1, 0x3}, {Op::kPause, 0, 0, 0, 0x3}, {Op::kResume, 0, 0, 1, 0x1},
        {Op::kResume, 0, 0, 0, 0x1}},
       0, 1, 1, none, 0, 0, 0},
      {"a paused job can be stopped and then resumed", Mode::kOwnLockstep,
       {{Op::kPause, 0, 0, 1, 0x3}, {Op::kStop, kStopReplay, 9, 1, 0x23}, {Op::kResume, 0, 0, 1, 0x21}},
       1, 1, 1, none, kStopReplay, 9, 0},
      {"restart while paused; a second restart waits for the first", Mode::kOwnLockstep,
       {{Op::kPause, 0, 0, 1, 0x3}, {Op::kRestart, 0, 0, 1, 0x13}, {Op::kRestart, 0, 0, 0, 0x13},
        {Op::kResume, 0, 0, 1, 0x11}},
       0, 1, 1, {true, false, true, false}, 0, 0, 1},
      {"restart with the output repeating the copies asks only the output side", Mode::kOwnRepeats,
       {{Op::kRestart, 0, 0, 1, 0x11}}, 0, 0, 0, {false, false, true, false}, 0, 0, 1},
      {"restart with output to a file asks only the replay side", Mode::kFile,
       {{Op::kRestart, 0, 0, 1, 0x11}}, 0, 0, 0, {true, false, false, false}, 0, 0, 1},
      {"no restart while stopping", Mode::kOwnLockstep,
       {{Op::kStop, kStopUser, 1, 1, 0x21}, {Op::kRestart, 0, 0, 0, 0x21}}, 1, 0, 0, none, kStopUser, 1, 0},
      {"an output error cleared for a restart in lockstep", Mode::kOwnLockstep,
       {{Op::kClearError, 1, 0, 0, 0x1}, {Op::kSetError, 0, 0, 1, 0x9}, {Op::kClearError, 1, 0, 1, 0x1}},
       1, 0, 0, {true, true, true, true}, 0, 0, 0},
      {"an output error cleared to go on in lockstep", Mode::kOwnLockstep,
       {{Op::kSetError, 0, 0, 1, 0x9}, {Op::kClearError, 0, 0, 1, 0x1}}, 1, 0, 0, {false, true, false, true}, 0,
       0, 0},
      {"an output error cleared with the output repeating the copies", Mode::kOwnRepeats,
       {{Op::kSetError, 0, 0, 1, 0x9}, {Op::kClearError, 1, 0, 1, 0x1}}, 0, 0, 0, {false, false, true, true}, 0,
       0, 0},
      {"an output error cleared with output to a file, restarting", Mode::kFile,
       {{Op::kSetError, 0, 0, 1, 0x9}, {Op::kClearError, 1, 0, 1, 0x1}}, 0, 0, 0, {true, true, false, false}, 0,
       0, 0},
      {"an output error cleared with output to a file, going on", Mode::kFile,
       {{Op::kSetError, 0, 0, 1, 0x9}, {Op::kClearError, 0, 0, 1, 0x1}}, 0, 0, 0, {false, true, false, false}, 0,
       0, 0},
  };
  // The workers must stay inside their work, or the job could end by itself between two steps and
  // change the flags being checked.
  HoldWorkers();
  for (const Transition& t : table) {
    SCOPED_TRACE(t.name);
    // The engine's call counts add up over jobs, so they are cleared before each start for the
    // totals to be this case's own.
    std::memset(calls_->set_job, 0, sizeof(calls_->set_job));
    work_.configure = [&t](JobSetup* s) { Configure(t.mode, s); };
    StartJob(BasicJournal());
    // The expected flags of every step build on a state word that holds the active bit alone.
    ASSERT_EQ(controller_->GetStateFlags(), kJobActive);
    int i = 0;
    for (const Step& s : t.steps) {
      SCOPED_TRACE(::testing::Message() << "step " << i++);
      EXPECT_EQ(Apply(*controller_, s), s.result);
      EXPECT_EQ(controller_->GetStateFlags(), s.flags);
    }
    EXPECT_EQ(calls_->set_job[kReplayJobStop], t.engine_stop);
    EXPECT_EQ(calls_->set_job[kReplayJobPause], t.engine_pause);
    EXPECT_EQ(calls_->set_job[kReplayJobResume], t.engine_resume);
    EXPECT_TRUE(Same(controller_->GetRestartRequests(), t.requests));
    EXPECT_EQ(controller_->GetStopOrigin(), t.origin);
    EXPECT_EQ(controller_->GetStopCode(), t.code);
    EXPECT_EQ(controller_->GetExtraPages(), t.extra_pages);
    // Cases without a stop have nothing else to let their workers go; stopped ones have already
    // left through the stop event.
    release_.Set();
    WaitFinished();
    // Clearing the job must also take away bits that the steps left set, such as a pending
    // restart's 0x10.
    EXPECT_EQ(controller_->GetStateFlags(), 0u);
    // The event is manual-reset and would stay set, so the next case's workers would run straight
    // through instead of holding.
    ResetEvent(release_.handle());
  }
}

TEST_F(JobControllerTest, FinishedJobIsClearedOnceAndAskedAgainStillFinished) {
  Signal replayed;
  work_.replay = [&](JobController&) {
    replayed.Set();
    return kResultOk;
  };
  StartJob(BasicJournal());
  // The first question about the end comes only after the replay worker has entered its work.
  replayed.Wait();
  WaitFinished();
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
  EXPECT_EQ(calls_->jobs_closed, 1);
  // Asking again still answers 1, but must not close the replay job a second time.
  EXPECT_EQ(controller_->IsJobFinished(), 1);
  EXPECT_EQ(calls_->jobs_closed, 1);
  EXPECT_EQ(work_.replays.load(), 1);
  EXPECT_EQ(work_.outputs.load(), 1);
  EXPECT_EQ(work_.monitors.load(), 1);
  // With output to a file the output thread is not woken for the job.
  work_.configure = [](JobSetup* s) { Configure(Mode::kFile, s); };
  StartJob(BasicJournal());
  WaitFinished();
  // The counts run on from the first job: replay and monitor go from 1 to 2, while output stays at
  // 1.
  EXPECT_EQ(work_.replays.load(), 2);
  EXPECT_EQ(work_.outputs.load(), 1);
  EXPECT_EQ(work_.monitors.load(), 2);
}

TEST_F(JobControllerTest, JobThatCannotStartLeavesNothingActive) {
  work_.fail_setup = true;
  WriteJournal(BasicJournal());
  // The controller is called directly, because the fixture's StartJob asserts that the start
  // succeeds.
  EXPECT_EQ(controller_->StartJob(JournalPath().c_str()), 0);
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
  EXPECT_EQ(controller_->IsJobFinished(), 1);
  EXPECT_EQ(work_.replays.load(), 0);
  // A cancelled choice of the output file closes the replay job it was given.
  work_.fail_setup = false;
  work_.configure = [](JobSetup* s) { Configure(Mode::kFile, s); };
  work_.choose = [](JobSetup*) { return false; };
  EXPECT_EQ(controller_->StartJob(JournalPath().c_str()), 0);
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
  // The first attempt failed before the set-up created a replay job, so the one created and the
  // one closed both belong to the cancelled choice.
  EXPECT_EQ(calls_->jobs_created, 1);
  EXPECT_EQ(calls_->jobs_closed, 1);
}

TEST_F(JobControllerTest, WorkerFailureStopsTheJobWithItsOrigin) {
  work_.replay = [](JobController&) { return kResultEngineFailed; };
  // The output worker leaves only through the stop event, so the job can end only if the replay
  // worker's failure sets that event.
  work_.output = [&](JobController& c) { WaitForSingleObject(c.stop_event(), INFINITE); };
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
  // The record of a cleared job is gone with it; the next job starts clean.
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
  work_.replay = [](JobController&) { return kResultOk; };
  work_.output = [](JobController&) {};
  StartJob(BasicJournal());
  // The finished job's origin could still be read above; starting the next job is what sets it
  // back to 0.
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
  EXPECT_EQ(controller_->IsStopping(), 0);
  WaitFinished();
}

// Whichever stop comes first must win as a whole: its origin and code stay together, the engine is
// told once, and the losing calls still return 1.
TEST_F(JobControllerTest, StopsRacingFromEveryOriginCountOnce) {
  HoldWorkers();
  constexpr int kRounds = 20;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::memset(calls_->set_job, 0, sizeof(calls_->set_job));
    StartJob(BasicJournal());
    Signal go;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value, as the loop goes on changing it while the threads
      // start.
      threads.emplace_back([&, t] {
        go.Wait();
        // Origins 0-4, each with a code that names its origin.
        const uint32_t origin = static_cast<uint32_t>(t % 5);
        EXPECT_EQ(controller_->StopJob(origin, 100 + origin), 1);
      });
    }
    // All threads wait on this signal, so that their stops fall as close together as possible.
    go.Set();
    // Joined before the record is read, so no stop is still under way.
    for (auto& th : threads) th.join();
    const uint32_t origin = controller_->GetStopOrigin();
    EXPECT_LE(origin, 4u);
    // A code that does not match its origin, such as 101 with origin 3, would show a record mixed
    // from two stops.
    EXPECT_EQ(controller_->GetStopCode(), 100 + origin);
    EXPECT_EQ(calls_->set_job[kReplayJobStop], 1) << "round " << round;
    // No release is needed: the stop event lets the held workers go.
    WaitFinished();
  }
}

TEST_F(JobControllerTest, ShutdownWhileAJobRunsWaitsForItsWorkersBeforeClearing) {
  // The replay worker keeps the sheet it works on, as its cursor does, and
  // still reads it after the stop: the record must outlive that.
  Write("~OV0001.P01", "per_sheet=-4\nplacements=1,1,0,1\n");
  Write("~OV0001.D01", "DO");
  std::atomic<int> tiles_seen{0};
  // Starts at -1, which cannot be taken for a number of sheets, so a worker that never got this
  // far shows up.
  std::atomic<int> known_after_stop{-1};
  Signal inside;
  std::atomic<int> ended{0};
  work_.replay = [&](JobController& c) {
    // Reads the journal's sheets in first; without it the list could still be empty and there
    // would be no sheet to keep.
    c.RefreshSheets();
    SheetRecord* sheet = nullptr;
    c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      // A bare pointer that outlives the visit while the controller still owns the record. It
      // holds good only as long as the job is not cleared, which is what this test is about.
      if (!sheets.empty()) sheet = sheets[0].get();
    });
    inside.Set();
    WaitForSingleObject(c.stop_event(), INFINITE);
    known_after_stop = c.GetSheetsKnown();
    if (sheet) tiles_seen = sheet->enabled_tiles();
    // Counted last, so that a total of 3 means the reads above are over too.
    ++ended;
    return kResultStopped;
  };
  work_.output = [&](JobController& c) {
    WaitForSingleObject(c.stop_event(), INFINITE);
    ++ended;
  };
  // A copy of the output body, so each of the three workers adds one to the count.
  work_.monitor = work_.output;
  StartJob(BasicJournal());
  // Shutdown must find the replay worker already holding its sheet, not still on the way to it.
  inside.Wait();
  // A null journal path asks for shutdown: the running job is stopped and cleared inside this
  // call, so no WaitFinished follows.
  EXPECT_EQ(controller_->StartJob(nullptr), 1);
  // Returned only after all three had ended their work.
  EXPECT_EQ(ended.load(), 3);
  // Placements 1,1,0,1 leave three of the four tiles enabled.
  EXPECT_EQ(tiles_seen.load(), 3);
  EXPECT_EQ(known_after_stop.load(), 1);
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
  EXPECT_EQ(calls_->jobs_closed, 1);
  // Shutdown also resets the stop record, whereas a job that ends by being asked keeps its origin
  // until the next start.
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
  // The sheet's files went with it.
  EXPECT_FALSE(Exists("~OV0001.D01"));
  EXPECT_FALSE(Exists("~OV0001.P01"));
}

TEST_F(JobControllerTest, PauseHoldsTheOutputThreadAtItsPausePointUntilResumed) {
  Signal inside, reached, passed;
  Signal go;
  // Starts with every bit set, the paused one included, so the check below fails if the worker
  // never stores its flags.
  std::atomic<uint32_t> flags_when_passed{0xFFFFFFFF};
  work_.output = [&](JobController& c) {
    inside.Set();
    // Keeps the worker short of the pause point until the pause is in force; otherwise it could
    // pass before there was anything to hold it.
    go.Wait();
    reached.Set();
    c.PausePoint();
    flags_when_passed = c.GetStateFlags();
    passed.Set();
  };
  StartJob(BasicJournal());
  inside.Wait();
  // Paused from another thread while the output thread is inside its work.
  std::thread ui([&] { EXPECT_EQ(controller_->Pause(), 1); });
  // The join shows that Pause returns while the worker is still busy and does not wait for it to
  // reach the pause point.
  ui.join();
  EXPECT_EQ(calls_->set_job[kReplayJobPause], 1);
  go.Set();
  reached.Wait();
  std::thread resume([&] { EXPECT_EQ(controller_->Resume(), 1); });
  passed.Wait();
  resume.join();
  // By the time the worker gets past the pause point the paused bit must be gone, so Resume may
  // not let it go before clearing the bit.
  EXPECT_EQ(flags_when_passed.load() & kJobPaused, 0u);
  EXPECT_EQ(calls_->set_job[kReplayJobResume], 1);
  WaitFinished();
}

TEST_F(JobControllerTest, StopReleasesAPausedWorker) {
  Signal reached, passed;
  work_.output = [&](JobController& c) {
    reached.Set();
    c.PausePoint();
    passed.Set();
  };
  ASSERT_EQ(controller_->Pause(), 1);  // no job: the flag only
  // Asking about the end clears the flag left by a pause without a job, so the job started below
  // begins unpaused.
  EXPECT_EQ(controller_->IsJobFinished(), 1);
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
  StartJob(BasicJournal());
  ASSERT_EQ(controller_->Pause(), 1);
  ASSERT_TRUE(reached.Wait());
  controller_->StopJob(kStopUser, 1);
  // The stop opens the pause point: the worker passes it while the job is
  // still paused. Resumed when it does not, so that the test ends.
  if (!passed.Wait(10000)) controller_->Resume();
  WaitFinished();
  // The paused bit goes with the job, although nobody resumed it.
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
}

// Runs a controller query on another thread from inside the replay engine's
// job control call: the controller must not hold its lock there.
struct ReentryProbe {
  JobController* controller;
  // Each job control call of the engine adds one to exactly one of the two counters, so together
  // they give the number of calls.
  std::atomic<int> answered{0};
  std::atomic<int> timed_out{0};
};

// The flags themselves do not matter; that the query returns at all is the answer.
DWORD WINAPI AskFlags(void* p) {
  auto* probe = static_cast<ReentryProbe*>(p);
  probe->controller->GetStateFlags();
  return 0;
}

void OnSetJob(int, void* context) {
  auto* probe = static_cast<ReentryProbe*>(context);
  // The query needs a thread of its own: a lock that its owner may enter again would let this
  // thread through even while held.
  HANDLE t = CreateThread(nullptr, 0, AskFlags, probe, 0, nullptr);
  // Only a guard against hanging the suite: the answer needs no time.
  if (WaitForSingleObject(t, 60000) == WAIT_OBJECT_0)
    ++probe->answered;
  else
    ++probe->timed_out;
  // Closes the handle only; a thread that timed out is not ended by it.
  CloseHandle(t);
}

TEST_F(JobControllerTest, EngineCallsAreMadeOutsideTheLock) {
  // Holds the replay worker in its work, so the job stays active through all the calls below.
  Signal release;
  work_.replay = [&](JobController&) {
    release.Wait();
    return kResultOk;
  };
  StartJob(BasicJournal());
  ReentryProbe probe{controller_.get()};
  calls_->on_set_job_context = &probe;
  calls_->on_set_job = OnSetJob;
  EXPECT_EQ(controller_->Pause(), 1);
  EXPECT_EQ(controller_->Resume(), 1);
  controller_->SetOutputError();
  EXPECT_EQ(controller_->ClearOutputError(0), 1);
  EXPECT_EQ(controller_->StopJob(kStopUser, 3), 1);
  // The hook points at a local probe, so it is taken out before the job ends and no later engine
  // call can reach it or change the counts.
  calls_->on_set_job = nullptr;
  // Four engine calls are expected: one for the pause, one for the resume, one from setting and
  // clearing the output error, and one for the stop.
  EXPECT_EQ(probe.answered.load(), 4);
  EXPECT_EQ(probe.timed_out.load(), 0);
  release.Set();
  WaitFinished();
}

TEST_F(JobControllerTest, CanRestartOnlyAnActiveJobThatAllowsIt) {
  HoldWorkers();
  // Without a job the answer is 0, before any of the conditions below come into play.
  EXPECT_EQ(controller_->CanRestart(), 0);
  struct Case {
    bool sheet_per_document;
    // Of the values tried, 1 forbids the restart and 2 does not, so a test for any non-zero value
    // would be wrong.
    uint32_t nbprint;
    bool stop;
    bool done;  // the side that makes the final output has finished
    int can;
  } cases[] = {{false, 0, false, false, 1}, {true, 0, false, false, 0}, {false, 1, false, false, 0},
               {false, 2, false, false, 1}, {false, 0, true, false, 0},  {false, 0, false, true, 0}};
  for (const Case& c : cases) {
    work_.configure = [&c](JobSetup* s) {
      s->sheet_per_document = c.sheet_per_document;
      s->nbprint_flags = c.nbprint;
    };
    StartJob(BasicJournal());
    if (c.stop) controller_->StopJob(kStopUser, 1);
    if (c.done) controller_->MarkOutputDone();
    EXPECT_EQ(controller_->CanRestart(), c.can)
        << c.sheet_per_document << " " << c.nbprint << " " << c.stop << " " << c.done;
    release_.Set();
    WaitFinished();
    ResetEvent(release_.handle());
  }
}

// A preview that ends with printing: paired printing turns no paper over
// when the pages selected are of one side only (deselected ones do not
// count), and the job's pages are counted again.
TEST_F(JobControllerTest, APreviewThatPrintsOneSideOnlyDropsTheTurnOver) {
  // Without held workers the job could end before the preview does, and its values would be
  // cleared or changed.
  HoldWorkers();
  Write("~OV0001.P01", "per_sheet=1\n");
  Write("~OV0001.D01", "DO");
  struct Case {
    const char* name;
    std::vector<PageSelection> selection;
    // The paired bits expected after the preview. Sheets 0 and 2 are fronts, 1 and 3 backs; in the
    // third case the back is listed but deselected, so only a front counts and the turn-over bit
    // goes.
    uint32_t paired;
  } cases[] = {
      {"fronts only", {{0, 0, 1}, {2, 0, 1}}, kPairedOn | kPairedTwoPages},
      {"backs only", {{1, 0, 1}, {3, 0, 1}}, kPairedOn | kPairedTwoPages},
      {"fronts and a back deselected", {{0, 0, 1}, {1, 0, 0}}, kPairedOn | kPairedTwoPages},
      {"both sides", {{0, 0, 1}, {1, 0, 1}}, kPairedOn | kPairedTurnOver | kPairedTwoPages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with all three bits set, so a missing turn-over bit can only have been
    // taken away by the end of the preview.
    work_.configure = [](JobSetup* s) {
      s->preview = true;
      s->paired_bits = kPairedOn | kPairedTurnOver | kPairedTwoPages;
    };
    StartJob(BasicJournal());
    controller_->RefreshSheets();
    for (const PageSelection& e : c.selection) controller_->AddPageSelection(e);
    controller_->PreviewEndedWithPrinting();
    EXPECT_EQ(controller_->GetStateFlags() & kJobPreviewFirst, 0u);
    EXPECT_EQ(controller_->GetPreviewJobValues().paired_bits, c.paired);
    release_.Set();
    WaitFinished();
    ResetEvent(release_.handle());
  }
}

TEST_F(JobControllerTest, TextQueriesGiveTheSizeAndCopyOnlyIntoRoom) {
  HoldWorkers();
  char buffer[64];
  // The size goes in as the room in the buffer and comes back as the size of the text, so it has
  // to be set again before each call.
  uint32_t size = sizeof(buffer);
  // Before any job: the port given at construction, and no journal folder.
  EXPECT_EQ(controller_->GetOutputName(true, buffer, &size), 1);
  EXPECT_STREQ(buffer, "LPT1:");
  size = sizeof(buffer);
  EXPECT_EQ(controller_->GetJournalFolder(buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  work_.configure = [](JobSetup* s) {
    s->remote_name = "\\\\server\\queue";
    s->document_name = "Quarterly report";
  };
  StartJob(BasicJournal());
  // A null buffer with no room only asks for the size and counts as success; the 6 is five
  // characters and the terminating zero.
  size = 0;
  EXPECT_EQ(controller_->GetOutputName(false, nullptr, &size), 1);
  EXPECT_EQ(size, 6u);  // "LPT1:"
  // One byte short of the 6 needed: this query refuses instead of cutting the text.
  size = 5;
  EXPECT_EQ(controller_->GetOutputName(false, buffer, &size), 0);
  // The flag chooses the remote queue's name over the port; before the job, with no remote name
  // set, the same question gave the port.
  size = sizeof(buffer);
  EXPECT_EQ(controller_->GetOutputName(true, buffer, &size), 1);
  EXPECT_STREQ(buffer, "\\\\server\\queue");
  size = sizeof(buffer);
  EXPECT_EQ(controller_->GetPrinterName(buffer, &size), 1);
  EXPECT_STREQ(buffer, kPrinter);
  // Unlike the output name, the document name is cut to fit: room for 6 takes "Quart" and its
  // zero, while the size comes back as 17, the full 16 characters and the zero.
  size = 6;
  EXPECT_EQ(controller_->CopyDocumentName(buffer, &size), 1);
  EXPECT_STREQ(buffer, "Quart");
  EXPECT_EQ(size, 17u);
  size = sizeof(buffer);
  EXPECT_EQ(controller_->GetJournalFolder(buffer, &size), 1);
  EXPECT_STREQ(buffer, "C:\\SPOOL\\");
  // The size reported follows the whole journal path plus two, not the folder text copied, which
  // with its zero would need only 10.
  EXPECT_EQ(size, JournalPath().size() + 2);
  release_.Set();
  WaitFinished();
}

TEST_F(JobControllerTest, WatermarkRecordSetsTheSheetPropertyFlags) {
  HoldWorkers();
  uint8_t record[kWatermarkRecordBytes] = {};
  uint8_t out[kWatermarkRecordBytes] = {};
  controller_->SetWatermarkRecord(record);
  // A record whose first word is zero sets both 0x2 and 0x4; the non-zero word below takes 0x4
  // away and leaves 0x2.
  EXPECT_EQ(controller_->GetSheetPropertyFlags(), 0x6u);
  // Byte 3 is the highest byte of a little-endian word.
  record[3] = 1;  // first word 0x01000000
  // A mark far behind the first word, so the comparison at the end shows that the later bytes are
  // kept too.
  record[813] = 0x5A;
  controller_->SetWatermarkRecord(record);
  EXPECT_EQ(controller_->GetSheetPropertyFlags(), 0x2u);
  EXPECT_EQ(controller_->GetWatermarkRecord(out), 0);  // not while editing is off
  work_.configure = [](JobSetup* s) { s->watermark_editing = true; };
  // The record was set before this start and must survive it; the job only switches editing on,
  // which lets it be read back.
  StartJob(BasicJournal());
  EXPECT_EQ(controller_->GetWatermarkRecord(out), 1);
  EXPECT_EQ(std::memcmp(out, record, sizeof(record)), 0);
  release_.Set();
  WaitFinished();
}

}  // namespace
}  // namespace varnokel::testing
