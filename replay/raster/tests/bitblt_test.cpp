// Block transfers: byte order, monochrome colours, pattern anchoring,
// clipping and the inputs from the job's files that must be cut or refused.
// Every case runs on the fast paths and on the generic evaluator.
#include <climits>

#include "band_fixture.h"

namespace raster::testing {
namespace {

// Draws with PmpBitBlt into small in-memory bands and checks the bytes that result. Every test
// builds its bands with GetParam(), so the instantiation at the end holds both paths to the same
// expectations. Where a test asks which pixels were drawn, it fills the band with a known value
// first; Touched then reduces the changed pixels to one rectangle and Same compares it with the
// expected one. The call answers 1 even in the cases that draw nothing, so only the pixels tell a
// drawn case from a refused one.
class BitBltTest : public ::testing::TestWithParam<Path> {
 protected:
  // Pixels of a band that differ from the fill value, as a bounding box.
  static RECT Touched(TestBand& tb, int width, int height, uint8_t fill) {
    // The box starts inside out, so the first differing pixel sets all four sides. Right and
    // bottom are exclusive: a single changed pixel at (3, 2) gives {3, 2, 4, 3}.
    RECT r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int b = 0; b < tb.bytes(); ++b)
          if (tb.At(x, y)[b] != fill) {
            r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
            r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
          }
    // An untouched band answers the all-zero rectangle, which is what the case tables give for
    // "nothing drawn".
    return r.left == INT_MAX ? RECT{0, 0, 0, 0} : r;
  }
  static bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

TEST_P(BitBltTest, ColourSourceBytesAreReversedIntoTheBand) {
  TestBand tb(24, 6, 2, 0, 0, GetParam());
  TestBitmap src = TestBitmap::Packed(6, 2, 24);
  for (int x = 0; x < 6; ++x) {
    // Three different values, so that a swap of any two channels shows; equal bytes would pass in
    // either order.
    src.Row(0)[3 * x] = 10, src.Row(0)[3 * x + 1] = 20, src.Row(0)[3 * x + 2] = 30;
  }
  const DrawMode dm = MakeDrawMode();
  EXPECT_EQ(PmpBitBlt(tb.handle(), 0, 0, &src.bitmap, 0, 0, 6, 1, kSrcCopy, nullptr, &dm, &kNoClip), 1u);
  for (int x = 0; x < 6; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(tb.At(x, 0)[0], 30);
    EXPECT_EQ(tb.At(x, 0)[1], 20);
    EXPECT_EQ(tb.At(x, 0)[2], 10);
  }
  EXPECT_TRUE(tb.CanariesIntact());
}

TEST_P(BitBltTest, MonochromeBitsTakeTheDrawingModeColours) {
  // Wide enough for the row-at-once path, and from an odd source column.
  for (int source_x : {0, 3}) {
    SCOPED_TRACE(source_x);
    TestBand tb(24, 100, 1, 0, 0, GetParam());
    TestBitmap src = TestBitmap::Packed(112, 1, 1);
    // 0xAA is 10101010 with the leftmost pixel in the high bit, so even source columns are set and
    // odd ones clear. The 14 bytes hold 112 columns, enough for 3 + 100.
    for (int i = 0; i < 14; ++i) src.Row(0)[i] = 0xAA;  // set, clear, set, ...
    const DrawMode dm = MakeDrawMode(/*background=*/0x0000FF, /*text=*/0x00FF0000);
    PmpBitBlt(tb.handle(), 0, 0, &src.bitmap, source_x, 0, 100, 1, kSrcCopy, nullptr, &dm, &kNoClip);
    for (int x = 0; x < 100; ++x) {
      SCOPED_TRACE(x);
      const bool set = ((source_x + x) % 2) == 0;
      // A set bit takes the background colour and a clear bit the text colour. With source_x 3,
      // band pixel 0 reads column 3, a clear bit, and must be the blue text colour: 255, 0, 0 in
      // band order.
      const uint8_t want[3] = {static_cast<uint8_t>(set ? 0 : 255), 0, static_cast<uint8_t>(set ? 255 : 0)};
      EXPECT_EQ(0, std::memcmp(tb.At(x, 0), want, 3));
    }
  }
}

TEST_P(BitBltTest, PatternIsAnchoredAtTheSheetsOrigin) {
  // 720 dpi: a 16 x 16 pattern (cell value r * 8 + k covers 2 x 2 pixels).
  // A band at sheet (4, 40) starts inside the pattern: sheet row 40 is pattern
  // row 40 mod 16 = 8, cell row 4; sheet column 4 is cell column 2.
  TestBand tb(24, 16, 4, 4, 40, GetParam(), 720);
  TestBitmap bits = TestBitmap::Packed(8, 8, 24);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) bits.Row(r)[3 * k] = static_cast<uint8_t>(r * 8 + k);  // red = index
  LogicalBrush logical{kBrushPattern, 0, 0, 0, &bits.bitmap};
  PhysicalBrush brush;
  ASSERT_EQ(PmpRealizeObject(tb.handle(), kObjBrush, &logical, &brush, nullptr), kRealized);
  const DrawMode dm = MakeDrawMode();
  // PATCOPY (its own row path) and a code that goes through the evaluator
  // loop (P | D over a black band) must agree.
  for (uint32_t rop : {kPatCopy, 0xFA0089u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << rop);
    // Without this fill the second code would start from the first one's result, and a call that
    // drew nothing would still pass. Black also makes P | D equal to P.
    tb.Fill(0);
    PmpBitBlt(tb.handle(), 4, 40, nullptr, 0, 0, 16, 4, rop, &brush, &dm, &kNoClip);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // The index was stored in the source's first byte, which lands in the band's third. Pixel
        // (0, 0) expects 4 * 8 + 2 = 34; at x = 12 the column is (2 + 6) % 8 = 0, so the pattern
        // wraps and the value is 32.
        EXPECT_EQ(tb.At(x, y)[2], (4 + y / 2) * 8 + (2 + x / 2) % 8);
      }
  }
}

