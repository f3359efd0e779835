// The six-ink two-bit engine on hand-made objects: single blocks worked out
// by hand from the rules of each kernel, the interplay of the two layers,
// white and full ink, plane order and bit layout, row upkeep, the odd last
// dot and flat-level densities over long lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine_fixture.h"
#include "halftone_tables.h"
#include "six_ink.h"

namespace {

using mordavin::SixInkKernel;

constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};

// A mode-7 object: rows, tables and lines set by the test.
struct SixInkFixture : colour_test::EngineFixture {
  std::vector<uint8_t> white, scratch, selectors;
  std::vector<uint8_t> grid;

  SixInkFixture(int x_dpi, int y_dpi, int pixel_kind = 6, int max_width = 200)
      : EngineFixture(7, 3, x_dpi, y_dpi, max_width) {
    HalftoneObject& o = h();
    // The plain frame: the reference the fast ones are held to (their own
    // tests compare them with it call for call).
    o.referenceSpreads = true;
    o.setup.pixelKind = pixel_kind;
    o.rowCount = 12;
    rows.assign(static_cast<size_t>(o.rowCount) * o.rowLength, 0);
    o.rows = rows.data();
    const int W = o.setup.maxWidth;
    selector.assign(2 * static_cast<size_t>(W), 1);
    o.defaultSelectorLine = selector.data();
    const int bytes = mordavin::SixInkPixelBytes(pixel_kind);
    white.assign(2 * static_cast<size_t>(bytes) * W, bytes == 6 ? 0 : 255);
    o.whiteLine = white.data();
    scratch.assign(12 * static_cast<size_t>(W), 0);
    o.scratchLine = scratch.data();
    o.scratchPitch = 2 * W;
    selectors.assign(2 * static_cast<size_t>(W), 0);
    o.selectorPre[0] = selectors.data();
    o.selectorPre[1] = selectors.data() + W;
    Thresholds(100);
    // Upper layer v, lower layer v / 2, nothing shared.
    Codes([](int v) { return std::array<int, 3>{v / 2, v, 0}; });
  }

  void Thresholds(int t) {
    for (int i = 0; i < 256; ++i) levels->sixInkThreshold[i] = static_cast<int16_t>(t);
  }
  void RealThresholds() {
    ASSERT_EQ(mordavin::BuildSixInkThresholds(h().setup.xDpi, h().setup.yDpi, levels->sixInkThreshold), 0);
  }
  // {lower, upper, shared} by ink level.
  template <class F>
  void Codes(F f) {
    for (int v = 0; v < 256; ++v) {
      const auto c = f(v);
      for (int j : {2 * v, 2 * v + 1}) {
        levels->sixInkCodes[0][j][0] = static_cast<uint16_t>(c[0]);
        levels->sixInkCodes[0][j][1] = static_cast<uint16_t>(c[1]);
        levels->sixInkCodes[0][j][2] = static_cast<uint16_t>(c[2]);
      }
    }
  }
  // A 64-point grid whose node (i2, i1, i0) holds `f(i2, i1, i0, ink)`.
  template <class F>
  void Grid(F f) {
    grid.resize(64 * 64 * 64 * 6);
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b)
        for (int c = 0; c < 64; ++c)
          for (int k = 0; k < 6; ++k) grid[((a * 64 + b) * 64 + c) * 6 + k] = f(a, b, c, k);
    h().grid[0] = h().grid[1] = grid.data();
    mordavin::BuildGridStepTable(mordavin::kHalftoneGrid64, 64, levels->gridStep);
  }

  int32_t* LayerRow(int ink, int lower) { return Row(2 * ink + lower); }
};

// Planes of two output lines.
struct Planes {
  int stride;
  std::vector<uint8_t> bytes;
  Planes(int stride_, uint8_t fill = 0) : stride(stride_), bytes(2 * 6 * static_cast<size_t>(stride_), fill) {}
  uint8_t* Line(int l) { return bytes.data() + static_cast<size_t>(l) * 6 * stride; }
  uint8_t Byte(int l, int plane, int i) const { return bytes[(static_cast<size_t>(l) * 6 + plane) * stride + i]; }
  int Code(int l, int plane, int x) const { return Byte(l, plane, x / 4) >> (6 - 2 * (x % 4)) & 3; }
};

// Six-byte ink pixels of one line.
std::vector<uint8_t> InkLine(int width, const std::array<uint8_t, 6>& inks) {
  std::vector<uint8_t> v;
  for (int x = 0; x < width; ++x) v.insert(v.end(), inks.begin(), inks.end());
  return v;
}

