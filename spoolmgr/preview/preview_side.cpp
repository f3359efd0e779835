// The preview's view of the job: the controller's operations it uses,
// forwarded, and its own (pages and their sheets, the sheets' options, page sources and property copies, and the
// page selection list after the preview).
//
// The sheet records live until the job is cleared, which waits for the
// replay worker, and the preview runs inside the replay worker: a record
// found under the lock stays valid while the preview asks about it. The
// properties library is called outside the lock, one call at a time, since
// it serialises nothing itself and the preview library may ask from several
// threads.
#include <algorithm>

#include "preview/preview_side.h"

#include "controller/job_controller.h"

namespace varnokel {

int PreviewSide::IsStopping() { return c_.IsStopping(); }
HANDLE PreviewSide::stop_event() const { return c_.stop_event(); }
const ReplayEngineBinding& PreviewSide::engine() const { return c_.engine(); }
int PreviewSide::GetOutputName(bool remote, char* buffer, uint32_t* size) { return c_.GetOutputName(remote, buffer, size); }
int PreviewSide::GetPrinterName(char* buffer, uint32_t* size) { return c_.GetPrinterName(buffer, size); }
int PreviewSide::CopyDocumentName(char* buffer, uint32_t* size) { return c_.CopyDocumentName(buffer, size); }
PreviewJobValues PreviewSide::GetPreviewJobValues() { return c_.GetPreviewJobValues(); }
int PreviewSide::RefreshSheets() { return c_.RefreshSheets(); }
bool PreviewSide::IsJournalComplete() { return c_.IsJournalComplete(); }
int PreviewSide::GetSheetTiles(int sheet) { return c_.GetSheetTiles(sheet); }
void PreviewSide::AddPageSelection(const PageSelection& entry) { c_.AddPageSelection(entry); }
int PreviewSide::GetWatermarkRecord(uint8_t* out) { return c_.GetWatermarkRecord(out); }
void PreviewSide::SetWatermarkRecord(const uint8_t* in) { c_.SetWatermarkRecord(in); }

SheetRecord* PreviewSide::PreviewSheet(int sheet, const PropertiesBinding** properties) {
  if (properties) *properties = c_.job_.properties.get();
  if (c_.sheets_.empty()) return nullptr;
  if (sheet < 0 || sheet >= static_cast<int>(c_.sheets_.size()) || !c_.sheets_[static_cast<size_t>(sheet)]) sheet = 0;
  return c_.sheets_[static_cast<size_t>(sheet)].get();
}

bool PreviewSide::MapPreviewPage(int page, int* sheet, int* tile) {
  if (page < 1) return false;
  JobController::Lock hold(&c_.lock_);
  int rest = page - 1;
  for (size_t i = 0; i < c_.sheets_.size(); ++i) {
    const int tiles = c_.sheets_[i] ? c_.sheets_[i]->tiles() : 1;
    if (rest < tiles) {
      if (sheet) *sheet = static_cast<int>(i);
      if (tile) *tile = rest;
      return true;
    }
    rest -= tiles;
  }
  return false;
}

int PreviewSide::GetPreviewPageCount() {
  JobController::Lock hold(&c_.lock_);
  int disabled = 0;
  for (const auto& sheet : c_.sheets_)
    if (sheet) disabled += sheet->tiles() - sheet->enabled_tiles();
  return disabled + c_.total_pages_ / std::max(c_.job_.copies, 1);
}

void PreviewSide::TrimPageSelection(bool keep, int pages) {
  JobController::Lock hold(&c_.lock_);
  if (!keep || static_cast<int64_t>(c_.selection_.size()) < pages) c_.selection_.clear();
}

std::vector<PageSelection> PreviewSide::GetPageSelection() {
  JobController::Lock hold(&c_.lock_);
  return c_.selection_;
}

int PreviewSide::GetSheetLayoutNumber(int sheet) {
  JobController::Lock hold(&c_.lock_);
  if (sheet < 0 || sheet >= static_cast<int>(c_.sheets_.size()) || !c_.sheets_[static_cast<size_t>(sheet)]) return 1;
  const SheetRecord& r = *c_.sheets_[static_cast<size_t>(sheet)];
  if (r.pages_per_sheet() != 1) return r.pages_per_sheet();
  return r.tiles() == 1 ? 1 : -r.tiles();
}

int PreviewSide::IsSheetFileBlank(int sheet, int file) {
  JobController::Lock hold(&c_.lock_);
  if (sheet < 0 || sheet >= static_cast<int>(c_.sheets_.size()) || !c_.sheets_[static_cast<size_t>(sheet)]) return 1;
  return c_.sheets_[static_cast<size_t>(sheet)]->IsBlank(file) ? 1 : 0;
}

int PreviewSide::GetSheetOption(int sheet, int option, int kind, void* out, int size) {
  const PropertiesBinding* properties = nullptr;
  SheetRecord* record = nullptr;
  {
    JobController::Lock hold(&c_.lock_);
    record = PreviewSheet(sheet, &properties);
  }
  if (!record || !properties) return -1;
  std::lock_guard<std::mutex> one_at_a_time(c_.preview_properties_);
  HGLOBAL block = record->GetPropertyBlock();
  return block ? properties->GetOption(block, option, kind, out, size) : -1;
}

std::vector<HREPLAYSOURCE> PreviewSide::OpenSheetPageSources(int sheet, HREPLAYJOB job) {
  SheetRecord* record = nullptr;
  {
    JobController::Lock hold(&c_.lock_);
    record = PreviewSheet(sheet, nullptr);
  }
  std::vector<HREPLAYSOURCE> sources;
  if (!record) return sources;
  sources.assign(static_cast<size_t>(record->capacity()), nullptr);
  if (!record->OpenPageSourcesFor(job, sources.data(), record->capacity())) sources.clear();
  return sources;
}

HGLOBAL PreviewSide::CopySheetProperties(int sheet) {
  SheetRecord* record = nullptr;
  {
    JobController::Lock hold(&c_.lock_);
    record = PreviewSheet(sheet, nullptr);
  }
  if (!record) return nullptr;
  std::lock_guard<std::mutex> one_at_a_time(c_.preview_properties_);
  return record->CopyPropertyBlock();
}

void PreviewSide::ReleaseSheetProperties(HGLOBAL copy) {
  const PropertiesBinding* properties = nullptr;
  {
    JobController::Lock hold(&c_.lock_);
    properties = c_.job_.properties.get();
  }
  if (copy && properties) properties->ReleaseProperties(copy);
}

}  // namespace varnokel
