// The resolution-converting surface: the journal-to-device map, Pixel and
// the block transfer.
//
// A block transfer is clipped in journal units, then every journal pixel
// lands on the device pixels it covers. The reference walk does exactly
// that, pixel by pixel. The fast walk uses that the covers of a run of
// journal pixels tile a run of device pixels: it gathers each device row's
// source pixels into a line at device resolution and hands the device
// rectangle to the fixed-resolution kernel table.
#include "raster/resampled_surface.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "raster/pixel_traits.h"
#include "raster/stretch.h"

namespace raster {

// ---------------------------------------------------------------------------
// JournalMap

int64_t JournalMap::RoundedMulDiv(int64_t a, int64_t b, int64_t c) {
  const int64_t p = a * b;
  const bool negative = (p < 0) != (c < 0);
  const uint64_t up = p < 0 ? uint64_t(-p) : uint64_t(p);
  const uint64_t uc = c < 0 ? uint64_t(-c) : uint64_t(c);
  uint64_t q = up / uc;
  if ((up % uc) * 2 >= uc) ++q;  // halves away from zero
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

JournalMap::JournalMap(uint16_t journal, uint16_t device) : journal_(journal), device_(device), map_(journal, ~0u) {
  // Each device pixel of one inch owns the journal pixel nearest to it
  // (a remainder of exactly half rounds down); a later one overwrites.
  for (uint32_t i = 0; i < device; ++i) {
    const uint64_t a = uint64_t{i} * journal;
    uint64_t k = a / device;
    if (a % device > device / 2u) ++k;
    // Past the last entry is the next inch's first pixel, which device
    // pixel 0 owns already.
    if (k < journal) map_[k] = i;
  }
  inch_.resize(size_t{journal} + 1);
  for (uint32_t k = 0; k <= journal; ++k) inch_[k] = RoundedMulDiv(k, device, journal);
  uint32_t v = 0;
  for (uint32_t& e : map_) {
    if (e == ~0u)
      e = v | kDropMark;
    else
      v = e;
  }
}

bool JournalMap::Dropped(int64_t v) const {
  int64_t k = v % journal_;
  if (k < 0) k += journal_;
  return (map_[static_cast<size_t>(k)] & kDropMark) != 0;
}

JournalMap::Range JournalMap::Cover(int64_t v) const {
  const int64_t first = DeviceOf(v);
  if (Dropped(v)) return {first, first};
  return {first, std::max(first + 1, DeviceOf(v + 1))};
}

int64_t JournalMap::FirstAtOrAfter(int64_t d) const {
  // A guess from below, then exact steps: DeviceOf never decreases.
  int64_t v = JournalOf(d);
  while (DeviceOf(v) >= d) --v;
  while (DeviceOf(v) < d) ++v;
  return v;
}

JournalMap::Range JournalMap::JournalRange(int64_t first, int64_t last) const {
  if (last <= first) return {0, 0};
  // A cover meets first when it starts there or later, or when the next
  // journal pixel starts past it.
  const int64_t lo = std::min(FirstAtOrAfter(first), FirstAtOrAfter(first + 1) - 1);
  return {lo, FirstAtOrAfter(last)};
}

// ---------------------------------------------------------------------------
// The surface

ResampledRgbSurface::ResampledRgbSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer,
                                         RasterOptions options)
    : BandSurface(format, band, buffer, options),
      map_(format.journal_resolution, format.device_resolution),
      kernels_(RgbKernels(options.fast_paths)) {
  // Always a 24-bit band, also for grey colours.
  bytes_per_pixel_ = 3;
  scaled_width_ = MulDiv(format.width, format.device_resolution, format.journal_resolution);
  scaled_height_ = MulDiv(format.height, format.device_resolution, format.journal_resolution);
}

uint32_t ResampledRgbSurface::ColorInfo(uint32_t colour, uint32_t* out) {
  uint32_t physical = colour;
  if (grey()) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    physical = (r * 30 + g * 59 + b * 11) / 100 * 0x010101u;
  }
  if (out != nullptr) *out = physical;
  return physical;
}

