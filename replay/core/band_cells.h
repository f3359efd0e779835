// The band cell lists of one page source on a sheet. Before the sheet is
// drawn every record is sorted once into the bands it touches: each band's
// cell lists the records whose first band it is (start) and whose last band
// it is (end). While the bands are drawn the active list holds the records of
// the current band, so a record is loaded, drawn and unloaded only in its
// own bands.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "band_planner.h"
#include "page_placement.h"

namespace tessaril {

class PageSource;
class DirtyRectTracker;

// Record tags of the state records that open and close a state group.
inline constexpr uint16_t kSetStateTag = 0x0101;
inline constexpr uint16_t kClearStateTag = 0x0201;

inline constexpr uint32_t kNoRecord = 0xFFFFFFFF;

// Where the pen, brush and drawing mode of a state output record come from
// when the sheet is drawn in one band: the last set-state record drawn
// before it (kNoRecord: none in this source, so those the source began
// with), and whether a record drawn since then left no pen and no brush
// selected. Drawn in bands, the records in between are not all drawn in
// every band, so the renderer takes the state from here instead.
struct StateOrigin {
  uint32_t set_state = kNoRecord;
  bool cleared = false;
};

// Both lists ascending.
struct BandCell {
  std::vector<uint32_t> start;
  std::vector<uint32_t> end;
};

class BandCellSet {
 public:
  // One empty cell per band of the planner (after its Init); no current band.
  explicit BandCellSet(const BandPlanner& planner);

  // Sorts the records of `source`, placed by `placement`, into the cells and
  // adds their rectangles to the tracker. A state group (a set-state record
  // and the records up to the next clear-state record) is active wherever
  // one of its records is drawn: its two state records take the union of
  // the group's rectangles. A record whose placed rectangle is empty is in
  // no band. Failures of the source pass on; the cells are then incomplete.
  void Bucket(PageSource& source, const PagePlacement& placement, DirtyRectTracker& tracker);

  // Band 0 becomes current: the active list holds its records.
  void Rewind();
  // The next band becomes current; at the last band nothing changes.
  void Advance();

  // The cell of the current band; an empty cell before the first Rewind.
  const BandCell& Cell() const;
  // The records active in the current band, ascending (drawing order).
  const std::vector<uint32_t>& ActiveList() const { return active_; }
  int32_t current() const { return current_; }
  int32_t BandCount() const { return static_cast<int32_t>(cells_.size()); }
  const BandCell& CellAt(int32_t band) const;

  // The origin of the state a state output record draws with; null for
  // other records and for records in no band.
  const StateOrigin* OriginOf(uint32_t index) const;
  // The state the source leaves behind when drawn whole.
  StateOrigin EndState() const { return end_state_; }

  // The first image record (a set-DIB-bits or stretched image) that is in
  // a band, kNoRecord when none is: a record drawn after it follows an
  // image in the sheet's drawing order, whichever bands either lies in.
  uint32_t FirstImage() const { return first_image_; }

  // The record's rectangle on the sheet: its bounds moved by the offset and
  // cut to the placement rectangle; all zeros when nothing is left.
  static RECT PlacedRect(const RECT& bounds, const PagePlacement& placement);

 private:
  // False when the record is in no band.
  bool AddRecord(uint32_t index, const RECT& rect);
  // Follows the state through a record drawn in one band, in drawing order.
  void TrackState(uint32_t index, uint16_t tag);
  void MergeStart(const std::vector<uint32_t>& start);

  const BandPlanner* planner_;
  std::vector<BandCell> cells_;
  int32_t current_ = -1;
  std::vector<uint32_t> active_;
  std::vector<uint32_t> merged_;  // scratch of the merges
  std::vector<RECT> group_;       // scratch of a state group's rectangles
  std::vector<uint16_t> group_tags_;
  std::vector<std::pair<uint32_t, StateOrigin>> origins_;  // ascending by index
  StateOrigin end_state_;
  uint32_t first_image_ = kNoRecord;
};

}  // namespace tessaril
