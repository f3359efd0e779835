// The PNG writer: its checksums against published check values, the file
// taken apart by the PNG and zlib rules (chunk CRCs computed bit by bit,
// stored blocks and their lengths, the Adler-32 by its definition) and,
// where libpng is at hand, read back by libpng.
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef HAVE_PNG
#include <png.h>
#endif

namespace pngwrite {
namespace {

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(PngChecksums, MatchTheirCheckValuesAndRunOn) {
  // The check values of CRC-32 (ISO-HDLC) and Adler-32.
  EXPECT_EQ(Crc32(Bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(Bytes(""), 0), 0u);
  EXPECT_EQ(Adler32(Bytes("Wikipedia"), 9), 0x11E60398u);
  EXPECT_EQ(Adler32(Bytes(""), 0), 1u);
  EXPECT_EQ(Crc32(Bytes("6789"), 4, Crc32(Bytes("12345"), 5)), 0xCBF43926u);
  EXPECT_EQ(Adler32(Bytes("pedia"), 5, Adler32(Bytes("Wiki"), 4)), 0x11E60398u);
  // Long runs of 0xFF: the sums are reduced before they overflow.
  std::vector<uint8_t> ff(100000, 0xFF);
  uint64_t a = 1, b = 0;
  for (uint8_t v : ff) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(Adler32(ff.data(), ff.size()), static_cast<uint32_t>(b << 16 | a));
}

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks of a PNG file, each CRC checked; stops the test on a fault.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> chunks;
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_GE(png.size(), 8u);
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = Big32(&png[at]);
    if (at + 12 + len > png.size()) break;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    c.data.assign(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at) + 8 + len);
    EXPECT_EQ(Big32(&png[at + 8 + len]), BitwiseCrc(&png[at + 4], 4 + len)) << c.type;
    chunks.push_back(std::move(c));
    at += 12 + len;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  return chunks;
}

// The zlib stream of stored blocks inflated by hand; the block sizes seen.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z, std::vector<size_t>* blocks) {
  std::vector<uint8_t> out;
  EXPECT_GE(z.size(), 6u);
  EXPECT_EQ(z[0] & 0x0F, 8) << "deflate";
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << "header check";
  EXPECT_EQ(z[1] & 0x20, 0) << "no dictionary";
  size_t at = 2;
  for (bool last = false; !last;) {
    if (at + 5 > z.size()) {
      ADD_FAILURE() << "stream ends inside a block header";
      return out;
    }
    last = z[at] & 1;
    EXPECT_EQ(z[at] & 0x06, 0) << "stored block";
    const size_t len = z[at + 1] | z[at + 2] << 8;
    const size_t nlen = z[at + 3] | z[at + 4] << 8;
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    at += 5;
    if (at + len > z.size()) {
      ADD_FAILURE() << "stream ends inside a block";
      return out;
    }
    out.insert(out.end(), z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(at + len));
    blocks->push_back(len);
    at += len;
  }
  EXPECT_EQ(at + 4, z.size()) << "the Adler-32 ends the stream";
  if (at + 4 <= z.size()) {
    uint64_t a = 1, b = 0;
    for (uint8_t v : out) {
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
    EXPECT_EQ(Big32(&z[at]), static_cast<uint32_t>(b << 16 | a));
  }
  return out;
}

std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
  return rgb;
}

TEST(PngWriter, FilesFollowThePngAndZlibRules) {
  struct Case {
    int w, h;
    std::vector<size_t> blocks;  // stored block sizes: 65535 at most each
  } cases[] = {
      {2, 2, {14}},                // rows of 1 + 6 bytes
      {1, 1, {4}},
      {300, 73, {65535, 238}},     // 901 * 73 = 65773 bytes
      {21845, 1, {65535, 1}},      // one row of 65536 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::vector<uint8_t> rgb = Picture(c.w, c.h);
    const std::vector<Chunk> chunks = Chunks(EncodeRgb(c.w, c.h, rgb.data()));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    const std::vector<uint8_t> ihdr = {0, 0, static_cast<uint8_t>(c.w >> 8), static_cast<uint8_t>(c.w),
                                       0, 0, static_cast<uint8_t>(c.h >> 8), static_cast<uint8_t>(c.h),
                                       8, 2, 0, 0, 0};
    EXPECT_EQ(chunks[0].data, ihdr);
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    std::vector<size_t> blocks;
    const std::vector<uint8_t> raw = Inflate(chunks[1].data, &blocks);
    EXPECT_EQ(blocks, c.blocks);
    // Each scanline: filter type 0, then the row as given.
    const size_t row = 3 * static_cast<size_t>(c.w);
    ASSERT_EQ(raw.size(), (row + 1) * c.h);
    for (int y = 0; y < c.h; ++y) {
      EXPECT_EQ(raw[y * (row + 1)], 0) << y;
      EXPECT_EQ(std::memcmp(&raw[y * (row + 1) + 1], &rgb[y * row], row), 0) << y;
    }
  }
}

TEST(PngWriter, RefusesWhatNoPngHolds) {
  const uint8_t px[3] = {};
  EXPECT_TRUE(EncodeRgb(0, 1, px).empty());
  EXPECT_TRUE(EncodeRgb(1, -1, px).empty());
  EXPECT_TRUE(EncodeRgb(1, 1, nullptr).empty());
  // 2^31 bytes of scanlines do not fit one chunk (nothing is allocated).
  EXPECT_TRUE(EncodeRgb(0x7FFFFFFF / 3, 2, px).empty());
  EXPECT_FALSE(WriteRgbPng("png_writer_test_never.png", 0, 0, px));
}

#ifdef HAVE_PNG
TEST(PngWriter, LibpngReadsThePixelsBack) {
  const int w = 37, h = 1900;  // several stored blocks
  const std::vector<uint8_t> rgb = Picture(w, h);
  const std::string path = ::testing::TempDir() + "png_writer_test.png";
  ASSERT_TRUE(WriteRgbPng(path, w, h, rgb.data()));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, static_cast<png_uint_32>(w));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(h));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, rgb);
  std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace pngwrite