Rect64 ResampledRgbSurface::JournalBand() const {
  const Rect64 d = Drawable();
  if (d.Empty()) return {};
  const JournalMap::Range x = map_.JournalRange(d.left, d.right), y = map_.JournalRange(d.top, d.bottom);
  return {x.first, y.first, x.last, y.last};
}

JournalMap::Range ResampledRgbSurface::DeviceColumns(int64_t first, int64_t last) const {
  const Rect64 d = Drawable();
  const JournalMap::Range r = map_.DeviceSpan(first, last);
  const JournalMap::Range cut{std::max(r.first, d.left), std::min(r.last, d.right)};
  return cut.first < cut.last ? cut : JournalMap::Range{};
}

JournalMap::Range ResampledRgbSurface::DeviceRows(int64_t first, int64_t last) const {
  const Rect64 d = Drawable();
  const JournalMap::Range r = map_.DeviceSpan(first, last);
  const JournalMap::Range cut{std::max(r.first, d.top), std::min(r.last, d.bottom)};
  return cut.first < cut.last ? cut : JournalMap::Range{};
}

Rect64 ResampledRgbSurface::PixelReach() const {
  // Pixel draws where DeviceOf of the point lies in the band.
  const Rect64 d = Drawable();
  if (d.Empty()) return {};
  return {map_.FirstAtOrAfter(d.left) - offset_x_, map_.FirstAtOrAfter(d.top) - offset_y_,
          map_.FirstAtOrAfter(d.right) - offset_x_, map_.FirstAtOrAfter(d.bottom) - offset_y_};
}

uint32_t ResampledRgbSurface::Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode,
                                    const RECT* clip) {
  if (clip == nullptr) return 0;
  const int64_t px = int64_t{x} + offset_x_, py = int64_t{y} + offset_y_;
  if (px < int64_t{clip->left} + offset_x_ || px >= int64_t{clip->right} + offset_x_ ||
      py < int64_t{clip->top} + offset_y_ || py >= int64_t{clip->bottom} + offset_y_)
    return 0;
  // One device point per journal point, without the drop test.
  const int64_t dx = map_.DeviceOf(px), dy = map_.DeviceOf(py);
  const Rect64 drawable = Drawable();
  if (dx < drawable.left || dx >= drawable.right || dy < drawable.top || dy >= drawable.bottom) return 0;
  uint8_t* p = PixelAddress(dx, dy);
  if (draw_mode == nullptr) return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  p[0] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour >> 16), p[0]);
  p[1] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour >> 8), p[1]);
  p[2] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour), p[2]);
  if (grey()) p[0] = p[1] = p[2] = static_cast<uint8_t>((p[2] * 30 + p[1] * 59 + p[0] * 11) / 100);
  return 0;
}

uint32_t ResampledRgbSurface::BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                                     int32_t source_y, int32_t width, int32_t height, uint32_t rop,
                                     const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  return Blt(x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip, grey());
}

namespace {

// Pixels of a source row that its buffer holds.
struct Extent {
  int32_t width = 0, height = 0;
};

Extent Readable(const DeviceBitmap& b, bool one_byte) {
  if (b.bits == nullptr || b.bytes_per_row == 0) return {};
  const int64_t rows = static_cast<int64_t>(b.size / b.bytes_per_row);
  int64_t per_row;
  if (b.IsMonochrome())
    per_row = int64_t{8} * b.bytes_per_row;
  else if (one_byte)
    per_row = b.bits_per_pixel == 0 ? INT32_MAX
                                    : (int64_t{8} * b.bytes_per_row + b.bits_per_pixel - 1) / b.bits_per_pixel;
  else
    per_row = b.bytes_per_row / 3;
  return {static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(b.width, per_row), 0, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(b.height, rows), 0, INT32_MAX))};
}

