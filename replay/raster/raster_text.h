// Text in raster fonts: the font as a checked view of its bytes, and the
// text algorithm shared by every surface (opaque and clipping rectangles,
// extents, break and character extra, character advances). A surface
// supplies the cell painter and the band its glyph loops run in.
//
// A font arrives from the job's files: before any glyph is read its header,
// its character table and every glyph the string uses are checked against
// the font's bytes. A font that fails is refused (kTextRefused) and nothing
// of the call is drawn.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "raster/clip.h"
#include "raster/dib.h"
#include "raster/records.h"

namespace raster {

class RasterSurface;

inline constexpr uint16_t kEtoOpaque = 2;
inline constexpr uint16_t kEtoClipped = 4;

// The answer to a font that cannot be read: the one result the band
// renderers take as a failed text call.
inline constexpr uint32_t kTextRefused = 0x80000000;

// The font as the engine receives it: its bytes from the header on. The
// header lies `header_offset` bytes after the font base, from which glyph
// offsets count; the bytes before the header are not part of the view.
struct FontView {
  ByteView bytes;
  uint16_t header_offset = 0;
};

// Offsets of the header fields that are read.
namespace font_field {
inline constexpr size_t kKind = 0;
inline constexpr size_t kPixelWidth = 20;
inline constexpr size_t kPixelHeight = 22;
inline constexpr size_t kPitch = 24;
inline constexpr size_t kFirst = 29;
inline constexpr size_t kLast = 30;
inline constexpr size_t kDefault = 31;
inline constexpr size_t kBreak = 32;
inline constexpr size_t kShortTable = 49;  // kind 0x0200: u16 advance, u16 offset
inline constexpr size_t kLongTable = 82;   // other kinds: u16 advance, u32 offset
}  // namespace font_field

inline constexpr uint16_t kFontWideCodes = 0x20;
inline constexpr uint16_t kFontShortTable = 0x0200;

// One glyph: ceil(width / 8) byte columns of `height` bytes each, bit 7 the
// leftmost pixel of its byte.
struct Glyph {
  const uint8_t* columns = nullptr;
  int32_t advance = 0;  // the cell width, also the glyph's width in pixels
  int32_t height = 0;

  bool Bit(int32_t column, int32_t row) const {
    return (columns[static_cast<size_t>(column >> 3) * static_cast<size_t>(height) + static_cast<size_t>(row)] &
            (0x80u >> (column & 7))) != 0;
  }
};

class RasterFont {
 public:
  // False when the header, the character table of an 8-bit font or its
  // default character and glyph do not lie in the font, or its sizes are
  // negative.
  bool Open(const FontView& font);

  bool wide() const { return (kind_ & kFontWideCodes) != 0; }
  int32_t height() const { return height_; }
  // The character an 8-bit code draws: codes outside first..last draw the
  // default character.
  uint32_t Map(uint8_t code) const;
  bool IsBreak(uint32_t character) const { return character == break_char_; }
  // The glyph of a character (8-bit: a mapped code; wide: the code itself).
  // False when its table entry or its bytes are not in the font.
  bool GlyphOf(uint32_t character, Glyph* out) const;

 private:
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  uint32_t header_offset_ = 0;
  uint16_t kind_ = 0;
  int32_t pixel_width_ = 0;
  int32_t height_ = 0;
  bool proportional_ = false;
  uint32_t first_ = 0, last_ = 0, default_char_ = 0, break_char_ = 0;
  size_t table_at_ = 0;
  size_t entry_size_ = 0;
};

// One character cell of the glyph loop, in the coordinates the loop runs in:
// glyph pixel (c, r) lies at (x + c, y + r). Only columns [left, right) and
// rows [top, bottom) are drawn; the cell painter also cuts them to its band.
struct GlyphCell {
  Glyph glyph;
  int64_t x = 0, y = 0;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  uint32_t text = 0;        // physical colours
  uint32_t background = 0;
  bool paint_background = false;
};

// What the text algorithm needs of a surface.
class TextTarget {
 public:
  explicit TextTarget(RasterSurface& surface) : surface_(surface) {}
  virtual ~TextTarget() = default;
  // The band in the coordinates the glyph loops run in.
  virtual Rect64 TextBand() const = 0;
  // Page to loop coordinates.
  virtual int64_t ToLoopX(int64_t page_x) const = 0;
  virtual int64_t ToLoopY(int64_t page_y) const = 0;
  virtual void PaintCell(const GlyphCell& cell) = 0;
  RasterSurface& surface() { return surface_; }

 private:
  RasterSurface& surface_;
};

// The font opens and holds every glyph of the first |count| characters of
// the string (cut to the characters the string holds): what DrawText checks
// before it draws anything.
bool TextReadable(const FontView& font, ByteView string, int16_t count);

// The whole text call over a target. string: the character codes (1 or 2
// bytes each, as the font says; a count beyond the string is cut to it);
// advances: i16 values, or none (a character the array has no value for
// advances by its own extent).
uint32_t DrawText(TextTarget& target, int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count,
                  const FontView& font, DrawMode* draw_mode, ByteView advances, const RECT* opaque,
                  uint16_t options);

// The background fill of the opaque rectangle through the surface's own
// brush realisation and block transfer. Answers 0.
uint32_t FillOpaqueRect(RasterSurface& surface, int32_t left, int32_t top, int32_t width, int32_t height,
                        const DrawMode& draw_mode, const RECT* clip);

}  // namespace raster
