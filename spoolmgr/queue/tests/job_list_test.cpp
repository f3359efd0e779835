// The queue: the order of its jobs, what each poll does with jobs of other
// ports, aborted, paused, vanished and failed jobs, a paused printer queue
// and an empty folder, the commands, and the texts of its rows. The texts
// are the program's own string table (the test program carries it).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "job_store.h"
#include "platform/testing.h"
#include "queue/tests/queue_fixture.h"
#include "records/channel_records.h"
#include "replay/replay_worker.h"
#include "base/resource_ids.h"
#include "base/ui_text.h"
#include "output/output_side.h"

namespace varnokel::testing {
namespace {

using JobListTest = QueueFixture;
using Names = std::vector<std::string>;

// Polls until a job has left the list (the controller's workers end on
// their own threads).
std::vector<JobDeparture> PollUntilDeparted(JobList& list) {
  for (int i = 0; i < 20000; ++i) {
    list.Poll();
    std::vector<JobDeparture> d = list.TakeDepartures();
    if (!d.empty()) return d;
    Sleep(1);
  }
  return {};
}

// Polls until `done` holds (at most a few thousand polls, a millisecond
// apart): false when it never did.
bool PollUntil(JobList& list, const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    list.Poll();
    if (done()) return true;
    Sleep(1);
  }
  return false;
}

// A worker that stays inside its work until the test lets it go or the job
// is stopped (a test that fails early then still ends).
void Busy(JobController& c, Signal& release) {
  HANDLE h[2] = {c.stop_event(), release.handle()};
  WaitForMultipleObjects(2, h, FALSE, INFINITE);
}

struct Arrival {
  std::string id;
  int minute;
};

struct OrderCase {
  const char* name;
  bool first_starts;  // the first arrival is started (printer queue running), then the queue is paused
  std::vector<std::vector<Arrival>> polls;  // journals written before each poll
  Names rows;
};

TEST_F(JobListTest, JobsAreListedByStartTime) {
  const OrderCase cases[] = {
      {"a later job is appended", false, {{{"0001", 10}}, {{"0002", 20}}}, {"~OV0001.SJH", "~OV0002.SJH"}},
      // Found first stays first, whatever the names say.
      {"the same start time keeps the found order", false, {{{"0009", 10}}, {{"0001", 10}}},
       {"~OV0009.SJH", "~OV0001.SJH"}},
      {"an earlier job goes before later queued ones", false, {{{"0001", 20}, {"0002", 30}}, {{"0003", 10}}},
       {"~OV0003.SJH", "~OV0001.SJH", "~OV0002.SJH"}},
      {"an earlier job goes after the active one", true, {{{"0001", 20}}, {{"0002", 30}}, {{"0003", 10}}},
       {"~OV0001.SJH", "~OV0003.SJH", "~OV0002.SJH"}},
      // Placed before the first that starts strictly later: after the queued
      // jobs of its own start time.
      {"a job goes after the queued ones of its start time", false,
       {{{"0001", 10}, {"0002", 10}, {"0003", 20}}, {{"0004", 10}}},
       {"~OV0001.SJH", "~OV0002.SJH", "~OV0004.SJH", "~OV0003.SJH"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    HoldWorkers();
    PausePrinterQueue(!c.first_starts);
    for (const auto& arrivals : c.polls) {
      for (const Arrival& a : arrivals) WriteJob(a.id, a.minute);
      list_->Poll();
      PausePrinterQueue(true);
    }
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ((list_->GetEntryFlags(0) & kEntryActive) != 0, c.first_starts);
  }
}

TEST_F(JobListTest, AJournalOfAnotherPortIsNeverListed) {
  PausePrinterQueue(true);
  journalwriter::Journal other = JobJournal("0001", 10);
  other.output_ports = {"LPT2:"};
  WriteJob(other, "0001");
  WriteJob("0002", 20);
  list_->Poll();
  EXPECT_EQ(Rows(), Names{"~OV0002.SJH"});
  // Read once: the same file now naming this port is not looked at again.
  WriteJob("0001", 10);
  list_->Poll();
  EXPECT_EQ(Rows(), Names{"~OV0002.SJH"});
  EXPECT_TRUE(Exists("~OV0001.SJH"));
}

TEST_F(JobListTest, OnlyJournalsOfOtherPortsMeanAnEmptyQueue) {
  journalwriter::Journal other = JobJournal("0001", 10);
  other.output_ports = {"COM1:"};
  WriteJob(other, "0001");
  EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
  EXPECT_TRUE(Exists("~OV0001.SJH"));
}

TEST_F(JobListTest, AQueuedJobItsApplicationAbortedLeavesWithItsFiles) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  list_->Poll();
  journalwriter::Journal aborted = JobJournal("0001", 10);
  aborted.end_document = "Abort";
  WriteJob(aborted, "0001");
  EXPECT_TRUE(list_->Poll() & kPollChanged);
  EXPECT_EQ(Rows(), Names{"~OV0002.SJH"});
  EXPECT_FALSE(Exists("~OV0001.SJH"));
  EXPECT_FALSE(Exists("~OV0001.P01"));
  EXPECT_FALSE(Exists("~OV0001.D01"));
  const auto gone = list_->TakeDepartures();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kAborted);
  EXPECT_EQ(gone[0].document, "Job 0001");
}

TEST_F(JobListTest, AnAbortedActiveJobIsStoppedAndShownDeleting) {
  // Workers that take a while to stop (a while at most: a test that fails
  // early still ends).
  auto busy = [this](JobController&) { WaitForSingleObject(release_.handle(), 20000); };
  work_.output = busy;
  work_.monitor = busy;
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
  journalwriter::Journal aborted = JobJournal("0001", 10);
  aborted.end_document = "Abort";
  WriteJob(aborted, "0001");
  list_->Poll();
  EXPECT_EQ(list_->GetStatusText(0), "Deleting");
  EXPECT_EQ(controller_->GetStopCode(), kCancelAborted);
  release_.Set();
  const auto gone = PollUntilDeparted(*list_);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kAborted);
  EXPECT_FALSE(Exists("~OV0001.SJH"));
}

TEST_F(JobListTest, APausedHeadIsPassedOverForTheNextReadyJob) {
  HoldWorkers();
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  WriteJob("0003", 30);
  list_->Poll();
  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
  PausePrinterQueue(false);
  list_->Poll();
  EXPECT_EQ(Rows(), (Names{"~OV0002.SJH", "~OV0001.SJH", "~OV0003.SJH"}));
  EXPECT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
  EXPECT_EQ(list_->GetStatusText(1), "Paused");
  EXPECT_EQ(list_->GetStatusIcon(1), res::kIconPaused);
  release_.Set();
}

