/*
 * Pins down the reference interpolation with small grids worked by hand, then uses it to judge the
 * fast path. Tables are stored with the last axis running fastest and the ink channels of a node
 * side by side. The parameterised tests send the same pixels through both paths and require equal
 * bytes, once on plain pixels and once with a colour adjustment in front. A change to the
 * reference's rounding or tie order therefore has to be made in the fast path as well.
 */
#include "interpolate.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colour_adjust.h"
#include "colour_test_support.h"

namespace {

using mordavin::ChannelOrder;
using mordavin::FastInterpolator;
using mordavin::GridView;
using mordavin::Interpolate;
using mordavin::InterpolatePixel;

// A table with its own storage.
struct Grid {
  std::vector<uint8_t> bp1, bp2, bp3, table;
  int n4 = 1, ch = 1;
  // The view points into this Grid's vectors, so it is valid only while the Grid lives and its
  // vectors are not resized.
  GridView view() const {
    return GridView{table.data(), static_cast<int32_t>(bp1.size()), static_cast<int32_t>(bp2.size()),
                    static_cast<int32_t>(bp3.size()), n4, ch, bp1.data(), bp2.data(), bp3.data()};
  }
};

// Uses bp on all three axes; the same seed gives the same table again.
Grid RandomGrid(const std::vector<uint8_t>& bp, int ch, unsigned seed) {
  Grid g{bp, bp, bp, {}, 1, ch};
  g.table.resize(bp.size() * bp.size() * bp.size() * ch);
  std::mt19937 rng(seed);
  for (uint8_t& v : g.table) v = static_cast<uint8_t>(rng());
  return g;
}

TEST(Interpolate, EachTetrahedronOnATwoPointGrid) {
  // Corner values: 000=0 100=30 010=60 001=90 110=120 101=150 011=180 111=240.
  Grid g{{0, 255}, {0, 255}, {0, 255}, {0, 90, 60, 180, 30, 150, 120, 240}, 1, 1};
  // The six orders of the fractions select the six tetrahedra, and the corner values differ so
  // that a wrong path changes the result. The sum is divided by the cell width 255 and truncated:
  // 30000 / 255 = 117.6 gives 117.
  struct Case {
    int x, y, z;
    int expected;
  } cases[] = {
      // weights 55, 100, 50, 50 on 000, then one step per axis in fraction order
      {200, 100, 50, 82},   // x>y>z: (100*30 + 50*120 + 50*240) / 255
      {200, 50, 100, 88},   // x>z>y: (100*30 + 50*150 + 50*240) / 255
      {100, 200, 50, 94},   // y>x>z: (100*60 + 50*120 + 50*240) / 255
      {50, 200, 100, 105},  // y>z>x: (100*60 + 50*180 + 50*240) / 255
      {100, 50, 200, 111},  // z>x>y: (100*90 + 50*150 + 50*240) / 255
      {50, 100, 200, 117},  // z>y>x: (100*90 + 50*180 + 50*240) / 255
      {100, 100, 100, 94},  // all tied: (155*0 + 100*240) / 255
      {200, 200, 50, 117},  // x = y tie: (150*120 + 50*240) / 255
      {0, 0, 0, 0},
      {255, 255, 255, 240},
      {255, 0, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    uint8_t out = 0;
    InterpolatePixel(g.view(), c.x, c.y, c.z, &out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Interpolate, FractionsAreScaledToTheFirstAxisCell) {
  // Axis 1 cell 0..100, axis 2 cell 0..200: y = 100 is half way, fy = 50.
  Grid g{{0, 100, 255}, {0, 200, 255}, {0, 255}, {}, 1, 1};
  g.table.assign(3 * 3 * 2, 0);
  // Here fy = 100 * 100 / 200 = 50, so this node gets half the weight. Without the scaling fy
  // would be 100 and the first result 200 instead of 100.
  g.table[(0 * 3 + 1) * 2 + 0] = 200;  // node (0, 1, 0)
  uint8_t out = 0;
  InterpolatePixel(g.view(), 0, 100, 0, &out);
  EXPECT_EQ(out, 100);  // (50 * 200) / 100
  InterpolatePixel(g.view(), 50, 100, 0, &out);
  EXPECT_EQ(out, 0);  // fx = fy = 50: the tie steps along x first, to nodes 100 and 110 (both 0)
}

TEST(Interpolate, PixelsOnNodesReturnTheNodes) {
  // Includes a cell of width 1 (40 to 41) and the end point 255, which has no cell above it and
  // must still return its own node.
  const std::vector<uint8_t> bp = {0, 9, 40, 41, 128, 200, 255};
  const Grid g = RandomGrid(bp, 6, 7);
  const int n = static_cast<int>(bp.size());
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        uint8_t out[6];
        InterpolatePixel(g.view(), bp[a], bp[b], bp[c], out);
        const uint8_t* node = &g.table[((a * n + b) * n + c) * 6];
        for (int k = 0; k < 6; ++k) ASSERT_EQ(out[k], node[k]) << a << b << c << k;
      }
}

TEST(Interpolate, ChannelOrderPicksTheInputBytes) {
  Grid g{{0, 255}, {0, 255}, {0, 255}, {0, 0, 0, 0, 255, 255, 255, 255}, 1, 1};  // value = x
  const uint8_t pixels[] = {9, 200, 1, 2, /**/ 3, 7, 100, 9};
  uint8_t out[2];
  // The order holds the bytes per pixel, then the offsets of the three inputs. With {4, 1, 2, 3}
  // the first input is byte 1 of each four: 200 and 7. With {3, 2, 1, 0} the same array is read in
  // threes, and byte 2 of each gives 1 and 7.
  Interpolate(g.view(), ChannelOrder{4, 1, 2, 3}, 2, pixels, out);
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], 7);
  Interpolate(g.view(), ChannelOrder{3, 2, 1, 0}, 2, pixels, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 7);
}

TEST(Interpolate, FourthAxisBlendsTwoTetrahedralResults) {
  // Two points on every axis; the fourth shares axis 3's breakpoints.
  Grid g{{0, 255}, {0, 255}, {0, 255}, {}, 2, 1};
  g.table.assign(2 * 2 * 2 * 2, 0);
  g.table[0] = 40;   // (0,0,0,l=0)
  // The fourth axis runs fastest in the table, so its two values for one node lie next to each
  // other.
  g.table[1] = 240;  // (0,0,0,l=1)
  uint8_t out = 0;
  mordavin::Interpolate4(g.view(), 0, 0, 0, 0, &out);
  EXPECT_EQ(out, 40);
  mordavin::Interpolate4(g.view(), 0, 0, 0, 255, &out);
  EXPECT_EQ(out, 240);
  mordavin::Interpolate4(g.view(), 0, 0, 0, 51, &out);
  EXPECT_EQ(out, 80);  // (40 * 204 + 240 * 51) * 255 / (255 * 255)
}

struct FastCase {
  // Also becomes the suffix of the test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<uint8_t> bp;
  int ch;
  ChannelOrder order;
};

class FastInterpolatorTest : public testing::TestWithParam<FastCase> {};

// The fast path against the reference over a sampled cube and random pixels.
TEST_P(FastInterpolatorTest, EqualsTheReference) {
  const FastCase& c = GetParam();
  const Grid g = RandomGrid(c.bp, c.ch, 11);
  const auto fast = mordavin::MakeFastInterpolator(g.view());
  ASSERT_TRUE(fast);
  std::vector<uint8_t> pixels;
  auto add = [&](int r, int gg, int b) {
    // Bytes that belong to no channel keep the filler 0x5A, so a path that reads a wrong offset in
    // a four-byte layout picks up a value that can show in the result.
    std::vector<uint8_t> px(c.order.bytesPerPixel, 0x5A);
    px[c.order.r] = static_cast<uint8_t>(r);
    px[c.order.g] = static_cast<uint8_t>(gg);
    px[c.order.b] = static_cast<uint8_t>(b);
    pixels.insert(pixels.end(), px.begin(), px.end());
  };
  // 52 x 37 x 86 = 165464 pixels. The steps reach 255 on r and b, but gg ends at 252; the random
  // pixels below fill in between.
  for (int r = 0; r < 256; r += 5)
    for (int gg = 0; gg < 256; gg += 7)
      for (int b = 0; b < 256; b += 3) add(r, gg, b);
  std::mt19937 rng(3);
  // The order in which the three rng() arguments are evaluated is left to the compiler, so the
  // pixels may differ between builds. Both paths still get the same ones.
  for (int i = 0; i < 100000; ++i) add(rng() & 255, rng() & 255, rng() & 255);
  const uint32_t count = static_cast<uint32_t>(pixels.size() / c.order.bytesPerPixel);
  std::vector<uint8_t> want(count * c.ch), got(count * c.ch);
  Interpolate(g.view(), c.order, count, pixels.data(), want.data());
  fast->Run(c.order, count, pixels.data(), got.data());
  for (uint32_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      // The buffers hold ch bytes per pixel, so i / ch is the pixel and i % ch the ink.
      const uint8_t* px = &pixels[(i / c.ch) * c.order.bytesPerPixel];
      FAIL() << "pixel " << int(px[c.order.r]) << "," << int(px[c.order.g]) << "," << int(px[c.order.b])
             << " channel " << i % c.ch << ": " << int(got[i]) << " != " << int(want[i]);
    }
  }
}

