// The watermark picture reader in the ordinary builds (the sanitizer build
// included): well-formed pictures of every header form and depth are read
// and drawn, and seeded damage to each (bytes changed, files cut short) goes
// through the fuzz entry point, which lets only the engine's own refusals
// pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <random>
#include <vector>

#include "byte_sink.h"
#include "draw_command_check.h"
#include "replay_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A BMP file: the information block as given, then the pixels.
std::vector<uint8_t> File(const std::vector<uint8_t>& info, const std::vector<uint8_t>& pixels) {
  spoolwriter::ByteSink s;
  s.U8('B');
  s.U8('M');
  s.U32(static_cast<uint32_t>(14 + info.size() + pixels.size()));
  s.U32(0);
  s.U32(static_cast<uint32_t>(14 + info.size()));
  std::vector<uint8_t> out = s.bytes();
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::vector<uint8_t> Info(uint32_t header_size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                          uint32_t colours) {
  spoolwriter::ByteSink s;
  s.U32(header_size);
  s.U32(static_cast<uint32_t>(width));
  s.U32(static_cast<uint32_t>(height));
  s.U16(1);
  s.U16(bits);
  s.U32(compression);
  for (int i = 0; i < 3; ++i) s.U32(0);
  s.U32(colours);
  s.U32(0);
  std::vector<uint8_t> out = s.bytes();
  out.resize(header_size, 0);
  return out;
}

std::vector<uint8_t> Table(uint32_t entries) {
  std::vector<uint8_t> t;
  for (uint32_t e = 0; e < entries; ++e)
    for (int b = 0; b < 4; ++b) t.push_back(static_cast<uint8_t>(b == 3 ? 0 : e * 37 + b));
  return t;
}

std::vector<uint8_t> Pixels(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 29 + 3);
  return p;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  auto with_table = [](std::vector<uint8_t> info, uint32_t entries) {
    const std::vector<uint8_t> t = Table(entries);
    info.insert(info.end(), t.begin(), t.end());
    return info;
  };
  seeds.push_back(File(with_table(Info(40, 5, 3, 1, 0, 0), 2), Pixels(12)));
  seeds.push_back(File(with_table(Info(40, 5, -3, 4, 0, 16), 16), Pixels(12)));
  seeds.push_back(File(with_table(Info(40, 7, 4, 8, 0, 0), 256), Pixels(32)));
  seeds.push_back(File(Info(40, 6, 5, 24, 0, 0), Pixels(24 * 5)));
  seeds.push_back(File(Info(40, 3, 2, 32, 0, 0), Pixels(24)));
  // Bit fields, 16 bits, behind a longer header.
  std::vector<uint8_t> fields = Info(56, 4, 2, 16, 3, 0);
  spoolwriter::ByteSink masks;
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) masks.U32(m);
  std::copy(masks.bytes().begin(), masks.bytes().end(), fields.begin() + 40);
  seeds.push_back(File(fields, Pixels(16)));
  // The core header: 12 bytes and three-byte table entries.
  spoolwriter::ByteSink core;
  core.U32(12);
  core.U16(4);
  core.U16(2);
  core.U16(1);
  core.U16(8);
  std::vector<uint8_t> core_info = core.bytes();
  for (int e = 0; e < 256; ++e)
    for (int b = 0; b < 3; ++b) core_info.push_back(static_cast<uint8_t>(e + b));
  seeds.push_back(File(core_info, Pixels(8)));
  return seeds;
}

class ScratchPath {
 public:
  ScratchPath()
      : path_(std::filesystem::temp_directory_path() /
              ("picture-corpus-" + std::to_string(std::random_device{}()) + ".bmp")) {}
  ~ScratchPath() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::string Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    return path_.string();
  }

 private:
  std::filesystem::path path_;
};

TEST(WatermarkPictures, EveryHeaderFormAndDepthIsReadAndDrawn) {
  ScratchPath scratch;
  for (const auto& seed : Seeds()) {
    SCOPED_TRACE(seed.size());
    EXPECT_NO_THROW(tessaril::CheckWatermarkPicture(scratch.Write(seed).c_str()));
  }
}

TEST(WatermarkPictures, DamagedPicturesTakeTheReadersFailurePath) {
  std::mt19937 random(20261215);
  for (const auto& seed : Seeds()) {
    for (int round = 0; round < 30; ++round) {
      std::vector<uint8_t> bytes = seed;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Mostly the headers, where the sizes and offsets are.
        const size_t at = random() % 3 ? random() % std::min<size_t>(bytes.size(), 60) : random() % bytes.size();
        bytes[at] = static_cast<uint8_t>(random());
      }
      if (round % 7 == 0) bytes.resize(random() % bytes.size());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
  }
}

}  // namespace