int32_t Call(SixInkFixture& f, SixInkKernel k, const uint8_t* l0, const uint8_t* l1, Planes& out, int width, int x0,
             int line, int phase = 0) {
  const uint8_t* in[4] = {l0, l1, f.selector.data(), f.selector.data()};
  uint8_t* o[2] = {out.Line(0), out.Line(1)};
  return mordavin::SixInkKernelCall(f.h(), k, in, o, out.stride, phase, width, x0, 2, line);
}

// One block of ink 0 at level 8 on every pixel: the upper layer's sum is
// 4 x (4 x 8) = 128 against a threshold of 100, and the first draw of the
// reservoir is 41 (odd, 41 mod 16 = 9), so the block gets one upper dot.
// Its residual 128 - 1020 = -892 spreads as each kernel's rule says: here
// worked out by hand, e = -892 >> 3 = -112, h = -892 >> 4 = -56, and so on.
TEST(SixInkKernels, ALightBlocksOneDotAndItsSpread) {
  struct Case {
    const char* name;
    SixInkKernel kernel;
    int x, y;
    int line, column;  // where the dot lands
    std::vector<std::pair<int, int32_t>> row;  // entries of the upper row, relative to the block
  };
  const Case cases[] = {
      // 96 < S <= 192, r odd: position 1; -56 at c-5, c-3, c+6; -112 at c-1
      // and c+4; the left column's pending value (e>>4)+(e>>2) = -279.
      {"equal", SixInkKernel::kEqual, 720, 720, 0, 1,
       {{-5, -56}, {-3, -56}, {-2, 0}, {-1, -112}, {0, -279}, {1, 0}, {4, -112}, {6, -56}}},
      // 96 < S <= 208, X odd: upper right; a quarter back to c-1, the left
      // column keeps (a>>3)+(a>>2) = -335.
      {"tall", SixInkKernel::kTall, 720, 1440, 0, 1, {{-3, 0}, {-2, 0}, {-1, -223}, {0, -335}, {1, 0}, {4, 0}}},
      // S <= 128: lower right, sixteenths and eighths from c-7 to c+8.
      {"wide", SixInkKernel::kWide, 1440, 720, 1, 1,
       {{-7, -56}, {-5, -112}, {-3, -56}, {-1, -112}, {0, -56}, {1, -56}, {4, -112}, {6, -56}, {8, -56}}},
      // S in 113..176: upper right; m = -28, k = -14.
      {"quad wide", SixInkKernel::kQuadWide, 2880, 720, 0, 1,
       {{-5, -28}, {-3, -56}, {-1, -84}, {0, -70}, {1, -70}, {4, -140}, {6, -112}, {8, -56}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SixInkFixture f(c.x, c.y);
    f.Codes([](int v) { return std::array<int, 3>{0, v, 0}; });
    const auto line = InkLine(2, {8, 0, 0, 0, 0, 0});
    Planes out(4);
    mordavin::ResetRandomForTesting();
    constexpr int kX0 = 20;
    ASSERT_EQ(Call(f, c.kernel, line.data(), line.data(), out, 2, kX0, 2), 0);
    for (int l = 0; l < 2; ++l) {
      for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(out.Code(l, 0, x), l == c.line && x == c.column ? 2 : 0) << l << " " << x;
      }
    }
    const int32_t* R = f.LayerRow(0, 0) + kX0;
    std::vector<int32_t> expected(40, 0);
    for (auto [d, v] : c.row) expected[20 + d] = v;
    std::vector<int32_t> got(R - 20, R + 20);
    EXPECT_EQ(got, expected);
    for (int k = 1; k < 12; ++k) {
      const int32_t* other = f.Row(k);
      for (int x = -30; x < f.h().setup.maxWidth + 30; ++x) ASSERT_EQ(other[x], 0) << "row " << k;
    }
  }
}

// The empty-block counter: after a block with ink, empty blocks pass the
// error handed down to them on (equal kernel: the counter 16 | 32 >> 1 is
// halved five times before it is 0; tall: 8 | 16, four; wide: 64 | 128,
// seven; 2880 x 720: 2048 | 4096, twelve), and the next one drops it. An
// error placed at the columns of empty block k changes the rows when it is
// passed on and leaves them as they were when dropped (the block's entries
// are then overwritten by the next block's hand-downs).
TEST(SixInkKernels, EmptyBlocksPassTheErrorOnThenDropIt) {
  struct Case {
    SixInkKernel kernel;
    int x, y, reach;
  };
  for (const Case& c : {Case{SixInkKernel::kEqual, 720, 720, 5}, Case{SixInkKernel::kTall, 720, 1440, 4},
                        Case{SixInkKernel::kWide, 1440, 720, 7}, Case{SixInkKernel::kQuadWide, 2880, 720, 12}}) {
    for (int k : {c.reach, c.reach + 1}) {
      SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(c.kernel) << " empty block " << k);
      const int width = 2 * (c.reach + 3);
      // Block 0 asks ink 0 at level 1 (sum 16) and never fires; the rest
      // is white.
      std::vector<uint8_t> line(6 * static_cast<size_t>(width), 0);
      line[0] = line[6] = 1;
      std::vector<int32_t> after[2];
      for (int32_t handed : {0, 4096}) {
        SixInkFixture f(c.x, c.y);
        f.Thresholds(30000);
        f.Codes([](int v) { return std::array<int, 3>{v / 2, v, 0}; });
        f.LayerRow(0, 0)[2 * k] = f.LayerRow(0, 0)[2 * k + 1] = handed;
        Planes out(16);
        mordavin::ResetRandomForTesting();
        ASSERT_EQ(Call(f, c.kernel, line.data(), line.data(), out, width, 0, 2), 0);
        const int32_t* R = f.LayerRow(0, 0);
        after[handed != 0].assign(R - 30, R + width + 30);
      }
      if (k == c.reach) {
        EXPECT_NE(after[0], after[1]) << "passed on";
      } else {
        EXPECT_EQ(after[0], after[1]) << "dropped";
      }
    }
  }
}

