// Realisation of pens and brushes, and brush preparation.
#include "band_fixture.h"

namespace raster::testing {
namespace {

// Checks the two steps that turn a logical pen or brush into something that can be painted.
// PmpRealizeObject first fills a physical object: colour, 8 x 8 pattern cells and a repeat factor,
// all depending on the band's depth or resolution. PrepareBrush then combines that object with a
// drawing mode, and the result is read back through prepared_brush(). The order matters because
// the colours of monochrome patterns and the background of hatches are settled only by the drawing
// mode.
constexpr uint8_t kHatchRows[6][8] = {
    {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, {0x7D, 0xBB, 0xD7, 0xEF, 0xD7, 0xBB, 0x7D, 0xFE},
};

TEST(RealizeObjectTest, StylesAndTheirAnswers) {
  TestBand tb(24, 4, 4);
  PmpHandle* h = tb.handle();
  LogicalPen pen{1, 1, 1, 0};
  LogicalBrush brush{};
  PhysicalPen pp;
  PhysicalBrush pb;
  // With null pointers the call answers the size of the physical object; the brush's 64 pattern
  // cells of 32 bits make up 256 of its 268 bytes. A solid brush answers 0x8002, while the hatched
  // and pattern brushes in the tests below answer kRealized, so the two successes are not the same
  // number.
  const struct {
    const char* name;
    int16_t style;
    const void* logical;
    void* physical;
    uint32_t answer;
  } cases[] = {
      {"pen size", kObjPen, nullptr, nullptr, 10},
      {"brush size", kObjBrush, nullptr, nullptr, 268},
      {"delete pen", kObjDeletePen, &pen, &pp, 0x8000},
      {"delete brush", kObjDeleteBrush, &brush, &pb, 0x8000},
      {"style 0", 0, &pen, &pp, 0},
      {"style 3", 3, &pen, &pp, 0},
      {"style -3", -3, &pen, &pp, 0},
      {"pen", kObjPen, &pen, &pp, 0x8000},
      {"solid brush", kObjBrush, &brush, &pb, 0x8002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PmpRealizeObject(h, c.style, c.logical, c.physical, nullptr), c.answer);
  }
}

TEST(RealizeObjectTest, PensKeepSolidAndNullStyles) {
  TestBand gray(8, 4, 4), rgb(24, 4, 4);
  // Style 5 is the only one of these that survives; the others all become 0, so dashes and the
  // like are drawn solid.
  const struct {
    uint16_t in;
    uint16_t out;
  } styles[] = {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 5}, {6, 0}};
  for (const auto& s : styles) {
    SCOPED_TRACE(s.in);
    LogicalPen in{s.in, 3, 4, 0x0000FF};
    PhysicalPen out{};
    EXPECT_EQ(PmpRealizeObject(rgb.handle(), kObjPen, &in, &out, nullptr), kRealized);
    // EXPECT_EQ takes its arguments by reference, which cannot bind to an unaligned packed field,
    // so each field is copied into a temporary first.
    EXPECT_EQ(uint16_t{out.style}, s.out);
    EXPECT_EQ(int{out.width_x}, 3);
    EXPECT_EQ(uint32_t{out.colour}, 0x0000FFu);  // a copy: the field is unaligned
    EXPECT_EQ(PmpRealizeObject(gray.handle(), kObjPen, &in, &out, nullptr), kRealized);
    // Pure red becomes grey level 76, repeated in all three colour bytes: 0x4C4C4C.
    EXPECT_EQ(uint32_t{out.colour}, 76u * 0x010101u);
  }
}

TEST(RealizeObjectTest, HatchesFollowTheTable) {
  for (int16_t hatch = 0; hatch < 6; ++hatch) {
    SCOPED_TRACE(hatch);
    TestBand tb(8, 4, 4);
    LogicalBrush in{kBrushHatched, 0x0000FF, hatch, 0x00123456, nullptr};
    PhysicalBrush out{};
    ASSERT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr), kRealized);
    EXPECT_EQ(out.colour, 76u * 0x010101u);  // greyed on a grey band
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        // Bit 7 is the leftmost cell, and a set bit means background. Row 1 of hatch 2 is 0xBF,
        // 10111111, so only k = 1 belongs to the line.
        const bool background = (kHatchRows[hatch][r] >> (7 - k)) & 1;
        // The top byte tells the two kinds of cell apart: 0xFF for the line, 0 for the background.
        // The background keeps its colour as given, even on a grey band where the line's colour is
        // greyed.
        EXPECT_EQ(out.pattern[r * 8 + k], background ? 0x00123456u : (out.colour | 0xFF000000u)) << r << "," << k;
      }
  }
}

