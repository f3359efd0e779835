// The output side's cursor: which sheet and which of its sheet data files
// the output side sends next and how often (the copy plan), reprints and
// resumes after a failure, when the output side is done, and the progress
// behind "%d of %d Pages". The replay side walks the same sheets by the
// same rules in its own cursor (replay_cursor.cpp); the event group keeps
// the two in step in the lockstep mode.
#include <cstring>
#include <optional>

#include "controller/job_controller.h"
#include "controller/tile_walk.h"

namespace varnokel {
namespace {

constexpr uint32_t kMonitorHoldTurnOver = 0x80;

}  // namespace

void JobController::StartOutputCursor() {
  output_ = OutputCursor();
  output_document_sheet_ = -1;
  output_document_holds_ = 0;
  // With output to a file the output side takes no sheet.
  if (!job_.own_output) return;
  PlanOutputCopiesHeld(job_.first_sheet_tiles);
  output_.paired_state = (job_.paired_bits & kPairedOn) ? 1 : 0;
}

SheetRecord* JobController::OutputRecordHeld() {
  if (extra_sheet_) return extra_sheet_.get();
  if (output_.sheet < 0 || output_.sheet >= static_cast<int32_t>(sheets_.size())) return nullptr;
  return sheets_[static_cast<size_t>(output_.sheet)].get();
}

SheetRecord* JobController::OutputSheetHeld() {
  if (output_.sheet < 0 || output_.sheet >= static_cast<int32_t>(sheets_.size())) return nullptr;
  return sheets_[static_cast<size_t>(output_.sheet)].get();
}

void JobController::PlanOutputCopiesHeld(int tiles) {
  const int32_t copies = job_.copies > 0 ? job_.copies : 1;
  OutputCursor& o = output_;
  o.passes = o.cycles = o.repeats = o.sends = 1;
  if (job_.print_processor_copies) {
    // The print processor makes the copies.
  } else if (job_.collate) {
    o.passes = copies;
  } else if (tiles <= 1) {
    if (job_.output_repeats_copies)
      o.sends = copies;
    else
      o.repeats = copies;
  } else {
    o.cycles = copies;
  }
  o.sheet_cycles = o.cycles;
  o.tile_repeats = o.repeats;
  o.file_sends = o.sends;
}

void JobController::PlanOutputCopies(int tiles) {
  Lock hold(&lock_);
  PlanOutputCopiesHeld(tiles);
}

int JobController::OutputLoopKind() {
  Lock hold(&lock_);
  return job_.sheet_per_document ? 2 : 0;
}

int JobController::NextOutputSheet() {
  SheetFilesToRelease files;
  int answer = kStepWait;
  {
    Lock hold(&lock_);
    if (flags_ & kJobStopping) {
      MarkOutputDone();
      return kStepDone;
    }
    if (output_.done) return kStepDone;
    if (flags_ & (kJobPreviewFirst | kMonitorHoldTurnOver | kJobRequestTurnOver)) return kStepWait;
    if (sheets_known_ <= 0) return kStepWait;
    if (job_.reverse_order && !journal_complete_) return kStepWait;
    PlanOutputCopiesHeld(SheetTilesHeld(output_.sheet));
    const int32_t k = output_.selections;
    const int32_t n = sheets_known_;
    const int32_t passes = output_.passes;
    int32_t next = -1;
    bool done = false;
    if (output_.paired_state == 0) {
      if (k < n) {
        next = k;
      } else if (journal_complete_) {
        if (k / n < passes)
          next = k % n;
        else
          done = true;
      }
      if (next >= 0) {
        output_.selections += 1;
        if (job_.reverse_order) next = n - 1 - next;
      }
    } else {
      if (k < n) {
        next = k;
      } else if (journal_complete_) {
        if (output_.paired_state == 1 && n == 1) {
          if (k / 2 < passes)
            next = 0;
          else
            done = true;
        } else if (output_.paired_state == 1) {
          if (k / n >= passes) {
            // The first side of every pass is out: the paper is turned over.
            output_.paired_state = 2;
            if (job_.paired_bits & kPairedTurnOver) HoldForTurnOver();
            return kStepWait;
          }
          next = k % n;
        } else if (k / (2 * n) < passes) {
          next = k % n + 1;
        } else {
          done = true;
        }
      }
      if (next >= 0) output_.selections += 2;
    }
    if (next >= n) {
      next = -1;
      done = journal_complete_;
    }
    // The hold released is the sheet's the output side leaves, also once the
    // blank end sheet exists: that one's goes only after it was sent
    // (ExtraSheetSent), since a released data file may be freed. With one
    // document per copy the copy's document lies in its first sheet's data
    // file, which is read on after that sheet is left: that hold goes once
    // the document is done with (CopyDocumentDone).
    auto leave = [&] {
      SheetRecord* r = OutputSheetHeld();
      if (!r) return;
      if (job_.sheet_per_document && output_.sheet == output_document_sheet_)
        ++output_document_holds_;
      else
        r->OutputSideDone(&files);
    };
    if (done) {
      leave();
      MarkOutputDone();
      answer = kStepDone;
    } else if (next >= 0) {
      leave();
      output_in_unit_ = false;
      output_.sheet = next;
      output_.file_index = -1;
      output_.sheet_cycles = output_.cycles;
      answer = kStepGo;
      if (job_.sheet_per_document) {
        // One document per copy: the copy is the data file.
        output_.file_index = (output_.selections - 1) / n;
        if (SheetDeselectedHeld(next)) answer = kStepWait;
        // The first sheet sent begins every copy's document.
        if (answer == kStepGo && output_document_sheet_ < 0) output_document_sheet_ = next;
      }
    }
  }
  files.Release();
  return answer;
}

// As the replay side's page step: the cursor is read and written under one
// hold of the lock, so that a reprint or resume asked for meanwhile is kept,
// and the unit is begun under it too.
int JobController::NextOutputPage() {
  std::optional<Lock> hold;
  bool lockstep = false;
  if (const int gate = EnterPageStep(EventGroup::kOutputSlot, &hold, &lockstep); gate != kStepGo) return gate;
  OutputCursor& o = output_;
  const bool reverse = job_.reverse_order;
  const int32_t tiles = SheetTilesHeld(o.sheet);

  // In lockstep a reprint is the replay side's drawing of the same page
  // again (see the replay side's page step): taken only while both sides
  // stand in the page's unit, or once the replay side has taken its part.
  const bool reprint = o.reprint_request && o.file_index != -1 &&
                       (!lockstep || !replay_.restart_request || output_restart_owed_ || SidesInSameUnitHeld());
  if (o.file_index != -1 && (o.resume_request || reprint)) {
    if (o.resume_request) {
      // The data file that failed goes again for the sends still owed: the
      // one that failed (it counts only once it was out whole) and those
      // after it. A reprint asked with the resume is that same send again.
      const int32_t owed = o.file_sends - o.sends_done;
      o.file_sends = owed > 0 ? owed : 1;
    } else {
      o.file_sends = 1;
      if (lockstep && !output_restart_owed_ && replay_.restart_request) replay_restart_owed_ = true;
    }
    o.reprint_request = o.resume_request = 0;
    output_restart_owed_ = false;
    if (!replay_restart_owed_) flags_ &= ~kJobRestartPending;
  } else {
    // The sheet done leaves the cursor as it was.
    const auto fresh = [&o] {
      o.file_sends = o.sends;
      o.sends_done = 0;
    };
    if (!StepCursorTile({o.file_index, o.cycle_count, o.repeat_count, o.tile_repeats}, tiles, o.repeats,
                        o.sheet_cycles, reverse, fresh)) {
      output_in_unit_ = false;
      return kStepDone;
    }
    const SheetRecord* record =
        o.sheet >= 0 && o.sheet < static_cast<int32_t>(sheets_.size()) ? sheets_[static_cast<size_t>(o.sheet)].get()
                                                                        : nullptr;
    if (!TilePrintableHeld(o.sheet, o.file_index, record)) {
      output_in_unit_ = false;
      return kStepWait;
    }
  }
  output_in_unit_ = true;
  events_.BeginUnit(EventGroup::kOutputSlot);
  return kStepGo;
}

int JobController::OutputDataFileName(char* buffer, uint32_t size, uint32_t* length) {
  std::string name;
  {
    Lock hold(&lock_);
    if (SheetRecord* r = OutputRecordHeld()) name = r->SheetDataFile(output_.file_index);
  }
  if (name.empty()) return 0;
  const uint32_t need = static_cast<uint32_t>(name.size() + 1);
  if (length) *length = need;
  if (!buffer) return length ? 1 : 0;
  if (size < need) return 0;
  std::memcpy(buffer, name.c_str(), need);
  return 1;
}

bool JobController::OutputPageComplete() {
  Lock hold(&lock_);
  const SheetRecord* r = OutputRecordHeld();
  return r && r->IsTileDrawn(output_.file_index);
}

int JobController::OutputSendCount() {
  Lock hold(&lock_);
  return output_.file_sends;
}

int JobController::OutputSheetIndex() {
  Lock hold(&lock_);
  return output_.sheet;
}

bool JobController::OutputDocumentClosed() {
  Lock hold(&lock_);
  return journal_complete_ && replay_.documents_closed > output_.documents_finished;
}

void JobController::CountOutputDocument() {
  Lock hold(&lock_);
  ++output_.documents_finished;
}

int JobController::ExtraSheetState() {
  Lock hold(&lock_);
  if (!(job_.paired_bits & kPairedOn)) return kStepDone;
  return extra_sheet_ ? 0 : 1;
}

void JobController::ExtraSheetSent() {
  SheetFilesToRelease files;
  {
    Lock hold(&lock_);
    if (extra_sheet_) extra_sheet_->OutputSideDone(&files);
  }
  files.Release();
}

void JobController::CopyDocumentDone() {
  SheetFilesToRelease files;
  {
    Lock hold(&lock_);
    if (output_document_holds_ > 0 && output_document_sheet_ >= 0 &&
        output_document_sheet_ < static_cast<int32_t>(sheets_.size())) {
      --output_document_holds_;
      if (SheetRecord* r = sheets_[static_cast<size_t>(output_document_sheet_)].get()) r->OutputSideDone(&files);
    }
  }
  files.Release();
}

void JobController::CountPageSent() {
  Lock hold(&lock_);
  ++output_.sends_done;
  pages_done_ += job_.print_processor_copies ? (job_.copies > 0 ? job_.copies : 1) : 1;
  estimator_.SetBandIndex(0);
  estimator_.SetBandCount(1000);
  estimator_.SetPagesDone(pages_done_);
}

void JobController::ReportPageProgress(uint32_t bytes) {
  Lock hold(&lock_);
  const SheetRecord* r = OutputRecordHeld();
  if (!r) return;
  const BandProgress::Position p = r->BandPosition(bytes, output_.file_index);
  estimator_.SetBandIndex(p.value);
  estimator_.SetBandCount(p.scale);
}

int JobController::PortKind() {
  Lock hold(&lock_);
  return job_.port_kind;
}

int JobController::QueueWriterOption() {
  Lock hold(&lock_);
  return job_.queue_writer_option;
}

uint32_t JobController::PrintOptionFlags() {
  Lock hold(&lock_);
  return job_.option_value;
}

int JobController::OutputSheetPages() {
  Lock hold(&lock_);
  return SheetTilesHeld(output_.sheet);
}

int JobController::OutputSheetPrinted() {
  Lock hold(&lock_);
  if (sheets_.empty()) return 0;
  int32_t sheet = output_.sheet;
  if (sheet < 0 || sheet >= static_cast<int32_t>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) sheet = 0;
  const SheetRecord* r = sheets_[static_cast<size_t>(sheet)].get();
  return r ? r->enabled_tiles() : 0;
}

void JobController::HoldForTurnOver() { RaiseMonitorRequest(kJobRequestTurnOver); }

void JobController::MarkOutputDone() {
  Lock hold(&lock_);
  output_.done = 1;
  if (job_.own_output) flags_ |= kJobFinalSideDone;
}

bool JobController::HasSheets() {
  Lock hold(&lock_);
  return !sheets_.empty() && sheets_[0] != nullptr;
}

void JobController::OutputIdle() {
  std::string touch;
  {
    Lock hold(&lock_);
    if (job_.output_mode == 2 && (output_.sheet != replay_.sheet || output_.file_index != replay_.tile)) {
      if (SheetRecord* r = ReplayRecordHeld()) touch = r->SheetDataFile(replay_.tile);
    }
  }
  if (!touch.empty()) {
    HANDLE file = nullptr;
    if (channel_.OpenDataFile(touch.c_str(), &file)) channel_.CloseDataFile(file);
  }
  SetOutputIdle();
}

OutputCursor JobController::GetOutputCursor() {
  Lock hold(&lock_);
  return output_;
}

}  // namespace varnokel
