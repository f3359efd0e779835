/*
 * Clips each added rectangle to the bands it spans and widens those bands' boxes, asking the
 * planner for the span each time, so the planner must outlive the tracker.
 */
#include "dirty_rect.h"

#include <algorithm>

namespace tessaril {

DirtyRectTracker::DirtyRectTracker(const BandPlanner& planner) : planner_(&planner) {
  const int32_t count = planner.BandCount();
  bands_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) bands_.push_back(planner.BandRect(i));
  inked_.assign(bands_.size(), RECT{0, 0, 0, 0});
}

void DirtyRectTracker::Reset() { std::fill(inked_.begin(), inked_.end(), RECT{0, 0, 0, 0}); }

void DirtyRectTracker::Add(const RECT& rect) {
  const BandSpan span = planner_->BandRange(rect);
  if (span.first < 0) return;
  for (int32_t i = span.first; i <= span.last && i < BandCount(); ++i) {
    const RECT clip = IntersectRect(rect, bands_[i]);
    RECT& inked = inked_[i];
    // An empty box is replaced, not widened: joining {0, 0, 0, 0} with {50, 60, 70, 80} would give
    // {0, 0, 70, 80} and drag the ink to the origin.
    if (IsEmptyRect(inked)) {
      inked = clip;
    } else if (!IsEmptyRect(clip)) {
      inked = RECT{std::min(inked.left, clip.left), std::min(inked.top, clip.top), std::max(inked.right, clip.right),
                   std::max(inked.bottom, clip.bottom)};
    }
  }
}

RECT DirtyRectTracker::Inked(int32_t i) const {
  if (i < 0 || i >= BandCount()) return RECT{0, 0, 0, 0};
  return inked_[i];
}

}  // namespace tessaril
