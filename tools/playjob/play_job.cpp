/*
 * Turns a spooled journal into a file of printer data by two routes. PlayDirect runs a Player on
 * the calling thread: it reads the journal, sets up the engine and the properties library, and
 * takes the sheets through one document, logging engine calls and the first failure in the result.
 * PrintJob reads only the printer and port, then lets a JobPrinter start the job on its controller
 * and wait until it is idle. Both routes delete the output file when the job fails.
 */
#include "play_job.h"

#include <memory>

#include "base/bindings.h"
#include "controller/job_controller.h"
#include "journal/journal_reader.h"
#include "replay/print_job_work.h"
#include "tessaril.h"
#ifndef _WIN32
#include "platform/file_dialog.h"
#endif

namespace playjob {

void ProgressCounter::OnReplayProgress(const int sheet[2], const int band[2], int bytes) {
  ++reports;
  last_bytes = bytes;
  band_count = band[1];
  // The engine's last report of a sheet: {1, 1}.
  if (sheet[0] == 1 && sheet[1] == 1) ++sheets_done;
}

namespace {

// Output to a file: the replay engine hands the mode to the spool channel.
constexpr uint32_t kOutputToFile = 3;

struct Sheet {
  HGLOBAL properties = nullptr;
  std::vector<HREPLAYSOURCE> sources;
};

class Player {
 public:
  Player(HMODULE host, const PlayOptions& o, PlayResult* r) : host_(host), o_(o), r_(r), journal_(o.journal) {}
  // Property blocks are kept until here because Sheets compares each one with its predecessor. The
  // body runs before the members are destroyed, so props_ can still release them.
  ~Player() {
    for (HGLOBAL b : blocks_)
      if (props_) props_->ReleaseProperties(b);
  }

  // Status 0 in a failure means that the journal or the properties library failed, not the engine.
  bool Run() {
    if (journal_.status() != varnokel::kJournalOk) return Fail("journal", 0);
    const std::string printer = journal_.GetValue(varnokel::kKeyPrinterName, true);
    const std::string document = journal_.GetValue(varnokel::kKeyDocumentName, true);
    const std::string objects = journal_.GetDrawObjectPath();
    const int sheets = journal_.GetSheetCount();
    if (printer.empty() || objects.empty() || sheets <= 0) return Fail("journal", 0);

    const ReplayInitBlock init{sizeof(ReplayInitBlock), host_};
    engine_ = std::make_unique<varnokel::ReplayEngineBinding>(printer.c_str(), &init);
    Call("ReplayInitialize");
    if (!engine_->engine()) return Fail("ReplayInitialize", engine_->GetLastStatus());
    props_ = std::make_unique<varnokel::PropertiesBinding>(printer.c_str());
    if (!props_->loaded()) return Fail("properties library", 0);

    // The engine gets pointers to these locals and to progress_; all of them outlive the job,
    // which is closed before Run returns.
    const OutputModeRecord mode{1, kOutputToFile};
    const ReplayJobParams params{sizeof(ReplayJobParams), objects.c_str(), &mode, &progress_};
    Call("ReplayCreateJob");
    HREPLAYJOB job = engine_->CreateJob(printer.c_str(), &params);
    if (!job) return Fail("ReplayCreateJob", engine_->GetLastStatus());
    const bool ok = Sheets(job, document, sheets);
    Call("ReplayCloseJob");
    engine_->CloseJob(job);
    return ok;
  }

