/*
 * Draws pixels and solid rectangles into a caller-supplied band of 8-bit grey or 24-bit rows, and
 * builds the surface that suits a requested format. CreateSurface checks the format and buffer
 * sizes, constructs a subclass and calls Enable, which sets the width, height and stride that
 * addressing depends on. Coordinates arrive without the page offset: Pixel adds it, tests the
 * result against Drawable and the moved clip, and only then forms a buffer address. Control
 * changes the offset and the band rectangle between calls, and later draws read both.
 */
#include "raster/surface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/resampled_surface.h"
#include "raster/tagged_surface.h"

namespace raster {
namespace {

// Computes v * device / journal in two parts, so that the full product is never formed in 32 bits.
// With v 5000, journal 600 and device 1200, q is 8, whole is 9600 and the remainder 200 adds 400,
// giving 10000. The journal resolution must not be zero.
uint32_t ScaledSize(uint32_t v, uint32_t journal, uint32_t device) {
  const uint32_t q = v / journal;
  const uint32_t whole = device * q;
  if (whole < q) return 0;
  return whole + device * (v % journal) / journal;
}

// Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15 and get 16. The width
// must not be negative, since the cast would turn it into a huge count.
uint64_t Stride(int bytes_per_pixel, int32_t width) {
  return (static_cast<uint64_t>(bytes_per_pixel) * static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
}

}  // namespace

// The four bits of code - 1 each switch on one combination of source and destination bits. Code 7
// gives 6, so d & ~s and s & ~d are joined into an exclusive or: s 0xF0 and d 0xCC give 0x3C. The
// final cast drops the high bits that ~ sets in the wider type.
uint8_t ApplyRop2(int16_t code, uint8_t s, uint8_t d) {
  if (code == kRop2Copy) return s;
  const unsigned c = static_cast<unsigned>(code - 1);
  unsigned r = 0;
  if (c & 1) r |= ~(s | d);
  if (c & 2) r |= d & ~s;
  if (c & 4) r |= s & ~d;
  if (c & 8) r |= s & d;
  return static_cast<uint8_t>(r);
}

uint32_t RasterSurface::PixelRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                                  const DrawMode* draw_mode, const RECT* clip) {
  if (clip == nullptr) return 0;
  // Pixel draws only inside the clip and the surface's reach, so the walk is
  // cut to them; the result is the same.
  const Rect64 reach = PixelReach();
  // The corners may come in either order and both belong to the rectangle, whereas the right and
  // bottom of clip and reach are exclusive, hence the - 1 below. An empty overlap leaves left
  // above right or top above bottom, and the loops do not run.
  const int64_t left = std::max<int64_t>({std::min(x1, x2), clip->left, reach.left});
  const int64_t right = std::min<int64_t>({std::max(x1, x2), int64_t{clip->right} - 1, reach.right - 1});
  const int64_t top = std::max<int64_t>({std::min(y1, y2), clip->top, reach.top});
  const int64_t bottom = std::min<int64_t>({std::max(y1, y2), int64_t{clip->bottom} - 1, reach.bottom - 1});
  for (int64_t y = top; y <= bottom; ++y)
    for (int64_t x = left; x <= right; ++x)
      Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y), colour, draw_mode, clip);
  return 0;
}

BandSurface::BandSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options)
    : format_(format),
      buffer_(buffer.data),
      buffer_size_(buffer.size),
      bytes_per_pixel_(format.bits_per_pixel == 8 ? 1 : 3),
      scratch_(1024),
      options_(options) {
  // The divisor here is the journal resolution, which CreateSurface has already refused when zero.
  scaled_width_ = static_cast<int32_t>(
      ScaledSize(static_cast<uint32_t>(format.width), format.journal_resolution, format.device_resolution));
  scaled_height_ = static_cast<int32_t>(
      ScaledSize(static_cast<uint32_t>(format.height), format.journal_resolution, format.device_resolution));
  band_ = band;
}

// Negative sizes are refused before the unsigned casts. With 32-bit sides the product stays below
// 2^64, so the comparison cannot be fooled by wrapping.
bool BandSurface::BufferFits(const SurfaceFormat& format, size_t size) {
  if (format.width < 0 || format.height < 0) return false;
  const uint64_t needed = Stride(format.bits_per_pixel == 8 ? 1 : 3, format.width) * static_cast<uint64_t>(format.height);
  return needed <= size;
}

