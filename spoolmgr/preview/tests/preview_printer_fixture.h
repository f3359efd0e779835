// The sample printer with every real module of a print job and the preview
// library stand-in installed, a sample job spooled for it, and a job
// controller that has started the job; a preview of it can be opened and
// held open (its library waits for its user) while a test calls the
// preview's callbacks as the library would. The test program exports the
// progress callback (ordinal 100) itself, with a hook for the tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/job_controller.h"
#include "platform/testing.h"
#include "preview/preview_session.h"
#include "sample_jobs.h"

namespace quillent {
class PropertyAccessor;
}

namespace varnokel::testing {

// Called after every progress call of the replay engine in the program,
// on the drawing thread; set and cleared by the test's own thread.
extern std::function<void(void* context, const int* band)> g_progress_hook;

class PreviewPrinterFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the sample job of `kind` into the printer's spool folder, its
  // sheet's DEVMODE changed by `change` when given.
  void WriteJob(samplejob::JobKind kind, const std::function<void(quillent::PropertyAccessor&)>& change = {});
  // Writes the job, starts it (its replay worker waits until it stops) and
  // opens its preview.
  void OpenPreview(samplejob::JobKind kind, const std::function<void(quillent::PropertyAccessor&)>& change = {});

  // What the test draws itself on the same sheet through the replay
  // engine's bitmap document: a job, the sheet's property block and page
  // sources, and a document at `resolution`.
  struct Reference {
    HREPLAYJOB job = nullptr;
    HGLOBAL properties = nullptr;
    std::vector<HREPLAYSOURCE> sources;
    BitmapDocTarget target{};
  };
  bool OpenReference(int resolution, Reference* ref);
  void CloseReference(Reference* ref);
  // One request drawn into w x h pixels (rows padded to 4 bytes) after
  // preparing the sheet with `select`; empty when it failed.
  std::vector<uint8_t> DrawReference(Reference& ref, const SheetSelect& select, int32_t w, int32_t h,
                                     const PreviewRect& window);

  platform::testing::ScopedWindowsRoot root_;
  samplejob::SampleJob job_;
  samplejob::WrittenJob written_;
  std::unique_ptr<ReplayEngineBinding> engine_;
  std::unique_ptr<SpoolChannelBinding> channel_;
  std::unique_ptr<PropertiesBinding> properties_;
  std::unique_ptr<JobWork> work_;
  std::unique_ptr<JobController> controller_;
  std::unique_ptr<PreviewSession> preview_;
  HPREVIEWCONTEXT ctx_ = nullptr;
  const PreviewCallbacks* t_ = nullptr;
};

}  // namespace varnokel::testing
