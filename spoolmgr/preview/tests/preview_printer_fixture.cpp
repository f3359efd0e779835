/*
 * Gives preview tests a spooled sample job whose replay worker waits, so that its preview can stay
 * open while a test works with it. SetUp installs the printer and loads the modules, WriteJob puts
 * the job's files on disk, and OpenPreview starts that job and opens a preview on its controller.
 * The reference methods draw the first sheet through a replay job of their own, from the same
 * files in written_, so WriteJob or OpenPreview has to run before them.
 */
#include "preview/tests/preview_printer_fixture.h"

#include "device_data.h"
#include "preview/tests/preview_script.h"
#include "property_accessor.h"
#include "property_file_writer.h"
#include "controller/replay_progress.h"
#include "sample_printer.h"
#include "sorvenic_store.h"

namespace varnokel::testing {

std::function<void(void* context, const int* band)> g_progress_hook;

}  // namespace varnokel::testing

// The program's progress callback, which the replay engine binds by
// ordinal 100 in the module given to ReplayInitialize (this program).
extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  // The program's own handler runs before the hook, and the engine gets its result whatever the
  // hook does.
  const int result = varnokel::HandReplayProgress(context, sheet, band, bytes);
  if (varnokel::testing::g_progress_hook) varnokel::testing::g_progress_hook(context, band);
  return result;
}

namespace varnokel::testing {
namespace {

// The progress context of the jobs the tests make themselves.
class QuietSink : public ReplayProgressSink {
 public:
  void OnReplayProgress(const int*, const int*, int) override {}
};
// Replay jobs are given the addresses of g_quiet and kMode, so both live as long as the program.
QuietSink g_quiet;

const OutputModeRecord kMode{kOutputModeVersion, 2};

// Sets up the sample job; its replay worker holds until the job stops.
class HeldWork : public JobWork {
 public:
  // Only references are kept: the engine, job and written files must outlive this object.
  HeldWork(const ReplayEngineBinding& engine, const samplejob::SampleJob& job, const samplejob::WrittenJob& written)
      : engine_(engine), job_(job), written_(written) {}
  bool SetUpJob(JobController&, const char* journal, JobSetup* s) override {
    s->journal_path = journal;
    s->document_name = job_.document;
    s->output_name = "LPT1:";
    s->draw_object_path = written_.objects;
    s->preview = true;
    s->properties = std::make_unique<PropertiesBinding>(samplejob::kPrinter);
    // The cast matters because the callback gets its context as void*, which may only be cast back
    // to the pointer type it was made from.
    const ReplayJobParams params{16, written_.objects.c_str(), &kMode, static_cast<ReplayProgressSink*>(&g_quiet)};
    s->replay_job = engine_.CreateJob(samplejob::kPrinter, &params);
    return s->replay_job != nullptr;
  }
  bool ChooseOutputFile(JobController&, JobSetup*) override { return true; }
  // Blocks until the controller's stop event is set, which keeps the job open for the test; it has
  // no timeout, so the job must be stopped before teardown can finish.
  uint32_t RunReplay(JobController& c) override {
    WaitForSingleObject(c.stop_event(), INFINITE);
    return kResultOk;
  }
  void RunOutput(JobController&) override {}
  void RunMonitor(JobController&) override {}

