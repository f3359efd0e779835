// The tag-plane surface and its tag rules.
//
// Which tags a drawing call changes depends on its raster operation: a code
// and its inverse share a class; a class that only rearranges the band
// leaves the tags, one that paints where the source or the brush has a
// colour other than a reference (white or black) tags only there, and any
// other code tags the whole destination. Until the band holds an image, the
// tag plane is all 1 and non-image drawing does no tag work at all.
#include "raster/tagged_surface.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "raster/rop3.h"
#include "raster/span_output.h"
#include "raster/stretch.h"

namespace raster {
namespace {

// Monochrome operations of the tag plane, by their effect on a tag byte.
constexpr uint32_t kRopSourceSelectsPattern = 0x00E20746;  // (P & S) | (D & ~S)
constexpr uint32_t kRopAndPattern = 0x00A000C9;            // D & P
constexpr uint32_t kRopOrPattern = 0x00FA0089;             // D | P

SurfaceFormat TagFormat(SurfaceFormat f) {
  f.bits_per_pixel = 8;
  return f;
}

DrawMode CopyOf(const DrawMode* dm) {
  DrawMode copy{};
  if (dm != nullptr)
    copy = *dm;
  else
    copy.rop2 = kRop2Copy;
  return copy;
}

}  // namespace

TaggedRgbSurface::TaggedRgbSurface(const SurfaceFormat& format, const RECT& band, BandBuffer colour,
                                   BandBuffer tags, RasterOptions options)
    : RgbSurface(format, band, colour, options),
      tags_(std::make_unique<GraySurface>(TagFormat(format), band, tags, options)),
      tag_buffer_(tags.data) {
  tags_->Enable(band);
}

void TaggedRgbSurface::Enable(const RECT& band) {
  RgbSurface::Enable(band);
  if (tags_) tags_->Enable(band);
}

uint16_t TaggedRgbSurface::Control(uint16_t escape, const void* input, void* output) {
  switch (escape) {
    case kPmpEscSetOffset:
    case kPmpEscSetBandRect:
      if (RgbSurface::Control(escape, input, output) == 0) return 0;
      tags_->Control(escape, input, output);
      return 1;
    case kPmpEscImageBefore:
      image_before_ = input != nullptr && *static_cast<const int32_t*>(input) != 0;
      return 1;
    case kPmpEscClearBand:
      RgbSurface::Control(escape, input, output);
      if (tag_buffer_ != nullptr) {
        FillPart(tag_buffer_, tags_->stride(), format_.width, format_.height, 1, static_cast<const RECT*>(input),
                 kTagNonImage);
        no_image_ = true;
      }
      return 1;
    default:
      return 0;
  }
}

uint8_t* TaggedRgbSurface::TagAddress(int64_t x, int64_t y) const {
  return tag_buffer_ + static_cast<size_t>(y - band_.top) * tags_->stride() + static_cast<size_t>(x - band_.left);
}

// ---------------------------------------------------------------------------
// Drawing calls

uint32_t TaggedRgbSurface::BitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                                  int32_t source_y, int32_t width, int32_t height, uint32_t rop,
                                  const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  // Rows of StretchDIBits and the opaque rectangle of text: their tags are
  // already drawn.
  if (stretching_ || colour_only_)
    return RgbSurface::BitBlt(x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip);
  // A source or brush the tag rule cannot read draws no colour either (the
  // colour band reads only monochrome and 24-bit sources, and no brush of
  // another style): the call still answers 1, whether the band holds an
  // image yet or not.
  TagBitBlt(x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip, 0);
  return RgbSurface::BitBlt(x, y, source, source_x, source_y, width, height, rop, brush, draw_mode, clip);
}

uint16_t TaggedRgbSurface::Output(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                                  const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  if (TagOutput(style, count, points, pen, brush, draw_mode, clip) == 0) return 0;
  return RgbSurface::Output(style, count, points, pen, brush, draw_mode, clip);
}

