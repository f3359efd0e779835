// The DIB helpers: header sizes, strides, expansion to 24 bits, lightening,
// grey conversion and the stretch map, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dib_helpers.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

// Sets only the fields the cases vary; the others, such as size and image_size, stay as the struct
// initialises them.
DibInfoHeader Header(int32_t width, int32_t height, uint16_t bits, uint32_t compression = kDibRgb,
                     uint32_t colours_used = 0) {
  DibInfoHeader h;
  h.width = width;
  h.height = height;
  h.bit_count = bits;
  h.compression = compression;
  h.colours_used = colours_used;
  return h;
}

TEST(DibSizes, InfoSizeStrideAndImageSize) {
  struct Case {
    const char* name;
    DibInfoHeader h;
    // Info is 40 bytes plus 4 for each table entry, where 0 colours used means 2 to the power of
    // the bit count: 40 + 256 * 4 = 1064. Bit fields add three masks, 40 + 12 = 52. The stride
    // rounds the row's bits up to 32: 33 bits take 8 bytes, 5 * 24 = 120 bits take 16. The image
    // is stride times the height without its sign, so 8 * 2 = 16 for height -2.
    uint64_t info, stride, image;
  };
  const Case cases[] = {
      {"8-bit, colours used 0", Header(3, 2, 8), 1064, 4, 8},
      {"8-bit, 16 colours used", Header(3, 2, 8, kDibRgb, 16), 104, 4, 8},
      {"1-bit, 33 wide", Header(33, -2, 1), 48, 8, 16},
      {"4-bit", Header(3, 1, 4), 104, 4, 4},
      {"24-bit, 5 wide", Header(5, 3, 24), 40, 16, 48},
      {"16-bit bit fields", Header(3, 1, 16, kDibBitfields), 52, 8, 8},
      {"32-bit", Header(3, 1, 32), 40, 12, 12},
      {"RLE8 keeps the header's image size", [] { auto h = Header(3, 1, 8, 1); h.image_size = 77; return h; }(),
       1064, 0, 77},
      {"negative width has no rows", Header(-3, 2, 24), 40, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DibInfoSize(c.h), c.info);
    EXPECT_EQ(DibStride(c.h), c.stride);
    EXPECT_EQ(DibImageSize(c.h), c.image);
  }
  DibCoreHeader core;
  core.bit_count = 4;
  // This is the size after conversion to the 40-byte header with 4-byte entries, 40 + 16 * 4 =
  // 104, not the size of the core header with its triplets.
  EXPECT_EQ(CoreInfoSize(core), 104u);
  core.bit_count = 24;
  EXPECT_EQ(CoreInfoSize(core), 40u);
}

