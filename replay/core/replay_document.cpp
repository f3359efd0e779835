/*
 * Manages two nested lifetimes: the sheet set-up, and on top of it the prepared sheet.
 * PreDrawSheet needs a finished set-up; the cell lists it fills are then rewound, advanced and
 * drawn band by band until PostDrawSheet drops them. A failure while building either one frees
 * what was made and rethrows. Page sources are borrowed from the caller, while overlays and cell
 * lists are owned here and mirrored in vectors of raw pointers, which must be filled and cleared
 * together with their owners.
 */
#include "replay_document.h"

#include <span>

#include "first_failure.h"
#include "page_source.h"
#include "progress_binding.h"
#include "property_binder.h"
#include "replay_exception.h"

namespace tessaril {

namespace RX = ReplayException;

ReplayDocument::~ReplayDocument() {
  FreeSheet();
  TearDownSheet();
}

int32_t ReplayDocument::Option(int option) { return context_.binder->GetIntOption(properties_, option); }

PageGeometry ReplayDocument::Geometry() {
  int32_t words[8] = {};
  const int size = context_.binder->GetOption(properties_, kOptionPageGeometry, 1, words, sizeof(words));
  // The four words used take 16 bytes; a shorter answer would leave some of them at zero. Anything
  // beyond is ignored.
  if (size < 16) throw RX::DocPropError();
  return PageGeometry{{words[0], words[1]}, {words[2], words[3]}};
}

void ReplayDocument::SetUpSheet(DrawObjectReader& objects, IntPair size, IntPair journal_resolution,
                                IntPair device_resolution) {
  TearDownSheet();
  try {
    const int band_type = Option(kOptionBandType);
    // The planner comes first because the tracker and the renderer are both handed it.
    planner_ = CreatePlanner(band_type);
    planner_->Init(Direction(), &size, &journal_resolution, &device_resolution);
    tracker_ = std::make_unique<DirtyRectTracker>(*planner_);
    renderer_ = CreateRenderer(band_type);
    renderer_->Begin(&objects, planner_.get());
    placements_ = std::make_unique<PlacementList>(properties_, *context_.binder);
    if (placements_->count() == 0) throw RX::InvalidArg();
    const IntPair printable = Geometry().printable;
    journal_placements_.reserve(placements_->count());
    overlay_placements_.reserve(placements_->count());
    for (size_t i = 0; i < placements_->count(); ++i) {
      const POINT* origin = placements_->Origin(i);
      const RECT* clip = placements_->Clip(i);
      journal_placements_.push_back(PagePlacement{static_cast<int32_t>(origin->x), static_cast<int32_t>(origin->y),
                                                  static_cast<int32_t>(clip->left), static_cast<int32_t>(clip->top),
                                                  static_cast<int32_t>(clip->right),
                                                  static_cast<int32_t>(clip->bottom)});
      // Overlays have their origin at 0, 0 and are clipped to the printable size. One is added per
      // placement, so the same index fits both lists.
      overlay_placements_.push_back(PagePlacement{0, 0, 0, 0, printable.x, printable.y});
    }
  } catch (...) {
    TearDownSheet();
    throw;
  }
}

void ReplayDocument::TearDownSheet() noexcept {
  // The cell lists refer to the planner: a sheet still prepared goes first.
  FreeSheet();
  journal_placements_.clear();
  overlay_placements_.clear();
  // Reverse order of creation: the renderer and the tracker were given the planner, so it goes
  // last.
  placements_.reset();
  renderer_.reset();
  tracker_.reset();
  planner_.reset();
}

void ReplayDocument::RequireSetUp() const {
  if (!planner_ || !tracker_ || !renderer_ || !placements_) throw RX::InvalidPtr();
}

void ReplayDocument::PreDrawSheet(PageSource* const* sources, int count, const SheetSelect* select) {
  if (!select || select->size != sizeof(SheetSelect)) throw RX::InvalidArg();
  if (count < 0 || (count > 0 && !sources)) throw RX::InvalidArg();
  RequireSetUp();
  // A sheet still prepared is ended first, so its sources, overlays and
  // cell lists always match.
  if (!sources_.empty() || !overlays_.empty()) PostDrawSheet();
  // Without flag bit 0 the sheet starts at the first placement, whatever placement_index holds.
  const uint32_t index = (select->flags & 1) ? select->placement_index : 0;
  // Summed in 64 bits so that a huge index cannot wrap past the check. With 4 placements, index 3
  // and count 2 give 5 and throw; index 3 and count 1 just fit.
  if (uint64_t{index} + static_cast<uint64_t>(count) > journal_placements_.size()) throw RX::OutOfRange();
  for (int k = 0; k < count; ++k)
    if (!sources[k]) throw RX::InvalidArg();
  try {
    sources_.assign(sources, sources + count);
    placement_index_ = index;
    for (int k = 0; k < count; ++k) {
      const int type = sources_[k]->SourceType();
      // Both bits must be set. Such a page still gets an overlay, so that entry k of the overlays
      // belongs to source k.
      if ((type & (kSourcePage | kSourceEmpty)) == (kSourcePage | kSourceEmpty))
        overlays_.push_back(std::make_unique<EmptyPageSource>(nullptr));
      else
        overlays_.push_back(MakeOverlaySource(*placements_, index + static_cast<uint32_t>(k), *context_.items));
      overlay_views_.push_back(overlays_.back().get());
    }
    const int flag = PrepareFlag();
    for (PageSource* source : sources_) source->PreparePage(properties_, context_.binder, flag);
    for (PageSource* overlay : overlay_views_) overlay->PreparePage(properties_, context_.binder, flag);
    // Comes before the first Bucket, since all cell lists of the sheet share this tracker.
    tracker_->Reset();
    for (int k = 0; k < count; ++k) {
      // Stored before Bucket runs, so a throw there leaves the list owned and FreeSheet can drop
      // it.
      source_cells_.push_back(std::make_unique<BandCellSet>(*planner_));
      source_cell_views_.push_back(source_cells_.back().get());
      source_cells_.back()->Bucket(*sources_[k], journal_placements_[index + k], *tracker_);
    }
    for (int k = 0; k < count; ++k) {
      overlay_cells_.push_back(std::make_unique<BandCellSet>(*planner_));
      overlay_cell_views_.push_back(overlay_cells_.back().get());
      overlay_cells_.back()->Bucket(*overlay_views_[k], overlay_placements_[index + k], *tracker_);
    }
  } catch (...) {
    // Releases every source taken over, even one whose PreparePage failed or was not reached, so
    // ReleasePage has to cope with that.
    FreeSheet();
    throw;
  }
}

void ReplayDocument::PostDrawSheet() {
  FirstFailure failure;
  overlay_cell_views_.clear();
  overlay_cells_.clear();
  source_cell_views_.clear();
  source_cells_.clear();
  for (PageSource* overlay : overlay_views_) failure.Run([&] { overlay->ReleasePage(); });
  for (PageSource* source : sources_) failure.Run([&] { source->ReleasePage(); });
  overlay_views_.clear();
  overlays_.clear();
  placement_index_ = 0;
  sources_.clear();
  // Stands last so that a call that throws still leaves no prepared sheet behind.
  failure.Rethrow();
}

void ReplayDocument::FreeSheet() noexcept {
  // The qualified name bypasses overrides: clean-up after a failure and from the destructor runs
  // only this class's part.
  Swallow([&] { ReplayDocument::PostDrawSheet(); });
}

void ReplayDocument::Report(int done, int band, int count, int bytes) const {
  // The second number is the total, always one sheet here.
  const int sheet[2] = {done, 1};
  const int bands[2] = {band, count};
  context_.progress->Report(sheet, bands, bytes);
}

void ReplayDocument::RewindCells() {
  for (BandCellSet* cells : source_cell_views_) cells->Rewind();
  for (BandCellSet* cells : overlay_cell_views_) cells->Rewind();
}

// All lists move together; one left out would fall a band behind the others.
void ReplayDocument::AdvanceCells() {
  for (BandCellSet* cells : source_cell_views_) cells->Advance();
  for (BandCellSet* cells : overlay_cell_views_) cells->Advance();
}

void ReplayDocument::RenderBand(const RECT& band) {
  const std::span<const PagePlacement> journal(journal_placements_);
  const std::span<const PagePlacement> overlay(overlay_placements_);
  // The lists start at source 0 but the placements at 0 of the whole set-up, so the span is
  // shifted: with placement_index_ 2, source 0 gets placement 2.
  renderer_->RenderBand(sources_, source_cell_views_, journal.subspan(placement_index_), &band);
  renderer_->RenderBand(overlay_views_, overlay_cell_views_, overlay.subspan(placement_index_), &band);
}

void ReplayDocument::UnloadAll() noexcept {
  // Each call is wrapped on its own, so one failing source does not keep the others from
  // unloading.
  for (PageSource* source : sources_) Swallow([&] { source->UnloadAll(); });
  for (PageSource* overlay : overlay_views_) Swallow([&] { overlay->UnloadAll(); });
}

}  // namespace tessaril