// The lower layer places its one light dot by where the upper layer put
// its own: the upper dot is at the lower right, so the lower dot goes to the
// upper right (the lower left has no upper dot), giving codes 2 and 1.
TEST(SixInkKernels, TheLowerLayerAvoidsTheUpperLayersDot) {
  for (SixInkKernel k : {SixInkKernel::kEqual, SixInkKernel::kTall}) {
    SixInkFixture f(720, k == SixInkKernel::kEqual ? 720 : 1440);
    f.Thresholds(50);
    f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
    // Level 6: both layers sum to 96, a light block; the first draw is 41
    // (upper: 96 > 50 + 9), the second 41 >> 4 = 2 (lower: 96 > 50 + 2, and
    // 2 mod 4 is not 0 but the lower right is taken).
    const auto line = InkLine(2, {6, 0, 0, 0, 0, 0});
    Planes out(4);
    mordavin::ResetRandomForTesting();
    ASSERT_EQ(Call(f, k, line.data(), line.data(), out, 2, 0, 2), 0);
    EXPECT_EQ(out.Code(1, 0, 1), 2) << "upper dot at the lower right";
    EXPECT_EQ(out.Code(0, 0, 1), 1) << "lower dot at the upper right";
    EXPECT_EQ(out.Code(0, 0, 0), 0);
    EXPECT_EQ(out.Code(1, 0, 0), 0);
  }
}

// The coincidence addition: where the upper layer fired, the lower layer's
// threshold rises by four times the shared amount. With a shared amount of
// 255 no pixel can get its lower dot where it has an upper dot.
TEST(SixInkKernels, SharedAmountsKeepTheLowerDotOffTheUpperOne) {
  struct Case {
    SixInkKernel kernel;
    int x, y;
  };
  for (const Case& c : {Case{SixInkKernel::kEqual, 720, 720}, Case{SixInkKernel::kTall, 720, 1440},
                        Case{SixInkKernel::kWide, 1440, 720}, Case{SixInkKernel::kQuadWide, 2880, 720}}) {
    int both[2] = {};
    for (int shared : {0, 255}) {
      SixInkFixture f(c.x, c.y, 6, 256);
      f.RealThresholds();
      f.Codes([shared](int v) { return std::array<int, 3>{v / 2, v / 2, shared}; });
      const auto line = InkLine(256, {150, 0, 0, 0, 0, 0});
      Planes out(64);
      mordavin::ResetRandomForTesting();
      for (int pair = 0; pair < 16; ++pair) {
        ASSERT_EQ(Call(f, c.kernel, line.data(), line.data(), out, 256, 0, 2 * pair), 0);
        for (int l = 0; l < 2; ++l) {
          for (int x = 0; x < 256; ++x) both[shared != 0] += out.Code(l, 0, x) == 3;
        }
      }
    }
    EXPECT_GT(both[0], 500) << static_cast<int>(c.kernel);
    EXPECT_LT(both[1] * 10, both[0]) << static_cast<int>(c.kernel);
  }
}

