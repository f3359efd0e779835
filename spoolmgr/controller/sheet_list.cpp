// The job controller's sheet list: one record per sheet of the journal,
// extended while the front end still spools the job.
//
// A refresh reads the journal with a reader of its own (readers serve one
// thread, and both the replay worker and the user interface refresh) and
// builds the new records outside the controller's lock, since that makes
// files and calls the properties library; one refresh runs at a time and
// the records are listed under the lock.
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "controller/job_controller.h"
#include "journal/journal_reader.h"
#include "base/ui_text.h"

namespace varnokel {
namespace {

struct RefreshInput {
  std::string journal_path;
  const PropertiesBinding* properties = nullptr;
  HREPLAYJOB replay_job = nullptr;
  uint32_t paired_bits = 0;
  uint32_t replay_passes = 1;
  uint32_t output_passes = 1;
  bool sheet_per_document = false;
  int copies = 1;
  std::function<void()> probe;
};

bool FileExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

SheetRecordArgs ArgsFor(const RefreshInput& in, const ReplayEngineBinding* engine, const std::string& properties,
                        uint32_t side_flags, int files_named) {
  SheetRecordArgs a;
  a.engine = engine;
  a.properties = in.properties;
  a.replay_job = in.replay_job;
  a.property_file = properties;
  a.replay_uses = in.replay_passes;
  a.output_uses = in.output_passes;
  a.tile_slots = in.sheet_per_document ? in.copies : 0;
  a.side_flags = side_flags;
  a.files_named = files_named;
  return a;
}

}  // namespace

int JobController::RefreshSheets() {
  RefreshInput in;
  {
    Lock hold(&lock_);
    if (journal_complete_ || flags_ == 0 || job_.journal_path.empty()) return 1;
  }
  Lock one_at_a_time(&refresh_);
  uint32_t serial = 0;
  int known = 0;
  {
    Lock hold(&lock_);
    if (journal_complete_ || flags_ == 0 || job_.journal_path.empty()) return 1;
    in.journal_path = job_.journal_path;
    in.properties = job_.properties.get();
    in.replay_job = job_.replay_job;
    in.paired_bits = job_.paired_bits;
    in.replay_passes = static_cast<uint32_t>(replay_.passes > 0 ? replay_.passes : 0);
    in.output_passes = static_cast<uint32_t>(output_.passes > 0 ? output_.passes : 0);
    in.sheet_per_document = job_.sheet_per_document;
    in.copies = job_.copies;
    in.probe = refresh_probe_;
    serial = job_serial_;
    known = sheets_known_;
  }

  std::vector<std::unique_ptr<SheetRecord>> made;
  std::unique_ptr<SheetRecord> building;
  std::vector<std::string> missing;  // drawing-command files the journal names that are not there
  bool complete = false, out_of_memory = false, no_blank = false;
  int n = 0;
  try {
    if (in.probe) in.probe();
    JournalReader reader(in.journal_path);
    n = reader.GetSheetCount();
    if (reader.status() != kJournalOk) return 1;
    complete = reader.EndDocumentBeginsWith("End") || reader.EndDocumentBeginsWith("Abort");
    if (known >= n && !complete) return 1;
    reader.GetSpoolPath();
    const std::string spool = reader.spool_path();
    const bool paired = in.paired_bits != 0;
    auto blank_into = [&](SheetRecord& record) {
      std::string blank;
      if (!WriteBlankSheetFile(spool, &blank)) {
        no_blank = true;
        return;
      }
      if (!record.AddFile(blank, true)) DeleteFileA(blank.c_str());
    };
    for (int i = known; i < n && !no_blank; ++i) {
      uint32_t side = 0;
      if (paired) side = ((in.paired_bits & 0x4) ? kSideTwoPages : 0) | ((i & 1) ? kSideBack : kSideFront);
      const int files = reader.GetDrawCommandCount(i);
      building = std::make_unique<SheetRecord>(
          ArgsFor(in, &engine_, reader.GetSheetPropertiesPath(i), side, files));
      bool all_mono = files > 0, any_image = false;
      for (int k = 0; k < files && !no_blank; ++k) {
        const std::string path = reader.GetDrawCommandPath(i, k);
        if (FileExists(path)) {
          building->AddFile(path, false);
        } else {
          const DWORD why = GetLastError();
          if (!path.empty()) missing.push_back(SystemErrorText(why != 0 ? why : ERROR_FILE_NOT_FOUND, path));
          blank_into(*building);
        }
        all_mono = all_mono && reader.IsMonoAttribute(i, k);
        any_image = any_image || reader.IsDibAttribute(i, k);
      }
      building->set_colour_attributes(all_mono, any_image);
      made.push_back(std::move(building));
    }
    if (complete && !no_blank && paired && n > 1 && (n & 1) && known <= n) {
      // A paired job of an odd number of sheets ends with a blank back side.
      const uint32_t side = kSideBack | ((in.paired_bits & 0x4) ? kSideTwoPages : 0);
      building = std::make_unique<SheetRecord>(ArgsFor(in, &engine_, reader.GetSheetPropertiesPath(n - 1), side, 1));
      blank_into(*building);
      if (!no_blank) made.push_back(std::move(building));
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (building) {
    // Not listed: the sheet is read again by the next refresh.
    building->ForgetJournalFiles();
    building.reset();
  }

  const bool whole = !out_of_memory && !no_blank;
  {
    Lock hold(&lock_);
    if (serial != job_serial_) {
      for (auto& r : made) r->ForgetJournalFiles();
      return 1;
    }
    try {
      for (auto& r : made) sheets_.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    // Records that could not be listed are dropped without their files.
    for (auto& r : made)
      if (r) r->ForgetJournalFiles();
    sheets_known_ = static_cast<int>(sheets_.size());
    if (whole && !out_of_memory && complete) {
      journal_complete_ = true;
      estimator_.SetJournalComplete(true);
    }
    RecountPages();
    estimator_.SetTotalPages(total_pages_ + extra_pages_);
  }
  // Each page drawn empty in place of its file is said, with why.
  for (const std::string& m : missing) NoteProblem("a page is drawn empty: " + m);
  if (no_blank) StopJob(kStopReplay, kResultMissing);
  return out_of_memory ? 0 : 1;
}

void JobController::RecountPages() {
  Lock hold(&lock_);
  int sum = 0;
  const bool whole_list = selection_.empty() || (flags_ & kJobPreviewFirst);
  for (size_t i = 0; i < sheets_.size(); ++i) {
    SheetRecord* sheet = sheets_[i].get();
    if (!sheet) continue;
    if (!whole_list) {
      // Each of the sheet's tiles counts once, as its last entry decides: a
      // page deselected twice is one page less, one selected again prints.
      int printed = 0;
      for (int tile = 0; tile < sheet->tiles(); ++tile)
        if (TilePrintableHeld(static_cast<int>(i), tile, nullptr)) ++printed;
      sheet->set_enabled_tiles(printed);
    }
    sum += sheet->enabled_tiles();
  }
  total_pages_ = sum * job_.copies;
}

void JobController::SetRefreshProbe(std::function<void()> probe) {
  Lock hold(&lock_);
  refresh_probe_ = std::move(probe);
}

void JobController::VisitSheets(
    const std::function<void(std::vector<std::unique_ptr<SheetRecord>>&, std::unique_ptr<SheetRecord>&)>& visit) {
  Lock hold(&lock_);
  visit(sheets_, extra_sheet_);
}

int JobController::GetSheetsKnown() {
  Lock hold(&lock_);
  return sheets_known_;
}

bool JobController::IsJournalComplete() {
  Lock hold(&lock_);
  return journal_complete_;
}

}  // namespace varnokel
