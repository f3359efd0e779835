#include "output/output_thread.h"

#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "output/port_writers.h"
#include "output/print_data_reader.h"
#include "output/restart_data.h"
#include "base/ui_text.h"
#include "output/output_side.h"

namespace varnokel {
namespace {

// Results of sending a sheet data file.
constexpr int kSent = 0;
constexpr int kWriteFailed = 1;
constexpr int kSendFailed = 0x8000;

// A controller text through its two-call form (size, then the text).
template <class Get>
std::string ControllerText(Get get) {
  uint32_t size = 0;
  if (!get(nullptr, &size) || size == 0) return std::string();
  std::vector<char> text(size, '\0');
  if (!get(text.data(), &size)) return std::string();
  return std::string(text.data());
}

class OutputRun {
 public:
  OutputRun(JobController& c, OutputClock& clock) : c_(c), clock_(clock), job_(c_) {}
  void Run();

 private:
  // Waits `ms`, or less when the job stops (a stopped job waits the whole
  // time, so that a loop that goes on while stopped does not spin).
  void Wait(DWORD ms) { clock_.Sleep(ms, c_.IsStopping() ? nullptr : c_.stop_event()); }
  bool Stopping() { return c_.IsStopping() != 0; }
  bool StopEndsPass() { return (c_.GetStopCode() & kStopEndsPass) != 0; }
  // Once the replay side is idle it writes nothing more. Asked before a
  // read that finds nothing, never after it: the replay side may write the
  // rest and go idle in between, and that rest would be lost.
  bool NothingMoreComes() { return c_.ReplaySideIdle(); }
  // Whether the data file of the current unit holds all it will hold: the
  // replay side has marked it complete (it marks it when the page is drawn,
  // before its document's end writes the job-end sequence) and the pass has
  // gone through the job-end sequence, or the replay side has left the unit
  // (its document is closed then). `complete` and `left` were asked before
  // the read.
  static bool FileEnded(const PrintDataReader& reader, bool complete, bool left) {
    return complete && (reader.job_ended() || left);
  }
  // In lockstep, before a unit's file is opened: the replay side's drawing
  // of the unit has begun, and when the unit sends a file sent before (a
  // copy drawn again, collated or in a row, a reprint), that drawing is
  // complete, so that an earlier drawing's file is never read for it.
  bool AwaitDrawing(const std::string& name);
  void Stop(uint32_t code) { c_.StopJob(kStopOutput, code); }
  // The reason of the call that has just failed, for the job: the system's
  // message and the port (or, for the restart data, the spool folder).
  void NoteFailure(const std::string& object) {
    const DWORD error = GetLastError();
    c_.NoteFailure(SystemErrorText(error != 0 ? error : ERROR_WRITE_FAULT, object));
  }
  // After a failure: the restart data are cancelled, or the writer's
  // document aborted.
  void CancelOrAbort() {
    if (enabled_)
      restart_->CancelRestart();
    else
      writer_->AbortDocument();
  }
  bool EnsureDocument();
  std::string DataFileName();
  // A piece to the writer or the restart data: kSent, kWriteFailed (the
  // port refused it) or kSendFailed (a restart record was not written).
  int WritePiece(PrintDataReader& reader, const uint8_t* piece, uint32_t length);
  // Takes the reader's next piece, if any (*got), and writes it.
  int TakePiece(PrintDataReader& reader, bool* got) {
    uint32_t length = 0;
    const uint8_t* piece = reader.NextPiece(&length);
    *got = piece != nullptr;
    return piece ? WritePiece(reader, piece, length) : kSent;
  }
  // A stopped job sends no more page data, and its restart data are
  // cancelled.
  void DropPageDataWhenStopped(PrintDataReader& reader, uint32_t also = 0) {
    if (!Stopping()) return;
    reader.set_mask(reader.mask() | kMaskPageData | also);
    if (enabled_) restart_->CancelRestart();
  }
  // At most every 100 ms: the writer's page progress to the controller.
  void ReportProgress(DWORD* last);

