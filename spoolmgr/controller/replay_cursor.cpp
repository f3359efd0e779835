// The replay side's cursor: which sheet, tile and copy the replay worker
// draws next. The copies of a job are laid out as whole-job passes, cycles
// through a sheet's tiles, repeats of one tile (each a document of its own)
// or several drawings inside one document; the sheet step walks the sheets
// (reverse order, fronts then backs in paired printing, waiting for sheets
// still being spooled, deselected sheets) and the page step a sheet's tiles
// (restarts of the current page, lockstep with the output side).
#include <memory>
#include <optional>

#include "controller/job_controller.h"
#include "controller/tile_walk.h"
#include "journal/journal_reader.h"

namespace varnokel {
namespace {

// The status monitor holds the job until the user has turned the paper over.
constexpr uint32_t kMonitorHoldTurnOver = 0x80;

// The copies layout for k copies and t tiles of the sheet that is current.
void LayOutCopies(const JobSetup& job, int tiles, ReplayCursor* c) {
  const int32_t k = job.copies > 0 ? job.copies : 1;
  c->passes = c->cycles = c->repeats = c->draws = 1;
  if (job.own_output) {
    if (job.output_repeats_copies || (job.collate && job.print_processor_copies)) return;
    if (job.collate)
      c->passes = k;
    else if (tiles <= 1)
      c->repeats = k;
    else
      c->cycles = k;
  } else {
    if (job.collate)
      c->passes = k;
    else if (tiles <= 1)
      c->draws = k;
    else
      c->cycles = k;
  }
}

}  // namespace

void JobController::StartCursors() {
  StartReplayCursor();
  StartOutputCursor();
  ResetUnitMarksHeld();
}

void JobController::ResetUnitMarksHeld() {
  replay_in_unit_ = output_in_unit_ = false;
  replay_restart_owed_ = output_restart_owed_ = false;
}

bool JobController::SidesInSameUnitHeld() {
  return replay_in_unit_ && output_in_unit_ && replay_.sheet == output_.sheet &&
         replay_.tile == output_.file_index &&
         events_.Begun(EventGroup::kReplaySlot) == events_.Begun(EventGroup::kOutputSlot);
}

void JobController::StartReplayCursor() {
  replay_ = ReplayCursor();
  LayOutCopies(job_, job_.first_sheet_tiles, &replay_);
  replay_.sheet_cycles = replay_.cycles;
  replay_.document_draws = replay_.draws;
  replay_.tile_repeats = replay_.repeats;
  replay_.paired_phase = (job_.paired_bits & kPairedOn) ? 1 : 0;
}

SheetRecord* JobController::ReplayRecordHeld() {
  if (extra_sheet_) return extra_sheet_.get();
  if (replay_.sheet < 0 || replay_.sheet >= static_cast<int32_t>(sheets_.size())) return nullptr;
  return sheets_[static_cast<size_t>(replay_.sheet)].get();
}

int JobController::SheetTilesHeld(int sheet) {
  if (sheets_.empty()) return 1;
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) sheet = 0;
  const SheetRecord* r = sheets_[static_cast<size_t>(sheet)].get();
  return r ? r->tiles() : 1;
}

bool JobController::SheetDeselectedHeld(int sheet) {
  for (auto e = selection_.rbegin(); e != selection_.rend(); ++e)
    if (e->sheet == sheet) return !e->selected;
  return false;
}

bool JobController::TilePrintableHeld(int sheet, int tile, const SheetRecord* record) {
  if (selection_.empty()) return record ? record->IsTileEnabled(tile) : true;
  // The last entry for the sheet and tile decides: a page deselected and
  // selected again prints.
  for (auto e = selection_.rbegin(); e != selection_.rend(); ++e)
    if (e->sheet == sheet && e->tile == tile) return e->selected != 0;
  return true;
}

void JobController::ResetTileForRedrawingHeld(int tile) {
  if (SheetRecord* r = ReplayRecordHeld()) r->ResetTileForRedrawing(tile);
}

