// Scanline output: every list style on a small band against spans drawn by
// hand, clipping at band and clip edges, the fill rule (ROP2 codes, hatches,
// pattern anchoring) and the banding invariance.
#include <algorithm>

#include "band_fixture.h"

namespace raster::testing {
namespace {

// Positions count from the band's own top left corner, not from the sheet's.
struct Span {
  int y, left, right;  // right exclusive
};

// Every pixel of the band is black exactly inside the expected spans.
void ExpectSpans(TestBand& tb, int width, int height, const std::vector<Span>& spans) {
  // Visits the whole band, so a surplus pixel fails as surely as a missing one. The caller must
  // have filled the band with 0xFF and drawn in black.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = std::any_of(spans.begin(), spans.end(),
                                      [&](const Span& s) { return s.y == y && x >= s.left && x < s.right; });
      // Looks at the first byte of the pixel only; a caller that cares about the other bytes of a
      // 24-bit pixel checks them itself.
      ASSERT_EQ(tb.At(x, y)[0], inside ? 0x00 : 0xFF) << "x " << x << " y " << y;
    }
  }
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(OutputTest, EveryStyleFillsItsSpans) {
  // Row 10 is given outright as 4-9; each later row adds a signed byte to the left edge, then one
  // to the right. 0xFF, 0x01 is -1 and +1, so row 11 is 3-10 and row 12 is 2-11.
  const std::vector<uint8_t> deltas405 = Concat(Words({10, 4, 9}), {0xFF, 0x01, 0xFF, 0x01});
  // One byte moves both edges: the low nibble the left, the high nibble the right, each signed.
  // From 5-6, 0x1F gives 4-7 and then 3-8; 0x71 adds 1 and 7, giving 4-15.
  const std::vector<uint8_t> deltas505 = Concat(Words({2, 5, 6}), {0x1F, 0x1F, 0x71});
  const struct {
    const char* name;
    uint16_t style;
    // The unit depends on the style. For 4 it counts pairs including the leading one that holds
    // the row, so 2 means a single span; for 5 and 105 it counts scans; for 205, 305, 405 and 505
    // it counts rows, the first included.
    uint16_t count;
    // A scan for style 5 holds its number of edge values, top, exclusive bottom, the edges, and
    // the number again. Style 205 holds the first row, then for each row a number of values, the
    // values and the number again; style 305 holds the first row, then one pair per row.
    std::vector<uint8_t> points;
    // Where a list is cut short, the complete rows before the cut are still drawn, but a 205 row
    // or a style 5 scan that is itself incomplete is left out entirely.
    std::vector<Span> expected;
  } cases[] = {
      {"4: one row of spans", 4, 3, Words({0, 10, 5, 8, 20, 25}), {{10, 5, 8}, {10, 20, 25}}},
      {"104 as 4", 104, 3, Words({0, 10, 5, 8, 20, 25}), {{10, 5, 8}, {10, 20, 25}}},
      {"4: the count bounds the spans", 4, 2, Words({0, 10, 5, 8, 20, 25}), {{10, 5, 8}}},
      {"5: one scan over three rows", 5, 1, Words({2, 10, 13, 2, 6, 2}), {{10, 2, 6}, {11, 2, 6}, {12, 2, 6}}},
      {"105: two scans", 105, 2, Words({4, 1, 3, 0, 2, 5, 7, 4, 2, 3, 4, 10, 12, 2}),
       {{1, 0, 2}, {1, 5, 7}, {2, 0, 2}, {2, 5, 7}, {3, 10, 12}}},
      {"5: an odd last value is left out", 5, 1, Words({3, 0, 2, 1, 4, 9, 3}), {{0, 1, 4}, {1, 1, 4}}},
      {"5: an empty scan", 5, 1, Words({2, 6, 6, 1, 9, 2}), {}},
      {"205: lists per row", 205, 3, Words({4, 2, 1, 3, 4, 0, 2, 6, 9, 0}), {{4, 1, 3}, {5, 0, 2}, {5, 6, 9}}},
      {"305: one span per row", 305, 2, Words({7, 2, 5, 3, 4}), {{7, 2, 5}, {8, 3, 4}}},
      {"405: byte deltas", 405, 3, deltas405, {{10, 4, 9}, {11, 3, 10}, {12, 2, 11}}},
      // Deltas are signed bytes on either edge: 0xFE and 0xFD narrow the right.
      {"405: a negative right delta", 405, 3, Concat(Words({1, 4, 12}), {0x01, 0xFE, 0x00, 0xFD}),
       {{1, 4, 12}, {2, 5, 10}, {3, 5, 7}}},
      {"505: nibble deltas", 505, 4, deltas505, {{2, 5, 6}, {3, 4, 7}, {4, 3, 8}, {5, 4, 15}}},
      {"505: nibbles 8 and 7 are -8 and +7", 505, 3, Concat(Words({0, 10, 20}), {0x88, 0x77}),
       {{0, 10, 20}, {1, 2, 12}, {2, 9, 19}}},
      {"80 draws nothing", 80, 3, Words({0, 10, 5, 8, 20, 25}), {}},
      {"81 draws nothing", 81, 3, Words({0, 10, 5, 8, 20, 25}), {}},
      {"4 without a list", 4, 3, {}, {}},
      {"305 list shorter than its count", 305, 5, Words({7, 2, 5, 3, 4}), {{7, 2, 5}, {8, 3, 4}}},
      {"205 row list cut inside a row", 205, 2, Words({4, 2, 1, 3, 4, 0, 2}), {{4, 1, 3}}},
      {"405 deltas cut short", 405, 3, Concat(Words({10, 4, 9}), {0xFF}), {{10, 4, 9}}},
      {"5 scan cut inside its values", 5, 1, Words({4, 1, 3, 0, 2, 5}), {}},
      {"a span with right <= left", 4, 2, Words({0, 3, 8, 8}), {}},
  };
  for (const auto& c : cases) {
    for (int bpp : {8, 24}) {
      SCOPED_TRACE(std::string(c.name) + (bpp == 8 ? " grey" : " rgb"));
      TestBand tb(bpp, 28, 14);
      tb.Fill(0xFF);
      const PhysicalBrush black = SolidBrush(0);
      const DrawMode dm = MakeDrawMode();
      // Far larger than the band, so that only the list and the band's edges limit the result.
      const RECT clip{0, 0, 1000, 1000};
      // The list in an exactly sized block: a read past it is caught.
      std::vector<uint8_t> list(c.points);
      const ByteView points = list.empty() ? ByteView{} : ViewOf(list);
      // The answer is 1 for each case here, including those that draw nothing because the list is
      // missing, cut short or of style 80 or 81.
      EXPECT_EQ(PmpOutput(tb.handle(), c.style, c.count, points, nullptr, &black, &dm, &clip), 1u);
      ExpectSpans(tb, 28, 14, c.expected);
      // ExpectSpans has read only the first byte of each pixel, so the third is checked here for
      // the pixels inside.
      if (bpp == 24) {
        for (const Span& s : c.expected)
          for (int x = s.left; x < s.right; ++x) EXPECT_EQ(tb.At(x, s.y)[2], 0x00);
      }
      EXPECT_TRUE(tb.CanariesIntact());
    }
  }
}

