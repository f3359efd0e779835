// A job controller whose job previews: the preview library stand-in OV650PV
// (and two copies of it that lack an entry) installed, driver item 24
// naming it, the stand-in's script and log, and a replay worker that runs
// the preview and keeps what it ended with.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "controller/tests/controller_fixture.h"
#include "preview/tests/preview_script.h"
#include "preview/preview_session.h"

namespace varnokel::testing {

class PreviewFixture : public ControllerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the job of the journal with the preview flag; the replay worker
  // runs the preview (polling every 5 ms) and keeps its outcome.
  void StartPreviewJob(const journalwriter::Journal& journal);
  // Waits until the replay worker's preview run and the destruction of its
  // preview are over: false when that took more than a minute.
  [[nodiscard]] bool WaitPreviewDone();

  // Each sheet of the journal with a property file of this text.
  journalwriter::Journal JournalOf(const std::vector<std::string>& sheet_properties, bool complete = true);

  // Forgets the last preview's end, before the next job is started.
  void ExpectNextPreview() {
    ResetEvent(preview_done_.handle());
    ResetEvent(run_over_.handle());
  }

  PreviewOutcome outcome_;
  bool thread_started_ = false;
  // Whether the preview had ended by itself when the run was over (it is
  // then destroyed; one that has not ended within 10 s is destroyed too).
  bool ended_when_run_over_ = false;
  Signal preview_done_;
  // Set when the run is over, before the worker waits for the preview to end.
  Signal run_over_;
};

}  // namespace varnokel::testing
