// A private Windows tree with the stand-in modules installed, driver items for
// one printer, the shared FakeState the stand-ins answer from, and an engine
// whose caller module is the progress host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "draw_object_writer.h"
#include "fake_state.h"
#include "files_temp.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "replay_document.h"
#include "replay_engine.h"
#include "replay_job.h"
#include "tessaril.h"

namespace tessaril::testing {

inline constexpr char kPrinter[] = "Test Printer";

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A job made with the fixture's parameters (output mode {1, 2}).
  HREPLAYJOB CreateJob();
  // The driver items every test starts with; tests change them before use.
  void WriteDriverItems();
  // Writes the job's drawing-object file again from objects_.
  void SaveObjects() { objects_.Save(object_path_); }

  platform::testing::ScopedWindowsRoot root_;
  FakeState state_;
  HMODULE host_ = nullptr;
  HREPLAYENGINE engine_ = nullptr;
  OutputModeRecord mode_{1, 2};
  int context_ = 0;
  // The job's drawing-object file, written by the spool writer; one pen.
  std::unique_ptr<TempFolder> folder_;
  spoolwriter::DrawObjectWriter objects_;
  uint32_t pen_ = 0;
  std::string object_path_;
  ReplayJobParams params_{16, nullptr, &mode_, &context_};
};

// A document whose calls can be made to throw, and whose DrawSheet runs a
// band loop over the job's control as the documents' loops do.
class FakeDocument : public ReplayDocument {
 public:
  explicit FakeDocument(ReplayJob& job) : ReplayDocument(job.document_context(), nullptr), job_(job) {}
  ~FakeDocument() override { ++*deleted; }

  void ResetDoc(HGLOBAL, DrawObjectReader&) override { Raise(); }
  void PreDrawSheet(PageSource* const*, int count, const SheetSelect*) override {
    Raise();
    sources = count;
  }
  void PostDrawSheet() override { Raise(); }
  int DrawSheet(const BitmapDrawTarget*, void*) override;
  void Finish() override {
    if (raise_finish) raise_finish();
  }

  std::function<void()> raise;  // thrown from every call when set
  std::function<void()> raise_finish;  // thrown when the job ends the document
  int sources = -1;
  int bands = 3;
  int bands_drawn = 0;
  // Runs before each band's wait (a test's chance to pause or stop).
  std::function<void(int band)> before_band;
  std::shared_ptr<int> deleted = std::make_shared<int>(0);

 private:
  void Raise() {
    if (raise) raise();
  }
  std::unique_ptr<BandPlanner> CreatePlanner(int) override { return nullptr; }
  int Direction() override { return 0; }
  std::unique_ptr<BandRenderer> CreateRenderer(int) override { return nullptr; }
  int PrepareFlag() const override { return 0; }
  ReplayJob& job_;
};

// A job whose documents are FakeDocuments.
class FakeDocumentJob : public ReplayJob {
 public:
  using ReplayJob::ReplayJob;
  ReplayDocument* CreateDocument(HGLOBAL properties, int type, const void* record1, void* record2) override;
  FakeDocument* last = nullptr;
};

// The engine fixture with a job of FakeDocuments whose print document is
// already created; the job is closed after the test.
class WithFakeDocument : public EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  int properties_ = 0;
  FakeDocumentJob* job_ = nullptr;
  FakeDocument* doc_ = nullptr;
};

}  // namespace tessaril::testing
