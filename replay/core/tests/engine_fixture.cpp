/*
 * Sets up and takes down what an export test runs in: a module tree, an environment variable
 * holding the address of the test's shared state, driver items, an object file with one pen, and
 * an engine. The fake-document fixture adds a job built directly from its own class and a print
 * document made through the export, so doc_ comes from the job's last creation. Teardown runs in
 * reverse: the job closes while its engine still exists, and the engine goes before the module it
 * was given.
 */
#include "engine_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "channel_store.h"
#include "job_control.h"
#include "sorvenic.h"
#include "sorvenic_store.h"
#include "status.h"

namespace tessaril::testing {
namespace {

void SetVariable(const char* value) {
#ifdef _WIN32
  // An empty value makes _putenv_s remove the variable, so null means unset on both branches.
  _putenv_s(kFakeStateVariable, value ? value : "");
#else
  if (value) {
    ::setenv(kFakeStateVariable, value, 1);
  } else {
    ::unsetenv(kFakeStateVariable);
  }
#endif
}

}  // namespace

void EngineFixture::SetUp() {
  for (const char* m : {"Tessaril.so", "Sorvenic.so", "TestQuillent.so", "TestQuillentNo201.so", "TestBrostain.so",
                        "TestBrostainAlt.so", "TestProgressHost.so", "TestDataLibrary.so", "Hadrumel.so"}) {
    root_.InstallModule(m);
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%p", static_cast<void*>(&state_));
  SetVariable(text);
  WriteDriverItems();
  folder_ = std::make_unique<TempFolder>();
  ASSERT_EQ(hadrumel::SetQueueFolder(folder_->PathOf("queue")), ERROR_SUCCESS);
  pen_ = objects_.AddPen(0, 1, 1, 0x00123456);
  object_path_ = folder_->PathOf("job.dof");
  SaveObjects();
  // The parameters keep a bare pointer into object_path_, so the string must not change from here
  // on.
  params_.object_path = object_path_.c_str();
  host_ = LoadLibraryA("TESTPROGRESSHOST.DLL");
  ASSERT_NE(host_, nullptr) << GetLastError();
  const ReplayInitBlock block{8, host_};
  engine_ = ReplayInitialize(&block);
  ASSERT_NE(engine_, nullptr);
}

void EngineFixture::TearDown() {
  // A test that releases the engine itself sets engine_ to null, which skips this.
  if (engine_) ReplayRelease(engine_);
  if (host_) FreeLibrary(host_);
  SetVariable(nullptr);
  hadrumel::SetQueueFolder("");
  SetThreadStatus(kStatusOk);
  folder_.reset();
}

void EngineFixture::WriteDriverItems() {
  sorvenic::SetItem(kPrinter, kItemPropertiesLibrary, "TestQuillent");
  sorvenic::SetItem(kPrinter, kItemRasterOutput, "TestBrostain");
  sorvenic::SetItem(kPrinter, kItemRasterOutputAlt, "TestBrostainAlt");
  sorvenic::SetItem(kPrinter, kItemColourLibrary, "MORDAVIN");
  sorvenic::SetItem(kPrinter, kItemRasterEngine, "RASTERENG");
  sorvenic::SetList(kPrinter, kItemResourceModules, {"RESA", "RESB"});
  sorvenic::SetItem(kPrinter, kItemPhotoData, "TestDataLibrary");
}

HREPLAYJOB EngineFixture::CreateJob() { return ReplayCreateJob(engine_, kPrinter, &params_); }

int FakeDocument::DrawSheet(const BitmapDrawTarget*, void*) {
  Raise();
  bands_drawn = 0;
  for (int band = 0; band < bands; ++band) {
    if (before_band) before_band(band);
    // A stop seen here ends the sheet before the band is counted: stopped ahead of band 1,
    // bands_drawn stays 1.
    if (job_.control().Wait() == kJobStopped) return 0;
    ++bands_drawn;
  }
  return 1;
}

ReplayDocument* FakeDocumentJob::CreateDocument(HGLOBAL, int type, const void* record1, void* record2) {
  CheckDocumentRecords(type, record1, record2);
  last = new FakeDocument(*this);
  return last;
}

void WithFakeDocument::SetUp() {
  EngineFixture::SetUp();
  job_ = new FakeDocumentJob(static_cast<ReplayEngine*>(engine_), kPrinter, &params_);
  const ReplayDocInfo info{sizeof(ReplayDocInfo), "doc", nullptr, nullptr, 0};
  ASSERT_EQ(ReplayCreateDoc(job_, &properties_, kReplayPrintDocument, &info, nullptr), 1);
  ASSERT_NE(job_->last, nullptr);
  doc_ = job_->last;
}

void WithFakeDocument::TearDown() {
  if (job_) ReplayCloseJob(job_);
  EngineFixture::TearDown();
}

}  // namespace tessaril::testing
