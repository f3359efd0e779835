// The BitBlt entry of the fixed-resolution surfaces: prepare the brush,
// clip, find the operand kinds, and hand a clipped job to the kernel the
// table names.
#include <algorithm>
#include <climits>

#include "raster/surface.h"

namespace raster {
namespace {

// How much of a source bitmap its buffer really holds, in pixels. A bitmap
// whose rows or buffer are shorter than its stated size is cut to what they
// hold, as a source rectangle is cut to the bitmap.
struct Extent {
  int32_t width = 0, height = 0;
};

Extent Readable(const DeviceBitmap& b, bool gray) {
  if (b.bits == nullptr || b.bytes_per_row == 0) return {};
  const int64_t rows = static_cast<int64_t>(b.size / b.bytes_per_row);
  int64_t per_row;
  if (b.IsMonochrome())
    per_row = int64_t{8} * b.bytes_per_row;
  else if (gray)
    per_row = b.bits_per_pixel == 0 ? INT32_MAX : (int64_t{8} * b.bytes_per_row + b.bits_per_pixel - 1) / b.bits_per_pixel;
  else
    per_row = b.bytes_per_row / 3;
  return {static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(b.width, per_row), 0, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(b.height, rows), 0, INT32_MAX))};
}

}  // namespace

uint32_t BandSurface::BitBltWith(const KernelTable& kernels, int32_t x, int32_t y, const DeviceBitmap* source,
                                 int32_t source_x, int32_t source_y, int32_t width, int32_t height, uint32_t rop,
                                 const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  const bool gray = bytes_per_pixel_ == 1;
  PrepareBrush(nullptr, brush, draw_mode);
  const uint8_t index = Rop3Index(rop);
  const bool extended = (rop >> 24) != 0;  // such codes take the generic evaluator
  if ((UsesPattern(index) || extended) && prepared_.kind == kPreparedNone) return 1;
  clip_ = clip ? Rect64{int64_t{clip->left} + offset_x_, int64_t{clip->top} + offset_y_,
                        int64_t{clip->right} + offset_x_, int64_t{clip->bottom} + offset_y_}
               : Rect64{};
  if (index == 0xAA && !extended) return 1;

  BltJob job;
  job.index = index;
  if (UsesPattern(index)) {
    if (brush != nullptr && brush->style == kBrushHollow) return 1;
    // A missing brush acts as a solid black one.
    if (brush == nullptr || brush->style == kBrushSolid) {
      job.brush_kind = BrushKind::Solid;
      job.solid = brush == nullptr ? 0 : gray ? (brush->colour & 0xFF) : ToInternal(brush->colour);
    } else {
      job.brush_kind = BrushKind::Pattern;
      job.brush = &prepared_;
    }
  }

  const ClipState st{Drawable(), band_.left, band_.top, clip_, offset_x_, offset_y_};
  ClipResult r;
  if (UsesSource(index)) {
    if (source == nullptr) return 1;
    const bool mono = source->IsMonochrome();
    // A colour band reads three bytes per source pixel: a source of any other
    // depth cannot be read and is not drawn.
    if (!mono && !gray && source->bits_per_pixel != 24) return 1;
    const Extent e = Readable(*source, gray);
    if (!ClipSourced(st, x, y, e.width, e.height, source_x, source_y, width, height, &r)) return 1;
    job.source_kind = mono ? SourceKind::Mono : SourceKind::Colour;
    job.src = source->bits + static_cast<size_t>(r.source_y) * source->bytes_per_row;
    job.src_stride = source->bytes_per_row;
    job.src_x = r.source_x;
    job.src_bpp = source->bits_per_pixel;
    const uint32_t set = draw_mode ? draw_mode->background_colour : 0;
    const uint32_t clear = draw_mode ? draw_mode->text_colour : 0;
    job.mono_set = gray ? (set & 0xFF) : ToInternal(set);
    job.mono_clear = gray ? (clear & 0xFF) : ToInternal(clear);
  } else if (!ClipTarget(st, x, y, width, height, &r)) {
    return 1;
  }
  job.width = r.width;
  job.height = r.height;
  job.pattern_x = int64_t{r.x} + band_.left;
  job.pattern_y = int64_t{r.y} + band_.top;
  job.dst_stride = stride_;
  job.dst = buffer_ + static_cast<size_t>(r.y) * stride_ + static_cast<size_t>(r.x) * bytes_per_pixel_;

  const KernelEntry& entry =
      extended ? kernels.entries[kernels.count - 1] : kernels.Find(index, job.source_kind, job.brush_kind);
  entry.kernel(job);
  return 1;
}

}  // namespace raster
