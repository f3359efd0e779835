// The spooler's own job of the print job as the controller follows and
// controls it, over the spool channel's queue store, and the printer query.
#include <gtest/gtest.h>

#include "controller/tests/controller_fixture.h"
#include "job_store.h"
#include "records/channel_records.h"

namespace varnokel::testing {
namespace {

class SpoolerJobTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    HoldWorkers();
  }
  void TearDown() override {
    release_.Set();
    WaitFinished();
    ControllerFixture::TearDown();
  }
};

TEST_F(SpoolerJobTest, FollowingTheSpoolersJob) {
  struct Step {
    const char* what;
    int set_status;  // -1: the job is gone from the queue
    uint32_t flags;
    DWORD last_command;
  } steps[] = {
      {"paused in the queue", channel_record::kJobPaused, kJobActive | kJobPaused, channel_record::kJobControlPause},
      {"still paused", channel_record::kJobPaused, kJobActive | kJobPaused, channel_record::kJobControlPause},
      {"resumed in the queue", 0, kJobActive, channel_record::kJobControlResume},
      {"gone from the queue", -1, kJobActive, channel_record::kJobControlResume},
      {"deleted in the queue", channel_record::kJobDeleting, kJobActive | kJobStopping, channel_record::kJobControlResume},
  };
  work_.configure = [](JobSetup* s) { s->follow_spooler_job = true; };
  StartJob(BasicJournal());
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, 0), ERROR_SUCCESS);
  // No job id yet: nothing is asked.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, channel_record::kJobPaused), ERROR_SUCCESS);
  controller_->FollowSpoolerJob();
  EXPECT_EQ(controller_->GetStateFlags(), kJobActive);
  controller_->SetOutputJobId(5);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.set_status < 0)
      ASSERT_EQ(hadrumel::RemoveQueueJob(kPrinter, 5), ERROR_SUCCESS);
    else
      ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, static_cast<DWORD>(s.set_status)), ERROR_SUCCESS);
    controller_->FollowSpoolerJob();
    EXPECT_EQ(controller_->GetStateFlags(), s.flags);
    if (s.set_status >= 0) {
      EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 5).last_command, s.last_command);
    }
  }
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopOutside));
  EXPECT_EQ(controller_->GetStopCode(), 0u);
  EXPECT_EQ(calls_->set_job[kReplayJobPause], 1);
  EXPECT_EQ(calls_->set_job[kReplayJobResume], 1);
  EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
}

TEST_F(SpoolerJobTest, PausingHereControlsTheSpoolersJobAndFollowingOffIgnoresIt) {
  StartJob(BasicJournal());
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 8, 0), ERROR_SUCCESS);
  controller_->SetOutputJobId(8);
  EXPECT_EQ(controller_->Pause(), 1);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 8).status, channel_record::kJobPaused);
  EXPECT_EQ(controller_->Resume(), 1);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 8).status, 0u);
  DWORD status = 0;
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 8, channel_record::kJobDeleting), ERROR_SUCCESS);
  EXPECT_EQ(controller_->GetSpoolerJobStatus(&status), 1);
  EXPECT_EQ(status, channel_record::kJobDeleting);
  controller_->FollowSpoolerJob();  // following is off
  EXPECT_EQ(controller_->GetStateFlags(), kJobActive);
  ASSERT_EQ(hadrumel::RemoveQueueJob(kPrinter, 8), ERROR_SUCCESS);
  EXPECT_EQ(controller_->GetSpoolerJobStatus(&status), 0);
}

// Cancelled while paused, the job is cleared with the spooler's job resumed:
// it was paused only for this job.
TEST_F(SpoolerJobTest, AJobCancelledWhilePausedResumesTheSpoolersJob) {
  StartJob(BasicJournal());
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 9, 0), ERROR_SUCCESS);
  controller_->SetOutputJobId(9);
  EXPECT_EQ(controller_->Pause(), 1);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 9).status, channel_record::kJobPaused);
  controller_->StopJob(kStopUser, 1);
  release_.Set();
  WaitFinished();
  EXPECT_EQ(controller_->GetStateFlags(), 0u);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 9).status, 0u);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 9).last_command, channel_record::kJobControlResume);
  EXPECT_EQ(calls_->set_job[kReplayJobResume], 1);
}

// A port serves every printer that prints to it: the job's printer is the
// journal's, and every printer call of the job goes to it, not to the
// printer the program started with.
TEST_F(SpoolerJobTest, TheJobsPrinterIsItsJournalsForEveryPrinterCall) {
  constexpr char kSecond[] = "ORVIK Second";
  hadrumel::QueuePrinter direct;
  direct.attributes = channel_record::kPrinterDirect;
  ASSERT_EQ(hadrumel::SetQueuePrinter(kSecond, direct), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
  work_.configure = [&](JobSetup* s) {
    s->printer = kSecond;
    s->follow_spooler_job = true;
  };
  StartJob(BasicJournal());
  char name[64];
  uint32_t size = sizeof(name);
  ASSERT_EQ(controller_->GetPrinterName(name, &size), 1);
  EXPECT_STREQ(name, kSecond);
  EXPECT_EQ(controller_->GetPrinterAttributes(), channel_record::kPrinterDirect);
  // Both printers have a job 4: only the second's is the job's.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 4, 0), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetQueueJob(kSecond, 4, 0), ERROR_SUCCESS);
  controller_->SetOutputJobId(4);
  EXPECT_EQ(controller_->Pause(), 1);
  EXPECT_EQ(hadrumel::ReadQueueJob(kSecond, 4).status, channel_record::kJobPaused);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 4).status, 0u);
  EXPECT_EQ(controller_->Resume(), 1);
  EXPECT_EQ(hadrumel::ReadQueueJob(kSecond, 4).last_command, channel_record::kJobControlResume);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 4).last_command, 0u);
  // Followed there: the first printer's job paused changes nothing.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 4, channel_record::kJobPaused), ERROR_SUCCESS);
  controller_->FollowSpoolerJob();
  EXPECT_EQ(controller_->GetStateFlags(), kJobActive);
  ASSERT_EQ(hadrumel::SetQueueJob(kSecond, 4, channel_record::kJobDeleting), ERROR_SUCCESS);
  controller_->FollowSpoolerJob();
  EXPECT_EQ(controller_->GetStateFlags(), kJobActive | kJobStopping);
  // Cleared while paused: the resume goes to the job's printer too.
  release_.Set();
  WaitFinished();
  ResetEvent(release_.handle());
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 6, 0), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetQueueJob(kSecond, 6, 0), ERROR_SUCCESS);
  StartJob(BasicJournal());
  controller_->SetOutputJobId(6);
  EXPECT_EQ(controller_->Pause(), 1);
  controller_->StopJob(kStopUser, 1);
  release_.Set();
  WaitFinished();
  EXPECT_EQ(hadrumel::ReadQueueJob(kSecond, 6).last_command, channel_record::kJobControlResume);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 6).last_command, 0u);
}

TEST_F(SpoolerJobTest, PrinterAttributesThroughTheControllersChannel) {
  hadrumel::QueuePrinter q;
  q.attributes = channel_record::kPrinterDirect | 0x40;
  ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, q), ERROR_SUCCESS);
  EXPECT_EQ(controller_->GetPrinterAttributes(), 0x42u);
  JobController nameless("", "LPT1:", *engine_, *channel_, work_);
  EXPECT_EQ(nameless.GetPrinterAttributes(), 1u);  // the printer cannot be opened
}

}  // namespace
}  // namespace varnokel::testing
