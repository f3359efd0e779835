/*
 * Runs a preview inside the job's replay step and hands its result to the test thread. SetUp fills
 * work_ with two lambdas: one turns the preview flag on, the other runs the preview, waits for its
 * session to end and destroys it. The worker signals twice, run_over_ when RunPreview returns and
 * preview_done_ after outcome_ is stored, so a test reads the results after WaitPreviewDone.
 */
#include "preview/tests/preview_fixture.h"

#include "sorvenic_store.h"

namespace varnokel::testing {

void PreviewFixture::SetUp() {
  ControllerFixture::SetUp();
  for (const char* m : {"OV650PV", "PreviewInitOnly", "PreviewStartOnly"})
    root_.InstallModule(std::string(m) + ".so");
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemPreviewLibrary, "OV650PV"), ERROR_SUCCESS);
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemHelpBase, "ORVIKHLP"), ERROR_SUCCESS);
  work_.configure = [](JobSetup* setup) { setup->preview = true; };
  work_.replay = [this](JobController& c) {
    std::unique_ptr<PreviewSession> session;
    PreviewTiming timing;
    timing.poll_ms = 5;
    const PreviewOutcome outcome = RunPreview(c, *engine_, &session, timing);
    run_over_.Set();
    thread_started_ = session && session->thread_started();
    ended_when_run_over_ = false;
    // 5000 polls 2 ms apart give about ten seconds; the assignment in the condition leaves the
    // loop once the session has ended. Without a session the flag stays false.
    for (int i = 0; session && i < 5000 && !(ended_when_run_over_ = session->IsEnded()); ++i) Sleep(2);
    // The worker destroys the preview when it has finished with the job.
    session.reset();
    outcome_ = outcome;
    preview_done_.Set();
    return outcome.result;
  };
}

void PreviewFixture::TearDown() {
  // A test that failed half-way may leave its job waiting for a preview
  // nobody closes: it is stopped, so that the test ends.
  if (HasFailure()) controller_->StopJob(kStopUser, 1);
  WaitFinished();
  ForgetPreviewScript();
  ControllerFixture::TearDown();
}

void PreviewFixture::StartPreviewJob(const journalwriter::Journal& journal) { StartJob(journal); }

bool PreviewFixture::WaitPreviewDone() { return WaitForSingleObject(preview_done_.handle(), 60000) == WAIT_OBJECT_0; }

journalwriter::Journal PreviewFixture::JournalOf(const std::vector<std::string>& sheet_properties, bool complete) {
  journalwriter::Journal j = BasicJournal();
  j.sheets.clear();
  for (size_t i = 0; i < sheet_properties.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string p = "~OV0001.P0" + n, d = "~OV0001.D0" + n;
    // A file that already exists keeps its content, so the text passed for that sheet is then not
    // used.
    if (!Exists(p)) Write(p, sheet_properties[i]);
    if (!Exists(d)) Write(d, "DO");
    j.sheets.push_back({p, {{d, "DIB:0,MONO:0"}}});
  }
  j.end_document = complete ? "End" : "";
  return j;
}

}  // namespace varnokel::testing
