// Realisation of pens and brushes, and the brush preparation that precedes
// block transfers and scanline output.
#include <cstring>

#include "raster/surface.h"

namespace raster {
namespace {

// Bit 7 is the leftmost pixel; a 0 bit is a line pixel, a 1 bit background.
constexpr uint8_t kHatches[6][8] = {
    {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // horizontal
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},  // vertical
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // forward diagonal
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // backward diagonal
    {0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},  // cross
    {0x7D, 0xBB, 0xD7, 0xEF, 0xD7, 0xBB, 0x7D, 0xFE},  // diagonal cross
};

// The pattern bitmap holds the 8 x 8 pixels that are read, in its buffer.
bool PatternReadable(const DeviceBitmap& b, int bytes_per_row_needed) {
  // Eight rows need seven full strides and then only the used bytes of the last row, so a last row
  // without padding passes: 24-bit pixels with a stride of 24 need 192 bytes. This first test also
  // rules out a zero or negative stride before the product is formed.
  if (b.bits == nullptr || b.width < 8 || b.height < 8 || b.bytes_per_row < bytes_per_row_needed) return false;
  return b.size >= size_t{7} * b.bytes_per_row + bytes_per_row_needed;
}

}  // namespace

// Whole steps of 720, plus one: 600 gives 1, 720 gives 2 and 1440 gives 3.
uint8_t BandSurface::RepeatFactor() const { return static_cast<uint8_t>(format_.journal_resolution / 720 + 1); }

// Works in two calls: with physical null it returns the size the record needs, even when logical
// is null too, and with both given it fills the record and returns a status, where 0 means
// refused. Deleting has nothing to release here.
uint32_t BandSurface::RealizeObject(int16_t style, const void* logical, void* physical, const void* /*text_transform*/) {
  switch (style) {
    case kObjDeletePen:
    case kObjDeleteBrush:
      return kRealized;
    case kObjPen: {
      if (physical == nullptr) return sizeof(PhysicalPen);
      if (logical == nullptr) return 0;
      LogicalPen in;
      std::memcpy(&in, logical, sizeof in);
      PhysicalPen out{in.style, in.width_x, in.width_y, ColorInfo(in.colour, nullptr)};
      if (out.style != kPenSolid && out.style != kPenNull) out.style = kPenSolid;
      std::memcpy(physical, &out, sizeof out);
      return kRealized;
    }
    case kObjBrush:
      break;
    default:
      return 0;
  }
  if (physical == nullptr) return sizeof(PhysicalBrush);
  if (logical == nullptr) return 0;
  // The brush records are used in place, not copied as the pen's are, so both pointers must be
  // aligned for their types. A refusal further down returns 0 with part of the record already
  // written.
  const auto& in = *static_cast<const LogicalBrush*>(logical);
  auto& out = *static_cast<PhysicalBrush*>(physical);
  const uint8_t f = RepeatFactor();
  const uint32_t c = ColorInfo(in.colour, nullptr);
  out.style = static_cast<int16_t>(in.style);
  out.hatch = in.hatch;
  out.pattern_depth = 0;
  out.repeat_x = out.repeat_y = f;
  out.colour = c;
  std::memset(out.pattern, 0, sizeof out.pattern);
  switch (in.style) {
    case kBrushSolid:
      return kRealizedSolid;
    case kBrushHollow:
      return kRealized;
    case kBrushHatched:
      // The hatch index comes from the drawing-object file: one outside the
      // table is refused rather than read past it.
      if (in.hatch < 0 || in.hatch > 5) return 0;
      // The top byte of a cell becomes its opacity in PrepareBrush. Line pixels get 0xFF there;
      // background pixels keep the top byte of hatch_background, where 0 leaves the choice to the
      // background mode.
      for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
          out.pattern[r * 8 + k] = (kHatches[in.hatch][r] & (0x80 >> k)) ? in.hatch_background : (c | 0xFF000000u);
      return kRealized;
    case kBrushPattern: {
      // Only the top-left 8 x 8 pixels are read; a bitmap that does not hold
      // them in its buffer is refused.
      if (in.pattern == nullptr) return 0;
      const DeviceBitmap& b = *in.pattern;
      const int depth = b.bits_per_pixel == 24 ? 24 : b.bits_per_pixel == 8 ? 8 : 1;
      if (!PatternReadable(b, depth == 24 ? 24 : depth == 8 ? 8 : 1)) return 0;
      out.pattern_depth = static_cast<int16_t>(depth);
      if (depth == 1) out.colour = 0;
      for (int r = 0; r < 8; ++r) {
        const uint8_t* row = b.bits + static_cast<size_t>(r) * b.bytes_per_row;
        for (int k = 0; k < 8; ++k) {
          // An 8-bit value is a grey level, 0x40 giving 0xFF404040. For one bit the two results
          // are only markers, white for set and black for clear, which PrepareBrush replaces with
          // the background and text colours.
          uint32_t v;
          if (depth == 24)
            v = row[3 * k] | (row[3 * k + 1] << 8) | (static_cast<uint32_t>(row[3 * k + 2]) << 16) | 0xFF000000u;
          else if (depth == 8)
            v = row[k] * 0x010101u | 0xFF000000u;
          else
            v = (row[0] & (0x80 >> k)) ? 0x00FFFFFFu : 0xFF000000u;
          out.pattern[r * 8 + k] = v;
        }
      }
      return kRealized;
    }
    default:
      return 0;
  }
}

// Without a draw mode the prepared brush is left as it was. Without a brush the pen's colour fills
// it, and with neither the fill value is 0.
void BandSurface::PrepareBrush(const PhysicalPen* pen, const PhysicalBrush* brush, const DrawMode* draw_mode) {
  if (draw_mode == nullptr) return;
  PreparedBrush& pb = prepared_;
  pb.rop2 = draw_mode->rop2;
  pb.background = ToInternal(draw_mode->background_colour);
  pb.text = ToInternal(draw_mode->text_colour);
  if (brush == nullptr) {
    pb.kind = kPreparedSolid;
    pb.Fill(pen ? ToInternal(pen->colour) : 0);
    return;
  }
  switch (brush->style) {
    case kBrushSolid:
      pb.kind = kPreparedSolid;
      pb.Fill(ToInternal(brush->colour));
      return;
    case kBrushHollow:
      pb.kind = kPreparedNone;
      return;
    case kBrushHatched:
    case kBrushPattern: {
      const bool hatch = brush->style == kBrushHatched;
      pb.kind = hatch ? kPreparedHatch : kPreparedPattern;
      // A factor of 0 cannot come from RealizeObject; it counts as 1.
      pb.repeat_x = brush->repeat_x ? brush->repeat_x : 1;
      pb.repeat_y = brush->repeat_y ? brush->repeat_y : 1;
      // The cell array stays 8 x 8 and only the stated size grows: a factor of 2 gives 16.
      pb.width = static_cast<int16_t>(8 * pb.repeat_x);
      pb.height = static_cast<int16_t>(8 * pb.repeat_y);
      const bool opaque = draw_mode->background_mode == kOpaque;
      for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
          const uint32_t v = brush->pattern[r * 8 + k];
          uint32_t colour = ToInternal(v);
          uint8_t opacity = 0xFF;
          if (hatch) {
            // A hatch background whose top byte is 0 takes the background colour at full opacity
            // in opaque mode; in any other mode that 0 becomes its opacity. Line pixels carry 0xFF
            // and never take the first branch.
            if (opaque && (v >> 24) == 0)
              colour = pb.background;
            else
              opacity = static_cast<uint8_t>(v >> 24);
          } else if (brush->pattern_depth == 1) {
            colour = (v & 0xFFFFFF) == 0xFFFFFF ? pb.background : pb.text;
          }
          pb.cell[r][k] = colour;
          pb.opacity[r][k] = opacity;
        }
      }
      return;
    }
    default:
      pb.kind = kPreparedNone;
      return;
  }
}

}  // namespace raster
