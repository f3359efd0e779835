/*
 * Puts a handle-based set of plain functions in front of a RasterSurface object. Creation builds
 * the surface for a format and pairs it with a magic number in a heap-allocated handle, which then
 * owns it until deletion. The drawing, realization and control calls pass through one handle test
 * and then forward their arguments to the surface method of the matching name, returning its
 * result. No state is kept here beyond the handle, and there is no catch around the forwarded
 * calls, so a surface method has to turn its own failures into results.
 */
#include "raster/pmp.h"

#include <new>

namespace raster {
namespace {

// Null is tested before the magic is read. The surface pointer is handed out without a test of its
// own, since creation never makes a handle around a null surface.
RasterSurface* Checked(const PmpHandle* handle) {
  if (handle == nullptr || handle->magic != kPmpMagic) return nullptr;
  return handle->surface;
}

}  // namespace

PmpHandle* PmpCreate(const SurfaceFormat* format, const RECT* band, BandBuffer band_buffer, BandBuffer tag_plane,
                     RasterOptions options) {
  if (format == nullptr) return nullptr;
  try {
    // Either way the rectangle is a temporary copy that dies with this statement, so the surface
    // must not keep a reference to it.
    std::unique_ptr<RasterSurface> surface =
        CreateSurface(*format, band ? *band : RECT{0, 0, 0, 0}, band_buffer, tag_plane, options);
    if (!surface) return nullptr;
    // The unique_ptr still owns the surface while the handle is allocated: if this new throws,
    // unwinding frees the surface. Releasing it earlier would leak it.
    PmpHandle* handle = new PmpHandle{kPmpMagic, surface.get()};
    surface.release();
    return handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void PmpDelete(PmpHandle* handle) {
  RasterSurface* surface = Checked(handle);
  if (surface == nullptr) return;
  delete surface;
  handle->magic = 0;
  delete handle;
}

uint32_t PmpRealizeObject(PmpHandle* handle, int16_t style, const void* logical, void* physical,
                          const void* text_transform) {
  RasterSurface* s = Checked(handle);
  return s ? s->RealizeObject(style, logical, physical, text_transform) : 0;
}

// An escape of 0x00010003, for example, reaches the surface as 3.
uint16_t PmpControl(PmpHandle* handle, uint32_t escape, const void* input, void* output) {
  RasterSurface* s = Checked(handle);
  return s ? s->Control(static_cast<uint16_t>(escape & 0xFFFF), input, output) : 0;
}

uint16_t PmpOutput(PmpHandle* handle, uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                   const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  RasterSurface* s = Checked(handle);
  return s ? s->Output(style, count, points, pen, brush, draw_mode, clip) : 0;
}

// Unlike the other drawing calls, this one takes the draw mode as non-const, so the surface is
// free to write to it.
uint32_t PmpExtTextOut(PmpHandle* handle, int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count,
                       FontView font, DrawMode* draw_mode, const void* text_transform, ByteView advances,
                       const RECT* opaque, uint16_t options) {
  RasterSurface* s = Checked(handle);
  return s ? s->ExtTextOut(x, y, clip, string, count, font, draw_mode, text_transform, advances, opaque, options)
           : 0;
}

// Only the handle is tested; a null source, brush, draw mode or clip reaches the surface as null.
uint32_t PmpBitBlt(PmpHandle* handle, int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                   int32_t source_y, int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                   const DrawMode* draw_mode, const RECT* clip) {
  RasterSurface* s = Checked(handle);
  return s ? s->BitBlt(x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip) : 0;
}

uint16_t PmpStretchDIBits(PmpHandle* handle, int16_t get, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                          ByteView bits, ByteView info, uint32_t translate, uint32_t rop, const PhysicalBrush* brush,
                          const DrawMode* draw_mode, const RECT* clip) {
  RasterSurface* s = Checked(handle);
  return s ? s->StretchDIBits(get, x, y, width, height, source_x, source_y, source_width, source_height, bits, info,
                              translate, rop, brush, draw_mode, clip)
           : 0;
}

uint16_t PmpSetDIBitsToDevice(PmpHandle* handle, int32_t x, int32_t y, int32_t start_scan, int32_t scan_count,
                              const RECT* clip, const DrawMode* draw_mode, ByteView bits, ByteView info,
                              uint32_t translate) {
  RasterSurface* s = Checked(handle);
  return s ? s->SetDIBitsToDevice(x, y, start_scan, scan_count, clip, draw_mode, bits, info, translate) : 0;
}

uint32_t PmpPixel(PmpHandle* handle, int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode,
                  const RECT* clip) {
  RasterSurface* s = Checked(handle);
  return s ? s->Pixel(x, y, colour, draw_mode, clip) : 0;
}

// The corners go on as given, neither sorted nor clipped here: x1 = 10 with x2 = 4 arrives in that
// order.
uint32_t PmpPixelRect(PmpHandle* handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                      const DrawMode* draw_mode, const RECT* clip) {
  RasterSurface* s = Checked(handle);
  return s ? s->PixelRect(x1, y1, x2, y2, colour, draw_mode, clip) : 0;
}

}  // namespace raster