TEST(DibInfoCopies, TablesAndMasksAreCopiedWithinTheirBlocks) {
  std::vector<uint8_t> info(40 + 8);
  WriteDibInfoHeader(info.data(), Header(2, 2, 1));
  // The first byte of each of the two 4-byte table entries, so that a lost or shifted entry shows
  // up in the comparison.
  info[40] = 7, info[44] = 9;
  std::vector<uint8_t> copy(48);
  CopyDibInfo(copy.data(), copy.size(), info.data(), info.size());
  EXPECT_EQ(copy, info);
  // One byte short of the 48 needed in the destination. The next check cuts the source to 44
  // bytes, which holds only one of the two entries.
  EXPECT_THROW(CopyDibInfo(copy.data(), 47, info.data(), info.size()), rx::OutOfRange);
  EXPECT_THROW(CopyDibInfo(copy.data(), copy.size(), info.data(), 44), rx::OutOfRange)
      << "the table the header promises is not all there";

  // A core header with a 2-entry table of triplets.
  const uint8_t core[12 + 6] = {12, 0, 0, 0, 2, 0, 3, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> out(48);
  // The 12-byte header holds 16-bit fields: width 2, height 3, 1 plane, 1 bit. Its two triplets
  // grow to 4-byte entries with a zero last byte, so the output needs 40 + 2 * 4 = 48 bytes.
  CoreToInfo(out.data(), out.size(), core, sizeof core);
  const DibInfoHeader h = ReadDibInfoHeader(out.data(), out.size());
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, 2);
  EXPECT_EQ(h.height, 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 40, out.end()), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST(DibExpand, MasksAndTablesBecomeBlueGreenRed) {
  uint32_t shifts[3], maxima[3];
  const uint32_t masks[3] = {0xF800, 0x07E0, 0};
  // The shift is the position of the mask's lowest bit and the maximum is the mask moved down by
  // it: 0xF800 gives 11 and 31, 0x07E0 gives 5 and 63. An empty mask gives maximum 0, by which a
  // channel cannot be divided when it is scaled.
  MaskShifts(masks, shifts, maxima);
  EXPECT_EQ(shifts[0], 11u);
  EXPECT_EQ(maxima[0], 31u);
  EXPECT_EQ(shifts[1], 5u);
  EXPECT_EQ(maxima[1], 63u);
  EXPECT_EQ(maxima[2], 0u);

  struct Case {
    const char* name;
    int bits;
    std::vector<uint8_t> source;
    // In the order red, green, blue, while the result bytes run blue, green, red. Null selects the
    // default masks, which at 16 bits are five bits for each channel.
    const uint32_t* masks;
    std::vector<uint8_t> bgr;
  };
  static const uint32_t k565[3] = {0xF800, 0x07E0, 0x001F};
  static const uint32_t kNoBlue[3] = {0xFF0000, 0xFF00, 0};
  const Case cases[] = {
      {"16-bit default: 0x7FFF is white", 16, {0xFF, 0x7F, 0, 0}, nullptr, {255, 255, 255}},
      {"16-bit default: 0x001F is blue", 16, {0x1F, 0x00, 0, 0}, nullptr, {255, 0, 0}},
      {"16-bit 5-6-5 green", 16, {0xE0, 0x07, 0, 0}, k565, {0, 255, 0}},
      {"32-bit default", 32, {0x10, 0x20, 0x30, 0x00}, nullptr, {0x10, 0x20, 0x30}},
      {"32-bit zero mask writes 0", 32, {0x10, 0x20, 0x30, 0x00}, kNoBlue, {0, 0x20, 0x30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One 24-bit pixel takes 3 bytes and its row 4. The fill value makes a channel that was
    // written as 0 differ from one that was not written; the padding byte is not compared.
    std::vector<uint8_t> out(4, 0xEE);
    if (c.bits == 16) {
      Expand16To24(out.data(), out.size(), c.source.data(), c.source.size(), 1, 1, c.masks);
    } else {
      Expand32To24(out.data(), out.size(), c.source.data(), c.source.size(), 1, 1, c.masks);
    }
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), c.bgr);
  }

  // 8 bits through a 2-entry table: indexes past it are black.
  const uint8_t table[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  const uint8_t pixels[4] = {1, 0, 200, 0};
  std::vector<uint8_t> out(12);
  // Pixel 1 takes the second entry, pixel 0 the first, and 200 lies past the table. Three pixels
  // make 9 bytes, padded to 12; the fourth source byte is row padding and not a pixel.
  Expand8To24(out.data(), out.size(), pixels, sizeof pixels, 3, 1, table, 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_THROW(Expand8To24(out.data(), 8, pixels, sizeof pixels, 3, 1, table, 2), rx::OutOfRange);
  // Two 16-bit pixels need 4 source bytes and only 2 are offered.
  EXPECT_THROW(Expand16To24(out.data(), out.size(), pixels, 2, 2, 1, nullptr), rx::OutOfRange);
}

TEST(DibLighten, ChannelsMoveTowardWhite) {
  // 24 bits: 50 % turns 0 into 128 and keeps 255; 100 % keeps; 0 % whitens.
  for (const auto& [percent, zero_becomes] : {std::pair{50, 128}, std::pair{100, 0}, std::pair{0, 255}}) {
    SCOPED_TRACE(percent);
    std::vector<uint8_t> info(40);
    WriteDibInfoHeader(info.data(), Header(2, 1, 24));
    // Two pixels of 3 bytes, then 2 bytes of padding, so index 6 is the first byte that must not
    // change.
    std::vector<uint8_t> pixels = {0, 255, 0, 255, 0, 255, 0, 0};
    LightenDib(info.data(), info.size(), pixels.data(), pixels.size(), percent);
    EXPECT_EQ(pixels[0], zero_becomes);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[6], 0) << "row padding is left alone";
  }
  // 8 bits: the table changes, not the pixels.
  std::vector<uint8_t> info(40 + 8);
  WriteDibInfoHeader(info.data(), Header(1, 1, 8, kDibRgb, 2));
  info[40] = 0, info[41] = 100, info[42] = 255;
  uint8_t pixel[4] = {1, 0, 0, 0};
  // The value 100 is 155 away from white, half of that is 77 after the division, and 255 - 77 =
  // 178. The pixel is an index into the table and stays 1.
  LightenDib(info.data(), info.size(), pixel, sizeof pixel, 50);
  EXPECT_EQ(info[40], 128);
  EXPECT_EQ(info[41], 178);
  EXPECT_EQ(info[42], 255);
  EXPECT_EQ(pixel[0], 1);
  // 16 bits with default masks: channel maximum 31, 0 becomes 31 - 15 = 16.
  std::vector<uint8_t> info16(40);
  WriteDibInfoHeader(info16.data(), Header(1, 1, 16));
  uint8_t p16[4] = {0, 0, 0, 0};
  LightenDib(info16.data(), info16.size(), p16, sizeof p16, 50);
  // The pixel is stored low byte first, with its channels at bits 10, 5 and 0, so three channels
  // of 16 give 0x4210.
  EXPECT_EQ(p16[0] | (p16[1] << 8), (16 << 10) | (16 << 5) | 16);
  // Other depths are refused; so are pixels fewer than the rows.
  std::vector<uint8_t> info2(40);
  WriteDibInfoHeader(info2.data(), Header(1, 1, 2));
  EXPECT_THROW(LightenDib(info2.data(), info2.size(), p16, 4, 50), rx::OutOfRange);
  // Four pixels of 24 bits make a 12-byte row, so four rows need 48 bytes and only 4 are passed.
  WriteDibInfoHeader(info2.data(), Header(4, 4, 24));
  EXPECT_THROW(LightenDib(info2.data(), info2.size(), p16, 4, 50), rx::OutOfRange);
}

TEST(DibGrey, ClipRangesAreCutToTheImage) {
  const DibInfoHeader h = Header(2, 2, 24);
  struct Case {
    const char* name;
    bool has_clip;
    RECT clip;
    // Counted in the order of the rows in memory. No case here treats the two rows differently, so
    // the table does not settle from which end of the image the clip's y counts.
    std::vector<bool> changed;  // per pixel, row-major
  };
  const Case cases[] = {
      {"whole image", false, {}, {true, true, true, true}},
      {"one column", true, {1, -5, 9, 9}, {false, true, false, true}},
      {"outside", true, {5, 5, 9, 9}, {false, false, false, false}},
      {"empty", true, {1, 1, 1, 2}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px = {10, 20, 30, 10, 20, 30, 0, 0, 10, 20, 30, 10, 20, 30, 0, 0};
    GreyDib24(h, px.data(), px.size(), c.has_clip ? &c.clip : nullptr);
    for (int i = 0; i < 4; ++i) {
      // Rows are 8 bytes apart: two pixels of 3 bytes, padded to a multiple of 4.
      const uint8_t* p = px.data() + 8 * (i / 2) + 3 * (i % 2);
      // Blue, green and red weigh 11, 59 and 30: (110 + 1180 + 900) / 100 = 21. That differs from
      // 10, 20 and 30, so an untouched pixel cannot pass for a grey one.
      const uint8_t grey = (11 * 10 + 59 * 20 + 30 * 30) / 100;
      EXPECT_EQ(p[0] == grey && p[1] == grey && p[2] == grey, c.changed[i]) << i;
    }
  }
}

TEST(DibStretchMap, MapsTheClipBackToTheSource) {
  // One whole unit of the map, whose values are fixed point with 32 fraction bits.
  constexpr int64_t k = int64_t{1} << 32;
  struct Case {
    const char* name;
    // Destination x, y, width and height, then the same four for the source.
    StretchGeometry g;
    RECT clip;
    int32_t image_width, image_height;
    bool top_down;
    RECT source;
    // The destination edges of the source rectangle in the order left, right, top, bottom, which
    // is not the order of a RECT. In the first case the clip (30,25,60,40) gives 30, 60, 25, 40.
    // In the bottom-up case the top 50 of 100 destination lines show 25 source lines, which are
    // rows 25 to 50 when counted from the bottom.
    int64_t map[4];
    RECT destination;
  };
  const Case cases[] = {
      {"unscaled top-down: the clip moved to the source", {10, 20, 100, 50, 0, 0, 100, 50}, {30, 25, 60, 40},
       100, 50, true, {20, 5, 50, 20}, {30 * k, 60 * k, 25 * k, 40 * k}, {30, 25, 60, 40}},
      {"doubled bottom-up", {0, 0, 200, 100, 0, 0, 100, 50}, {0, 0, 200, 50}, 100, 50, false, {0, 25, 100, 50},
       {0, 200 * k, 0, 50 * k}, {0, 0, 200, 50}},
      {"clip past the image is clamped", {0, 0, 10, 10, 0, 0, 10, 10}, {-5, -5, 50, 50}, 10, 10, true,
       {0, 0, 10, 10}, {0, 10 * k, 0, 10 * k}, {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT source, destination;
    int64_t map[4];
    // Stops the test on failure, because the outputs below have no initial values.
    ASSERT_TRUE(StretchMap(&source, map, &destination, c.g, c.clip, c.image_width, c.image_height, c.top_down));
    EXPECT_EQ(source.left, c.source.left);
    EXPECT_EQ(source.top, c.source.top);
    EXPECT_EQ(source.right, c.source.right);
    EXPECT_EQ(source.bottom, c.source.bottom);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(map[i], c.map[i]) << i;
    EXPECT_EQ(destination.left, c.destination.left);
    EXPECT_EQ(destination.top, c.destination.top);
    EXPECT_EQ(destination.right, c.destination.right);
    EXPECT_EQ(destination.bottom, c.destination.bottom);
  }
}

TEST(DibStretchMap, ZeroExtentsLeaveTheImageUndrawn) {
  const StretchGeometry cases[] = {
      {0, 0, 0, 10, 0, 0, 10, 10},  // no destination width
      {0, 0, 10, 0, 0, 0, 10, 10},  // no destination height
      {0, 0, 10, 10, 0, 0, 0, 10},  // no source width at x 0
      {0, 0, 10, 10, 0, 0, 10, 0},  // no source height at y 0
  };
  for (const StretchGeometry& g : cases) {
    // Preset to 1, so that the zeros checked below must have been written by the call even though
    // it returns false. The destination pointer may be null.
    RECT source{1, 1, 1, 1};
    int64_t map[4] = {1, 1, 1, 1};
    EXPECT_FALSE(StretchMap(&source, map, nullptr, g, RECT{0, 0, 10, 10}, 10, 10, true));
    EXPECT_EQ(source.right, 0);
    EXPECT_EQ(map[1], 0);
  }
  // A zero source extent away from the origin takes the one row before it.
  RECT source;
  int64_t map[4];
  // Source y 4 with height 0 becomes rows 3 to 4. At y 0, as in the table above, there is no row
  // before it and the call returns false.
  EXPECT_TRUE(StretchMap(&source, map, nullptr, StretchGeometry{0, 0, 10, 10, 0, 4, 10, 0}, RECT{0, 0, 10, 10},
                         10, 10, true));
  EXPECT_EQ(source.top, 3);
  EXPECT_EQ(source.bottom, 4);
}

}  // namespace
}  // namespace tessaril
