// Every ROP3 code on both depths, with no source, a monochrome and a colour
// source, and hollow, solid, hatched and pattern brushes, against a naive
// per-pixel model written here: its own operand fetch, mono expansion,
// pattern anchoring and clipping, and a truth-table lookup per bit.
#include <cstdio>

#include "band_fixture.h"

namespace raster::testing {
namespace {

// Exchanges bytes 0 and 2 and drops the top byte: 0x00C08040 becomes 0x004080C0. The model keeps
// 24-bit operands with the band's first byte in bits 0-7, so draw-mode and brush colours must pass
// through here before they meet D.
uint32_t Swap(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// An operand matters when flipping its bit in a table index changes the output. 0xCC has bits 2,
// 3, 6 and 7 set: entries 0 and 2 differ, so S is read, while entries k and k ^ 4 agree
// throughout, so P is not.
bool ReadsOperand(int index, int bit) {  // bit 4 = P, 2 = S, 1 = D
  for (int k = 0; k < 8; ++k)
    if (((index >> k) & 1) != ((index >> (k ^ bit)) & 1)) return true;
  return false;
}

// x, y and clip are given before the offset, which Model adds to both; band is already in sheet
// coordinates, and the source position takes no offset.
struct Scene {
  int bpp;
  RECT band;  // sheet rectangle of the buffer
  int32_t offset_x, offset_y;
  int32_t x, y, width, height, source_x, source_y;
  RECT clip;
  const DeviceBitmap* source;
  const PhysicalBrush* brush;
  DrawMode dm;
};

// The band bytes the model expects after BitBlt(rop) of the scene.
void Model(const Scene& sc, uint32_t rop, uint8_t* band, size_t stride) {
  const int index = (rop >> 16) & 0xFF;
  const bool gray = sc.bpp == 8;
  const bool uses_p = ReadsOperand(index, 4), uses_s = ReadsOperand(index, 2);
  const PhysicalBrush* br = sc.brush;
  // A brush that cannot paint stops the call only for codes that read P: 0x55 reads D alone and
  // still draws with a hollow brush. A null brush goes on with P as 0.
  if (uses_p && br && (br->style == kBrushHollow || br->style > kBrushPattern)) return;
  if (uses_s && sc.source == nullptr) return;
  // Dropping an unread source also drops its bounds check below, so a code such as 0x00 fills
  // pixels the source does not cover.
  const DeviceBitmap* src = uses_s ? sc.source : nullptr;
  const bool mono = src && src->planes == 1 && src->bits_per_pixel == 1;
  if (src && !mono && !gray && src->bits_per_pixel != 24) return;
  // A clip rectangle empty in either direction means no clipping here, so the all-zero one leaves
  // the whole band open.
  const bool clipped = sc.clip.left < sc.clip.right && sc.clip.top < sc.clip.bottom;
  for (int32_t j = 0; j < sc.height; ++j) {
    for (int32_t i = 0; i < sc.width; ++i) {
      const int64_t X = int64_t{sc.x} + i + sc.offset_x, Y = int64_t{sc.y} + j + sc.offset_y;
      if (X < sc.band.left || X >= sc.band.right || Y < sc.band.top || Y >= sc.band.bottom) continue;
      if (clipped && (X < sc.clip.left + sc.offset_x || X >= sc.clip.right + sc.offset_x ||
                      Y < sc.clip.top + sc.offset_y || Y >= sc.clip.bottom + sc.offset_y))
        continue;
      uint32_t S = 0;
      if (src) {
        const int64_t sx = int64_t{sc.source_x} + i, sy = int64_t{sc.source_y} + j;
        // Pixels without a source pixel keep their old value; they are not combined with S as 0.
        if (sx < 0 || sy < 0 || sx >= src->width || sy >= src->height) continue;
        const uint8_t* row = src->bits + sy * src->bytes_per_row;
        if (mono) {
          const bool set = (row[sx / 8] >> (7 - sx % 8)) & 1;
          const uint32_t c = set ? sc.dm.background_colour : sc.dm.text_colour;
          S = gray ? (c & 0xFF) : Swap(c);
        } else if (gray) {
          S = row[src->bits_per_pixel * sx / 8];
        } else {
          S = (row[3 * sx] << 16) | (row[3 * sx + 1] << 8) | row[3 * sx + 2];
        }
      }
      uint32_t P = 0;
      if (uses_p && br) {
        if (br->style == kBrushSolid) {
          P = gray ? (br->colour & 0xFF) : Swap(br->colour);
        } else {
          // Anchored at the sheet's origin (the band lies at positive sheet
          // coordinates, so plain remainders serve).
          const int64_t cx = X, cy = Y;
          const int fx = br->repeat_x, fy = br->repeat_y;
          // Each entry covers fx by fy pixels. With factor 2, sheet pixel (8, 40) gives column (8
          // % 16) / 2 = 4 and row (40 % 16) / 2 = 4, so entry 36.
          const uint32_t v = br->pattern[(cy % (8 * fy)) / fy * 8 + (cx % (8 * fx)) / fx];
          uint32_t c;
          // A zero top byte marks a background entry, which takes the draw mode's colour when
          // opaque and otherwise its own stored colour.
          if (br->style == kBrushHatched)
            c = (sc.dm.background_mode == kOpaque && (v >> 24) == 0) ? Swap(sc.dm.background_colour) : Swap(v);
          else if (br->pattern_depth == 1)
            c = (v & 0xFFFFFF) == 0xFFFFFF ? Swap(sc.dm.background_colour) : Swap(sc.dm.text_colour);
          else
            c = Swap(v);
          // After the swap the low byte is bits 16-23 of the chosen colour, whereas a solid brush
          // on grey gives bits 0-7.
          P = gray ? (c & 0xFF) : c;
        }
      }
      uint8_t* px = band + (Y - sc.band.top) * stride + (X - sc.band.left) * (sc.bpp / 8);
      const uint32_t D = gray ? px[0] : px[0] | (px[1] << 8) | (px[2] << 16);
      uint32_t result = 0;
      for (int b = 0; b < (gray ? 8 : 24); ++b) {
        // P, S and D form the index in that order: 1, 1, 0 gives k = 6, and bit 6 of 0xCC is 1,
        // the value of S.
        const int k = (((P >> b) & 1) << 2) | (((S >> b) & 1) << 1) | ((D >> b) & 1);
        result |= static_cast<uint32_t>((index >> k) & 1) << b;
      }
      px[0] = static_cast<uint8_t>(result);
      if (!gray) {
        px[1] = static_cast<uint8_t>(result >> 8);
        px[2] = static_cast<uint8_t>(result >> 16);
      }
    }
  }
}

// Line entries carry a top byte of 0xFF; background entries carry a zero one and random colours of
// their own, so that using the stored colour can be told from using the draw mode's.
PhysicalBrush HatchBrush(std::mt19937& rng, uint8_t repeat) {
  PhysicalBrush b{};
  b.style = kBrushHatched;
  b.hatch = 3;
  b.repeat_x = b.repeat_y = repeat;
  b.colour = rng() & 0xFFFFFF;
  for (auto& v : b.pattern) v = (rng() & 1) ? (b.colour | 0xFF000000u) : (rng() & 0xFFFFFF);
  return b;
}

PhysicalBrush PatternBrush(std::mt19937& rng, int depth, uint8_t repeat) {
  PhysicalBrush b{};
  b.style = kBrushPattern;
  b.pattern_depth = static_cast<int16_t>(depth);
  b.repeat_x = b.repeat_y = repeat;
  for (auto& v : b.pattern)
    v = depth == 1 ? ((rng() & 1) ? 0x00FFFFFFu : 0xFF000000u) : ((rng() & 0xFFFFFF) | 0xFF000000u);
  return b;
}

class Rop3OracleTest : public ::testing::TestWithParam<Path> {};

TEST_P(Rop3OracleTest, EveryCodeMatchesTheModel) {
  std::mt19937 rng(20261215);
  const RECT band{5, 40, 18, 47};  // 13 x 7, top not a multiple of the pattern height
  for (int bpp : {8, 24}) {
    TestBitmap mono = TestBitmap::Packed(14, 10, 1);
    TestBitmap colour = TestBitmap::Packed(14, 10, bpp, 2);
    mono.Randomize(rng);
    colour.Randomize(rng);
    const PhysicalBrush hollow = HollowBrush();
    const PhysicalBrush solid = SolidBrush(0x00C08040);
    const PhysicalBrush hatch = HatchBrush(rng, 2);
    const PhysicalBrush mono_pattern = PatternBrush(rng, 1, 1);
    const PhysicalBrush colour_pattern = PatternBrush(rng, 24, 2);
    const struct {
      const char* name;
      const DeviceBitmap* bitmap;
    } sources[] = {{"no source", nullptr}, {"mono source", &mono.bitmap}, {"colour source", &colour.bitmap}};
    const struct {
      const char* name;
      const PhysicalBrush* brush;
    } brushes[] = {{"hollow", &hollow},         {"solid", &solid},
                   {"hatch x2", &hatch},        {"mono pattern", &mono_pattern},
                   {"colour pattern x2", &colour_pattern}, {"no brush", nullptr}};
    // Sticks out of the band on every side, with a negative source x; once
    // unclipped and opaque, once clipped and transparent.
    const struct {
      RECT clip;
      int16_t background_mode;
    } geometries[] = {{{0, 0, 0, 0}, kOpaque}, {{1, 37, 14, 44}, 1}};
    for (const auto& src : sources) {
      for (const auto& br : brushes) {
        for (const auto& geo : geometries) {
          // With the offset added, the rectangle covers sheet columns 2-19 and rows 38-47, against
          // band columns 5-17 and rows 40-46. The second clip becomes columns 4-16 and rows 39-45,
          // which cuts the band's last column and last row.
          const Scene sc{bpp, band, 3, 2, -1, 36, 18, 10, -2, 1, geo.clip, src.bitmap, br.brush,
                         MakeDrawMode(0x00123456, 0x00ABCDEF, geo.background_mode)};
          for (int index = 0; index < 256; ++index) {
            const uint32_t rop = (static_cast<uint32_t>(index) << 16) | 0x0020;
            char trace[128];
            std::snprintf(trace, sizeof trace, "code 0x%02X, %d-bit, %s, %s brush, clip %ld", index, bpp, src.name,
                          br.name, static_cast<long>(geo.clip.right));
            SCOPED_TRACE(trace);
            TestBand tb(bpp, 13, 7, band.left, band.top, GetParam());
            tb.SetOffset(sc.offset_x, sc.offset_y);
            tb.Randomize(rng);
            // The copy includes the guard bytes, and Model writes only to pixels, so comparing the
            // whole memory also catches a write outside them. It must be taken after Randomize and
            // before the call.
            std::vector<uint8_t> expected = tb.memory();
            Model(sc, rop, expected.data() + kGuard, tb.stride());
            ASSERT_EQ(PmpBitBlt(tb.handle(), sc.x, sc.y, sc.source, sc.source_x, sc.source_y, sc.width, sc.height,
                                rop, sc.brush, &sc.dm, &sc.clip),
                      1u);
            ASSERT_EQ(tb.memory(), expected);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Rop3OracleTest, ::testing::Values(Path::Fast, Path::Generic), PathName);

}  // namespace
}  // namespace raster::testing
