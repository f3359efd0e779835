// Feeds arbitrary bytes to the RLE8 and RLE4 decoders: the first four bytes
// choose the width, rows and the encoding, the rest is the stream. The
// decoders must never read past the stream nor write past their rows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t width = 1 + ((data[0] | (data[1] << 8)) % 512);
  const int32_t rows = 1 + data[2] % 64;
  const bool rle4 = (data[3] & 1) != 0;
  const int32_t skip = (data[3] >> 1) % 8;
  // An exact-size copy, so that any read past the stream is caught.
  std::vector<uint8_t> stream(data + 4, data + size);
  const size_t stride = static_cast<size_t>(width);
  std::vector<uint8_t> out(stride * static_cast<size_t>(rows));
  raster::DecodeRleRows(stream.data(), stream.size(), width, rle4, skip, rows, out.data(), out.size(), stride);
  raster::RleDecoder decoder(stream.data(), stream.size(), width, rle4);
  std::vector<uint8_t> row(stride);
  for (int32_t y = 0; y < rows && decoder.state() != raster::RleDecoder::EndOfBitmap; ++y) {
    decoder.NextRow((y & 1) ? nullptr : row.data());
  }
  return 0;
}