// Ink amounts of 255 in one ink print code 3 everywhere in that ink's plane
// (block sum 4080 in both layers) and nothing in the others; white (no ink)
// prints nothing. Every kernel, both lines.
TEST(SixInkKernels, FullInkAndWhite) {
  struct Case {
    SixInkKernel kernel;
    int x, y;
  };
  for (const Case& c : {Case{SixInkKernel::kEqual, 720, 720}, Case{SixInkKernel::kTall, 720, 1440},
                        Case{SixInkKernel::kWide, 1440, 720}, Case{SixInkKernel::kQuadWide, 2880, 720}}) {
    for (int ink = 0; ink < 6; ++ink) {
      SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(c.kernel) << " ink " << ink);
      SixInkFixture f(c.x, c.y);
      f.RealThresholds();
      f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
      std::array<uint8_t, 6> inks{};
      inks[ink] = 255;
      const auto full = InkLine(32, inks);
      const auto none = InkLine(32, {0, 0, 0, 0, 0, 0});
      Planes out(8, 0x5A);
      ASSERT_EQ(Call(f, c.kernel, full.data(), full.data(), out, 32, 0, 2), 0);
      for (int l = 0; l < 2; ++l) {
        for (int p = 0; p < 6; ++p) {
          for (int i = 0; i < 8; ++i) EXPECT_EQ(out.Byte(l, p, i), p == kPlaneOfInk[ink] ? 0xFF : 0x00) << "plane " << p;
        }
      }
      Planes blank(8, 0x5A);
      ASSERT_EQ(Call(f, c.kernel, none.data(), none.data(), blank, 32, 0, 4), 0);
      for (int l = 0; l < 2; ++l) {
        for (int p = 0; p < 6; ++p) {
          for (int i = 0; i < 8; ++i) EXPECT_EQ(blank.Byte(l, p, i), 0x00) << "white, plane " << p;
        }
      }
    }
  }
}

// Bit layout: the first dot in the top two bits, the high bit from the
// upper layer; a bit phase keeps the codes before it; width 16 writes
// exactly four bytes per plane line.
TEST(SixInkKernels, BitPhaseAndWholeWords) {
  SixInkFixture f(720, 720);
  f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
  const auto full = InkLine(16, {255, 255, 255, 255, 255, 255});
  {
    Planes out(8, 0xA5);
    ASSERT_EQ(Call(f, SixInkKernel::kEqual, full.data(), full.data(), out, 16, 0, 2), 0);
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.Byte(l, p, i), 0xFF);
        for (int i = 4; i < 8; ++i) EXPECT_EQ(out.Byte(l, p, i), 0xA5) << "past the range";
      }
    }
  }
  {
    // Phase 2, width 2: the first byte keeps its top four bits (10 10) and
    // takes the two codes in bits 3-0.
    Planes out(8, 0xA5);
    ASSERT_EQ(Call(f, SixInkKernel::kEqual, full.data(), full.data(), out, 2, 0, 4, 2), 0);
    for (int p = 0; p < 6; ++p) {
      EXPECT_EQ(out.Byte(0, p, 0), 0xAF);
      EXPECT_EQ(out.Byte(0, p, 1), 0xA5) << "one byte written";
    }
  }
}

TEST(SixInkKernels, ChecksInOrderAndNothingWrittenOnFailure) {
  SixInkFixture f(720, 720);
  const auto line = InkLine(4, {255, 0, 0, 0, 0, 0});
  Planes out(4, 0x11);
  uint8_t* o[2] = {out.Line(0), out.Line(1)};
  const uint8_t* in[4] = {line.data(), line.data(), f.selector.data(), f.selector.data()};
  const uint8_t* no_line[4] = {line.data(), nullptr, f.selector.data(), f.selector.data()};
  const uint8_t* no_selector[4] = {line.data(), line.data(), nullptr, f.selector.data()};
  uint8_t* no_out[2] = {out.Line(0), nullptr};
  f.h().lastLine = 7;
  const int W = f.h().setup.maxWidth;
  using mordavin::SixInkKernelCall;
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, no_line, no_out, 4, 0, 4, 0, 2, 0), 514);
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, no_selector, o, 4, 0, 4, 0, 2, 0), 514);
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, in, no_out, 4, 0, 4, W, 2, 0), 515);
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, in, o, 4, 0, 4, W - 2, 2, 0), 518);
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, in, o, 4, 0, 4, 0, 1, 0), 520);
  f.h().setup.bitsPerDot = 1;
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, in, o, 4, 0, 4, 0, 1, 0), 522);
  EXPECT_EQ(f.h().lastLine, 7) << "state kept";
  for (uint8_t b : out.bytes) EXPECT_EQ(b, 0x11);
  f.h().setup.bitsPerDot = 2;
  EXPECT_EQ(SixInkKernelCall(f.h(), SixInkKernel::kEqual, in, o, 4, 0, 4, W - 4, 2, 9), 0) << "x offset + width = W";
  EXPECT_EQ(f.h().lastLine, 9);
  EXPECT_EQ(f.h().lastEnd, W);
}