uint32_t TaggedRgbSurface::ExtTextOut(int32_t x, int32_t y, const RECT* clip, ByteView string, int16_t count,
                                      FontView font, DrawMode* draw_mode, const void* text_transform,
                                      ByteView advances, const RECT* opaque, uint16_t options) {
  // Text tags once an image comes before it in the sheet's drawing order:
  // drawn in this band, or told by the renderer (kPmpEscImageBefore), so
  // that a text's tags never depend on where the bands fall. A font that
  // cannot be read draws nothing, tags included.
  if ((!no_image_ || image_before_) && draw_mode != nullptr && TextReadable(font, string, count)) {
    // The opaque rectangle the colour fills (also for the extent-only
    // form): cut to the clip, then to the page's origin.
    if ((options & kEtoOpaque) && opaque != nullptr) {
      RECT area = *opaque;
      if (clip != nullptr) IntersectRect(*opaque, *clip, &area);
      area.left = std::max<int32_t>(area.left, 0);
      area.top = std::max<int32_t>(area.top, 0);
      if (area.left < area.right && area.top < area.bottom)
        FillTag(kTagNonImage, area.left, area.top, area.right - area.left, area.bottom - area.top, nullptr);
    }
    // Glyph pixels take tag 1; with an opaque background the rest of each
    // cell takes 0, and the plane no longer holds only 1.
    if (count >= 0) {
      DrawMode copy = *draw_mode;
      copy.background_colour = 0;
      copy.text_colour = kTagNonImage * 0x010101u;
      tags_->ExtTextOut(x, y, clip, string, count, font, &copy, text_transform, advances, opaque,
                        static_cast<uint16_t>(options & ~kEtoOpaque));
      no_image_ = false;
    }
  }
  colour_only_ = true;
  const uint32_t result =
      RgbSurface::ExtTextOut(x, y, clip, string, count, font, draw_mode, text_transform, advances, opaque, options);
  colour_only_ = false;
  return result;
}

uint16_t TaggedRgbSurface::TagOutput(uint16_t style, uint16_t count, ByteView points, const PhysicalPen* pen,
                                     const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip) {
  if (no_image_) return 1;
  if (!IsOutputStyle(style)) return 0;
  if (style == kOutputNothing || style == kOutputNothingAlt || draw_mode == nullptr) return 1;
  // The tags follow what the colour fill paints: the brush when there is
  // one, else the pen's colour (whatever the pen's style: a null pen
  // without a brush still fills in its colour), else black.
  PhysicalBrush pen_brush{};
  if (brush == nullptr) {
    pen_brush.style = kBrushSolid;
    pen_brush.colour = pen != nullptr ? pen->colour : 0;
    brush = &pen_brush;
  }
  // A brush the fill cannot paint (a style above 3) draws no colour: it
  // writes no tags either and the call goes on, as block transfers do.
  if (brush->style < 0 || brush->style > 3) return 1;
  constexpr uint32_t x = kTagNonImage * 0x010101u;
  DrawMode copy = *draw_mode;
  copy.rop2 = kRop2Copy;
  // A code and its inverse share a class; codes outside 1-16 count as copy.
  const int16_t c = draw_mode->rop2;
  const int k = c >= 9 && c <= 16 ? c : c >= 1 && c <= 8 ? 17 - c : 13;
  uint32_t neutral;
  switch (k) {
    case 10:
    case 11:  // invert, XOR, not-XOR, nothing: what was there stays
      return 1;
    case 9:
    case 12:
      neutral = kReferenceWhite;
      break;
    case 14:
    case 15:
      neutral = kReferenceBlack;
      break;
    default: {  // copy-like: the tags take the brush's shape
      PhysicalBrush tag_brush;
      MakeTagBrush(&tag_brush, brush, draw_mode, kTagNonImage);
      copy.background_colour = x;
      return tags_->Output(style, count, points, nullptr, &tag_brush, &copy, clip);
    }
  }
  PhysicalBrush tag_brush{};
  tag_brush.pattern_depth = 8;
  tag_brush.colour = x;
  switch (brush->style) {
    case kBrushSolid:
      if (brush->colour == neutral) return 1;
      tag_brush.style = kBrushSolid;
      return tags_->Output(style, count, points, nullptr, &tag_brush, &copy, clip);
    case kBrushHollow:
      return 1;
    default: {
      const bool hatch = brush->style == kBrushHatched;
      if (hatch && brush->colour == neutral && draw_mode->background_colour == neutral) return 1;
      // Tag 1 exactly where the fill changes the colour: a hatch-kind brush
      // whose opaque values are the pixels not painted in the neutral colour.
      tag_brush.style = kBrushHatched;
      tag_brush.hatch = brush->hatch;
      tag_brush.repeat_x = brush->repeat_x;
      tag_brush.repeat_y = brush->repeat_y;
      const uint32_t on = x | 0xFF000000u;
      for (int i = 0; i < 64; ++i) {
        const uint32_t v = brush->pattern[i];
        uint32_t painted;
        bool drawn = true;
        if (hatch) {
          drawn = (v >> 24) != 0 || draw_mode->background_mode == kOpaque;
          painted = (v >> 24) != 0 ? (v & 0x00FFFFFF) : draw_mode->background_colour;
        } else if (brush->pattern_depth == 1) {
          painted = (v & 0x00FFFFFF) == 0x00FFFFFF ? draw_mode->background_colour : draw_mode->text_colour;
        } else {
          painted = v & 0x00FFFFFF;
        }
        tag_brush.pattern[i] = drawn && painted != neutral ? on : 0;
      }
      copy.background_mode = 1;  // transparent: only the opaque values tag
      return tags_->Output(style, count, points, nullptr, &tag_brush, &copy, clip);
    }
  }
}

