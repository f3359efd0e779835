/*
 * Checks how LUT resource bytes end up in a matcher. Each test serialises a LutSpec with
 * WriteLutResource, passes the bytes to a new matcher through Parse and looks at the matcher and
 * its lut. Two tests edit raw bytes at fixed offsets after writing, so they depend on the byte
 * layout itself. Success is 0; a malformed resource gives 768.
 */
#include <gtest/gtest.h>

#include <vector>

#include "colour_test_support.h"

namespace {

using colour_test::Colour;
using colour_test::Halftone;
using colour_test::NewMatcher;
using colour_test::NodeAt;
using colour_test::View;
using colourdata::LutSpec;
using colourdata::WriteLutResource;

int32_t Parse(ColourMatcher& cm, const colourdata::Bytes& bytes) {
  return mordavin::ParseLutResource(cm, View(bytes));
}

TEST(LutResource, HeaderFieldsWithTheirByteOrders) {
  LutSpec spec;
  spec.type = 7;
  spec.lutKind = 2;  // stored as 1
  spec.points = 3;
  spec.channels = 6;
  spec.blackA = 0x0102;
  spec.blackB = -3;
  spec.further[0] = 300, spec.further[1] = -300, spec.further[2] = 7;
  spec.header[0] = 1, spec.header[1] = 0x7F00, spec.header[2] = -1, spec.header[3] = 2;
  // Entry i holds 10 + i, except entry 4, whose 0xF6 is 246 unsigned but -10 signed. The named
  // indices checked below therefore also pin the order: entry 0 gives 10 and entry 10 gives 20.
  for (int i = 0; i < 11; ++i) spec.gridAdjust[i] = static_cast<uint8_t>(i == 4 ? 0xF6 : 10 + i);
  spec.breakpoints = {0, 77, 255};
  // The value depends on axes and channel, so swapped axes show: node (2, 1, 0) channel 3 is 200 +
  // 10 + 0 + 3 = 213. The largest, 227, still fits a byte.
  spec.node = [](int a, int b, int c, int, int k) { return static_cast<uint8_t>(a * 100 + b * 10 + c + k); };
  spec.extra = {4, 0, 0, 0, 0xFE, 0xFF};
  auto cm = NewMatcher(Colour(), Halftone());
  ASSERT_EQ(Parse(*cm, WriteLutResource(spec)), 0);
  const LutRecord& lut = *cm->lut;
  EXPECT_EQ(lut.lutKind, 1u);
  EXPECT_EQ(lut.channels, 6u);
  EXPECT_EQ(lut.blackA, 258);
  EXPECT_EQ(lut.blackB, -3);
  EXPECT_EQ(lut.further[0], 300);
  EXPECT_EQ(lut.further[1], -300);
  EXPECT_EQ(lut.header[1], 0x7F00);
  EXPECT_EQ(lut.header[2], -1);
  EXPECT_EQ(lut.gridPoints[0], 3u);
  EXPECT_EQ(lut.fourthPoints, 1u);
  EXPECT_EQ(lut.breakpoints[1][1], 77);
  EXPECT_EQ(NodeAt(lut, 2, 1, 0)[3], 213);
  EXPECT_EQ(cm->resourceType, 7);
  EXPECT_EQ(cm->blackChannel, 5);
  EXPECT_EQ(cm->gridAdjust[mordavin::kPrimary1], 10);
  EXPECT_EQ(cm->gridAdjust[mordavin::kHue1], -10);  // byte 36 is signed
  EXPECT_EQ(cm->gridAdjust[mordavin::kSecondary3], 20);
  ASSERT_NE(lut.extra, nullptr);
  EXPECT_EQ(lut.extraBlock, lut.extra);
  EXPECT_EQ(std::vector<uint8_t>(lut.extra, lut.extra + 6), spec.extra);
  EXPECT_EQ(lut.blackInTable, 1);  // pixel kind 1 and table variant 0
}

TEST(LutResource, FourthAxisListReplacesTheThirdAxisList) {
  LutSpec spec;
  spec.type = 128;
  spec.points = 3;
  spec.fourthPoints = 3;
  spec.channels = 4;
  spec.breakpoints = {0, 100, 255};
  // Node (1, 2, 0, l = 2) channel 3 gives 64 + 32 + 0 + 2 + 3 = 101, expected at table index 47 *
  // 4 + 3 = 191.
  spec.node = [](int a, int b, int c, int l, int k) { return static_cast<uint8_t>(a * 64 + b * 16 + c * 4 + l + k); };
  colourdata::Bytes bytes = WriteLutResource(spec);
  // The third list (at 77 + 2 * 3) is replaced by the fourth (at 77 + 3 * 3).
  bytes[77 + 6] = 9, bytes[77 + 7] = 8, bytes[77 + 8] = 7;
  // The third list now falls, which the last test expects to be refused in an ordinary resource; a
  // result of 0 here shows it is passed over. Byte 87 is the middle of the fourth list.
  bytes[77 + 10] = 140;
  auto cm = NewMatcher(Colour(), Halftone());
  ASSERT_EQ(Parse(*cm, bytes), 0);
  const LutRecord& lut = *cm->lut;
  EXPECT_EQ(lut.fourthPoints, 3u);
  EXPECT_EQ(lut.channels, 4u);
  EXPECT_EQ(lut.breakpoints[2][1], 140);
  EXPECT_EQ(lut.breakpoints[1][1], 100);
  // Channel fastest, then the fourth axis: node (1, 2, 0, l = 2) channel 3.
  EXPECT_EQ(lut.table[(((1 * 3 + 2) * 3 + 0) * 3 + 2) * 4 + 3], 64 + 32 + 2 + 3);
}

// Where all three indices equal i, the node becomes 0, 0, 0, greyBlack[i], so (1, 1, 1) ends in
// 22. A node off that diagonal keeps its 200.
TEST(LutResource, GreyAxisBlackBytesWhenTheBlackCurveIsNotInTheTable) {
  LutSpec spec;
  spec.points = 3;
  spec.channels = 4;
  spec.node = [](int, int, int, int, int) { return uint8_t{200}; };
  spec.greyBlack = {11, 22, 33};
  auto cm = NewMatcher(Colour(), Halftone(1, 0, 0));  // grey pages keep black out of the table
  ASSERT_EQ(Parse(*cm, WriteLutResource(spec)), 0);
  const LutRecord& lut = *cm->lut;
  EXPECT_EQ(lut.blackInTable, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::vector<uint8_t>(NodeAt(lut, i, i, i), NodeAt(lut, i, i, i) + 4),
              (std::vector<uint8_t>{0, 0, 0, spec.greyBlack[i]}));
  }
  EXPECT_EQ(NodeAt(lut, 0, 1, 2)[3], 200);
}

