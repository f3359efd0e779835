// Conversion of one band line in place to the layout the colour library
// reads: nothing, B,G,R to R,G,B, 4-byte pixels to grey bytes, or x,R,G,B
// rotated; with the enhancement blend first when the job asks for it.
#pragma once

#include <cstdint>
#include <memory>

namespace brostain {

class PixelAdapter {
 public:
  explicit PixelAdapter(bool enhance) : enhance_(enhance) {}
  virtual ~PixelAdapter() = default;
  virtual void Convert(uint8_t* pixels, int count) = 0;

 protected:
  bool enhance_;
};

// The adapter for the colour library's pixel kind and the band's pixel kind;
// the enhancement only when the colour library's pixel kind is not 0.
std::unique_ptr<PixelAdapter> MakePixelAdapter(int setup_pixel_kind, int band_pixel_kind, bool enhance);

// The enhancement over count 3-byte pixels: 0, or 513 (null pixels), 515
// (count 0).
int Enhance(uint8_t* pixels, int count);

}  // namespace brostain