uint32_t TaggedRgbSurface::Pixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode,
                                 const RECT* clip) {
  if (TagPixel(x, y, colour, draw_mode, clip) == 0) return 0;
  return RgbSurface::Pixel(x, y, colour, draw_mode, clip);
}

uint16_t TaggedRgbSurface::StretchDIBits(int16_t get, int32_t x, int32_t y, int32_t width, int32_t height,
                                         int32_t source_x, int32_t source_y, int32_t source_width,
                                         int32_t source_height, ByteView bits, ByteView info, uint32_t translate,
                                         uint32_t rop, const PhysicalBrush* brush, const DrawMode* draw_mode,
                                         const RECT* clip) {
  DibHeader h;
  stretch_image_ = ReadDibHeader(info, &h) ? h.bit_count : 0;
  stretch_brush_ = brush;
  stretch_mode_ = draw_mode;
  // The tags are drawn in the call's coordinates, which carry the offset.
  const int32_t saved[2] = {tags_->offset_x(), tags_->offset_y()};
  const int32_t zero[2] = {0, 0};
  tags_->Control(kPmpEscSetOffset, zero, nullptr);
  stretching_ = true;
  const uint16_t result = RgbSurface::StretchDIBits(get, x, y, width, height, source_x, source_y, source_width,
                                                    source_height, bits, info, translate, rop, brush, draw_mode, clip);
  stretching_ = false;
  tags_->Control(kPmpEscSetOffset, saved, nullptr);
  return result;
}