TEST(RealizeObjectTest, RepeatFactorFollowsTheJournalResolution) {
  // The factor is resolution / 720 + 1 in whole numbers, so the table sits on both sides of each
  // step: 719 / 720 is 0 and gives 1, 720 gives 2, 1439 still gives 2 and 1440 gives 3.
  const struct {
    uint16_t resolution;
    uint8_t factor;
  } cases[] = {{300, 1}, {600, 1}, {719, 1}, {720, 2}, {1439, 2}, {1440, 3}, {2880, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    TestBand tb(24, 4, 4, 0, 0, Path::Fast, c.resolution);
    LogicalBrush in{kBrushSolid, 0x123456, 0, 0, nullptr};
    PhysicalBrush out{};
    PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr);
    EXPECT_EQ(out.repeat_x, c.factor);
    EXPECT_EQ(out.repeat_y, c.factor);
    EXPECT_EQ(out.colour, 0x123456u);
  }
}

TEST(RealizeObjectTest, PatternBitmapsByDepth) {
  TestBand tb(24, 4, 4);
  TestBitmap rgb = TestBitmap::Packed(8, 8, 24), grey = TestBitmap::Packed(8, 8, 8), mono = TestBitmap::Packed(8, 8, 1);
  rgb.Row(2)[3 * 5] = 0x11, rgb.Row(2)[3 * 5 + 1] = 0x22, rgb.Row(2)[3 * 5 + 2] = 0x33;
  grey.Row(7)[7] = 0x40;
  mono.Row(1)[0] = 0x80;
  // The same object is realised three times, so each call has to replace the depth and cells left
  // by the one before.
  PhysicalBrush out{};
  LogicalBrush in{kBrushPattern, 0x777777, 0, 0, &rgb.bitmap};
  ASSERT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr), kRealized);
  EXPECT_EQ(out.pattern_depth, 24);
  // Row 2, column 5 is cell 21. The bitmap's first byte goes to the low byte of the cell, and the
  // top byte is set to 0xFF.
  EXPECT_EQ(out.pattern[2 * 8 + 5], 0xFF332211u);
  in.pattern = &grey.bitmap;
  ASSERT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr), kRealized);
  EXPECT_EQ(out.pattern_depth, 8);
  EXPECT_EQ(out.pattern[63], 0xFF404040u);
  in.pattern = &mono.bitmap;
  ASSERT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr), kRealized);
  EXPECT_EQ(out.pattern_depth, 1);
  // A monochrome pattern does not keep the logical colour 0x777777. Its cells only mark set and
  // clear bits until PrepareBrush supplies the colours.
  EXPECT_EQ(out.colour, 0u);
  EXPECT_EQ(out.pattern[8], 0x00FFFFFFu);  // set bit
  EXPECT_EQ(out.pattern[9], 0xFF000000u);  // clear bit
}

// Brush objects come from the drawing-object file: what cannot be read
// safely is refused, and the renderer reports it.
TEST(RealizeObjectTest, RefusesBrushesItCannotRead) {
  TestBand tb(24, 4, 4);
  // Each bitmap misses one requirement by a little: 7 columns instead of 8, rows of 20 bytes where
  // 8 pixels need 24, a buffer of 63 bytes where 8 rows need 64, and 7 rows instead of 8.
  TestBitmap narrow = TestBitmap::Packed(7, 8, 24), short_rows(8, 8, 24, 20, 160), short_buffer(8, 8, 8, 8, 63),
             low = TestBitmap::Packed(8, 7, 1);
  const struct {
    const char* name;
    LogicalBrush brush;
  } cases[] = {
      {"hatch index 6", {kBrushHatched, 0, 6, 0, nullptr}},
      {"hatch index -1", {kBrushHatched, 0, -1, 0, nullptr}},
      {"pattern without bitmap", {kBrushPattern, 0, 0, 0, nullptr}},
      {"pattern 7 pixels wide", {kBrushPattern, 0, 0, 0, &narrow.bitmap}},
      {"pattern rows shorter than 8 pixels", {kBrushPattern, 0, 0, 0, &short_rows.bitmap}},
      {"pattern buffer one byte short", {kBrushPattern, 0, 0, 0, &short_buffer.bitmap}},
      {"pattern 7 rows high", {kBrushPattern, 0, 0, 0, &low.bitmap}},
      {"style 4", {4, 0, 0, 0, nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicalBrush out{};
    EXPECT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &c.brush, &out, nullptr), 0u);
    // A refused brush therefore still carries its style, and only the answer 0 shows that the
    // object must not be used.
    EXPECT_EQ(out.style, static_cast<int16_t>(c.brush.style));  // the header is written first
  }
}

