// The status-monitor link on the controller's monitor thread, with workers
// that hold the job open: the opening and progress items, the monitor's
// commands, the requests and their answers, and the jobs that have no
// monitor to answer them. The loops run at a few milliseconds a round; where
// a test plays the monitor itself it acts between two rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "controller/tests/controller_fixture.h"
#include "monitor/tests/monitor_fixture.h"
#include "monitor/monitor_launcher.h"
#include "monitor/monitor_link.h"
#include "monitor_setup.h"
#include "monitor/monitor_side.h"

namespace varnokel::testing {
namespace {

using Presence = JobController::MonitorPresence;

constexpr DWORD kJob = 7;

std::atomic<int32_t> g_now{1000};
int32_t TestClock() { return g_now.load(); }

uint32_t Word(const lumbrade::Store& s, uint32_t code, size_t index = 0) {
  const lumbrade::Item* item = lumbrade::FindItem(s, code);
  if (!item || item->value.size() < 4 * index + 4) return 0xFFFFFFFFu;
  const uint8_t* v = item->value.data() + 4 * index;
  return static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 | static_cast<uint32_t>(v[2]) << 16 |
         static_cast<uint32_t>(v[3]) << 24;
}

class MonitorLinkTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    install_ = std::make_unique<MonitorInstall>(root_);
    timing_.id_poll_ms = 2;
    timing_.round_ms = 5;
    work_.monitor = [this](JobController& c) { RunMonitorLink(c, timing_); };
    // The output side records the spooler's job and waits for the end.
    work_.output = [this](JobController& c) {
      if (before_id_) before_id_(c);
      c.SetOutputJobId(kJob);
      Hold(c);
    };
    work_.replay = [this](JobController& c) {
      Hold(c);
      return kResultOk;
    };
  }
  void TearDown() override {
    release_.Set();
    controller_.reset();
    install_.reset();
    ControllerFixture::TearDown();
  }

  // Until the job is stopped or the test releases it.
  void Hold(JobController& c) {
    HANDLE h[2] = {c.stop_event(), release_.handle()};
    WaitForMultipleObjects(2, h, FALSE, INFINITE);
  }

  // A stand-in of the replay worker's confirmation wait: raises the request
  // and waits until it is neither raised nor waiting; false on a stop, and
  // when nobody answers for ten seconds (the test then fails instead of
  // hanging).
  static bool ConfirmationWait(JobController& c, uint32_t raised, uint32_t waiting) {
    c.RaiseMonitorRequest(raised);
    const DWORD start = GetTickCount();
    while (c.GetStateFlags() & (raised | waiting)) {
      if (c.IsStopping() || GetTickCount() - start > 10000) return false;
      Sleep(1);
    }
    return true;
  }

  std::unique_ptr<MonitorInstall> install_;
  MonitorLinkTiming timing_;
  std::function<void(JobController&)> before_id_;
};

TEST_F(MonitorLinkTest, ScriptedMonitorPausesResumesAndCancels) {
  install_->Set(2, "until 101 = 1; pause; until 101 = 17; resume; until 101 = 1; cancel");
  std::atomic<uint32_t> origin{99}, code{99};
  std::atomic<bool> stopped{false};
  work_.replay = [&](JobController& c) {
    Hold(c);
    stopped = c.IsStopping() != 0;
    origin = c.GetStopOrigin();
    code = c.GetStopCode();
    return kResultOk;
  };
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(origin, static_cast<uint32_t>(kStopOutside));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(calls_->set_job[kReplayJobPause], 1);
  EXPECT_EQ(calls_->set_job[kReplayJobResume], 1);
  ASSERT_TRUE(MonitorInstall::WaitLog("end\n"));
  const std::string log = MonitorInstall::Log();
  const size_t pause = log.find("send 201 1\n"), paused = log.find("item 101 17\n"),
               resume = log.find("send 201 2\n"), running = log.find("item 101 1\n", paused),
               cancel = log.find("send 201 3\n");
  ASSERT_NE(cancel, std::string::npos) << log;
  EXPECT_LT(pause, paused);
  EXPECT_LT(paused, resume);
  EXPECT_LT(resume, running);
  EXPECT_LT(running, cancel);
}