// The pass over adjusted pixels against the adjustment's own Apply followed by
// the reference, for each pixel layout, saturations of both signs and none,
// on pixels with tied and equal channels as well as random ones.
TEST_P(FastInterpolatorTest, AdjustedPixelsEqualTheAdjustmentThenTheReference) {
  const FastCase& c = GetParam();
  const Grid g = RandomGrid(c.bp, c.ch, 12);
  const auto fast = mordavin::MakeFastInterpolator(g.view());
  ASSERT_TRUE(fast);
  struct Setting {
    int32_t brightness, contrast, saturation, offset1, offset2, offset3;
  } settings[] = {
      {10, 15, 20, 0, -5, 0}, {0, 0, 50, 0, 0, 0}, {-20, 30, -50, 7, 0, -9}, {5, -10, 0, 0, 3, 0},
      {0, 0, -1, 0, 0, 0},    {50, 50, 49, 50, -50, 25},
  };
  for (int type : {1, 2, 3, 7}) {
    for (const Setting& st : settings) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", saturation " << st.saturation);
      // Zeroes the fields that the settings do not cover.
      ColourSetup setup{};
      setup.brightness = st.brightness, setup.contrast = st.contrast, setup.saturation = st.saturation;
      setup.offset1 = st.offset1, setup.offset2 = st.offset2, setup.offset3 = st.offset3;
      mordavin::ColourAdjustment* adjust = nullptr;
      ASSERT_EQ(mordavin::ColourAdjustBuild(&setup, type, &adjust), 0);
      // The layout comes from the adjustment itself, so the test pixels, the reference and
      // RunAdjusted agree on where each channel lies.
      const ChannelOrder order{adjust->stride, adjust->offsets[0], adjust->offsets[1], adjust->offsets[2]};
      std::vector<uint8_t> pixels;
      auto add = [&](int a, int b, int d) {
        std::vector<uint8_t> px(order.bytesPerPixel, 0xA5);
        px[order.r] = static_cast<uint8_t>(a), px[order.g] = static_cast<uint8_t>(b);
        px[order.b] = static_cast<uint8_t>(d);
        pixels.insert(pixels.end(), px.begin(), px.end());
      };
      for (int v = 0; v < 256; v += 3) {
        add(v, v, v);
        add(v, v, 255 - v), add(v, 255 - v, v), add(255 - v, v, v);  // two equal channels
        add(0, v, 255), add(255, 0, v), add(v, 255, 0);
      }
      // Saturation goes down to -50, and the added 50 keeps the seed from depending on a negative
      // term.
      std::mt19937 rng(type * 100 + st.saturation + 50);
      for (int i = 0; i < 30000; ++i) add(rng() & 255, rng() & 255, rng() & 255);
      // RunAdjusted has to leave its input alone; this copy is what the pixels are compared with
      // afterwards.
      const std::vector<uint8_t> input = pixels;
      const uint32_t count = static_cast<uint32_t>(pixels.size() / order.bytesPerPixel);
      std::vector<uint8_t> adjusted(pixels.size()), want(count * c.ch), got(count * c.ch);
      ASSERT_EQ(mordavin::ColourAdjustApply(adjust, count, pixels.data(), adjusted.data()), 0);
      Interpolate(g.view(), order, count, adjusted.data(), want.data());
      fast->RunAdjusted(*adjust, count, pixels.data(), got.data());
      EXPECT_EQ(pixels, input);  // the input is only read
      for (uint32_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i]) {
          const uint8_t* px = &pixels[(i / c.ch) * order.bytesPerPixel];
          ADD_FAILURE() << "pixel " << int(px[order.r]) << "," << int(px[order.g]) << "," << int(px[order.b])
                        << " channel " << i % c.ch << ": " << int(got[i]) << " != " << int(want[i]);
          // Reports one pixel per setting and leaves only this loop, so the adjustment is still
          // freed below and the remaining settings run.
          break;
        }
      }
      mordavin::ColourAdjustFree(adjust);
    }
  }
}

// The cases vary the grid size, the number of inks (1, 3, 4, 6 and 8) and the pixel layout: three
// bytes in either direction, and four bytes with the spare one first or last. A new vector path
// for another ink count needs a case here to be compared at all.
INSTANTIATE_TEST_SUITE_P(
    Grids, FastInterpolatorTest,
    testing::Values(FastCase{"even17_4", colourdata::EvenBreakpoints(17), 4, {3, 0, 1, 2}},
                    FastCase{"even33_6", colourdata::EvenBreakpoints(33), 6, {3, 0, 1, 2}},
                    FastCase{"two_points_1", {0, 255}, 1, {4, 1, 2, 3}},
                    FastCase{"uneven_3", {0, 1, 2, 60, 61, 200, 254, 255}, 3, {3, 2, 1, 0}},
                    // cells of width 1 and of width 139 on the vector paths
                    FastCase{"uneven_6", {0, 1, 2, 60, 61, 200, 254, 255}, 6, {4, 1, 2, 3}},
                    FastCase{"two_points_4", {0, 255}, 4, {3, 0, 1, 2}},
                    FastCase{"even64_8", colourdata::EvenBreakpoints(64), 8, {4, 0, 1, 2}}),
    [](const testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

}  // namespace