int JobController::ReplaySheetStep() {
  if (!RefreshSheets()) return kStepRefreshFailed;
  SheetFilesToRelease files;
  int answer = kStepWait;
  {
    Lock hold(&lock_);
    const uint32_t flags = flags_;
    if (flags & kJobStopping) {
      MarkReplayDone();
      return kStepDone;
    }
    if (replay_.finished) return kStepDone;
    if (flags & (kJobPreviewFirst | kMonitorHoldTurnOver | kJobRequestTurnOver)) return kStepWait;
    if (job_.reverse_order && !journal_complete_) return kStepWait;
    LayOutCopies(job_, SheetTilesHeld(replay_.sheet), &replay_);
    const int32_t n = sheets_known_;
    const int32_t s = replay_.steps;
    int32_t next = -1;
    bool finished = false;
    if (replay_.paired_phase == 0) {
      if (s < n) {
        next = s;
      } else if (journal_complete_) {
        if (n > 0 && replay_.passes > s / n)
          next = s % n;
        else
          finished = true;
      }
      if (next >= 0) {
        if (job_.reverse_order) next = n - 1 - next;
        replay_.steps += 1;
      }
    } else {
      if (s < n) {
        next = s;
      } else if (journal_complete_) {
        if (n <= 0) {
          finished = true;
        } else if (replay_.paired_phase == 1 && n == 1) {
          if (replay_.passes > s / 2)
            next = 0;
          else
            finished = true;
        } else if (replay_.paired_phase == 1) {
          if (replay_.passes > s / n) {
            next = s % n;
          } else {
            // Every pass's fronts are done: the backs follow.
            replay_.paired_phase = 2;
            next = s % n + 1;
          }
        } else if (replay_.passes > s / (2 * n)) {
          next = s % n + 1;
        } else {
          finished = true;
        }
      }
      if (next >= 0) replay_.steps += 2;
    }
    if (next >= n) {
      // Only a back side past the list's end (a paired list always has an
      // even number of sheets once the journal is complete): nothing to take.
      next = -1;
      finished = journal_complete_;
    }
    if (next >= 0) {
      if (SheetRecord* r = ReplayRecordHeld()) r->ReplaySideDone(&files);
      replay_in_unit_ = false;
      replay_.sheet = next;
      replay_.tile = -1;
      replay_.sheet_cycles = replay_.cycles;
      if (job_.sheet_per_document) replay_.tile = (replay_.steps - 1) / n;
      // With a document per pass the sheet is the unit the selection
      // decides on, as the output side reads it: its last entry decides.
      // Otherwise each tile is decided on its own by the page step.
      answer = job_.sheet_per_document && SheetDeselectedHeld(next) ? kStepWait : kStepGo;
    } else if (finished) {
      if (SheetRecord* r = ReplayRecordHeld()) r->ReplaySideDone(&files);
      MarkReplayDone();
      answer = kStepDone;
    }
  }
  files.Release();
  return answer;
}

// The step reads and writes the cursor under one hold of the lock (it makes
// no outside call there): a restart the user asks for meanwhile is either
// taken by this step or left for the next, never written over. The unit it
// begins is begun under the same hold, so that the output side's step sees
// the two sides' units as they stand.
int JobController::ReplayPageStep() {
  std::optional<Lock> hold;
  bool lockstep = false;
  if (const int gate = EnterPageStep(EventGroup::kReplaySlot, &hold, &lockstep); gate != kStepGo) return gate;
  ReplayCursor& c = replay_;
  const bool reverse = job_.reverse_order;
  const int32_t t = SheetTilesHeld(c.sheet);

  // In lockstep the output side sends the page again in the same unit as
  // this side draws it: the restart is taken only while both stand in the
  // page's unit, or when the output side has taken its part already. A
  // restart asked once this side has stepped past the unit waits for the
  // next unit both share.
  const bool restart = c.restart_request && !c.error_restart_request && c.tile != -1 &&
                       (!lockstep || replay_restart_owed_ || SidesInSameUnitHeld());
  if (restart || (c.error_restart_request && c.tile != -1)) {
    if (c.error_restart_request) {
      // What the failed document still owed; at least one drawing (fewer
      // would leave the page undrawn).
      const int32_t d = c.document_draws - c.drawn - (c.restart_request ? 0 : 1);
      c.document_draws = d > 0 ? d : 1;
      c.error_restart_request = 0;
    } else {
      c.document_draws = 1;
      if (lockstep && !replay_restart_owed_) output_restart_owed_ = true;
    }
    c.restart_request = 0;
    replay_restart_owed_ = false;
    ResetTileForRedrawingHeld(c.tile);
    if (!output_restart_owed_) flags_ &= ~kJobRestartPending;
  } else {
    // The sheet done leaves the cursor as it was.
    const auto fresh = [&c] {
      c.document_draws = c.draws;
      c.drawn = 0;
    };
    if (!StepCursorTile({c.tile, c.cycle_count, c.repeat_count, c.tile_repeats}, t, c.repeats, c.sheet_cycles,
                        reverse, fresh)) {
      replay_in_unit_ = false;
      return kStepDone;
    }
    if (!TilePrintableHeld(c.sheet, c.tile, ReplayRecordHeld())) {
      replay_in_unit_ = false;
      return kStepSkip;
    }
    if (lockstep) ResetTileForRedrawingHeld(c.tile);
  }
  replay_in_unit_ = true;
  events_.BeginUnit(EventGroup::kReplaySlot);
  return kStepGo;
}