TEST(OutputTest, AnswersByStyleAndBrush) {
  TestBand tb(24, 8, 8);
  tb.Fill(0xFF);
  // With style 4 and a count of 2 this would fill all of row 1, so a call that draws when it
  // should not shows up in ExpectSpans.
  const std::vector<uint8_t> list = Words({0, 1, 0, 8});
  const DrawMode dm = MakeDrawMode();
  const RECT clip{0, 0, 8, 8};
  const PhysicalBrush black = SolidBrush(0), hollow = HollowBrush();
  PhysicalBrush bad = SolidBrush(0);
  bad.style = 9;
  const struct {
    const char* name;
    uint16_t style;
    const PhysicalBrush* brush;
    // The hollow brush is decided before the style: style 6 answers 0xFFFF with a solid brush but
    // 1 with a hollow one.
    uint32_t answer;
  } cases[] = {
      {"unknown style", 6, &black, 0xFFFF},
      {"unknown style 0", 0, &black, 0xFFFF},
      {"hollow brush, known style", 4, &hollow, 1},
      {"hollow brush, unknown style", 6, &hollow, 1},
      {"brush style outside 0-3", 4, &bad, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PmpOutput(tb.handle(), c.style, 2, ViewOf(list), nullptr, c.brush, &dm, &clip), c.answer);
    ExpectSpans(tb, 8, 8, {});
  }
  EXPECT_EQ(PmpOutput(nullptr, 4, 2, ViewOf(list), nullptr, &black, &dm, &clip), 0u);
  // The surface pointer is a good one and only the first field differs, so the answer of 0 must
  // come from that field.
  PmpHandle wrong{0x1234, tb.handle()->surface};
  EXPECT_EQ(PmpOutput(&wrong, 4, 2, ViewOf(list), nullptr, &black, &dm, &clip), 0u);
  ExpectSpans(tb, 8, 8, {});
}