TEST(PrepareBrushTest, PatternSizeAndColours) {
  TestBitmap mono = TestBitmap::Packed(8, 8, 1);
  mono.Row(0)[0] = 0x80;
  const DrawMode dm = MakeDrawMode(/*background=*/0x0000FF, /*text=*/0x00FF00);
  for (uint16_t resolution : {600, 720, 1440}) {
    SCOPED_TRACE(resolution);
    TestBand tb(24, 4, 4, 0, 0, Path::Fast, resolution);
    LogicalBrush in{kBrushPattern, 0, 0, 0, &mono.bitmap};
    PhysicalBrush out{};
    ASSERT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr), kRealized);
    tb.surface().PrepareBrush(nullptr, &out, &dm);
    const PreparedBrush& p = tb.surface().prepared_brush();
    // Each pattern cell covers f x f pixels, so at 1440 dpi f is 3 and the pattern is 24 pixels
    // wide.
    const int f = resolution / 720 + 1;
    EXPECT_EQ(p.kind, kPreparedPattern);
    EXPECT_EQ(p.width, 8 * f);
    EXPECT_EQ(p.height, 8 * f);
    // A set bit paints the background colour, a clear bit the text colour.
    EXPECT_EQ(p.ColourAt(f - 1, f - 1), 0xFF0000u);
    EXPECT_EQ(p.ColourAt(f, 0), 0x00FF00u);
    EXPECT_EQ(p.ColourAt(8 * f, 8 * f), 0xFF0000u);  // wraps
    // At f = 1 this pixel lies in a clear cell, at 2 and 3 in the set one; both are opaque.
    EXPECT_EQ(p.OpacityAt(1, 1), 0xFF);
  }
}

TEST(PrepareBrushTest, HatchBackgroundFollowsTheBackgroundMode) {
  TestBand tb(24, 4, 4);
  LogicalBrush in{kBrushHatched, 0x000000, 0, 0x00ABCDEF, nullptr};  // row 0 line, rows 1-7 background
  PhysicalBrush out{};
  PmpRealizeObject(tb.handle(), kObjBrush, &in, &out, nullptr);
  // One realised brush serves both modes. In opaque mode the background cells take the drawing
  // mode's colour, 0x112233, and full opacity; in the other they keep the brush's own 0x00ABCDEF
  // with opacity 0. The line in row 0 stays opaque.
  const DrawMode opaque = MakeDrawMode(0x112233, 0, kOpaque), transparent = MakeDrawMode(0x112233, 0, 1);
  tb.surface().PrepareBrush(nullptr, &out, &opaque);
  EXPECT_EQ(tb.surface().prepared_brush().kind, kPreparedHatch);
  EXPECT_EQ(tb.surface().prepared_brush().ColourAt(0, 1), 0x332211u);
  EXPECT_EQ(tb.surface().prepared_brush().OpacityAt(0, 1), 0xFF);
  tb.surface().PrepareBrush(nullptr, &out, &transparent);
  EXPECT_EQ(tb.surface().prepared_brush().ColourAt(0, 1), 0xEFCDABu);
  EXPECT_EQ(tb.surface().prepared_brush().OpacityAt(0, 1), 0);
  EXPECT_EQ(tb.surface().prepared_brush().OpacityAt(0, 0), 0xFF);
}

TEST(PrepareBrushTest, WithoutBrushOrDrawingMode) {
  TestBand tb(24, 4, 4);
  const DrawMode dm = MakeDrawMode();
  PhysicalPen pen{0, 1, 1, 0x0000FF};
  // With no brush, the pen's colour makes a solid brush; with neither, the colour is black.
  tb.surface().PrepareBrush(&pen, nullptr, &dm);
  EXPECT_EQ(tb.surface().prepared_brush().kind, kPreparedSolid);
  EXPECT_EQ(tb.surface().prepared_brush().ColourAt(3, 3), 0xFF0000u);
  tb.surface().PrepareBrush(nullptr, nullptr, &dm);
  EXPECT_EQ(tb.surface().prepared_brush().ColourAt(3, 3), 0u);
  // The prepared brush is still solid from the call before, so a hollow brush without a drawing
  // mode must leave it solid. Only the last call, with a mode, may turn it into kPreparedNone.
  const PhysicalBrush hollow = HollowBrush();
  tb.surface().PrepareBrush(nullptr, &hollow, nullptr);  // no drawing mode: nothing changes
  EXPECT_EQ(tb.surface().prepared_brush().kind, kPreparedSolid);
  tb.surface().PrepareBrush(nullptr, &hollow, &dm);
  EXPECT_EQ(tb.surface().prepared_brush().kind, kPreparedNone);
}

}  // namespace
}  // namespace raster::testing
