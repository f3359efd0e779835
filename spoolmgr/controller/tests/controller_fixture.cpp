#include "controller/tests/controller_fixture.h"

namespace varnokel::testing {

bool ScriptedWork::SetUpJob(JobController& controller, const char* journal, JobSetup* setup) {
  ++setups;
  if (fail_setup) return false;
  setup->journal_path = journal;
  setup->document_name = "Report 1";
  setup->output_name = "LPT1:";
  const OutputModeRecord mode{kOutputModeVersion, 2};
  // The controller hears the engine's progress, as job start arranges.
  const ReplayJobParams params{16, "C:\\SPOOL\\~OV0001.OBJ", &mode, static_cast<ReplayProgressSink*>(&controller)};
  setup->replay_job = engine->CreateJob(kPrinter, &params);
  setup->properties = std::make_unique<PropertiesBinding>(kPrinter);
  if (configure) configure(setup);
  return true;
}

void ControllerFixture::SetUp() {
  ReplayFixture::SetUp();
  work_.engine = engine_.get();
  channel_ = std::make_unique<SpoolChannelBinding>();
  ASSERT_TRUE(channel_->loaded());
  controller_ = std::make_unique<JobController>(kPrinter, "LPT1:", *engine_, *channel_, work_);
  ASSERT_TRUE(controller_->valid());
}

void ControllerFixture::TearDown() {
  controller_.reset();
  channel_.reset();
  ReplayFixture::TearDown();
}

void ControllerFixture::WriteJournal(const journalwriter::Journal& journal) {
  Write("~OV0001.SJH", journalwriter::JournalText(journal));
}

void ControllerFixture::StartJob(const journalwriter::Journal& journal) {
  WriteJournal(journal);
  ASSERT_EQ(controller_->StartJob(JournalPath().c_str()), 1);
}

void ControllerFixture::HoldWorkers() {
  auto hold = [this](JobController& c) {
    HANDLE h[2] = {c.stop_event(), release_.handle()};
    WaitForMultipleObjects(2, h, FALSE, INFINITE);
  };
  work_.replay = [hold](JobController& c) {
    hold(c);
    return kResultOk;
  };
  work_.output = hold;
  work_.monitor = hold;
}

void ControllerFixture::WaitFinished() {
  // The user interface asks every two seconds; here as often as it likes.
  // A job that does not end within a minute fails the test, and is
  // stopped so that the test goes on to its end.
  const DWORD start = GetTickCount();
  while (!controller_->IsJobFinished()) {
    if (GetTickCount() - start > kFinishLimitMs) {
      ADD_FAILURE() << "the job did not finish within " << kFinishLimitMs << " ms";
      controller_->StopJob(kStopUser, 0xDEAD);
      if (controller_->WaitForJobIdle(kFinishLimitMs)) controller_->IsJobFinished();
      return;
    }
    Sleep(1);
  }
}

}  // namespace varnokel::testing