int JobController::BlankEndSheetStep() {
  SheetRecordArgs args;
  std::string journal;
  {
    Lock hold(&lock_);
    if (!(job_.paired_bits & kPairedOn)) return kStepDone;
    if (extra_sheet_) return kStepGo;
    const SheetRecord* current = ReplayRecordHeld();
    if (!current) return kStepDone;
    args.engine = &engine_;
    args.properties = job_.properties.get();
    args.replay_job = job_.replay_job;
    args.property_file = current->property_file();
    args.replay_uses = 1;
    args.output_uses = 1;
    args.tile_slots = 0;
    args.side_flags = current->side_flags() | kSideFinalBlank;
    args.files_named = 1;
    journal = job_.journal_path;
  }
  // The record calls the properties library and the blank file is written:
  // both outside the lock.
  std::unique_ptr<SheetRecord> blank;
  try {
    JournalReader reader(journal);
    reader.GetSpoolPath();
    std::string path;
    if (reader.status() != kJournalOk || !WriteBlankSheetFile(reader.spool_path(), &path)) return kStepRefreshFailed;
    blank = std::make_unique<SheetRecord>(args);
    if (!blank->AddFile(path, true)) {
      DeleteFileA(path.c_str());
      return kStepRefreshFailed;
    }
  } catch (const std::bad_alloc&) {
    return kStepRefreshFailed;
  }
  {
    Lock hold(&lock_);
    // The blank sheet shares the last sheet's property file: whichever
    // record goes second finds it deleted already.
    if (!extra_sheet_) extra_sheet_ = std::move(blank);
  }
  if (blank) blank->ForgetJournalFiles();
  return kStepGo;
}

void JobController::CountClosedDocument() {
  Lock hold(&lock_);
  ++replay_.documents_closed;
}

void JobController::MarkReplayDone() {
  Lock hold(&lock_);
  replay_.finished = 1;
  if (!job_.own_output) flags_ |= kJobFinalSideDone;
}

int JobController::ReplaySheetIndex() {
  Lock hold(&lock_);
  return replay_.sheet;
}

int JobController::ReplayTile() {
  Lock hold(&lock_);
  return replay_.tile;
}

int JobController::DocumentDraws() {
  Lock hold(&lock_);
  return replay_.document_draws;
}

int JobController::ReplaySheetTiles() {
  Lock hold(&lock_);
  return SheetTilesHeld(replay_.sheet);
}

uint32_t JobController::ReplaySideFlags() {
  Lock hold(&lock_);
  const SheetRecord* r = ReplayRecordHeld();
  return r ? r->side_flags() : 0;
}

SheetRecord* JobController::ReplaySheetRecord() {
  Lock hold(&lock_);
  return ReplayRecordHeld();
}

ReplayCursor JobController::GetReplayCursor() {
  Lock hold(&lock_);
  return replay_;
}

int JobController::PageSources(HREPLAYSOURCE* sources, int capacity, int* count) {
  if (!count) return 0;
  SheetRecord* record = nullptr;
  {
    Lock hold(&lock_);
    record = ReplayRecordHeld();
  }
  if (!record) return 0;
  const int n = record->file_count();
  *count = n;
  if (!sources) return 1;
  if (capacity < n || n <= 0) return 0;
  // Opened outside the lock: the engine's calls.
  std::vector<HREPLAYSOURCE> all(static_cast<size_t>(record->capacity()), nullptr);
  std::vector<std::string> unopened;
  if (!record->GetPageSources(all.data(), record->capacity(), &unopened)) return 0;
  for (const std::string& why : unopened) NoteProblem("a page is drawn empty: " + why);
  for (int i = 0; i < n; ++i) sources[i] = all[static_cast<size_t>(i)];
  return 1;
}

}  // namespace varnokel
