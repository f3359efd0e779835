// Scanline output and text on the tag-plane and the resolution-converting
// surfaces: the tags each fill and each glyph leaves, and the device rows
// and columns journal spans and glyphs land on, against pictures drawn by
// hand.
#include <string>

#include "font_writer.h"
#include "surface_fixture.h"

namespace raster::testing {
namespace {

const RECT kWide{-1000, -1000, 1000, 1000};

// Font "ab", four rows high:
//   a (3 wide)  b (2 wide)
//   #.#         ##
//   .#.         ..
//   ###         #.
//   #..         .#
std::vector<uint8_t> SmallFont() {
  spoolwriter::FontSpec spec;
  spec.height = 4;
  spec.first = 'a';
  spec.last = 'b';
  spoolwriter::FontWriter w(spec);
  w.Glyph('a', 3, {"#.#", ".#.", "###", "#.."});
  w.Glyph('b', 2, {"##", "..", "#.", ".#"});
  return w.Bytes();
}

FontView ViewOfFont(const std::vector<uint8_t>& f) { return FontView{ByteView{f.data(), f.size()}, 0}; }
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ByteView ViewOfText(const std::string& s) { return ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// ---- the tag plane ------------------------------------------------------------

// A band whose tags are all 3, as after an image over the whole band.
void MarkImage(TaggedBand& band, int width, int height) {
  band.Clear();
  const DrawMode dm = MakeDrawMode();
  band.surface().TagBitBlt(0, 0, nullptr, 0, 0, width, height, kSrcCopy, nullptr, &dm, &kNoClip, 24);
  ASSERT_FALSE(band.surface().no_image());
}

PhysicalBrush Realized(TaggedBand& band, const LogicalBrush& logical) {
  PhysicalBrush b{};
  EXPECT_NE(PmpRealizeObject(band.handle(), kObjBrush, &logical, &b, nullptr), 0u);
  return b;
}

TEST(TaggedOutputTest, TagsFollowTheFillRule) {
  constexpr int kW = 8, kH = 2;
  // Style 305: rows 0 and 1, columns 1-6 of each.
  const std::vector<uint8_t> two_rows = Words({0, 1, 7, 1, 7});
  TestBitmap mono = TestBitmap::Packed(8, 8, 1);
  mono.Row(0)[0] = 0xF0;  // row 0: set, set, set, set, clear ...
  mono.Row(1)[0] = 0x0F;
  const PhysicalPen red_pen{kPenSolid, 1, 1, 0x000000FF};
  const PhysicalPen null_pen{kPenNull, 1, 1, 0x000000FF};
  enum Brush { kBlack, kWhite, kRed, kHatch, kMono, kNone, kOddStyle };
  const struct {
    const char* name;
    Brush brush;
    const PhysicalPen* pen;
    int16_t rop2;
    int16_t background_mode;
    uint32_t background, text;
    const char* tags;
  } cases[] = {
      {"copy tags the spans", kBlack, nullptr, kRop2Copy, 1, 0xFFFFFF, 0, "31111113\n31111113\n"},
      {"copy of white tags too", kWhite, nullptr, kRop2Copy, 1, 0xFFFFFF, 0, "31111113\n31111113\n"},
      {"code 4 is copy's inverse", kWhite, nullptr, 4, 1, 0xFFFFFF, 0, "31111113\n31111113\n"},
      {"mask with white changes nothing", kWhite, nullptr, 9, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      {"mask with black tags", kBlack, nullptr, 9, 1, 0xFFFFFF, 0, "31111113\n31111113\n"},
      {"code 8 shares the mask class", kWhite, nullptr, 8, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      {"XOR never tags", kBlack, nullptr, kRop2Xor, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      {"no operation never tags", kRed, nullptr, 11, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      {"merge with black changes nothing", kBlack, nullptr, 15, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      {"merge with red tags", kRed, nullptr, 15, 1, 0xFFFFFF, 0, "31111113\n31111113\n"},
      // Hatch 0: pattern row 0 is the line, rows 1-7 background.
      {"copy of a transparent hatch: its lines", kHatch, nullptr, kRop2Copy, 1, 0xFFFFFF, 0, "31111113\n33333333\n"},
      {"copy of an opaque hatch: the spans", kHatch, nullptr, kRop2Copy, kOpaque, 0xFFFFFF, 0,
       "31111113\n31111113\n"},
      {"mask, opaque white background: the lines", kHatch, nullptr, 9, kOpaque, 0xFFFFFF, 0,
       "31111113\n33333333\n"},
      {"mask, opaque red background: the spans", kHatch, nullptr, 9, kOpaque, 0x0000FF, 0, "31111113\n31111113\n"},
      {"mask, transparent red background: the lines", kHatch, nullptr, 9, 1, 0x0000FF, 0, "31111113\n33333333\n"},
      // Set bits paint the background colour (black: neutral for merge),
      // clear bits the text colour.
      {"merge of a monochrome pattern: its clear bits", kMono, nullptr, 15, 1, 0, 0x0000FF,
       "33331113\n31113333\n"},
      {"mask of a monochrome pattern: its set bits", kMono, nullptr, 9, 1, 0x0000FF, 0xFFFFFF,
       "31113333\n33331113\n"},
      {"copy of a monochrome pattern: the spans", kMono, nullptr, kRop2Copy, 1, 0, 0xFFFFFF, "31111113\n31111113\n"},
      {"the pen's colour without a brush", kNone, &red_pen, 15, 1, 0xFFFFFF, 0, "31111113\n31111113\n"},
      {"black without brush and pen", kNone, nullptr, 15, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      // Without a brush the colour fills in the pen's colour, a null pen's too.
      {"a null pen without a brush tags what it fills", kNone, &null_pen, kRop2Copy, 1, 0xFFFFFF, 0,
       "31111113\n31111113\n"},
      // The colour is filled with the brush, whatever the pen: so are the tags.
      {"the brush decides beside a null pen", kBlack, &null_pen, kRop2Copy, 1, 0xFFFFFF, 0,
       "31111113\n31111113\n"},
      {"the brush decides beside a red pen", kBlack, &red_pen, 15, 1, 0xFFFFFF, 0, "33333333\n33333333\n"},
      {"a brush style the fill cannot paint", kOddStyle, nullptr, kRop2Copy, 1, 0xFFFFFF, 0,
       "33333333\n33333333\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaggedBand band(kW, kH);
    MarkImage(band, kW, kH);
    PhysicalBrush brush;
    switch (c.brush) {
      case kBlack: brush = SolidBrush(0); break;
      case kWhite: brush = SolidBrush(0xFFFFFF); break;
      case kRed: brush = SolidBrush(0x0000FF); break;
      case kHatch: brush = Realized(band, LogicalBrush{kBrushHatched, 0, 0, 0, nullptr}); break;
      case kMono: brush = Realized(band, LogicalBrush{kBrushPattern, 0, 0, 0, &mono.bitmap}); break;
      case kOddStyle: brush = SolidBrush(0), brush.style = 4; break;
      case kNone: break;
    }
    const DrawMode dm = MakeDrawMode(c.background, c.text, c.background_mode, c.rop2);
    EXPECT_EQ(PmpOutput(band.handle(), 305, 2, ViewOf(two_rows), c.pen, c.brush == kNone ? nullptr : &brush, &dm,
                        &kWide),
              1u);
    EXPECT_EQ(band.TagRows(), c.tags);
    EXPECT_TRUE(band.CanariesIntact());
  }
}

TEST(TaggedOutputTest, ColourAndAnswersAroundTheTags) {
  const std::vector<uint8_t> list = Words({0, 0, 1, 2, 4, 6});
  const PhysicalBrush black = SolidBrush(0);
  const DrawMode dm = MakeDrawMode();
  // Before any image: the colour is drawn and no tag changes.
  TaggedBand before(8, 1);
  before.Clear();
  EXPECT_EQ(PmpOutput(before.handle(), 4, 3, ViewOf(list), nullptr, &black, &dm, &kWide), 1u);
  EXPECT_EQ(before.TagRows(), "11111111\n");
  EXPECT_EQ(before.At(1, 0)[0], 0x00);
  EXPECT_EQ(before.At(2, 0)[0], 0xFF);
  EXPECT_EQ(PmpOutput(before.handle(), 7, 3, ViewOf(list), nullptr, &black, &dm, &kWide), kOutputUnknownStyle);

  // After an image: tags, then the colour, both at the page offset, cut to
  // the clip; styles that list nothing answer 1; an unknown style answers 0
  // and draws nothing.
  TaggedBand after(8, 1);
  MarkImage(after, 8, 1);
  const int32_t offset[2] = {2, 0};
  PmpControl(after.handle(), kPmpEscSetOffset, offset, nullptr);
  const RECT clip{0, 0, 5, 1};
  EXPECT_EQ(PmpOutput(after.handle(), 4, 3, ViewOf(list), nullptr, &black, &dm, &clip), 1u);
  EXPECT_EQ(after.TagRows(), "33313313\n");
  EXPECT_EQ(after.At(3, 0)[0], 0x00);
  EXPECT_EQ(after.At(6, 0)[0], 0x00);
  EXPECT_EQ(after.At(4, 0)[0], 0xFF);
  EXPECT_EQ(after.At(7, 0)[0], 0xFF);  // past the clip
  EXPECT_EQ(PmpOutput(after.handle(), 80, 3, ViewOf(list), nullptr, &black, &dm, &kWide), 1u);
  const std::vector<uint8_t> wide = Words({0, 0, -5, 20});
  EXPECT_EQ(PmpOutput(after.handle(), 7, 2, ViewOf(wide), nullptr, &black, &dm, &kWide), 0u);
  EXPECT_EQ(after.TagRows(), "33313313\n");
  EXPECT_EQ(after.At(0, 0)[0], 0xFF);
}

TEST(TaggedTextTest, GlyphsTagOneAndOpaqueCellsZero) {
  const std::vector<uint8_t> font = SmallFont();
  // "ab" at (1, 0): cells at columns 1-3 and 4-5 of rows 0-3.
  const struct {
    const char* name;
    int16_t background_mode;
    const RECT* opaque;
    uint16_t options;
    const char* tags;
  } cases[] = {
      {"transparent: the glyph pixels", 1, nullptr, 0, "31311133\n33133333\n31111333\n31333133\n"},
      {"opaque cells: 0 around the glyphs", kOpaque, nullptr, 0, "31011133\n30100033\n31111033\n31000133\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaggedBand band(8, 4);
    MarkImage(band, 8, 4);
    DrawMode dm = MakeDrawMode(0x00FFFFFF, 0, c.background_mode);
    EXPECT_EQ(PmpExtTextOut(band.handle(), 1, 0, &kWide, ViewOfText("ab"), 2, ViewOfFont(font), &dm, nullptr, {},
                            c.opaque, c.options),
              5u);
    EXPECT_EQ(band.TagRows(), c.tags);
    EXPECT_EQ(band.At(1, 0)[0], 0x00);  // the colour is drawn too
    EXPECT_TRUE(band.CanariesIntact());
  }

  // An opaque rectangle tags 1 under it (cut to the clip); the colour's own
  // fill of the rectangle leaves the cells' zeros.
  TaggedBand band(8, 4);
  MarkImage(band, 8, 4);
  DrawMode dm = MakeDrawMode(0x00FFFFFF, 0, kOpaque);
  const RECT opaque{0, 0, 7, 4}, clip{0, 1, 8, 4};
  EXPECT_EQ(PmpExtTextOut(band.handle(), 1, 0, &clip, ViewOfText("ab"), 2, ViewOfFont(font), &dm, nullptr, {},
                          &opaque, kEtoOpaque),
            5u);
  EXPECT_EQ(band.TagRows(), "33333333\n10100013\n11111013\n11000113\n");

  // An opaque rectangle that misses the clip, or an empty clip: no fill,
  // no glyph, no tag (an empty clip is not "no clip").
  for (const RECT& miss : {RECT{7, 0, 8, 4}, RECT{3, 0, 3, 4}, kNoClip}) {
    TaggedBand missed(8, 4);
    MarkImage(missed, 8, 4);
    const RECT wide_opaque{0, 0, 8, 4};
    const RECT& o = miss.left == 7 ? opaque : wide_opaque;
    PmpExtTextOut(missed.handle(), 1, 0, &miss, ViewOfText("ab"), 2, ViewOfFont(font), &dm, nullptr, {}, &o,
                  kEtoOpaque);
    EXPECT_EQ(missed.TagRows(), "33333333\n33333333\n33333333\n33333333\n") << miss.left;
  }

  // Nothing is tagged before an image and for a font that does not hold
  // its glyphs (nothing is drawn then); the extent alone tags only the
  // opaque rectangle its colour fills.
  TaggedBand none(8, 4);
  none.Clear();
  none.SetTags(7);  // so that any write shows
  EXPECT_EQ(PmpExtTextOut(none.handle(), 1, 0, &kWide, ViewOfText("ab"), 2, ViewOfFont(font), &dm, nullptr, {},
                          &opaque, kEtoOpaque),
            5u);
  EXPECT_EQ(none.TagRows(), "77777777\n77777777\n77777777\n77777777\n");
  MarkImage(none, 8, 4);
  EXPECT_EQ(PmpExtTextOut(none.handle(), 1, 0, &kWide, ViewOfText("ab"), -2, ViewOfFont(font), &dm, nullptr, {},
                          &opaque, kEtoOpaque),
            (4u << 16) + 5u);
  EXPECT_EQ(none.TagRows(), "11111113\n11111113\n11111113\n11111113\n");
  EXPECT_EQ(none.At(6, 3)[0], 0xFF);  // the opaque fill's white
  MarkImage(none, 8, 4);
  std::vector<uint8_t> short_font = font;
  short_font.resize(short_font.size() - 1);
  EXPECT_EQ(PmpExtTextOut(none.handle(), 1, 0, &kWide, ViewOfText("ab"), 2, ViewOfFont(short_font), &dm, nullptr,
                          {}, &opaque, kEtoOpaque),
            kTextRefused);
  EXPECT_EQ(none.TagRows(), "33333333\n33333333\n33333333\n33333333\n");
  EXPECT_EQ(none.At(0, 0)[0], 0xFF);
}

// ---- the resolution-converting surface --------------------------------------------

// Device pixels that differ from white as 'x', others '.'.
std::string Marks(ResampledBand& b, int width, int height) {
  std::string s;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = b.At(x, y);
      s += p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF ? '.' : p[0] == 0 && p[1] == 0 && p[2] == 0 ? 'x' : 'o';
    }
    s += '\n';
  }
  return s;
}

class ResampledOutputTest : public ::testing::TestWithParam<Path> {};

// 720 -> 360: journal pixel 2k covers device pixel k, odd pixels are
// dropped; a span [l, r) covers device pixels ceil(l / 2) to ceil(r / 2).
// 360 -> 720: journal pixel v covers device pixels 2v and 2v + 1.
TEST_P(ResampledOutputTest, JournalSpansLandOnTheirCovers) {
  const struct {
    const char* name;
    uint16_t journal, device;
    int width, height;
    uint16_t style, count;
    std::vector<uint8_t> list;
    int16_t rop2;
    uint32_t colour;
    RECT clip;
    const char* marks;
  } cases[] = {
      {"720 -> 360: odd rows and columns are dropped", 720, 360, 8, 4, 305, 3, Words({2, 3, 9, 0, 4, 4, 5}),
       kRop2Copy, 0, kWide, "........\n..xxx...\n..x.....\n........\n"},
      {"720 -> 360: a span of one odd column draws nothing", 720, 360, 8, 2, 4, 2, Words({0, 0, 5, 6}), kRop2Copy, 0,
       kWide, "........\n........\n"},
      {"720 -> 360: a scan over rows 1-2 fills device row 1", 720, 360, 8, 3, 5, 1, Words({2, 1, 3, 1, 6, 2}),
       kRop2Copy, 0, kWide, "........\n.xx.....\n........\n"},
      // Journal rows 0-3 meet device rows 0 and 1 once each, so XOR of white
      // turns them black instead of cancelling out.
      {"720 -> 360: XOR fills each device row once", 720, 360, 4, 3, 305, 4, Words({0, 0, 4, 0, 4, 0, 4, 0, 4}),
       kRop2Xor, 0xFFFFFF, kWide, "xx..\nxx..\n....\n"},
      {"720 -> 360: the clip is cut in journal units", 720, 360, 8, 1, 4, 2, Words({0, 0, 0, 16}), kRop2Copy, 0,
       RECT{3, 0, 8, 4}, "..xx....\n"},
      {"360 -> 720: every journal pixel fills its two by two", 360, 720, 8, 6, 305, 2, Words({1, 1, 3, 0, 1}),
       kRop2Copy, 0, kWide, "........\n........\n..xxxx..\n..xxxx..\nxx......\nxx......\n"},
      {"360 -> 720: a scan", 360, 720, 8, 3, 105, 1, Words({2, 0, 1, 3, 4, 2}), kRop2Copy, 0, kWide,
       "......xx\n......xx\n........\n"},
      {"360 -> 720: nibble deltas", 360, 720, 8, 4, 505, 2, Concat(Words({0, 1, 2}), {0x1F}), kRop2Copy, 0, kWide,
       "..xx....\n..xx....\nxxxxxx..\nxxxxxx..\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResampledBand band(c.journal, c.device, c.width, c.height, 0, false, GetParam());
    const PhysicalBrush brush = SolidBrush(c.colour);
    const DrawMode dm = MakeDrawMode(0xFFFFFF, 0, 1, c.rop2);
    EXPECT_EQ(PmpOutput(band.handle(), c.style, c.count, ViewOf(c.list), nullptr, &brush, &dm, &c.clip), 1u);
    EXPECT_EQ(Marks(band, c.width, c.height), c.marks);
    EXPECT_TRUE(band.buffer().CanariesIntact());
  }
}

TEST_P(ResampledOutputTest, PageOffsetBandTopAndGreyColours) {
  // The page offset is in journal units, the band rectangle in device ones:
  // journal row 5 + offset 3 = 8 is device row 4, the band's second row.
  ResampledBand band(720, 360, 6, 3, 3, false, GetParam());
  const int32_t offset[2] = {2, 3};
  PmpControl(band.handle(), kPmpEscSetOffset, offset, nullptr);
  const PhysicalBrush black = SolidBrush(0);
  const DrawMode dm = MakeDrawMode();
  const std::vector<uint8_t> list = Words({0, 5, 0, 4});
  EXPECT_EQ(PmpOutput(band.handle(), 4, 2, ViewOf(list), nullptr, &black, &dm, &kWide), 1u);
  EXPECT_EQ(Marks(band, 6, 3), "......\n.xx...\n......\n");

  // A grey band: the brush is grey when realised (blue: 28), and the drawing
  // mode's background colour of an opaque hatch is made grey (red: 76).
  ResampledBand grey(720, 360, 4, 2, 0, true, GetParam());
  PhysicalBrush hatch{};
  const LogicalBrush logical{kBrushHatched, 0x00FF0000, 0, 0, nullptr};
  ASSERT_EQ(PmpRealizeObject(grey.handle(), kObjBrush, &logical, &hatch, nullptr), kRealized);
  const DrawMode opaque = MakeDrawMode(0x000000FF, 0, kOpaque);
  const std::vector<uint8_t> rows = Words({0, 0, 8, 0, 8, 0, 8, 0, 8});
  EXPECT_EQ(PmpOutput(grey.handle(), 305, 4, ViewOf(rows), nullptr, &hatch, &opaque, &kWide), 1u);
  for (int x = 0; x < 4; ++x) {
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(grey.At(x, 0)[b], 28) << x;  // pattern row 0: the hatch line
      EXPECT_EQ(grey.At(x, 1)[b], 76) << x;  // pattern row 1: the background
    }
  }
}

// "ab" at journal (1, 0), as journal pixels:
//   .#.###
//   ..#...
//   .####.
//   .#...#
TEST_P(ResampledOutputTest, GlyphPixelsLandOnTheirCovers) {
  const std::vector<uint8_t> font = SmallFont();
  const struct {
    const char* name;
    uint16_t journal, device;
    int width, height;
    int16_t background_mode;
    const char* marks;
  } cases[] = {
      // Journal columns 2 and 4, rows 0 and 2 are the ones kept.
      {"720 -> 360", 720, 360, 4, 2, 1, "..x.\n.xx.\n"},
      {"720 -> 360, opaque cells", 720, 360, 4, 2, kOpaque, ".ox.\n.xx.\n"},
      {"360 -> 720", 360, 720, 12, 8, 1,
       "..xx..xxxxxx\n..xx..xxxxxx\n....xx......\n....xx......\n"
       "..xxxxxxxx..\n..xxxxxxxx..\n..xx......xx\n..xx......xx\n"},
      {"360 -> 720, opaque cells", 360, 720, 12, 8, kOpaque,
       "..xxooxxxxxx\n..xxooxxxxxx\n..ooxxoooooo\n..ooxxoooooo\n"
       "..xxxxxxxxoo\n..xxxxxxxxoo\n..xxooooooxx\n..xxooooooxx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResampledBand band(c.journal, c.device, c.width, c.height, 0, false, GetParam());
    DrawMode dm = MakeDrawMode(0x00808080, 0, c.background_mode);
    EXPECT_EQ(PmpExtTextOut(band.handle(), 1, 0, &kWide, ViewOfText("ab"), 2, ViewOfFont(font), &dm, nullptr, {},
                            nullptr, 0),
              5u);
    EXPECT_EQ(Marks(band, c.width, c.height), c.marks);
    EXPECT_TRUE(band.buffer().CanariesIntact());
  }

  // The clip is cut in journal units (columns 2-4 of rows 0-1 only), the
  // opaque rectangle (cut to the clip: journal pixel (4, 1)) is filled
  // through the surface's block transfer, and on a grey band the text and
  // background colours are grey (blue: 28, red: 76).
  ResampledBand grey(360, 720, 12, 8, 0, true, GetParam());
  DrawMode dm = MakeDrawMode(0x000000FF, 0x00FF0000, 1);
  const RECT clip{2, 0, 5, 2}, opaque{4, 1, 6, 2};
  EXPECT_EQ(PmpExtTextOut(grey.handle(), 1, 0, &clip, ViewOfText("ab"), 2, ViewOfFont(font), &dm, nullptr, {},
                          &opaque, kEtoOpaque),
            5u);
  const std::string picture = Marks(grey, 12, 8);
  EXPECT_EQ(picture,
            "......oooo..\n......oooo..\n....oo..oo..\n....oo..oo..\n"
            "............\n............\n............\n............\n");
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(grey.At(6, 0)[b], 28);
    EXPECT_EQ(grey.At(5, 3)[b], 28);
    EXPECT_EQ(grey.At(8, 2)[b], 76);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ResampledOutputTest, ::testing::Values(Path::Fast, Path::Generic), PathName);

}  // namespace
}  // namespace raster::testing
