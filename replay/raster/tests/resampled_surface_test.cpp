// The resolution-converting surface: the journal-to-device map, coordinate
// and size conversion per resolution pair, Pixel, the block transfer on both
// walks and StretchDIBits. Expected values are worked out by hand from the
// map's rules; the map's rows are written out beside each case.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "gather_levels.h"
#include "surface_fixture.h"

namespace raster::testing {
namespace {

constexpr uint32_t M = JournalMap::kDropMark;

TEST(JournalMapTest, EntriesOfOneInch) {
  const struct {
    uint16_t journal, device;
    std::vector<uint32_t> first;  // the first entries
    uint32_t last;                // the entry of the inch's last journal pixel
  } cases[] = {
      // Device pixel i owns journal pixel 2i; the odd ones are dropped.
      {720, 360, {0, 0 | M, 1, 1 | M, 2, 2 | M}, 359 | M},
      // i x 360 / 720 = i / 2, a half rounds down: 2k and 2k + 1 both land on
      // k, the later one stays. Nothing is dropped.
      {360, 720, {1, 3, 5, 7}, 719},
      // 5 i / 3 rounded: 0, 2 (5/3), 3 (10/3), 5, 7 (20/3), 8 (25/3), 10.
      {600, 360, {0, 0 | M, 1, 2, 2 | M, 3, 3 | M, 4, 5, 5 | M, 6}, 359 | M},
      // Four device pixels per journal pixel: k = RoundDiv(i / 4); the last
      // device pixel would land one past the inch and is left out.
      {360, 1440, {2, 6, 10}, 1438},
      {600, 600, {0, 1, 2, 3}, 599},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.journal << " -> " << c.device);
    JournalMap map(c.journal, c.device);
    ASSERT_EQ(map.entries().size(), c.journal);
    for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(map.entries()[k], c.first[k]) << "entry " << k;
    EXPECT_EQ(map.entries().back(), c.last);
  }
}

// Journal coordinates to device coordinates, rows of hand-worked values.
TEST(JournalMapTest, CoordinatesPerResolutionPair) {
  const struct {
    uint16_t journal, device;
    int64_t v;
    int64_t device_of;  // MulDiv(v, device, journal)
    bool dropped;
    int64_t first, last;  // device pixels the journal pixel covers
  } rows[] = {
      {720, 360, 0, 0, false, 0, 1},
      {720, 360, 1, 1, true, 1, 1},  // 0.5 rounds up, but the pixel is dropped
      {720, 360, 2, 1, false, 1, 2},
      {720, 360, 3, 2, true, 2, 2},  // 1.5
      {720, 360, 721, 361, true, 361, 361},
      {720, 360, 722, 361, false, 361, 362},
      {720, 360, -2, -1, false, -1, 0},
      // Going up, a journal pixel covers the device pixels up to the next one's.
      {360, 720, 0, 0, false, 0, 2},
      {360, 720, 1, 2, false, 2, 4},
      {360, 720, 359, 718, false, 718, 720},
      {360, 720, 360, 720, false, 720, 722},
      {600, 360, 1, 1, true, 1, 1},  // 0.6
      {600, 360, 2, 1, false, 1, 2},   // 1.2
      {600, 360, 3, 2, false, 2, 3},   // 1.8
      {600, 360, 4, 2, true, 2, 2},    // 2.4
      {600, 360, 7, 4, false, 4, 5},   // 4.2
      {600, 360, 605, 363, false, 363, 364},
      {360, 1440, 5, 20, false, 20, 24},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.journal << " -> " << r.device << " v " << r.v);
    JournalMap map(r.journal, r.device);
    EXPECT_EQ(map.DeviceOf(r.v), r.device_of);
    EXPECT_EQ(map.Dropped(r.v), r.dropped);
    const JournalMap::Range c = map.Cover(r.v);
    EXPECT_EQ(c.first, r.first);
    EXPECT_EQ(c.last, r.last);
  }
}

