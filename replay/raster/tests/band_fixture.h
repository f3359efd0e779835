// Shared fixtures of the raster tests: a band buffer with canary bytes on
// both sides, a surface over it, and small builders of drawing inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "raster/pmp.h"

namespace raster::testing {

enum class Path { Fast, Generic };

inline std::string PathName(const ::testing::TestParamInfo<Path>& info) {
  return info.param == Path::Fast ? "Fast" : "Generic";
}

inline constexpr size_t kGuard = 64;
inline constexpr uint8_t kCanary = 0xA5;

inline size_t StrideOf(int bpp, int width) { return (static_cast<size_t>(bpp / 8) * width + 3) & ~size_t{3}; }

// A band surface over a guarded buffer. The band rectangle is the buffer's
// extent placed at (left, top) of the sheet.
class TestBand {
 public:
  TestBand(int bpp, int width, int height, int left = 0, int top = 0, Path path = Path::Fast,
           uint16_t journal_resolution = 600)
      : bpp_(bpp), width_(width), height_(height), stride_(StrideOf(bpp, width)) {
    memory_.assign(kGuard + stride_ * height + kGuard, kCanary);
    SurfaceFormat format{kFormatFixed, static_cast<int16_t>(bpp), journal_resolution, width, height, journal_resolution};
    RECT band{left, top, left + width, top + height};
    handle_ = PmpCreate(&format, &band, BandBuffer{data(), stride_ * height}, {},
                        RasterOptions{path == Path::Fast});
  }
  ~TestBand() { PmpDelete(handle_); }
  TestBand(const TestBand&) = delete;
  TestBand& operator=(const TestBand&) = delete;

  PmpHandle* handle() const { return handle_; }
  BandSurface& surface() const { return *static_cast<BandSurface*>(handle_->surface); }
  uint8_t* data() { return memory_.data() + kGuard; }
  const std::vector<uint8_t>& memory() const { return memory_; }
  std::vector<uint8_t>& memory() { return memory_; }
  size_t stride() const { return stride_; }
  int bytes() const { return bpp_ / 8; }
  uint8_t* At(int x, int y) { return data() + y * stride_ + x * bytes(); }

  bool CanariesIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (memory_[i] != kCanary || memory_[memory_.size() - 1 - i] != kCanary) return false;
    return true;
  }
  // Pixel bytes from the generator, padding and canaries as they are.
  void Randomize(std::mt19937& rng) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_ * bytes(); ++x) data()[y * stride_ + x] = static_cast<uint8_t>(rng());
  }
  void Fill(uint8_t v) {
    for (int y = 0; y < height_; ++y) std::memset(data() + y * stride_, v, width_ * bytes());
  }
  void SetOffset(int32_t x, int32_t y) {
    const int32_t xy[2] = {x, y};
    PmpControl(handle_, kPmpEscSetOffset, xy, nullptr);
  }

 private:
  int bpp_, width_, height_;
  size_t stride_;
  std::vector<uint8_t> memory_;
  PmpHandle* handle_ = nullptr;
};

inline DrawMode MakeDrawMode(uint32_t background = 0xFFFFFF, uint32_t text = 0, int16_t background_mode = 1,
                             int16_t rop2 = kRop2Copy) {
  DrawMode dm{};
  dm.rop2 = rop2;
  dm.background_mode = background_mode;
  dm.background_colour = background;
  dm.text_colour = text;
  return dm;
}

// A device bitmap whose pixel bytes live in an exactly sized heap block, so
// that a read past them is caught by the address sanitizer.
struct TestBitmap {
  std::vector<uint8_t> bytes;
  DeviceBitmap bitmap{};

  TestBitmap(int width, int height, int bpp, int bytes_per_row, size_t size) : bytes(size) {
    bitmap.width = static_cast<int16_t>(width);
    bitmap.height = static_cast<int16_t>(height);
    bitmap.bytes_per_row = static_cast<uint16_t>(bytes_per_row);
    bitmap.planes = 1;
    bitmap.bits_per_pixel = static_cast<uint8_t>(bpp);
    bitmap.bits = bytes.data();
    bitmap.size = bytes.size();
  }
  static TestBitmap Packed(int width, int height, int bpp, int slack = 0) {
    const int bpr = (width * bpp + 7) / 8 + slack;
    return TestBitmap(width, height, bpp, bpr, static_cast<size_t>(bpr) * height);
  }
  void Randomize(std::mt19937& rng) {
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * bitmap.bytes_per_row; }
};

inline PhysicalBrush SolidBrush(uint32_t colour) {
  PhysicalBrush b{};
  b.style = kBrushSolid;
  b.repeat_x = b.repeat_y = 1;
  b.colour = colour;
  return b;
}

inline PhysicalBrush HollowBrush() {
  PhysicalBrush b{};
  b.style = kBrushHollow;
  return b;
}

inline const RECT kNoClip{0, 0, 0, 0};

// The band's pixels as rows of characters: '#' for 0x00, '.' for 0xFF and
// 'o' for any other value (of a pixel's first byte).
inline std::vector<std::string> Picture(TestBand& tb, int width, int height) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const uint8_t v = tb.At(x, y)[0];
      row += v == 0x00 ? '#' : v == 0xFF ? '.' : 'o';
    }
    rows.push_back(row);
  }
  return rows;
}

// A point list: 16-bit values, little-endian.
inline std::vector<uint8_t> Words(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
  }
  return out;
}

inline ByteView ViewOf(const std::vector<uint8_t>& v) { return ByteView{v.data(), v.size()}; }

}  // namespace raster::testing