// The test is the monitor: a command sent between two rounds acts in the
// next one.
TEST_F(MonitorLinkTest, CommandsActWithinOneRound) {
  install_->Set(2);
  struct Seen {
    uint32_t state;
    bool paused;
    bool stopping;
  };
  std::vector<Seen> seen;
  timing_.after_round = [&](int round) {
    const uint32_t flags = controller_->GetStateFlags();
    seen.push_back({Word(MonitorInstall::Store(kJob), 101), (flags & kJobPaused) != 0, (flags & kJobStopping) != 0});
    // Round 1 sends pause, 2 an unknown command, 3 resume, 4 a second
    // resume, 5 cancel; each is read by the round after.
    const uint32_t commands[] = {0, 1, 9, 2, 2, 3};
    if (round <= 5) MonitorInstall::Send(kJob, 201, commands[round]);
  };
  StartJob(BasicJournal());
  WaitFinished();
  ASSERT_GE(seen.size(), 6u);
  const Seen want[] = {{1, false, false},    {0x11, true, false}, {0x11, true, false},
                       {1, false, false},    {1, false, false},   {1, false, true}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(seen[i].state, want[i].state);
    EXPECT_EQ(seen[i].paused, want[i].paused);
    EXPECT_EQ(seen[i].stopping, want[i].stopping);
  }
  EXPECT_EQ(calls_->set_job[kReplayJobPause], 1);
  EXPECT_EQ(calls_->set_job[kReplayJobResume], 1);
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopOutside));
}

// Item 203 gets the request once; the worker waits until the monitor's mask
// no longer lists it, whatever the monitor says before that.
TEST_F(MonitorLinkTest, RequestHandshake) {
  install_->Set(2);
  std::atomic<bool> answered{false};
  work_.replay = [&](JobController& c) {
    answered = ConfirmationWait(c, 0x40000, 0x200);
    Hold(c);
    return kResultOk;
  };
  struct Seen {
    uint32_t flags;
    uint32_t request, sets;
    bool answered;
  };
  std::vector<Seen> seen;
  timing_.after_round = [&](int round) {
    const lumbrade::Store s = MonitorInstall::Store(kJob);
    const lumbrade::Item* item = lumbrade::FindItem(s, 203);
    seen.push_back({controller_->GetStateFlags() & 0x40200, item ? Word(s, 203) : 0, item ? item->sets : 0,
                    answered.load()});
    // The monitor lists the request as open twice, then drops it.
    if (round == 1 || round == 2) MonitorInstall::Send(kJob, 203, 1);
    if (round == 3) MonitorInstall::Send(kJob, 203, 0);
    if (round == 5) release_.Set();
  };
  StartJob(BasicJournal());
  WaitFinished();
  ASSERT_GE(seen.size(), 4u);
  // Raised before the link had connected, forwarded in the first round,
  // waiting while listed, answered in the round that reads the new mask.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(seen[i].flags, 0x200u);
    EXPECT_EQ(seen[i].request, 1u);
    EXPECT_EQ(seen[i].sets, 1u);
    EXPECT_FALSE(seen[i].answered);
  }
  EXPECT_EQ(seen[3].flags, 0u);
  EXPECT_EQ(seen[3].sets, 1u);
  EXPECT_TRUE(answered);
}

TEST_F(MonitorLinkTest, ScriptedMonitorConfirms) {
  install_->Set(2, "confirm 4");
  std::atomic<bool> answered{false};
  work_.replay = [&](JobController& c) {
    answered = ConfirmationWait(c, 0x10000, 0x80);
    return kResultOk;
  };
  work_.output = [](JobController& c) { c.SetOutputJobId(kJob); };
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_TRUE(answered);
  ASSERT_TRUE(MonitorInstall::WaitLog("end\n"));
  const std::string log = MonitorInstall::Log();
  EXPECT_LT(log.find("request 4\n"), log.find("confirm 4\n")) << log;
}