// What the rows keep between calls (a width-0 call only does the upkeep).
TEST(SixInkKernels, RowUpkeepByLineAndEnd) {
  SixInkFixture f(720, 720);
  const int W = f.h().setup.maxWidth;
  auto fill = [&] {
    for (int k = 0; k < 12; ++k)
      for (int x = 0; x < W; ++x) f.Row(k)[x] = 1;
  };
  auto cleared = [&](int k) {
    std::vector<int> v;
    for (int x = 0; x < W; ++x)
      if (f.Row(k)[x] == 0) v.push_back(x);
    return v;
  };
  auto range = [](int a, int b) {
    std::vector<int> v;
    for (int x = a; x < b; ++x) v.push_back(x);
    return v;
  };
  Planes out(4);
  auto upkeep = [&](int prev_line, int prev_end, int line, int x0) {
    fill();
    f.h().lastLine = prev_line;
    f.h().lastEnd = prev_end;
    ASSERT_EQ(Call(f, SixInkKernel::kEqual, f.white.data(), f.white.data(), out, 0, x0, line), 0);
  };
  upkeep(4, 100, 6, 0);
  EXPECT_TRUE(cleared(11).empty()) << "the next pair uses what the last one handed down";
  upkeep(4, 100, 7, 0);
  EXPECT_EQ(cleared(11), range(0, W)) << "three lines on: all";
  upkeep(14, 100, 15, 40);
  EXPECT_EQ(cleared(3), range(0, 40)) << "line 15 mod 16 after the line before";
  upkeep(20, 50, 20, 60);
  EXPECT_EQ(cleared(5), (std::vector<int>{50, 59})) << "a gap on the same line: its ends";
  upkeep(31, 50, 31, 60);
  EXPECT_EQ(cleared(5), range(50, 60)) << "the whole gap on a line 15 mod 16";
  upkeep(15, 50, 16, 0);
  EXPECT_EQ(cleared(0), range(50, W));
  upkeep(0, W, 0, 0);
  EXPECT_EQ(cleared(0), range(0, W)) << "line 0 after a whole line: the end counts as 0";
}

TEST(SixInkKernels, ChoiceByResolution) {
  struct Case {
    int x, y;
    int32_t status;
    SixInkKernel kernel;
  };
  const Case cases[] = {
      {720, 720, 0, SixInkKernel::kEqual},  {1440, 1440, 0, SixInkKernel::kEqual},
      {1440, 720, 0, SixInkKernel::kWide},  {720, 360, 0, SixInkKernel::kWide},
      {2880, 720, 0, SixInkKernel::kQuadWide}, {720, 1440, 0, SixInkKernel::kTall},
      {2160, 720, 512, SixInkKernel::kEqual}, {1440, 360, 512, SixInkKernel::kEqual},
  };
  for (const Case& c : cases) {
    SixInkKernel k = SixInkKernel::kEqual;
    EXPECT_EQ(mordavin::ChooseSixInkTwoBitKernel(c.x, c.y, &k), c.status) << c.x << "x" << c.y;
    if (c.status == 0) {
      EXPECT_EQ(k, c.kernel) << c.x << "x" << c.y;
    }
  }
}

// A flat level prints, over long lines, the share of dots that its amounts
// ask for in each layer: upper v / 255, lower (v / 2) / 255.
TEST(SixInkKernels, FlatLevelsPrintTheirDensities) {
  struct Case {
    SixInkKernel kernel;
    int x, y;
  };
  for (const Case& c : {Case{SixInkKernel::kEqual, 720, 720}, Case{SixInkKernel::kTall, 720, 1440},
                        Case{SixInkKernel::kWide, 1440, 720}, Case{SixInkKernel::kQuadWide, 2880, 720}}) {
    for (int v : {8, 24, 60, 120, 200, 250}) {
      SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(c.kernel) << " level " << v);
      constexpr int kWidth = 1024, kPairs = 32;
      SixInkFixture f(c.x, c.y, 6, kWidth);
      f.RealThresholds();
      const auto line = InkLine(kWidth, {static_cast<uint8_t>(v), 0, static_cast<uint8_t>(v), 0, 0,
                                         static_cast<uint8_t>(255 - v)});
      Planes out(kWidth / 4);
      mordavin::ResetRandomForTesting();
      double high[6] = {}, low[6] = {};
      for (int pair = 0; pair < kPairs; ++pair) {
        ASSERT_EQ(Call(f, c.kernel, line.data(), line.data(), out, kWidth, 0, 2 * pair), 0);
        for (int ink = 0; ink < 6; ++ink) {
          for (int l = 0; l < 2; ++l) {
            for (int x = 0; x < kWidth; ++x) {
              const int code = out.Code(l, kPlaneOfInk[ink], x);
              high[ink] += code >> 1;
              low[ink] += code & 1;
            }
          }
        }
      }
      const double dots = 2.0 * kWidth * kPairs;
      const int levels[6] = {v, 0, v, 0, 0, 255 - v};
      for (int ink = 0; ink < 6; ++ink) {
        EXPECT_NEAR(high[ink] / dots, levels[ink] / 255.0, 0.02) << "upper, ink " << ink;
        EXPECT_NEAR(low[ink] / dots, (levels[ink] / 2) / 255.0, 0.02) << "lower, ink " << ink;
      }
    }
  }
}