TEST_F(JobListTest, NoJobStartsWhileThePrinterQueueIsPaused) {
  HoldWorkers();
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  list_->Poll();
  list_->Poll();
  EXPECT_EQ(list_->GetEntryFlags(0), 0u);
  EXPECT_EQ(work_.setups.load(), 0);
  PausePrinterQueue(false);
  list_->Poll();
  EXPECT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
  release_.Set();
}

// A port serves every printer that prints to it: a job waits while the
// queue of its own printer is paused, whichever printer the job before it
// printed to.
TEST_F(JobListTest, APausedPrinterQueueHoldsOnlyTheJobsOfItsOwnPrinter) {
  constexpr char kSecond[] = "VK Second Printer";
  HoldWorkers();
  // The job start takes the journal's printer, as the real one does.
  work_.configure = [kSecond](JobSetup* s) {
    s->printer = s->journal_path.find("~OV0001") != std::string::npos ? kSecond : kPrinter;
  };
  hadrumel::QueuePrinter second;
  second.status = 0x1;
  ASSERT_EQ(hadrumel::SetQueuePrinter(kSecond, second), ERROR_SUCCESS);
  journalwriter::Journal other = JobJournal("0001", 10);
  other.printer = kSecond;
  WriteJob(other, "0001");
  WriteJob("0002", 20);
  list_->Poll();
  // The second printer is paused: its job waits, the program's printer's starts.
  ASSERT_EQ(Rows(), (Names{"~OV0002.SJH", "~OV0001.SJH"}));
  EXPECT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
  EXPECT_FALSE(list_->GetEntryFlags(1) & kEntryActive);
  // The program's printer is paused, the second resumed: the second's job
  // starts once the first is done, and after it the program's next job
  // waits for its own printer.
  PausePrinterQueue(true);
  second.status = 0;
  ASSERT_EQ(hadrumel::SetQueuePrinter(kSecond, second), ERROR_SUCCESS);
  WriteJob("0003", 30);
  release_.Set();
  std::vector<JobDeparture> gone = PollUntilDeparted(*list_);
  if (gone.size() < 2) {
    const std::vector<JobDeparture> more = PollUntilDeparted(*list_);
    gone.insert(gone.end(), more.begin(), more.end());
  }
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[1].journal, "~OV0001.SJH");
  for (int i = 0; i < 5; ++i) list_->Poll();
  ASSERT_EQ(Rows(), Names{"~OV0003.SJH"});
  EXPECT_FALSE(list_->GetEntryFlags(0) & kEntryActive) << "the program's printer is paused";
  EXPECT_EQ(work_.setups.load(), 2);
  // Between jobs the controller's printer is the program's again.
  uint32_t size = 0;
  ASSERT_EQ(controller_->GetPrinterName(nullptr, &size), 1);
  std::string name(size, '\0');
  ASSERT_EQ(controller_->GetPrinterName(name.data(), &size), 1);
  EXPECT_STREQ(name.c_str(), kPrinter);
  PausePrinterQueue(false);
  list_->Poll();
  EXPECT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
}

TEST_F(JobListTest, AJobWithoutAFinishedSheetIsNotReady) {
  journalwriter::Journal j = JobJournal("0001", 10, 0);
  j.end_document.clear();
  Write("~OV0001.P01", "copies=1\n");
  Write("~OV0001.SJH", journalwriter::JournalText(j) + "StartSheet=1\nPrintSheetProperties=~OV0001.P01\n");
  const uint32_t r = list_->Poll();
  EXPECT_TRUE(r & kPollNotReady);
  EXPECT_EQ(Rows(), Names{"~OV0001.SJH"});
  EXPECT_EQ(list_->GetStatusText(0), "Waiting");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconQueued);
}

TEST_F(JobListTest, TheLastJournalGoneEndsTheQueue) {
  HoldWorkers();
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
  ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0001.SJH").c_str()));
  EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
  EXPECT_EQ(mutexes_.releases, 1);
  EXPECT_EQ(mutexes_.retakes, 0);
  EXPECT_EQ(list_->GetJobCount(), 0);
  // The workers were stopped and have ended: a new job no longer runs.
  EXPECT_EQ(work_.replays.load(), 1);
  EXPECT_TRUE(Exists("~OV0001.P01")) << "files of a job that is gone are not deleted";
}

// A job written just as the queue became empty: its own spool manager found
// the mutexes still held and ended. The queue looks once more after letting
// them go, and takes the job when it gets the mutexes back.
TEST_F(JobListTest, AJobArrivingAsTheQueueEndsIsPrintedOrLeftToItsOwnSpoolManager) {
  for (const bool retaken : {true, false}) {
    SCOPED_TRACE(retaken ? "mutexes taken back" : "another spool manager has them");
    TearDown();
    SetUp();
    struct Arriving : FakeMutexes {
      std::function<void()> on_release;
      void ReleaseInstanceMutexes() override {
        FakeMutexes::ReleaseInstanceMutexes();
        on_release();
      }
    } mutexes;
    mutexes.retake_answer = retaken;
    mutexes.on_release = [this] { WriteJob("0002", 20); };
    TestJobList list(*reference_, *controller_, &mutexes, nullptr);
    const uint32_t r = list.Poll();
    EXPECT_EQ(mutexes.releases, 1);
    EXPECT_EQ(mutexes.retakes, 1);
    if (retaken) {
      EXPECT_FALSE(r & kPollQueueEmpty);
      ASSERT_EQ(list.GetJobCount(), 1);
      EXPECT_TRUE(list.GetEntryFlags(0) & kEntryActive);
    } else {
      EXPECT_EQ(r, kPollQueueEmpty);
      EXPECT_EQ(list.GetJobCount(), 0);
    }
    EXPECT_TRUE(Exists("~OV0002.SJH"));
    if (retaken) PollUntilDeparted(list);
  }
}

TEST_F(JobListTest, AListedJobWhoseJournalVanishedStaysWithWhatWasRead) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  list_->Poll();
  ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0002.SJH").c_str()));
  list_->Poll();
  EXPECT_EQ(Rows(), (Names{"~OV0001.SJH", "~OV0002.SJH"}));
  EXPECT_EQ(list_->GetDocumentName(1), "Job 0002");
}

