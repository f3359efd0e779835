// StretchDIBits and SetDIBitsToDevice: mapping, mirroring, depths and
// masks, colour tables, RLE images, darkening, other codes through BitBlt,
// and the DIBs from the job's files that must be refused or cut.
#include <climits>
#include <cstdlib>
#include <random>

#include "band_fixture.h"
#include "raster/dib.h"
#include "raster/stretch.h"

namespace raster::testing {
namespace {

// A DIB: header and table in `info`, rows (bottom-up unless the height is
// negative) in `bits`, each in an exactly sized block.
struct TestDib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  int stride;

  TestDib(int width, int height, int bpp, uint32_t compression = kBiRgb, std::vector<uint32_t> table = {},
          uint32_t colours_used = 0)
      : info(40 + 4 * table.size()), stride(((width * bpp + 7) / 8 + 3) & ~3) {
    Put(0, 40), Put(4, static_cast<uint32_t>(width)), Put(8, static_cast<uint32_t>(height));
    info[12] = 1, info[14] = static_cast<uint8_t>(bpp);
    Put(16, compression), Put(32, colours_used);
    for (size_t i = 0; i < table.size(); ++i) Put(40 + 4 * i, table[i]);  // 0x00RRGGBB as blue, green, red, 0
    bits.assign(static_cast<size_t>(stride) * (height < 0 ? -height : height), 0);
  }
  void Put(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  uint8_t* Row(int memory_row) { return bits.data() + static_cast<size_t>(memory_row) * stride; }
  ByteView Bits() const { return {bits.data(), bits.size()}; }
  ByteView Info() const { return {info.data(), info.size()}; }
  void SetRgb(int memory_row, int x, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = Row(memory_row) + 3 * x;
    p[0] = b, p[1] = g, p[2] = r;
  }
};

const RECT kWide{-1000, -1000, 1000, 1000};

uint16_t Stretch(TestBand& tb, const TestDib& dib, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                 uint32_t rop = kSrcCopy, const RECT& clip = kWide, const PhysicalBrush* brush = nullptr) {
  const DrawMode dm = MakeDrawMode();
  return PmpStretchDIBits(tb.handle(), 0, x, y, w, h, sx, sy, sw, sh, dib.Bits(), dib.Info(), 0, rop, brush, &dm,
                          &clip);
}

std::vector<uint8_t> Red(TestBand& tb, int y, int n) {
  std::vector<uint8_t> v;
  for (int x = 0; x < n; ++x) v.push_back(tb.At(x, y)[2]);
  return v;
}

TEST(StretchTest, EnlargesShrinksAndMirrors) {
  TestDib two(2, 1, 24);
  two.SetRgb(0, 0, 1, 0, 0), two.SetRgb(0, 1, 2, 0, 0);
  TestDib ten(10, 1, 24);
  for (int x = 0; x < 10; ++x) ten.SetRgb(0, x, static_cast<uint8_t>(x + 1), 0, 0);
  TestDib column(1, 3, 24);  // bottom-up: memory row 0 is the bottom
  for (int r = 0; r < 3; ++r) column.SetRgb(r, 0, static_cast<uint8_t>(r + 1), 0, 0);
  TestDib top_down(1, -3, 24);  // memory row 0 is the top
  for (int r = 0; r < 3; ++r) top_down.SetRgb(r, 0, static_cast<uint8_t>(r + 1), 0, 0);
  const struct {
    const char* name;
    const TestDib* dib;
    int x, w, h, sw, sh;
    std::vector<uint8_t> row0, column0;  // red bytes of band row 0 and band column 0
  } cases[] = {
      {"2 pixels to 5 columns", &two, 0, 5, 1, 2, 1, {1, 1, 1, 2, 2, 0xFF}, {1, 0xFF, 0xFF}},
      {"negative width walks the source backwards", &two, 5, -5, 1, 2, 1, {2, 2, 2, 1, 1, 0xFF}, {2, 0xFF, 0xFF}},
      {"10 pixels to 3 columns: pixels 1, 5 and 8", &ten, 0, 3, 1, 10, 1, {2, 6, 9, 0xFF, 0xFF, 0xFF}, {2, 0xFF, 0xFF}},
      {"bottom-up rows draw upright", &column, 0, 1, 3, 1, 3, {3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {3, 2, 1}},
      {"top-down rows draw upright", &top_down, 0, 1, 3, 1, 3, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand tb(24, 6, 3);
    tb.Fill(0xFF);
    EXPECT_EQ(Stretch(tb, *c.dib, c.x, 0, c.w, c.h, 0, 0, c.sw, c.sh), 1u);
    EXPECT_EQ(Red(tb, 0, 6), c.row0);
    std::vector<uint8_t> col;
    for (int y = 0; y < 3; ++y) col.push_back(tb.At(0, y)[2]);
    EXPECT_EQ(col, c.column0);
    EXPECT_TRUE(tb.CanariesIntact());
  }
  // A negative height mirrors top to bottom.
  TestBand tb(24, 1, 3);
  Stretch(tb, column, 0, 3, 1, -3, 0, 0, 1, 3);
  EXPECT_EQ(tb.At(0, 0)[2], 1);
  EXPECT_EQ(tb.At(0, 2)[2], 3);
}

TEST(StretchTest, DepthsMasksAndTables) {
  const struct {
    const char* name;
    int bpp;
    uint32_t compression;
    std::vector<uint32_t> table;
    uint32_t used;
    std::vector<uint8_t> row;  // first bytes of the row
    int source_x, width;       // mirrored when width < 0
    std::vector<uint32_t> want;  // band pixels as 0xRRGGBB
  } cases[] = {
      {"16-bit 5-6-5 masks", 16, kBiBitfields, {0xF800, 0x07E0, 0x001F}, 0, {0xFF, 0xFF, 0x10, 0x84}, 0, 2,
       {0xFFFFFF, 0x848284}},
      {"16-bit without masks is 5-5-5", 16, kBiRgb, {}, 0, {0x00, 0x7C}, 0, 1, {0xFF0000}},
      {"32-bit masks are ignored", 32, kBiBitfields, {0xFF, 0xFF00, 0xFF0000}, 0, {0x11, 0x22, 0x33, 0x44}, 0, 1,
       {0x332211}},
      {"8-bit through the table, white past biClrUsed", 8, kBiRgb, {0x010203, 0x040506, 0x070809}, 3, {2, 3, 200}, 0,
       3, {0x070809, 0xFFFFFF, 0xFFFFFF}},
      {"4-bit from an odd column reads the low nibble", 4, kBiRgb, {0x000000, 0x111111, 0x222222}, 0, {0x12, 0x01}, 1,
       2, {0x222222, 0x000000}},
      {"1-bit mirrored from column 9", 1, kBiRgb, {0x000000, 0xFFFFFF}, 0, {0x01, 0x40}, 7, -3,
       {0xFFFFFF, 0x000000, 0xFFFFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDib dib(16, 1, c.bpp, c.compression, c.table, c.used);
    std::copy(c.row.begin(), c.row.end(), dib.Row(0));
    TestBand tb(24, 4, 1);
    tb.Fill(0x55);
    const int n = c.width < 0 ? -c.width : c.width;
    EXPECT_EQ(Stretch(tb, dib, c.width < 0 ? n : 0, 0, c.width, 1, c.source_x, 0, n, 1), 1u);
    for (int x = 0; x < n; ++x) {
      SCOPED_TRACE(x);
      const uint8_t* p = tb.At(x, 0);
      EXPECT_EQ(static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]), c.want[x]);
    }
  }
}

TEST(StretchTest, GreyBandsTakeGreyBytes) {
  TestDib indexed(2, 1, 8, kBiRgb, {0x0000FF, 0xFF0000});
  indexed.Row(0)[0] = 0, indexed.Row(0)[1] = 1;
  TestDib rgb(1, 1, 24);
  rgb.SetRgb(0, 0, 255, 0, 0);
  TestBand tb(8, 3, 1);
  Stretch(tb, indexed, 0, 0, 2, 1, 0, 0, 2, 1);
  Stretch(tb, rgb, 2, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(tb.At(0, 0)[0], 28);  // blue 255 x 11 / 100
  EXPECT_EQ(tb.At(1, 0)[0], 76);  // red
  EXPECT_EQ(tb.At(2, 0)[0], 76);
}

TEST(StretchTest, Rle8ImageAndSetDIBits) {
  // Row 0 (bottom): 7 7 7 0; row 1: 0 0 0 0 after end of bitmap.
  TestDib rle(4, 2, 8, kBiRle8, {0x000000, 0, 0, 0, 0, 0, 0, 0x123456});
  rle.bits = {3, 7, 0, 0, 0, 1};
  TestBand tb(24, 4, 2);
  tb.Fill(0xFF);
  EXPECT_EQ(Stretch(tb, rle, 0, 0, 4, 2, 0, 0, 4, 2), 1u);
  EXPECT_EQ(tb.At(0, 1)[2], 0x12);  // bottom band row shows DIB row 0
  EXPECT_EQ(tb.At(3, 1)[2], 0x00);
  EXPECT_EQ(tb.At(0, 0)[2], 0x00);

  TestDib tall(2, 20, 24);
  for (int r = 0; r < 20; ++r) tall.SetRgb(r, 0, static_cast<uint8_t>(r), 0, 0);
  TestBand sd(24, 2, 8);
  sd.Fill(0xFF);
  const DrawMode dm = MakeDrawMode();
  PmpSetDIBitsToDevice(sd.handle(), 0, 1, 10, 5, &kWide, &dm, tall.Bits(), tall.Info(), 0);
  const std::vector<uint8_t> want = {0xFF, 14, 13, 12, 11, 10, 0xFF, 0xFF};
  std::vector<uint8_t> got;
  for (int y = 0; y < 8; ++y) got.push_back(sd.At(0, y)[2]);
  EXPECT_EQ(got, want);
}

// An RLE header may claim 32767 x 32767 pixels over a stream of a few bytes:
// what is decoded is bounded by the rows and columns the band converts and
// by the rows the stream draws, never by the claimed size (which would be a
// gigabyte on every band).
TEST(StretchTest, RleDecodingHoldsWhatTheBandNeeds) {
  DibHeader h;
  h.size = 40, h.width = 32767, h.height = 32767, h.planes = 1, h.bit_count = 8, h.compression = kBiRle8;
  Rgb table[256];
  uint8_t grey[256] = {};
  // Drawn 1:1 into a band of 100 x 64 at sheet row 1000, and shrunk to
  // 50 x 40 seen through a band of 16 rows: then every column is read, but
  // only one source row per band row.
  StretchGeometry one, shrunk;
  ASSERT_TRUE(MapStretch(0, 0, 32767, 32767, 0, 0, 32767, 32767, 32767, 32767, Rect64{0, 1000, 100, 1064}, 0, 1000,
                         &one));
  EXPECT_EQ(one.source_width, 100);
  EXPECT_EQ(one.source_height, 64);
  EXPECT_EQ(one.source_y, 32767 - 1064);  // bottom-up: the band's rows
  ASSERT_TRUE(MapStretch(0, 0, 50, 40, 0, 0, 32767, 32767, 32767, 32767, Rect64{0, 0, 50, 16}, 0, 0, &shrunk));
  // Step 50 x 65536 / 32767 = 100; column i ends at (100 (i + 1) + 0x8000) /
  // 65536: columns 0-326 end at 0 and columns from 32441 on start at 50, so
  // neither is read.
  EXPECT_EQ(shrunk.source_x, 327);
  EXPECT_EQ(shrunk.source_width, 32441 - 327);
  std::vector<uint8_t> runs, far_runs, long_runs;
  for (int r = 0; r < 32767; ++r) {
    runs.insert(runs.end(), {5, 9, 0, 0});                                 // columns 0-4
    far_runs.insert(far_runs.end(), {0, 2, 200, 0, 5, 9, 0, 0});           // columns 200-204
    long_runs.insert(long_runs.end(), {0, 2, 200, 0, 255, 9, 0, 0});       // columns 200-454
  }
  const struct {
    const char* name;
    const StretchGeometry* g;
    std::vector<uint8_t> stream;
    size_t held;  // bytes: the shared zero row plus one row per kept row
  } cases[] = {
      {"end of bitmap at once", &one, {0, 1}, 100},
      {"runs in every row", &one, runs, 100 + 64 * 100},
      {"runs only past the columns read", &one, far_runs, 100},
      {"shrunk: end of bitmap at once", &shrunk, {0, 1}, 32114},
      {"shrunk: runs past the columns read", &shrunk, runs, 32114},
      {"shrunk: runs in every row", &shrunk, long_runs, 32114 + 16 * 32114},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DibLineConverter converter;
    ASSERT_TRUE(converter.Setup(*c.g, ByteView{c.stream.data(), c.stream.size()}, h, table, grey, nullptr, 3));
    EXPECT_EQ(converter.decoded_bytes(), c.held);
  }
}

TEST(StretchTest, DarkenAndOtherCodes) {
  TestDib grey(2, 1, 24);
  grey.SetRgb(0, 0, 0x80, 0x80, 0x80), grey.SetRgb(0, 1, 0x80, 0x80, 0x80);
  TestBand white(24, 2, 1), black(24, 2, 1);
  white.Fill(0xFF);
  black.Fill(0x00);
  Stretch(white, grey, 0, 0, 2, 1, 0, 0, 2, 1, kPmpRopDarken);
  Stretch(black, grey, 0, 0, 2, 1, 0, 0, 2, 1, kPmpRopDarken);
  EXPECT_EQ(white.At(1, 0)[0], 0x80);
  EXPECT_EQ(black.At(1, 0)[0], 0x00);

  // Another code goes through BitBlt with the converted row as its source.
  TestDib colours(3, 1, 24);
  colours.SetRgb(0, 0, 0x0F, 0xF0, 0x33), colours.SetRgb(0, 2, 0xFF, 0xFF, 0xFF);
  TestBand tb(24, 3, 2);
  tb.Fill(0xAA);
  tb.SetOffset(1, 0);  // the offset is restored after the call
  Stretch(tb, colours, -1, 0, 3, 2, 0, 0, 3, 1, kSrcInvert);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(tb.At(0, y)[0], 0x33 ^ 0xAA);
    EXPECT_EQ(tb.At(0, y)[2], 0x0F ^ 0xAA);
    EXPECT_EQ(tb.At(2, y)[1], 0xFF ^ 0xAA);
  }
  EXPECT_EQ(tb.surface().offset_x(), 1);
  const std::vector<uint8_t> before = tb.memory();
  EXPECT_EQ(Stretch(tb, colours, -1, 0, 3, 2, 0, 0, 3, 1, 0x02000000), 1u);  // above every code: nothing
  EXPECT_EQ(tb.memory(), before);
}

// DIBs come from the job's files.
TEST(StretchTest, RefusalsAndCutImages) {
  TestDib ok(4, 4, 24);
  std::fill(ok.bits.begin(), ok.bits.end(), 0x00);
  TestDib short_bits = ok;
  short_bits.bits.resize(ok.bits.size() - 1);
  TestDib two_planes = ok;
  two_planes.info[12] = 2;
  TestDib odd_depth(4, 4, 2);
  TestDib huge(40000, 1, 24);
  const RECT zero{0, 0, 0, 0};
  const struct {
    const char* name;
    const TestDib* dib;
    ByteView info;
    RECT clip;
    int16_t get;
    uint16_t result;
  } cases[] = {
      {"reading bits back", &ok, ok.Info(), kWide, 1, 0},
      {"header too short", &ok, {ok.info.data(), 39}, kWide, 0, 0},
      {"two planes", &two_planes, two_planes.Info(), kWide, 0, 0},
      {"all-zero clip draws nothing", &ok, ok.Info(), zero, 0, 0},
      {"bits shorter than the rows read", &short_bits, short_bits.Info(), kWide, 0, 1},
      {"unsupported depth", &odd_depth, odd_depth.Info(), kWide, 0, 1},
      {"width past the 16-bit range", &huge, huge.Info(), kWide, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand tb(24, 4, 4);
    tb.Fill(0xFF);
    const std::vector<uint8_t> before = tb.memory();
    const DrawMode dm = MakeDrawMode();
    EXPECT_EQ(PmpStretchDIBits(tb.handle(), c.get, 0, 0, 4, 4, 0, 0, 4, 4, c.dib->Bits(), c.info, 0, kSrcCopy,
                               nullptr, &dm, &c.clip),
              c.result);
    EXPECT_EQ(tb.memory(), before);
  }
}

// Random scales, mirrors and clips: every pixel of the clipped destination
// is written, no other.
TEST(StretchTest, WritesExactlyTheClippedRectangle) {
  std::mt19937 rng(4242);
  for (int iter = 0; iter < 2000; ++iter) {
    SCOPED_TRACE(iter);
    const int bw = 1 + rng() % 12, bh = 1 + rng() % 8;
    TestDib dib(bw, (rng() & 1) ? bh : -bh, 24);
    std::fill(dib.bits.begin(), dib.bits.end(), 0x10);
    TestBand tb(24, 20, 10, 0, 0);
    tb.Fill(0x55);
    int w = 1 + rng() % 30, h = 1 + rng() % 14;
    int x = static_cast<int>(rng() % 30) - 5, y = static_cast<int>(rng() % 16) - 3;
    if (rng() & 1) x += w, w = -w;
    if (rng() & 1) y += h, h = -h;
    RECT clip = kWide;
    if (rng() & 1) clip = RECT{static_cast<LONG>(rng() % 10), static_cast<LONG>(rng() % 6),
                               static_cast<LONG>(10 + rng() % 12), static_cast<LONG>(5 + rng() % 6)};
    Stretch(tb, dib, x, y, w, h, 0, 0, bw, bh, kSrcCopy, clip);
    const int l = std::min(x, x + w), r = std::max(x, x + w), t = std::min(y, y + h), b = std::max(y, y + h);
    for (int py = 0; py < 10; ++py)
      for (int px = 0; px < 20; ++px) {
        const bool inside = px >= l && px < r && py >= t && py < b && px >= clip.left && px < clip.right &&
                            py >= clip.top && py < clip.bottom;
        ASSERT_EQ(tb.At(px, py)[0] == 0x10, inside) << px << "," << py;
      }
    ASSERT_TRUE(tb.CanariesIntact());
  }
}

// Bits handed over as a window of whole rows of the block (its origin the
// block offset of its first row): a window holding the rows a call reads
// draws exactly what the whole block draws; one that misses any of them
// draws nothing at all, never other rows.
TEST(StretchTest, AWindowOfRowsDrawsAsTheWholeBlockOrNothing) {
  const uint32_t seed = 777;
  std::mt19937 rng(seed);
  int same = 0, nothing = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " iteration " << iter);
    const int depth = (rng() & 1) ? 24 : 8;
    const int bw = 1 + rng() % 13, bh = 1 + rng() % 20;
    std::vector<uint32_t> table;
    if (depth == 8)
      for (int i = 0; i < 256; ++i) table.push_back(rng() & 0xFFFFFF);
    TestDib dib(bw, (rng() & 1) ? bh : -bh, depth, kBiRgb, table);
    for (uint8_t& b : dib.bits) b = static_cast<uint8_t>(rng());
    int w = 1 + rng() % 30, h = 1 + rng() % 40;
    int x = static_cast<int>(rng() % 10) - 3, y = static_cast<int>(rng() % 30) - 5;
    if (rng() & 1) x += w, w = -w;
    if (rng() & 1) y += h, h = -h;
    const int sx = static_cast<int>(rng() % bw), sy = static_cast<int>(rng() % bh);
    const int sw = 1 + static_cast<int>(rng() % (bw - sx)), sh = 1 + static_cast<int>(rng() % (bh - sy));
    const int band_top = static_cast<int>(rng() % 30);
    TestBand whole(24, 20, 6, 0, band_top), windowed(24, 20, 6, 0, band_top);
    whole.Fill(0x55);
    windowed.Fill(0x55);
    const DrawMode dm = MakeDrawMode();
    const uint16_t drawn = PmpStretchDIBits(whole.handle(), 0, x, y, w, h, sx, sy, sw, sh, dib.Bits(), dib.Info(),
                                            0, kSrcCopy, nullptr, &dm, &kWide);
    // Rows [first, last) of the block, in an exactly sized copy.
    const int first = static_cast<int>(rng() % bh);
    const int last = first + 1 + static_cast<int>(rng() % (bh - first));
    const std::vector<uint8_t> rows(dib.bits.begin() + first * dib.stride, dib.bits.begin() + last * dib.stride);
    const ByteView window{rows.data(), rows.size(), static_cast<size_t>(first) * dib.stride};
    EXPECT_EQ(PmpStretchDIBits(windowed.handle(), 0, x, y, w, h, sx, sy, sw, sh, window, dib.Info(), 0, kSrcCopy,
                               nullptr, &dm, &kWide),
              drawn);
    TestBand blank(24, 20, 6, 0, band_top);
    blank.Fill(0x55);
    const std::vector<uint8_t>& untouched = blank.memory();
    if (windowed.memory() == whole.memory()) {
      ++same;
    } else {
      ASSERT_EQ(windowed.memory(), untouched) << "a window missing rows drew something";
      ++nothing;
    }
    // A window of every row is the whole block.
    if (first == 0 && last == bh) {
      ASSERT_EQ(windowed.memory(), whole.memory());
    }
    ASSERT_TRUE(windowed.CanariesIntact());
  }
  // Both outcomes are met, and a window is not refused when it holds the rows.
  EXPECT_GT(same, 300);
  EXPECT_GT(nothing, 300);
}

TEST(StretchTest, ACodedImageIsNotReadFromAWindow) {
  // A 2 x 1 RLE8 image: a run of two pixels of entry 1, then end of bitmap.
  TestDib dib(2, 1, 8, kBiRle8, {0x000000, 0xFF0000});
  dib.bits = {2, 1, 0, 1};
  TestBand tb(24, 4, 1);
  tb.Fill(0x55);
  const DrawMode dm = MakeDrawMode();
  const ByteView window{dib.bits.data(), dib.bits.size(), 4};
  EXPECT_EQ(PmpStretchDIBits(tb.handle(), 0, 0, 0, 2, 1, 0, 0, 2, 1, window, dib.Info(), 0, kSrcCopy, nullptr, &dm,
                             &kWide),
            1u);
  EXPECT_EQ(tb.At(0, 0)[2], 0x55) << "nothing drawn";
  EXPECT_EQ(PmpStretchDIBits(tb.handle(), 0, 0, 0, 2, 1, 0, 0, 2, 1, dib.Bits(), dib.Info(), 0, kSrcCopy, nullptr,
                             &dm, &kWide),
            1u);
  EXPECT_EQ(tb.At(0, 0)[2], 0xFF);
}

}  // namespace
}  // namespace raster::testing

namespace raster::testing {
namespace {

// Rows of 24-bit images go through a column map made once per call, eight
// pixels a step where the processor has the vector form; the
// per-source-column loop is the reference, and the map's pixel-by-pixel
// form must match it too. Random mappings (enlarged,
// shrunk, mirrored either way, clipped on any side, bitmaps top-down or
// bottom-up, a source rectangle inside the bitmap) over bits held in blocks
// of their exact size, into lines whose untouched bytes must stay as they
// were, in both byte orders.
// One random mapping per seed, converted row by row by a converter set up
// by `configure` and by the reference loop.
template <class Configure>
void ExpectMappedRowsMatch(unsigned first, unsigned last, int widest, Configure configure) {
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE(::testing::Message() << "SEED=" << seed);
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
    const int bw = pick(1, 90), bh = pick(1, 12);
    const bool top_down = random() % 2;
    TestDib dib(bw, top_down ? -bh : bh, 24);
    for (uint8_t& b : dib.bits) b = static_cast<uint8_t>(random());
    DibHeader header;
    ASSERT_TRUE(ReadDibHeader(dib.Info(), &header));
    const int sx = pick(0, bw - 1), sy = pick(0, bh - 1);
    const int sw = pick(1, bw - sx), sh = pick(1, bh - sy);
    const int w = pick(1, widest) * (random() % 4 == 0 ? -1 : 1), h = pick(1, 30) * (random() % 4 == 0 ? -1 : 1);
    const int x = pick(-40, 40), y = pick(-10, 10);
    const Rect64 clipped{pick(-50, 100), pick(-20, 20), pick(100, 400), pick(20, 60)};
    StretchGeometry g;
    if (!MapStretch(x, y, w, h, sx, sy, sw, sh, bw, top_down ? -bh : bh, clipped, clipped.left, clipped.top, &g))
      continue;
    const size_t line_bytes = 3 * static_cast<size_t>(g.right) + 8;
    for (RowOrder order : {RowOrder::Band, RowOrder::Bitmap})
      for (int form = 0; form < 3; ++form) {
        DibLineConverter mapped, reference;
        reference.UseReferenceRows(true);
        configure(mapped, form);
        ASSERT_TRUE(mapped.Setup(g, dib.Bits(), header, nullptr, nullptr, nullptr, 3));
        ASSERT_TRUE(reference.Setup(g, dib.Bits(), header, nullptr, nullptr, nullptr, 3));
        for (int row = 0;; ++row) {
          std::vector<uint8_t> a(line_bytes, 0x5A), b(line_bytes, 0x5A);
          const uint16_t na = mapped.ConvertNextRow(a.data(), order);
          const uint16_t nb = reference.ConvertNextRow(b.data(), order);
          ASSERT_EQ(na, nb) << "row " << row;
          ASSERT_EQ(a, b) << "row " << row << ", order " << static_cast<int>(order) << ", form " << form << ", "
                          << w << " x " << h << " from " << sw << " x " << sh;
          if (na == 0 && row >= g.source_height) break;
        }
      }
  }
}

TEST(StretchTest, MappedRowsMatchTheColumnLoop) {
  const char* fixed = std::getenv("SEED");
  const unsigned first = fixed ? static_cast<unsigned>(std::atoi(fixed)) : 1;
  const unsigned last = fixed ? first : 400;
  // The fastest vector form, none, and the fastest again.
  ExpectMappedRowsMatch(first, last, 300, [](DibLineConverter& c, int form) { c.UseVectorRows(form != 1); });
}

// A column map shared from call to call (as a surface keeps it) is made
// again whenever a call's mapping differs and serves only 24-bit rows: one
// map across all the random calls above, and across a 24-bit, an 8-bit and a
// 24-bit call of the same mapping.
TEST(StretchTest, SharedColumnMapFollowsEachCall) {
  ColumnMap shared;
  ExpectMappedRowsMatch(1, 200, 300, [&](DibLineConverter& c, int form) {
    c.ShareColumnMap(&shared);
    c.UseVectorRows(form != 1);
  });

  const int bw = 7, bh = 2;
  TestDib rgb(bw, bh, 24);
  for (size_t i = 0; i < rgb.bits.size(); ++i) rgb.bits[i] = static_cast<uint8_t>(17 * i + 3);
  std::vector<uint32_t> colours(256);
  for (uint32_t i = 0; i < 256; ++i) colours[i] = 0x010203u * i;
  TestDib paletted(bw, bh, 8, kBiRgb, colours);
  for (size_t i = 0; i < paletted.bits.size(); ++i) paletted.bits[i] = static_cast<uint8_t>(5 * i + 1);
  const Rect64 clipped{0, 0, 40, 10};
  StretchGeometry g;
  ASSERT_TRUE(MapStretch(0, 0, 3 * bw, bh, 0, 0, bw, bh, bw, bh, clipped, 0, 0, &g));
  Rgb table[256];
  for (uint32_t i = 0; i < 256; ++i)
    table[i] = {static_cast<uint8_t>(3 * i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(i)};
  // Mappings that differ from the first in one of what the map is made
  // from: where the first column's edge lies, the clipped width, the step,
  // the first column, the columns read; and a pair whose first column is the
  // same but one walks the source the other way.
  g.source_width = bw - 1;
  std::vector<StretchGeometry> others(5, g);
  others[0].start_x = -0x18000;
  others[1].right -= 4;
  others[2].step_x = 2 * 65536 + 0x1000;
  others[3].source_x = 1;
  others[4].source_width = bw - 3;
  StretchGeometry forwards = g, backwards = g;
  forwards.source_x = 3, forwards.source_width = 2;
  backwards.source_x = 2, backwards.source_width = 2, backwards.mirror_x = true;
  std::vector<std::pair<const TestDib*, StretchGeometry>> calls{{&rgb, g}, {&paletted, g}, {&rgb, g}};
  for (const StretchGeometry& other : others) {
    calls.push_back({&rgb, other});
    calls.push_back({&rgb, g});
  }
  calls.push_back({&rgb, forwards});
  calls.push_back({&rgb, backwards});
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& [dib, geometry] = calls[i];
    DibHeader header;
    ASSERT_TRUE(ReadDibHeader(dib->Info(), &header));
    DibLineConverter mapped, reference;
    mapped.ShareColumnMap(&shared);
    reference.UseReferenceRows(true);
    ASSERT_TRUE(mapped.Setup(geometry, dib->Bits(), header, table, nullptr, nullptr, 3));
    ASSERT_TRUE(reference.Setup(geometry, dib->Bits(), header, table, nullptr, nullptr, 3));
    for (int row = 0; row < bh; ++row) {
      std::vector<uint8_t> a(3 * 40 + 8, 0x5A), b(3 * 40 + 8, 0x5A);
      ASSERT_EQ(mapped.ConvertNextRow(a.data(), RowOrder::Band), reference.ConvertNextRow(b.data(), RowOrder::Band));
      ASSERT_EQ(a, b) << "call " << i << ", " << header.bit_count << "-bit, row " << row;
    }
  }
}

// Each vector form of the mapped rows on its own: the eight-pixel gather
// (byte steps off) and the 21-pixel byte permutation, whose steps begin and
// end at every phase of a line, read up to 64 bytes (enlarged, mirrored,
// slightly shrunk) or fall back to the gather where a step reads more
// (shrunk by more than three).
TEST(StretchTest, MappedRowsInEachVectorForm) {
  const char* fixed = std::getenv("SEED");
  const unsigned first = fixed ? static_cast<unsigned>(std::atoi(fixed)) : 1;
  const unsigned last = fixed ? first : 400;
  ExpectMappedRowsMatch(first, last, 400, [](DibLineConverter& c, int form) {
    c.UseByteSteps(form == 1);
    c.UseVectorRows(form != 2);
  });
}

}  // namespace
}  // namespace raster::testing
