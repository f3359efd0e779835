// Text in raster fonts: font checks, the glyph loops and the ExtTextOut of
// the fixed-resolution surfaces.
#include "raster/raster_text.h"

#include <algorithm>
#include <cstdlib>

#include "raster/pixel_traits.h"
#include "raster/resampled_surface.h"
#include "raster/surface.h"

namespace raster {
namespace {

// Cells and rows end at the largest 16-bit coordinate.
constexpr int64_t kCoordinateLimit = 0x7FFF;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// ---- the font ---------------------------------------------------------------

bool RasterFont::Open(const FontView& font) {
  namespace f = font_field;
  bytes_ = font.bytes.data;
  size_ = font.bytes.data ? font.bytes.size : 0;
  header_offset_ = font.header_offset;
  if (size_ <= f::kBreak) return false;
  kind_ = U16(bytes_ + f::kKind);
  pixel_width_ = static_cast<int16_t>(U16(bytes_ + f::kPixelWidth));
  height_ = static_cast<int16_t>(U16(bytes_ + f::kPixelHeight));
  proportional_ = (bytes_[f::kPitch] & 1) != 0;
  first_ = bytes_[f::kFirst];
  last_ = bytes_[f::kLast];
  default_char_ = first_ + bytes_[f::kDefault];
  break_char_ = first_ + bytes_[f::kBreak];
  const bool short_table = kind_ == kFontShortTable;
  table_at_ = short_table ? f::kShortTable : f::kLongTable;
  entry_size_ = short_table ? 4 : 6;
  if (height_ < 0 || pixel_width_ < 0) return false;
  // Wide codes index the table themselves: each entry is checked when its
  // glyph is asked for.
  if (wide()) return true;
  // The code range and the default character must lie in the table, and the
  // table in the font.
  if (last_ < first_ || default_char_ > last_) return false;
  const uint64_t table_end = table_at_ + uint64_t{entry_size_} * (last_ - first_ + 1);
  if (table_end > size_) return false;
  // Any code outside the range may fall back on the default glyph.
  Glyph fallback;
  return GlyphOf(default_char_, &fallback);
}

uint32_t RasterFont::Map(uint8_t code) const { return code < first_ || code > last_ ? default_char_ : code; }

bool RasterFont::GlyphOf(uint32_t character, Glyph* out) const {
  uint64_t index = character;
  if (!wide()) {
    if (character < first_ || character > last_) return false;
    index = character - first_;
  }
  const uint64_t entry = table_at_ + index * entry_size_;
  if (entry + entry_size_ > size_) return false;
  const uint8_t* e = bytes_ + entry;
  const uint32_t table_advance = U16(e);
  const uint64_t offset = entry_size_ == 4 ? U16(e + 2) : U32(e + 2);
  // Wide fonts always advance by the table; 8-bit fonts of fixed pitch by
  // their pixel width.
  const int32_t advance =
      wide() || proportional_ ? static_cast<int32_t>(table_advance) : pixel_width_;
  const uint64_t glyph_size = (uint64_t{static_cast<uint32_t>(advance)} + 7) / 8 * static_cast<uint32_t>(height_);
  // Glyph offsets count from the font base, the view from the header.
  if (offset < header_offset_) return false;
  const uint64_t at = offset - header_offset_;
  if (at > size_ || glyph_size > size_ - at) return false;
  out->columns = bytes_ + at;
  out->advance = advance;
  out->height = height_;
  return true;
}

// ---- the glyph loop ---------------------------------------------------------

namespace {

uint32_t ExtentAnswer(int64_t extent) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(extent & 0xFFFF))));
}

// Break extra: the total spread over the break characters, the remainder by
// an error term that starts at the drawing mode's break error.
class BreakSpread {
 public:
  BreakSpread(const DrawMode& m, bool used) : error_(m.break_error), count_(m.break_count) {
    active_ = used && m.total_break_extra != 0;
    if (active_) {
      q_ = count_ != 0 ? m.total_break_extra / count_ : 0;
      r_ = m.total_break_extra - count_ * q_;
    }
  }
  int32_t Next() {
    if (!active_) return 0;
    int32_t extra = q_;
    error_ -= r_;
    if (error_ <= 0) {
      ++extra;
      error_ += count_;
    }
    return extra;
  }
  int32_t error() const { return error_; }