// Running out of memory while adding one job leaves that job out until the
// next poll; the others and every file stay.
TEST_F(JobListTest, AJobThatCouldNotBeAddedIsAddedAtTheNextPoll) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  list_->out_of_memory = {"~OV0001.SJH"};
  const uint32_t r = list_->Poll();
  EXPECT_FALSE(r & kPollQueueEmpty);
  EXPECT_EQ(Rows(), Names{"~OV0002.SJH"});
  EXPECT_TRUE(Exists("~OV0001.SJH") && Exists("~OV0001.P01") && Exists("~OV0002.SJH"));
  list_->Poll();
  EXPECT_EQ(Rows(), (Names{"~OV0001.SJH", "~OV0002.SJH"}));
}

TEST_F(JobListTest, TheOnlyJobNotAddedForLackOfMemoryDoesNotEmptyTheQueue) {
  WriteJob("0001", 10);
  list_->out_of_memory = {"~OV0001.SJH"};
  EXPECT_FALSE(list_->Poll() & kPollQueueEmpty);
  EXPECT_EQ(mutexes_.releases, 0);
  EXPECT_EQ(list_->GetJobCount(), 0);
  list_->Poll();
  EXPECT_EQ(Rows(), Names{"~OV0001.SJH"});
}

struct StartCase {
  const char* name;
  std::function<void(QueueFixture&, ScriptedWork&)> arrange;
  bool kept;
};

// A job whose start failed for a reason that may pass keeps its files and
// shows a printer error; a damaged journal or a cancelled print-to-file
// choice deletes it.
TEST_F(JobListTest, AJobThatFailsToStartIsKeptUnlessItCanNeverStart) {
  const StartCase cases[] = {
      {"the set-up failed (a library, memory)", [](QueueFixture&, ScriptedWork& w) { w.fail_setup = true; }, true},
      {"the property file is gone",
       [](QueueFixture& f, ScriptedWork& w) {
         w.fail_setup = true;
         DeleteFileA(f.SpoolPath("~OV0001.P01").c_str());
       },
       false},
      {"the journal names no printer",
       [this](QueueFixture&, ScriptedWork& w) {
         w.fail_setup = true;
         journalwriter::Journal j = JobJournal("0001", 10);
         j.printer.clear();
         Write(JournalName("0001"), journalwriter::JournalText(j));
       },
       false},
      {"the journal names no drawing-object file",
       [this](QueueFixture&, ScriptedWork& w) {
         w.fail_setup = true;
         journalwriter::Journal j = JobJournal("0001", 10);
         j.draw_object.clear();
         Write(JournalName("0001"), journalwriter::JournalText(j));
       },
       false},
      {"the print-to-file choice was cancelled",
       [](QueueFixture&, ScriptedWork& w) {
         w.fail_setup = false;
         w.configure = [](JobSetup* s) { s->port_kind = kPortFile; };
         w.choose = [](JobSetup*) { return false; };
       },
       false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteJob("0001", 10);
    c.arrange(*this, work_);
    list_->Poll();
    EXPECT_EQ(Exists("~OV0001.SJH"), c.kept);
    EXPECT_EQ(Exists("~OV0001.D01"), c.kept);
    if (c.kept) {
      ASSERT_EQ(list_->GetJobCount(), 1);
      EXPECT_EQ(list_->GetStatusText(0), "Printer error");
      EXPECT_EQ(list_->GetStatusIcon(0), res::kIconPrinterError);
      EXPECT_FALSE(list_->GetEntryFlags(0) & kEntryActive);
      // Resuming it tries again.
      work_.fail_setup = false;
      list_->PauseResumeJobs(0, nullptr);
      list_->Poll();
      EXPECT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
      PollUntilDeparted(*list_);
    } else {
      EXPECT_EQ(list_->GetJobCount(), 0);
      const auto gone = list_->TakeDepartures();
      ASSERT_EQ(gone.size(), 1u);
      EXPECT_EQ(gone[0].outcome, JobOutcome::kNotStarted);
    }
  }
}

TEST_F(JobListTest, TheRowsShowTheActiveJobsState) {
  HoldWorkers();
  WriteJob("0001", 10);
  list_->Poll();
  EXPECT_EQ(list_->GetStatusText(0), "Printing");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconActive);
  EXPECT_EQ(list_->GetDocumentName(0), "Job 0001");

  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
  EXPECT_TRUE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_EQ(list_->GetStatusText(0), "Paused");
  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
  EXPECT_FALSE(controller_->GetStateFlags() & kJobPaused);

  // An output error pauses the job and marks it; resuming clears both.
  controller_->SetOutputError();
  EXPECT_TRUE(list_->Poll() & kPollChanged);
  EXPECT_TRUE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_EQ(list_->GetStatusText(0), "Printer error");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconPrinterError);
  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
  EXPECT_FALSE(controller_->GetStateFlags() & (kJobPaused | kJobOutputError));
  EXPECT_EQ(list_->GetStatusText(0), "Printing");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconActive);
  controller_->SetOutputError();
  list_->Poll();
  ASSERT_EQ(list_->GetStatusText(0), "Printer error");

  // Reprinting sends the failed page again and resumes.
  EXPECT_EQ(list_->ReprintCurrentPage(), 1);
  EXPECT_FALSE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_TRUE(controller_->GetRestartRequests().output_error_restart);
  EXPECT_EQ(list_->GetStatusText(0), "Reprinting page");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconActive);

  EXPECT_EQ(list_->CancelJobs(kCancelUser, 0, nullptr), 1);
  EXPECT_EQ(list_->GetStatusText(0), "Deleting");
  EXPECT_EQ(controller_->GetStopCode(), kCancelUser);
  const auto gone = PollUntilDeparted(*list_);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kCancelled);
}

// Of the states that apply, the last of active, restart, paused, printer
// error and deleting names the row; the icon goes the other way: printer
// error, then paused, then active.
TEST_F(JobListTest, DeletingOutranksAPrinterErrorInTheStatusButNotInTheIcon) {
  auto busy = [this](JobController& c) { Busy(c, release_); };
  work_.output = busy;
  WriteJob("0001", 10);
  list_->Poll();
  controller_->SetOutputError();
  list_->Poll();
  ASSERT_EQ(list_->GetStatusText(0), "Printer error");
  list_->CancelJobs(kCancelUser, 0, nullptr);
  EXPECT_EQ(list_->GetStatusText(0), "Deleting");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconPrinterError);
  release_.Set();
  PollUntilDeparted(*list_);
}

