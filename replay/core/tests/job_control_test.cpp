// Stop, pause and resume: the state table, and a drawing thread that waits
// while another thread pauses, resumes and stops its job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "job_control.h"
#include "replay_exception.h"
#include "status.h"

namespace tessaril::testing {
namespace {

// Checks the job states in two ways: the table drives a JobControl directly on one thread, and the
// fixture runs ReplayDrawSheet on a second thread. There two one-shot promises fix the order: the
// drawing thread announces band 1 and parks, StartSheet returns, the test sets the job, and go_
// lets the sheet run on. The new state is thus in place before the band loop continues, and the
// future brings back the result with that thread's status.
struct StateCase {
  const char* name;
  int before;  // value set first (-1: none)
  int value;
  bool throws;
  JobControlState state;
  bool signalled;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class JobControlStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(JobControlStates, Transition) {
  const StateCase& c = GetParam();
  JobControl control;
  EXPECT_EQ(control.state(), kJobRunning);
  EXPECT_TRUE(control.Signalled()) << "made signalled";
  if (c.before >= 0) control.SetJob(c.before);
  // A refused value must leave the control as it was, so state and signal are checked after a
  // throw too: in row Two, 3 pauses, 2 throws, and the control is still paused and unsignalled.
  if (c.throws) {
    EXPECT_THROW(control.SetJob(c.value), ReplayException::OutOfRange);
  } else {
    control.SetJob(c.value);
  }
  EXPECT_EQ(control.state(), c.state);
  EXPECT_EQ(control.Signalled(), c.signalled);
  SetThreadStatus(kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobControlStates,
    ::testing::Values(StateCase{"Run", -1, 0, false, kJobRunning, true},
                      StateCase{"Stop", -1, 1, false, kJobStopped, true},
                      StateCase{"Pause", -1, 3, false, kJobPaused, false},
                      StateCase{"Resume", 3, 4, false, kJobRunning, true},
                      StateCase{"RunAfterPause", 3, 0, false, kJobRunning, true},
                      StateCase{"StopWhilePaused", 3, 1, false, kJobStopped, true},
                      StateCase{"PauseLeavesStopAlone", 1, 3, false, kJobStopped, true},
                      StateCase{"ResumeLeavesStopAlone", 1, 4, false, kJobStopped, true},
                      StateCase{"RunAfterStop", 1, 0, false, kJobRunning, true},
                      StateCase{"Two", 3, 2, true, kJobPaused, false},
                      StateCase{"Five", -1, 5, true, kJobRunning, true},
                      StateCase{"Negative", 1, -1, true, kJobStopped, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobControl, WaitReturnsTheStateAfterTheEvent) {
  JobControl control;
  EXPECT_EQ(control.Wait(), kJobRunning);
  // Stopping leaves the event signalled, so Wait returns at once; after a pause this single thread
  // would block with nobody to wake it.
  control.SetJob(kReplayJobStop);
  EXPECT_EQ(control.Wait(), kJobStopped);
}

// A drawing thread in ReplayDrawSheet stops at band 1 until the test has set
// the job from this thread; then the test steers it on.
class PauseFromAnotherThread : public WithFakeDocument {
 protected:
  void SetUp() override {
    WithFakeDocument::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this check must come
    // before doc_ is used.
    if (HasFatalFailure()) return;
    doc_->bands = 4;
    doc_->before_band = [this](int band) {
      // Band 0 goes through unhindered, which is why the tests find one band drawn while the sheet
      // is held.
      if (band != 1) return;
      at_band_1_.set_value();
      go_.get_future().wait();
    };
  }
  // Starts the sheet on a drawing thread; returns once it has reached band 1.
  std::future<std::pair<int, ReplayStatus>> StartSheet() {
    // launch::async forces a real thread; a deferred call would not start until get(), and the
    // wait for band 1 below would never end.
    auto done = std::async(std::launch::async, [this] {
      // A marker value, so that kStatusOk at the end shows the status was written during the call;
      // it is read back on this same thread because each thread has its own.
      SetThreadStatus(77);
      const int result = ReplayDrawSheet(job_, nullptr, nullptr);
      return std::make_pair(result, ReplayGetLastStatus(engine_));
    });
    at_band_1_.get_future().wait();
    return done;
  }
  static bool StillWaiting(std::future<std::pair<int, ReplayStatus>>& f) {
    return f.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
  }

  std::promise<void> at_band_1_;
  std::promise<void> go_;
};

TEST_F(PauseFromAnotherThread, PauseBlocksTheBandLoopUntilResume) {
  auto done = StartSheet();
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobPause), 1);
  go_.set_value();
  EXPECT_TRUE(StillWaiting(done)) << "the drawing thread waits on the job's event";
  EXPECT_EQ(doc_->bands_drawn, 1);
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobResume), 1);
  const auto [result, status] = done.get();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(doc_->bands_drawn, 4);
}

TEST_F(PauseFromAnotherThread, StopWakesAPausedSheetWhichEndsWithZero) {
  auto done = StartSheet();
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobPause), 1);
  go_.set_value();
  EXPECT_TRUE(StillWaiting(done));
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobStop), 1);
  const auto [result, status] = done.get();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, kStatusOk) << "a stopped sheet is no failure";
  EXPECT_EQ(doc_->bands_drawn, 1);
  EXPECT_EQ(job_->control().state(), kJobStopped) << "stop stays until the next sheet";
}

TEST_F(PauseFromAnotherThread, ResumeAfterStopDoesNotRestartTheSheet) {
  auto done = StartSheet();
  // Both calls come while the drawing thread is parked, so the band loop meets only their outcome,
  // a job that is still stopped.
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobStop), 1);
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobResume), 1);
  go_.set_value();
  EXPECT_EQ(done.get().first, 0);
  EXPECT_EQ(doc_->bands_drawn, 1);
}

TEST_F(PauseFromAnotherThread, UnknownStateFromAnotherThreadLeavesThePause) {
  auto done = StartSheet();
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobPause), 1);
  go_.set_value();
  EXPECT_EQ(ReplaySetJob(job_, 2), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  EXPECT_TRUE(StillWaiting(done)) << "still paused";
  // Without this the sheet would stay paused and get() would never return.
  ReplaySetJob(job_, kReplayJobResume);
  EXPECT_EQ(done.get().first, 1);
}

}  // namespace
}  // namespace tessaril::testing