 private:
  const ReplayEngineBinding& engine_;
  const samplejob::SampleJob& job_;
  const samplejob::WrittenJob& written_;
};

}  // namespace

void PreviewPrinterFixture::SetUp() {
  std::string error;
  ASSERT_TRUE(samplejob::WriteSamplePrinter({SAMPLE_MODEL}, TEST_MODULE_DIR, &error)) << error;
  root_.InstallModule(samplejob::ModuleFileName("OV650PV"));
  ASSERT_EQ(sorvenic::SetItem(samplejob::kPrinter, kItemPreviewLibrary, "OV650PV"), ERROR_SUCCESS);
  // The default script keeps a preview open; a test that wants another answer writes its own
  // script before the preview starts.
  WritePreviewScript("Answer=wait\r\n");
  const ReplayInitBlock block{8, GetModuleHandleA(nullptr)};
  engine_ = std::make_unique<ReplayEngineBinding>(samplejob::kPrinter, &block);
  ASSERT_TRUE(engine_->loaded());
  channel_ = std::make_unique<SpoolChannelBinding>();
  properties_ = std::make_unique<PropertiesBinding>(samplejob::kPrinter);
  ASSERT_TRUE(properties_->loaded());
}

// Runs even when SetUp failed half way, so members may still be null. The preview goes first
// because it was built on the controller and engine; StopJob then frees the waiting worker, and
// work_ outlives the controller that refers to it.
void PreviewPrinterFixture::TearDown() {
  g_progress_hook = nullptr;
  preview_.reset();
  if (controller_) controller_->StopJob(kStopUser, 1);
  controller_.reset();
  work_.reset();
  properties_.reset();
  channel_.reset();
  engine_.reset();
  ForgetPreviewScript();
}

// Only the first sheet's properties are changed, and before the job is written, so the spooled
// files already carry the change.
void PreviewPrinterFixture::WriteJob(samplejob::JobKind kind,
                                     const std::function<void(quillent::PropertyAccessor&)>& change) {
  std::string error;
  ASSERT_TRUE(samplejob::BuildSampleJob(kind, samplejob::JobOptions(), &job_, &error)) << error;
  if (change) {
    samplejob::Bytes& file = job_.sheets[0].properties;
    propfile::Bytes devmode(file.begin() + propfile::kHeaderSize,
                            file.begin() + propfile::kHeaderSize + propfile::kDevModeSize);
    quillent::DeviceData dd(samplejob::kPrinter, samplejob::kModel, 0);
    // The accessor edits devmode's own buffer, so the changes are in the vector when the property
    // file is rebuilt from it.
    quillent::PropertyAccessor a(devmode.data(), &dd);
    change(a);
    file = propfile::PropertyFileBytes(devmode);
  }
  ASSERT_TRUE(samplejob::WriteSampleJob(job_, samplejob::kSpoolFolder, "0001", &written_, &error)) << error;
}

void PreviewPrinterFixture::OpenPreview(samplejob::JobKind kind,
                                        const std::function<void(quillent::PropertyAccessor&)>& change) {
  WriteJob(kind, change);
  // A failed ASSERT leaves only WriteJob itself, so without this check a job would be started on
  // files that were not written.
  if (HasFatalFailure()) return;
  work_ = std::make_unique<HeldWork>(*engine_, job_, written_);
  controller_ = std::make_unique<JobController>(samplejob::kPrinter, "LPT1:", *engine_, *channel_, *work_);
  ASSERT_TRUE(controller_->valid());
  ASSERT_EQ(controller_->StartJob(written_.journal.c_str()), 1);
  ASSERT_TRUE(controller_->RefreshSheets());
  preview_ = std::make_unique<PreviewSession>(*controller_, *engine_);
  // The library runs on its own thread; its "start" line shows that it is running before the test
  // takes the context and callback table.
  ASSERT_TRUE(WaitForPreviewLog("start"));
  ctx_ = preview_->context()->handle();
  t_ = preview_->table();
}

// On false, ref keeps what was already made. A null source does not make the result false;
// CloseReference skips it.
bool PreviewPrinterFixture::OpenReference(int resolution, Reference* ref) {
  ref->properties = properties_->CreateProperties(written_.properties[0].c_str());
  const ReplayJobParams params{16, written_.objects.c_str(), &kMode, static_cast<ReplayProgressSink*>(&g_quiet)};
  ref->job = engine_->CreateJob(samplejob::kPrinter, &params);
  if (!ref->properties || !ref->job) return false;
  const BitmapDocSize size{8, 0, static_cast<uint16_t>(resolution)};
  ref->target = BitmapDocTarget{};
  ref->target.size = 24;
  if (!engine_->CreateDoc(ref->job, ref->properties, kReplayBitmapDocument, &size, &ref->target)) return false;
  for (const std::string& path : written_.draw_commands[0]) ref->sources.push_back(engine_->OpenJournal(ref->job, path.c_str()));
  return true;
}

// Sources and document are closed before the job they were made from. The properties follow, and
// clearing ref makes a second call harmless.
void PreviewPrinterFixture::CloseReference(Reference* ref) {
  for (HREPLAYSOURCE s : ref->sources)
    if (s) engine_->CloseJournal(s);
  ref->sources.clear();
  if (ref->job) {
    engine_->CloseDoc(ref->job);
    engine_->CloseJob(ref->job);
  }
  if (ref->properties) properties_->ReleaseProperties(ref->properties);
  *ref = Reference{};
}

std::vector<uint8_t> PreviewPrinterFixture::DrawReference(Reference& ref, const SheetSelect& select, int32_t w,
                                                          int32_t h, const PreviewRect& window) {
  if (!engine_->PreDrawSheet(ref.job, ref.sources.data(), static_cast<int>(ref.sources.size()), &select)) return {};
  // Rows of three bytes a pixel are rounded up to a multiple of 4: w = 5 gives 15, padded to 16.
  // The 0x77 fill lets bytes the engine left untouched be told from black or white.
  std::vector<uint8_t> bits(static_cast<size_t>((w * 3 + 3) & ~3) * static_cast<size_t>(h), 0x77);
  const BitmapDrawTarget request{40, static_cast<uint32_t>(bits.size()), w, h, window.left, window.top,
                                 window.right, window.bottom, 0, 0};
  const int drawn = engine_->DrawSheet(ref.job, &request, bits.data());
  // Follows each successful PreDrawSheet, even when drawing failed.
  engine_->PostDrawSheet(ref.job);
  if (!drawn) bits.clear();
  return bits;
}

}  // namespace varnokel::testing