TEST(OutputTest, PenColourFillsWithoutABrush) {
  TestBand tb(24, 6, 2);
  tb.Fill(0xFF);
  const std::vector<uint8_t> list = Words({0, 1, 1, 4});
  const DrawMode dm = MakeDrawMode();
  const RECT clip{0, 0, 6, 2};
  const PhysicalPen pen{0, 1, 1, 0x00332211};  // red 0x11, green 0x22, blue 0x33
  // With a null brush the pen's colour fills the spans. Its low byte, 0x11, lands in the third
  // byte of the pixel.
  EXPECT_EQ(PmpOutput(tb.handle(), 4, 2, ViewOf(list), &pen, nullptr, &dm, &clip), 1u);
  for (int x = 0; x < 6; ++x) {
    SCOPED_TRACE(x);
    const uint8_t* p = tb.At(x, 1);
    const bool inside = x >= 1 && x < 4;
    EXPECT_EQ(p[0], inside ? 0x33 : 0xFF);  // blue first
    EXPECT_EQ(p[1], inside ? 0x22 : 0xFF);
    EXPECT_EQ(p[2], inside ? 0x11 : 0xFF);
  }
}

// Band placement, page offset and clip rectangle, each cutting spans.
TEST(OutputTest, SpansAreCutAtBandAndClipEdges) {
  const std::vector<uint8_t> wide_span = Words({0, 21, -5, 40});
  // Six rows from sheet row 18, each 0-12. The band starts at row 20, so the first two lie above
  // it and the other four fill band rows 0-3.
  const std::vector<uint8_t> rows = Words({18, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12});
  // 405 from row 16: rows 16-19 lie above the band and still move the edges.
  const std::vector<uint8_t> deltas = Concat(Words({16, 0, 2}), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // In the delta case both edges move by 1 per row from 0-2 at row 16, so the first visible row,
  // 20, must show 4-6; skipping the hidden rows without adding their deltas would leave it at 0-2.
  const struct {
    const char* name;
    uint16_t style;
    uint16_t count;
    std::vector<uint8_t> points;
    RECT clip;
    // The offset moves spans and clip alike: row 19 with offset 2 is sheet row 21, band row 1;
    // span 0-3 becomes 5-8, and clip columns 0-2 become 5-7, which leaves 5-7.
    int32_t offset_x, offset_y;
    std::vector<Span> expected;  // band rows (band top is sheet row 20)
  } cases[] = {
      {"span wider than the band", 4, 2, wide_span, {-100, -100, 100, 100}, 0, 0, {{1, 0, 12}}},
      {"clip left and right", 4, 2, wide_span, {3, 0, 7, 100}, 0, 0, {{1, 3, 7}}},
      {"clip bottom stops the rows", 305, 6, rows, {0, 0, 100, 22}, 0, 0, {{0, 0, 12}, {1, 0, 12}}},
      {"clip top skips the rows", 305, 6, rows, {0, 22, 100, 100}, 0, 0, {{2, 0, 12}, {3, 0, 12}}},
      {"band bottom stops the rows", 305, 6, rows, {0, 0, 100, 100}, 0, 0,
       {{0, 0, 12}, {1, 0, 12}, {2, 0, 12}, {3, 0, 12}}},
      {"rows above the band move the deltas", 405, 7, deltas, {0, 0, 100, 100}, 0, 0,
       {{0, 4, 6}, {1, 5, 7}, {2, 6, 8}}},
      {"page offset moves spans and clip", 4, 2, Words({0, 19, 0, 3}), {0, 19, 2, 20}, 5, 2, {{1, 5, 7}}},
      {"all-zero clip draws nothing", 4, 2, wide_span, {0, 0, 0, 0}, 0, 0, {}},
      {"row outside the band", 4, 2, Words({0, 24, 0, 12}), {0, 0, 100, 100}, 0, 0, {}},
      {"scan clipped to band and clip", 5, 1, Words({2, 10, 40, -3, 30, 2}), {2, 0, 9, 23}, 0, 0,
       {{0, 2, 9}, {1, 2, 9}, {2, 2, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand tb(24, 12, 4, 0, 20);  // sheet rows 20-23
    tb.Fill(0xFF);
    tb.SetOffset(c.offset_x, c.offset_y);
    const PhysicalBrush black = SolidBrush(0);
    const DrawMode dm = MakeDrawMode();
    std::vector<uint8_t> list(c.points);
    EXPECT_EQ(PmpOutput(tb.handle(), c.style, c.count, ViewOf(list), nullptr, &black, &dm, &c.clip), 1u);
    ExpectSpans(tb, 12, 4, c.expected);
    EXPECT_TRUE(tb.CanariesIntact());
  }
}

// The sixteen two-operand codes on the truth-table bytes: pen 0xF0 over
// band 0xCC gives each code's own known value.
TEST(OutputTest, Rop2CodesOnBothBands) {
  // Entry 0 is a filler, as codes start at 1. The four bits of code - 1 say, from the top, whether
  // to set the result where pen and band are 1,1, then 1,0, then 0,1, then 0,0. Code 7 gives 0110,
  // so 0x30 | 0x0C = 0x3C, the exclusive or.
  const uint8_t expected[17] = {0,    0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
  for (int code = 1; code <= 16; ++code) {
    for (int bpp : {8, 24}) {
      for (int width : {1, 4, 7, 13}) {  // around the four-pixel steps
        SCOPED_TRACE("code " + std::to_string(code) + " bpp " + std::to_string(bpp) + " width " +
                     std::to_string(width));
        TestBand tb(bpp, 16, 1);
        tb.Fill(0xCC);
        // The same byte in each channel keeps the expected value independent of channel order and
        // of the band's depth.
        const PhysicalBrush brush = SolidBrush(0x00F0F0F0);
        const DrawMode dm = MakeDrawMode(0xFFFFFF, 0, 1, static_cast<int16_t>(code));
        const RECT clip{0, 0, 16, 1};
        // Starting at column 1 leaves a pixel before the span, and the widest span ends at column
        // 14 of 16, so overruns on either side meet 0xCC.
        const std::vector<uint8_t> list = Words({0, 0, 1, 1 + width});
        ASSERT_EQ(PmpOutput(tb.handle(), 4, 2, ViewOf(list), nullptr, &brush, &dm, &clip), 1u);
        for (int x = 0; x < 16; ++x)
          for (int b = 0; b < tb.bytes(); ++b)
            ASSERT_EQ(tb.At(x, 0)[b], (x >= 1 && x < 1 + width) ? expected[code] : 0xCC) << x;
      }
    }
  }
}

TEST(OutputTest, XorTwiceRestoresTheBand) {
  for (int bpp : {8, 24}) {
    SCOPED_TRACE(bpp);
    TestBand tb(bpp, 19, 5);
    std::mt19937 rng(7);
    tb.Randomize(rng);
    const std::vector<uint8_t> before = tb.memory();
    // A count of 4 takes in rows 2-5. Row 5 lies below the five-row band, and the last pair is
    // beyond the count.
    const std::vector<uint8_t> list = Words({2, 0, 4, 1, 18, 3, 9, 0, 19, 2, 5});
    const DrawMode dm = MakeDrawMode(0xFFFFFF, 0, 1, kRop2Xor);
    const RECT clip{0, 0, 19, 5};
    const PhysicalBrush brush = SolidBrush(0x00A1B2C3);
    PmpOutput(tb.handle(), 305, 4, ViewOf(list), nullptr, &brush, &dm, &clip);
    // Without this, a call that draws nothing would pass the final comparison as well.
    EXPECT_NE(tb.memory(), before);
    PmpOutput(tb.handle(), 305, 4, ViewOf(list), nullptr, &brush, &dm, &clip);
    EXPECT_EQ(tb.memory(), before);
  }
}

// Realises the brush through the band's own handle, because the surface's resolution decides the
// repeat factors; use the result only on bands of the same resolution.
PhysicalBrush Hatch(TestBand& tb, int16_t hatch, uint32_t colour, uint32_t background) {
  LogicalBrush in{kBrushHatched, colour, hatch, background};
  PhysicalBrush out{};
  EXPECT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr), kRealized);
  return out;
}

TEST(OutputTest, HatchBackgroundFollowsTheBackgroundMode) {
  // Horizontal hatch: row 0 of every 8 is the line, rows 1-7 background.
  for (int16_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    TestBand tb(24, 4, 10);
    tb.Fill(0x40);
    // The brush is realised with a white background, yet opaque drawing must show the draw mode's
    // green: the colour given at realisation does not win.
    const PhysicalBrush brush = Hatch(tb, 0, 0x000000FF, 0x00FFFFFF);
    const DrawMode dm = MakeDrawMode(0x0000FF00, 0, mode);  // green background
    const RECT clip{0, 0, 4, 10};
    const std::vector<uint8_t> list = Words({0, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4});
    EXPECT_EQ(PmpOutput(tb.handle(), 305, 10, ViewOf(list), nullptr, &brush, &dm, &clip), 1u);
    // Ten rows take the check past the pattern's height, so row 8 must be a line again.
    for (int y = 0; y < 10; ++y) {
      SCOPED_TRACE(y);
      const uint8_t* p = tb.At(2, y);
      if (y % 8 == 0) {
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{0x00, 0x00, 0xFF}));  // red line
      } else if (mode == 2) {
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{0x00, 0xFF, 0x00}));  // green
      } else {
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{0x40, 0x40, 0x40}));  // untouched
      }
    }
  }
}

