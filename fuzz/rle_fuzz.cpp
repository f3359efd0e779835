// Feeds arbitrary bytes to the RLE8 and RLE4 decoders and to StretchDIBits
// of an RLE image. The first eight bytes choose the sizes and the drawing,
// the rest is the stream:
//   0-1  width, 2-3 height (the decoders take them small, the image header
//        up to 32767 each), 4 flags (bit 0 RLE4, bits 1-3 rows to skip, bit 4
//        top-down, bits 5-6 the destination scale, bit 7 mirrored),
//   5    the destination's page offset, 6-7 the band's top in the sheet.
// The decoders must never read past the stream nor write past their rows,
// and a header's claimed size must not decide what is allocated: the fuzz
// run sets a memory limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/dib.h"
#include "raster/pmp.h"
#include "raster/rle.h"

namespace {

void Stretch(const uint8_t* data, const std::vector<uint8_t>& stream) {
  using namespace raster;
  const int32_t width = 1 + ((data[0] | (data[1] << 8)) % 32767);
  int32_t height = 1 + ((data[2] | (data[3] << 8)) % 32767);
  const uint8_t flags = data[4];
  if (flags & 0x10) height = -height;
  std::vector<uint8_t> info(40 + 4 * 256, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 40), put(4, static_cast<uint32_t>(width)), put(8, static_cast<uint32_t>(height));
  info[12] = 1, info[14] = (flags & 1) ? 4 : 8;
  put(16, (flags & 1) ? kBiRle4 : kBiRle8);
  for (int i = 0; i < 256; ++i) put(40 + 4 * i, 0x010101u * static_cast<uint32_t>(i));
  // A 64 x 16 band somewhere in the image's height.
  constexpr int kBandWidth = 64, kBandHeight = 16;
  const int32_t band_top = (data[6] | (data[7] << 8)) % 32767;
  std::vector<uint8_t> band(static_cast<size_t>(kBandWidth) * 3 * kBandHeight);
  const SurfaceFormat format{kFormatFixed, 24, 600, kBandWidth, kBandHeight, 600};
  const RECT rect{0, band_top, kBandWidth, band_top + kBandHeight};
  PmpHandle* h = PmpCreate(&format, &rect, BandBuffer{band.data(), band.size()});
  if (h == nullptr) return;
  const int32_t abs_height = height < 0 ? -height : height;
  // 1:1, half, double or a fixed small size.
  const int scale = (flags >> 5) & 3;
  int32_t dw = scale == 0 ? width : scale == 1 ? width / 2 + 1 : scale == 2 ? 2 * width : 50;
  int32_t dh = scale == 0 ? abs_height : scale == 1 ? abs_height / 2 + 1 : scale == 2 ? 2 * abs_height : 40;
  if (flags & 0x80) dw = -dw, dh = -dh;
  const int32_t x = -static_cast<int32_t>(data[5] % 16), y = (flags & 0x80) ? band_top + 8 : 0;
  DrawMode dm{};
  dm.rop2 = kRop2Copy;
  const RECT clip{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  PmpStretchDIBits(h, 0, x, y, dw, dh, 0, 0, width, abs_height, ByteView{stream.data(), stream.size()},
                   ByteView{info.data(), info.size()}, 0, kSrcCopy, nullptr, &dm, &clip);
  PmpDelete(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int32_t width = 1 + ((data[0] | (data[1] << 8)) % 512);
  const int32_t rows = 1 + (data[2] | (data[3] << 8)) % 64;
  const bool rle4 = (data[4] & 1) != 0;
  const int32_t skip = (data[4] >> 1) % 8;
  // An exact-size copy, so that any read past the stream is caught.
  std::vector<uint8_t> stream(data + 8, data + size);
  const size_t stride = static_cast<size_t>(width);
  std::vector<uint8_t> out(stride * static_cast<size_t>(rows));
  raster::DecodeRleRows(stream.data(), stream.size(), width, rle4, skip, rows, out.data(), out.size(), stride);
  raster::RleDecoder decoder(stream.data(), stream.size(), width, rle4);
  std::vector<uint8_t> row(stride);
  for (int32_t y = 0; y < rows && decoder.state() != raster::RleDecoder::EndOfBitmap; ++y) {
    decoder.NextRow((y & 1) ? nullptr : row.data());
  }
  Stretch(data, stream);
  return 0;
}