 private:
  int32_t error_;
  int32_t count_;
  int32_t q_ = 0, r_ = 0;
  bool active_ = false;
};

struct Run {
  TextTarget& target;
  const RasterFont& font;
  Rect64 limits;  // clip ∩ band, loop coordinates
  DrawMode* mode;
};

uint32_t CharacterAt(const RasterFont& font, ByteView s, size_t i) {
  if (font.wide()) return U16(s.data + 2 * i);
  return font.Map(s.data[i]);
}

// Every glyph the characters use lies in the font.
bool GlyphsReadable(const RasterFont& font, ByteView s, size_t n) {
  Glyph g;
  for (size_t i = 0; i < n; ++i)
    if (!font.GlyphOf(CharacterAt(font, s, i), &g)) return false;
  return true;
}

// The glyph loop of one run of n characters; the extent-only form draws
// nothing.
uint32_t DrawGlyphs(const Run& run, int64_t x, int64_t y, ByteView s, size_t n, bool extent_only) {
  const RasterFont& font = run.font;
  const bool wide = font.wide();
  const int32_t char_extra = wide ? 0 : run.mode->char_extra;
  Glyph g;

  BreakSpread spread(*run.mode, !wide);
  int64_t extent = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = CharacterAt(font, s, i);
    if (!font.GlyphOf(c, &g)) continue;  // checked before the call
    extent += g.advance + char_extra + (font.IsBreak(c) && !wide ? spread.Next() : 0);
  }
  if (extent_only) {
    run.mode->break_error = static_cast<int16_t>(wide ? 0 : spread.error());
    return (static_cast<uint32_t>(font.height()) << 16) + static_cast<uint32_t>(extent & 0xFFFF);
  }

  const Rect64& lim = run.limits;
  GlyphCell cell;
  cell.top = std::max(y, lim.top);
  cell.bottom = std::min({y + font.height(), kCoordinateLimit, lim.bottom});
  // A run above or below the band paints nothing in it: its extent is all
  // the band needs of it.
  if (cell.top >= cell.bottom) return ExtentAnswer(extent);
  cell.y = y;
  cell.text = run.mode->text_colour;
  cell.background = run.mode->background_colour;
  cell.paint_background = run.mode->background_mode != 1;
  BreakSpread draw_spread(*run.mode, !wide);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = CharacterAt(font, s, i);
    if (!font.GlyphOf(c, &g)) continue;
    const int32_t extra = font.IsBreak(c) && !wide ? draw_spread.Next() : 0;
    cell.glyph = g;
    cell.x = x;
    cell.left = std::max(x, lim.left);
    cell.right = std::min({x + g.advance, kCoordinateLimit, lim.right});
    if (cell.left < cell.right) run.target.PaintCell(cell);
    x += g.advance + char_extra + extra;
  }
  return ExtentAnswer(extent);
}

}  // namespace

uint32_t FillOpaqueRect(RasterSurface& surface, int32_t left, int32_t top, int32_t width, int32_t height,
                        const DrawMode& draw_mode, const RECT* clip) {
  if (left < 0) {
    width += left;
    left = 0;
  }
  if (top < 0) {
    height += top;
    top = 0;
  }
  if (width <= 0 || height <= 0) return 0;
  LogicalBrush logical{};
  logical.style = kBrushSolid;
  logical.colour = draw_mode.background_colour;
  PhysicalBrush brush{};
  if (surface.RealizeObject(kObjBrush, &logical, &brush, nullptr) == 0) return 0;
  surface.BitBlt(left, top, nullptr, 0, 0, width, height, kPatCopy, &brush, &draw_mode, clip);
  return 0;
}

namespace {

// The characters the string holds; a count beyond it is cut to it.
size_t CharactersOf(const RasterFont& font, ByteView string, int16_t count) {
  const size_t unit = font.wide() ? 2 : 1;
  const size_t held = string.data ? string.size / unit : 0;
  return std::min(static_cast<size_t>(std::abs(int32_t{count})), held);
}

}  // namespace

bool TextReadable(const FontView& font_view, ByteView string, int16_t count) {
  RasterFont font;
  return font.Open(font_view) && GlyphsReadable(font, string, CharactersOf(font, string, count));
}