bool TaggedRgbSurface::StretchTags(const StretchCall& call, const DeviceBitmap* line, int32_t row, int32_t rows,
                                   uint32_t rop) {
  const RECT no_clip{0, 0, 0, 0};
  const StretchGeometry& g = call.geometry;
  if (line == nullptr) {
    // SRCCOPY: once, before any row, over what the rows paint: the clipped
    // rectangle cut to the part the image covers (a source reaching past
    // its bitmap paints less), so that a band the image does not reach
    // gets no tags, as in one band.
    if (rop != kSrcCopy) return true;
    return TagBitBlt(g.left + band_.left, g.top + band_.top, nullptr, 0, 0, g.right - g.left, g.bottom - g.top,
                     kSrcCopy, nullptr, stretch_mode_, &no_clip, stretch_image_) != 0;
  }
  // Darkening tags where the image is not white; other codes by their rule.
  const uint32_t code = rop == kPmpRopDarken ? kSrcAnd : rop;
  for (int32_t k = 0; k < rows; ++k) {
    if (TagBitBlt(g.left + band_.left, band_.top + row + k, line, g.left, 0, g.right - g.left, 1, code,
                  rop == kPmpRopDarken ? nullptr : stretch_brush_, stretch_mode_, &no_clip, stretch_image_) == 0)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tag rules

uint32_t TaggedRgbSurface::TagBitBlt(int32_t x, int32_t y, const DeviceBitmap* source, int32_t source_x,
                                     int32_t source_y, int32_t width, int32_t height, uint32_t rop,
                                     const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip,
                                     uint32_t image_flag) {
  if (image_flag != 0) no_image_ = false;
  const uint8_t tag = image_flag != 0 ? kTagImage : kTagNonImage;
  if (no_image_) return 1;
  const uint8_t index = Rop3Index(rop);
  const uint8_t key = index >= 0x80 ? index : static_cast<uint8_t>(255 - index);  // a code and its inverse
  auto by_source = [&](uint8_t t, uint32_t reference) {
    return TagBySource(t, x, y, width, height, source_x, source_y, source, draw_mode, clip, reference);
  };
  auto by_brush = [&](uint32_t reference) {
    return TagByBrush(kTagNonImage, x, y, width, height, brush, draw_mode, clip, reference);
  };
  switch (key) {
    case 0x99:  // D ^ S and its inverse
    case 0xA5:  // D ^ P
    case 0xAA:  // D
      return 1;
    case 0xF0:  // P
      return FillTag(kTagNonImage, x, y, width, height, clip);
    case 0xA0:  // D & P
    case 0xAF:  // D | ~P
      return by_brush(kReferenceWhite);
    case 0xF5:  // P | ~D
    case 0xFA:  // D | P
      return by_brush(kReferenceBlack);
    case 0x88:  // D & S
    case 0xBB:  // D | ~S
      return by_source(tag, kReferenceWhite);
    case 0xDD:  // S | ~D
    case 0xEE:  // D | S
      return by_source(tag, kReferenceBlack);
    case 0xEA:  // D | (P & S)
      return by_source(kTagNonImage, kReferenceBlack);
    case 0xFB:  // D | P | ~S
      if (by_brush(kReferenceBlack) == 0) return 0;
      return by_source(tag, kReferenceWhite);
    case 0xB8:  // (P & ~S) | (D & S)
      return by_source(kTagNonImage, kReferenceWhite);
    case 0xE2:  // (P & S) | (D & ~S)
      return by_source(kTagNonImage, kReferenceBlack);
    default:
      return FillTag(tag, x, y, width, height, clip);
  }
}

uint32_t TaggedRgbSurface::FillTag(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height,
                                   const RECT* clip) {
  const int64_t ox = tags_->offset_x(), oy = tags_->offset_y();
  Rect64 r{x + ox, y + oy, int64_t{x} + ox + width, int64_t{y} + oy + height};
  if (clip != nullptr && clip->left < clip->right && clip->top < clip->bottom) {
    const Rect64 moved{clip->left + ox, clip->top + oy, clip->right + ox, clip->bottom + oy};
    if (!IntersectRect(r, moved, &r)) return 1;
  }
  if (tag_buffer_ == nullptr) return 1;
  const Rect64 band{band_.left, band_.top, int64_t{band_.left} + std::max(format_.width, 0),
                    int64_t{band_.top} + std::max(format_.height, 0)};
  Rect64 area;
  if (!IntersectRect(ToRect64(band_), band, &area) || !IntersectRect(r, area, &r)) return 1;
  for (int64_t row = r.top; row < r.bottom; ++row)
    std::memset(TagAddress(r.left, row), tag, static_cast<size_t>(r.right - r.left));
  return 1;
}

uint32_t TaggedRgbSurface::TagBySource(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t source_x, int32_t source_y, const DeviceBitmap* source,
                                       const DrawMode* draw_mode, const RECT* clip, uint32_t reference) {
  if (source == nullptr) return 1;  // the colour draw has nothing to draw either
  if (source->IsMonochrome()) {
    // Set bits paint the background colour, clear bits the text colour: tag
    // where that colour differs from the reference.
    DrawMode copy = CopyOf(draw_mode);
    copy.background_colour = copy.background_colour != reference ? 0x00FFFFFF : 0;
    copy.text_colour = copy.text_colour != reference ? 0x00FFFFFF : 0;
    if (copy.background_colour == 0 && copy.text_colour == 0) return 1;
    PhysicalBrush tag_brush;
    MakeTagBrush(&tag_brush, nullptr, nullptr, tag);
    tags_->BitBlt(x, y, source, source_x, source_y, width, height, kRopSourceSelectsPattern, &tag_brush, &copy,
                  clip);
    return 1;
  }
  if (source->planes != 1 || source->bits_per_pixel != 24) return 0;
  // The source is read only where its bytes are: the block is cut to the
  // rows and pixels the bitmap holds, as the colour draw cuts it.
  if (source->bits == nullptr || source->bytes_per_row == 0 || tag_buffer_ == nullptr) return 1;
  const int64_t held_rows = static_cast<int64_t>(source->size / source->bytes_per_row);
  const int32_t readable_w = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(source->width, source->bytes_per_row / 3), 0, INT32_MAX));
  const int32_t readable_h =
      static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(source->height, held_rows), 0, INT32_MAX));
  const Rect64 band{band_.left, band_.top, int64_t{band_.left} + std::max(format_.width, 0),
                    int64_t{band_.top} + std::max(format_.height, 0)};
  Rect64 area;
  if (!IntersectRect(ToRect64(band_), band, &area)) return 1;
  const int64_t ox = tags_->offset_x(), oy = tags_->offset_y();
  const Rect64 moved = clip ? Rect64{clip->left + ox, clip->top + oy, clip->right + ox, clip->bottom + oy} : Rect64{};
  const ClipState st{area, band_.left, band_.top, moved, ox, oy};
  ClipResult r;
  if (!ClipSourced(st, x, y, readable_w, readable_h, source_x, source_y, width, height, &r)) return 1;
  for (int32_t j = 0; j < r.height; ++j) {
    const uint8_t* s = source->bits + static_cast<size_t>(r.source_y + j) * source->bytes_per_row +
                       3 * static_cast<size_t>(r.source_x);
    uint8_t* t = TagAddress(int64_t{band_.left} + r.x, int64_t{band_.top} + r.y + j);
    for (int32_t i = 0; i < r.width; ++i, s += 3) {
      const uint32_t v = s[0] | (s[1] << 8) | (static_cast<uint32_t>(s[2]) << 16);
      if (v != reference) t[i] = tag;
    }
  }
  return 1;
}

