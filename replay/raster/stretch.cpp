// StretchDIBits and SetDIBitsToDevice of the fixed-resolution surfaces: one
// floating-point mapping per call, then 16.16 integer rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "raster/stretch.h"
#include "raster/surface.h"

namespace raster {
namespace {

// Rows and columns of a DIB stay within the 16-bit range the mapping keeps.
constexpr int32_t kMaxDibSide = 32767;

int64_t Fixed(double v) {
  const double f = v * 65536.0 + 0.5;
  constexpr double kLimit = 9.0e15;  // far beyond any band, inside int64
  return static_cast<int64_t>(std::clamp(f, -kLimit, kLimit));
}

int64_t Clamp64(double v) { return static_cast<int64_t>(std::clamp(v, -1.0e15, 1.0e15)); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// One axis of the mapping. Source coordinate s lies under destination
// coordinate a + b * d; the source range [lo, hi) lies under the whole
// destination [d0, d1) and spans 16.16 edges from lead on, step per source
// unit. Destination order walks the source upwards when ascending.
struct Axis {
  int64_t lo = 0, hi = 0;
  int64_t lead = 0, step = 0;
  bool ascending = true;
  // For the clipped interval: first and end index in destination order,
  // the clipped interval itself and the leading edge relative to it.
  int64_t first = 0, end = 0, from = 0, to = 0, start = 0;
};

bool MapAxis(double a, double b, int64_t d0, int64_t d1, int64_t limit, int64_t clip0, int64_t clip1, Axis* out) {
  const double s0 = a + b * static_cast<double>(d0), s1 = a + b * static_cast<double>(d1);
  Axis x;
  x.lo = std::max<int64_t>(Clamp64(std::floor(std::min(s0, s1))), 0);
  x.hi = std::min<int64_t>(Clamp64(std::ceil(std::max(s0, s1))), limit);
  const int64_t n = x.hi - x.lo;
  if (n <= 0) return false;  // wholly outside the bitmap
  const int64_t e_lo = Fixed((static_cast<double>(x.lo) - a) / b);
  const int64_t e_hi = Fixed((static_cast<double>(x.hi) - a) / b);
  x.ascending = b > 0;
  x.lead = std::min(e_lo, e_hi);
  x.step = (std::max(e_lo, e_hi) - x.lead) / n;
  // Cut the clipped interval to the pixels the image really covers: the
  // first source unit then starts on or before the interval's start.
  x.from = std::max(clip0, FloorDiv(x.lead + 0x8000, 65536));
  x.to = std::min(clip1, FloorDiv(x.lead + n * x.step + 0x8000, 65536));
  if (x.to <= x.from || x.step == 0) return false;
  const int64_t a0 = x.lead - x.from * 65536;
  // Unit j covers [end(j - 1), end(j)) with end(j) = floor((a0 + (j + 1) *
  // step + 0x8000) / 65536) relative to from: the first unit that ends
  // inside, and the first that starts at or past to.
  x.first = std::clamp<int64_t>(CeilDiv(0x8000 - a0, x.step) - 1, 0, n);
  x.end = std::clamp<int64_t>(CeilDiv((x.to - x.from) * 65536 - 0x8000 - a0, x.step), x.first, n);
  if (x.end <= x.first) return false;
  x.start = a0 + x.first * x.step;
  *out = x;
  return true;
}

}  // namespace

bool MapStretch(int64_t x, int64_t y, int64_t width, int64_t height, int32_t source_x, int32_t source_y,
                int32_t source_width, int32_t source_height, int32_t bitmap_width, int32_t bitmap_height,
                const Rect64& clipped, int64_t band_left, int64_t band_top, StretchGeometry* out) {
  if (width == 0 || height == 0 || clipped.Empty()) return false;
  const int64_t BW = bitmap_width, BH = bitmap_height < 0 ? -int64_t{bitmap_height} : bitmap_height;
  double SX = source_x, SY = source_y, SW = source_width, SH = source_height;
  if (bitmap_height < 0) {
    SY = static_cast<double>(BH) - SY;
    SH = -SH;
  }
  if (SH == 0 && SY != 0) SY -= 1, SH = 1;
  if (SW == 0 && SX != 0) SX -= 1, SW = 1;
  if (SW == 0 || SH == 0) return false;  // no source extent: nothing to read
  const double W = static_cast<double>(width), H = static_cast<double>(height);
  const double ty = SH / H, uy = (static_cast<double>(y) + H) * ty + SY;
  const double tx = SW / W, ux = SX - static_cast<double>(x) * tx;
  const int64_t left = std::min(x, x + width), right = std::max(x, x + width);
  const int64_t top = std::min(y, y + height), bottom = std::max(y, y + height);
  Axis cols, rows;
  if (!MapAxis(ux, tx, left, right, BW, clipped.left, clipped.right, &cols) ||
      !MapAxis(uy, -ty, top, bottom, BH, clipped.top, clipped.bottom, &rows))
    return false;
  StretchGeometry g;
  // Destination order runs left to right and top to bottom; the converter
  // reads columns forwards unless mirrored and rows from the top (the
  // highest bottom-up row) unless mirrored.
  g.mirror_x = !cols.ascending;
  g.mirror_y = rows.ascending;
  const int64_t c0 = cols.ascending ? cols.lo + cols.first : cols.hi - cols.end;
  const int64_t r0 = rows.ascending ? rows.lo + rows.first : rows.hi - rows.end;
  g.source_x = static_cast<int32_t>(c0);
  g.source_width = static_cast<int32_t>(cols.end - cols.first);
  g.source_y = static_cast<int32_t>(r0);
  g.source_height = static_cast<int32_t>(rows.end - rows.first);
  g.step_x = cols.step, g.step_y = rows.step;
  g.start_x = cols.start, g.start_y = rows.start;
  g.left = static_cast<int32_t>(cols.from - band_left), g.right = static_cast<int32_t>(cols.to - band_left);
  g.top = static_cast<int32_t>(rows.from - band_top), g.bottom = static_cast<int32_t>(rows.to - band_top);
  *out = g;
  return true;
}

uint16_t RasterSurface::SetDIBitsToDevice(int32_t x, int32_t y, int32_t start_scan, int32_t scan_count,
                                          const RECT* clip, const DrawMode* draw_mode, ByteView bits, ByteView info,
                                          uint32_t translate) {
  DibHeader h;
  const int32_t width = ReadDibHeader(info, &h) ? h.width : 0;
  return StretchDIBits(0, x, y, width, scan_count, 0, start_scan, width, scan_count, bits, info, translate, kSrcCopy,
                       nullptr, draw_mode, clip);
}

int StartStretch(StretchCall& call, int16_t get, int64_t X, int64_t Y, int32_t width, int32_t height,
                 int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height, ByteView bits,
                 ByteView info, const Rect64& clip, const Rect64& area, int64_t origin_x, int64_t origin_y,
                 bool grey_table, int bytes_per_pixel) {
  DibHeader& h = call.header;
  if (get == 1 || !ReadDibHeader(info, &h) || h.planes != 1) return kStretchRefused;

  // Destination normalised, then clip and area.
  Rect64 dest{X, Y, X + width, Y + height};
  if (width < 0) std::swap(dest.left, dest.right);
  if (height < 0) std::swap(dest.top, dest.bottom);
  Rect64& r = call.clipped;
  if (!IntersectRect(dest, clip, &r) || !IntersectRect(r, area, &r)) return kStretchRefused;

  const int depth = h.bit_count;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return kStretchNothing;
  const int64_t BW = h.width, BH = h.height < 0 ? -int64_t{h.height} : h.height;
  if (BW < 1 || BW > kMaxDibSide || BH < 1 || BH > kMaxDibSide) return kStretchNothing;

  // The mapping, in bottom-up source rows, for the whole destination in
  // sheet coordinates; only then cut to the clipped rectangle.
  StretchGeometry& g = call.geometry;
  if (!MapStretch(X, Y, width, height, source_x, source_y, source_width, source_height, h.width, h.height, r, origin_x,
                  origin_y, &g))
    return kStretchNothing;

  // Working colour table: the DIB's entries that its block holds; past
  // biClrUsed, white. A grey band reads grey bytes.
  Rgb* table = call.table;
  uint8_t* grey = call.grey;
  const uint16_t* mask_ptr = nullptr;
  if (depth <= 8) {
    const uint32_t entries = 1u << depth;
    const bool used = h.colours_used != 0 && h.colours_used < entries;
    const size_t at = h.size;
    const size_t held = info.size > at ? (info.size - at) / 4 : 0;
    const size_t n = std::min<size_t>(used ? h.colours_used : entries, held);
    for (size_t i = 0; i < n; ++i) table[i] = {info.data[at + 4 * i], info.data[at + 4 * i + 1], info.data[at + 4 * i + 2]};
    if (used)
      for (uint32_t i = h.colours_used; i < 256; ++i) table[i] = {255, 255, 255};
    if (grey_table)
      for (uint32_t i = 0; i < entries; ++i)
        grey[i] = static_cast<uint8_t>((table[i].green * 59 + table[i].red * 30 + table[i].blue * 11) / 100);
  } else if (h.compression == kBiBitfields && depth == 16 && info.size >= 52) {
    for (int i = 0; i < 3; ++i)
      call.masks[i] = static_cast<uint16_t>(info.data[40 + 4 * i] | (info.data[41 + 4 * i] << 8));
    mask_ptr = call.masks;
  }
  if (!call.converter.Setup(g, bits, h, table, grey, mask_ptr, bytes_per_pixel)) return kStretchNothing;
  return kStretchReady;
}

uint16_t BandSurface::StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                                    ByteView bits, ByteView info, uint32_t /*translate*/, uint32_t rop,
                                    const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  if (clip == nullptr) return 0;
  const Rect64 moved{int64_t{clip->left} + offset_x_, int64_t{clip->top} + offset_y_,
                     int64_t{clip->right} + offset_x_, int64_t{clip->bottom} + offset_y_};
  StretchCall call;
  call.converter.ShareColumnMap(&column_map_);
  const int start =
      StartStretch(call, get, int64_t{x} + offset_x_, int64_t{y} + offset_y_, width, height, source_x, source_y,
                   source_width, source_height, bits, info, moved, Drawable(), band_.left, band_.top,
                   bytes_per_pixel_ == 1, bytes_per_pixel_);
  if (start != kStretchReady) return start == kStretchRefused ? 0 : 1;
  const StretchGeometry& g = call.geometry;
  DibLineConverter& converter = call.converter;
  if (!StretchTags(call, nullptr, 0, 0, rop)) return 0;