TEST_F(JobListTest, AQueuedJobsProgressCountsItsJournalsPages) {
  PausePrinterQueue(true);
  WriteJob("0001", 10, 2);
  Write("~OV0001.P01", "copies=3\n");
  list_->Poll();
  // Two sheets of one page, three copies each.
  EXPECT_EQ(list_->GetProgressText(0), "0 of 6 Pages");
  EXPECT_EQ(list_->GetProgressText(5), "");
  EXPECT_EQ(list_->GetStatusIcon(5), 0);
}

TEST_F(JobListTest, TheRestartIsRefusedForAPrinterThatForbidsIt) {
  for (const uint32_t nbprint : {0u, 1u}) {
    SCOPED_TRACE(nbprint);
    TearDown();
    SetUp();
    HoldWorkers();
    work_.configure = [nbprint](JobSetup* s) { s->nbprint_flags = nbprint; };
    WriteJob("0001", 10);
    list_->Poll();
    EXPECT_EQ(list_->ReprintCurrentPage(), nbprint ? 0 : 1);
    EXPECT_EQ(list_->GetStatusText(0), nbprint ? "Printing" : "Reprinting page");
  }
}

TEST_F(JobListTest, APrintedJobLeavesWithItsFiles) {
  WriteJob("0001", 10);
  const auto gone = PollUntilDeparted(*list_);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
  EXPECT_EQ(gone[0].code, 0u);
  EXPECT_EQ(gone[0].journal, "~OV0001.SJH");
  EXPECT_FALSE(Exists("~OV0001.SJH"));
  EXPECT_FALSE(Exists("~OV0001.D01"));
  EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
  EXPECT_TRUE(list_->every_job_printed());
}

// A job printed to a file counts its pages as they are drawn: one that
// leaves as soon as its page is drawn says so as it leaves.
TEST_F(JobListTest, APrintToFileJobLeavesWithThePagesItDrew) {
  work_.configure = [](JobSetup* s) {
    s->port_kind = kPortFile;
    s->own_output = false;
    s->output_name = "C:\\OUT\\report.prn";
  };
  work_.replay = [](JobController& c) {
    c.ReplayPageFinished();
    return kResultOk;
  };
  WriteJob("0001", 10);
  const auto gone = PollUntilDeparted(*list_);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
  EXPECT_EQ(gone[0].progress, "1 of 1 Pages");
}

struct FailureCase {
  const char* name;
  // What the job's work does (on its replay and output threads).
  std::function<uint32_t(JobController&)> replay;
  std::function<void(JobController&)> output;
};

// A job whose printing fails (the engine, the output side, the status
// monitor's start) keeps its files and waits, paused with the printer
// error, until it is resumed (it prints again from its start) or
// cancelled.
TEST_F(JobListTest, AJobWhosePrintingFailsStaysUntilResumedOrCancelled) {
  const FailureCase cases[] = {
      {"the replay engine failed", [](JobController&) { return kResultEngineFailed; }, {}},
      {"the replay side ran out of memory", [](JobController&) { return kResultOutOfMemory; }, {}},
      {"the output side failed", {}, [](JobController& c) { c.StopJob(kStopOutput, kResultMissing); }},
      {"a write to the port failed", {}, [](JobController& c) { c.StopJob(kStopOutput, kResultStopped); }},
      {"the status monitor could not start", {}, [](JobController& c) { c.StopJob(kStopMonitor, 0x80000000u); }},
  };
  for (const FailureCase& c : cases) {
    for (const bool resume : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (resume ? ", resumed" : ", cancelled"));
      TearDown();
      SetUp();
      bool failing = true;
      work_.replay = [&](JobController& jc) { return failing && c.replay ? c.replay(jc) : kResultOk; };
      work_.output = [&](JobController& jc) {
        if (failing && c.output) c.output(jc);
      };
      WriteJob("0001", 10);
      ASSERT_TRUE(PollUntil(*list_, [&] { return !(list_->GetEntryFlags(0) & kEntryActive); }));
      ASSERT_EQ(list_->GetJobCount(), 1);
      EXPECT_EQ(list_->GetEntryFlags(0), kEntryPaused | kEntryPrinterError);
      EXPECT_EQ(list_->GetStatusText(0), "Printer error");
      EXPECT_EQ(list_->GetStatusIcon(0), res::kIconPrinterError);
      EXPECT_TRUE(list_->TakeDepartures().empty());
      for (const char* file : {"~OV0001.SJH", "~OV0001.P01", "~OV0001.D01", "~OV0001.OBJ"}) EXPECT_TRUE(Exists(file)) << file;
      list_->Poll();
      EXPECT_FALSE(list_->GetEntryFlags(0) & kEntryActive) << "not started again by itself";
      failing = false;
      if (resume) {
        const int setups = work_.setups.load();
        ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
        const auto gone = PollUntilDeparted(*list_);
        ASSERT_EQ(gone.size(), 1u);
        EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
        EXPECT_EQ(work_.setups.load(), setups + 1) << "started again";
        EXPECT_TRUE(list_->every_job_printed());
      } else {
        ASSERT_EQ(list_->CancelJobs(kCancelUser, 0, nullptr), 1);
        const auto gone = list_->TakeDepartures();
        ASSERT_EQ(gone.size(), 1u);
        EXPECT_EQ(gone[0].outcome, JobOutcome::kCancelled);
        EXPECT_FALSE(list_->every_job_printed());
      }
      EXPECT_FALSE(Exists("~OV0001.SJH"));
      EXPECT_FALSE(Exists("~OV0001.D01"));
    }
  }
}

