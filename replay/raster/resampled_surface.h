// The resolution-converting surface: recorded coordinates of the journal
// resolution drawn into a 24-bit band of the device resolution.
//
// Every coordinate a drawing call gives is in journal units; the band
// rectangle and the band buffer are in device units. All mapping is done in
// sheet coordinates (never relative to the band), so a sheet drawn in bands
// gives the pixels of the same sheet drawn as one band.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster/resampled_gather.h"
#include "raster/surface.h"

namespace raster {

// The journal-to-device map of one inch and the conversions built on it.
class JournalMap {
 public:
  JournalMap(uint16_t journal, uint16_t device);

  uint16_t journal() const { return journal_; }
  uint16_t device() const { return device_; }

  // v x device / journal, rounded to the nearest integer, halves away from
  // zero (as MulDiv rounds), in 64 bits.
  int64_t DeviceOf(int64_t v) const { return RoundedMulDiv(v, device_, journal_); }
  int64_t JournalOf(int64_t d) const { return RoundedMulDiv(d, journal_, device_); }
  // A journal pixel that no device pixel owns (when the device resolution is
  // lower, the pixels between device pixels are dropped).
  bool Dropped(int64_t v) const;
  // The device pixels [first, last) a journal pixel covers: none for a
  // dropped one, its own device pixel when the device resolution is lower,
  // and all device pixels up to the next journal pixel's when it is higher.
  struct Range {
    int64_t first = 0, last = 0;
  };
  Range Cover(int64_t v) const;
  // The device pixels that journal pixels [first, last) cover together: the
  // covers of a run of journal pixels tile a run of device pixels.
  Range DeviceSpan(int64_t first, int64_t last) const {
    if (last <= first) return {0, 0};
    return {StartAtOrAfter(first), StartAtOrAfter(last)};
  }
  // DeviceOf of the first journal pixel from v on that is not dropped.
  int64_t StartAtOrAfter(int64_t v) const {
    while (Dropped(v)) ++v;  // every inch has one: device pixel 0 owns journal pixel 0
    return DeviceOf(v);
  }
  // The journal pixels whose cover meets device pixels [first, last).
  Range JournalRange(int64_t first, int64_t last) const;
  // Smallest v with DeviceOf(v) >= d.
  int64_t FirstAtOrAfter(int64_t d) const;

  // fn(i, Cover(v0 + i)) for i from 0 to n - 1, stepping through the inch
  // without a division per pixel.
  template <class Fn>
  void ForEachCover(int64_t v0, int64_t n, Fn&& fn) const {
    int64_t i = 0;
    for (; i < n && v0 + i < 0; ++i) fn(i, Cover(v0 + i));
    if (i == n) return;
    int64_t k = (v0 + i) % journal_;
    int64_t base = (v0 + i) / journal_ * device_;
    for (; i < n; ++i) {
      const int64_t first = base + inch_[static_cast<size_t>(k)];
      if (map_[static_cast<size_t>(k)] & kDropMark)
        fn(i, Range{first, first});
      else
        fn(i, Range{first, std::max(first + 1, base + inch_[static_cast<size_t>(k) + 1])});
      if (++k == journal_) k = 0, base += device_;
    }
  }

  // The per-inch entries: a device pixel, or one carrying kDropMark.
  static constexpr uint32_t kDropMark = 0x80000000u;
  const std::vector<uint32_t>& entries() const { return map_; }

  static int64_t RoundedMulDiv(int64_t a, int64_t b, int64_t c);

 private:
  uint16_t journal_, device_;
  std::vector<uint32_t> map_;
  std::vector<int64_t> inch_;  // DeviceOf(k) for k from 0 to journal_
};

class ResampledRgbSurface final : public BandSurface {
 public:
  // bits_per_pixel 24, or 0 for a band that receives only grey colours.
  ResampledRgbSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options);

  uint32_t ColorInfo(uint32_t colour, uint32_t* out) override;
  // Scanline output and text in journal units: every journal pixel they
  // paint fills the device pixels of its cover (JournalMap::Cover), spans
  // and clip edges are cut in journal units, and patterns are looked up at
  // sheet device pixels.
  uint16_t Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen, const PhysicalBrush* brush,
                  const DrawMode* draw_mode, const RECT* clip) override;
  uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count, FontView font,
                      DrawMode* draw_mode, const void* text_transform, ByteView advances, const RECT* opaque,
                      uint16_t options) override;
  uint32_t BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y, int32_t width,
                  int32_t height, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                  const RECT* clip) override;
  uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode, const RECT* clip) override;
  uint16_t StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                         int32_t source_y, int32_t source_width, int32_t source_height, ByteView bits, ByteView info,
                         uint32_t translate, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                         const RECT* clip) override;

  const JournalMap& map() const { return map_; }
  bool grey() const { return format_.bits_per_pixel == 0; }
  // The journal pixels whose device pixels lie in the drawable band.
  Rect64 JournalBand() const;
  // The drawable device columns (rows) that journal columns (rows) [first,
  // last) of the sheet cover: what a span of scanline output or a glyph row
  // paints here. Empty when none.
  JournalMap::Range DeviceColumns(int64_t first, int64_t last) const;
  JournalMap::Range DeviceRows(int64_t first, int64_t last) const;

 protected:
  Rect64 PixelReach() const override;
  uint8_t RepeatFactor() const override { return 1; }

 private:
  class SpanFiller;
  class TextPainter;

  // BitBlt with the width of a non-monochrome source pixel given: 3 bytes,
  // or 1 byte standing for all three channels.
  uint32_t Blt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y, int32_t width,
               int32_t height, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip,
               bool one_byte_source);

  // SRCCOPY of a 24-bit source on the fast walk: each distinct journal row
  // of the block gathered straight from the source into its device row.
  void CopyGathered(const DeviceBitmap* source, int32_t source_x, int32_t source_y, int64_t dx0, int64_t dy0,
                    GatherLevel level);

  JournalMap map_;
  KernelTable kernels_;
  // The device columns of the last block with a source, and the gather
  // plan made for them.
  struct ColumnList {
    int64_t x0 = 0, width = 0, lo = 0, hi = 0;  // journal columns, drawable device columns
    int64_t d0 = 0;                             // first device column
    bool runs = true;                           // the covers tile one device run
    bool valid = false;
    uint64_t version = 0;                       // new with each list made
    bool Same(const ColumnList& k) const {
      return valid && x0 == k.x0 && width == k.width && lo == k.lo && hi == k.hi;
    }
  };
  struct GatherKey {
    uint64_t version = 0;  // of the column list; 0 is never one
    int32_t source_x = 0;
    GatherLevel level = GatherLevel::kPortable;
    bool operator==(const GatherKey&) const = default;
  };
  ColumnList column_list_;
  GatherKey gather_key_;
  std::vector<int32_t> gather_bytes_;
  RowGatherer gatherer_;
  // Reused by every block transfer: the journal column or row of each
  // device column or row, and the gathered source line.
  std::vector<int32_t> columns_, rows_;
  std::vector<uint8_t> line_;
  std::vector<int64_t> offsets_;  // source byte of each device column
};

}  // namespace raster
