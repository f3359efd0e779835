// Scanline output: the point-list walker and the Output of the
// fixed-resolution surfaces.
#include "raster/span_output.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "raster/pixel_traits.h"
#include "raster/resampled_surface.h"
#include "raster/surface.h"

namespace raster {
namespace {

// Little-endian 16-bit values of a list, read by index; nothing past the
// list's length is ever read.
class ListReader {
 public:
  explicit ListReader(ByteView v) : data_(v.data), size_(v.data ? v.size : 0) {}
  bool Has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
  int16_t I16(size_t at) const { return static_cast<int16_t>(data_[at] | (data_[at + 1] << 8)); }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8)); }
  uint8_t U8(size_t at) const { return data_[at]; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Edges that move row by row can leave the 32-bit range only after far more
// rows than a list holds; they are kept wide and narrowed when handed on.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A signed 4-bit value: 0-7 as they are, 8-15 meaning -8 to -1.
int Nibble(unsigned v) { return v >= 8 ? static_cast<int>(v) - 16 : static_cast<int>(v); }

void WalkSpans(uint16_t count, const ListReader& in, SpanTarget& t) {
  // Point 0 is (reserved, y); points 1 to count - 1 are spans of row y.
  if (count == 0 || !in.Has(0, 4)) return;
  const int32_t y = in.I16(2);
  for (size_t i = 1; i < count && in.Has(4 * i, 4); ++i) t.Span(y, in.I16(4 * i), in.I16(4 * i + 2));
}

void WalkScans(uint16_t count, const ListReader& in, SpanTarget& t, ScratchBuffer& scratch) {
  size_t at = 0;
  for (unsigned s = 0; s < count; ++s) {
    if (!in.Has(at, 6)) return;
    const size_t n = in.U16(at);
    const size_t next = at + 2 * n + 8;
    if (!in.Has(at, 2 * n + 8)) return;
    const int32_t top = in.I16(at + 2);
    const int32_t bottom = in.I16(at + 4);
    // An odd last value has no partner and is left out.
    const int pairs = static_cast<int>(n / 2);
    if (pairs > 0 && top < bottom) {
      auto* xs = reinterpret_cast<int32_t*>(scratch.Acquire(4 * n));
      if (xs != nullptr) {
        for (size_t k = 0; k < 2 * static_cast<size_t>(pairs); ++k) xs[k] = in.I16(at + 6 + 2 * k);
        t.Scan(top, bottom, xs, pairs);
        scratch.Release();
      }
    }
    at = next;
  }
}

void WalkRowLists(uint16_t count, const ListReader& in, SpanTarget& t) {
  if (!in.Has(0, 2)) return;
  const int64_t y0 = in.I16(0);
  const int64_t stop = t.StopRow();
  size_t at = 2;
  for (unsigned i = 0; i < count; ++i) {
    const int64_t y = y0 + i;
    if (y >= stop || !in.Has(at, 2)) return;
    const size_t n = in.U16(at);
    if (!in.Has(at + 2, 2 * n)) return;
    for (size_t k = 0; k + 1 < n; k += 2) t.Span(Narrow(y), in.I16(at + 2 + 2 * k), in.I16(at + 4 + 2 * k));
    at += 2 * n + 2;
  }
}

void WalkRowSpans(uint16_t count, const ListReader& in, SpanTarget& t) {
  if (!in.Has(0, 2)) return;
  const int64_t y0 = in.I16(0);
  const int64_t stop = t.StopRow();
  for (unsigned i = 0; i < count; ++i) {
    const int64_t y = y0 + i;
    const size_t at = 2 + 4 * size_t{i};
    if (y >= stop || !in.Has(at, 4)) return;
    t.Span(Narrow(y), in.I16(at), in.I16(at + 2));
  }
}

// Styles 405 and 505: the first row's edges, then one delta record per row.
// Rows above the target's reach still apply their deltas.
void WalkDeltas(uint16_t count, const ListReader& in, SpanTarget& t, bool nibbles) {
  if (count == 0 || !in.Has(0, 6)) return;
  const int64_t y0 = in.I16(0);
  int64_t left = in.I16(2);
  int64_t right = in.I16(4);
  const int64_t stop = t.StopRow();
  const size_t step = nibbles ? 1 : 2;
  for (unsigned i = 0; i < count; ++i) {
    const int64_t y = y0 + i;
    if (y >= stop) return;
    if (i > 0) {
      const size_t at = 6 + step * (i - 1);
      if (!in.Has(at, step)) return;
      if (nibbles) {
        const uint8_t b = in.U8(at);
        left += Nibble(b & 0x0F);
        right += Nibble(b >> 4);
      } else {
        left += static_cast<int8_t>(in.U8(at));
        right += static_cast<int8_t>(in.U8(at + 1));
      }
    }
    t.Span(Narrow(y), Narrow(left), Narrow(right));
  }
}

// ---- the fill rule ------------------------------------------------------

// ROP2 on whole values: 13 copies, 7 exclusive-ors, any other code c takes
// the minterms of c - 1 (code 1 gives 0, code 16 all ones).
inline uint32_t Rop2Value(int16_t code, uint32_t p, uint32_t d) {
  if (code == kRop2Copy) return p;
  if (code == kRop2Xor) return p ^ d;
  const unsigned c = static_cast<unsigned>(code - 1);
  uint32_t r = 0;
  if (c & 1) r |= ~p & ~d;
  if (c & 2) r |= ~p & d;
  if (c & 4) r |= p & ~d;
  if (c & 8) r |= p & d;
  return r;
}

// n pixels of one band row from sheet column x on (sheet row y): the pattern
// entry of each pixel is the one at its own sheet position.
template <class Px>
void FillSpan(uint8_t* row, int64_t x, int64_t y, int n, const PreparedBrush& pb) {
  const int16_t code = pb.rop2;
  if (pb.kind == kPreparedSolid) {
    const uint32_t c = Px::FromInternal(pb.cell[0][0]);
    if (code == kRop2Copy) {
      if constexpr (Px::kBytes == 1) {
        std::memset(row, static_cast<int>(c), static_cast<size_t>(n));
      } else {
        // Four pixels (12 bytes) per step, then the rest one by one.
        uint8_t block[12];
        for (int k = 0; k < 4; ++k) Px::Store(block + 3 * k, c);
        int i = 0;
        for (; i + 4 <= n; i += 4) std::memcpy(row + 3 * i, block, 12);
        for (; i < n; ++i) Px::Store(row + 3 * i, c);
      }
      return;
    }
    if (code == kRop2Xor) {
      if constexpr (Px::kBytes == 1) {
        for (int i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] ^ c);
      } else {
        uint8_t block[12];
        for (int k = 0; k < 4; ++k) Px::Store(block + 3 * k, c);
        int i = 0;
        for (; i + 4 <= n; i += 4)
          for (int b = 0; b < 12; ++b) row[3 * i + b] ^= block[b];
        for (; i < n; ++i) Px::Store(row + 3 * i, Px::Load(row + 3 * i) ^ c);
      }
      return;
    }
    for (int i = 0; i < n; ++i) {
      uint8_t* p = row + Px::kBytes * i;
      Px::Store(p, Rop2Value(code, c, Px::Load(p)));
    }
    return;
  }
  // Pattern and hatch: walk the cell row from the pixel's own sheet column,
  // one repeat at a time. A hatch's transparent entries leave the band.
  const bool hatch = pb.kind == kPreparedHatch;
  const int cell_row = pb.CellRow(y);
  const uint32_t* colours = pb.cell[cell_row];
  const uint8_t* opacity = pb.opacity[cell_row];
  const int64_t c = PreparedBrush::Mod(x, pb.width);
  int col = static_cast<int>(c / pb.repeat_x);
  int sub = static_cast<int>(c % pb.repeat_x);
  for (int i = 0; i < n; ++i) {
    if (!hatch || opacity[col] != 0) {
      uint8_t* p = row + Px::kBytes * i;
      Px::Store(p, Rop2Value(code, Px::FromInternal(colours[col]), Px::Load(p)));
    }
    if (++sub == pb.repeat_x) {
      sub = 0;
      if (++col == 8) col = 0;
    }
  }
}

}  // namespace