// Over several inches the covers of the journal pixels tile the device
// pixels: none is left out, none is covered twice.
TEST(JournalMapTest, CoversTileTheDeviceLine) {
  const std::pair<uint16_t, uint16_t> pairs[] = {{720, 360}, {360, 720}, {600, 360}, {360, 600}, {1440, 360},
                                                 {360, 1440}, {720, 300}, {300, 720}, {600, 600}, {5760, 720}};
  for (auto [j, d] : pairs) {
    SCOPED_TRACE(::testing::Message() << j << " -> " << d);
    JournalMap map(j, d);
    int64_t next = 0;
    for (int64_t v = 0; v < 3 * j; ++v) {
      const JournalMap::Range c = map.Cover(v);
      if (c.first == c.last) continue;
      ASSERT_EQ(c.first, next) << "journal " << v;
      next = c.last;
    }
    EXPECT_EQ(next, 3 * d);
    // A run of journal pixels covers the device run DeviceSpan names.
    std::mt19937 rng(j * 31 + d);
    for (int n = 0; n < 200; ++n) {
      const int64_t a = std::uniform_int_distribution<int64_t>(0, 3 * j)(rng);
      const int64_t b = a + std::uniform_int_distribution<int64_t>(1, j)(rng);
      int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (int64_t v = a; v < b; ++v) {
        const JournalMap::Range c = map.Cover(v);
        if (c.first < c.last) lo = std::min(lo, c.first), hi = std::max(hi, c.last);
      }
      const JournalMap::Range span = map.DeviceSpan(a, b);
      if (lo == INT64_MAX) {
        EXPECT_EQ(span.first, span.last) << a << ".." << b;
      } else {
        EXPECT_EQ(span.first, lo) << a << ".." << b;
        EXPECT_EQ(span.last, hi) << a << ".." << b;
      }
    }
    // MulDiv agrees with the 64-bit rounding where both can answer.
    for (int v : {0, 1, 7, 359, 1000, -3, -1000})
      EXPECT_EQ(map.DeviceOf(v), MulDiv(v, d, j)) << v;
  }
}

TEST(JournalMapTest, JournalBandOfADeviceBand) {
  const struct {
    uint16_t journal, device;
    int64_t first, last;    // device rows
    int64_t jfirst, jlast;  // the journal rows whose covers meet them
  } cases[] = {
      // Journal 127 lands on device 64 (63.5 rounds up) but is dropped;
      // 254 is the last journal row on device row 127.
      {720, 360, 64, 128, 127, 255},
      {360, 720, 64, 128, 32, 64},
      // A band starting inside a journal pixel's cover takes that pixel:
      // journal 32 covers device rows 64 and 65.
      {360, 720, 65, 128, 32, 64},
      {600, 360, 0, 32, 0, 53},  // 53 x 0.6 = 31.8 -> 32
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.journal << " -> " << c.device << " rows " << c.first);
    JournalMap map(c.journal, c.device);
    const JournalMap::Range r = map.JournalRange(c.first, c.last);
    EXPECT_EQ(r.first, c.jfirst);
    EXPECT_EQ(r.last, c.jlast);
  }
}

TEST(ResampledSurfaceTest, CreateSizesColoursAndEscapes) {
  std::vector<uint8_t> buffer(StrideOf(24, 5) * 2);
  // Grey surfaces are 24-bit bands too.
  for (int16_t bpp : {int16_t{24}, int16_t{0}}) {
    SurfaceFormat f{kFormatConverting, bpp, 720, 5, 2, 360};
    PmpHandle* h = PmpCreate(&f, nullptr, BandBuffer{buffer.data(), buffer.size()});
    ASSERT_NE(h, nullptr) << bpp;
    EXPECT_NE(dynamic_cast<ResampledRgbSurface*>(h->surface), nullptr);
    PmpDelete(h);
  }
  for (const SurfaceFormat& f : {SurfaceFormat{kFormatConverting, 8, 720, 5, 2, 360},
                                 SurfaceFormat{kFormatConverting, 24, 0, 5, 2, 360},
                                 SurfaceFormat{kFormatConverting, 24, 720, 5, 3, 360}})  // buffer too short
    EXPECT_EQ(PmpCreate(&f, nullptr, BandBuffer{buffer.data(), buffer.size()}), nullptr);

  // Sizes by MulDiv: 4800 x 255 at 720 -> 360 is 2400 x 128 (127.5 rounds up).
  const struct {
    uint16_t journal, device;
    int32_t width, height, scaled_w, scaled_h;
  } sizes[] = {{720, 360, 4800, 255, 2400, 128}, {360, 720, 4800, 255, 9600, 510}, {600, 360, 1000, 7, 600, 4}};
  for (const auto& s : sizes) {
    SurfaceFormat f{kFormatConverting, 24, s.journal, s.width, s.height, s.device};
    PmpHandle* h = PmpCreate(&f, nullptr, BandBuffer{});
    ASSERT_NE(h, nullptr);
    int32_t out[2] = {};
    EXPECT_EQ(h->surface->GetSize(out), 8u);
    EXPECT_EQ(out[0], s.scaled_w);
    EXPECT_EQ(out[1], s.scaled_h);
    EXPECT_EQ(h->surface->GetSize(nullptr), 0u);
    PmpDelete(h);
  }

  ResampledBand grey(720, 360, 5, 3, 0, /*grey=*/true);
  EXPECT_EQ(grey.surface().ColorInfo(0x0000FF, nullptr), 76u * 0x010101u);
  ResampledBand colour(720, 360, 5, 3);
  EXPECT_EQ(colour.surface().ColorInfo(0x0000FF, nullptr), 0x0000FFu);
  // Brushes keep repeat factor 1 whatever the journal resolution; the grey
  // surface realises grey colours.
  LogicalBrush logical{kBrushSolid, 0x0000FF, 0, 0, nullptr};
  PhysicalBrush brush{};
  EXPECT_EQ(PmpRealizeObject(grey.handle(), kObjBrush, &logical, &brush, nullptr), kRealizedSolid);
  EXPECT_EQ(brush.repeat_x, 1);
  EXPECT_EQ(brush.repeat_y, 1);
  EXPECT_EQ(brush.colour, 76u * 0x010101u);

  // Clearing fills the rows of a 24-bit band, also for grey colours:
  // stride 16 x 3 rows.
  std::fill(grey.buffer().data(), grey.buffer().data() + grey.buffer().size(), 0);
  EXPECT_EQ(PmpControl(grey.handle(), kPmpEscClearBand, nullptr, nullptr), 1u);
  EXPECT_EQ(grey.buffer().size(), 48u);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(grey.buffer().data()[i], 0xFF) << i;
  EXPECT_TRUE(grey.buffer().CanariesIntact());
}

