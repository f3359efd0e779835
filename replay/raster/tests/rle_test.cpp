// RLE8 and RLE4 decoding: escapes, runs cut at the width, padding of
// absolute runs, and streams from the job's files that end too early or
// claim more than they hold (the streams sit in exact heap blocks).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/rle.h"

namespace raster {
namespace {

std::vector<std::vector<uint8_t>> Decode(std::vector<uint8_t> stream, int width, int rows, bool rle4 = false,
                                         int skip = 0) {
  const size_t stride = (width + 3) & ~3;
  std::vector<uint8_t> out(stride * rows + 8, 0xEE);
  EXPECT_TRUE(DecodeRleRows(stream.data(), stream.size(), width, rle4, skip, rows, out.data(), stride * rows, stride));
  for (size_t i = stride * rows; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the rows";
  std::vector<std::vector<uint8_t>> result;
  for (int r = 0; r < rows; ++r) result.emplace_back(out.begin() + r * stride, out.begin() + r * stride + width);
  return result;
}

using Rows = std::vector<std::vector<uint8_t>>;

TEST(RleTest, Rle8Codes) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    int width, rows, skip;
    Rows want;
  } cases[] = {
      {"run, end of line, end of bitmap", {3, 7, 0, 0, 0, 1}, 5, 3, 0, {{7, 7, 7, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
      {"delta at column 2 moves to the next row's column 7",
       {2, 9, 0, 2, 5, 1, 2, 4, 0, 1},
       9,
       2,
       0,
       {{9, 9, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 4, 4}}},
      {"absolute run of 3 is padded to 4 bytes", {0, 3, 1, 2, 3, 0xAA, 1, 5, 0, 1}, 5, 1, 0, {{1, 2, 3, 5, 0}}},
      {"encoded run cut at the width", {9, 6, 0, 0, 2, 1}, 4, 2, 0, {{6, 6, 6, 6}, {1, 1, 0, 0}}},
      {"absolute run cut at the width consumes only its pixels' bytes",
       {0, 5, 1, 2, 3, 4, 0, 1},  // 3 pixels fit: bytes 1 2 3, padded to 4, then end of bitmap
       3,
       1,
       0,
       {{1, 2, 3}}},
      {"rows skipped before decoding", {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 1}, 2, 2, 1, {{2, 0}, {3, 0}}},
      {"stream ends without an end code", {2, 8}, 3, 2, 0, {{8, 8, 0}, {0, 0, 0}}},
      {"delta whose code bytes are missing", {1, 1, 0, 2, 5}, 3, 1, 0, {{1, 0, 0}}},
      {"delta past the width", {0, 2, 200, 0, 3, 3, 0, 0, 1, 4, 0, 1}, 4, 2, 0, {{0, 0, 0, 0}, {4, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.stream, c.width, c.rows, false, c.skip), c.want);
  }
}

TEST(RleTest, Rle4Nibbles) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    int width;
    Rows want;
  } cases[] = {
      {"encoded run alternates from the high nibble", {5, 0x12, 0, 1}, 6, {{1, 2, 1, 2, 1, 0}}},
      {"absolute run of 5 pixels takes 3 bytes, padded to 4", {0, 5, 0x34, 0x56, 0x70, 0xFF, 2, 0x99, 0, 1}, 8,
       {{3, 4, 5, 6, 7, 9, 9, 0}}},
      {"absolute run claims more than the stream holds", {0, 9, 0xAB}, 12, {{0xA, 0xB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.stream, c.width, 1, true), c.want);
  }
}

TEST(RleTest, RefusesAnOutputThatCannotHoldTheRows) {
  uint8_t stream[] = {0, 1};
  std::vector<uint8_t> out(10);
  EXPECT_FALSE(DecodeRleRows(stream, 2, 8, false, 0, 2, out.data(), out.size(), 8));  // needs 16
  EXPECT_FALSE(DecodeRleRows(stream, 2, 8, false, 0, 1, out.data(), out.size(), 4));  // stride below width
  EXPECT_FALSE(DecodeRleRows(stream, 2, -1, false, 0, 1, out.data(), out.size(), 4));
  EXPECT_TRUE(DecodeRleRows(stream, 2, 10, false, 0, 1, out.data(), out.size(), 12));  // last row needs its width only
}

// Random streams of random lengths: no read past the stream, no write past
// the rows, on both variants (run under the address sanitizer).
TEST(RleTest, RandomStreamsStayInBounds) {
  std::mt19937 rng(1215);
  for (int iter = 0; iter < 3000; ++iter) {
    SCOPED_TRACE(iter);
    std::vector<uint8_t> stream(rng() % 64);
    for (auto& b : stream) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng());
    const int width = static_cast<int>(rng() % 40), rows = static_cast<int>(rng() % 12);
    const size_t stride = (width + 3) & ~3;
    std::vector<uint8_t> out(stride * rows);
    ASSERT_TRUE(DecodeRleRows(stream.data(), stream.size(), width, iter % 2 == 1, static_cast<int>(rng() % 4), rows,
                              out.data(), out.size(), stride));
  }
}

}  // namespace
}  // namespace raster