uint32_t TaggedRgbSurface::TagByBrush(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height,
                                      const PhysicalBrush* brush, const DrawMode* draw_mode, const RECT* clip,
                                      uint32_t reference) {
  if (brush == nullptr) {  // a solid black brush
    if (reference != 0) FillTag(tag, x, y, width, height, clip);
    return 1;
  }
  const uint32_t background = draw_mode ? draw_mode->background_colour : 0;
  const uint32_t text = draw_mode ? draw_mode->text_colour : 0;
  PhysicalBrush mask;
  switch (brush->style) {
    case kBrushSolid:
      if (brush->colour != reference) FillTag(tag, x, y, width, height, clip);
      return 1;
    case kBrushHollow:
      return 1;
    case kBrushHatched:
      if (brush->colour == reference && background == reference) return 1;
      ReferenceMaskBrush(&mask, *brush, draw_mode, reference);
      MaskDraw(tag, x, y, width, height, mask, true, draw_mode, clip);
      return 1;
    case kBrushPattern:
      if (brush->pattern_depth == 1) {
        // Set bits paint the background colour, clear bits the text colour.
        const bool set_differs = background != reference, clear_differs = text != reference;
        if (!set_differs && !clear_differs) return 1;
        if (set_differs && clear_differs) return FillTag(tag, x, y, width, height, clip);
        MaskDraw(tag, x, y, width, height, *brush, set_differs, draw_mode, clip);
        return 1;
      }
      ReferenceMaskBrush(&mask, *brush, draw_mode, reference);
      MaskDraw(tag, x, y, width, height, mask, true, draw_mode, clip);
      return 1;
    default:
      return 0;
  }
}