TEST(ResampledSurfaceTest, PixelLandsOnOneDevicePoint) {
  const RECT clip{0, 0, 10000, 10000};
  const DrawMode copy = MakeDrawMode();
  ResampledBand band(720, 360, 8, 4, /*top=*/10);
  // Journal (5, 23): device (MulDiv(5) = 3, MulDiv(23) = 12), row 2 of the band.
  EXPECT_EQ(PmpPixel(band.handle(), 5, 23, 0x102030, &copy, &clip), 0u);
  // Band byte 0 takes bits 16-23 of the colour.
  EXPECT_EQ(band.At(3, 2)[0], 0x10);
  EXPECT_EQ(band.At(3, 2)[1], 0x20);
  EXPECT_EQ(band.At(3, 2)[2], 0x30);
  EXPECT_EQ(PmpPixel(band.handle(), 5, 23, 0, nullptr, &clip), 0x302010u);
  // Journal row 27 lands on device row 14, the band's bottom edge: outside.
  const std::vector<uint8_t> before = band.buffer().Bytes();
  EXPECT_EQ(PmpPixel(band.handle(), 5, 27, 0, &copy, &clip), 0u);
  EXPECT_EQ(PmpPixel(band.handle(), 15, 20, 0, &copy, &clip), 0u);  // device column 8
  EXPECT_EQ(band.buffer().Bytes(), before);

  // Grey: pure blue drawn leaves 255 x 11 / 100 = 28 in every byte.
  ResampledBand grey(720, 360, 4, 2, 0, true);
  EXPECT_EQ(PmpPixel(grey.handle(), 2, 2, 0xFF0000, &copy, &clip), 0u);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(grey.At(1, 1)[b], 28);
}

class ResampledBltTest : public ::testing::TestWithParam<Path> {};

// Device columns of row 0 that differ from white, as a string of 'x' and '.'.
std::string RowMarks(ResampledBand& b, int width, int y) {
  std::string s;
  for (int x = 0; x < width; ++x) s += (b.At(x, y)[0] != 0xFF || b.At(x, y)[1] != 0xFF || b.At(x, y)[2] != 0xFF) ? 'x' : '.';
  return s;
}

TEST_P(ResampledBltTest, OneJournalPixelLines) {
  const DrawMode dm = MakeDrawMode();
  const PhysicalBrush black = SolidBrush(0);
  const struct {
    uint16_t journal, device;
    int32_t x;  // journal column of a one-pixel-wide vertical line
    const char* row;
  } cases[] = {
      {720, 360, 6, "...x...."},  // even: device column 3
      {720, 360, 7, "........"},  // odd: dropped
      {360, 720, 3, "......xx"},  // covers device columns 6 and 7
      {600, 360, 2, ".x......"},
      {600, 360, 4, "........"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.journal << " -> " << c.device << " column " << c.x);
    ResampledBand band(c.journal, c.device, 8, 2, 0, false, GetParam());
    EXPECT_EQ(PmpBitBlt(band.handle(), c.x, 0, nullptr, 0, 0, 1, 8, kPatCopy, &black, &dm, &kNoClip), 1u);
    EXPECT_EQ(RowMarks(band, 8, 0), c.row);
    EXPECT_EQ(RowMarks(band, 8, 1), c.row);
    EXPECT_TRUE(band.buffer().CanariesIntact());
  }
}

