#include "band_planner.h"

#include <algorithm>

#include "replay_exception.h"

namespace tessaril {

namespace rx = ReplayException;

namespace {

// a x b / c to the nearest integer, halves away from zero; c > 0. The
// product of two 32-bit values always fits 64 bits.
int64_t ScaleRounded(int64_t a, int64_t b, int64_t c) {
  const int64_t p = a * b;
  const int64_t q = p / c, r = p % c;
  if (2 * (r < 0 ? -r : r) >= c) return p < 0 ? q - 1 : q + 1;
  return q;
}

struct BudgetFactors {
  uint32_t per_line;
  uint32_t fixed;
};

RECT BudgetTemplate(const BandPlanner& planner, BudgetFactors across, BudgetFactors along, uint32_t bits) {
  const IntPair size = planner.size();
  if (planner.vertical_strips()) {
    return RECT{0, 0, BudgetBandLines(along.per_line, along.fixed, bits, size.y), size.y};
  }
  return RECT{0, 0, size.x, BudgetBandLines(across.per_line, across.fixed, bits, size.x)};
}

}  // namespace

bool IsEmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT IntersectRect(const RECT& a, const RECT& b) {
  const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return IsEmptyRect(r) ? RECT{0, 0, 0, 0} : r;
}

int32_t BudgetBandLines(uint32_t per_line_factor, uint32_t fixed_factor, uint32_t bits_per_pixel, int64_t extent) {
  if (extent <= 0 || bits_per_pixel == 0 || per_line_factor == 0) throw rx::OutOfRange();
  const uint64_t p = bits_per_pixel, l = static_cast<uint64_t>(extent);
  const uint64_t row = (p * l + 31) / 32 * 4;
  const uint64_t fixed = fixed_factor * row / p;
  if (kBandBudget <= fixed + kBandReserve) throw rx::OutOfRange();
  const uint64_t per_line = per_line_factor * row / p;
  if (per_line == 0) throw rx::OutOfRange();
  // At least 1 and at most the budget, since fixed + reserve < budget.
  const uint64_t n = (kBandBudget - fixed - kBandReserve - 1) / per_line + 1;
  return static_cast<int32_t>((n + 31) / 32 * 32);
}

void BandPlanner::Init(int direction, const IntPair* size, const IntPair* journal_resolution,
                       const IntPair* device_resolution) {
  if (!size || !journal_resolution || !device_resolution) throw rx::InvalidArg();
  if (direction < kBandsTopDown || direction > kBandsRightLeft) throw rx::InvalidArg();
  if (size->x <= 0 || size->y <= 0) throw rx::OutOfRange();
  // Band selection scales by device / journal resolution.
  if (journal_resolution->x <= 0 || journal_resolution->y <= 0 || device_resolution->x <= 0 ||
      device_resolution->y <= 0) {
    throw rx::OutOfRange();
  }
  direction_ = direction;
  size_ = *size;
  journal_ = *journal_resolution;
  device_ = *device_resolution;
  const RECT band_template = BandSize();
  const int32_t band = vertical_strips() ? band_template.right - band_template.left
                                         : band_template.bottom - band_template.top;
  const int32_t extent = vertical_strips() ? size_.x : size_.y;
  if (band <= 0) throw rx::OutOfRange();
  const int32_t count = (extent - 1) / band + 1;
  const int32_t last = extent - (count - 1) * band;
  if (count <= 0 || last <= 0) throw rx::OutOfRange();
  template_ = band_template;
  band_ = band;
  count_ = count;
  last_ = last;
}

RECT BandPlanner::BandRect(int32_t i) const {
  if (i < 0 || i >= count_) return RECT{0, 0, 0, 0};
  const bool reversed = direction_ == kBandsBottomUp || direction_ == kBandsRightLeft;
  const int32_t k = reversed ? count_ - 1 - i : i;
  // The partial strip is always the last one across the sheet.
  const int32_t lines = k == count_ - 1 ? last_ : band_;
  const int32_t at = k * band_;
  if (vertical_strips()) return RECT{at, 0, at + lines, size_.y};
  return RECT{0, at, size_.x, at + lines};
}

BandSpan BandPlanner::BandRange(const RECT& rect) const {
  if (count_ <= 0 || IsEmptyRect(rect)) return BandSpan{};
  const bool vertical = vertical_strips();
  const int64_t lo = vertical ? rect.left : rect.top;
  const int64_t hi = (vertical ? rect.right : rect.bottom) - int64_t{1};
  const int64_t device = vertical ? device_.x : device_.y;
  const int64_t journal = vertical ? journal_.x : journal_.y;
  const int64_t extent = vertical ? size_.x : size_.y;
  // A journal row covers the device rows up to the next journal row's, so
  // above the journal resolution the last row reaches past its own device
  // row: the last device row is the one before the scaled exclusive edge
  // (and at least the last row's own, below it).
  int64_t first = ScaleRounded(lo, device, journal);
  int64_t last = std::max(ScaleRounded(hi, device, journal), ScaleRounded(hi + 1, device, journal) - 1);
  if (last < 0 || first >= extent) return BandSpan{};
  first = std::max<int64_t>(first, 0) / band_;
  last = std::min<int64_t>(last, extent - 1) / band_;
  if (direction_ == kBandsBottomUp || direction_ == kBandsRightLeft) {
    return BandSpan{static_cast<int32_t>(count_ - 1 - last), static_cast<int32_t>(count_ - 1 - first)};
  }
  return BandSpan{static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

RECT ColorBandPlanner::BandSize() { return BudgetTemplate(*this, {24, 4}, {24, 28}, 24); }

RECT TaggedBandPlanner::BandSize() { return BudgetTemplate(*this, {32, 4}, {32, 28}, 24); }

RECT GrayBandPlanner::BandSize() { return BudgetTemplate(*this, {8, 1}, {8, 9}, 8); }

RECT FixedBandPlanner::BandSize() {
  constexpr int32_t kLines = 32;
  switch (direction_) {
    case kBandsTopDown:
    case kBandsBottomUp:
      return RECT{0, 0, size_.x, kLines};
    case kBandsLeftRight:
    case kBandsRightLeft:
      return RECT{0, 0, kLines, size_.y};
  }
  throw rx::InvalidArg();
}

}  // namespace tessaril
