// The handle interface and the operations every fixed-resolution surface
// shares: class choice, handle checks, escapes, colours, Pixel, PixelRect.
#include <climits>

#include "band_fixture.h"

namespace raster::testing {
namespace {

// Each row goes through PmpCreate, and a dynamic_cast on the handle's surface then tells which
// class was made. The format's numbers are type, bits per pixel, journal resolution, width, height
// and device resolution.
TEST(PmpCreateTest, ChoosesTheClassByFormat) {
  std::vector<uint8_t> buffer(4096);
  const struct {
    const char* name;
    SurfaceFormat format;
    // The length PmpCreate is told, which may be less than the real 4096 bytes. The smallest
    // accepted for 10 x 10 at 24 bits is 320: 30 bytes of pixels padded to 32, times 10 rows.
    size_t size;
    const char* made;  // "rgb", "gray" or null
  } cases[] = {
      {"24-bit band", {1, 24, 600, 10, 10, 600}, 4096, "rgb"},
      {"8-bit band", {1, 8, 600, 10, 10, 600}, 4096, "gray"},
      {"16-bit band", {1, 16, 600, 10, 10, 600}, 4096, nullptr},
      {"unknown type", {2, 24, 600, 10, 10, 600}, 4096, nullptr},
      {"zero journal resolution", {1, 24, 0, 10, 10, 600}, 4096, nullptr},
      {"zero device resolution", {1, 8, 600, 10, 10, 0}, 4096, nullptr},
      {"negative width", {1, 24, 600, -10, 10, 600}, 4096, nullptr},
      {"buffer exactly the band", {1, 24, 600, 10, 10, 600}, 320, "rgb"},
      {"buffer one byte short", {1, 24, 600, 10, 10, 600}, 319, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PmpHandle* h = PmpCreate(&c.format, nullptr, BandBuffer{buffer.data(), c.size});
    if (c.made == nullptr) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    // ASSERT, not EXPECT, because the lines below read through h.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->magic, 0x504D);
    if (std::string(c.made) == "rgb")
      EXPECT_NE(dynamic_cast<RgbSurface*>(h->surface), nullptr);
    else
      EXPECT_NE(dynamic_cast<GraySurface*>(h->surface), nullptr);
    PmpDelete(h);
  }
  EXPECT_EQ(PmpCreate(nullptr, nullptr, BandBuffer{buffer.data(), buffer.size()}), nullptr);
}

TEST(PmpCreateTest, EveryCallChecksItsHandle) {
  std::vector<uint8_t> buffer(64, 0x11);
  TestBand real(8, 4, 4);
  // Borrows the surface that real owns, so a call that skipped the magic check would work on a
  // live band instead of crashing.
  PmpHandle wrong_magic{0x4D51, real.handle()->surface};  // first bytes not 0x4D, 0x50
  const DrawMode dm = MakeDrawMode();
  const RECT clip{0, 0, 4, 4};
  LogicalPen pen{0, 1, 1, 0};
  for (PmpHandle* h : {static_cast<PmpHandle*>(nullptr), &wrong_magic}) {
    SCOPED_TRACE(h ? "wrong magic" : "null");
    EXPECT_EQ(PmpRealizeObject(h, kObjPen, &pen, nullptr, nullptr), 0u);
    EXPECT_EQ(PmpControl(h, kPmpEscClearBand, nullptr, nullptr), 0u);
    EXPECT_EQ(PmpBitBlt(h, 0, 0, nullptr, 0, 0, 4, 4, kWhiteness, nullptr, &dm, &clip), 0u);
    EXPECT_EQ(PmpPixel(h, 0, 0, 0, &dm, &clip), 0u);
    EXPECT_EQ(PmpPixelRect(h, 0, 0, 3, 3, 0, &dm, &clip), 0u);
    // Must return before freeing anything: wrong_magic is on the stack, and its surface is still
    // deleted by real.
    PmpDelete(h);
  }
  // Nothing reached the real surface.
  real.Fill(0x22);
  // Taken after the fill with 0x22, so that a clear, which writes 0xFF, would show as a
  // difference.
  std::vector<uint8_t> before = real.memory();
  PmpControl(&wrong_magic, kPmpEscClearBand, nullptr, nullptr);
  EXPECT_EQ(real.memory(), before);
}

TEST(ControlTest, EscapesAndTheirResults) {
  TestBand tb(24, 5, 3, 0, 0);  // stride 16: one padding byte per row
  tb.Fill(0x00);
  // Only the low 16 bits of the escape count.
  EXPECT_EQ(PmpControl(tb.handle(), 0x00012002, nullptr, nullptr), 1u);
  // Runs over whole rows, 3 x 16 bytes, so the padding byte of each row must be whitened as well.
  for (size_t i = 0; i < tb.stride() * 3; ++i) ASSERT_EQ(tb.data()[i], 0xFF) << i;
  EXPECT_TRUE(tb.CanariesIntact());

  const int32_t offset[2] = {7, -2};
  EXPECT_EQ(PmpControl(tb.handle(), kPmpEscSetOffset, offset, nullptr), 1u);
  EXPECT_EQ(tb.surface().offset_x(), 7);
  EXPECT_EQ(tb.surface().offset_y(), -2);
  const RECT band{100, 64, 105, 67};
  EXPECT_EQ(PmpControl(tb.handle(), kPmpEscSetBandRect, &band, nullptr), 1u);
  EXPECT_EQ(tb.surface().band_rect().top, 64);
  // An escape the surface doesn't know answers 0, and so does a known one whose input is missing,
  // as on the next line.
  EXPECT_EQ(PmpControl(tb.handle(), 0x2003, nullptr, nullptr), 0u);
  EXPECT_EQ(PmpControl(tb.handle(), kPmpEscSetOffset, nullptr, nullptr), 0u);

  SurfaceFormat format{1, 8, 600, 10, 10, 600};
  // A band without a buffer is allowed: the size check that refuses 319 bytes above does not
  // refuse an empty BandBuffer, and clearing it still answers 1.
  PmpHandle* no_buffer = PmpCreate(&format, nullptr, BandBuffer{});
  ASSERT_NE(no_buffer, nullptr);
  EXPECT_EQ(PmpControl(no_buffer, kPmpEscClearBand, nullptr, nullptr), 1u);
  PmpDelete(no_buffer);
}

// ClearBand with a rectangle whitens only the pixels of that rectangle
// that lie in the buffer; without one, the whole buffer.
TEST(SurfaceTest, ClearBandWhitensAPartCutToTheBuffer) {
  const RECT kNone{-1, -1, -1, -1};  // marks the case without a rectangle
  const struct {
    const char* name;
    RECT part;
    RECT white;  // the pixels expected white, worked by hand on 7 x 5
  } cases[] = {
      {"whole buffer", kNone, {0, 0, 7, 5}},
      {"inside", {2, 1, 5, 3}, {2, 1, 5, 3}},
      {"cut at the left and top, past the bottom", {-3, -2, 2, 10}, {0, 0, 2, 5}},
      {"past the right", {5, 0, 20, 5}, {5, 0, 7, 5}},
      {"empty", {3, 3, 3, 5}, {0, 0, 0, 0}},
      {"beside the buffer", {10, 0, 12, 5}, {0, 0, 0, 0}},
      {"turned round", {4, 2, 1, 4}, {0, 0, 0, 0}},
  };
  for (int bpp : {8, 24}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << bpp << " bits, " << c.name);
      // The band starts at (100, 64) on the sheet, yet the rectangles count from the buffer's own
      // corner: {2, 1, 5, 3} whitens columns 2-4 of rows 1-2. An origin applied by mistake would
      // move every partial case.
      TestBand tb(bpp, 7, 5, 100, 64);
      tb.Fill(0x00);
      // Left and right both -1 select the null argument; no real rectangle in the table may use
      // that pair.
      const bool whole = c.part.left == -1 && c.part.right == -1;
      // The answer is 1 even when the rectangle is empty or misses the buffer.
      EXPECT_EQ(PmpControl(tb.handle(), kPmpEscClearBand, whole ? nullptr : &c.part, nullptr), 1u);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
          const bool white = x >= c.white.left && x < c.white.right && y >= c.white.top && y < c.white.bottom;
          for (int b = 0; b < bpp / 8; ++b) ASSERT_EQ(tb.At(x, y)[b], white ? 0xFF : 0x00) << x << "," << y;
        }
      EXPECT_TRUE(tb.CanariesIntact());
    }
  }
}

