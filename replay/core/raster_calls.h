// The calls that drawing records make into the raster drawing engine, as one
// interface: the band renderer passes the engine's handle through
// PmpRasterCalls, tests pass a recorder. Every buffer travels as a bounded
// view; nothing the engine reads is found through a pointer taken from file
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"
#include "raster/pmp.h"

namespace tessaril {

struct BytesView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool empty() const { return data == nullptr; }
  // Image bits only: the offset of `data` in the whole image's block when
  // the view holds a window of its rows (see raster::ByteView).
  size_t origin = 0;
};

// Every call answers 0 when the engine refused it (Output: 0 in the low 16
// bits), whatever else its result means; the drawing records raise PmpError
// for that one answer.
class RasterCalls {
 public:
  virtual ~RasterCalls() = default;
  // Style 1 pen (raster::LogicalPen), 2 brush (raster::LogicalBrush).
  virtual uint32_t RealizeObject(int16_t style, const void* logical, void* physical) = 0;
  virtual uint32_t BitBlt(int32_t x, int32_t y, const raster::DeviceBitmap* source, int32_t source_x,
                          int32_t source_y, int32_t width, int32_t height, uint32_t rop,
                          const raster::PhysicalBrush* brush, const raster::DrawMode* mode, const RECT* clip) = 0;
  virtual uint32_t Output(uint16_t style, uint16_t count, BytesView points, const raster::PhysicalPen* pen,
                          const raster::PhysicalBrush* brush, const raster::DrawMode* mode, const RECT* clip) = 0;
  virtual uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const raster::DrawMode* mode, const RECT* clip) = 0;
  virtual uint32_t PixelRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                             const raster::DrawMode* mode, const RECT* clip) = 0;
  virtual uint32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t first_scan, int32_t scan_count,
                                     const RECT* clip, const raster::DrawMode* mode, BytesView bits,
                                     BytesView info) = 0;
  virtual uint32_t StretchDIBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                                 int32_t source_y, int32_t source_width, int32_t source_height, BytesView bits,
                                 BytesView info, uint32_t rop, const raster::PhysicalBrush* brush,
                                 const raster::DrawMode* mode, const RECT* clip) = 0;
  // The font part is the decoded font with its size; its header lies at the
  // start of the part (the driver's font base plus `font_offset`).
  virtual uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, BytesView string, uint16_t count,
                              BytesView font, uint16_t font_offset, const raster::DrawMode* mode,
                              const uint8_t* transform, BytesView widths, const RECT* opaque,
                              uint16_t options) = 0;
};

// The raster engine's handle behind the interface.
class PmpRasterCalls : public RasterCalls {
 public:
  explicit PmpRasterCalls(raster::PmpHandle* handle) : handle_(handle) {}
  raster::PmpHandle* handle() const { return handle_; }

  uint32_t RealizeObject(int16_t style, const void* logical, void* physical) override {
    return raster::PmpRealizeObject(handle_, style, logical, physical, nullptr);
  }
  uint32_t BitBlt(int32_t x, int32_t y, const raster::DeviceBitmap* source, int32_t source_x, int32_t source_y,
                  int32_t width, int32_t height, uint32_t rop, const raster::PhysicalBrush* brush,
                  const raster::DrawMode* mode, const RECT* clip) override {
    return raster::PmpBitBlt(handle_, x, y, source, source_x, source_y, width, height, rop, brush, mode, clip);
  }
  uint32_t Output(uint16_t style, uint16_t count, BytesView points, const raster::PhysicalPen* pen,
                  const raster::PhysicalBrush* brush, const raster::DrawMode* mode, const RECT* clip) override {
    return raster::PmpOutput(handle_, style, count, View(points), pen, brush, mode, clip);
  }
  // The engine answers 0 after drawing a pixel as well as for a handle it
  // refuses: the handle is checked here, so that a refusal reads as one.
  uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const raster::DrawMode* mode, const RECT* clip) override {
    if (!Accepted()) return 0;
    raster::PmpPixel(handle_, x, y, colour, mode, clip);
    return 1;
  }
  uint32_t PixelRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, const raster::DrawMode* mode,
                     const RECT* clip) override {
    if (!Accepted()) return 0;
    raster::PmpPixelRect(handle_, x1, y1, x2, y2, colour, mode, clip);
    return 1;
  }
  uint32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t first_scan, int32_t scan_count, const RECT* clip,
                             const raster::DrawMode* mode, BytesView bits, BytesView info) override {
    return raster::PmpSetDIBitsToDevice(handle_, x, y, first_scan, scan_count, clip, mode, View(bits), View(info),
                                        0);
  }
  uint32_t StretchDIBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x, int32_t source_y,
                         int32_t source_width, int32_t source_height, BytesView bits, BytesView info, uint32_t rop,
                         const raster::PhysicalBrush* brush, const raster::DrawMode* mode,
                         const RECT* clip) override {
    return raster::PmpStretchDIBits(handle_, 0, x, y, width, height, source_x, source_y, source_width,
                                    source_height, View(bits), View(info), 0, rop, brush, mode, clip);
  }
  // The count is the text call's signed 16-bit count. The engine writes the
  // break error of an extent-only call back into its drawing mode: it gets a
  // copy, so that the record draws the same in every band.
  uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, BytesView string, uint16_t count, BytesView font,
                      uint16_t font_offset, const raster::DrawMode* mode, const uint8_t* transform,
                      BytesView widths, const RECT* opaque, uint16_t options) override {
    raster::DrawMode copy{};
    if (mode) copy = *mode;
    const uint32_t extent =
        raster::PmpExtTextOut(handle_, x, y, clip, View(string), static_cast<int16_t>(count),
                              raster::FontView{View(font), font_offset}, mode ? &copy : nullptr, transform,
                              View(widths), opaque, options);
    // The engine's refusal is its own value; an empty extent is a drawing
    // like any other, so it must not read as 0.
    if (extent == raster::kTextRefused) return 0;
    return extent ? extent : 1;
  }

 private:
  static raster::ByteView View(BytesView v) { return raster::ByteView{v.data, v.size, v.origin}; }
  // The engine's own handle check: not null, and its magic.
  bool Accepted() const { return handle_ != nullptr && handle_->magic == raster::kPmpMagic; }
  raster::PmpHandle* handle_;
};

}  // namespace tessaril
