// The RLE decoders in the ordinary builds (the sanitizer build included):
// hand-made streams with the rows they must give, seeded random streams
// against a model of the decoding rules written here, and the stored fuzz
// corpus through the fuzz entry point.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "raster/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// The rows skip .. skip + rows - 1 through DecodeRleRows; a byte written
// past the rows or between them (the stride has slack) fails the test.
Rows Decode(const std::vector<uint8_t>& stream, int width, int rows, bool rle4, int skip) {
  const size_t stride = static_cast<size_t>(width) + 3;
  std::vector<uint8_t> out(stride * rows + 16, 0xEE);
  EXPECT_TRUE(raster::DecodeRleRows(stream.data(), stream.size(), width, rle4, skip, rows, out.data(),
                                    stride * rows, stride));
  Rows result;
  for (int r = 0; r < rows; ++r) {
    result.emplace_back(out.begin() + r * stride, out.begin() + r * stride + width);
    for (size_t i = r * stride + width; i < (r + 1) * stride; ++i) EXPECT_EQ(out[i], 0xEE) << "padding written";
  }
  for (size_t i = stride * rows; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the rows";
  return result;
}

// The decoding rules on a whole image with a cursor: runs stop at the row
// width, an absolute run cut at the width consumes only its pixels' bytes
// (padded to even), a delta moves the cursor, a stream that ends ends the
// bitmap. Everything not written is zero.
Rows Model(const std::vector<uint8_t>& s, int width, int rows, bool rle4, int skip) {
  Rows image(static_cast<size_t>(skip + rows), std::vector<uint8_t>(width, 0));
  size_t pos = 0;
  int64_t x = 0, y = 0;
  auto put = [&](int64_t at, uint8_t v) {
    if (y < static_cast<int64_t>(image.size()) && at < width) image[y][at] = v;
  };
  while (y < static_cast<int64_t>(image.size()) && pos + 2 <= s.size()) {
    const uint8_t a = s[pos], b = s[pos + 1];
    pos += 2;
    if (a != 0) {
      for (int i = 0; i < a && x < width; ++i, ++x) put(x, rle4 ? ((i & 1) ? b & 15 : b >> 4) : b);
    } else if (b == 0) {
      ++y, x = 0;
    } else if (b == 1) {
      break;
    } else if (b == 2) {
      if (pos + 2 > s.size()) break;
      x += s[pos], y += s[pos + 1];
      pos += 2;
    } else {
      const int64_t n = std::max<int64_t>(0, std::min<int64_t>(b, width - x));
      int64_t used = 0;  // bytes of the pixels written
      for (int64_t i = 0; i < n; ++i) {
        const size_t at = pos + static_cast<size_t>(rle4 ? i / 2 : i);
        if (at >= s.size()) break;
        put(x + i, rle4 ? ((i & 1) ? s[at] & 15 : s[at] >> 4) : s[at]);
        used = rle4 ? i / 2 + 1 : i + 1;
      }
      x += n;
      pos += static_cast<size_t>((used + 1) & ~int64_t{1});
      if (pos > s.size()) break;
    }
  }
  return Rows(image.begin() + skip, image.end());
}

TEST(RleFuzzCorpus, HandMadeStreamsGiveTheirRows) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    int width, rows;
    bool rle4;
    int skip;
    Rows want;
  } cases[] = {
      {"run, end of line, end of bitmap", {3, 7, 0, 0, 0, 1}, 4, 3, false, 0, {{7, 7, 7, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"delta at column 2 to the next row, column 7",
       {2, 9, 0, 2, 5, 1, 1, 4, 0, 1},
       10,
       2,
       false,
       0,
       {{9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 4, 0, 0}}},
      {"delta far past the image", {1, 3, 0, 2, 200, 200, 1, 5}, 4, 2, false, 0, {{3, 0, 0, 0}, {0, 0, 0, 0}}},
      {"RLE4 run alternates from the high nibble", {5, 0xAB}, 6, 1, true, 0, {{10, 11, 10, 11, 10, 0}}},
      {"RLE4 absolute run cut short by the stream", {0, 9, 0x12, 0x34}, 6, 1, true, 0, {{1, 2, 3, 4, 0, 0}}},
      {"RLE8 absolute run padded to an even count",
       {0, 3, 1, 2, 3, 0, 2, 9},
       6,
       1,
       false,
       0,
       {{1, 2, 3, 9, 9, 0}}},
      {"absolute run cut at the width uses only its pixels' bytes",
       {0, 5, 1, 2, 3, 4, 5, 0, 0, 0},
       2,
       2,
       false,
       0,
       // 2 pixels written, 2 bytes consumed: the next code is 03 04.
       {{1, 2}, {0, 0}}},
      {"run longer than the row", {255, 1}, 3, 1, false, 0, {{1, 1, 1}}},
      {"delta without its operands ends the bitmap", {1, 6, 0, 2}, 3, 2, false, 0, {{6, 0, 0}, {0, 0, 0}}},
      {"escape without its code", {4, 2, 0}, 3, 1, false, 0, {{2, 2, 2}}},
      {"rows skipped before the first", {1, 5, 0, 0, 1, 6, 0, 0}, 2, 1, false, 1, {{6, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.stream, c.width, c.rows, c.rle4, c.skip), c.want);
    EXPECT_EQ(Model(c.stream, c.width, c.rows, c.rle4, c.skip), c.want) << "the model disagrees";
  }
}

TEST(RleFuzzCorpus, OutputThatCannotHoldTheRowsIsRefused) {
  const std::vector<uint8_t> stream = {2, 1, 0, 1};
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_FALSE(raster::DecodeRleRows(stream.data(), stream.size(), 4, false, 0, 3, out.data(), out.size(), 4));
  EXPECT_FALSE(raster::DecodeRleRows(stream.data(), stream.size(), 4, false, 0, 1, out.data(), out.size(), 3));
  EXPECT_FALSE(raster::DecodeRleRows(stream.data(), stream.size(), -1, false, 0, 1, out.data(), out.size(), 4));
  for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
}

TEST(RleFuzzCorpus, SeededRandomStreamsFollowTheRules) {
  const uint32_t seed = 20261215;
  std::mt19937 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> stream(rng() % 200);
    // Many zeros, so that escapes are common.
    for (auto& b : stream) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng() % 12);
    const int width = 1 + static_cast<int>(rng() % 40), rows = 1 + static_cast<int>(rng() % 12);
    const bool rle4 = rng() & 1;
    const int skip = static_cast<int>(rng() % 4);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", stream " << i);
    ASSERT_EQ(Decode(stream, width, rows, rle4, skip), Model(stream, width, rows, rle4, skip));
    // And the whole entry point, stretching included, on the same bytes.
    std::vector<uint8_t> input = {static_cast<uint8_t>(width), 0, static_cast<uint8_t>(rows), 0,
                                  static_cast<uint8_t>(rle4 | (skip << 1) | ((rng() & 7) << 4)),
                                  static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
    input.insert(input.end(), stream.begin(), stream.end());
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

// The stored corpus (such as a two-byte stream under a 32767 x 32767
// header) runs through the entry point here too; the fuzz run adds its
// memory limit.
TEST(RleFuzzCorpus, StoredCorpusRuns) {
  const std::filesystem::path dir = std::filesystem::path(TEST_SOURCE_DIR) / "corpus" / "rle";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++seen;
  }
  EXPECT_GT(seen, 0) << "no corpus in " << dir;
}

}  // namespace
