// The surface model: RasterSurface and the fixed-resolution band surfaces.
//
// A surface draws into a band buffer its caller owns. Sheet pixel (x, y) of
// the current band lies in row y - band top, column x - band left; rows are
// bytes per pixel x width rounded up to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/clip.h"
#include "raster/dib.h"
#include "raster/prepared_brush.h"
#include "raster/raster_text.h"
#include "raster/records.h"
#include "raster/rop3_kernels.h"
#include "raster/stretch.h"

namespace raster {

struct StretchCall;

// Internal switches of the engine, given at creation.
struct RasterOptions {
  bool fast_paths = true;  // false: every block transfer takes the generic evaluator
};

class RasterSurface {
 public:
  virtual ~RasterSurface() = default;

  // The scaled size (width and height x device / journal resolution): 8, or 0
  // for a null output.
  virtual uint32_t GetSize(int32_t* out) = 0;
  virtual void Enable(const RECT& band) = 0;
  // logical: LogicalPen (style 1) or LogicalBrush (style 2); physical:
  // PhysicalPen or PhysicalBrush, or null to ask for its size.
  virtual uint32_t RealizeObject(int16_t style, const void* logical, void* physical, const void* text_transform) = 0;
  virtual uint32_t ColorInfo(uint32_t colour, uint32_t* out) = 0;
  // Fills the spans of a point list (span_output.h) with the brush, or the
  // pen's colour without a brush: 1, or kOutputUnknownStyle. A surface class
  // without its own form refuses (0).
  virtual uint16_t Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                          const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip);
  virtual uint32_t BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y,
                          int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                          const DrawMode* draw_mode, const RECT* clip) = 0;
  // Text in a raster font (raster_text.h): the extent, or kTextRefused for a
  // font that cannot be read. The extent-only form (count <= 0) writes the
  // break error back into the drawing mode. A surface class without its own
  // form refuses.
  virtual uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count, FontView font,
                              DrawMode* draw_mode, const void* text_transform, ByteView advances,
                              const RECT* opaque, uint16_t options);
  virtual uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode, const RECT* clip) = 0;
  // Shared by every surface: Pixel over the inclusive rectangle.
  virtual uint32_t PixelRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                             const DrawMode* draw_mode, const RECT* clip);
  virtual uint16_t Control(uint16_t escape, const void* input, void* output) = 0;
  virtual uint16_t StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                                 int32_t source_y, int32_t source_width, int32_t source_height, ByteView bits,
                                 ByteView info, uint32_t translate, uint32_t rop, const PhysicalBrush* brush,
                                 const DrawMode* draw_mode, const RECT* clip) = 0;
  // Shared by every surface: the surface's StretchDIBits, 1:1 with SRCCOPY.
  uint16_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t start_scan, int32_t scan_count, const RECT* clip,
                             const DrawMode* draw_mode, ByteView bits, ByteView info, uint32_t translate);

 protected:
  // Page coordinates outside which Pixel draws nothing: PixelRect walks only
  // inside them, so that a rectangle from the job's files cannot run for ages.
  virtual Rect64 PixelReach() const = 0;
};

