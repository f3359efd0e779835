// What ReplayCreateDoc makes inside a job: a print document or a bitmap
// document. The job holds one at a time and forwards the sheet calls to it.
//
// The common part is the sheet set-up (band planner, inked-rectangle
// tracker, band renderer, the sheet's placements), made with the document
// and again by ResetDoc, and the sheet of the moment: the caller's page
// sources, one overlay source per page source, and the band cell lists of
// them all, from PreDrawSheet to PostDrawSheet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "band_cells.h"
#include "band_planner.h"
#include "band_renderer.h"
#include "dirty_rect.h"
#include "page_placement.h"
#include "page_source.h"
#include "placement_list.h"
#include "platform/win32.h"
#include "tessaril.h"

namespace tessaril {

class DriverItems;
class DrawObjectReader;
class JobControl;
class ProgressBinding;
class PropertyLibraryBinder;

// The job's members a document works with (the job outlives its document).
struct DocumentContext {
  const DriverItems* items;
  JobControl* control;
  const ProgressBinding* progress;
  PropertyLibraryBinder* binder;
};

// Band types (replay option 0).
inline constexpr int kBandTypeColour = 1;
inline constexpr int kBandTypeGray = 2;
inline constexpr int kBandTypeTagged = 257;

// Replay option 2, kind 1: the resolution pair and the printable size.
struct PageGeometry {
  IntPair resolution;
  IntPair printable;
};

class ReplayDocument {
 public:
  ReplayDocument(const DocumentContext& context, HGLOBAL properties) : context_(context), properties_(properties) {}
  virtual ~ReplayDocument();
  ReplayDocument(const ReplayDocument&) = delete;
  ReplayDocument& operator=(const ReplayDocument&) = delete;

  virtual void ResetDoc(HGLOBAL properties, DrawObjectReader& objects) = 0;
  // InvalidArg for a missing or wrong-sized SheetSelect; OutOfRange when the
  // sources reach past the sheet's placements.
  virtual void PreDrawSheet(PageSource* const* sources, int count, const SheetSelect* select);
  virtual void PostDrawSheet();
  // 1: sheet drawn; 0: stopped.
  virtual int DrawSheet(const BitmapDrawTarget* target, void* bits) = 0;
  // Ends the document's output before the job deletes it; every step is
  // made, then the first failure is reported. Deleting a document without
  // it ends the output too but reports nothing.
  virtual void Finish() {}

  const BandPlanner* planner() const { return planner_.get(); }
  const BandRenderer* renderer() const { return renderer_.get(); }
  uint32_t placement_index() const { return placement_index_; }
  const std::vector<PagePlacement>& journal_placements() const { return journal_placements_; }
  const std::vector<PagePlacement>& overlay_placements() const { return overlay_placements_; }
  size_t overlay_count() const { return overlays_.size(); }

 protected:
  virtual std::unique_ptr<BandPlanner> CreatePlanner(int band_type) = 0;
  // The band direction of the sheet.
  virtual int Direction() = 0;
  virtual std::unique_ptr<BandRenderer> CreateRenderer(int band_type) = 0;
  // The flag page sources are prepared with: 0 print, 1 bitmap.
  virtual int PrepareFlag() const = 0;

  // Makes the sheet set-up; a failure tears down what was made.
  void SetUpSheet(DrawObjectReader& objects, IntPair size, IntPair journal_resolution, IntPair device_resolution);
  void TearDownSheet() noexcept;
  // InvalidPtr when the set-up is missing (after a failed ResetDoc).
  void RequireSetUp() const;
  PageGeometry Geometry();
  int32_t Option(int option);

  void Report(int done, int band, int count, int bytes) const;
  // Rewind or advance every cell list, page sources first.
  void RewindCells();
  void AdvanceCells();
  // Draws the current band of the page sources, then of the overlays.
  void RenderBand(const RECT& band);
  void UnloadAll() noexcept;

  DocumentContext context_;
  HGLOBAL properties_;

  std::unique_ptr<BandPlanner> planner_;
  std::unique_ptr<DirtyRectTracker> tracker_;
  std::unique_ptr<BandRenderer> renderer_;
  std::unique_ptr<PlacementList> placements_;
  std::vector<PagePlacement> journal_placements_;
  std::vector<PagePlacement> overlay_placements_;

  uint32_t placement_index_ = 0;
  std::vector<PageSource*> sources_;
  std::vector<std::unique_ptr<PageSource>> overlays_;
  std::vector<std::unique_ptr<BandCellSet>> source_cells_;
  std::vector<std::unique_ptr<BandCellSet>> overlay_cells_;

 private:
  void FreeSheet() noexcept;
  std::vector<PageSource*> overlay_views_;
  std::vector<BandCellSet*> source_cell_views_;
  std::vector<BandCellSet*> overlay_cell_views_;
};

// The overlay source of the k-th page source of a sheet: the page's
// watermark and decorations for its placement.
std::unique_ptr<PageSource> MakeOverlaySource(const PlacementList& placements, uint32_t index,
                                              const DriverItems& items);

}  // namespace tessaril
