#include "replay/replay_worker.h"

#include <new>
#include <string>

#include "base/ui_text.h"

namespace varnokel {
namespace {

constexpr DWORD kWaitMilliseconds = 1000;

SheetSelect Select(bool poster) { return SheetSelect{sizeof(SheetSelect), poster ? 1u : 0u, 0}; }

std::string PrinterName(ReplaySide& controller) {
  uint32_t size = 0;
  controller.GetPrinterName(nullptr, &size);
  std::string printer(size, '\0');
  if (size == 0 || !controller.GetPrinterName(printer.data(), &size)) return std::string();
  printer.resize(size - 1);
  return printer;
}

// A text the controller copies out with its size protocol.
template <class Get>
std::string ControllerText(Get get) {
  uint32_t size = 0;
  get(nullptr, &size);
  if (size == 0) return std::string();
  std::string text(size, '\0');
  if (!get(text.data(), &size)) return std::string();
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

}  // namespace

void WaitASecond(JobController& controller) { WaitForSingleObject(ReplaySide(controller).stop_event(), kWaitMilliseconds); }

ReplayWorker::ReplayWorker(JobController& controller, const ReplayWorkerOptions& options)
    : side_(controller),
      engine_(side_.engine()),
      options_(options),
      preview_(nullptr, DeletePreviewSession) {}

void ReplayWorker::Wait() {
  if (options_.wait)
    options_.wait(side_.controller());
  else
    WaitASecond(side_.controller());
}

bool ReplayWorker::HoldWhilePaused() {
  if (options_.pause)
    options_.pause(side_.controller());
  else
    side_.PausePoint();
  return side_.IsStopping() == 0;
}

bool ReplayWorker::StatusOk() {
  // Taken first: the engine leaves the system's reason of its failure (or
  // none) as the thread's last error.
  const DWORD cause = GetLastError();
  const int status = engine_.GetLastStatus();
  if (status == 0) return true;
  result_ = kResultEngineFailed;
  side_.NoteFailure(EngineFailureText(status, cause));
  return false;
}

// With output to a file the engine writes the file; otherwise it writes the
// sheet data files into the spool folder.
std::string ReplayWorker::EngineFailureText(int status, DWORD cause) {
  if (cause == 0) return "the replay engine failed (status " + std::to_string(status) + ")";
  std::string object;
  if (side_.PortKind() == kPortFile) {
    object = ControllerText([&](char* b, uint32_t* size) { return side_.GetOutputName(false, b, size) != 0; });
  } else {
    object = ControllerText([&](char* b, uint32_t* size) { return side_.GetJournalFolder(b, size) != 0; });
    if (object.size() > 1 && (object.back() == '\\' || object.back() == '/')) object.pop_back();
  }
  return SystemErrorText(cause, object);
}

bool ReplayWorker::NextSheet() {
  for (;;) {
    const int step = side_.ReplaySheetStep();
    if (step == kStepGo) return true;
    if (step == kStepDone) return false;
    if (step == kStepRefreshFailed) {
      result_ = kResultMissing;
      return false;
    }
    Wait();
  }
}

bool ReplayWorker::NextPage() {
  for (;;) {
    const int step = side_.ReplayPageStep();
    if (step == kStepGo) return true;
    if (step & kStepDone) return false;
    if (step == kStepWait) Wait();
  }
}

HGLOBAL ReplayWorker::TakePropertyBlock() {
  HGLOBAL block = side_.SheetPropertyBlock();
  if (!block) result_ = kResultMissing;
  return block;
}

bool ReplayWorker::TakePageSources() {
  sources_.clear();
  int count = 0;
  if (!side_.PageSources(nullptr, 0, &count) || count <= 0) {
    result_ = kResultMissing;
    return false;
  }
  sources_.assign(static_cast<size_t>(count), nullptr);
  if (!side_.PageSources(sources_.data(), count, &count)) {
    sources_.clear();
    result_ = kResultMissing;
    return false;
  }
  return true;
}

bool ReplayWorker::BuildDocumentInformation() {
  uint32_t size = 0;
  if (side_.DocumentInformation(nullptr, &size)) {
    info_.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    if (side_.DocumentInformation(info_.data(), &size)) return true;
  }
  result_ = kResultMissing;
  return false;
}

uint32_t ReplayWorker::Run() {
  result_ = kResultOk;
  if (side_.GetStateFlags() & kJobPreviewFirst) {
    uint32_t result = kResultOk;
    if (!RunPreviewBeforePrinting(side_.controller(), &preview_, &result)) return result;
    side_.PreviewEndedWithPrinting();
  }
  job_ = side_.GetReplayJob();
  if (!job_) return kResultMissing;
  try {
    switch (side_.GetReplayMode()) {
      case 0:
        PageDocumentLoop();
        break;
      case 1:
        OneDocumentLoop();
        break;
      default:
        PassDocumentLoop();
        break;
    }
  } catch (const std::bad_alloc&) {
    result_ = kResultOutOfMemory;
  }
  sources_.clear();
  info_.clear();
  return result_;
}

// Own output: every page (every copy of it that is not made otherwise) is a
// document of its own, whose data the output side sends.
void ReplayWorker::PageDocumentLoop() {
  bool first = true;
  while (result_ == kResultOk && NextSheet()) {
    const bool poster = side_.ReplaySheetTiles() > 1;
    HGLOBAL block = TakePropertyBlock();
    if (!block) break;
    if (!TakePageSources()) break;
    SheetSelect select = Select(poster);
    while (result_ == kResultOk && NextPage()) {
      const int draws = side_.DocumentDraws();
      if (!BuildDocumentInformation() || !HoldWhilePaused()) break;
      engine_.CreateDoc(job_, block, kReplayPrintDocument, info(), nullptr);
      if (!StatusOk()) break;
      if (first) {
        first = false;
        if (!side_.ConfirmationWait(block, [this] { Wait(); })) {
          result_ = kResultStopped;
          engine_.CloseDoc(job_);
          side_.ReplayPageFinished();
          break;
        }
      }
      select.placement_index = static_cast<uint32_t>(side_.ReplayTile());
      side_.ResetReplayProgress();
      engine_.PreDrawSheet(job_, sources_.data(), static_cast<int>(sources_.size()), &select);
      for (int d = 0; d < draws && HoldWhilePaused(); ++d) {
        engine_.DrawSheet(job_, nullptr, nullptr);
        if (!StatusOk()) break;
        if (d + 1 < draws) side_.CountLastDrawing();
      }
      engine_.PostDrawSheet(job_);
      engine_.CloseDoc(job_);
      // The document's end writes the job's last commands: a failure there
      // leaves printer data that is not a whole job.
      if (result_ == kResultOk) StatusOk();
      side_.CountLastDrawing();
    }
    sources_.clear();
  }
  info_.clear();
  PairedEnd();
}

// The blank sheet that ends paired printing, printed as one document once
// the job's own sheets have all printed (never after a failure or a stop).
void ReplayWorker::PairedEnd() {
  if (result_ != kResultOk || side_.IsStopping()) return;
  const int step = side_.BlankEndSheetStep();
  if (step == kStepDone) return;
  if (step == kStepRefreshFailed) {
    result_ = kResultMissing;
    return;
  }
  HGLOBAL block = TakePropertyBlock();
  if (!block || !TakePageSources() || !BuildDocumentInformation()) return;
  const SheetSelect select = Select(false);
  if (!HoldWhilePaused()) return;
  engine_.CreateDoc(job_, block, kReplayPrintDocument, info(), nullptr);
  if (!StatusOk()) return;
  engine_.PreDrawSheet(job_, sources_.data(), static_cast<int>(sources_.size()), &select);
  if (StatusOk() && HoldWhilePaused()) {
    engine_.DrawSheet(job_, nullptr, nullptr);
    if (StatusOk()) {
      engine_.PostDrawSheet(job_);
      StatusOk();
    }
  }
  engine_.CloseDoc(job_);
  if (result_ == kResultOk && StatusOk()) side_.CountLastDrawing();
  sources_.clear();
}

// Output to a file: the whole job is one document; a sheet whose properties
// or side differ from the sheet before resets it.
void ReplayWorker::OneDocumentLoop() {
  // A properties library of the loop's own for the copies it keeps.
  PropertiesBinding properties(PrinterName(side_).c_str());
  HGLOBAL kept = nullptr;
  bool open = false;
  auto release_kept = [&] {
    if (kept) properties.ReleaseProperties(kept);
    kept = nullptr;
  };
  try {
    if (!NextSheet()) return;
    uint32_t side = side_.ReplaySideFlags();
    HGLOBAL block = TakePropertyBlock();
    if (!block) return;
    kept = properties.CopyProperties(block);
    HGLOBAL copied_from = block;
    if (!BuildDocumentInformation() || !HoldWhilePaused()) {
      release_kept();
      return;
    }
    engine_.CreateDoc(job_, block, kReplayPrintDocument, info(), nullptr);
    if (!StatusOk()) {
      release_kept();
      return;
    }
    open = true;
    while (result_ == kResultOk) {
      block = TakePropertyBlock();
      if (!block) break;
      // The block the copy was taken of (the same sheet's) compares the
      // same: it is neither compared nor copied again.
      if (block != copied_from) {
        if (properties.IsSame(kept, block, 0) == 0) {
          engine_.ResetDoc(job_, block);
        } else if (side_.ReplaySideFlags() != side) {
          engine_.ResetDoc(job_, block);
          side = side_.ReplaySideFlags();
        }
        release_kept();
        kept = properties.CopyProperties(block);
        copied_from = block;
      }
      if (!TakePageSources()) break;
      // Each sheet's own tiles say whether it is a poster.
      SheetSelect select = Select(side_.ReplaySheetTiles() > 1);
      while (result_ == kResultOk && NextPage()) {
        const int draws = side_.DocumentDraws();
        side_.ResetReplayProgress();
        select.placement_index = static_cast<uint32_t>(side_.ReplayTile());
        engine_.PreDrawSheet(job_, sources_.data(), static_cast<int>(sources_.size()), &select);
        for (int d = 0; d < draws && HoldWhilePaused(); ++d) {
          engine_.DrawSheet(job_, nullptr, nullptr);
          if (!StatusOk()) break;
          side_.CountLastDrawing();
        }
        engine_.PostDrawSheet(job_);
      }
      sources_.clear();
      if (result_ != kResultOk || !NextSheet()) break;
    }
  } catch (const std::bad_alloc&) {
    result_ = kResultOutOfMemory;
  }
  if (open) {
    engine_.CloseDoc(job_);
    // The document's end writes the job's last commands.
    if (result_ == kResultOk) StatusOk();
  }
  release_kept();
}

// The sheet-per-document option: a document per pass over the job's sheets;
// with output to a file the file is emptied once, before the first.
void ReplayWorker::PassDocumentLoop() {
  bool first = true, open = false;
  int last = -1;
  try {
    while (result_ == kResultOk && NextSheet()) {
      HGLOBAL block = TakePropertyBlock();
      if (!block) break;
      if (!TakePageSources()) break;
      const SheetSelect select = Select(false);
      const int current = side_.ReplaySheetIndex();
      if (last == -1 || current == last) {
        if (!BuildDocumentInformation()) break;
        if (open) {
          engine_.CloseDoc(job_);
          open = false;
          side_.CountClosedDocument();
          if (!StatusOk()) break;
        }
        if (!HoldWhilePaused()) break;
        if (first && side_.PortKind() == kPortFile && info()->output) {
          // Output to a file: what an earlier job left in it goes, but a
          // missing file is not made here.
          HANDLE file = CreateFileA(info()->output, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
          if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
        engine_.CreateDoc(job_, block, kReplayPrintDocument, info(), nullptr);
        if (!StatusOk()) break;
        open = true;
        if (first) {
          first = false;
          if (!side_.ConfirmationWait(block, [this] { Wait(); })) {
            result_ = kResultStopped;
            side_.ReplayPageFinished();
            break;
          }
        }
        last = current;
      }
      side_.ResetReplayProgress();
      engine_.PreDrawSheet(job_, sources_.data(), static_cast<int>(sources_.size()), &select);
      if (HoldWhilePaused()) {
        engine_.DrawSheet(job_, nullptr, nullptr);
        StatusOk();
      }
      engine_.PostDrawSheet(job_);
      side_.CountLastDrawing();
      sources_.clear();
    }
  } catch (const std::bad_alloc&) {
    // The document opened is closed as after any other failure.
    result_ = kResultOutOfMemory;
  }
  if (open) {
    engine_.CloseDoc(job_);
    side_.CountClosedDocument();
    if (result_ == kResultOk) StatusOk();
  }
  sources_.clear();
}

uint32_t RunReplayWorker(JobController& controller, const ReplayWorkerOptions& options) {
  ReplayWorker worker(controller, options);
  return worker.Run();
}

}  // namespace varnokel