// The fixed-resolution surface: everything but BitBlt, for 8- and 24-bit bands.
class BandSurface : public RasterSurface {
 public:
  BandSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options);

  uint32_t GetSize(int32_t* out) override;
  void Enable(const RECT& band) override;
  uint32_t RealizeObject(int16_t style, const void* logical, void* physical, const void* text_transform) override;
  uint32_t ColorInfo(uint32_t colour, uint32_t* out) override;
  uint16_t Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen, const PhysicalBrush* brush,
                  const DrawMode* draw_mode, const RECT* clip) override;
  uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count, FontView font,
                      DrawMode* draw_mode, const void* text_transform, ByteView advances, const RECT* opaque,
                      uint16_t options) override;
  uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode, const RECT* clip) override;
  uint16_t Control(uint16_t escape, const void* input, void* output) override;
  uint16_t StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                         int32_t source_y, int32_t source_width, int32_t source_height, ByteView bits, ByteView info,
                         uint32_t translate, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                         const RECT* clip) override;

  // Makes the brush and drawing mode ready for one drawing call.
  void PrepareBrush(const PhysicalPen* pen, const PhysicalBrush* brush, const DrawMode* draw_mode);

  const SurfaceFormat& format() const { return format_; }
  const RECT& band_rect() const { return band_; }
  const Rect64& clip_rect() const { return clip_; }
  int32_t offset_x() const { return offset_x_; }
  int32_t offset_y() const { return offset_y_; }
  size_t stride() const { return stride_; }
  int bytes_per_pixel() const { return bytes_per_pixel_; }
  const PreparedBrush& prepared_brush() const { return prepared_; }
  ScratchBuffer& scratch() { return scratch_; }
  bool fast_paths() const { return options_.fast_paths; }

  // A band buffer of size bytes can hold the format's rows.
  static bool BufferFits(const SurfaceFormat& format, size_t size);

  // Sets the bytes of the pixels of `part` (all pixels when null) of a
  // buffer of width x height pixels to value; a part is cut to the buffer.
  static void FillPart(uint8_t* buffer, size_t stride, int32_t width, int32_t height, int bytes_per_pixel,
                       const RECT* part, uint8_t value);

 protected:
  Rect64 PixelReach() const override;
  // Repeat factor of realised brush patterns.
  virtual uint8_t RepeatFactor() const;
  // The band rectangle cut to the buffer: where drawing may write.
  Rect64 Drawable() const;
  uint8_t* PixelAddress(int64_t x, int64_t y) const;
  // Called by StretchDIBits once the call is ready (line null), and with
  // each converted row before the band rows it covers (band-relative first
  // row, count) are darkened or drawn; false ends the call with 0. The
  // tag-plane surface marks its tags here.
  virtual bool StretchTags(const StretchCall& /*call*/, const DeviceBitmap* /*line*/, int32_t /*row*/,
                           int32_t /*rows*/, uint32_t /*rop*/) {
    return true;
  }
  // The entry of BitBlt, one procedure for both pixel types.
  uint32_t BitBltWith(const KernelTable& kernels, int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                      int32_t source_y, int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                      const DrawMode* draw_mode, const RECT* clip);

  // The span target of Output and the cell painter of text.
  class SpanFiller;
  class TextPainter;

  SurfaceFormat format_;
  int32_t scaled_width_ = 0;
  int32_t scaled_height_ = 0;
  RECT band_{};
  Rect64 clip_{};
  int32_t offset_x_ = 0;
  int32_t offset_y_ = 0;
  uint8_t* buffer_;
  size_t buffer_size_;
  PreparedBrush prepared_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
  int bytes_per_pixel_;
  ScratchBuffer scratch_;
  RasterOptions options_;
  ColumnMap column_map_;  // of the last StretchDIBits of 24-bit rows
};

class GraySurface final : public BandSurface {
 public:
  GraySurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options);
  uint32_t BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y, int32_t width,
                  int32_t height, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                  const RECT* clip) override;

 private:
  KernelTable kernels_;
};

class RgbSurface : public BandSurface {
 public:
  RgbSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer, RasterOptions options);
  uint32_t BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y, int32_t width,
                  int32_t height, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                  const RECT* clip) override;

 private:
  KernelTable kernels_;
};

// The two-operand operation of a drawing mode on one byte: bits 0-3 of
// code - 1 select the minterms (code 13 copies the source byte).
uint8_t ApplyRop2(int16_t code, uint8_t source, uint8_t band);

// The class PmpCreate chooses for a format, or null when the format names
// none, the resolutions are zero or the buffer cannot hold the band.
std::unique_ptr<RasterSurface> CreateSurface(const SurfaceFormat& format, const RECT& band, BandBuffer buffer,
                                             BandBuffer tag_plane, RasterOptions options);

}  // namespace raster
