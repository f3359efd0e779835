// Fixtures of the resolution-converting and tag-plane surface tests: guarded
// band and tag buffers, a DIB builder, and a scene of drawing calls that can
// be replayed into one band or into many.
#pragma once

#include <algorithm>
#include <functional>

#include "band_fixture.h"
#include "raster/resampled_surface.h"
#include "raster/tagged_surface.h"

namespace raster::testing {

// A buffer with canary bytes on both sides.
class Guarded {
 public:
  explicit Guarded(size_t size, uint8_t fill = 0xFF) : memory_(kGuard + size + kGuard, kCanary), size_(size) {
    std::fill(data(), data() + size, fill);
  }
  uint8_t* data() { return memory_.data() + kGuard; }
  const uint8_t* data() const { return memory_.data() + kGuard; }
  size_t size() const { return size_; }
  BandBuffer band() { return BandBuffer{data(), size_}; }
  bool CanariesIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (memory_[i] != kCanary || memory_[memory_.size() - 1 - i] != kCanary) return false;
    return true;
  }
  std::vector<uint8_t> Bytes() const { return {data(), data() + size_}; }

 private:
  std::vector<uint8_t> memory_;
  size_t size_;
};

// A resolution-converting surface over a device band placed at sheet row top.
class ResampledBand {
 public:
  ResampledBand(uint16_t journal, uint16_t device, int width, int height, int top = 0, bool grey = false,
                Path path = Path::Fast)
      : width_(width), height_(height), stride_(StrideOf(24, width)), buffer_(stride_ * height) {
    SurfaceFormat format{kFormatConverting, static_cast<int16_t>(grey ? 0 : 24), journal, width, height, device};
    RECT band{0, top, width, top + height};
    handle_ = PmpCreate(&format, &band, buffer_.band(), {}, RasterOptions{path == Path::Fast});
  }
  ~ResampledBand() { PmpDelete(handle_); }
  ResampledBand(const ResampledBand&) = delete;
  ResampledBand& operator=(const ResampledBand&) = delete;

  PmpHandle* handle() const { return handle_; }
  ResampledRgbSurface& surface() const { return *static_cast<ResampledRgbSurface*>(handle_->surface); }
  Guarded& buffer() { return buffer_; }
  size_t stride() const { return stride_; }
  uint8_t* At(int x, int y) { return buffer_.data() + y * stride_ + 3 * x; }
  // The band's pixel bytes without row padding.
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out;
    for (int y = 0; y < height_; ++y) out.insert(out.end(), At(0, y), At(0, y) + 3 * width_);
    return out;
  }

 private:
  int width_, height_;
  size_t stride_;
  Guarded buffer_;
  PmpHandle* handle_ = nullptr;
};

// A tag-plane surface over guarded colour and tag buffers.
class TaggedBand {
 public:
  TaggedBand(int width, int height, int left = 0, int top = 0, Path path = Path::Fast, uint16_t resolution = 600)
      : width_(width),
        height_(height),
        stride_(StrideOf(24, width)),
        tag_stride_(StrideOf(8, width)),
        colour_(stride_ * height),
        tags_(tag_stride_ * height, 0x77) {
    SurfaceFormat format{kFormatFixed, 24, resolution, width, height, resolution};
    RECT band{left, top, left + width, top + height};
    handle_ = PmpCreate(&format, &band, colour_.band(), tags_.band(), RasterOptions{path == Path::Fast});
  }
  ~TaggedBand() { PmpDelete(handle_); }
  TaggedBand(const TaggedBand&) = delete;
  TaggedBand& operator=(const TaggedBand&) = delete;

  PmpHandle* handle() const { return handle_; }
  TaggedRgbSurface& surface() const { return *static_cast<TaggedRgbSurface*>(handle_->surface); }
  void Clear() { PmpControl(handle_, kPmpEscClearBand, nullptr, nullptr); }
  uint8_t Tag(int x, int y) { return tags_.data()[y * tag_stride_ + x]; }
  uint8_t* At(int x, int y) { return colour_.data() + y * stride_ + 3 * x; }
  void SetTags(uint8_t v) {
    for (int y = 0; y < height_; ++y) std::memset(tags_.data() + y * tag_stride_, v, width_);
  }
  // Tags as rows of digits, for readable expectations.
  std::string TagRows() {
    std::string s;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) s += static_cast<char>('0' + Tag(x, y));
      s += '\n';
    }
    return s;
  }
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out;
    for (int y = 0; y < height_; ++y) out.insert(out.end(), At(0, y), At(0, y) + 3 * width_);
    return out;
  }
  std::vector<uint8_t> Tags() {
    std::vector<uint8_t> out;
    for (int y = 0; y < height_; ++y) out.insert(out.end(), &tags_.data()[y * tag_stride_], &tags_.data()[y * tag_stride_] + width_);
    return out;
  }
  bool CanariesIntact() const { return colour_.CanariesIntact() && tags_.CanariesIntact(); }

 private:
  int width_, height_;
  size_t stride_, tag_stride_;
  Guarded colour_, tags_;
  PmpHandle* handle_ = nullptr;
};

// A DIB: the BITMAPINFO block and the bits, each exactly sized.
struct TestDib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;

  // 24-bit rows bottom-up; pixel (x, row) set by the caller through Put.
  TestDib(int width, int height, int bpp = 24, int colours = 0) : info(40 + 4 * colours, 0) {
    Put32(0, 40), Put32(4, static_cast<uint32_t>(width)), Put32(8, static_cast<uint32_t>(height));
    info[12] = 1, info[14] = static_cast<uint8_t>(bpp);
    Put32(32, static_cast<uint32_t>(colours));
    stride = ((width * bpp + 7) / 8 + 3) & ~3;
    bits.assign(static_cast<size_t>(stride) * (height < 0 ? -height : height), 0);
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Bottom-up row `row` (row 0 is the last row on the page).
  void Set24(int x, int row, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* p = bits.data() + static_cast<size_t>(row) * stride + 3 * x;
    p[0] = blue, p[1] = green, p[2] = red;
  }
  ByteView Bits() const { return {bits.data(), bits.size()}; }
  ByteView Info() const { return {info.data(), info.size()}; }
  int stride = 0;
};

}  // namespace raster::testing
