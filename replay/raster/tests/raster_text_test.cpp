// Text in raster fonts: glyphs against pictures drawn by hand, code mapping
// at the range's ends, extents, break and character extra, advances, opaque
// and clipping rectangles, wide codes, fonts that do not hold what they
// claim, and the banding invariance.
#include <algorithm>
#include <functional>

#include "band_fixture.h"
#include "font_writer.h"

namespace raster::testing {
namespace {

namespace sw = spoolwriter;

// Font "abcd": three rows high, codes 'a'-'d', default 'b', break 'd'.
//   a (2 wide)  b (3 wide)  c (1 wide)  d (2 wide)
//   #.          ###         #           ..
//   ##          #.#         .           ..
//   #.          ###         #           .#
sw::FontWriter SmallFont(uint16_t kind = 0x0300, uint16_t header_offset = 0) {
  sw::FontSpec spec;
  spec.kind = kind;
  spec.height = 3;
  spec.first = 'a';
  spec.last = 'd';
  spec.default_char = 1;
  spec.break_char = 3;
  spec.header_offset = header_offset;
  sw::FontWriter w(spec);
  w.Glyph('a', 2, {"#.", "##", "#."});
  w.Glyph('b', 3, {"###", "#.#", "###"});
  w.Glyph('c', 1, {"#", ".", "#"});
  w.Glyph('d', 2, {"..", "..", ".#"});
  return w;
}

// The font's bytes in an exactly sized block, so that a read past them is
// caught by the address sanitizer.
struct Font {
  std::vector<uint8_t> bytes;
  uint16_t header_offset = 0;
  explicit Font(const sw::FontWriter& w, uint16_t offset = 0) : bytes(w.Bytes()), header_offset(offset) {}
  FontView view() const { return FontView{ByteView{bytes.data(), bytes.size()}, header_offset}; }
};

struct Text {
  std::string string;
  std::vector<uint8_t> bytes;
  explicit Text(const std::string& s) : string(s), bytes(s.begin(), s.end()) {}
  ByteView view() const { return ByteView{bytes.data(), bytes.size()}; }
  int16_t count() const { return static_cast<int16_t>(bytes.size()); }
};

const RECT kWide{-1000, -1000, 1000, 1000};

uint32_t Draw(TestBand& tb, int x, int y, const Text& t, const Font& f, DrawMode dm, const RECT* clip = &kWide,
              int16_t count = -32768, ByteView advances = {}, const RECT* opaque = nullptr, uint16_t options = 0) {
  return PmpExtTextOut(tb.handle(), x, y, clip, t.view(), count == -32768 ? t.count() : count, f.view(), &dm,
                       nullptr, advances, opaque, options);
}

TEST(TextTest, GlyphsDrawRowByRowFromTheirColumns) {
  const Font font(SmallFont());
  const struct {
    const char* name;
    std::string text;
    int16_t background_mode;
    uint32_t extent;
    std::vector<std::string> picture;
  } cases[] = {
      {"transparent", "abcd", 1, 8,
       {"..........", ".#.####...", ".###.#....", ".#.####.#.", ".........."}},
      {"opaque background paints the cells", "abcd", 2, 8,
       {"..........", ".#o####oo.", ".###o#ooo.", ".#o####o#.", ".........."}},
      // Only mode 1 is transparent: every other value paints the cells.
      {"background mode 0 paints the cells", "abcd", 0, 8,
       {"..........", ".#o####oo.", ".###o#ooo.", ".#o####o#.", ".........."}},
      {"background mode 3 paints the cells", "abcd", 3, 8,
       {"..........", ".#o####oo.", ".###o#ooo.", ".#o####o#.", ".........."}},
      // Codes outside 'a'-'d' draw the default 'b' and advance by its width.
      {"below first and above last", "`ae", 1, 8,
       {"..........", ".####.###.", ".#.####.#.", ".####.###.", ".........."}},
  };
  for (const auto& c : cases) {
    for (int bpp : {8, 24}) {
      SCOPED_TRACE(std::string(c.name) + (bpp == 8 ? " grey" : " rgb"));
      TestBand tb(bpp, 10, 5);
      tb.Fill(0xFF);
      // Background 0x808080 shows as 'o'.
      const uint32_t r = Draw(tb, 1, 1, Text(c.text), font, MakeDrawMode(0x00808080, 0, c.background_mode));
      EXPECT_EQ(r, c.extent);
      EXPECT_EQ(Picture(tb, 10, 5), c.picture);
      EXPECT_TRUE(tb.CanariesIntact());
    }
  }
}

// A glyph three byte columns wide whose middle column is empty, drawn from
// a clip that starts inside its first byte: every pixel comes from its own
// bit, the empty column's too.
TEST(TextTest, WideGlyphsCutInsideAByteKeepEveryBit) {
  const std::vector<std::string> rows = {"#.#.##.#........#.#", "##.#.#.#........##.", "#......#.........##"};
  sw::FontSpec spec;
  spec.height = 3;
  spec.first = 'a';
  spec.last = 'a';
  sw::FontWriter w(spec);
  w.Glyph('a', 19, rows);
  const Font font(w);
  for (int16_t mode : {1, 2}) {
    for (int bpp : {8, 24}) {
      for (int clip_left : {0, 3, 9}) {
        SCOPED_TRACE(std::string(mode == 1 ? "transparent" : "opaque") + (bpp == 8 ? " grey" : " rgb") +
                     " from column " + std::to_string(clip_left));
        TestBand tb(bpp, 21, 3);
        tb.Fill(0xFF);
        const RECT clip{1 + clip_left, 0, 21, 3};
        Draw(tb, 1, 0, Text("a"), font, MakeDrawMode(0x00808080, 0, mode), &clip);
        std::vector<std::string> want(3, std::string(21, '.'));
        for (int y = 0; y < 3; ++y)
          for (int x = clip_left; x < 19; ++x) want[y][1 + x] = rows[y][x] == '#' ? '#' : mode == 1 ? '.' : 'o';
        EXPECT_EQ(Picture(tb, 21, 3), want);
        EXPECT_TRUE(tb.CanariesIntact());
      }
    }
  }
}

TEST(TextTest, ColoursLandInBandByteOrder) {
  const Font font(SmallFont());
  TestBand tb(24, 4, 3);
  tb.Fill(0xFF);
  Draw(tb, 0, 0, Text("c"), font, MakeDrawMode(0x00332211, 0x00665544, 2));
  // Glyph pixel (0, 0): text colour blue 0x66, green 0x55, red 0x44.
  EXPECT_EQ(std::vector<uint8_t>(tb.At(0, 0), tb.At(0, 0) + 3), (std::vector<uint8_t>{0x66, 0x55, 0x44}));
  // Background pixel (0, 1) of the cell.
  EXPECT_EQ(std::vector<uint8_t>(tb.At(0, 1), tb.At(0, 1) + 3), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  EXPECT_EQ(tb.At(1, 0)[0], 0xFF) << "outside the one-pixel cell";
}

TEST(TextTest, BothCharacterTablesAndAHeaderAfterTheBase) {
  const struct {
    const char* name;
    uint16_t kind;
    uint16_t header_offset;
  } cases[] = {
      {"6-byte table", 0x0300, 0},
      {"4-byte table", 0x0200, 0},
      {"6-byte table, header 40 bytes after the base", 0x0100, 40},
      {"4-byte table, header 6 bytes after the base", 0x0200, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Font font(SmallFont(c.kind, c.header_offset), c.header_offset);
    TestBand tb(8, 10, 3);
    tb.Fill(0xFF);
    EXPECT_EQ(Draw(tb, 0, 0, Text("ab"), font, MakeDrawMode()), 5u);
    EXPECT_EQ(Picture(tb, 10, 3), (std::vector<std::string>{"#.###.....", "###.#.....", "#.###....."}));
  }
}

TEST(TextTest, FixedPitchAdvancesByThePixelWidth) {
  sw::FontSpec spec;
  spec.proportional = false;
  spec.pixel_width = 8;
  spec.height = 2;
  spec.first = '0';
  spec.last = '9';
  sw::FontWriter w(spec);
  for (char ch = '0'; ch <= '9'; ++ch) w.Glyph(ch, 3, {"#.......", ".......#"});
  const Font font(w);
  TestBand tb(8, 42, 2);
  tb.Fill(0xFF);
  EXPECT_EQ(Draw(tb, 0, 0, Text("01234"), font, MakeDrawMode()), 40u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(tb.At(8 * k, 0)[0], 0x00) << k;
    EXPECT_EQ(tb.At(8 * k + 7, 1)[0], 0x00) << k;
  }
  DrawMode extra = MakeDrawMode();
  extra.char_extra = 2;
  TestBand tb2(8, 60, 2);
  tb2.Fill(0xFF);
  EXPECT_EQ(Draw(tb2, 0, 0, Text("01234"), font, extra), 50u);
  EXPECT_EQ(tb2.At(10, 0)[0], 0x00) << "second cell starts at 8 + 2";
}

// Total break extra 10 over 3 breaks (q 3, r 1), break error 2: the breaks
// get 3, 4 and 3 pixels; the error goes 1, 0 -> 3, 2.
TEST(TextTest, BreakExtraIsSpreadByTheErrorTerm) {
  const Font font(SmallFont());
  DrawMode dm = MakeDrawMode();
  dm.total_break_extra = 10;
  dm.break_count = 3;
  dm.break_error = 2;
  TestBand tb(8, 30, 3);
  tb.Fill(0xFF);
  // 'd' is the break character (2 wide, its one pixel at column 1 of row 2).
  EXPECT_EQ(Draw(tb, 0, 0, Text("dddc"), font, dm), 2u * 3 + 1 + 10);
  std::vector<int> dots;
  for (int x = 0; x < 30; ++x)
    if (tb.At(x, 2)[0] == 0) dots.push_back(x);
  // d at 0, 5 (2 + 3), 11 (5 + 2 + 4), c at 16 (11 + 2 + 3).
  EXPECT_EQ(dots, (std::vector<int>{1, 6, 12, 16}));
  EXPECT_EQ(dm.break_error, 2) << "the drawing form leaves the error";

  // Extent only: nothing drawn, height << 16 | extent, the error written back.
  TestBand untouched(8, 30, 3);
  untouched.Fill(0xFF);
  EXPECT_EQ(PmpExtTextOut(untouched.handle(), 0, 0, &kWide, Text("dddc").view(), -4, font.view(), &dm, nullptr, {},
                          nullptr, 0),
            (3u << 16) | 17u);
  EXPECT_EQ(dm.break_error, 2);
  DrawMode one = MakeDrawMode();
  one.total_break_extra = 10, one.break_count = 3, one.break_error = 2;
  PmpExtTextOut(untouched.handle(), 0, 0, &kWide, Text("dd").view(), -2, font.view(), &one, nullptr, {}, nullptr, 0);
  EXPECT_EQ(one.break_error, 3) << "after two breaks: 1, then 0 and back up to 3";
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(untouched.At(x, y)[0], 0xFF);
  // A count of 0 is the extent of nothing.
  EXPECT_EQ(PmpExtTextOut(untouched.handle(), 0, 0, &kWide, Text("dd").view(), 0, font.view(), &one, nullptr, {},
                          nullptr, 0),
            3u << 16);
}

TEST(TextTest, AdvanceArrayPlacesEveryCharacter) {
  const Font font(SmallFont());
  TestBand tb(8, 30, 3);
  tb.Fill(0xFF);
  const std::vector<uint8_t> advances = Words({5, 9, 1});
  // 'c' at 2, 7, 16: whatever their glyph advances; the answer is the last
  // character's extent (1) plus the advances before it (14).
  EXPECT_EQ(Draw(tb, 2, 0, Text("ccc"), font, MakeDrawMode(), &kWide, 3, ViewOf(advances)), 15u);
  std::vector<int> set;
  for (int x = 0; x < 30; ++x)
    if (tb.At(x, 0)[0] == 0) set.push_back(x);
  EXPECT_EQ(set, (std::vector<int>{2, 7, 16}));
  // An array shorter than the string: the rest advance by their own extent.
  TestBand tb2(8, 30, 3);
  tb2.Fill(0xFF);
  const std::vector<uint8_t> one = Words({6});
  EXPECT_EQ(Draw(tb2, 0, 0, Text("ccc"), font, MakeDrawMode(), &kWide, 3, ViewOf(one)), 6u + 1 + 1);
  EXPECT_EQ(tb2.At(7, 0)[0], 0x00);
  EXPECT_EQ(Draw(tb2, 0, 0, Text("ccc"), font, MakeDrawMode(), &kWide, 0, ViewOf(one)), 0u);
}

TEST(TextTest, WideCodesIndexTheTableThemselves) {
  sw::FontSpec spec;
  spec.kind = 0x0320;  // 16-bit codes, 6-byte table
  spec.height = 2;
  sw::FontWriter w(spec);
  w.Glyph(0, 1, {"#", "."});
  w.Glyph(300, 3, {"###", "#.#"});
  const Font font(w);
  TestBand tb(8, 12, 2);
  tb.Fill(0xFF);
  const std::vector<uint8_t> codes = Words({300, 0, 300});
  DrawMode dm = MakeDrawMode();
  dm.char_extra = 4;  // not used by wide codes
  dm.break_error = 9;
  EXPECT_EQ(PmpExtTextOut(tb.handle(), 1, 0, &kWide, ViewOf(codes), 3, font.view(), &dm, nullptr, {}, nullptr, 0),
            7u);
  EXPECT_EQ(Picture(tb, 12, 2), (std::vector<std::string>{".#######....", ".#.#.#.#...."}));
  // The extent-only form sets the break error to 0.
  EXPECT_EQ(PmpExtTextOut(tb.handle(), 1, 0, &kWide, ViewOf(codes), -3, font.view(), &dm, nullptr, {}, nullptr, 0),
            (2u << 16) | 7u);
  EXPECT_EQ(dm.break_error, 0);
  // With an advance array the string moves on two bytes per character.
  TestBand tb2(8, 12, 2);
  tb2.Fill(0xFF);
  const std::vector<uint8_t> advances = Words({4, 4, 4});
  EXPECT_EQ(PmpExtTextOut(tb2.handle(), 0, 0, &kWide, ViewOf(codes), 3, font.view(), &dm, nullptr,
                          ViewOf(advances), nullptr, 0),
            11u);
  EXPECT_EQ(Picture(tb2, 12, 2), (std::vector<std::string>{"###.#...###.", "#.#.....#.#."}));
}

TEST(TextTest, OpaqueAndClippingRectangles) {
  const Font font(SmallFont());
  const RECT small_clip{2, 0, 6, 2}, far_clip{6, 0, 9, 3}, empty_clip{5, 0, 5, 3};
  const struct {
    const char* name;
    int x;
    std::string text;
    RECT opaque;
    const RECT* clip;
    uint16_t options;
    std::vector<std::string> picture;
  } cases[] = {
      // The opaque fill is cut to the clip, and the glyphs too.
      {"opaque larger than the clip", 0, "ba", {0, 0, 8, 3}, &small_clip, kEtoOpaque,
       {"..##oo....", "..###o....", ".........."}},
      {"clipped without a clip rectangle", 0, "ba", {0, 0, 4, 3}, nullptr, kEtoClipped,
       {"####......", "#.##......", "####......"}},
      {"opaque and clipped without a clip", 0, "ba", {0, 0, 8, 3}, nullptr, kEtoOpaque | kEtoClipped,
       {"####oooo..", "#o###ooo..", "####oooo.."}},
      {"opaque rectangle without either option", 0, "ba", {0, 0, 8, 3}, &kWide, 0,
       {"####......", "#.###.....", "####......"}},
      // An opaque rectangle that misses the clip fills nothing: an empty
      // intersection is not "no clip". Nor does an empty clip.
      {"opaque rectangle missing the clip", 0, "ba", {0, 0, 4, 3}, &far_clip, kEtoOpaque,
       {"..........", "..........", ".........."}},
      {"opaque rectangle with an empty clip", 0, "ba", {0, 0, 8, 3}, &empty_clip, kEtoOpaque,
       {"..........", "..........", ".........."}},
      {"opaque and clipped, missing the clip", 0, "ba", {0, 0, 4, 3}, &far_clip, kEtoOpaque | kEtoClipped,
       {"..........", "..........", ".........."}},
      // A fill left of the page's edge loses the part before it.
      {"opaque rectangle from a negative left", 8, "c", {-3, 0, 4, 2}, nullptr, kEtoOpaque,
       {"oooo....#.", "oooo......", "........#."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand tb(8, 10, 3);
    tb.Fill(0xFF);
    DrawMode dm = MakeDrawMode(0x00808080);
    PmpExtTextOut(tb.handle(), c.x, 0, c.clip, Text(c.text).view(), static_cast<int16_t>(c.text.size()), font.view(),
                  &dm, nullptr, {}, &c.opaque, c.options);
    EXPECT_EQ(Picture(tb, 10, 3), c.picture);
  }
}

TEST(TextTest, CellsAreCutAtBandClipAndCoordinateEdges) {
  const Font font(SmallFont());
  // Band rows 2-3 of the sheet, text from row 1: glyph rows 1 and 2 only.
  TestBand tb(8, 6, 2, 0, 2);
  tb.Fill(0xFF);
  EXPECT_EQ(Draw(tb, 0, 1, Text("b"), font, MakeDrawMode()), 3u);
  EXPECT_EQ(Picture(tb, 6, 2), (std::vector<std::string>{"#.#...", "###..."}));
  // A clip that starts inside the first glyph skips its first columns; one
  // that ends inside the second cuts it.
  TestBand tb2(8, 8, 3);
  tb2.Fill(0xFF);
  const RECT clip{1, 0, 4, 3};
  Draw(tb2, 0, 0, Text("bb"), font, MakeDrawMode(), &clip);
  EXPECT_EQ(Picture(tb2, 8, 3), (std::vector<std::string>{".###....", "..##....", ".###...."}));
  EXPECT_TRUE(tb2.CanariesIntact());
  // An all-zero clip draws nothing but still answers the extent.
  TestBand tb3(8, 8, 3);
  tb3.Fill(0xFF);
  EXPECT_EQ(Draw(tb3, 0, 0, Text("bb"), font, MakeDrawMode(), &kNoClip), 6u);
  EXPECT_EQ(Picture(tb3, 8, 3), std::vector<std::string>(3, "........"));
}

TEST(TextTest, RowsStopAtTheLargestCoordinate) {
  sw::FontSpec spec;
  spec.height = 20;
  spec.first = spec.last = 'x';
  sw::FontWriter w(spec);
  w.Glyph('x', 2, std::vector<std::string>(20, "##"));
  const Font font(w);
  TestBand tb(8, 4, 40, 0, 32750);
  tb.Fill(0xFF);
  const RECT clip{0, 32000, 10, 33000};
  Draw(tb, 0, 32760, Text("x"), font, MakeDrawMode(), &clip);
  int rows = 0;
  for (int y = 0; y < 40; ++y) rows += tb.At(0, y)[0] == 0x00;
  EXPECT_EQ(rows, 7) << "rows 32760-32766";
  EXPECT_EQ(tb.At(0, 32766 - 32750)[0], 0x00);
}

TEST(TextTest, CountIsCutToTheString) {
  const Font font(SmallFont());
  TestBand tb(8, 10, 3);
  tb.Fill(0xFF);
  EXPECT_EQ(Draw(tb, 0, 0, Text("ab"), font, MakeDrawMode(), &kWide, 9), 5u);
  EXPECT_EQ(PmpExtTextOut(tb.handle(), 0, 0, &kWide, ByteView{}, 4, font.view(),
                          std::vector<DrawMode>{MakeDrawMode()}.data(), nullptr, {}, nullptr, 0),
            0u);
}

// Fonts that claim more than their bytes hold: each is refused before any
// glyph is read, and nothing of the call (not even the opaque fill) is drawn.
TEST(TextTest, FontsThatDoNotHoldTheirGlyphsAreRefused) {
  auto patch16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const sw::FontWriter small = SmallFont();
  const size_t entry_d = small.EntryAt('d');
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&, uint16_t&)> damage;
    std::string text;
  } cases[] = {
      {"shorter than its header", [](auto& b, auto&) { b.resize(30); }, "a"},
      {"table cut before the last entry", [&](auto& b, auto&) { b.resize(entry_d + 3); }, "a"},
      {"last glyph cut by one byte", [](auto& b, auto&) { b.pop_back(); }, "d"},
      {"default beyond the last code", [](auto& b, auto&) { b[31] = 4; }, "a"},
      {"last below first", [](auto& b, auto&) { b[30] = 'a' - 1; }, "a"},
      {"glyph offset past the end", [&](auto& b, auto&) { patch16(b, entry_d + 2, 0xFFF0); }, "d"},
      {"glyph offset before the header", [&](auto&, auto& offset) { offset = 200; }, "a"},
      {"advance wider than the bytes", [&](auto& b, auto&) { patch16(b, entry_d, 200); }, "d"},
      {"negative height", [&](auto& b, auto&) { patch16(b, 22, 0xFFFF); }, "a"},
      {"fixed pitch wider than the bytes", [&](auto& b, auto&) { b[24] = 0; patch16(b, 20, 64); }, "d"},
      {"a default glyph that is bad", [&](auto& b, auto&) { patch16(b, small.EntryAt('b') + 2, 0xFFF0); }, "z"},
      {"a bad default glyph the string does not use", [&](auto& b, auto&) { patch16(b, small.EntryAt('b') + 2, 0xFFF0); },
       "a"},
      {"wide code past the table", [&](auto& b, auto&) { patch16(b, 0, 0x0320); }, "aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = small.Bytes();
    uint16_t offset = 0;
    c.damage(bytes, offset);
    Font font(small);
    font.bytes = bytes;
    font.header_offset = offset;
    TestBand tb(8, 10, 3);
    tb.Fill(0xFF);
    const RECT opaque{0, 0, 10, 3};
    DrawMode dm = MakeDrawMode(0x00808080, 0, 2);
    EXPECT_EQ(PmpExtTextOut(tb.handle(), 0, 0, &kWide, Text(c.text).view(), static_cast<int16_t>(c.text.size()),
                            font.view(), &dm, nullptr, {}, &opaque, kEtoOpaque),
              kTextRefused);
    EXPECT_EQ(Picture(tb, 10, 3), std::vector<std::string>(3, ".........."));
  }
}

// Every truncation of a good font: a refusal or an answer, and no read past
// the bytes (the sanitizer build watches the exactly sized block).
TEST(TextTest, TruncatedFontsNeverReadPastTheirBytes) {
  const std::vector<uint8_t> whole = sw::SampleFont().Bytes();
  for (size_t n = 0; n <= whole.size(); n += 3) {
    Font font(sw::SampleFont());
    font.bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    TestBand tb(24, 64, 8);
    const uint32_t r = Draw(tb, 0, 0, Text("Hello, world ~"), font, MakeDrawMode(0xFFFFFF, 0, 2));
    if (n == whole.size()) {
      EXPECT_NE(r, kTextRefused);
    }
    EXPECT_TRUE(tb.CanariesIntact());
  }
}

TEST(TextTest, BandsDrawWhatOneBandDraws) {
  const Font font(sw::SampleFont());
  constexpr int kWidth = 90, kHeight = 30;
  auto draw = [&](TestBand& tb) {
    tb.Fill(0xFF);
    DrawMode dm = MakeDrawMode(0x00C0C0C0, 0x00102030, 2);
    dm.total_break_extra = 7, dm.break_count = 2, dm.break_error = 1, dm.char_extra = 1;
    const RECT clip{2, 1, 88, 28};
    const RECT opaque{0, 20, 50, 29};
    Draw(tb, 1, 2, Text("Band by band, glyph"), font, dm, &clip);
    Draw(tb, -3, 9, Text("~{|}"), font, MakeDrawMode(0, 0x000000FF, 1), &clip);
    const std::vector<uint8_t> advances = Words({6, 2, 9, 4});
    Draw(tb, 40, 17, Text("xyz!"), font, MakeDrawMode(0x00FFFF00, 0, 2), &clip, 4, ViewOf(advances), &opaque,
         kEtoOpaque | kEtoClipped);
  };
  for (int bpp : {8, 24}) {
    TestBand whole(bpp, kWidth, kHeight);
    draw(whole);
    for (int h : {1, 7, 8, 9}) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + " band height " + std::to_string(h));
      for (int top = 0; top < kHeight; top += h) {
        const int rows = std::min(h, kHeight - top);
        TestBand band(bpp, kWidth, rows, 0, top);
        draw(band);
        for (int y = 0; y < rows; ++y)
          ASSERT_EQ(0, std::memcmp(band.At(0, y), whole.At(0, top + y), band.bytes() * kWidth))
              << "sheet row " << top + y;
        ASSERT_TRUE(band.CanariesIntact());
      }
    }
  }
}

}  // namespace
}  // namespace raster::testing