// The spool folder's files of a job (its journal, property and
// drawing-command files) and the blank sheet files ("*.sdc"), by name. (Its
// drawing-object file is shared with other jobs: its use count decides.)
Names JobFiles(const std::string& id) {
  Names names;
  for (const std::string& pattern :
       {"~OV" + id + ".SJH", "~OV" + id + ".P*", "~OV" + id + ".D*", std::string("*.sdc")}) {
    for (std::string& name : platform::testing::FindWindowsFiles(std::string(kSpool) + "\\" + pattern))
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An output side that takes every sheet as the output thread does, a data
// file "sent" once its page is drawn; with `fail` set it fails once the
// first sheet is out and both sides have left it.
void SendSheets(JobController& c, bool fail) {
  auto pause = [&c] { WaitForSingleObject(c.stop_event(), 1); };
  int sheets = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const int step = c.NextOutputSheet();
    if (step == kStepDone) return;
    if (step == kStepWait) {
      pause();
      continue;
    }
    if (++sheets == 2 && fail) {
      for (int i = 0; i < 5000 && c.ReplaySheetIndex() < 1 && !OutputSide(c).ReplaySideIdle(); ++i) pause();
      c.StopJob(kStopOutput, kResultMissing);
      return;
    }
    for (int g = 0; g < 100000; ++g) {
      const int page = c.NextOutputPage();
      if (page & kStepDone) break;
      if (page == kStepWait) {
        pause();
        continue;
      }
      for (int i = 0; i < 5000 && !c.OutputPageComplete() && !c.IsStopping(); ++i) pause();
      c.CountPageSent();
    }
  }
}

// A job of three sheets whose printing fails once its first sheet is out,
// printed whole again: resumed, or found again by a later run of the spool
// manager (the queue given up with it). Every sheet is drawn again from its
// own drawing-command file (a sheet without its file would print as an
// empty page); the job that printed, and the one cancelled instead, leave
// no file behind.
TEST_F(JobListTest, AJobWhosePrintingFailedPrintsEverySheetAgainFromItsOwnFile) {
  struct Mode {
    const char* name;
    bool own_output;
    bool lockstep;
    bool repeats_copies;
  } modes[] = {
      {"lockstep", true, true, false},
      {"the output side repeats the copies", true, false, true},
      {"own output, not in lockstep", true, false, false},
      {"output to a file", false, false, false},
  };
  enum class Then { kResume, kLaterRun, kCancel };
  for (const Mode& m : modes) {
    for (const Then then : {Then::kResume, Then::kLaterRun, Then::kCancel}) {
      SCOPED_TRACE(std::string(m.name) + (then == Then::kResume    ? ", resumed"
                                          : then == Then::kLaterRun ? ", found by a later run"
                                                                    : ", cancelled"));
      TearDown();
      SetUp();
      bool failing = true;
      work_.configure = [&m](JobSetup* s) {
        s->own_output = m.own_output;
        s->port_kind = m.own_output ? kPortLocal : kPortFile;
        if (!m.own_output) s->output_name = "C:\\OUT\\report.prn";
        s->lockstep = m.lockstep;
        s->output_repeats_copies = m.repeats_copies;
        s->output_mode = m.repeats_copies ? 3 : m.lockstep ? 2 : 1;
      };
      ReplayWorkerOptions options;
      options.wait = [](JobController& c) { WaitForSingleObject(c.stop_event(), 1); };
      work_.replay = [options](JobController& c) { return RunReplayWorker(c, options); };
      work_.output = [&failing](JobController& c) { SendSheets(c, failing); };
      if (!m.own_output) {
        // Output to a file: the engine fails to draw the second sheet.
        calls_->fail_ordinal = kOrdinalReplayDrawSheet;
        calls_->fail_after = 1;
        calls_->fail_status = 100;
      }
      WriteJob("0001", 10, 3);
      const Names files = JobFiles("0001");
      ASSERT_TRUE(PollUntil(*list_, [&] { return list_->GetEntryFlags(0) == (kEntryPaused | kEntryPrinterError); }));
      EXPECT_TRUE(list_->TakeDepartures().empty());
      EXPECT_EQ(JobFiles("0001"), files) << "the failed job keeps every file";
      failing = false;
      calls_->fail_ordinal = 0;
      const LONG first_run = calls_->logged;

      if (then == Then::kCancel) {
        ASSERT_EQ(list_->CancelJobs(kCancelUser, 0, nullptr), 1);
        EXPECT_EQ(list_->TakeDepartures().size(), 1u);
        EXPECT_EQ(JobFiles("0001"), Names{});
        continue;
      }
      if (then == Then::kResume) {
        ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
      } else {
        // The run ends; the next finds the journal in the folder again.
        list_ = std::make_unique<TestJobList>(*reference_, *controller_, &mutexes_, nullptr);
      }
      const auto gone = PollUntilDeparted(*list_);
      ASSERT_EQ(gone.size(), 1u);
      EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
      Names drawn;
      for (LONG i = first_run; i < calls_->logged && i < kFakeReplayLogSize; ++i) {
        const FakeReplayCall& call = calls_->log[i];
        if (call.ordinal != kOrdinalReplayPreDrawSheet) continue;
        EXPECT_EQ(call.empty_sources, 0) << "an empty page in place of a sheet";
        drawn.push_back(call.source);
      }
      EXPECT_EQ(drawn, (Names{SpoolPath("~OV0001.D01"), SpoolPath("~OV0001.D02"), SpoolPath("~OV0001.D03")}));
      EXPECT_EQ(JobFiles("0001"), Names{}) << "the printed job leaves no file";
    }
  }
}

// A job whose output side has taken its last sheet but whose last document
// the printer did not take (its end refused) is held at the output error
// as after a failed write: it has not printed, and a queue given up for
// want of a user leaves it for a later run.
TEST_F(JobListTest, AJobHeldAtItsLastDocumentsErrorIsLeftForALaterRun) {
  work_.output = [&](JobController& jc) {
    jc.MarkOutputDone();
    jc.SetOutputError();
    Busy(jc, release_);
  };
  work_.replay = [&](JobController& jc) {
    Busy(jc, release_);
    return kResultOk;
  };
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
  ASSERT_TRUE(PollUntil(*list_, [this] { return (list_->GetEntryFlags(0) & kEntryPrinterError) != 0; }));
  EXPECT_TRUE(list_->WaitsForTheUser());
  EXPECT_TRUE(list_->GiveUp());
  const auto left = list_->TakeDepartures();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].outcome, JobOutcome::kLeft);
  EXPECT_EQ(DescribeOutcome(left[0]), "left in the queue (Printer error)");
  release_.Set();
  ASSERT_EQ(controller_->WaitForJobIdle(10000), 1);
  EXPECT_EQ(controller_->IsJobFinished(), 1);
  for (const char* file : {"~OV0001.SJH", "~OV0001.P01", "~OV0001.D01"}) EXPECT_TRUE(Exists(file)) << file;
}