uint32_t BandSurface::GetSize(int32_t* out) {
  if (out == nullptr) return 0;
  out[0] = scaled_width_;
  out[1] = scaled_height_;
  // The answer is the number of bytes written, two 32-bit values.
  return 8;
}

// The buffer's dimensions come from the format, not from the band rectangle, which only places the
// buffer on the sheet.
void BandSurface::Enable(const RECT& band) {
  band_ = band;
  width_ = format_.width;
  height_ = format_.height;
  stride_ = static_cast<size_t>(Stride(bytes_per_pixel_, width_));
}

uint32_t BandSurface::ColorInfo(uint32_t colour, uint32_t* out) {
  uint32_t physical = colour;
  if (bytes_per_pixel_ == 1) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    // The division comes before the multiplication so that one whole grey byte is copied into all
    // three channels: pure red gives 7650 / 100 = 76, or 0x4C4C4C.
    physical = (r * 30 + g * 59 + b * 11) / 100 * 0x010101u;
  }
  if (out != nullptr) *out = physical;
  return physical;
}

// Control can replace band_ without touching width_ or height_, so the band is cut to what the
// buffer holds from its top-left corner. Without this a larger band rectangle would lead to
// addresses past the rows.
Rect64 BandSurface::Drawable() const {
  if (buffer_ == nullptr) return Rect64{};
  const Rect64 extent{band_.left, band_.top, int64_t{band_.left} + width_, int64_t{band_.top} + height_};
  Rect64 r;
  IntersectRect(ToRect64(band_), extent, &r);
  return r;
}

// Takes away the offset that Pixel adds, giving the drawable area in the coordinates callers pass.
Rect64 BandSurface::PixelReach() const {
  const Rect64 d = Drawable();
  return {d.left - offset_x_, d.top - offset_y_, d.right - offset_x_, d.bottom - offset_y_};
}

// Does no checking: x and y have the offset applied and must lie inside Drawable, or the unsigned
// casts wrap.
uint8_t* BandSurface::PixelAddress(int64_t x, int64_t y) const {
  return buffer_ + static_cast<size_t>(y - band_.top) * stride_ + static_cast<size_t>(x - band_.left) * bytes_per_pixel_;
}

uint32_t BandSurface::Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode, const RECT* clip) {
  if (clip == nullptr) return 0;
  const int64_t px = int64_t{x} + offset_x_;
  const int64_t py = int64_t{y} + offset_y_;
  const Rect64 drawable = Drawable();
  if (px < drawable.left || px >= drawable.right || py < drawable.top || py >= drawable.bottom) return 0;
  // The clip is in the caller's coordinates, so it moves by the same offset as the point. The sums
  // are 64-bit so that extreme values do not overflow.
  if (px < int64_t{clip->left} + offset_x_ || px >= int64_t{clip->right} + offset_x_ ||
      py < int64_t{clip->top} + offset_y_ || py >= int64_t{clip->bottom} + offset_y_)
    return 0;
  uint8_t* p = PixelAddress(px, py);
  // Without a draw mode the call reads the pixel and leaves it unchanged.
  if (draw_mode == nullptr) {
    if (bytes_per_pixel_ == 1) return p[0] * 0x010101u;
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  }
  if (bytes_per_pixel_ == 1) {
    p[0] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour), p[0]);
  } else {
    // The colour holds red in its low byte while the band stores blue first, so the bytes are
    // taken in reverse.
    p[0] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour >> 16), p[0]);
    p[1] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour >> 8), p[1]);
    p[2] = ApplyRop2(draw_mode->rop2, static_cast<uint8_t>(colour), p[2]);
  }
  return 0;
}

// The part counts from the buffer's own top-left, with neither band origin nor page offset
// applied, and its right and bottom are exclusive. A null part fills whole rows, padding included.
void BandSurface::FillPart(uint8_t* buffer, size_t stride, int32_t width, int32_t height, int bytes_per_pixel,
                           const RECT* part, uint8_t value) {
  if (buffer == nullptr || height <= 0) return;
  if (part == nullptr) {
    std::memset(buffer, value, stride * static_cast<size_t>(height));
    return;
  }
  RECT r;
  // Copied bytewise because Control passes on an untyped pointer that need not be aligned for
  // RECT.
  std::memcpy(&r, part, sizeof r);
  const int32_t left = std::max<int32_t>(r.left, 0), right = std::min<int32_t>(r.right, std::max(width, 0));
  const int32_t top = std::max<int32_t>(r.top, 0), bottom = std::min<int32_t>(r.bottom, height);
  if (left >= right || top >= bottom) return;
  const size_t from = static_cast<size_t>(left) * bytes_per_pixel;
  const size_t bytes = static_cast<size_t>(right - left) * bytes_per_pixel;
  for (int32_t y = top; y < bottom; ++y) std::memset(buffer + static_cast<size_t>(y) * stride + from, value, bytes);
}