// One clipped block transfer in journal units, the operands ready.
struct Walk {
  uint8_t index = 0;
  int64_t x0 = 0, y0 = 0;  // first journal column and row (sheet)
  int32_t width = 0, height = 0;
  const DeviceBitmap* source = nullptr;  // null: no source operand
  int32_t source_x = 0, source_y = 0;
  bool mono = false, one_byte = false;
  uint32_t mono_set = 0, mono_clear = 0;  // internal form
  BrushKind brush_kind = BrushKind::None;
  uint32_t solid = 0;
  const PreparedBrush* brush = nullptr;
};

uint32_t SourceAt(const Walk& w, const uint8_t* row, int64_t x) {
  if (w.mono) return (row[x >> 3] & (0x80 >> (x & 7))) ? w.mono_set : w.mono_clear;
  if (w.one_byte) return row[(int64_t{w.source->bits_per_pixel} * x) >> 3] * 0x010101u;
  return RgbPixel::LoadSource(row, static_cast<int32_t>(x), 24);
}

}  // namespace

// The reference: each journal pixel onto each device pixel it covers, with
// the operands fetched one by one.
static void ReferenceWalk(const Walk& w, const JournalMap& map, const Rect64& drawable,
                          uint8_t* (*address)(const void*, int64_t, int64_t), const void* surface) {
  for (int32_t j = 0; j < w.height; ++j) {
    const JournalMap::Range rows = map.Cover(w.y0 + j);
    const uint8_t* src_row =
        w.source ? w.source->bits + static_cast<size_t>(w.source_y + j) * w.source->bytes_per_row : nullptr;
    for (int64_t dy = std::max(rows.first, drawable.top); dy < std::min(rows.last, drawable.bottom); ++dy) {
      for (int32_t i = 0; i < w.width; ++i) {
        const JournalMap::Range cols = map.Cover(w.x0 + i);
        for (int64_t dx = std::max(cols.first, drawable.left); dx < std::min(cols.last, drawable.right); ++dx) {
          uint32_t p = 0, s = 0;
          if (w.brush_kind == BrushKind::Solid) p = w.solid;
          if (w.brush_kind == BrushKind::Pattern) p = w.brush->ColourAt(dx, dy);  // sheet device pixels
          if (src_row) s = SourceAt(w, src_row, w.source_x + i);
          uint8_t* d = address(surface, dx, dy);
          RgbPixel::Store(d, EvalRop3(w.index, p, s, RgbPixel::Load(d)));
        }
      }
    }
  }
}

void ResampledRgbSurface::CopyGathered(const DeviceBitmap* source, int32_t source_x, int32_t source_y, int64_t dx0,
                                       int64_t dy0, GatherLevel level) {
  // The source byte of each device column, planned once for these columns
  // from this source column.
  const size_t n = columns_.size();
  const GatherKey key{column_list_.version, source_x, level};
  if (!(gather_key_ == key)) {
    gather_key_ = GatherKey{};
    gather_bytes_.resize(n);
    for (size_t c = 0; c < n; ++c) gather_bytes_[c] = 3 * (source_x + columns_[c]);
    gatherer_.Plan(gather_bytes_.data(), n, level);
    gather_key_ = key;
  }
  for (size_t k = 0; k < rows_.size(); ++k) {
    uint8_t* d = PixelAddress(dx0, dy0 + static_cast<int64_t>(k));
    if (k > 0 && rows_[k] == rows_[k - 1]) {
      std::memcpy(d, d - stride_, 3 * n);
      continue;
    }
    // Only the rows the band shows are read.
    const size_t start = static_cast<size_t>(source_y + rows_[k]) * source->bytes_per_row;
    const uint8_t* next = nullptr;
    for (size_t m = k + 1; m < rows_.size() && next == nullptr; ++m)
      if (rows_[m] != rows_[k]) next = source->bits + static_cast<size_t>(source_y + rows_[m]) * source->bytes_per_row;
    gatherer_.Gather(source->bits + start, source->size - start, d, next);
  }
}

