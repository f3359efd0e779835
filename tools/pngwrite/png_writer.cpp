#include "png_writer.h"

#include <array>
#include <cstdio>

namespace pngwrite {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A stored deflate block holds at most this many bytes.
constexpr size_t kStoredMax = 65535;
// A chunk's length is a 31-bit number.
constexpr uint64_t kChunkMax = 0x7FFFFFFF;

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data and the CRC-32 of type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kMod = 65521;
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    // 5552 bytes at most before the sums could overflow 32 bits.
    const size_t n = size < 5552 ? size : 5552;
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    data += n;
    size -= n;
  }
  return b << 16 | a;
}

std::vector<uint8_t> EncodeRgb(int width, int height, const uint8_t* rgb) {
  if (width <= 0 || height <= 0 || !rgb) return {};
  const uint64_t row = 1 + 3 * static_cast<uint64_t>(width);  // filter byte, pixels
  const uint64_t raw_size = row * static_cast<uint64_t>(height);
  const uint64_t blocks = (raw_size + kStoredMax - 1) / kStoredMax;
  if (2 + raw_size + 5 * blocks + 4 > kChunkMax) return {};

  // The scanlines, each with filter type 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(raw_size));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* line = rgb + static_cast<size_t>(y) * (static_cast<size_t>(row) - 1);
    raw.insert(raw.end(), line, line + (row - 1));
  }

  // zlib: deflate with a 32 KiB window, no dictionary, fastest level.
  std::vector<uint8_t> z = {0x78, 0x01};
  z.reserve(static_cast<size_t>(2 + raw_size + 5 * blocks + 4));
  for (size_t at = 0; at < raw.size();) {
    const size_t n = raw.size() - at < kStoredMax ? raw.size() - at : kStoredMax;
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  PutBig32(z, Adler32(raw.data(), raw.size()));

  std::vector<uint8_t> header;
  PutBig32(header, static_cast<uint32_t>(width));
  PutBig32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace

  std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", z);
  PutChunk(out, "IEND", {});
  return out;
}

bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb) {
  const std::vector<uint8_t> png = EncodeRgb(width, height, rgb);
  if (png.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace pngwrite
