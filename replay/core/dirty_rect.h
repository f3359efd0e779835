// The inked rectangle of every band of a sheet: the union of what the sheet's
// records will draw into it, known before the band is drawn, so that only
// that part of the band goes to the raster output.
#pragma once

#include <cstdint>
#include <vector>

#include "band_planner.h"

namespace tessaril {

class DirtyRectTracker {
 public:
  // Takes the band rectangles of a planner after its Init; all inked
  // rectangles empty.
  explicit DirtyRectTracker(const BandPlanner& planner);

  void Reset();
  // Grows the inked rectangle of each band the rectangle touches by the part
  // of it that lies in that band.
  void Add(const RECT& rect);
  // The inked rectangle of band i; empty (all zeros) when nothing is inked
  // there or i names no band.
  RECT Inked(int32_t i) const;
  int32_t BandCount() const { return static_cast<int32_t>(bands_.size()); }

 private:
  const BandPlanner* planner_;
  std::vector<RECT> bands_;
  std::vector<RECT> inked_;
};

}  // namespace tessaril