// Answers 1 when the escape was carried out and 0 for an unknown one or a missing required input.
// Only clearing accepts a null input, which then means the whole band.
uint16_t BandSurface::Control(uint16_t escape, const void* input, void* /*output*/) {
  switch (escape) {
    case kPmpEscSetOffset: {
      if (input == nullptr) return 0;
      int32_t xy[2];
      std::memcpy(xy, input, sizeof xy);
      offset_x_ = xy[0];
      offset_y_ = xy[1];
      return 1;
    }
    case kPmpEscSetBandRect:
      if (input == nullptr) return 0;
      std::memcpy(&band_, input, sizeof band_);
      return 1;
    case kPmpEscClearBand:
      FillPart(buffer_, stride_, width_, height_, bytes_per_pixel_, static_cast<const RECT*>(input), 0xFF);
      return 1;
    default:
      return 0;
  }
}

// The kernels are picked once at construction from the fast_paths option, and BitBlt hands them to
// the shared BitBltWith on each call.
GraySurface::GraySurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options)
    : BandSurface(format, band, buffer, options), kernels_(GrayKernels(options.fast_paths)) {}

RgbSurface::RgbSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options)
    : BandSurface(format, band, buffer, options), kernels_(RgbKernels(options.fast_paths)) {}

uint32_t GraySurface::BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y,
                             int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                             const DrawMode* draw_mode, const RECT* clip) {
  return BitBltWith(kernels_, x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip);
}

uint32_t RgbSurface::BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y,
                            int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                            const DrawMode* draw_mode, const RECT* clip) {
  return BitBltWith(kernels_, x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip);
}

// Answers null for a refused format, a buffer that is too small or a failed allocation. A null
// band buffer is accepted and skips the size check; Drawable is then empty.
std::unique_ptr<RasterSurface> CreateSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer,
                                             BandBuffer tag_plane, RasterOptions options) {
  // A zero resolution would divide by zero in the scaled size and the map.
  if (format.journal_resolution == 0 || format.device_resolution == 0) return nullptr;
  if (format.width < 0 || format.height < 0) return nullptr;
  std::unique_ptr<BandSurface> surface;
  if (format.type == kFormatConverting) {
    // Always a 24-bit band; bits per pixel 0 asks for grey colours in it.
    if (format.bits_per_pixel != 24 && format.bits_per_pixel != 0) return nullptr;
    // Only the size check uses this 24-bit copy. The surface receives the original format, so a
    // depth of 0 still reaches it.
    SurfaceFormat rgb = format;
    rgb.bits_per_pixel = 24;
    if (buffer.data != nullptr && !BandSurface::BufferFits(rgb, buffer.size)) return nullptr;
    surface.reset(new (std::nothrow) ResampledRgbSurface(format, band, buffer, options));
  } else if (format.type == kFormatFixed && tag_plane.data != nullptr) {
    // The tag plane lies beside a 24-bit band, one byte per pixel.
    if (format.bits_per_pixel != 24) return nullptr;
    // The tag plane's rows are padded like those of an 8-bit band, so a width of 5 needs 8 bytes a
    // row.
    SurfaceFormat gray = format;
    gray.bits_per_pixel = 8;
    if (buffer.data != nullptr && !BandSurface::BufferFits(format, buffer.size)) return nullptr;
    if (!BandSurface::BufferFits(gray, tag_plane.size)) return nullptr;
    surface.reset(new (std::nothrow) TaggedRgbSurface(format, band, buffer, tag_plane, options));
  } else if (format.type == kFormatFixed && (format.bits_per_pixel == 24 || format.bits_per_pixel == 8)) {
    if (buffer.data != nullptr && !BandSurface::BufferFits(format, buffer.size)) return nullptr;
    if (format.bits_per_pixel == 24)
      surface.reset(new (std::nothrow) RgbSurface(format, band, buffer, options));
    else
      surface.reset(new (std::nothrow) GraySurface(format, band, buffer, options));
  } else {
    return nullptr;
  }
  // Width, height and stride are set here, so a surface built elsewhere must be enabled before it
  // draws.
  if (surface) surface->Enable(band);
  return surface;
}

}  // namespace raster