TEST(SurfaceTest, ScaledSizeAndColourInfo) {
  TestBand rgb(24, 4, 4), gray(8, 4, 4);
  std::vector<uint8_t> buffer(16);
  SurfaceFormat format{1, 8, 360, 4800, 0, 720};
  PmpHandle* h = PmpCreate(&format, nullptr, BandBuffer{});
  // Starts at -1 so that the height of 0 is seen to be written, not left over.
  int32_t size[2] = {-1, -1};
  // The size is scaled from journal to device resolution, 4800 x 720 / 360 = 9600, and the answer
  // is the number of bytes written, two int32_t.
  EXPECT_EQ(h->surface->GetSize(size), 8u);
  EXPECT_EQ(size[0], 9600);
  EXPECT_EQ(size[1], 0);
  EXPECT_EQ(h->surface->GetSize(nullptr), 0u);
  PmpDelete(h);

  uint32_t out = 0;
  // Red sits in the low byte; the grey surface turns it into level 76 and repeats that in three
  // bytes. The result is both returned and stored, and the pointer may be null.
  EXPECT_EQ(gray.surface().ColorInfo(0x0000FF, &out), 76u * 0x010101u);
  EXPECT_EQ(out, 76u * 0x010101u);
  EXPECT_EQ(gray.surface().ColorInfo(0xFFFFFF, nullptr), 0xFFFFFFu);
  EXPECT_EQ(rgb.surface().ColorInfo(0x123456, nullptr), 0x123456u);
}

