/*
 * Sorts the records of a page source into the bands of a sheet in one pass, then steps a list of
 * active records through those bands. Bucket places the bounds of a record, stores its index in
 * the cells of its first and last band, and follows pen, brush and mode through the records that
 * reach a band. Bucket leaves no current band, so Rewind comes next; Advance then drops the
 * records that end and merges in those that start. Indices go in ascending, and the merge, the
 * drop and the search in OriginOf rely on that.
 */
#include "band_cells.h"

#include <algorithm>

#include "dirty_rect.h"
#include "page_source.h"
#include "record_stream.h"
#include "record_table.h"

namespace tessaril {

namespace {

// CellAt returns a reference, so the answer for a band out of range needs an object that outlives
// the call.
const BandCell kNoCell;

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

RECT BoundsOf(PageSource& source, uint32_t index) {
  RecordRect r;
  source.RecordBounds(index, &r);
  return RECT{r.left, r.top, r.right, r.bottom};
}

RECT UnionRect(const RECT& a, const RECT& b) {
  // Empty inputs are skipped, not merged: the all-zero start value of a group would otherwise
  // stretch the union of {100,200,300,400} to the sheet's origin.
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

// The planner is kept by pointer and asked again in AddRecord, so it must outlive this set.
BandCellSet::BandCellSet(const BandPlanner& planner)
    : planner_(&planner), cells_(static_cast<size_t>(std::max(planner.BandCount(), 0))) {}

RECT BandCellSet::PlacedRect(const RECT& bounds, const PagePlacement& p) {
  // An offset from the properties may carry a coordinate past 32 bits; the
  // placement rectangle brings it back.
  const RECT moved{Clamp32(int64_t{bounds.left} + p.offset_x), Clamp32(int64_t{bounds.top} + p.offset_y),
                   Clamp32(int64_t{bounds.right} + p.offset_x), Clamp32(int64_t{bounds.bottom} + p.offset_y)};
  return IntersectRect(moved, RECT{p.left, p.top, p.right, p.bottom});
}

bool BandCellSet::AddRecord(uint32_t index, const RECT& rect) {
  const BandSpan span = planner_->BandRange(rect);
  // BandRange answers -1 for a rectangle that touches no band. A record within one band goes into
  // both lists of the same cell.
  if (span.first < 0 || span.last >= BandCount()) return false;
  cells_[span.first].start.push_back(index);
  cells_[span.last].end.push_back(index);
  return true;
}

void BandCellSet::TrackState(uint32_t index, uint16_t tag) {
  const DrawRecordKind kind = RecordReaderTable::KindOf(static_cast<uint8_t>(tag & 0xFF), static_cast<uint8_t>(tag >> 8));
  if (first_image_ == kNoRecord &&
      (kind == DrawRecordKind::kSetDIBits || kind == DrawRecordKind::kStretchDIBits ||
       kind == DrawRecordKind::kStretchDIBitsRef))
    first_image_ = index;
  switch (kind) {
    case DrawRecordKind::kSetState:
      end_state_ = StateOrigin{index, false};
      return;
    // Drawing these leaves no pen and no brush selected.
    case DrawRecordKind::kClearState:
    case DrawRecordKind::kBitBlt:
    case DrawRecordKind::kPatBlt:
    case DrawRecordKind::kOutput:
    case DrawRecordKind::kStretchDIBits:
    case DrawRecordKind::kStretchDIBitsRef:
      end_state_.cleared = true;
      return;
    case DrawRecordKind::kStateOutput:
      // The state is copied as it stands here, so later set-state or clearing records do not alter
      // what this record draws with.
      origins_.emplace_back(index, end_state_);
      return;
    default:
      return;
  }
}

const StateOrigin* BandCellSet::OriginOf(uint32_t index) const {
  const auto it = std::lower_bound(origins_.begin(), origins_.end(), index,
                                   [](const auto& entry, uint32_t i) { return entry.first < i; });
  if (it == origins_.end() || it->first != index) return nullptr;
  return &it->second;
}

void BandCellSet::Bucket(PageSource& source, const PagePlacement& placement, DirtyRectTracker& tracker) {
  for (BandCell& cell : cells_) {
    cell.start.clear();
    cell.end.clear();
  }
  current_ = -1;
  active_.clear();
  origins_.clear();
  end_state_ = StateOrigin{};
  first_image_ = kNoRecord;
  const uint32_t count = source.RecordCount();
  uint32_t i = 0;
  while (i < count) {
    const uint16_t tag = source.RecordType(i);
    if (tag != kSetStateTag) {
      const RECT placed = PlacedRect(BoundsOf(source, i), placement);
      if (AddRecord(i, placed)) TrackState(i, tag);
      tracker.Add(placed);
      ++i;
      continue;
    }
    // A state group: the records up to the next clear-state record, or to
    // the end of the page when none follows.
    group_.clear();
    group_tags_.clear();
    RECT group_rect{0, 0, 0, 0};
    uint32_t j = i + 1;
    for (; j < count; ++j) {
      const uint16_t inner = source.RecordType(j);
      if (inner == kClearStateTag) break;
      group_tags_.push_back(inner);
      group_.push_back(PlacedRect(BoundsOf(source, j), placement));
      group_rect = UnionRect(group_rect, group_.back());
    }
    if (AddRecord(i, group_rect)) TrackState(i, tag);
    for (uint32_t k = i + 1; k < j; ++k) {
      if (AddRecord(k, group_[k - i - 1])) TrackState(k, group_tags_[k - i - 1]);
    }
    if (j < count && AddRecord(j, group_rect)) TrackState(j, kClearStateTag);
    tracker.Add(group_rect);
    i = j < count ? j + 1 : count;
  }
}

void BandCellSet::MergeStart(const std::vector<uint32_t>& start) {
  if (start.empty()) return;
  merged_.resize(active_.size() + start.size());
  // std::merge cannot write into its own input, hence the scratch list; the swap keeps both
  // allocations for the next band.
  std::merge(active_.begin(), active_.end(), start.begin(), start.end(), merged_.begin());
  active_.swap(merged_);
}

void BandCellSet::Rewind() {
  current_ = -1;
  active_.clear();
  if (cells_.empty()) return;
  current_ = 0;
  MergeStart(cells_[0].start);
}

void BandCellSet::Advance() {
  if (current_ >= BandCount() - 1) return;
  // Records ending in the band being left go before the new ones come in: active {2,5,9} with
  // ending {5} and next start {3,7} gives {2,3,7,9}. From -1 nothing is dropped and band 0 is
  // entered.
  if (current_ >= 0) {
    // Both lists ascending: one pass drops one occurrence of each ending index.
    const std::vector<uint32_t>& ending = cells_[current_].end;
    size_t e = 0, out = 0;
    for (size_t a = 0; a < active_.size(); ++a) {
      while (e < ending.size() && ending[e] < active_[a]) ++e;
      if (e < ending.size() && ending[e] == active_[a]) {
        ++e;
        continue;
      }
      active_[out++] = active_[a];
    }
    active_.resize(out);
  }
  ++current_;
  MergeStart(cells_[current_].start);
}

const BandCell& BandCellSet::Cell() const { return CellAt(current_); }

const BandCell& BandCellSet::CellAt(int32_t band) const {
  if (band < 0 || band >= BandCount()) return kNoCell;
  return cells_[band];
}

}  // namespace tessaril