void TaggedRgbSurface::MaskDraw(uint8_t tag, int32_t x, int32_t y, int32_t width, int32_t height,
                                const PhysicalBrush& mask, bool mask_set, const DrawMode* draw_mode,
                                const RECT* clip) {
  // A monochrome pattern paints its set bits in the background colour and
  // its clear bits in the text colour. Pass one clears the tags under the
  // mask (D & P with 0 there, 0xFF elsewhere), pass two sets them (D | P
  // with the tag there, 0 elsewhere).
  DrawMode copy = CopyOf(draw_mode);
  const uint32_t under = 0, elsewhere = 0x00FFFFFF;
  copy.background_colour = mask_set ? under : elsewhere;
  copy.text_colour = mask_set ? elsewhere : under;
  tags_->BitBlt(x, y, nullptr, 0, 0, width, height, kRopAndPattern, &mask, &copy, clip);
  const uint32_t value = tag * 0x010101u;
  copy.background_colour = mask_set ? value : 0;
  copy.text_colour = mask_set ? 0 : value;
  tags_->BitBlt(x, y, nullptr, 0, 0, width, height, kRopOrPattern, &mask, &copy, clip);
}

uint32_t TaggedRgbSurface::ReferenceMaskBrush(PhysicalBrush* out, const PhysicalBrush& brush,
                                              const DrawMode* draw_mode, uint32_t reference) {
  if (brush.style != kBrushHatched && brush.style != kBrushPattern) return 0;
  const uint32_t background = draw_mode ? draw_mode->background_colour : 0;
  *out = PhysicalBrush{};
  out->style = kBrushPattern;
  out->hatch = brush.hatch;
  out->pattern_depth = 1;
  out->repeat_x = brush.repeat_x;
  out->repeat_y = brush.repeat_y;
  out->colour = 0;
  for (int k = 0; k < 64; ++k) {
    const uint32_t v = brush.pattern[k];
    const uint32_t colour = (v >> 24) == 0 ? background : (v & 0x00FFFFFF);
    out->pattern[k] = colour == reference ? 0 : 0x00FFFFFF;
  }
  return 1;
}

uint32_t TaggedRgbSurface::MakeTagBrush(PhysicalBrush* out, const PhysicalBrush* brush, const DrawMode* draw_mode,
                                        uint8_t tag) {
  const uint32_t x = tag * 0x010101u;
  *out = PhysicalBrush{};
  out->pattern_depth = 8;
  out->colour = x;
  if (brush == nullptr) {
    out->style = kBrushSolid;
    return 1;
  }
  if (brush->style < 0 || brush->style > 3) return 0;
  out->hatch = brush->hatch;
  out->repeat_x = brush->repeat_x;
  out->repeat_y = brush->repeat_y;
  switch (brush->style) {
    case kBrushHollow:
      out->style = kBrushHollow;
      return 1;
    case kBrushHatched:
      if (draw_mode != nullptr && draw_mode->background_mode == kOpaque) {
        out->style = kBrushSolid;
        return 1;
      }
      // Only the hatch lines are opaque.
      out->style = kBrushHatched;
      for (int k = 0; k < 64; ++k) out->pattern[k] = x | (brush->pattern[k] & 0xFF000000u);
      return 1;
    default:  // solid and pattern brushes paint every pixel
      out->style = kBrushSolid;
      return 1;
  }
}

uint32_t TaggedRgbSurface::TagPixel(int32_t x, int32_t y, uint32_t colour, const DrawMode* draw_mode,
                                    const RECT* clip) {
  if (no_image_ || draw_mode == nullptr) return 1;
  // Pixel draws nothing outside its clip, an empty one included: neither
  // does its tag.
  if (clip == nullptr || clip->left >= clip->right || clip->top >= clip->bottom) return 1;
  int16_t k = static_cast<int16_t>(draw_mode->rop2 - 1);
  if (k < 8) k = static_cast<int16_t>((~k) & 0xF);  // a code and its inverse
  switch (k) {
    case 9:   // XOR-like
    case 10:  // no operation
      return 1;
    case 8:
    case 11:  // reference white
      if (colour != kReferenceWhite) FillTag(kTagNonImage, x, y, 1, 1, clip);
      return 1;
    case 13:
    case 14:  // reference black
      if (colour != kReferenceBlack) FillTag(kTagNonImage, x, y, 1, 1, clip);
      return 1;
    default:
      return FillTag(kTagNonImage, x, y, 1, 1, clip);
  }
}

}  // namespace raster