// The same sheet pixels take the same pattern entries whatever page offset
// or band placement drew them.
TEST(OutputTest, PatternIsAnchoredAtTheSheet) {
  for (uint16_t resolution : {600, 720, 1440}) {  // repeat factors 1, 2, 3
    SCOPED_TRACE(resolution);
    TestBand a(24, 40, 6, 0, 5, Path::Fast, resolution), b(24, 40, 6, 0, 5, Path::Fast, resolution);
    a.Fill(0xFF);
    b.Fill(0xFF);
    b.SetOffset(3, 1);
    const PhysicalBrush brush = Hatch(a, 2, 0, 0x00FFFFFF);  // forward diagonal
    const DrawMode dm = MakeDrawMode();
    const RECT clip{-100, -100, 100, 100};
    const std::vector<uint8_t> at_zero = Words({5, 0, 40, 0, 40, 0, 40, 0, 40, 0, 40, 0, 40});
    const std::vector<uint8_t> at_three = Words({4, -3, 37, -3, 37, -3, 37, -3, 37, -3, 37, -3, 37});
    PmpOutput(a.handle(), 305, 6, ViewOf(at_zero), nullptr, &brush, &dm, &clip);
    PmpOutput(b.handle(), 305, 6, ViewOf(at_three), nullptr, &brush, &dm, &clip);
    // Equality shows only that the offset cancels out: row 4 and column -3 moved by (3, 1) are row
    // 5 and column 0. The loop below then ties the shared result to the formula.
    EXPECT_EQ(a.memory(), b.memory());
    // Sheet pixel (x, y) of a forward diagonal is a line pixel when
    // (x / f) mod 8 == (y / f) mod 8.
    const int f = resolution / 720 + 1;
    // y counts from the band's top at sheet row 5, hence y + 5. With f = 2, x = 8 and y = 3 both
    // sides are 4, so that pixel is on a line.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(a.At(x, y)[0], ((x / f) % 8 == ((y + 5) / f) % 8) ? 0x00 : 0xFF) << x << "," << y;
  }
}