uint32_t DrawText(TextTarget& target, int32_t x, int32_t y, const RECT* clip_in, ByteView string, int16_t count,
                  const FontView& font_view, DrawMode* draw_mode, ByteView advances, const RECT* opaque_in,
                  uint16_t options) {
  if (draw_mode == nullptr) return kTextRefused;
  RasterFont font;
  if (!font.Open(font_view)) return kTextRefused;
  const size_t unit = font.wide() ? 2 : 1;
  const size_t n = CharactersOf(font, string, count);
  if (!GlyphsReadable(font, string, n)) return kTextRefused;

  // 1-2: copies of the rectangles; the opaque rectangle clips and fills in
  // page coordinates.
  bool has_clip = clip_in != nullptr;
  RECT clip = has_clip ? *clip_in : RECT{};
  if (opaque_in != nullptr) {
    const RECT opaque = *opaque_in;
    if (options & kEtoClipped) {
      if (has_clip)
        IntersectRect(clip, opaque, &clip);
      else
        clip = opaque;
      has_clip = true;
    }
    if (options & kEtoOpaque) {
      RECT fill = opaque;
      if (has_clip) IntersectRect(opaque, clip, &fill);
      FillOpaqueRect(target.surface(), fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top,
                     *draw_mode, has_clip ? &clip : nullptr);
    }
  }

  // 3: into loop coordinates, cut to the band. Without a clip the band alone
  // limits the text, so that every band draws its part of it.
  Rect64 limits = target.TextBand();
  if (has_clip) {
    const Rect64 c{target.ToLoopX(clip.left), target.ToLoopY(clip.top), target.ToLoopX(clip.right),
                   target.ToLoopY(clip.bottom)};
    IntersectRect(limits, c, &limits);
  }
  const Run run{target, font, limits, draw_mode};
  const int64_t lx = target.ToLoopX(x);
  const int64_t ly = target.ToLoopY(y);

  // 4: one run.
  // A count of 0 or less asks for the extent only.
  if (advances.data == nullptr) return DrawGlyphs(run, lx, ly, string, n, count <= 0);

  // 5: character by character at the advances of the array.
  if (count == 0) return 0;
  const size_t given = advances.size / 2;
  int64_t cursor = lx;
  int64_t before_last = 0;
  uint32_t last = 0;
  for (size_t i = 0; i < n; ++i) {
    const ByteView one{string.data + unit * i, unit};
    last = DrawGlyphs(run, cursor, ly, one, 1, count < 0);
    const int64_t step = i < given ? static_cast<int16_t>(U16(advances.data + 2 * i))
                                   : static_cast<int16_t>(static_cast<uint16_t>(last & 0xFFFF));
    if (i + 1 < n) before_last += step;
    cursor += step;
  }
  return last + static_cast<uint32_t>(before_last);
}

namespace {

// Cuts a cell's drawn columns and rows to the band as well: the loop's limits
// may come from elsewhere. False when nothing of it is left.
bool CutToBand(GlyphCell* c, const Rect64& band) {
  c->left = std::max(c->left, band.left);
  c->right = std::min(c->right, band.right);
  c->top = std::max(c->top, band.top);
  c->bottom = std::min(c->bottom, band.bottom);
  return c->left < c->right && c->top < c->bottom;
}

}  // namespace

// ---- the fixed-resolution surfaces -------------------------------------------

class BandSurface::TextPainter final : public TextTarget {
 public:
  explicit TextPainter(BandSurface& s) : TextTarget(s), s_(s) {}
  Rect64 TextBand() const override { return s_.Drawable(); }
  int64_t ToLoopX(int64_t x) const override { return x + s_.offset_x_; }
  int64_t ToLoopY(int64_t y) const override { return y + s_.offset_y_; }
  void PaintCell(const GlyphCell& cell) override {
    GlyphCell c = cell;
    if (!CutToBand(&c, s_.Drawable())) return;
    if (s_.bytes_per_pixel_ == 1)
      Paint<GrayPixel>(c);
    else
      Paint<RgbPixel>(c);
  }