// The queue given up for want of a user leaves a job held while printing
// for a later run, but not one that printed: paused once its workers were
// done, or once its output was whole, it is not held but about to leave as
// printed (a later run would print it again).
TEST_F(JobListTest, AJobPausedAsItPrintedIsNotLeftForALaterRun) {
  struct Case {
    const char* name;
    bool output_whole;  // the output side has marked its part done
    bool workers_done;
    bool waits;         // WaitsForTheUser
    bool given_up;
  } cases[] = {
      {"held inside the job", false, false, true, true},
      {"its output whole, its workers still inside", true, false, true, false},
      {"its workers done", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Signal output_marked;
    work_.output = [&](JobController& jc) {
      if (c.output_whole) jc.MarkOutputDone();
      output_marked.Set();
      if (!c.workers_done) Busy(jc, release_);
    };
    work_.replay = [&](JobController& jc) {
      if (!c.workers_done) Busy(jc, release_);
      return kResultOk;
    };
    WriteJob("0001", 10);
    list_->Poll();
    ASSERT_TRUE(list_->GetEntryFlags(0) & kEntryActive);
    output_marked.Wait();
    if (c.workers_done) {
      ASSERT_EQ(controller_->WaitForJobIdle(10000), 1);
    }
    ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
    EXPECT_EQ(list_->WaitsForTheUser(), c.waits);
    if (c.waits) {
      EXPECT_EQ(list_->GiveUp(), c.given_up);
    }
    if (c.given_up) {
      const auto left = list_->TakeDepartures();
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].outcome, JobOutcome::kLeft);
      EXPECT_EQ(DescribeOutcome(left[0]), "left in the queue (Paused)");
      EXPECT_EQ(list_->GetJobCount(), 0);
      EXPECT_FALSE(list_->every_job_printed());
      for (const char* file : {"~OV0001.SJH", "~OV0001.P01", "~OV0001.D01"}) EXPECT_TRUE(Exists(file)) << file;
      continue;
    }
    EXPECT_EQ(list_->GetJobCount(), 1) << "nothing given up";
    EXPECT_TRUE(list_->TakeDepartures().empty());
    release_.Set();
    const auto gone = PollUntilDeparted(*list_);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
    ResetEvent(release_.handle());
  }
}

// A stop that was asked for (the user, the status monitor's cancel, the
// spooler's deleted job, a preview left without printing) ends the job: it
// leaves the list with its files.
TEST_F(JobListTest, AJobStoppedOnPurposeLeavesWithItsFiles) {
  struct Case {
    const char* name;
    std::function<uint32_t(JobController&)> replay;
    JobOutcome outcome;
  } cases[] = {
      {"the status monitor's cancel", [](JobController& c) { c.StopJob(kStopOutside, 0); return kResultStopped; },
       JobOutcome::kCancelled},
      {"the user's cancel", [](JobController& c) { c.StopJob(kStopUser, kCancelUser); return kResultStopped; },
       JobOutcome::kCancelled},
      {"a preview closed without printing", [](JobController&) { return kResultStopped; }, JobOutcome::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    work_.replay = c.replay;
    WriteJob("0001", 10);
    const auto gone = PollUntilDeparted(*list_);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].outcome, c.outcome);
    EXPECT_FALSE(Exists("~OV0001.SJH"));
    EXPECT_FALSE(Exists("~OV0001.D01"));
    EXPECT_FALSE(list_->every_job_printed());
  }
}

// Cancelling the job printing while it is paused: it must run to its stop.
TEST_F(JobListTest, CancellingAPausedJobResumesIt) {
  HoldWorkers();
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);
  ASSERT_TRUE(controller_->GetStateFlags() & kJobPaused);
  ASSERT_EQ(list_->CancelJobs(kCancelUser, 0, nullptr), 1);
  EXPECT_FALSE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_EQ(calls_->set_job[kReplayJobResume], 1);
  EXPECT_EQ(PollUntilDeparted(*list_).size(), 1u);
}

// The job was paused elsewhere (the status monitor, the spooler) just as an
// output error came: the pause that marks the error fails, so nothing is
// marked; the row shows the pause.
TEST_F(JobListTest, AnOutputErrorWhosePauseFailsIsNotMarked) {
  HoldWorkers();
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_EQ(controller_->Pause(), 1);
  controller_->SetOutputError();
  list_->Poll();
  EXPECT_FALSE(list_->GetEntryFlags(0) & kEntryPrinterError);
  EXPECT_EQ(list_->GetStatusText(0), "Paused");
  EXPECT_EQ(list_->GetStatusIcon(0), res::kIconPaused);
}

// The spooler's own job paused: the controller follows it and the row
// shows it; resumed there, the row shows the job printing again.
TEST_F(JobListTest, APauseInTheSpoolerShowsOnTheRow) {
  HoldWorkers();
  work_.configure = [](JobSetup* s) { s->follow_spooler_job = true; };
  work_.output = [this](JobController& c) {
    c.SetOutputJobId(5);
    Busy(c, release_);
  };
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, 0), ERROR_SUCCESS);
  WriteJob("0001", 10);
  ASSERT_TRUE(PollUntil(*list_, [&] { return list_->GetStatusText(0) == "Printing"; }));
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, channel_record::kJobPaused), ERROR_SUCCESS);
  EXPECT_TRUE(PollUntil(*list_, [&] { return list_->GetStatusText(0) == "Paused"; })) << list_->GetStatusText(0);
  EXPECT_TRUE(list_->GetEntryFlags(0) & kEntryPaused);
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, 0), ERROR_SUCCESS);
  EXPECT_TRUE(PollUntil(*list_, [&] { return list_->GetStatusText(0) == "Printing"; })) << list_->GetStatusText(0);
}

// The row's restart mark goes when the controller has taken the restart.
TEST_F(JobListTest, TheRestartMarkGoesWhenTheRestartIsTaken) {
  Signal taken;
  work_.configure = [](JobSetup* s) { s->own_output = false; };
  work_.replay = [&](JobController& c) {
    c.RefreshSheets();
    for (int i = 0; i < 1000 && c.ReplaySheetStep() != kStepGo; ++i) Sleep(1);
    for (int i = 0; i < 1000 && c.ReplayPageStep() != kStepGo; ++i) Sleep(1);
    for (int i = 0; i < 20000 && !(c.GetStateFlags() & (kJobRestartPending | kJobStopping)); ++i) Sleep(1);
    c.ReplayPageStep();  // the page again
    taken.Set();
    Busy(c, release_);
    return kResultOk;
  };
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_EQ(list_->ReprintCurrentPage(), 1);
  EXPECT_EQ(list_->GetStatusText(0), "Reprinting page");
  ASSERT_EQ(WaitForSingleObject(taken.handle(), 20000), WAIT_OBJECT_0);
  ASSERT_FALSE(controller_->GetStateFlags() & kJobRestartPending);
  EXPECT_TRUE(list_->Poll() & kPollChanged);
  EXPECT_EQ(list_->GetStatusText(0), "Printing");
  EXPECT_FALSE(list_->GetEntryFlags(0) & kEntryRestart);
}