  bool SheetLoop();
  int PageLoop();
  int SendFile(const std::string& name, int sends, bool extra_sheet);
  bool SendExtraSheet();
  // After a failed write: the document is closed and the output side holds
  // until the user resumes or stops the job.
  void HoldForUser();
  // Waits for the user's resume: false when the job stops instead.
  bool AwaitResume();
  // Ends the job's last document. The last bytes a buffering writer still
  // held go out here, and the document's end: a job whose end did not
  // reach the printer has not printed, and holds for the user as after a
  // failed write; a resume tries again what is owed (the end, and what the
  // writer still held).
  void CloseLastDocument();
  // Writes out what the writer buffers of the send; false when that failed.
  bool FlushSend();
  bool DocumentPerCopyLoop();
  int SendReady(PrintDataReader& reader);
  int Drain(PrintDataReader& reader);

  OutputSide c_;  // everything the output side asks of the job
  OutputClock& clock_;
  ControllerOutputJob job_;
  std::unique_ptr<RestartData> restart_;
  std::unique_ptr<PortWriter> writer_;
  bool enabled_ = false;
  int port_kind_ = kPortLocal;
  std::set<std::string> sent_names_;
};

void OutputRun::Run() {
  while (!Stopping() && (c_.GetStateFlags() & kJobPreviewFirst)) Wait(kSelectionWaitMs);
  port_kind_ = c_.PortKind();
  restart_.reset(new (std::nothrow) RestartData(job_));
  bool made = restart_ != nullptr;
  if (made) {
    bool local = false, network = false;
    c_.GetRestartConditions(&local, &network);
    enabled_ = local || network;
    restart_->set_enabled(enabled_);
    if (enabled_) {
      made = restart_->FetchPrinterName() && restart_->FetchSpoolFolder(clock_);
      restart_->set_mode(port_kind_ != kPortQueue || local ? kRestartFiles : kRestartInline);
    }
  }
  if (made && !Stopping()) {
    writer_ = CreatePortWriter(job_, enabled_, clock_);
    made = writer_ != nullptr;
    if (made) {
      if (enabled_) {
        restart_->SetWriter(writer_.get(), writer_->GetJobId());
        restart_->DeleteLeftovers();
        writer_->SetRestartData(restart_.get());
      } else {
        writer_->SetRestartData(nullptr);
      }
      if (c_.OutputLoopKind() == 2)
        DocumentPerCopyLoop();
      else
        SheetLoop();
      if (Stopping()) writer_->AbortDocument();
      CloseLastDocument();
      writer_.reset();
    }
  }
  if (!made) Stop(kResultOutOfMemory);
  restart_.reset();
  c_.OutputIdle();
}

// A document closed after a failed write is opened again for the next
// send; the spooler's job id of the new document is the job's from then on.
bool OutputRun::EnsureDocument() {
  if (writer_->document_open()) return true;
  const DWORD id = writer_->OpenDocument();
  if (id == 0) {
    NoteFailure(job_.PortName());
    return false;
  }
  c_.SetOutputJobId(id);
  return true;
}

std::string OutputRun::DataFileName() {
  return ControllerText([&](char* b, uint32_t* size) {
    if (!b) return c_.OutputDataFileName(nullptr, 0, size) != 0;
    return c_.OutputDataFileName(b, *size, size) != 0;
  });
}

int OutputRun::WritePiece(PrintDataReader& reader, const uint8_t* piece, uint32_t length) {
  if (enabled_) {
    const bool flush_end = (reader.last_header() & 0x8000) != 0;
    if (!restart_->WritePiece(reader.current_class(), piece, length, flush_end)) {
      NoteFailure(job_.SpoolFolder());
      restart_->CancelRestart();
      return kSendFailed;
    }
    return kSent;
  }
  if (!writer_->WriteData(piece, length)) {
    NoteFailure(job_.PortName());
    // What the writer still holds of the failed send goes with it.
    writer_->DropBuffered();
    reader.Close();
    return kWriteFailed;
  }
  return kSent;
}

void OutputRun::ReportProgress(DWORD* last) {
  if (clock_.Ticks() - *last <= kProgressStepMs) return;
  int bytes = 0;
  if (!writer_->GetPageProgress(&bytes)) return;
  c_.ReportPageProgress(static_cast<uint32_t>(bytes));
  *last = clock_.Ticks();
}

// --- the sheet loop ------------------------------------------------------------

bool OutputRun::SheetLoop() {
  if (enabled_ && !restart_->OpenRestartData()) {
    Stop(kResultMissing);
    return false;
  }
  bool failed = false;
  for (;;) {
    c_.PausePoint();
    const int step = c_.NextOutputSheet();
    if (step == kStepDone) break;
    if (step != kStepGo) {
      Wait(kRetryWaitMs);
      continue;
    }
    if (enabled_ && port_kind_ == kPortQueue && !restart_->WriteSheetRecord()) {
      Stop(kResultMissing);
      restart_->CancelRestart();
      failed = true;
      break;
    }
    if (PageLoop() & kSendFailed) {
      Stop(kResultMissing);
      CancelOrAbort();
      failed = true;
      break;
    }
  }
  if (!SendExtraSheet()) failed = true;
  if (enabled_ && !restart_->CloseRestartData()) {
    Stop(kResultMissing);
    restart_->CancelRestart();
    failed = true;
  }
  return !failed;
}

int OutputRun::PageLoop() {
  for (;;) {
    c_.PausePoint();
    const int step = c_.NextOutputPage();
    if (step & kStepDone) return 0;
    if (step != kStepGo) {
      // Lockstep with the replay side, an output error waiting for the
      // user, or a tile not printed: asked again after a short wait.
      Wait(kDataWaitMs);
      continue;
    }
    const std::string name = DataFileName();
    if (name.empty()) {
      Stop(kResultMissing);
      CancelOrAbort();
      return kSendFailed;
    }
    const int sent = SendFile(name, c_.OutputSendCount(), false);
    if (sent == kWriteFailed) {
      // The output side holds until the user resumes (the same file goes
      // again into a new document) or stops the job.
      HoldForUser();
    } else if (sent == kSendFailed) {
      Stop(kResultMissing);
      CancelOrAbort();
      return kSendFailed;
    }
  }
}

bool OutputRun::AwaitDrawing(const std::string& name) {
  if (!c_.IsLockstep()) return true;
  const bool again = sent_names_.count(name) != 0;
  while (!c_.ReplaySideCaughtUp() || (again && !c_.OutputPageComplete())) {
    if (Stopping() || NothingMoreComes()) return false;
    c_.PausePoint();
    Wait(kDataWaitMs);
  }
  return true;
}

int OutputRun::SendFile(const std::string& name, int sends, bool extra_sheet) {
  if (sends <= 0) return kSent;
  std::unique_ptr<PrintDataReader> made(new (std::nothrow) PrintDataReader(name));
  if (!made) return kSendFailed;
  PrintDataReader& reader = *made;
  if (!extra_sheet && !AwaitDrawing(name) && Stopping()) return kSent;
  sent_names_.insert(name);
  for (;;) {
    // A file the replay side has not made by the time it is idle will not
    // come (the blank end sheet's is waited for while it may still be made).
    const bool idle = NothingMoreComes();
    if (reader.Open()) break;
    if (!extra_sheet && Stopping()) return kSent;
    if (idle) return kSent;
    Wait(kRetryWaitMs);
  }
  if (!EnsureDocument()) return kSendFailed;
  const int last = sends - 1;
  for (int i = 0; i < sends; ++i) {
    if (Stopping()) i = last;
    // The job-start sequence goes with the first send only, the job-end
    // sequence with the last; a stopped job sends no page data.
    const uint32_t mask = (i < last ? kMaskJobEnd : 0) | (i > 0 ? kMaskJobStart : 0) | (Stopping() ? kMaskPageData : 0);
    if (i > 0 && !reader.is_open() && !reader.Open()) return kSendFailed;
    reader.Reset(mask);
    DWORD reported = clock_.Ticks();
    bool complete = false;
    for (;;) {
      c_.PausePoint();
      // Asked before the read: no piece written before the mark, before the
      // replay side left the unit or before it went idle is missed.
      if (!complete) complete = c_.OutputPageComplete();
      const bool left = !c_.ReplaySideInUnit();
      const bool idle = NothingMoreComes();
      bool got = false;
      const int wrote = TakePiece(reader, &got);
      if (wrote != kSent) return wrote;
      if (!got) {
        if (FileEnded(reader, complete, left) || idle) break;
        Wait(kDataWaitMs);
      }
      // Also while waiting: a paced writer's queue moves on meanwhile.
      ReportProgress(&reported);
      DropPageDataWhenStopped(reader, i < last ? kMaskPageEnd : 0);
      if (StopEndsPass()) break;
    }
    reader.Close();
    if (enabled_) {
      if (!restart_->EndPageRecord() || (port_kind_ == kPortQueue && !restart_->ClosePageFile())) {
        restart_->CancelRestart();
        return kSendFailed;
      }
    } else {
      writer_->EndPage();
      if (!FlushSend()) return kWriteFailed;
    }
    // A send counts once its bytes are out: a resume owes every send whose
    // end did not reach the printer.
    c_.CountPageSent();
  }
  return kSent;
}

bool OutputRun::SendExtraSheet() {
  int state = c_.ExtraSheetState();
  while (state == 1) {
    // The replay side makes it at the end of its sheets; once it is idle
    // (or the job stops with it) the sheet will not come.
    if (Stopping() || c_.ReplaySideIdle()) {
      state = c_.ExtraSheetState();
      break;
    }
    Wait(kRetryWaitMs);
    state = c_.ExtraSheetState();
  }
  if (state != 0) return true;
  if (enabled_ && port_kind_ == kPortQueue && !restart_->WriteSheetRecord()) {
    Stop(kResultMissing);
    restart_->CancelRestart();
    c_.ExtraSheetSent();
    return false;
  }
  const std::string name = DataFileName();
  // Its failed write holds the output side as any other does; a resume
  // sends the sheet again into a new document. Its hold goes only once the
  // output side is done with it (a released data file may be freed).
  bool ok = true;
  while (!name.empty()) {
    const int sent = SendFile(name, 1, true);
    if (sent == kSent) break;
    if (sent == kSendFailed) {
      Stop(kResultMissing);
      CancelOrAbort();
      ok = false;
      break;
    }
    HoldForUser();
    if (!AwaitResume()) break;
  }
  c_.ExtraSheetSent();
  return ok;
}

void OutputRun::HoldForUser() {
  // The resume sends the file again into a new document: what the writer
  // held of the failed send goes, and a document whose end failed as well
  // is given up as it is.
  writer_->DropBuffered();
  if (!writer_->CloseDocument()) writer_->DiscardDocument();
  c_.SetOutputError();
}

void OutputRun::CloseLastDocument() {
  while (!writer_->CloseDocument()) {
    if (Stopping()) {
      writer_->DiscardDocument();
      return;
    }
    NoteFailure(job_.PortName());
    c_.SetOutputError();
    if (!AwaitResume()) {
      writer_->DiscardDocument();
      return;
    }
  }
}

bool OutputRun::AwaitResume() {
  while (c_.HasOutputError()) {
    if (Stopping()) return false;
    c_.PausePoint();
    Wait(kDataWaitMs);
  }
  return !Stopping();
}

bool OutputRun::FlushSend() {
  // What the writer still buffers belongs to this send: a flush that fails
  // is a failed write.
  writer_->FlushData();
  if (!writer_->flush_failed()) return true;
  NoteFailure(job_.PortName());
  writer_->DropBuffered();
  return false;
}

// --- one document per copy -------------------------------------------------------

bool OutputRun::DocumentPerCopyLoop() {
  if (enabled_) {
    if (!restart_->OpenRestartData()) {
      Stop(kResultMissing);
      return false;
    }
    if (port_kind_ == kPortQueue && !restart_->WriteSheetRecord()) {
      Stop(kResultMissing);
      restart_->CancelRestart();
      restart_->CloseRestartData();
      return false;
    }
  }
  bool success = true, failed = false;
  std::unique_ptr<PrintDataReader> reader;
  int document_sheet = -1;
  // Once its reader is closed the output side is done with a copy's
  // document: the hold that kept its data file may go.
  auto close_document = [&]() {
    if (!reader) return;
    reader.reset();
    c_.CopyDocumentDone();
  };
  // A drain's result: 1 fails the loop, 0x8000 fails it and the job.
  auto drained = [&]() {
    const int d = Drain(*reader);
    if (d == kWriteFailed) failed = true;
    if (d == kSendFailed) failed = true, success = false;
    close_document();
    return d == kSent;
  };
  for (;;) {
    c_.PausePoint();
    const int step = c_.NextOutputSheet();
    if (step == kStepDone) {
      if (reader) drained();
      break;
    }
    if (step != kStepGo) {
      Wait(kRetryWaitMs);
      continue;
    }
    const int sheet = c_.OutputSheetIndex();
    if (document_sheet == -1 || document_sheet == sheet) {
      // A new copy's document begins with its first sheet.
      if (reader && !drained()) break;
      document_sheet = sheet;
      const std::string name = DataFileName();
      if (name.empty()) {
        failed = true, success = false;
        break;
      }
      reader.reset(new (std::nothrow) PrintDataReader(name));
      if (!reader) {
        failed = true, success = false;
        break;
      }
      bool opened = false;
      for (;;) {
        // As for a sheet's file: one the replay side has not made by the
        // time it is idle will not come.
        const bool idle = NothingMoreComes();
        if (reader->Open()) {
          opened = true;
          break;
        }
        if (Stopping() || idle) break;
        Wait(kRetryWaitMs);
      }
      if (!opened && Stopping()) {
        failed = true;
        break;
      }
      if (!opened) {
        // Nothing of this copy comes: its sheets have nothing to send.
        reader.reset();
        continue;
      }
      reader->Reset(0);
    }
    if (!reader) continue;
    const int sent = SendReady(*reader);
    if (sent == kWriteFailed) {
      failed = true;
      break;
    }
    if (sent == kSendFailed) {
      failed = true, success = false;
      break;
    }
  }
  if (failed) {
    Stop(success ? kResultStopped : kResultMissing);
    CancelOrAbort();
  }
  close_document();
  if (enabled_) {
    const bool ended = restart_->EndPageRecord() != 0;
    if (!restart_->CloseRestartData() || !ended) {
      Stop(kResultMissing);
      restart_->CancelRestart();
      success = false;
    }
  }
  return success;
}

// What the replay side has written of the selected sheet, up to its end.
int OutputRun::SendReady(PrintDataReader& reader) {
  if (!EnsureDocument()) return kSendFailed;
  DWORD reported = clock_.Ticks();
  while (!c_.OutputPageComplete()) {
    c_.PausePoint();
    const bool idle = NothingMoreComes();
    bool got = false;
    const int wrote = TakePiece(reader, &got);
    if (wrote != kSent) return wrote;
    if (got) {
      ReportProgress(&reported);
    } else if (idle) {
      break;
    } else {
      Wait(kRetryWaitMs);
    }
    if (StopEndsPass()) break;
    DropPageDataWhenStopped(reader);
  }
  if (Stopping()) return kSent;
  if (!enabled_) {
    writer_->EndPage();
    // As in the sheet loop: each send's bytes go out at its end.
    if (!FlushSend()) {
      reader.Close();
      return kWriteFailed;
    }
  }
  c_.CountPageSent();
  return kSent;
}

// The rest of a copy's document, until the replay side has closed it.
int OutputRun::Drain(PrintDataReader& reader) {
  if (!EnsureDocument()) return kSendFailed;
  DWORD reported = clock_.Ticks();
  for (;;) {
    c_.PausePoint();
    // Idle first: the replay side closes its document before it goes idle.
    const bool idle = NothingMoreComes();
    const bool closed = c_.OutputDocumentClosed();
    bool got = false;
    const int wrote = TakePiece(reader, &got);
    if (wrote != kSent) return wrote;
    if (got) {
      ReportProgress(&reported);
    } else if (closed) {
      break;
    } else if (idle) {
      return kSent;
    } else {
      Wait(kRetryWaitMs);
    }
    if (StopEndsPass()) {
      if (closed) break;
      return kSent;
    }
    DropPageDataWhenStopped(reader);
  }
  // The copy's document is whole: its tail, the job end with it, goes out.
  if (!enabled_ && !FlushSend()) {
    reader.Close();
    return kWriteFailed;
  }
  c_.CountOutputDocument();
  return kSent;
}

}  // namespace

std::string ControllerOutputJob::PrinterName() {
  return ControllerText([&](char* b, uint32_t* size) { return c_.GetPrinterName(b, size) != 0; });
}

std::string ControllerOutputJob::DocumentName() {
  return ControllerText([&](char* b, uint32_t* size) { return c_.CopyDocumentName(b, size) != 0; });
}

std::string ControllerOutputJob::PortName() {
  return ControllerText([&](char* b, uint32_t* size) { return c_.GetOutputName(true, b, size) != 0; });
}

std::string ControllerOutputJob::SpoolFolder() {
  return ControllerText([&](char* b, uint32_t* size) { return c_.GetJournalFolder(b, size) != 0; });
}

void RunOutputJob(JobController& controller, OutputClock& clock) {
  OutputRun run(controller, clock);
  run.Run();
}

}  // namespace varnokel