// Which input pixels a block takes, by the replication type: full ink in
// one ink per pixel prints code 3 in that ink's plane wherever the pixel
// lands (block sum 4080), so the codes show the pixel of every column.
TEST(SixInkKernels, BlocksFetchTheirPixelsByReplication) {
  // Ink amounts: 1 shares a pixel between a block's two columns, 3 between
  // two blocks (four columns), and the paired type reads one pixel a block.
  for (int replication : {1, 3, -1}) {
    SCOPED_TRACE(replication);
    SixInkFixture f(720, 720);
    f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
    f.h().setup.replication = replication;
    const int per_pixel = replication == 3 ? 4 : 2;
    std::vector<uint8_t> line(6 * 3, 0);
    for (int p = 0; p < 3; ++p) line[6 * p + p] = 255;
    Planes out(4);
    ASSERT_EQ(Call(f, SixInkKernel::kEqual, line.data(), line.data(), out, 3 * per_pixel, 0, 2), 0);
    for (int l = 0; l < 2; ++l) {
      for (int x = 0; x < 3 * per_pixel; ++x) {
        for (int ink = 0; ink < 3; ++ink) {
          EXPECT_EQ(out.Code(l, kPlaneOfInk[ink], x), ink == x / per_pixel ? 3 : 0) << l << " " << x << " " << ink;
        }
      }
    }
  }
  // Colour pixels in pairs: of each pair the one with the smaller byte 0 +
  // 4 x byte 2 + 8 x byte 1, the first on a tie. Every byte below lies on a
  // grid point (5 -> 1, 10 -> 2, 20 -> 4, 71 -> 16), so no rounding.
  SixInkFixture f(720, 720, 2);
  f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
  f.h().setup.replication = -1;
  // Nodes (byte 2, byte 1, byte 0 cells): ink 0 at (0, 0, 16), ink 1 at
  // (4, 0, 0), ink 2 at (2, 1, 0), ink 3 at (0, 2, 0).
  f.Grid([](int a, int b, int c, int k) -> uint8_t {
    const bool full = (k == 0 && a == 0 && b == 0 && c == 16) || (k == 1 && a == 4 && b == 0 && c == 0) ||
                      (k == 2 && a == 2 && b == 1 && c == 0) || (k == 3 && a == 0 && b == 2 && c == 0);
    return full ? 255 : 0;
  });
  struct Case {
    std::array<uint8_t, 3> first, second;
    int ink;
  };
  const Case cases[] = {
      {{0, 0, 20}, {71, 0, 0}, 0},  // weights 80 and 71: the second
      {{71, 0, 0}, {0, 0, 20}, 0},  // 71 and 80: the first
      {{0, 5, 10}, {0, 10, 0}, 2},  // 80 and 80: the first
      {{0, 10, 0}, {0, 5, 10}, 3},  // 80 and 80: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ink);
    std::vector<uint8_t> line;
    for (int k = 0; k < 2; ++k) {
      line.insert(line.end(), c.first.begin(), c.first.end());
      line.insert(line.end(), c.second.begin(), c.second.end());
    }
    Planes out(4);
    ASSERT_EQ(Call(f, SixInkKernel::kEqual, line.data(), line.data(), out, 2, 0, 2), 0);
    for (int l = 0; l < 2; ++l) {
      for (int x = 0; x < 2; ++x) {
        for (int ink = 0; ink < 4; ++ink) EXPECT_EQ(out.Code(l, kPlaneOfInk[ink], x), ink == c.ink ? 3 : 0);
      }
    }
  }
}