 private:
  bool Sheets(HREPLAYJOB job, const std::string& document, int sheets) {
    HGLOBAL kept = nullptr;
    bool open = false, ok = true;
    for (int s = 0; s < sheets && ok; ++s) {  // sheets and their files count from 0
      HGLOBAL block = props_->CreateProperties(journal_.GetSheetPropertiesPath(s).c_str());
      if (!block) {
        ok = Fail("CreatePrintProperties", 0);
        break;
      }
      blocks_.push_back(block);
      // Output to a file: the sheet-property flags are 0.
      const int32_t own_output = 0;
      props_->SetOption(block, 0, 1, &own_output, 4);
      std::vector<HREPLAYSOURCE> sources;
      const int files = journal_.GetDrawCommandCount(s);
      for (int k = 0; k < files; ++k) {
        const std::string path = journal_.GetDrawCommandPath(s, k);
        Call("ReplayOpenJournal");
        // A file that cannot be opened is replayed as an empty page.
        HREPLAYSOURCE source = engine_->OpenJournal(job, path.empty() ? nullptr : path.c_str());
        // This second try is not logged, so the call list holds one ReplayOpenJournal per file. A
        // file that fails both times is left out of the sheet.
        if (!source) source = engine_->OpenJournal(job, nullptr);
        if (source) sources.push_back(source);
      }
      // A sheet that has no drawing-command files at all ends here as well.
      if (sources.empty()) {
        ok = Fail("ReplayOpenJournal", engine_->GetLastStatus());
      } else if (!open) {
        const ReplayDocInfo info{sizeof(ReplayDocInfo), document.c_str(), o_.output.c_str(), nullptr, 0};
        Call("ReplayCreateDoc");
        engine_->CreateDoc(job, block, 1, &info, nullptr);
        if (engine_->GetLastStatus() != 0) ok = Fail("ReplayCreateDoc", engine_->GetLastStatus());
        // Set only once the document exists, so a failed creation is not followed by
        // ReplayCloseDoc.
        open = ok;
      } else if (props_->IsSame(kept, block, 0) == 0) {
        Call("ReplayResetDoc");
        engine_->ResetDoc(job, block);
      }
      // Updated for each sheet, so the comparison is with the sheet just before. For properties A,
      // A, B the document is created at the first, left alone at the second and reset at the
      // third.
      kept = block;
      if (ok) ok = Draw(job, sources);
      // Runs after a failed sheet too, so its sources are closed before the document and the job.
      for (HREPLAYSOURCE source : sources) {
        Call("ReplayCloseJournal");
        engine_->CloseJournal(source);
      }
    }
    if (open) {
      Call("ReplayCloseDoc");
      engine_->CloseDoc(job);
      // The document's end writes the job's last commands: printer data
      // without them is not a printed job.
      if (ok && engine_->GetLastStatus() != 0) ok = Fail("ReplayCloseDoc", engine_->GetLastStatus());
    }
    if (ok) r_->printed = true;
    return ok;
  }

  bool Draw(HREPLAYJOB job, std::vector<HREPLAYSOURCE>& sources) {
    const SheetSelect select{sizeof(SheetSelect), 0, 0};
    Call("ReplayPreDrawSheet");
    engine_->PreDrawSheet(job, sources.data(), static_cast<int>(sources.size()), &select);
    if (engine_->GetLastStatus() != 0) return Fail("ReplayPreDrawSheet", engine_->GetLastStatus());
    Call("ReplayDrawSheet");
    engine_->DrawSheet(job, nullptr, nullptr);
    // Read before the post-draw call, which may set a status of its own. Post-draw follows a
    // failed drawing too, but not a failed pre-draw.
    const int status = engine_->GetLastStatus();
    Call("ReplayPostDrawSheet");
    engine_->PostDrawSheet(job);
    if (status != 0) return Fail("ReplayDrawSheet", status);
    r_->sheets_drawn = progress_.sheets_done;
    r_->bytes = progress_.last_bytes;
    return true;
  }

  void Call(const char* name) { r_->calls.push_back(name); }
  // Only the first failure is recorded, so later clean-up cannot hide the cause. The constant
  // false lets callers return it directly.
  bool Fail(const char* call, int status) {
    if (r_->failed_call.empty()) {
      r_->failed_call = call;
      r_->status = status;
    }
    return false;
  }