// Where nobody can answer, the request is answered at once or as soon as
// the link knows there is no monitor; the job never waits for one.
TEST_F(MonitorLinkTest, NoMonitorAnswersAtOnce) {
  struct Case {
    const char* name;
    DWORD mode;  // 0: none installed
    int setting;
    bool file_output;
    const char* script;
  };
  const Case cases[] = {
      {"no monitor for the printer", 0, 2, false, ""},
      {"mode 1 and the job does not ask for it", 1, 0, false, ""},
      {"output to a file", 2, 2, true, ""},
      {"a program that ends at once", 2, 2, false, "exit 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install_->Set(c.mode ? c.mode : 2, c.script);
    if (!c.mode) monitorinfo::RemoveMonitor(kPrinter);
    std::atomic<int> answered{0};
    work_.configure = [&](JobSetup* s) {
      s->monitor_value = c.setting;
      if (c.file_output) {
        s->own_output = false;
        s->port_kind = kPortFile;
        s->output_name = "C:\\out.prn";
      }
    };
    work_.replay = [&](JobController& ctl) {
      answered += ConfirmationWait(ctl, 0x20000, 0x100);
      answered += ConfirmationWait(ctl, 0x10000, 0x80);
      return kResultOk;
    };
    work_.output = [](JobController& ctl) { ctl.SetOutputJobId(kJob); };
    StartJob(BasicJournal());
    WaitFinished();
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(controller_->GetStateFlags(), 0u);
  }
}

TEST_F(MonitorLinkTest, MonitorThatDiesMidJob) {
  install_->Set(2, "until 101 = 1; exit 3");
  std::atomic<bool> gone{false}, answered{false};
  work_.replay = [&](JobController& c) {
    // Until the link has seen its program end.
    for (int i = 0; i < 20000 && MonitorSide(c).GetMonitorPresence() != Presence::kAbsent; ++i) Sleep(1);
    gone = MonitorSide(c).GetMonitorPresence() == Presence::kAbsent;
    answered = ConfirmationWait(c, 0x10000, 0x80);
    return kResultOk;
  };
  work_.output = [](JobController& c) {
    c.SetOutputJobId(kJob);
    // Some progress after the monitor died still goes to the store.
    c.CountPageSent();
    Sleep(20);
  };
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_TRUE(gone);
  EXPECT_TRUE(answered);
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
  // The link ended as after any job: no store, no command file.
  EXPECT_EQ(GetFileAttributesA(MonitorInstall::StorePath(kJob).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(MonitorInstall::CommandFilesLeft(), 0);
  EXPECT_EQ(MonitorInstall::Log().find("end\n"), std::string::npos);
}

TEST_F(MonitorLinkTest, MonitorThatCannotStartStopsTheJobOnce) {
  install_->Set(3);
  std::atomic<uint32_t> origin{99}, code{0};
  work_.replay = [&](JobController& c) {
    Hold(c);
    origin = c.GetStopOrigin();
    code = c.GetStopCode();
    return kResultOk;
  };
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_EQ(origin, static_cast<uint32_t>(kStopMonitor));
  EXPECT_EQ(code, kMonitorStartFailed);
  EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
}

TEST_F(MonitorLinkTest, JobInItsPreviewHasNoIdentifierYet) {
  work_.monitor = [](JobController&) {};
  work_.configure = [](JobSetup* s) { s->preview = true; };
  std::atomic<DWORD> during{99}, after{0};
  work_.output = [&](JobController& c) {
    c.SetOutputJobId(kJob);
    during = MonitorSide(c).GetSpoolerJobId();
    c.PreviewEndedWithPrinting();
    after = MonitorSide(c).GetSpoolerJobId();
  };
  work_.replay = [](JobController&) { return kResultOk; };
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_EQ(during, 0u);
  EXPECT_EQ(after, kJob);
}

TEST_F(MonitorLinkTest, JobThatEndsBeforeItsIdentifierLoadsNothing) {
  install_->Set(2);
  work_.replay = [](JobController&) { return kResultOk; };
  work_.output = [](JobController&) {};
  StartJob(BasicJournal());
  WaitFinished();
  EXPECT_EQ(MonitorInstall::Log(), "");
  EXPECT_EQ(GetFileAttributesA(lumbrade::StoreFolder(kPrinter).c_str()), INVALID_FILE_ATTRIBUTES);
}

// The link's pauses (waiting for the spooler's job, between rounds) end when
// the replay and output sides are done, so that they never hold up the
// job's end: here each pause is 30 s, and the job must be idle long before.
TEST_F(MonitorLinkTest, ItsPausesEndWithTheJob) {
  struct Case {
    const char* name;
    bool spooler_job;  // with a job id (and a monitor): the item loop's pause
  } cases[] = {{"waiting for the spooler's job", false}, {"between two rounds", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.spooler_job) install_->Set(2);
    timing_.id_poll_ms = k.spooler_job ? 2 : 30000;
    timing_.round_ms = 30000;
    std::atomic<int> rounds{0};
    timing_.after_round = [&](int) { ++rounds; };
    // Both sides are held until the test lets them go (or the job stops).
    ResetEvent(release_.handle());
    work_.output = [&](JobController& c) {
      if (k.spooler_job) c.SetOutputJobId(kJob);
      Hold(c);
    };
    work_.replay = [&](JobController& c) {
      Hold(c);
      return kResultOk;
    };
    StartJob(BasicJournal());
    if (k.spooler_job) {
      // The item loop has begun its pause.
      for (int i = 0; i < 10000 && rounds == 0; ++i) Sleep(1);
      ASSERT_EQ(rounds, 1);
    } else {
      Sleep(50);
    }
    release_.Set();
    EXPECT_EQ(controller_->WaitForJobIdle(10000), 1);
    WaitFinished();
  }
}

// The opening items, and the progress items against the estimator's figures
// worked out by hand: 1 of 4 pages sent 100 seconds after the start of a
// complete journal gives 250 per mille and 100 * 1000 / 250 - 100 = 300
// seconds to go.
TEST_F(MonitorLinkTest, OpeningAndProgressItems) {
  install_->Set(2);
  Write("~OV0001.P01", "papers=9,2,5,260\n");
  journalwriter::Journal j = BasicJournal();
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", ""}}},
              {"~OV0001.P02", {{"~OV0001.D02", ""}}},
              {"~OV0001.P03", {{"~OV0001.D03", ""}}},
              {"~OV0001.P04", {{"~OV0001.D04", ""}}}};
  for (const char* p : {"~OV0001.P02", "~OV0001.P03", "~OV0001.P04"}) Write(p, "");
  MonitorSide(*controller_).SetProgressClock(TestClock);
  g_now = 1000;
  work_.configure = [&](JobSetup* s) { s->start_time = j.start_time; };
  before_id_ = [](JobController& c) {
    c.RefreshSheets();
    c.CountPageSent();
    g_now = 1100;
  };
  lumbrade::Store first;
  timing_.after_round = [&](int round) {
    if (round == 1) first = MonitorInstall::Store(kJob);
    if (round == 2) release_.Set();
  };
  StartJob(j);
  WaitFinished();

  // Every item is there before it is read.
  for (uint32_t code : {1u, 2u, 21u, 101u, 102u, 103u, 104u})
    ASSERT_NE(lumbrade::FindItem(first, code), nullptr) << "item " << code;
  EXPECT_EQ(lumbrade::FindItem(first, 1)->value, (std::vector<uint8_t>{'R', 'e', 'p', 'o', 'r', 't', ' ', '1', 0}));
  // 2026-12-02 (a Wednesday, day 2) 15:09:30.5.250 as the journal gives it.
  EXPECT_EQ(lumbrade::FindItem(first, 2)->value,
            (std::vector<uint8_t>{0xEA, 0x07, 12, 0, 2, 0, 15, 0, 9, 0, 30, 0, 5, 0, 250, 0}));
  // Option 25's third, fourth and first integers.
  EXPECT_EQ(lumbrade::FindItem(first, 21)->value, (std::vector<uint8_t>{5, 0, 4, 1, 9, 0}));
  for (uint32_t code : {1u, 2u, 21u}) EXPECT_EQ(lumbrade::FindItem(first, code)->publishes, 1u) << code;
  // Item 101: published with the opening items, then rewritten every round
  // without being published.
  EXPECT_EQ(lumbrade::FindItem(first, 101)->publishes, 1u);
  EXPECT_EQ(lumbrade::FindItem(first, 101)->sets, 2u);
  EXPECT_EQ(Word(first, 102, 0), 1u);
  EXPECT_EQ(Word(first, 102, 1), 4u);
  EXPECT_EQ(Word(first, 103, 0), 250u);
  EXPECT_EQ(Word(first, 103, 1), 1000u);
  EXPECT_EQ(Word(first, 104), 300u);
  for (uint32_t code : {102u, 103u, 104u}) EXPECT_EQ(lumbrade::FindItem(first, code)->publishes, 1u) << code;
}

}  // namespace
}  // namespace varnokel::testing