uint32_t ResampledRgbSurface::Blt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                                  int32_t source_y, int32_t width, int32_t height, uint32_t rop,
                                  const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip,
                                  bool one_byte_source) {
  PrepareBrush(nullptr, brush, draw_mode);
  const uint8_t index = Rop3Index(rop);
  const bool extended = (rop >> 24) != 0;
  if ((UsesPattern(index) || extended) && prepared_.kind == kPreparedNone) return 1;
  clip_ = clip ? Rect64{int64_t{clip->left} + offset_x_, int64_t{clip->top} + offset_y_,
                        int64_t{clip->right} + offset_x_, int64_t{clip->bottom} + offset_y_}
               : Rect64{};
  if (index == 0xAA && !extended) return 1;

  Walk w;
  w.index = index;
  if (UsesPattern(index)) {
    if (brush != nullptr && brush->style == kBrushHollow) return 1;
    if (brush == nullptr || brush->style == kBrushSolid) {
      w.brush_kind = BrushKind::Solid;
      w.solid = brush == nullptr ? 0 : ToInternal(brush->colour);
    } else {
      w.brush_kind = BrushKind::Pattern;
      w.brush = &prepared_;
    }
  }
  // Clipping in journal units against the journal pixels of the band;
  // results count from the journal band's top-left corner.
  const Rect64 jband = JournalBand();
  if (jband.Empty()) return 1;
  const ClipState st{jband, jband.left, jband.top, clip_, offset_x_, offset_y_};
  ClipResult r;
  if (UsesSource(index)) {
    if (source == nullptr) return 1;
    w.mono = source->IsMonochrome();
    w.one_byte = one_byte_source;
    if (!w.mono && !w.one_byte && source->bits_per_pixel != 24) return 1;
    const Extent e = Readable(*source, one_byte_source);
    if (!ClipSourced(st, x, y, e.width, e.height, source_x, source_y, width, height, &r)) return 1;
    w.source = source;
    w.source_x = r.source_x;
    w.source_y = r.source_y;
    // Monochrome colours as they are, also on a grey band.
    w.mono_set = ToInternal(draw_mode ? draw_mode->background_colour : 0);
    w.mono_clear = ToInternal(draw_mode ? draw_mode->text_colour : 0);
  } else if (!ClipTarget(st, x, y, width, height, &r)) {
    return 1;
  }
  w.x0 = jband.left + r.x;
  w.y0 = jband.top + r.y;
  w.width = r.width;
  w.height = r.height;

  const Rect64 drawable = Drawable();
  auto address = [](const void* s, int64_t dx, int64_t dy) {
    return static_cast<const ResampledRgbSurface*>(s)->PixelAddress(dx, dy);
  };
  if (!fast_paths()) {
    ReferenceWalk(w, map_, drawable, address, this);
    return 1;
  }

  // The fast walk. Without a source only the device rectangle matters: the
  // covers of the block's columns (rows) tile one run of device columns
  // (rows).
  if (w.source == nullptr) {
    const JournalMap::Range cols = map_.DeviceSpan(w.x0, w.x0 + w.width);
    const JournalMap::Range rows = map_.DeviceSpan(w.y0, w.y0 + w.height);
    const int64_t left = std::max(cols.first, drawable.left), right = std::min(cols.last, drawable.right);
    const int64_t top = std::max(rows.first, drawable.top), bottom = std::min(rows.last, drawable.bottom);
    if (left >= right || top >= bottom) return 1;
    BltJob job;
    job.index = index;
    job.width = static_cast<int32_t>(right - left);
    job.height = static_cast<int32_t>(bottom - top);
    job.dst = PixelAddress(left, top);
    job.dst_stride = stride_;
    // The pattern is anchored at the sheet's device origin.
    job.pattern_x = left;
    job.pattern_y = top;
    job.brush_kind = w.brush_kind;
    job.solid = w.solid;
    job.brush = w.brush;
    const KernelEntry& e =
        extended ? kernels_.entries[kernels_.count - 1] : kernels_.Find(index, SourceKind::None, job.brush_kind);
    e.kernel(job);
    return 1;
  }

  // With a source: the device columns and rows of the clipped journal
  // block, each with the journal column or row it comes from.
  try {
    rows_.clear();
    int64_t dy0 = 0;
    bool rows_run = true;
    // Lists of the journal column (row) of each device column (row); the
    // covers of a journal run tile a device run, else the reference walk.
    auto list = [](std::vector<int32_t>& out, int64_t& d0, bool& runs, int64_t lo, int64_t hi) {
      return [&out, &d0, &runs, lo, hi](int64_t i, JournalMap::Range c) {
        for (int64_t d = std::max(c.first, lo); d < std::min(c.last, hi); ++d) {
          if (out.empty()) d0 = d;
          runs = runs && d == d0 + static_cast<int64_t>(out.size());
          out.push_back(static_cast<int32_t>(i));
        }
      };
    };
    // The column list is kept for the next call over the same columns (an
    // image drawn band after band meets the same ones every time).
    const ColumnList key{w.x0, w.width, drawable.left, drawable.right};
    if (!column_list_.Same(key)) {
      column_list_.valid = false;
      columns_.clear();
      ColumnList made = key;
      map_.ForEachCover(w.x0, w.width, list(columns_, made.d0, made.runs, drawable.left, drawable.right));
      made.valid = true;
      made.version = column_list_.version + 1;
      column_list_ = made;
    }
    const int64_t dx0 = column_list_.d0;
    map_.ForEachCover(w.y0, w.height, list(rows_, dy0, rows_run, drawable.top, drawable.bottom));
    const bool runs = column_list_.runs && rows_run;
    if (!runs) {
      ReferenceWalk(w, map_, drawable, address, this);
      return 1;
    }
    if (columns_.empty() || rows_.empty()) return 1;

    BltJob job;
    job.index = index;
    job.width = static_cast<int32_t>(columns_.size());
    job.dst = PixelAddress(dx0, dy0);
    job.dst_stride = stride_;
    // The pattern is anchored at the sheet's device origin.
    job.pattern_x = dx0;
    job.pattern_y = dy0;
    job.brush_kind = w.brush_kind;
    job.solid = w.solid;
    job.brush = w.brush;
    const size_t n = columns_.size();
    if (index == 0xCC && !extended && !w.mono && !w.one_byte) {
      const GatherLevel level = ActiveGatherLevel();
      if (level != GatherLevel::kPortable) {
        CopyGathered(w.source, w.source_x, w.source_y, dx0, dy0, level);
        return 1;
      }
    }
    if (index == 0xCC && !extended && !w.mono) {
      // SRCCOPY: the journal span of each source row the band shows is
      // turned into band byte order once (by the fixed-resolution SRCCOPY
      // kernel), then each device pixel takes its journal pixel from it; a
      // device row showing the same journal row as the one above is a copy
      // of it.
      const int32_t j0 = columns_.front(), span = columns_.back() + 1 - j0;
      offsets_.resize(n);
      for (size_t c = 0; c < n; ++c) offsets_[c] = 3 * (columns_[c] - j0);
      line_.assign(3 * static_cast<size_t>(span) + 1, 0);  // one byte for the 4-byte loads
      BltJob to_line;
      to_line.index = 0xCC;
      to_line.width = span;
      to_line.height = 1;
      to_line.dst = line_.data();
      to_line.source_kind = SourceKind::Colour;
      to_line.src_x = w.source_x + j0;
      to_line.src_bpp = w.source->bits_per_pixel;
      const KernelEntry& copy = kernels_.Find(0xCC, SourceKind::Colour, BrushKind::None);
      const int64_t* off = offsets_.data();
      const uint8_t* line = line_.data();
      for (size_t k = 0; k < rows_.size(); ++k) {
        uint8_t* d = PixelAddress(dx0, dy0 + static_cast<int64_t>(k));
        if (k > 0 && rows_[k] == rows_[k - 1]) {
          std::memcpy(d, d - stride_, 3 * n);
          continue;
        }
        const uint8_t* row = w.source->bits + static_cast<size_t>(w.source_y + rows_[k]) * w.source->bytes_per_row;
        if (w.one_byte) {
          for (size_t c = 0; c < n; ++c, d += 3) d[0] = d[1] = d[2] = row[(int64_t{w.source->bits_per_pixel} * (w.source_x + columns_[c])) >> 3];
          continue;
        }
        to_line.src = row;
        copy.kernel(to_line);
        // Four bytes a pixel; the fourth is overwritten by the next pixel.
        for (size_t c = 0; c + 1 < n; ++c, d += 3) {
          uint32_t v;
          std::memcpy(&v, line + off[c], 4);
          std::memcpy(d, &v, 4);
        }
        std::memcpy(d, line + off[n - 1], 3);
      }
      return 1;
    }
    // Any other code with a source: each device row gets the source pixels
    // of its columns, gathered into a line of device width.
    job.height = 1;
    job.source_kind = w.mono ? SourceKind::Mono : SourceKind::Colour;
    job.src_bpp = w.mono ? 1 : 24;
    job.mono_set = w.mono_set;
    job.mono_clear = w.mono_clear;
    line_.assign(w.mono ? (n + 7) / 8 : 3 * n, 0);
    job.src = line_.data();
    const KernelEntry& e =
        extended ? kernels_.entries[kernels_.count - 1] : kernels_.Find(index, job.source_kind, job.brush_kind);
    int32_t gathered = -1;
    for (size_t k = 0; k < rows_.size(); ++k) {
      const int32_t j = rows_[k];
      if (j != gathered) {
        const uint8_t* row = w.source->bits + static_cast<size_t>(w.source_y + j) * w.source->bytes_per_row;
        uint8_t* out = line_.data();
        if (w.mono) {
          std::fill(line_.begin(), line_.end(), 0);
          for (size_t c = 0; c < n; ++c) {
            const int64_t sx = int64_t{w.source_x} + columns_[c];
            if (row[sx >> 3] & (0x80 >> (sx & 7))) out[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
          }
        } else if (w.one_byte) {
          const int bpp = w.source->bits_per_pixel;
          for (size_t c = 0; c < n; ++c, out += 3)
            out[0] = out[1] = out[2] = row[(bpp * (int64_t{w.source_x} + columns_[c])) >> 3];
        } else {
          for (size_t c = 0; c < n; ++c, out += 3) std::memcpy(out, row + 3 * (int64_t{w.source_x} + columns_[c]), 3);
        }
        gathered = j;
      }
      job.dst = PixelAddress(dx0, dy0 + static_cast<int64_t>(k));
      job.pattern_y = dy0 + static_cast<int64_t>(k);
      e.kernel(job);
    }
  } catch (const std::bad_alloc&) {
    // Nothing drawn; the engine throws nothing.
  }
  return 1;
}

namespace {

// A journal line wider than this is not drawn (no band comes near it).
constexpr int64_t kMaxJournalLine = int64_t{1} << 22;

void GreyTriples(uint8_t* p, int64_t count, bool band_order) {
  for (int64_t i = 0; i < count; ++i, p += 3) {
    const uint32_t red = band_order ? p[2] : p[0], blue = band_order ? p[0] : p[2];
    p[0] = p[1] = p[2] = static_cast<uint8_t>((red * 30 + p[1] * 59 + blue * 11) / 100);
  }
}

}  // namespace

uint16_t ResampledRgbSurface::StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height,
                                            int32_t source_x, int32_t source_y, int32_t source_width,
                                            int32_t source_height, ByteView bits, ByteView info,
                                            uint32_t /*translate*/, uint32_t rop, const PhysicalBrush* brush,
                                            const DrawMode* draw_mode, const RECT* clip) {
  if (clip == nullptr) return 0;
  // The whole call is in journal units, against the journal pixels of the band.
  const Rect64 area = JournalBand();
  const Rect64 moved{int64_t{clip->left} + offset_x_, int64_t{clip->top} + offset_y_,
                     int64_t{clip->right} + offset_x_, int64_t{clip->bottom} + offset_y_};
  StretchCall call;
  const int start = StartStretch(call, get, int64_t{x} + offset_x_, int64_t{y} + offset_y_, width, height, source_x,
                                 source_y, source_width, source_height, bits, info, moved, area, area.left, area.top,
                                 /*grey_table=*/false, 3);
  if (start != kStretchReady) return start == kStretchRefused ? 0 : 1;
  if (rop > 0xFFFFFF && rop != kPmpRopDarken) return 1;
  const StretchGeometry& g = call.geometry;
  if (g.right > kMaxJournalLine) return 1;
  DibLineConverter& converter = call.converter;
  const int32_t rows = g.source_height;
  const Rect64 drawable = Drawable();
  try {
    line_.assign(static_cast<size_t>(g.right) * 3, 0);
    if (rop == kSrcCopy || rop == kPmpRopDarken) {
      // Each device column of the span with the journal column it shows.
      std::vector<std::pair<int64_t, int32_t>> columns;
      for (int32_t jc = g.left; jc < g.right; ++jc) {
        const JournalMap::Range c = map_.Cover(area.left + jc);
        for (int64_t dx = std::max(c.first, drawable.left); dx < std::min(c.last, drawable.right); ++dx)
          columns.emplace_back(dx, jc);
      }
      if (columns.empty()) return 1;
      int32_t j = g.top;  // next journal row, from the journal band's top
      for (int32_t i = 0; i < rows; ++i) {
        const uint16_t n = converter.ConvertNextRow(line_.data(), RowOrder::Band);
        if (n == 0) continue;
        if (grey()) GreyTriples(line_.data() + 3 * static_cast<size_t>(g.left), g.right - g.left, true);
        for (uint16_t k = 0; k < n; ++k) {
          const JournalMap::Range r = map_.Cover(area.top + j + k);
          for (int64_t dy = std::max(r.first, drawable.top); dy < std::min(r.last, drawable.bottom); ++dy) {
            for (const auto& [dx, jc] : columns) {
              uint8_t* d = PixelAddress(dx, dy);
              const uint8_t* s = line_.data() + 3 * static_cast<size_t>(jc);
              if (rop == kSrcCopy) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
              } else {
                d[0] = std::min(d[0], s[0]), d[1] = std::min(d[1], s[1]), d[2] = std::min(d[2], s[2]);
              }
            }
          }
        }
        j += n;
      }
      return 1;
    }
    // Any other ROP3 code: each covered journal row through this surface's
    // own block transfer, which maps it to the device; the converted row is
    // a one-row 24-bit source bitmap in red, green, blue order.
    DeviceBitmap source{static_cast<int16_t>(std::min<int64_t>(g.right, INT16_MAX)), 1,
                        static_cast<uint16_t>(std::min<size_t>(line_.size(), UINT16_MAX)), 1, 24, line_.data(),
                        line_.size()};
    std::vector<uint8_t> line;  // Blt reuses line_ for its gathered source
    line.swap(line_);
    source.bits = line.data();
    // The coordinates in use carry the page offset already.
    struct Restore {
      int32_t& x;
      int32_t& y;
      int32_t saved_x, saved_y;
      ~Restore() { x = saved_x, y = saved_y; }
    } restore{offset_x_, offset_y_, offset_x_, offset_y_};
    offset_x_ = offset_y_ = 0;
    const RECT no_clip{0, 0, 0, 0};
    int32_t done = 0;
    for (int32_t i = 0; i < rows; ++i) {
      std::fill(line.begin(), line.end(), 0);
      const uint16_t n = converter.ConvertNextRow(line.data(), RowOrder::Bitmap);
      if (n > 0 && grey()) GreyTriples(line.data() + 3 * static_cast<size_t>(g.left), g.right - g.left, false);
      for (uint16_t k = 0; k < n; ++k, ++done)
        Blt(static_cast<int32_t>(area.left + g.left), static_cast<int32_t>(area.top + g.top + done), &source, g.left,
            0, g.right - g.left, 1, rop, brush, draw_mode, &no_clip, /*one_byte_source=*/false);
    }
  } catch (const std::bad_alloc&) {
    // Nothing more is drawn; the engine throws nothing.
  }
  return 1;
}

}  // namespace raster