bool IsOutputStyle(uint16_t style) {
  switch (style) {
    case kOutputSpans:
    case kOutputSpansAlt:
    case kOutputScans:
    case kOutputScansAlt:
    case kOutputRowLists:
    case kOutputRowSpans:
    case kOutputByteDeltas:
    case kOutputNibbleDeltas:
    case kOutputNothing:
    case kOutputNothingAlt:
      return true;
    default:
      return false;
  }
}

bool WalkOutputList(uint16_t style, uint16_t count, ByteView points, SpanTarget& target, ScratchBuffer& scratch) {
  const ListReader in(points);
  switch (style) {
    case kOutputSpans:
    case kOutputSpansAlt:
      WalkSpans(count, in, target);
      return true;
    case kOutputScans:
    case kOutputScansAlt:
      WalkScans(count, in, target, scratch);
      return true;
    case kOutputRowLists:
      WalkRowLists(count, in, target);
      return true;
    case kOutputRowSpans:
      WalkRowSpans(count, in, target);
      return true;
    case kOutputByteDeltas:
      WalkDeltas(count, in, target, false);
      return true;
    case kOutputNibbleDeltas:
      WalkDeltas(count, in, target, true);
      return true;
    case kOutputNothing:
    case kOutputNothingAlt:
      return true;
    default:
      return false;
  }
}