// More pages done than the job has (a page printed again): the total shown
// is raised to the pages done.
TEST_F(JobListTest, TheProgressTotalIsNeverBelowThePagesDone) {
  Signal drawn;
  work_.configure = [](JobSetup* s) {
    s->port_kind = kPortFile;
    s->own_output = false;
  };
  work_.replay = [&](JobController& c) {
    c.ReplayPageFinished();
    c.ReplayPageFinished();
    drawn.Set();
    Busy(c, release_);
    return kResultOk;
  };
  WriteJob("0001", 10);
  list_->Poll();
  ASSERT_EQ(WaitForSingleObject(drawn.handle(), 20000), WAIT_OBJECT_0);
  EXPECT_EQ(list_->GetProgressText(0), "2 of 2 Pages");
}

// A journal the front end wrote on: the poll reads it again and the list
// is refilled; one that stayed as it was changes nothing.
TEST_F(JobListTest, AJournalThatGrewRefillsTheList) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  EXPECT_TRUE(list_->Poll() & kPollChanged);
  EXPECT_FALSE(list_->Poll() & kPollChanged);
  ASSERT_EQ(list_->GetProgressText(0), "0 of 1 Pages");
  WriteJob("0001", 10, 2);
  EXPECT_TRUE(list_->Poll() & kPollChanged);
  EXPECT_EQ(list_->GetProgressText(0), "0 of 2 Pages");
}

TEST_F(JobListTest, CommandsOnAnEmptyListDoNothing) {
  EXPECT_EQ(list_->CancelJobs(kCancelUser, -1, nullptr), 0);
  EXPECT_EQ(list_->PauseResumeJobs(-1, nullptr), 0);
  EXPECT_EQ(list_->ReprintCurrentPage(), 0);
}

TEST_F(JobListTest, CancelActsOnTheRowsGiven) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  WriteJob("0003", 30);
  list_->Poll();
  const int rows[] = {2, 0, 7};
  EXPECT_EQ(list_->CancelJobs(kCancelUser, 3, rows), 1);
  EXPECT_EQ(Rows(), Names{"~OV0002.SJH"});
  EXPECT_FALSE(Exists("~OV0001.SJH") || Exists("~OV0003.SJH"));
  EXPECT_EQ(list_->TakeDepartures().size(), 2u);
}

// --- the printer's "NBPrint" value --------------------------------------------

class NBPrintTest : public SpoolFixture {
 protected:
  void SetValue(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              (std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter +
                               "\\PrinterDriverData")
                                  .c_str(),
                              0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "NBPrint", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
  }
  DWORD Value() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      (std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter +
                       "\\PrinterDriverData")
                          .c_str(),
                      0, KEY_READ, &key) != ERROR_SUCCESS)
      return 0xDEAD;
    DWORD v = 0xDEAD, size = 4;
    RegQueryValueExA(key, "NBPrint", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return v;
  }
};

// A job that printed but whose journal cannot be deleted (another process
// holds it) is never taken for a new job: not by this run's next poll, which
// knows it left (also when its leftover list cannot be written), nor by a
// later run, which finds it in its leftover list. Its departure says why
// its files stayed.
TEST_F(JobListTest, APrintedJobWhoseJournalStaysIsNeverPrintedAgain) {
  for (const bool list_writable : {true, false}) {
    SCOPED_TRACE(list_writable ? "its leftover list written" : "its leftover list cannot be written");
    TearDown();
    SetUp();
    WriteJob("0001", 10);
    // A folder in the list's place: the list cannot be written.
    if (!list_writable) {
      ASSERT_TRUE(CreateDirectoryA(SpoolPath("~OV0001.SJA").c_str(), nullptr));
    }
    HANDLE held = CreateFileA(SpoolPath("~OV0001.SJH").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto gone = PollUntilDeparted(*list_);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
    const std::string why =
        "its files could not be removed: " + SystemErrorText(ERROR_SHARING_VIOLATION, SpoolPath("~OV0001.SJH"));
    EXPECT_EQ(gone[0].reason.substr(0, why.size()), why) << gone[0].reason;
    EXPECT_EQ(gone[0].reason.find("its leftover list cannot be written") != std::string::npos, !list_writable)
        << gone[0].reason;
    EXPECT_TRUE(Exists("~OV0001.SJH"));
    EXPECT_FALSE(Exists("~OV0001.D01"));
    // The next poll finds no new job: the queue is empty.
    EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
    EXPECT_TRUE(list_->TakeDepartures().empty());
    EXPECT_TRUE(list_->every_job_printed());
    EXPECT_EQ(list_->troubles().size(), 1u) << "its reason is told at the end";

    if (list_writable) {
      // A later run: its start-up's leftover pass cannot delete the journal
      // either, and its queue passes over it.
      list_.reset();
      controller_ = std::make_unique<JobController>(kPrinter, "LPT1:", *engine_, *channel_, work_);
      reference_->CleanUpLeftovers();
      list_ = std::make_unique<TestJobList>(*reference_, *controller_, &mutexes_, nullptr);
      const int setups = work_.setups;
      EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
      EXPECT_EQ(work_.setups, setups) << "the job was started again";
      EXPECT_TRUE(list_->TakeDepartures().empty());
    }
    CloseHandle(held);
  }
}

// The finish of a job is taken from the "workers done" test made before its
// pages are read: a job whose workers end between the two (its last page
// counted just then) is seen finished at the next poll, with that page,
// never shown finished with its last page missing.
TEST_F(JobListTest, TheLastPageIsCountedBeforeTheJobFinishes) {
  work_.configure = [](JobSetup* s) {
    s->port_kind = kPortFile;
    s->own_output = false;
    s->output_name = "C:\\OUT\\report.prn";
  };
  work_.replay = [this](JobController& c) {
    Busy(c, release_);
    c.ReplayPageFinished();
    return kResultOk;
  };
  WriteJob("0001", 10);
  ASSERT_TRUE(PollUntil(*list_, [&] { return list_->GetStatusText(0) == "Printing"; }));
  bool once = true;
  list_->pages_read = [&] {
    if (!once) return;
    once = false;
    release_.Set();
    EXPECT_EQ(controller_->WaitForJobIdle(10000), 1);
  };
  const auto gone = PollUntilDeparted(*list_);
  EXPECT_FALSE(once) << "the hook never ran";
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
  EXPECT_EQ(gone[0].progress, "1 of 1 Pages");
}

// Started for a journal the front end still writes (no sheet yet, no end),
// the run waits for it, and prints it once its first sheet is there. One
// that ended without a sheet, or that lies outside its spool folder, is
// named with why, and not every job printed.
TEST_F(JobListTest, TheRunWaitsForItsOwnJournalAndNamesOneItCannotPrint) {
  auto run_for = [&](const std::string& path) {
    list_.reset();
    controller_ = std::make_unique<JobController>(kPrinter, "LPT1:", *engine_, *channel_, work_);
    reference_ = std::make_unique<JournalReader>(path);
    EXPECT_EQ(reference_->status(), kJournalOk);
    list_ = std::make_unique<TestJobList>(*reference_, *controller_, &mutexes_, nullptr);
  };
  {
    SCOPED_TRACE("still being written");
    journalwriter::Journal j = JobJournal("0007", 10, 0);
    j.end_document.clear();
    Write("~OV0007.SJH", journalwriter::JournalText(j));
    run_for(SpoolPath("~OV0007.SJH"));
    for (int i = 0; i < 5; ++i) ASSERT_NE(list_->Poll() & kPollQueueEmpty, kPollQueueEmpty) << i;
    EXPECT_TRUE(list_->TakeDepartures().empty());
    WriteJob("0007", 10);
    const auto gone = PollUntilDeparted(*list_);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].journal, "~OV0007.SJH");
    EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
    EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
    EXPECT_TRUE(list_->every_job_printed());
  }
  {
    SCOPED_TRACE("ended without a sheet");
    Write("~OV0007.SJH", journalwriter::JournalText(JobJournal("0007", 10, 0)));
    run_for(SpoolPath("~OV0007.SJH"));
    EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
    const auto told = list_->TakeDepartures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, JobOutcome::kNotStarted);
    EXPECT_EQ(told[0].reason, "its journal ended without a sheet");
    EXPECT_FALSE(list_->every_job_printed());
    EXPECT_EQ(list_->troubles().size(), 1u);
    EXPECT_TRUE(Exists("~OV0007.SJH")) << "not the queue's to delete";
    ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0007.SJH").c_str()));
  }
  {
    SCOPED_TRACE("outside its spool folder");
    ASSERT_TRUE(CreateDirectoryA("C:\\ELSEWHERE", nullptr));
    journalwriter::Journal j = JobJournal("0008", 10, 1);
    WriteJob(j, "0008");
    const std::string away = "C:\\ELSEWHERE\\~OV0008.SJH";
    ASSERT_TRUE(MoveFileA(SpoolPath("~OV0008.SJH").c_str(), away.c_str()));
    run_for(away);
    EXPECT_EQ(list_->Poll(), kPollQueueEmpty);
    const auto told = list_->TakeDepartures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].journal, "~OV0008.SJH");
    EXPECT_EQ(told[0].outcome, JobOutcome::kNotStarted);
    EXPECT_EQ(told[0].reason, "its journal does not lie in its spool folder (" + std::string(kSpool) + ")");
    EXPECT_FALSE(list_->every_job_printed());
  }
}

