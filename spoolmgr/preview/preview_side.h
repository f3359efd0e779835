// Everything the print preview (its session, callbacks, queries and page
// pictures) asks of the job: a view over the controller, made where it is
// needed. The controller's own operations keep their names here; the
// preview reaches the job through nothing else. Each question of its own
// takes the controller's lock for the read alone; the properties library's
// calls on a sheet's block are made outside it, one at a time. A sheet
// index out of range reads as sheet 0 where said.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bindings.h"
#include "controller/job_types.h"
#include "platform/win32.h"

namespace varnokel {

class JobController;
class PropertiesBinding;
class SheetRecord;

class PreviewSide {
 public:
  explicit PreviewSide(JobController& controller) : c_(controller) {}

  // --- The controller's operations -------------------------------------------
  int IsStopping();
  HANDLE stop_event() const;
  const ReplayEngineBinding& engine() const;
  int GetOutputName(bool remote, char* buffer, uint32_t* size);
  int GetPrinterName(char* buffer, uint32_t* size);
  int CopyDocumentName(char* buffer, uint32_t* size);
  PreviewJobValues GetPreviewJobValues();
  int RefreshSheets();
  bool IsJournalComplete();
  int GetSheetTiles(int sheet);
  void AddPageSelection(const PageSelection& entry);
  int GetWatermarkRecord(uint8_t* out);
  void SetWatermarkRecord(const uint8_t* in);

  // --- The preview's own -------------------------------------------------------

  // Page `page` (from 1, in job order, a page per tile) as its sheet and
  // tile; false for a page past the sheets known.
  bool MapPreviewPage(int page, int* sheet, int* tile);
  // The pages known: the known sheets' tiles less their enabled tiles, plus
  // the job's total pages divided by its copies.
  int GetPreviewPageCount();
  // Keeps the page selection list when `keep` is set and it holds at least
  // `pages` entries, else empties it.
  void TrimPageSelection(bool keep, int pages);
  // The page selection list as it stands.
  std::vector<PageSelection> GetPageSelection();
  // The sheet's pages per sheet when not 1, else 1 for one tile, else minus
  // its tiles; 1 for a sheet not known.
  int GetSheetLayoutNumber(int sheet);
  // Whether file `file` of the sheet is blank (at or past its file count,
  // or written in place of a missing file); 1 for a sheet not known.
  int IsSheetFileBlank(int sheet, int file);
  // Replay option `option` of the sheet's property block (sheet 0 when out
  // of range): the size, or -1 when not served or there is no block.
  int GetSheetOption(int sheet, int option, int kind, void* out, int size);
  // The sheet's page sources opened on `job` (sheet 0 when out of range),
  // owned by the caller; empty when there is no sheet.
  std::vector<HREPLAYSOURCE> OpenSheetPageSources(int sheet, HREPLAYJOB job);
  // A copy of the sheet's property block (sheet 0 when out of range), or
  // null; released with ReleaseSheetProperties.
  HGLOBAL CopySheetProperties(int sheet);
  void ReleaseSheetProperties(HGLOBAL copy);

 private:
  SheetRecord* PreviewSheet(int sheet, const PropertiesBinding** properties);  // under the lock

  JobController& c_;
};

}  // namespace varnokel