TEST(LutResource, BlackHeldInTheTableFlag) {
  // Both rows with selector 1 expect 1, even for pixel kind 0. With selector 0, pixel kind 1 and
  // variant 0 are needed together.
  struct Case {
    int pixel_kind, variant, selector, expected;
  } cases[] = {{1, 0, 0, 1}, {1, 50, 0, 0}, {0, 0, 0, 0}, {0, 50, 1, 1}, {3, 50, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixel_kind << " " << c.variant << " " << c.selector);
    ColourSetup colour = Colour();
    colour.tableVariant = c.variant;
    colour.blackSelector = c.selector;
    LutSpec spec;
    spec.greyBlack = {1, 2};  // room for the grey bytes whether or not they are read
    auto cm = NewMatcher(colour, Halftone(1, c.pixel_kind, c.pixel_kind ? 3 : 0));
    ASSERT_EQ(Parse(*cm, WriteLutResource(spec)), 0);
    EXPECT_EQ(cm->lut->blackInTable, c.expected);
  }
}

TEST(LutResource, BlackTableAndToneTableOfColourKind2) {
  LutSpec spec;
  spec.type = 51;
  spec.points = 2;
  spec.channels = 4;
  spec.blackTable = {1, 2, 3, 4, 5, 6, 7, 8};
  spec.tone51.assign(256, 0);
  // Only the last entry is set, so a table read short or from a shifted start fails.
  spec.tone51[255] = 99;
  auto cm = NewMatcher(Colour(2), Halftone());
  ASSERT_EQ(Parse(*cm, WriteLutResource(spec)), 0);
  ASSERT_NE(cm->blackTable, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(cm->blackTable, cm->blackTable + 8), spec.blackTable);
  EXPECT_TRUE(cm->hasTone51);
  EXPECT_EQ(cm->tone51[255], 99);
}

TEST(LutResource, RefusesMalformedResourcesWithoutLeaking) {
  LutSpec good;
  good.points = 3;
  good.channels = 4;
  const colourdata::Bytes base = WriteLutResource(good);
  // In the base the grid counts are bytes 72 to 74, the channel count is 75 and the lists start at
  // 76, 79 and 82. Counts of 65 and 1 go on all three axes, so unequal lengths can't be the reason
  // for refusal. In the wrapping case, 8 + 0xFFFFFFFF is 7 in 32 bits, which would look in range.
  struct Case {
    const char* name;
    std::function<void(colourdata::Bytes&)> spoil;
    int pixel_kind = 1;
  } cases[] = {
      {"65 grid points", [](colourdata::Bytes& b) { b[72] = b[73] = b[74] = 65; }},
      {"axes of different lengths", [](colourdata::Bytes& b) { b[73] = 2; }},
      {"one grid point", [](colourdata::Bytes& b) { b[72] = b[73] = b[74] = 1; }},
      {"no channels", [](colourdata::Bytes& b) { b[75] = 0; }},
      {"LUT kind 4 with four inks", [](colourdata::Bytes& b) { b[24] = 4; }},
      {"repeated breakpoint", [](colourdata::Bytes& b) { b[76 + 1] = 0; }},
      {"falling breakpoints", [](colourdata::Bytes& b) { b[76 + 3 + 1] = 255, b[76 + 3 + 2] = 254; }},
      {"last breakpoint not 255", [](colourdata::Bytes& b) { b[76 + 8] = 250; }},
      {"first breakpoint not 0", [](colourdata::Bytes& b) { b[76 + 6] = 1; }},
      {"table cut short", [](colourdata::Bytes& b) { b.pop_back(); }},
      {"header cut short", [](colourdata::Bytes& b) { b.resize(70); }},
      {"extra block beyond the end", [](colourdata::Bytes& b) { b[16] = 0xF0, b[20] = 0x20; }},
      {"extra block size wraps", [](colourdata::Bytes& b) { b[16] = 8, b[20] = b[21] = b[22] = b[23] = 0xFF; }},
      {"grey black bytes missing", [](colourdata::Bytes&) {}, 0},
      {"fourth axis of another length",
       [](colourdata::Bytes& b) { b[15] = 128, b[75] = 2, b[76] = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    colourdata::Bytes bytes = base;
    c.spoil(bytes);
    // Counted before the matcher exists and compared after the inner scope destroys it, so blocks
    // a refused matcher still holds don't count as leaks.
    const int live = mordavin::testing::LiveBlockCount();
    {
      auto cm = NewMatcher(Colour(), Halftone(1, c.pixel_kind, c.pixel_kind ? 3 : 0));
      EXPECT_EQ(Parse(*cm, bytes), 768);
    }
    EXPECT_EQ(mordavin::testing::LiveBlockCount(), live);
  }
}

}  // namespace
