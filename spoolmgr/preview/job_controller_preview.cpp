// The job controller's answers to the print preview: pages and their
// sheets, the sheets' options, page sources and property copies, and the
// page selection list after the preview.
//
// The sheet records live until the job is cleared, which waits for the
// replay worker, and the preview runs inside the replay worker: a record
// found under the lock stays valid while the preview asks about it. The
// properties library is called outside the lock, one call at a time, since
// it serialises nothing itself and the preview library may ask from several
// threads.
#include <algorithm>

#include "controller/job_controller.h"

namespace varnokel {

SheetRecord* JobController::PreviewSheet(int sheet, const PropertiesBinding** properties) {
  if (properties) *properties = job_.properties.get();
  if (sheets_.empty()) return nullptr;
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) sheet = 0;
  return sheets_[static_cast<size_t>(sheet)].get();
}

bool JobController::MapPreviewPage(int page, int* sheet, int* tile) {
  if (page < 1) return false;
  Lock hold(&lock_);
  int rest = page - 1;
  for (size_t i = 0; i < sheets_.size(); ++i) {
    const int tiles = sheets_[i] ? sheets_[i]->tiles() : 1;
    if (rest < tiles) {
      if (sheet) *sheet = static_cast<int>(i);
      if (tile) *tile = rest;
      return true;
    }
    rest -= tiles;
  }
  return false;
}

int JobController::GetPreviewPageCount() {
  Lock hold(&lock_);
  int disabled = 0;
  for (const auto& sheet : sheets_)
    if (sheet) disabled += sheet->tiles() - sheet->enabled_tiles();
  return disabled + total_pages_ / std::max(job_.copies, 1);
}

void JobController::TrimPageSelection(bool keep, int pages) {
  Lock hold(&lock_);
  if (!keep || static_cast<int64_t>(selection_.size()) < pages) selection_.clear();
}

std::vector<PageSelection> JobController::GetPageSelection() {
  Lock hold(&lock_);
  return selection_;
}

int JobController::GetSheetLayoutNumber(int sheet) {
  Lock hold(&lock_);
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) return 1;
  const SheetRecord& r = *sheets_[static_cast<size_t>(sheet)];
  if (r.pages_per_sheet() != 1) return r.pages_per_sheet();
  return r.tiles() == 1 ? 1 : -r.tiles();
}

int JobController::IsSheetFileBlank(int sheet, int file) {
  Lock hold(&lock_);
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) return 1;
  return sheets_[static_cast<size_t>(sheet)]->IsBlank(file) ? 1 : 0;
}

int JobController::GetSheetOption(int sheet, int option, int kind, void* out, int size) {
  const PropertiesBinding* properties = nullptr;
  SheetRecord* record = nullptr;
  {
    Lock hold(&lock_);
    record = PreviewSheet(sheet, &properties);
  }
  if (!record || !properties) return -1;
  std::lock_guard<std::mutex> one_at_a_time(preview_properties_);
  HGLOBAL block = record->GetPropertyBlock();
  return block ? properties->GetOption(block, option, kind, out, size) : -1;
}

std::vector<HREPLAYSOURCE> JobController::OpenSheetPageSources(int sheet, HREPLAYJOB job) {
  SheetRecord* record = nullptr;
  {
    Lock hold(&lock_);
    record = PreviewSheet(sheet, nullptr);
  }
  std::vector<HREPLAYSOURCE> sources;
  if (!record) return sources;
  sources.assign(static_cast<size_t>(record->capacity()), nullptr);
  if (!record->OpenPageSourcesFor(job, sources.data(), record->capacity())) sources.clear();
  return sources;
}

HGLOBAL JobController::CopySheetProperties(int sheet) {
  SheetRecord* record = nullptr;
  {
    Lock hold(&lock_);
    record = PreviewSheet(sheet, nullptr);
  }
  if (!record) return nullptr;
  std::lock_guard<std::mutex> one_at_a_time(preview_properties_);
  return record->CopyPropertyBlock();
}

void JobController::ReleaseSheetProperties(HGLOBAL copy) {
  const PropertiesBinding* properties = nullptr;
  {
    Lock hold(&lock_);
    properties = job_.properties.get();
  }
  if (copy && properties) properties->ReleaseProperties(copy);
}

}  // namespace varnokel