TEST_P(ResampledBltTest, SourcePixelsThroughTheMap) {
  // 720 -> 360: device pixel i shows journal pixel 2i of the source.
  ResampledBand band(720, 360, 4, 2, 0, false, GetParam());
  TestBitmap src = TestBitmap::Packed(8, 4, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) src.Row(y)[3 * x] = static_cast<uint8_t>(10 * y + x);  // red
  const DrawMode dm = MakeDrawMode();
  PmpBitBlt(band.handle(), 0, 0, &src.bitmap, 0, 0, 8, 4, kSrcCopy, nullptr, &dm, &kNoClip);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(band.At(x, y)[2], 10 * (2 * y) + 2 * x) << x << "," << y;

  // A monochrome source keeps the drawing mode's colours on a grey band; a
  // colour source is one grey byte per pixel there.
  ResampledBand grey(360, 720, 4, 2, 0, true, GetParam());
  TestBitmap mono = TestBitmap::Packed(2, 1, 1);
  mono.Row(0)[0] = 0x80;  // set, clear
  const DrawMode red_on_blue = MakeDrawMode(/*background=*/0x0000FF, /*text=*/0xFF0000);
  PmpBitBlt(grey.handle(), 0, 0, &mono.bitmap, 0, 0, 2, 1, kSrcCopy, nullptr, &red_on_blue, &kNoClip);
  const uint8_t want[4][3] = {{0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(0, std::memcmp(grey.At(x, 0), want[x], 3)) << x;
  TestBitmap bytes = TestBitmap::Packed(2, 1, 8);
  bytes.Row(0)[0] = 0x40, bytes.Row(0)[1] = 0x90;
  PmpBitBlt(grey.handle(), 0, 0, &bytes.bitmap, 0, 0, 2, 1, kSrcCopy, nullptr, &dm, &kNoClip);
  for (int x = 0; x < 4; ++x)
    for (int b = 0; b < 3; ++b) EXPECT_EQ(grey.At(x, 0)[b], x < 2 ? 0x40 : 0x90) << x;
}

TEST_P(ResampledBltTest, PatternIsAnchoredAtSheetDevicePixels) {
  // The band starts at device row 36: its first row shows pattern row
  // 36 mod 8 = 4, as the same sheet drawn in one band would.
  ResampledBand band(720, 360, 8, 4, 36, false, GetParam());
  TestBitmap bits = TestBitmap::Packed(8, 8, 24);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) bits.Row(r)[3 * k] = static_cast<uint8_t>(r * 8 + k);
  LogicalBrush logical{kBrushPattern, 0, 0, 0, &bits.bitmap};
  PhysicalBrush brush;
  ASSERT_EQ(PmpRealizeObject(band.handle(), kObjBrush, &logical, &brush, nullptr), kRealized);
  const DrawMode dm = MakeDrawMode();
  PmpBitBlt(band.handle(), 0, 72, nullptr, 0, 0, 16, 8, kPatCopy, &brush, &dm, &kNoClip);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(band.At(x, y)[2], ((36 + y) % 8) * 8 + x) << x << "," << y;
}

TEST_P(ResampledBltTest, SourcesAreReadOnlyWhereTheirBytesAre) {
  ResampledBand band(360, 720, 40, 8, 0, false, GetParam());
  // Rows shorter than the width and a buffer shorter than the rows.
  TestBitmap short_rows(20, 4, 24, 9, 9 * 2 + 4);
  std::mt19937 rng(5);
  short_rows.Randomize(rng);
  const DrawMode dm = MakeDrawMode();
  for (int32_t sx : {-5, 0, 2})
    PmpBitBlt(band.handle(), 0, 0, &short_rows.bitmap, sx, -1, 20, 4, 0x00B8074A, nullptr, &dm, &kNoClip);
  // Three readable pixels in row 0 and row 1 of the source, each two device
  // pixels wide; source x 2 starts past them.
  int touched = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 40; ++x) touched += band.At(x, y)[0] != 0xFF || band.At(x, y)[1] != 0xFF || band.At(x, y)[2] != 0xFF;
  EXPECT_LE(touched, 2 * 2 * 2 * 6);
  EXPECT_TRUE(band.buffer().CanariesIntact());
}