// Colour pixels: a block within 23 in every tested pair is looked up once
// at its mean, 24 apart each pixel on its own. The grid gives ink 0 a full
// dot at exactly one node, which only the mean reaches.
TEST(SixInkKernels, NearlyUniformBlocksShareOneLookup) {
  for (int spread : {23, 24}) {
    SixInkFixture f(720, 720, 2);
    f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
    // Byte 0 of 105 is grid point 24 exactly (fraction 255, never rounded up).
    f.Grid([](int a, int b, int c, int k) -> uint8_t { return a == 0 && b == 0 && c == 24 && k == 0 ? 255 : 0; });
    const int lo = 105 - spread / 2, hi = lo + spread;
    // Upper left and lower right at lo, the other two at hi: every tested
    // difference is `spread`, and the mean is 105 for an even sum.
    const uint8_t l0[6] = {static_cast<uint8_t>(lo), 0, 0, static_cast<uint8_t>(hi), 0, 0};
    const uint8_t l1[6] = {static_cast<uint8_t>(hi), 0, 0, static_cast<uint8_t>(lo), 0, 0};
    Planes out(4);
    const uint8_t* in[4] = {l0, l1, f.selector.data(), f.selector.data()};
    uint8_t* o[2] = {out.Line(0), out.Line(1)};
    ASSERT_EQ(mordavin::SixInkKernelCall(f.h(), SixInkKernel::kEqual, in, o, 4, 0, 2, 0, 2, 0), 0);
    const int codes = out.Code(0, 0, 0) + out.Code(0, 0, 1) + out.Code(1, 0, 0) + out.Code(1, 0, 1);
    EXPECT_EQ(codes, spread == 23 ? 12 : 0) << spread;
  }
}

// The driver: a one-line call, the odd last dot stored or ORed into place,
// and six-byte ink pixels read only as far as they go.
TEST(SixInkDriver, OddLastDotAndOneLine) {
  SixInkFixture f(720, 720);
  f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
  for (int width : {5, 3, 1}) {
    SCOPED_TRACE(width);
    // Exactly `width` pixels, the last one full ink 0 and nothing else; the
    // others white.
    std::fill(f.rows.begin(), f.rows.end(), 0);
    std::vector<uint8_t> line(6 * static_cast<size_t>(width), 0);
    line[6 * (width - 1)] = 255;
    line[6 * (width - 1) + 5] = 255;
    Planes out(4, 0xC3);
    EXPECT_EQ(f.Run({line.data()}, {out.Line(0)}, width, 0, 0, 0, out.stride), 0);
    const int q = width - 1;
    for (int p = 0; p < 6; ++p) {
      const bool inked = p == kPlaneOfInk[0] || p == kPlaneOfInk[5];
      for (int x = 0; x < width; ++x) EXPECT_EQ(out.Code(0, p, x), inked && x == q ? 3 : 0) << p << " " << x;
    }
    EXPECT_EQ(out.Byte(0, 0, 2), 0xC3) << "past the line";
    for (int i = 0; i < 4 * 6; ++i) EXPECT_EQ(out.Line(1)[i], 0xC3) << "the second line is not written";
  }
  // A one-line call pairs the line with paper that takes no ink: line 0
  // prints as beside an empty second line.
  {
    const auto light = InkLine(64, {40, 90, 0, 0, 160, 0});
    const auto none = InkLine(64, {0, 0, 0, 0, 0, 0});
    Planes one(16), two(16);
    std::fill(f.rows.begin(), f.rows.end(), 0);
    mordavin::ResetRandomForTesting();
    EXPECT_EQ(f.Run({light.data()}, {one.Line(0)}, 64, 0, 8, 0, one.stride), 0);
    std::fill(f.rows.begin(), f.rows.end(), 0);
    mordavin::ResetRandomForTesting();
    EXPECT_EQ(f.Run({light.data(), none.data()}, {two.Line(0), two.Line(1)}, 64, 0, 8, 0, two.stride), 0);
    EXPECT_TRUE(std::equal(one.Line(0), one.Line(0) + 6 * 16, two.Line(0)));
  }
  // Width 3 at bit phase 1: the tail's code lands in the fourth position of
  // the first byte, ORed beside the phase's kept code.
  std::fill(f.rows.begin(), f.rows.end(), 0);
  std::vector<uint8_t> line(18, 0);
  line[12] = 255;
  Planes out(4, 0x40);
  EXPECT_EQ(f.Run({line.data(), line.data()}, {out.Line(0), out.Line(1)}, 3, 0, 2, 1, out.stride), 0);
  EXPECT_EQ(out.Byte(0, 0, 0), 0x43);
  EXPECT_EQ(out.Byte(1, 0, 0), 0x43);
  EXPECT_EQ(out.Byte(0, 1, 0), 0x40);
  // A replication above 0 takes no odd width.
  f.h().setup.replication = 1;
  EXPECT_EQ(f.Run({line.data(), line.data()}, {out.Line(0), out.Line(1)}, 3, 0, 4, 0, out.stride), 512);
}