// The span target of a fixed-resolution surface: page offset added, rows
// and spans cut to the band and the clip, pixels filled by the fill rule.
class BandSurface::SpanFiller final : public SpanTarget {
 public:
  SpanFiller(BandSurface& s, const Rect64& limits) : s_(s), limits_(limits) {}

  void Span(int32_t y, int32_t left, int32_t right) override {
    const int64_t sy = int64_t{y} + s_.offset_y_;
    if (sy < limits_.top || sy >= limits_.bottom) return;
    Fill(sy, int64_t{left} + s_.offset_x_, int64_t{right} + s_.offset_x_);
  }

  void Scan(int32_t top, int32_t bottom, int32_t* xs, int pairs) override {
    const int64_t first = std::max<int64_t>(int64_t{top} + s_.offset_y_, limits_.top);
    const int64_t last = std::min<int64_t>(int64_t{bottom} + s_.offset_y_, limits_.bottom);
    if (first >= last) return;
    // The clipped edges once per scan, reused for every row.
    for (int k = 0; k < pairs; ++k) {
      xs[2 * k] = Narrow(std::max<int64_t>(int64_t{xs[2 * k]} + s_.offset_x_, limits_.left));
      xs[2 * k + 1] = Narrow(std::min<int64_t>(int64_t{xs[2 * k + 1]} + s_.offset_x_, limits_.right));
    }
    for (int64_t y = first; y < last; ++y)
      for (int k = 0; k < pairs; ++k) Fill(y, xs[2 * k], xs[2 * k + 1]);
  }

  int64_t StopRow() const override { return limits_.bottom - s_.offset_y_; }

 private:
  void Fill(int64_t y, int64_t left, int64_t right) {
    left = std::max(left, limits_.left);
    right = std::min(right, limits_.right);
    if (left >= right) return;
    uint8_t* row = s_.PixelAddress(left, y);
    const int n = static_cast<int>(right - left);
    if (s_.bytes_per_pixel_ == 1)
      FillSpan<GrayPixel>(row, left, y, n, s_.prepared_);
    else
      FillSpan<RgbPixel>(row, left, y, n, s_.prepared_);
  }

  BandSurface& s_;
  Rect64 limits_;  // band ∩ buffer ∩ clip, sheet coordinates
};

uint16_t BandSurface::Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                             const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  // Without a drawing mode nothing can be prepared, and nothing is drawn.
  if (draw_mode == nullptr) return IsOutputStyle(style) ? 1 : kOutputUnknownStyle;
  PrepareBrush(pen, brush, draw_mode);
  // Nothing to paint answers 1 whatever the style.
  if (prepared_.kind == kPreparedNone) return 1;
  if (!IsOutputStyle(style)) return kOutputUnknownStyle;
  Rect64 limits = Drawable();
  if (clip != nullptr) {
    const Rect64 c{int64_t{clip->left} + offset_x_, int64_t{clip->top} + offset_y_,
                   int64_t{clip->right} + offset_x_, int64_t{clip->bottom} + offset_y_};
    if (!IntersectRect(limits, c, &limits)) return 1;
  }
  if (limits.Empty()) return 1;
  SpanFiller filler(*this, limits);
  WalkOutputList(style, count, points, filler, scratch_);
  return 1;
}