  const bool gray = bytes_per_pixel_ == 1;
  const int32_t cw = g.right - g.left, ch = g.bottom - g.top;
  const size_t span = static_cast<size_t>(cw) * bytes_per_pixel_;
  const size_t span_offset = static_cast<size_t>(g.left) * bytes_per_pixel_;
  const int32_t rows = g.source_height;
  int32_t next = g.top;  // next unfilled band row
  if (rop == kSrcCopy) {
    for (int32_t i = 0; i < rows && next < g.top + ch; ++i) {
      uint8_t* line = buffer_ + static_cast<size_t>(next) * stride_;
      const uint16_t n = converter.ConvertNextRow(line, gray ? RowOrder::Gray : RowOrder::Band);
      for (uint16_t k = 1; k < n; ++k) std::memcpy(line + k * stride_ + span_offset, line + span_offset, span);
      next += n;
    }
    return 1;
  }
  std::vector<uint8_t> line;
  try {
    line.assign(static_cast<size_t>(width_) * bytes_per_pixel_, 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // The converted row as a one-row source bitmap (rows of other codes are
  // in red, green, blue order).
  DeviceBitmap source{static_cast<int16_t>(std::min<int32_t>(width_, INT16_MAX)), 1,
                      static_cast<uint16_t>(std::min<size_t>(line.size(), UINT16_MAX)), 1,
                      static_cast<uint8_t>(gray ? 8 : 24), line.data(), line.size()};
  if (rop > 0xFFFFFF) {
    for (int32_t i = 0; i < rows; ++i) {
      const uint16_t n = converter.ConvertNextRow(line.data(), gray ? RowOrder::Gray : RowOrder::Band);
      if (rop == kPmpRopDarken) {
        if (n > 0 && !StretchTags(call, &source, next, n, rop)) return 0;
        for (uint16_t k = 0; k < n; ++k) {
          uint8_t* band_row = buffer_ + static_cast<size_t>(next + k) * stride_ + span_offset;
          for (size_t b = 0; b < span; ++b) band_row[b] = std::min(band_row[b], line[span_offset + b]);
        }
      }
      next += n;
    }
    return 1;
  }
  // Any other ROP3 code: each covered row through BitBlt.
  const int32_t saved_x = offset_x_, saved_y = offset_y_;
  offset_x_ = offset_y_ = 0;
  const RECT no_clip{0, 0, 0, 0};
  int32_t done = 0;
  for (int32_t i = 0; i < rows; ++i) {
    std::fill(line.begin(), line.end(), 0);
    const uint16_t n = converter.ConvertNextRow(line.data(), gray ? RowOrder::Gray : RowOrder::Bitmap);
    if (n > 0 && !StretchTags(call, &source, g.top + done, n, rop)) {
      offset_x_ = saved_x, offset_y_ = saved_y;
      return 0;
    }
    for (uint16_t k = 0; k < n; ++k, ++done)
      BitBlt(g.left + band_.left, g.top + band_.top + done, &source, g.left, 0, cw, 1, rop, brush, draw_mode,
             &no_clip);
  }
  offset_x_ = saved_x, offset_y_ = saved_y;
  return 1;
}

}  // namespace raster