// One band, and the same calls in bands of several heights: equal pixels.
TEST(OutputTest, BandsDrawWhatOneBandDraws) {
  constexpr int kWidth = 37, kHeight = 40;
  struct Call {
    uint16_t style, count;
    std::vector<uint8_t> points;
    int16_t rop2;
    int brush;  // 0 solid, 1 hatch, 2 pen only
  };
  // Order matters, as later calls draw over earlier ones and some combine by exclusive or. The 405
  // edges both step left from 18-19 and leave the sheet after row 28; the 505 span widens by one
  // on each side per row. A lower band must therefore run through the rows above it to find its
  // edges.
  const std::vector<Call> calls = {
      {305, 30, Concat(Words({3}), [] {
         // Row i of the list spans i to i + 5, a diagonal strip from sheet row 3 to row 32.
         std::vector<uint8_t> v;
         for (int i = 0; i < 30; ++i) {
           auto w = Words({i, i + 5});
           v.insert(v.end(), w.begin(), w.end());
         }
         return v;
       }()), kRop2Copy, 1},
      {5, 2, Words({4, 6, 31, 2, 9, 20, 30, 4, 2, 30, 39, 0, 36, 2}), kRop2Xor, 0},
      {405, 25, Concat(Words({10, 18, 19}), std::vector<uint8_t>(48, 0xFF)), kRop2Copy, 2},
      {505, 30, Concat(Words({0, 30, 31}), std::vector<uint8_t>(29, 0x1F)), 9, 1},
      {205, 3, Words({38, 2, 0, 37, 4, 1, 3, 5, 9, 2, 0, 36}), kRop2Xor, 1},
  };
  // Repeats the entire call list on the band it is given, as a page replayed band by band would,
  // and realises the hatch anew for that band.
  auto draw = [&](TestBand& tb) {
    tb.Fill(0xFF);
    const PhysicalBrush solid = SolidBrush(0x00102030);
    const PhysicalBrush hatch = Hatch(tb, 5, 0x000000FF, 0);
    const PhysicalPen pen{0, 1, 1, 0x00808080};
    // Cuts the first column, the last two columns and the last row of the sheet, so clipping must
    // also agree between the bands.
    const RECT clip{1, 0, 35, 39};
    for (const Call& c : calls) {
      const DrawMode dm = MakeDrawMode(0x00FFFF00, 0, 2, c.rop2);
      std::vector<uint8_t> list(c.points);
      PmpOutput(tb.handle(), c.style, c.count, ViewOf(list), c.brush == 2 ? &pen : nullptr,
                c.brush == 0 ? &solid : c.brush == 1 ? &hatch : nullptr, &dm, &clip);
    }
  };
  for (uint16_t resolution : {600, 720}) {
    TestBand whole(24, kWidth, kHeight, 0, 0, Path::Fast, resolution);
    draw(whole);
    // Heights just below, at and just above the eight pattern rows make bands start at differing
    // points of the pattern.
    for (int h : {1, 7, 8, 9, 32}) {
      SCOPED_TRACE("resolution " + std::to_string(resolution) + " band height " + std::to_string(h));
      for (int top = 0; top < kHeight; top += h) {
        // The last band may be shorter: with h = 7 the one at row 35 has 5 rows, and with h = 32
        // the second has 8.
        const int rows = std::min(h, kHeight - top);
        TestBand band(24, kWidth, rows, 0, top, Path::Fast, resolution);
        draw(band);
        // Compares the 111 pixel bytes of each row; whatever follows them is left to the canary
        // check.
        for (int y = 0; y < rows; ++y)
          ASSERT_EQ(0, std::memcmp(band.At(0, y), whole.At(0, top + y), 3 * kWidth)) << "sheet row " << top + y;
        ASSERT_TRUE(band.CanariesIntact());
      }
    }
  }
}

}  // namespace
}  // namespace raster::testing