// A hollow brush stops every code that counts as using the pattern, even one whose bits 16-23
// alone would need no brush, as 0x01000000 shows. A code that reads only the source still draws
// with it.
TEST_P(BitBltTest, PatternOperationsNeedABrushToPaint) {
  const PhysicalBrush hollow = HollowBrush();
  const DrawMode dm = MakeDrawMode();
  TestBitmap src = TestBitmap::Packed(4, 4, 8);
  const struct {
    uint32_t rop;
    const DeviceBitmap* source;
    bool draws;
  } cases[] = {
      {kNotSrcCopy, &src.bitmap, true},  // reads no pattern
      {kPatCopy, nullptr, false},
      {0x01000000, nullptr, false},  // bits 24-31 count as using the pattern
      {kSrcCopy, nullptr, false},    // a source operation without a source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.rop);
    TestBand tb(8, 4, 4, 0, 0, GetParam());
    tb.Fill(0x40);
    EXPECT_EQ(PmpBitBlt(tb.handle(), 0, 0, c.source, 0, 0, 4, 4, c.rop, &hollow, &dm, &kNoClip), 1u);
    EXPECT_EQ(tb.At(1, 1)[0] != 0x40, c.draws);
  }
}

// Destination and clip are both given in page coordinates and move by the offset (2, 3): the clip
// {10, 10, 20, 20} becomes {12, 13, 22, 23} in the band. A source x of -5 drops the first five
// destination columns, leaving 5-9, which land at 7-11. A clip with no area, such as {5, 5, 5, 9},
// limits nothing here, just like the all-zero one. In the last case x plus width exceeds the
// 32-bit range and must not wrap round into the band.
TEST_P(BitBltTest, ClipsToBandClipAndSource) {
  const DrawMode dm = MakeDrawMode();
  const PhysicalBrush black = SolidBrush(0);
  TestBitmap src = TestBitmap::Packed(10, 10, 8);
  const struct {
    const char* name;
    int32_t x, y, w, h;
    RECT clip;
    const DeviceBitmap* source;
    int32_t sx;
    RECT touched;  // band-relative; offset (2, 3)
  } cases[] = {
      {"all-zero clip: only the band limits", -10, -10, 100, 100, {0, 0, 0, 0}, nullptr, 0, {0, 0, 40, 30}},
      {"clip moved by the page offset", 0, 0, 100, 100, {10, 10, 20, 20}, nullptr, 0, {12, 13, 22, 23}},
      {"negative source x keeps source columns 0-4", 0, 0, 10, 1, {0, 0, 0, 0}, &src.bitmap, -5, {7, 3, 12, 4}},
      {"destination at the band's right edge", 38, 0, 5, 5, {0, 0, 0, 0}, nullptr, 0, {0, 0, 0, 0}},
      {"negative width", 5, 5, -3, 4, {0, 0, 0, 0}, nullptr, 0, {0, 0, 0, 0}},
      {"empty clip with other corners", 0, 0, 10, 10, {5, 5, 5, 9}, nullptr, 0, {2, 3, 12, 13}},
      {"far outside the sheet", INT_MAX - 3, INT_MIN + 1, 100, 100, {0, 0, 0, 0}, nullptr, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand tb(8, 40, 30, 0, 0, GetParam());
    tb.SetOffset(2, 3);
    tb.Fill(0xFF);
    // Cases without a source paint the black brush instead, which shows against the 0xFF fill.
    const uint32_t rop = c.source ? kSrcCopy : kPatCopy;
    EXPECT_EQ(PmpBitBlt(tb.handle(), c.x, c.y, c.source, c.sx, 0, c.w, c.h, rop, &black, &dm, &c.clip), 1u);
    const RECT got = Touched(tb, 40, 30, 0xFF);
    EXPECT_TRUE(Same(got, c.touched)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    EXPECT_TRUE(tb.CanariesIntact());
  }
}

TEST_P(BitBltTest, OperationsThatLeaveTheBandAsItWas) {
  std::mt19937 rng(7);
  const DrawMode dm = MakeDrawMode();
  TestBand tb(8, 9, 5, 0, 0, GetParam());
  tb.Randomize(rng);
  const std::vector<uint8_t> before = tb.memory();
  EXPECT_EQ(PmpBitBlt(tb.handle(), 0, 0, nullptr, 0, 0, 9, 5, 0x00AA0029, nullptr, &dm, &kNoClip), 1u);
  EXPECT_EQ(tb.memory(), before);
  PmpBitBlt(tb.handle(), 0, 0, nullptr, 0, 0, 9, 5, kDstInvert, nullptr, &dm, &kNoClip);
  // Shows that the inversion really changed the band; otherwise two calls that did nothing would
  // pass the final comparison.
  EXPECT_NE(tb.memory(), before);
  PmpBitBlt(tb.handle(), 0, 0, nullptr, 0, 0, 9, 5, kDstInvert, nullptr, &dm, &kNoClip);
  EXPECT_EQ(tb.memory(), before);
}

TEST_P(BitBltTest, LowBitsOfTheCodeAreNotUsed) {
  std::mt19937 rng(11);
  const DrawMode dm = MakeDrawMode(0x112233, 0x445566);
  TestBitmap src = TestBitmap::Packed(8, 4, 1);
  src.Randomize(rng);
  const PhysicalBrush brush = SolidBrush(0x808080);
  for (uint32_t index : {0x00u, 0x1Bu, 0xB8u, 0xCCu, 0xE2u}) {
    SCOPED_TRACE(index);
    TestBand a(24, 8, 4, 0, 0, GetParam()), b(24, 8, 4, 0, 0, GetParam());
    a.Randomize(rng);
    // Both bands must start from the same bytes, because some of these codes combine the source or
    // brush with what is already there.
    b.memory() = a.memory();
    PmpBitBlt(a.handle(), 0, 0, &src.bitmap, 0, 0, 8, 4, index << 16, &brush, &dm, &kNoClip);
    // Only the low 16 bits differ between the two calls, for example 0x00CC0000 and 0x00CCBEEF.
    // Bits 24-31 stay clear in both, since they do change how a code is treated.
    PmpBitBlt(b.handle(), 0, 0, &src.bitmap, 0, 0, 8, 4, (index << 16) | 0xBEEF, &brush, &dm, &kNoClip);
    EXPECT_EQ(a.memory(), b.memory());
  }
}

// Source bitmaps come from the job's files: whatever their header claims,
// only the bytes they hold are read (the bitmaps sit in exact heap blocks).
TEST_P(BitBltTest, SourcesAreReadOnlyWhereTheirBytesAre) {
  const DrawMode dm = MakeDrawMode();
  // The expected rectangle follows from the bytes held, not from the claimed size: 72 bytes at 24
  // a row are 3 rows, 15 bytes a row at 3 a pixel are 5 pixels, and one byte of a mono row is 8.
  // The request of 12 x 12 is larger than each of these, so the cut has to come from the source.
  const struct {
    const char* name;
    int bpp, width, height, bytes_per_row;
    size_t size;
    int band_bpp;
    RECT touched;
  } cases[] = {
      {"buffer holds 3 of 10 rows", 24, 8, 10, 24, 3 * 24, 24, {0, 0, 8, 3}},
      {"rows hold 5 of 8 pixels", 24, 8, 4, 15, 4 * 15, 24, {0, 0, 5, 4}},
      {"mono rows hold 8 of 20 pixels", 1, 20, 2, 1, 2, 24, {0, 0, 8, 2}},
      {"grey band, 8-bit rows hold 6 of 8", 8, 8, 3, 6, 18, 8, {0, 0, 6, 3}},
      {"no bytes per row", 24, 8, 4, 0, 96, 24, {0, 0, 0, 0}},
      {"empty buffer", 24, 8, 4, 24, 0, 24, {0, 0, 0, 0}},
      {"8-bit source on a colour band is refused", 8, 8, 4, 8, 32, 24, {0, 0, 0, 0}},
      {"negative size", 24, -8, -4, 24, 96, 24, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBitmap src(c.width, c.height, c.bpp, c.bytes_per_row, c.size);
    // Zero bytes make a copied pixel differ from the 0xFF fill, so Touched can see it.
    std::fill(src.bytes.begin(), src.bytes.end(), 0x00);
    TestBand tb(c.band_bpp, 12, 12, 0, 0, GetParam());
    tb.Fill(0xFF);
    EXPECT_EQ(PmpBitBlt(tb.handle(), 0, 0, &src.bitmap, 0, 0, 12, 12, kSrcCopy, nullptr, &dm, &kNoClip), 1u);
    const RECT got = Touched(tb, 12, 12, 0xFF);
    EXPECT_TRUE(Same(got, c.touched)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
}

TEST_P(BitBltTest, GreyBandReadsOneBytePerSourcePixel) {
  // Byte (bits per pixel x x) / 8 of the row: a 4-bit source repeats bytes.
  TestBand tb(8, 4, 1, 0, 0, GetParam());
  TestBitmap src(4, 1, 4, 2, 2);
  src.bytes = {0x12, 0x34};
  // Assigning the list may move the bytes to another buffer, so the bitmap's pointer has to be set
  // again before the call.
  src.bitmap.bits = src.bytes.data();
  const DrawMode dm = MakeDrawMode();
  PmpBitBlt(tb.handle(), 0, 0, &src.bitmap, 0, 0, 4, 1, kSrcCopy, nullptr, &dm, &kNoClip);
  EXPECT_EQ(tb.At(0, 0)[0], 0x12);
  EXPECT_EQ(tb.At(1, 0)[0], 0x12);
  EXPECT_EQ(tb.At(2, 0)[0], 0x34);
  EXPECT_EQ(tb.At(3, 0)[0], 0x34);
}

TEST_P(BitBltTest, BandRectangleLargerThanTheBufferIsCutToIt) {
  TestBand tb(24, 10, 4, 0, 0, GetParam());
  const RECT too_big{0, 0, 100, 50};
  PmpControl(tb.handle(), kPmpEscSetBandRect, &too_big, nullptr);
  const DrawMode dm = MakeDrawMode();
  const PhysicalBrush brush = SolidBrush(0x010203);
  PmpBitBlt(tb.handle(), 0, 0, nullptr, 0, 0, 100, 50, kPatCopy, &brush, &dm, &kNoClip);
  EXPECT_TRUE(tb.CanariesIntact());
  // The last pixel of the real 10 x 4 buffer must still be painted: cutting the rectangle too far
  // would keep the canaries intact but fail here.
  EXPECT_EQ(tb.At(9, 3)[0], 0x01);  // blue first
  EXPECT_EQ(tb.At(9, 3)[2], 0x03);
}

INSTANTIATE_TEST_SUITE_P(Paths, BitBltTest, ::testing::Values(Path::Fast, Path::Generic), PathName);

}  // namespace
}  // namespace raster::testing