// Replication 7: every input pixel copied twice ahead of the kernel, which
// spreads each copy over four dots, so a pixel covers eight dots. A width
// that is no multiple of eight repeats the last whole pixel over the rest
// (not what the copy line held from the line before).
TEST(SixInkDriver, PreReplicatedPixelsCoverEightDots) {
  SixInkFixture f(720, 720);
  f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
  f.h().setup.replication = 3;
  f.h().preReplication = 2;
  const int W = f.h().setup.maxWidth;
  std::vector<uint8_t> pre[2] = {std::vector<uint8_t>(6 * static_cast<size_t>(W)),
                                 std::vector<uint8_t>(6 * static_cast<size_t>(W))};
  for (int i = 0; i < 2; ++i) f.h().colourPre[i] = pre[i].data();
  std::vector<uint8_t> line(6 * 2, 0);
  line[0] = 255;      // pixel 0: ink 0
  line[6 + 1] = 255;  // pixel 1: ink 1
  for (int width : {16, 12}) {
    SCOPED_TRACE(width);
    Planes out(4);
    ASSERT_EQ(f.Run({line.data(), line.data()}, {out.Line(0), out.Line(1)}, width, 0, 2 * width, 0, out.stride), 0);
    for (int l = 0; l < 2; ++l) {
      for (int x = 0; x < width; ++x) {
        const int pixel = width == 16 ? x / 8 : 0;
        EXPECT_EQ(out.Code(l, kPlaneOfInk[0], x), pixel == 0 ? 3 : 0) << l << " " << x;
        EXPECT_EQ(out.Code(l, kPlaneOfInk[1], x), pixel == 1 ? 3 : 0) << l << " " << x;
      }
    }
  }
}

// An odd line that ends at the object's width W: its last dot's white
// partner lies at W, past the line, yet the line ends at W, so a call at
// line 0 afterwards counts the previous end as 0 and clears every entry.
TEST(SixInkDriver, AnOddLineToTheLastColumnEndsAtTheWidth) {
  SixInkFixture f(720, 720);
  f.Codes([](int v) { return std::array<int, 3>{v, v, 0}; });
  const int W = f.h().setup.maxWidth;
  ASSERT_EQ(W % 2, 1);
  const auto line = InkLine(W, {90, 0, 0, 40, 0, 0});
  Planes out((W + 3) / 4);
  ASSERT_EQ(f.Run({line.data(), line.data()}, {out.Line(0), out.Line(1)}, W, 0, 4, 0, out.stride), 0);
  EXPECT_EQ(f.h().lastLine, 4);
  EXPECT_EQ(f.h().lastEnd, W);
  for (int k = 0; k < 12; ++k)
    for (int x = 0; x < W; ++x) f.Row(k)[x] = 1;
  Planes none(4);
  ASSERT_EQ(Call(f, SixInkKernel::kEqual, f.white.data(), f.white.data(), none, 0, 0, 0), 0);
  for (int k = 0; k < 12; ++k)
    for (int x = 0; x < W; ++x) ASSERT_EQ(f.Row(k)[x], 0) << k << " " << x;
}

// The driver checks the range before the line count, and takes one or two
// lines only.
TEST(SixInkDriver, RangeBeforeLineCount) {
  SixInkFixture f(720, 720);
  const int W = f.h().setup.maxWidth;
  const auto line = InkLine(W, {0, 0, 0, 0, 0, 0});
  Planes out((W + 3) / 4);
  const uint8_t* in[4] = {line.data(), line.data(), nullptr, nullptr};
  uint8_t* o[2] = {out.Line(0), out.Line(1)};
  auto run = [&](int width, int x0, int lines) {
    const mordavin::HalftoneLines l{in, o, out.stride, 0, width, x0, lines, 0, 0};
    return mordavin::HalftoneObjectLines(f.object.get(), l);
  };
  EXPECT_EQ(run(2, W - 1, 3), 518);
  EXPECT_EQ(run(2, W - 1, 0), 518);
  EXPECT_EQ(run(2, W - 2, 3), 512);
  EXPECT_EQ(run(2, W - 2, 0), 512);
  EXPECT_EQ(run(2, W - 2, 2), 0);
}

}  // namespace
