// Sound BMP pictures of every header form and depth the watermark readers
// take: the picture fuzzers' seeds, their corpus tests' fixtures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_sink.h"

namespace fuzz_files {

// A BMP file: the information block as given, then the pixels.
inline std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& info, const std::vector<uint8_t>& pixels) {
  spoolwriter::ByteSink s;
  s.U8('B');
  s.U8('M');
  // Whole file size: for info_1bit, 14 + 48 + 12 = 74. The info part already includes any colour
  // table.
  s.U32(static_cast<uint32_t>(14 + info.size() + pixels.size()));
  s.U32(0);
  // Offset of the pixels, directly after the information block: 14 + 48 = 62 in the same example.
  s.U32(static_cast<uint32_t>(14 + info.size()));
  std::vector<uint8_t> out = s.bytes();
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

inline std::vector<uint8_t> BmpInfo(uint32_t header_size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                          uint32_t colours) {
  spoolwriter::ByteSink s;
  s.U32(header_size);
  s.U32(static_cast<uint32_t>(width));
  // The cast keeps the sign bits: -3 is stored as 0xFFFFFFFD, which marks a top-down picture.
  s.U32(static_cast<uint32_t>(height));
  s.U16(1);
  s.U16(bits);
  s.U32(compression);
  for (int i = 0; i < 3; ++i) s.U32(0);
  s.U32(colours);
  s.U32(0);
  std::vector<uint8_t> out = s.bytes();
  // The fields above fill 40 bytes, so a 56-byte header gains 16 zero bytes. A size below 40 would
  // cut fields off.
  out.resize(header_size, 0);
  return out;
}

inline std::vector<uint8_t> BmpTable(uint32_t entries) {
  std::vector<uint8_t> t;
  // Four bytes an entry, the last one zero, with values wrapping at 256: entry 7 starts at 259 and
  // becomes 3, 4, 5, 0.
  for (uint32_t e = 0; e < entries; ++e)
    for (int b = 0; b < 4; ++b) t.push_back(static_cast<uint8_t>(b == 3 ? 0 : e * 37 + b));
  return t;
}

inline std::vector<uint8_t> BmpPixels(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 29 + 3);
  return p;
}

// Named by header form and depth.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> SoundPictures() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  auto with_table = [](std::vector<uint8_t> info, uint32_t entries) {
    const std::vector<uint8_t> t = BmpTable(entries);
    info.insert(info.end(), t.begin(), t.end());
    return info;
  };
  // Rows are padded to 4 bytes: 5 pixels of 1 bit take one byte, stored as 4, and 3 rows make 12.
  // A colour count of 0 stands for the full table, here 2 entries.
  seeds.emplace_back("info_1bit", BmpFile(with_table(BmpInfo(40, 5, 3, 1, 0, 0), 2), BmpPixels(12)));
  seeds.emplace_back("info_4bit_top_down", BmpFile(with_table(BmpInfo(40, 5, -3, 4, 0, 16), 16), BmpPixels(12)));
  seeds.emplace_back("info_8bit", BmpFile(with_table(BmpInfo(40, 7, 4, 8, 0, 0), 256), BmpPixels(32)));
  seeds.emplace_back("info_24bit", BmpFile(BmpInfo(40, 6, 5, 24, 0, 0), BmpPixels(24 * 5)));
  seeds.emplace_back("info_32bit", BmpFile(BmpInfo(40, 3, 2, 32, 0, 0), BmpPixels(24)));
  // Bit fields, 16 bits, behind a longer header.
  std::vector<uint8_t> fields = BmpInfo(56, 4, 2, 16, 3, 0);
  spoolwriter::ByteSink masks;
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) masks.U32(m);
  // The masks go inside the 56-byte header, at bytes 40 to 51, over the zero padding, so the
  // header does not grow.
  std::copy(masks.bytes().begin(), masks.bytes().end(), fields.begin() + 40);
  seeds.emplace_back("bitfields_16bit", BmpFile(fields, BmpPixels(16)));
  // The core header: 12 bytes and three-byte table entries.
  spoolwriter::ByteSink core;
  core.U32(12);
  core.U16(4);
  core.U16(2);
  core.U16(1);
  core.U16(8);
  std::vector<uint8_t> core_info = core.bytes();
  // This header has no colour count, so all 256 entries for 8 bits must be present.
  for (int e = 0; e < 256; ++e)
    for (int b = 0; b < 3; ++b) core_info.push_back(static_cast<uint8_t>(e + b));
  seeds.emplace_back("core_8bit", BmpFile(core_info, BmpPixels(8)));
  return seeds;
}

}  // namespace fuzz_files
