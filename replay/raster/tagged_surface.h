// The tag-plane surface: a 24-bit colour band with an 8-bit object-tag
// plane of the same size beside it. Each tag byte records what kind of
// object painted its pixel last: 1 for anything but an image (the value
// after clearing), 3 for image pixels.
//
// The surface is the colour surface itself (an RgbSurface over the colour
// band) and keeps a GraySurface over the tag plane, on which the tag rules
// draw with the engine's own block transfer.
#pragma once

#include <cstdint>
#include <memory>

#include "raster/surface.h"

namespace raster {

inline constexpr uint8_t kTagNonImage = 1;
inline constexpr uint8_t kTagImage = 3;
inline constexpr uint32_t kReferenceWhite = 0x00FFFFFF;
inline constexpr uint32_t kReferenceBlack = 0;

class TaggedRgbSurface final : public RgbSurface {
 public:
  TaggedRgbSurface(const SurfaceFormat& format, const RECT& band, BandBuffer colour, BandBuffer tags,
                   RasterOptions options);

  void Enable(const RECT& band) override;
  uint16_t Control(uint16_t escape, const void* input, void* output) override;
  uint32_t BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y, int32_t width,
                  int32_t height, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                  const RECT* clip) override;
  uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode, const RECT* clip) override;
  // Scanline output and text: the tags of what the call paints first (on
  // the tag plane, with its own output and text), then the colour.
  uint16_t Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen, const PhysicalBrush* brush,
                  const DrawMode* draw_mode, const RECT* clip) override;
  uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count, FontView font,
                      DrawMode* draw_mode, const void* text_transform, ByteView advances, const RECT* opaque,
                      uint16_t options) override;
  uint16_t StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                         int32_t source_y, int32_t source_width, int32_t source_height, ByteView bits, ByteView info,
                         uint32_t translate, uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                         const RECT* clip) override;

  // The tags a block transfer of this code would leave; the colour band is
  // not touched. image_flag non-zero: the call draws an image (tag 3).
  // 0 for a source or brush the tag rule of the code cannot read.
  uint32_t TagBitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x, int32_t source_y,
                     int32_t width, int32_t height, uint32_t rop, const PhysicalBrush* brush,
                     const DrawMode* draw_mode, const RECT* clip, uint32_t image_flag);
  // Sets the tag over a rectangle (page coordinates of the tag plane; an
  // empty clip rectangle does not limit). Answers 1.
  uint32_t FillTag(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const RECT* clip);
  // A brush that paints the tag value where the brush paints (scanline
  // output and text draw tags with it on the tag plane). 0 for a style above 3.
  static uint32_t MakeTagBrush(PhysicalBrush* out, const PhysicalBrush* brush, const DrawMode* draw_mode, uint8_t tag);
  // A monochrome pattern brush: set where the brush's colour differs from
  // the reference. 0 unless the brush is hatched or a pattern.
  static uint32_t ReferenceMaskBrush(PhysicalBrush* out, const PhysicalBrush& brush, const DrawMode* draw_mode,
                                     uint32_t reference);

  // While set the tag plane holds only 1 (no image yet, no text tags) and
  // non-image drawing leaves it.
  bool no_image() const { return no_image_; }
  GraySurface& tag_surface() { return *tags_; }
  size_t tag_stride() const { return tags_->stride(); }

 protected:
  bool StretchTags(const StretchCall& call, const DeviceBitmap* line, int32_t row, int32_t rows,
                   uint32_t rop) override;

 private:
  uint32_t TagBySource(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                       int32_t source_y, const DeviceBitmap* source, const DrawMode* draw_mode, const RECT* clip,
                       uint32_t reference);
  uint32_t TagByBrush(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const PhysicalBrush* brush,
                      const DrawMode* draw_mode, const RECT* clip, uint32_t reference);
  // Tag value where the monochrome mask brush paints the colour of its set
  // bits (mask_set) or of its clear bits; tags unchanged elsewhere.
  void MaskDraw(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const PhysicalBrush& mask,
                bool mask_set, const DrawMode* draw_mode, const RECT* clip);
  uint16_t TagOutput(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                     const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip);
  uint32_t TagPixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode, const RECT* clip);
  uint8_t* TagAddress(int64_t x, int64_t y) const;

  std::unique_ptr<GraySurface> tags_;
  uint8_t* tag_buffer_;
  bool no_image_ = true;
  // kPmpEscImageBefore: an image comes before the next text calls on the
  // sheet, wherever it lies.
  bool image_before_ = false;
  // During StretchDIBits: the colour rows are drawn by RgbSurface and the
  // tags by StretchTags with the call's image flag, brush and drawing mode.
  bool stretching_ = false;
  // During the colour part of text: the opaque rectangle's block transfer
  // leaves the tags the text step wrote.
  bool colour_only_ = false;
  uint32_t stretch_image_ = 0;
  const PhysicalBrush* stretch_brush_ = nullptr;
  const DrawMode* stretch_mode_ = nullptr;
};

}  // namespace raster