INSTANTIATE_TEST_SUITE_P(Paths, ResampledBltTest, ::testing::Values(Path::Fast, Path::Generic), PathName);

uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

int Uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// The fast walk against the reference walk on random calls: random pairs
// of resolutions, bands, offsets, codes, sources and brushes.
void RunResampledIteration(uint32_t seed, uint32_t iter) {
  std::mt19937 rng(seed * 7919u + iter);
  static constexpr uint16_t kRes[] = {300, 360, 600, 720, 1440};
  const uint16_t j = kRes[Uniform(rng, 0, 4)], d = kRes[Uniform(rng, 0, 4)];
  const int width = Uniform(rng, 1, 90), height = Uniform(rng, 1, 12), top = Uniform(rng, 0, 50);
  const bool grey = Uniform(rng, 0, 3) == 0;
  ResampledBand fast(j, d, width, height, top, grey, Path::Fast);
  ResampledBand reference(j, d, width, height, top, grey, Path::Generic);
  ASSERT_NE(fast.handle(), nullptr);
  for (size_t i = 0; i < fast.buffer().size(); ++i) fast.buffer().data()[i] = static_cast<uint8_t>(rng());
  std::copy(fast.buffer().data(), fast.buffer().data() + fast.buffer().size(), reference.buffer().data());
  const int32_t offset[2] = {Uniform(rng, -20, 20), Uniform(rng, -20, 20)};
  PmpControl(fast.handle(), kPmpEscSetOffset, offset, nullptr);
  PmpControl(reference.handle(), kPmpEscSetOffset, offset, nullptr);

  static constexpr uint8_t kCodes[] = {0x00, 0xFF, 0x55, 0x5A, 0xF0, 0xCC, 0x66, 0x88, 0xC0, 0xE2, 0xFB, 0xB8};
  const uint32_t index = Uniform(rng, 0, 1) ? kCodes[Uniform(rng, 0, 11)] : Uniform(rng, 0, 255);
  uint32_t rop = index << 16;
  if (Uniform(rng, 0, 19) == 0) rop |= 0x01000000;
  const int kind = Uniform(rng, 0, 2);
  const int sw = Uniform(rng, 1, 120), sh = Uniform(rng, 1, 30);
  const int sbpp = kind == 1 ? 1 : (grey && Uniform(rng, 0, 1) ? 8 : 24);
  int bpr = (sw * sbpp + 7) / 8 + Uniform(rng, 0, 3);
  size_t size = static_cast<size_t>(bpr) * sh;
  if (Uniform(rng, 0, 9) == 0) size = Uniform(rng, 0, static_cast<int>(size));
  TestBitmap src(sw, sh, sbpp, bpr, size);
  src.Randomize(rng);
  PhysicalBrush brush{};
  const int brush_kind = Uniform(rng, 0, 3);
  if (brush_kind == 0) brush = SolidBrush(rng() & 0xFFFFFF);
  if (brush_kind >= 1) {
    brush.style = brush_kind == 1 ? kBrushHatched : kBrushPattern;
    brush.pattern_depth = brush_kind == 3 ? 1 : 24;
    brush.repeat_x = brush.repeat_y = 1;
    for (auto& v : brush.pattern) v = rng() & (Uniform(rng, 0, 1) ? 0xFFFFFFFF : 0x00FFFFFF);
  }
  const DrawMode dm = MakeDrawMode(rng() & 0xFFFFFF, rng() & 0xFFFFFF, Uniform(rng, 1, 2));
  const RECT clip = Uniform(rng, 0, 1) ? kNoClip
                                       : RECT{Uniform(rng, -10, 60), Uniform(rng, 0, 150), Uniform(rng, 0, 200),
                                              Uniform(rng, 0, 200)};
  const int32_t x = Uniform(rng, -20, 150), y = Uniform(rng, 0, 150);
  const int32_t w = Uniform(rng, -2, 120), h = Uniform(rng, -2, 40);
  const int32_t sx = Uniform(rng, -10, 40), sy = Uniform(rng, -5, 10);
  const DeviceBitmap* source = kind == 0 ? nullptr : &src.bitmap;
  const PhysicalBrush* b = Uniform(rng, 0, 9) == 0 ? nullptr : &brush;
  PmpBitBlt(fast.handle(), x, y, source, sx, sy, w, h, rop, b, &dm, &clip);
  PmpBitBlt(reference.handle(), x, y, source, sx, sy, w, h, rop, b, &dm, &clip);
  ASSERT_EQ(fast.buffer().Bytes(), reference.buffer().Bytes())
      << "SEED=" << seed << " ITER=" << iter << " " << j << "->" << d << " code " << std::hex << rop;
  ASSERT_TRUE(fast.buffer().CanariesIntact() && reference.buffer().CanariesIntact());
}