 private:
  // Row by row straight from the glyph's byte columns, one bit per pixel:
  // each column byte is read once for its eight pixels, and where the
  // background is left alone a byte without a bit is passed over whole.
  template <class Px>
  void Paint(const GlyphCell& c) {
    const uint32_t text = Px::FromInternal(ToInternal(c.text));
    const uint32_t background = Px::FromInternal(ToInternal(c.background));
    const size_t height = static_cast<size_t>(c.glyph.height);
    const int32_t first = static_cast<int32_t>(c.left - c.x), end = static_cast<int32_t>(c.right - c.x);
    for (int64_t row = c.top; row < c.bottom; ++row) {
      uint8_t* p = s_.PixelAddress(c.left, row);
      const uint8_t* column = c.glyph.columns + static_cast<size_t>(row - c.y);
      for (int32_t gx = first; gx < end;) {
        const uint32_t bits = column[static_cast<size_t>(gx >> 3) * height];
        const int32_t stop = std::min(end, (gx | 7) + 1);
        if (bits == 0 && !c.paint_background) {
          p += static_cast<size_t>(stop - gx) * Px::kBytes;
          gx = stop;
          continue;
        }
        for (; gx < stop; ++gx, p += Px::kBytes) {
          if (bits & (0x80u >> (gx & 7)))
            Px::Store(p, text);
          else if (c.paint_background)
            Px::Store(p, background);
        }
      }
    }
  }

  BandSurface& s_;
};

uint32_t BandSurface::ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count,
                                 FontView font, DrawMode* draw_mode, const void* /*text_transform*/,
                                 ByteView advances, const RECT* opaque, uint16_t options) {
  TextPainter painter(*this);
  return DrawText(painter, x, y, clip, string, count, font, draw_mode, advances, opaque, options);
}

// ---- the resolution-converting surface --------------------------------------

// The glyph loops run in sheet journal coordinates; each journal pixel of a
// cell paints the device pixels of its cover.
class ResampledRgbSurface::TextPainter final : public TextTarget {
 public:
  explicit TextPainter(ResampledRgbSurface& s) : TextTarget(s), s_(s) {}
  Rect64 TextBand() const override { return s_.JournalBand(); }
  int64_t ToLoopX(int64_t x) const override { return x + s_.offset_x_; }
  int64_t ToLoopY(int64_t y) const override { return y + s_.offset_y_; }
  void PaintCell(const GlyphCell& cell) override {
    GlyphCell c = cell;
    if (!CutToBand(&c, s_.JournalBand())) return;
    // Colours of the drawing mode are made grey on a grey band.
    const uint32_t text = ToInternal(s_.ColorInfo(c.text, nullptr));
    const uint32_t background = ToInternal(s_.ColorInfo(c.background, nullptr));
    const Rect64 drawable = s_.Drawable();
    const JournalMap& map = s_.map();
    for (int64_t row = c.top; row < c.bottom; ++row) {
      const JournalMap::Range rows = s_.DeviceRows(row, row + 1);
      const int32_t r = static_cast<int32_t>(row - c.y);
      for (int64_t dy = rows.first; dy < rows.last; ++dy) {
        map.ForEachCover(c.left, c.right - c.left, [&](int64_t i, JournalMap::Range cols) {
          const bool set = c.glyph.Bit(static_cast<int32_t>(c.left + i - c.x), r);
          if (!set && !c.paint_background) return;
          const int64_t first = std::max(cols.first, drawable.left), last = std::min(cols.last, drawable.right);
          if (first >= last) return;
          uint8_t* p = s_.PixelAddress(first, dy);
          for (int64_t dx = first; dx < last; ++dx, p += 3) RgbPixel::Store(p, set ? text : background);
        });
      }
    }
  }

 private:
  ResampledRgbSurface& s_;
};

uint32_t ResampledRgbSurface::ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count,
                                         FontView font, DrawMode* draw_mode, const void* /*text_transform*/,
                                         ByteView advances, const RECT* opaque, uint16_t options) {
  TextPainter painter(*this);
  return DrawText(painter, x, y, clip, string, count, font, draw_mode, advances, opaque, options);
}

uint32_t RasterSurface::ExtTextOut(int32_t /*x*/, int32_t /*y*/, const RECT* /*clip*/, ByteView /*string*/,
                                   int16_t /*count*/, FontView /*font*/, DrawMode* /*draw_mode*/,
                                   const void* /*text_transform*/, ByteView /*advances*/, const RECT* /*opaque*/,
                                   uint16_t /*options*/) {
  return kTextRefused;
}

}  // namespace raster
