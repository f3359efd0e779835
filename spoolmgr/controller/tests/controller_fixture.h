// A job controller over the tests' replay engine, with worker bodies and a
// job start that each test writes itself.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "controller/job_controller.h"
#include "tests/replay_fixture.h"

namespace varnokel::testing {

// A manual-reset event: one side sets it, the other waits for it.
class Signal {
 public:
  Signal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Signal() { CloseHandle(event_); }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Set() { SetEvent(event_); }
  // Waits until it is set, at most a minute: a wait that never ends fails
  // the test instead of hanging it.
  bool Wait(DWORD ms = 60000) {
    if (WaitForSingleObject(event_, ms) == WAIT_OBJECT_0) return true;
    ADD_FAILURE() << "a signal was not set within " << ms << " ms";
    return false;
  }
  bool IsSet() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
  HANDLE handle() const { return event_; }

 private:
  HANDLE event_;
};

class ScriptedWork : public JobWork {
 public:
  std::function<void(JobSetup*)> configure;  // after the defaults
  std::function<bool(JobSetup*)> choose = [](JobSetup*) { return true; };
  std::function<uint32_t(JobController&)> replay = [](JobController&) { return kResultOk; };
  std::function<void(JobController&)> output = [](JobController&) {};
  std::function<void(JobController&)> monitor = [](JobController&) {};
  std::atomic<int> setups{0}, replays{0}, outputs{0}, monitors{0};
  const ReplayEngineBinding* engine = nullptr;
  bool fail_setup = false;

  bool SetUpJob(JobController&, const char* journal, JobSetup* setup) override;
  bool ChooseOutputFile(JobController&, JobSetup* setup) override { return choose(setup); }
  uint32_t RunReplay(JobController& c) override {
    ++replays;
    return replay(c);
  }
  void RunOutput(JobController& c) override {
    ++outputs;
    output(c);
  }
  void RunMonitor(JobController& c) override {
    ++monitors;
    monitor(c);
  }
};

class ControllerFixture : public ReplayFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the journal and starts its job; the path is the spool folder's
  // "~OV0001.SJH".
  void StartJob(const journalwriter::Journal& journal);
  void WriteJournal(const journalwriter::Journal& journal);
  // Asks IsJobFinished until the job's three workers are idle; a job that
  // does not finish in time fails the test and is stopped.
  void WaitFinished();
  static constexpr DWORD kFinishLimitMs = 60000;
  // Workers that stay inside their work until the job stops or the test
  // sets release_.
  void HoldWorkers();

  static std::string JournalPath() { return SpoolPath("~OV0001.SJH"); }

  ScriptedWork work_;
  Signal release_;
  std::unique_ptr<SpoolChannelBinding> channel_;
  std::unique_ptr<JobController> controller_;
};

}  // namespace varnokel::testing