// Every code and every form of the copy's row gather.
class ResampledDifferentialTest : public GatherLevelTest {};

TEST_P(ResampledDifferentialTest, FastWalkEqualsReference) {
  const uint32_t seed = EnvOr("SEED", 24);
  if (std::getenv("ITER")) {
    RunResampledIteration(seed, EnvOr("ITER", 0));
    return;
  }
  for (uint32_t iter = 0; iter < 3000; ++iter) {
    RunResampledIteration(seed, iter);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// SRCCOPY of 24-bit sources, whose fast form gathers whole device rows
// straight from the source: wide blocks over many pairs of resolutions,
// sources sized exactly (so that a read past them is caught by the address
// sanitizer) and cut by the call at either end.
void RunCopyIteration(uint32_t seed, uint32_t iter) {
  std::mt19937 rng(seed * 104729u + iter);
  static constexpr uint16_t kRes[] = {300, 360, 400, 600, 720, 1200, 1440};
  const uint16_t j = kRes[Uniform(rng, 0, 6)], d = kRes[Uniform(rng, 0, 6)];
  const int width = Uniform(rng, 1, 300), height = Uniform(rng, 1, 9), top = Uniform(rng, 0, 40);
  ResampledBand fast(j, d, width, height, top, false, Path::Fast);
  ResampledBand reference(j, d, width, height, top, false, Path::Generic);
  ASSERT_NE(fast.handle(), nullptr);
  for (size_t i = 0; i < fast.buffer().size(); ++i) fast.buffer().data()[i] = static_cast<uint8_t>(rng());
  std::copy(fast.buffer().data(), fast.buffer().data() + fast.buffer().size(), reference.buffer().data());
  const int32_t offset[2] = {Uniform(rng, -30, 30), Uniform(rng, -10, 10)};
  PmpControl(fast.handle(), kPmpEscSetOffset, offset, nullptr);
  PmpControl(reference.handle(), kPmpEscSetOffset, offset, nullptr);
  const int sw = Uniform(rng, 1, 700), sh = Uniform(rng, 1, 40);
  TestBitmap src = TestBitmap::Packed(sw, sh, 24, Uniform(rng, 0, 1) ? 0 : Uniform(rng, 1, 5));
  src.Randomize(rng);
  const DrawMode dm = MakeDrawMode();
  const RECT clip = Uniform(rng, 0, 2) ? kNoClip
                                       : RECT{Uniform(rng, -10, 200), Uniform(rng, 0, 60), Uniform(rng, 0, 800),
                                              Uniform(rng, 0, 200)};
  const int32_t x = Uniform(rng, -40, 100), y = Uniform(rng, 0, 100);
  const int32_t w = Uniform(rng, 1, 800), h = Uniform(rng, 1, 60);
  const int32_t sx = Uniform(rng, -20, 60), sy = Uniform(rng, -5, 10);
  PmpBitBlt(fast.handle(), x, y, &src.bitmap, sx, sy, w, h, kSrcCopy, nullptr, &dm, &clip);
  PmpBitBlt(reference.handle(), x, y, &src.bitmap, sx, sy, w, h, kSrcCopy, nullptr, &dm, &clip);
  ASSERT_EQ(fast.buffer().Bytes(), reference.buffer().Bytes())
      << "SEED=" << seed << " ITER=" << iter << " " << j << "->" << d;
  ASSERT_TRUE(fast.buffer().CanariesIntact() && reference.buffer().CanariesIntact());
}

TEST_P(ResampledDifferentialTest, FastCopyEqualsReference) {
  // Whole sources copied, so that the last row's last pixels are read.
  for (const auto& [j, d] : {std::pair<uint16_t, uint16_t>{720, 360}, {600, 360}, {360, 720}, {1440, 600}}) {
    SCOPED_TRACE(::testing::Message() << j << " -> " << d);
    for (const int width : {97, 98, 99, 100}) {
      const int height = 5;
      const int sw = static_cast<int>(int64_t{width} * j / d), sh = static_cast<int>(int64_t{height} * j / d);
      TestBitmap src = TestBitmap::Packed(sw, sh, 24);
      std::mt19937 rng(j + d);
      src.Randomize(rng);
      ResampledBand fast(j, d, width, height, 0, false, Path::Fast);
      ResampledBand reference(j, d, width, height, 0, false, Path::Generic);
      const DrawMode dm = MakeDrawMode();
      PmpBitBlt(fast.handle(), 0, 0, &src.bitmap, 0, 0, sw, sh, kSrcCopy, nullptr, &dm, &kNoClip);
      PmpBitBlt(reference.handle(), 0, 0, &src.bitmap, 0, 0, sw, sh, kSrcCopy, nullptr, &dm, &kNoClip);
      EXPECT_EQ(fast.buffer().Bytes(), reference.buffer().Bytes()) << width;
    }
  }
  const uint32_t seed = EnvOr("SEED", 25);
  if (std::getenv("ITER")) {
    RunCopyIteration(seed, EnvOr("ITER", 0));
    return;
  }
  for (uint32_t iter = 0; iter < 1500; ++iter) {
    RunCopyIteration(seed, iter);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// One surface drawing copy after copy: the column list and the row plan
// kept from one call must never serve a call they do not fit (another
// source column, block, band offset or source), and calls over the same
// columns must still draw their own rows.
TEST_P(ResampledDifferentialTest, CopiesInSequenceOnOneSurface) {
  for (const auto& [j, d] : {std::pair<uint16_t, uint16_t>{720, 360}, {600, 360}, {360, 720}}) {
    SCOPED_TRACE(::testing::Message() << j << " -> " << d);
    ResampledBand fast(j, d, 150, 12, 4, false, Path::Fast);
    ResampledBand reference(j, d, 150, 12, 4, false, Path::Generic);
    std::mt19937 rng(j * 3 + d);
    TestBitmap a = TestBitmap::Packed(400, 40, 24), b = TestBitmap::Packed(400, 40, 24, 3);
    a.Randomize(rng);
    b.Randomize(rng);
    const DrawMode dm = MakeDrawMode();
    struct Call {
      const TestBitmap* source;
      int32_t x, y, w, h, sx, sy, offset_x;
    };
    const Call calls[] = {
        {&a, 0, 0, 300, 30, 0, 0, 0},    // the whole band
        {&a, 0, 10, 300, 9, 0, 20, 0},   // same columns, other rows
        {&b, 0, 3, 300, 9, 0, 5, 0},     // same columns, other source
        {&a, 0, 3, 300, 9, 7, 5, 0},     // same columns, other source column
        {&a, 5, 3, 300, 9, 7, 5, 0},     // other block
        {&a, 10, 3, 100, 9, 7, 5, 0},    // a narrow block
        {&a, 20, 3, 100, 9, 7, 5, 0},    // as wide, further right
        {&a, 20, 3, 100, 9, 7, 5, -3},   // other band offset
        {&a, 20, 3, 101, 9, 7, 5, -3},   // one column more
        {&b, 20, 3, 101, 9, 7, 5, -3},
    };
    for (const Call& c : calls) {
      const int32_t offset[2] = {c.offset_x, 0};
      PmpControl(fast.handle(), kPmpEscSetOffset, offset, nullptr);
      PmpControl(reference.handle(), kPmpEscSetOffset, offset, nullptr);
      PmpBitBlt(fast.handle(), c.x, c.y, &c.source->bitmap, c.sx, c.sy, c.w, c.h, kSrcCopy, nullptr, &dm, &kNoClip);
      PmpBitBlt(reference.handle(), c.x, c.y, &c.source->bitmap, c.sx, c.sy, c.w, c.h, kSrcCopy, nullptr, &dm,
                &kNoClip);
      ASSERT_EQ(fast.buffer().Bytes(), reference.buffer().Bytes()) << "call at " << c.x << "," << c.y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ResampledDifferentialTest, RASTER_ALL_GATHER_LEVELS);

// ---------------------------------------------------------------------------
// StretchDIBits

TEST(ResampledStretchTest, CopyAndDarkenThroughTheMap) {
  // A 4 x 2 DIB 1:1 at journal (0, 0), 720 -> 360: device (x, 0) shows
  // journal pixel (2x, 0), the DIB's top row (bottom-up row 1).
  TestDib dib(4, 2);
  for (int x = 0; x < 4; ++x) {
    dib.Set24(x, 1, static_cast<uint8_t>(100 + x), 0, 0);
    dib.Set24(x, 0, static_cast<uint8_t>(200 + x), 0, 0);
  }
  const DrawMode dm = MakeDrawMode();
  const RECT clip{0, 0, 1000, 1000};
  ResampledBand band(720, 360, 4, 2);
  EXPECT_EQ(PmpStretchDIBits(band.handle(), 0, 0, 0, 4, 2, 0, 0, 4, 2, dib.Bits(), dib.Info(), 0, kSrcCopy, nullptr,
                             &dm, &clip),
            1u);
  EXPECT_EQ(band.At(0, 0)[2], 100);
  EXPECT_EQ(band.At(1, 0)[2], 102);
  EXPECT_EQ(band.At(2, 0)[2], 0xFF);  // past the image
  EXPECT_EQ(band.At(0, 1)[2], 0xFF);  // journal row 1 is dropped

  // 360 -> 720: each journal pixel fills its 2 x 2 device pixels.
  ResampledBand up(360, 720, 8, 4);
  PmpStretchDIBits(up.handle(), 0, 0, 0, 4, 2, 0, 0, 4, 2, dib.Bits(), dib.Info(), 0, kSrcCopy, nullptr, &dm, &clip);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(up.At(x, y)[2], (y < 2 ? 100 : 200) + x / 2) << x << "," << y;

  // Darkening keeps the smaller byte: over black the band stays black.
  ResampledBand dark(360, 720, 8, 4);
  for (int x = 0; x < 8; ++x) dark.At(x, 0)[2] = 0;
  PmpStretchDIBits(dark.handle(), 0, 0, 0, 4, 2, 0, 0, 4, 2, dib.Bits(), dib.Info(), 0, kPmpRopDarken, nullptr, &dm,
                   &clip);
  EXPECT_EQ(dark.At(0, 0)[2], 0);
  EXPECT_EQ(dark.At(0, 2)[2], 200);
  EXPECT_EQ(dark.At(0, 2)[0], 0);  // blue 0 in the image
  // Other codes above every ROP3 code draw nothing.
  ResampledBand other(360, 720, 8, 4);
  PmpStretchDIBits(other.handle(), 0, 0, 0, 4, 2, 0, 0, 4, 2, dib.Bits(), dib.Info(), 0, 0x02000000, nullptr, &dm,
                   &clip);
  EXPECT_EQ(other.Pixels(), std::vector<uint8_t>(8 * 4 * 3, 0xFF));
  EXPECT_TRUE(up.buffer().CanariesIntact() && dark.buffer().CanariesIntact());
}

TEST(ResampledStretchTest, GreyTriplesAndOtherCodes) {
  TestDib dib(2, 1);
  dib.Set24(0, 0, 255, 0, 0);  // red: grey 76
  dib.Set24(1, 0, 0, 0, 255);  // blue: grey 28
  const DrawMode dm = MakeDrawMode();
  const RECT clip{0, 0, 1000, 1000};
  ResampledBand grey(360, 720, 4, 2, 0, true);
  PmpStretchDIBits(grey.handle(), 0, 0, 0, 2, 1, 0, 0, 2, 1, dib.Bits(), dib.Info(), 0, kSrcCopy, nullptr, &dm, &clip);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(grey.At(1, 1)[b], 76);
    EXPECT_EQ(grey.At(2, 0)[b], 28);
  }
  // SRCINVERT through the surface's own block transfer: white ^ grey.
  PmpStretchDIBits(grey.handle(), 0, 0, 0, 2, 1, 0, 0, 2, 1, dib.Bits(), dib.Info(), 0, kSrcInvert, nullptr, &dm,
                   &clip);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(grey.At(0, 0)[b], 76 ^ 76);
    EXPECT_EQ(grey.At(3, 1)[b], 28 ^ 28);
  }
  // The page offset is in journal units and restored after the call.
  ResampledBand colour(720, 360, 4, 2);
  const int32_t offset[2] = {2, 0};
  PmpControl(colour.handle(), kPmpEscSetOffset, offset, nullptr);
  PmpStretchDIBits(colour.handle(), 0, 0, 0, 2, 1, 0, 0, 2, 1, dib.Bits(), dib.Info(), 0, kSrcInvert, nullptr, &dm,
                   &clip);
  EXPECT_EQ(colour.surface().offset_x(), 2);
  // Journal 2 is device 1: white ^ red there.
  EXPECT_EQ(colour.At(1, 0)[2], 0x00);
  EXPECT_EQ(colour.At(1, 0)[0], 0xFF);
  EXPECT_EQ(colour.At(0, 0)[2], 0xFF);
  // SetDIBitsToDevice is the same stretch 1:1.
  ResampledBand set(720, 360, 4, 2);
  PmpSetDIBitsToDevice(set.handle(), 0, 0, 0, 1, &clip, &dm, dib.Bits(), dib.Info(), 0);
  EXPECT_EQ(set.At(0, 0)[2], 255);
  EXPECT_EQ(set.At(1, 0)[2], 0xFF);  // journal 1 is dropped, journal 2 past the image
}

}  // namespace
}  // namespace raster::testing