// The span target of the resolution-converting surface: rows and spans are
// cut in sheet journal units, then each journal row fills the device rows
// of its cover and each span the device columns its pixels cover.
class ResampledRgbSurface::SpanFiller final : public SpanTarget {
 public:
  SpanFiller(ResampledRgbSurface& s, const Rect64& limits) : s_(s), limits_(limits) {}

  void Span(int32_t y, int32_t left, int32_t right) override {
    const int64_t sy = int64_t{y} + s_.offset_y_;
    if (sy < limits_.top || sy >= limits_.bottom) return;
    const JournalMap::Range rows = s_.DeviceRows(sy, sy + 1);
    const JournalMap::Range cols = Columns(int64_t{left} + s_.offset_x_, int64_t{right} + s_.offset_x_);
    for (int64_t dy = rows.first; dy < rows.last; ++dy) Fill(dy, cols);
  }

  void Scan(int32_t top, int32_t bottom, int32_t* xs, int pairs) override {
    const int64_t first = std::max<int64_t>(int64_t{top} + s_.offset_y_, limits_.top);
    const int64_t last = std::min<int64_t>(int64_t{bottom} + s_.offset_y_, limits_.bottom);
    if (first >= last) return;
    const JournalMap::Range rows = s_.DeviceRows(first, last);
    if (rows.first >= rows.last) return;
    // The device columns of each span once per scan, reused for every row.
    for (int k = 0; k < pairs; ++k) {
      const JournalMap::Range c = Columns(int64_t{xs[2 * k]} + s_.offset_x_, int64_t{xs[2 * k + 1]} + s_.offset_x_);
      xs[2 * k] = Narrow(c.first);
      xs[2 * k + 1] = Narrow(c.last);
    }
    for (int64_t dy = rows.first; dy < rows.last; ++dy)
      for (int k = 0; k < pairs; ++k) Fill(dy, JournalMap::Range{xs[2 * k], xs[2 * k + 1]});
  }

  int64_t StopRow() const override { return limits_.bottom - s_.offset_y_; }

 private:
  JournalMap::Range Columns(int64_t left, int64_t right) const {
    left = std::max(left, limits_.left);
    right = std::min(right, limits_.right);
    return s_.DeviceColumns(left, right);
  }
  void Fill(int64_t dy, JournalMap::Range cols) {
    if (cols.first >= cols.last) return;
    FillSpan<RgbPixel>(s_.PixelAddress(cols.first, dy), cols.first, dy, static_cast<int>(cols.last - cols.first),
                       s_.prepared_);
  }

  ResampledRgbSurface& s_;
  Rect64 limits_;  // journal band ∩ clip, sheet journal coordinates
};

uint16_t ResampledRgbSurface::Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                                     const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  if (draw_mode == nullptr) return IsOutputStyle(style) ? 1 : kOutputUnknownStyle;
  PrepareBrush(pen, brush, draw_mode);
  if (prepared_.kind == kPreparedNone) return 1;
  if (!IsOutputStyle(style)) return kOutputUnknownStyle;
  // A grey band receives grey colours only: the drawing mode's colours of
  // hatches and monochrome patterns are turned grey too.
  if (grey())
    for (auto& row : prepared_.cell)
      for (auto& v : row) v = ToInternal(ColorInfo(ToInternal(v), nullptr));
  Rect64 limits = JournalBand();
  if (clip != nullptr) {
    const Rect64 c{int64_t{clip->left} + offset_x_, int64_t{clip->top} + offset_y_,
                   int64_t{clip->right} + offset_x_, int64_t{clip->bottom} + offset_y_};
    if (!IntersectRect(limits, c, &limits)) return 1;
  }
  if (limits.Empty()) return 1;
  SpanFiller filler(*this, limits);
  WalkOutputList(style, count, points, filler, scratch_);
  return 1;
}

uint16_t RasterSurface::Output(uint16_t /*style*/, uint16_t /*count*/, ByteView /*points*/,
                               const PhysicalPen* /*pen*/, const PhysicalBrush* /*brush*/,
                               const DrawMode* /*draw_mode*/, const RECT* /*clip*/) {
  return 0;
}

}  // namespace raster