// The two-operand operations of Pixel, per bit: bit (2 x s + d) of code - 1.
TEST(PixelTest, TwoOperandCodesOnBothDepths) {
  for (int bpp : {8, 24}) {
    for (int16_t code = 1; code <= 16; ++code) {
      for (uint32_t colour : {0x00000000u, 0x00FFFFFFu, 0x00A5C30Fu}) {
        SCOPED_TRACE(::testing::Message() << bpp << "-bit code " << code << " colour " << std::hex << colour);
        TestBand tb(bpp, 2, 1);
        tb.At(1, 0)[0] = 0x3C;
        if (bpp == 24) tb.At(1, 0)[1] = 0x96, tb.At(1, 0)[2] = 0x5A;
        // Saved before the call, which overwrites the pixel; only the first bpp / 8 entries are
        // compared.
        uint8_t d[3] = {tb.At(1, 0)[0], tb.At(1, 0)[1], tb.At(1, 0)[2]};
        const DrawMode dm = MakeDrawMode(0, 0, 1, code);
        const RECT clip{0, 0, 2, 1};
        EXPECT_EQ(PmpPixel(tb.handle(), 1, 0, colour, &dm, &clip), 0u);
        // Band byte 0 takes bits 16-23 of the colour on a colour band.
        const uint8_t s[3] = {static_cast<uint8_t>(bpp == 24 ? colour >> 16 : colour),
                              static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
        for (int b = 0; b < bpp / 8; ++b) {
          uint8_t want = 0;
          for (int bit = 0; bit < 8; ++bit) {
            // For code 9, code - 1 is binary 1000, so only k = 3, both bits set, gives 1: AND.
            // Code 7 gives 0110, set for k = 1 and 2: XOR.
            const int k = 2 * ((s[b] >> bit) & 1) + ((d[b] >> bit) & 1);
            want |= (((code - 1) >> k) & 1) << bit;
          }
          EXPECT_EQ(tb.At(1, 0)[b], want) << "byte " << b;
        }
      }
    }
  }
}

TEST(PixelTest, ReadsInsideBandAndClipOnly) {
  TestBand rgb(24, 4, 3, 10, 20);
  rgb.SetOffset(1, 1);
  rgb.At(2, 1)[0] = 0x11, rgb.At(2, 1)[1] = 0x22, rgb.At(2, 1)[2] = 0x33;
  const RECT clip{0, 0, 100, 100};
  // A null draw mode reads instead of drawing. Point (11, 20) plus the offset is (12, 21) on the
  // sheet, which is (2, 1) in the band. Byte 0 comes back in the low bits, whereas drawing stores
  // bits 16-23 there.
  EXPECT_EQ(PmpPixel(rgb.handle(), 11, 20, 0, nullptr, &clip), 0x332211u);
  EXPECT_EQ(PmpPixel(rgb.handle(), 13, 20, 0, nullptr, &clip), 0u);  // sheet x 14 is the band's right edge
  TestBand gray(8, 4, 3, 10, 20);
  gray.At(3, 2)[0] = 0x40;
  EXPECT_EQ(PmpPixel(gray.handle(), 13, 22, 0, nullptr, &clip), 0x404040u);

  const DrawMode copy = MakeDrawMode();
  const struct {
    const char* name;
    int32_t x, y;
    // The offset moves the clip along with the point: {12, 21, 13, 22} becomes {13, 22, 14, 23},
    // which leaves out sheet point (12, 21). Compared unmoved, it would let the point through.
    RECT clip;
  } misses[] = {
      {"bottom edge", 11, 22, {0, 0, 100, 100}},
      {"all-zero clip draws nothing", 11, 20, {0, 0, 0, 0}},
      {"outside the clip moved by the offset", 11, 20, {12, 21, 13, 22}},
      {"far away", INT_MAX, INT_MIN, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
  };
  // The offset is still (1, 1) here, so y 22 becomes 23, the exclusive bottom of the band, and
  // INT_MAX must be handled without wrapping into it.
  for (const auto& m : misses) {
    SCOPED_TRACE(m.name);
    const std::vector<uint8_t> before = rgb.memory();
    EXPECT_EQ(PmpPixel(rgb.handle(), m.x, m.y, 0x123456, &copy, &m.clip), 0u);
    EXPECT_EQ(rgb.memory(), before);
  }
  EXPECT_EQ(PmpPixel(rgb.handle(), 11, 20, 0, &copy, nullptr), 0u);
}

TEST(PixelTest, XorTwiceRestoresTheBand) {
  std::mt19937 rng(3);
  TestBand tb(24, 3, 3);
  tb.Randomize(rng);
  const std::vector<uint8_t> before = tb.memory();
  const DrawMode xor_mode = MakeDrawMode(0, 0, 1, kRop2Xor);
  const RECT clip{0, 0, 3, 3};
  PmpPixel(tb.handle(), 1, 1, 0x5A5A5A, &xor_mode, &clip);
  // Certain for every random start, since XOR with the nonzero 0x5A changes any byte; without it,
  // a call that draws nothing would pass the test.
  EXPECT_NE(tb.memory(), before);
  PmpPixel(tb.handle(), 1, 1, 0x5A5A5A, &xor_mode, &clip);
  EXPECT_EQ(tb.memory(), before);
}

// Both corners belong to the rectangle and may come in either order, unlike the RECTs, whose right
// and bottom are exclusive.
TEST(PixelRectTest, CoversTheInclusiveRectangleEitherWayRound) {
  const DrawMode dm = MakeDrawMode();
  const RECT clip{0, 0, 10, 10};
  TestBand a(8, 10, 10), b(8, 10, 10);
  a.Fill(0xFF);
  b.Fill(0xFF);
  EXPECT_EQ(PmpPixelRect(a.handle(), 2, 3, 5, 7, 0x000000, &dm, &clip), 0u);
  EXPECT_EQ(PmpPixelRect(b.handle(), 5, 7, 2, 3, 0x000000, &dm, &clip), 0u);
  EXPECT_EQ(a.memory(), b.memory());
  int painted = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) painted += a.At(x, y)[0] == 0;
  // Columns 2-5 and rows 3-7, counted with both ends.
  EXPECT_EQ(painted, 4 * 5);
  EXPECT_EQ(a.At(5, 7)[0], 0);
  // A rectangle as large as the coordinates allow ends at once.
  const RECT wide{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  // The rectangle has to be cut to the band before any loop: its inclusive end is INT_MAX, which a
  // counter could not step past.
  EXPECT_EQ(PmpPixelRect(a.handle(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x808080, &dm, &wide), 0u);
  EXPECT_EQ(a.At(9, 9)[0], 0x80);
  EXPECT_TRUE(a.CanariesIntact());
}

TEST(ScratchBufferTest, OneTakerAtATimeAndGrowsOnDemand) {
  ScratchBuffer scratch;
  EXPECT_EQ(scratch.capacity(), 1024u);
  uint8_t* block = scratch.Acquire(100);
  ASSERT_NE(block, nullptr);
  // Refused because the first block is still out, not for lack of room: 100 and 10 bytes would
  // both fit in 1024.
  EXPECT_EQ(scratch.Acquire(10), nullptr);
  EXPECT_EQ(scratch.Release(), 1);
  // Release answers 1 only if a block was out, so a second one in a row gives 0.
  EXPECT_EQ(scratch.Release(), 0);
  uint8_t* bigger = scratch.Acquire(5000);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(scratch.capacity(), 5000u);
  // Touches the last byte asked for, so a block that reported 5000 but was smaller would show
  // under a memory checker.
  bigger[4999] = 1;
  EXPECT_EQ(scratch.Release(), 1);
}

}  // namespace
}  // namespace raster::testing