// A page drawn empty because its drawing-command file is missing says so,
// with why, when its job leaves.
TEST_F(JobListTest, APageDrawnEmptyIsSaidWithWhy) {
  WriteJob("0001", 10);
  ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0001.D01").c_str()));
  const auto gone = PollUntilDeparted(*list_);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].outcome, JobOutcome::kPrinted);
  EXPECT_EQ(gone[0].reason,
            "a page is drawn empty: " + SystemErrorText(ERROR_FILE_NOT_FOUND, SpoolPath("~OV0001.D01")));
  EXPECT_EQ(list_->troubles().size(), 1u);
}

// Who paused a job is kept on its entry: the person, the run (the printer
// error after a failure), or somebody else (the status monitor's pause, the
// spooler), whose pause the run waits out.
TEST_F(JobListTest, AnEntryKnowsWhoPausedIt) {
  work_.output = [this](JobController& c) {
    c.Pause();  // as the status monitor's pause does
    Busy(c, release_);
  };
  WriteJob("0001", 10);
  ASSERT_TRUE(PollUntil(*list_, [&] { return list_->GetJobCount() > 0 && (list_->GetEntryFlags(0) & kEntryPaused); }));
  EXPECT_EQ(list_->GetPauseOrigin(0), PauseOrigin::kElsewhere);
  EXPECT_FALSE(list_->WaitsForTheUser());
  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);  // the person resumes it
  EXPECT_EQ(list_->GetPauseOrigin(0), PauseOrigin::kNone);
  ASSERT_EQ(list_->PauseResumeJobs(0, nullptr), 1);  // and pauses it
  EXPECT_EQ(list_->GetPauseOrigin(0), PauseOrigin::kUser);
  ASSERT_EQ(list_->last_pauses().size(), 1u);
  EXPECT_EQ(list_->last_pauses()[0], (std::pair<std::string, bool>("Job 0001", true)));
  EXPECT_TRUE(list_->WaitsForTheUser());
  release_.Set();
}


TEST_F(NBPrintTest, AValueWithBit0Or1IsHeldAndSetBackToZero) {
  struct Case {
    DWORD stored;
    int loaded;
    bool restart_forbidden, preview_forbidden;
    DWORD after;
  } cases[] = {
      {1, 1, true, false, 0},
      {2, 1, false, true, 0},
      {7, 1, true, true, 0},
      {4, 0, false, false, 4},
      {0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetValue(c.stored);
    {
      NBPrintSetting setting;
      EXPECT_EQ(setting.Load(kPrinter), c.loaded);
      EXPECT_EQ(setting.IsSet(0x1), c.restart_forbidden);
      EXPECT_EQ(setting.IsSet(0x2), c.preview_forbidden);
      // Read once a run: a value held is not read again (another one is
      // written meanwhile); none held, the next job's start reads it.
      SetValue(c.loaded ? 4 : c.stored);
      EXPECT_EQ(setting.Load(kPrinter), c.loaded);
      EXPECT_EQ(setting.IsSet(0x1), c.restart_forbidden);
      EXPECT_EQ(setting.IsSet(0x2), c.preview_forbidden);
    }
#ifdef _WIN32
    // The reset goes through the real spooler, which knows no printer of
    // the tests' registry.
    continue;
#endif
    EXPECT_EQ(Value(), c.after);
  }
}

}  // namespace
}  // namespace varnokel::testing