  HMODULE host_;
  // A reference, so the caller's options must outlive the Player.
  const PlayOptions& o_;
  PlayResult* r_;
  varnokel::JournalReader journal_;
  std::unique_ptr<varnokel::ReplayEngineBinding> engine_;
  std::unique_ptr<varnokel::PropertiesBinding> props_;
  std::vector<HGLOBAL> blocks_;
  ProgressCounter progress_;
};

}  // namespace

bool PlayDirect(HMODULE host, const PlayOptions& options, PlayResult* result) {
  *result = PlayResult{};
  bool ok;
  {
    // The inner block destroys the Player, and with it the engine binding, before the output is
    // deleted: Windows can refuse to delete a file that is still open.
    Player player(host, options, result);
    ok = player.Run();
  }
  if (!ok) {
    result->printed = false;
    DeleteFileA(options.output.c_str());
  }
  return ok;
}

// Member order matters: engine takes the address of init, work takes engine and channel, and
// controller takes all three. Destruction runs in reverse, so the controller goes first.
struct JobPrinter::Parts {
  Parts(HMODULE host, const std::string& printer, const std::string& port)
      : items(printer.c_str()), init{sizeof(ReplayInitBlock), host}, engine(printer.c_str(), &init),
        work(engine, channel), controller(printer.c_str(), port.c_str(), engine, channel, work) {}
  // The driver-items library stays loaded between jobs, as the driver's
  // libraries link it when they load; here each of them loads it for a
  // call, and every job would otherwise start by loading it again.
  varnokel::DriverItemsBinding items;
  ReplayInitBlock init;
  varnokel::SpoolChannelBinding channel;
  varnokel::ReplayEngineBinding engine;
  varnokel::PrintJobWork work;
  varnokel::JobController controller;
};

JobPrinter::JobPrinter(HMODULE host, const std::string& printer, const std::string& port)
    : parts_(std::make_unique<Parts>(host, printer, port)) {}

JobPrinter::~JobPrinter() {
  // Done while the engine, channel and work that the controller refers to still exist.
  if (parts_) parts_->controller.StartJob(nullptr);
}

bool JobPrinter::ready() const {
  return parts_->channel.loaded() && parts_->engine.engine() && parts_->controller.valid();
}

// When the parts are not ready, the result keeps its defaults (not started, not printed) and the
// output is still deleted.
bool JobPrinter::Print(const PlayOptions& options, PrintResult* result) {
  *result = PrintResult{};
  varnokel::JobController& controller = parts_->controller;
  if (ready()) {
#ifndef _WIN32
    // The user's answer to the print-to-file choice.
    const std::string output = options.output;
    // Installed before the job starts so that the answer is there when the choice comes up; the
    // previous host is put back after the job.
    platform::SaveFileHost before =
        platform::SetSaveFileHost([output](const platform::SaveFileRequest&, std::string* path) {
          *path = output;
          return true;
        });
#endif
    if (controller.StartJob(options.journal.c_str())) {
      result->started = true;
      // Blocks without a time limit. The stop details and page count are read only once the job is
      // idle, and before IsJobFinished is called.
      controller.WaitForJobIdle(INFINITE);
      result->stop_origin = controller.GetStopOrigin();
      result->stop_code = controller.GetStopCode();
      result->pages = controller.GetCurrentPage();
      result->printed = controller.IsStopping() == 0;
      controller.IsJobFinished();
    }
#ifndef _WIN32
    platform::SetSaveFileHost(std::move(before));
#endif
  }
  if (!result->printed) DeleteFileA(options.output.c_str());
  return result->printed;
}

bool PrintJob(HMODULE host, const PlayOptions& options, PrintResult* result) {
  std::string printer, port;
  {
    // The reader is gone before the controller starts on the same journal.
    varnokel::JournalReader journal(options.journal);
    printer = journal.GetValue(varnokel::kKeyPrinterName, true);
    port = journal.GetOutputPort();
    // An unreadable journal is treated like one without a printer name.
    if (journal.status() != varnokel::kJournalOk) printer.clear();
  }
  // "FILE:" becomes "FILE"; the empty check comes first because back() needs a character.
  if (!port.empty() && port.back() == ':') port.pop_back();
  if (printer.empty()) {
    *result = PrintResult{};
    DeleteFileA(options.output.c_str());
    return false;
  }
  JobPrinter job_printer(host, printer, port);
  return job_printer.Print(options, result);
}

}  // namespace playjob
