// The handle interface of the raster drawing engine. Every call but
// PmpCreate checks its handle: a null handle or a wrong magic answers 0 and
// does nothing. The engine reports through these results and throws nothing;
// the band renderers turn refusals into exceptions.
#pragma once

#include <cstdint>

#include "raster/raster_text.h"
#include "raster/records.h"
#include "raster/span_output.h"
#include "raster/surface.h"

namespace raster {

inline constexpr uint16_t kPmpMagic = 0x504D;

#pragma pack(push, 1)
struct PmpHandle {
  uint16_t magic;
  RasterSurface* surface;
};
#pragma pack(pop)
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PmpHandle) == 6);
#endif

// Chooses the surface class for the format, constructs it over the caller's
// band buffer and enables it with the initial band rectangle (null: all
// zeros). Null when the format names no class or nothing could be allocated.
PmpHandle* PmpCreate(const SurfaceFormat* format, const RECT* band, BandBuffer band_buffer,
                     BandBuffer tag_plane = {}, RasterOptions options = {});
void PmpDelete(PmpHandle* handle);

uint32_t PmpRealizeObject(PmpHandle* handle, int16_t style, const void* logical, void* physical,
                          const void* text_transform);
// Only the low 16 bits of the escape count.
uint16_t PmpControl(PmpHandle* handle, uint32_t escape, const void* input, void* output);
// points: the point list of the style, with its length; a list that ends
// early ends the drawing. Answers 1, or kOutputUnknownStyle.
uint16_t PmpOutput(PmpHandle* handle, uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                   const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip);
// font: the font's bytes from its header on, and the header's offset from
// the font base (FontView). advances: i16 values or none. Answers the
// extent, or kTextRefused for a font that cannot be read.
uint32_t PmpExtTextOut(PmpHandle* handle, int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count,
                       FontView font, DrawMode* draw_mode, const void* text_transform, ByteView advances,
                       const RECT* opaque, uint16_t options);
uint32_t PmpBitBlt(PmpHandle* handle, int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                   int32_t source_y, int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                   const DrawMode* draw_mode, const RECT* clip);
// bits: the DIB's pixel bytes; info: its BITMAPINFO block (header, then
// colour table or masks).
uint16_t PmpStretchDIBits(PmpHandle* handle, int16_t get, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                          ByteView bits, ByteView info, uint32_t translate, uint32_t rop, const PhysicalBrush* brush,
                          const DrawMode* draw_mode, const RECT* clip);
uint16_t PmpSetDIBitsToDevice(PmpHandle* handle, int32_t x, int32_t y, int32_t start_scan, int32_t scan_count,
                              const RECT* clip, const DrawMode* draw_mode, ByteView bits, ByteView info,
                              uint32_t translate);
uint32_t PmpPixel(PmpHandle* handle, int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode,
                  const RECT* clip);
uint32_t PmpPixelRect(PmpHandle* handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                      const DrawMode* draw_mode, const RECT* clip);

}  // namespace raster
