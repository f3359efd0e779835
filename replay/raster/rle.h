// Decoding of RLE8 and RLE4 DIB pixels into rows of one byte per pixel.
//
// The stream comes from the job's files, so the decoder is given its length:
// it never reads past it (a stream that ends early ends the bitmap: the rest
// is zeros) and never writes past the row width it was given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

class RleDecoder {
 public:
  enum State : uint8_t { ReadCode, EncodedRun, AbsoluteRun, EndOfLine, EndOfBitmap, Delta };

  // rle4: two pixels per byte, high nibble first; otherwise RLE8.
  RleDecoder(const uint8_t* data, size_t size, int32_t width, bool rle4);

  // Decodes the next row into row[0, width), or skips it when row is null.
  void NextRow(uint8_t* row);

  State state() const { return state_; }
  size_t position() const { return pos_; }

 private:
  bool Take(uint8_t* a, uint8_t* b);
  void Zeros(uint8_t* row, int64_t from, int64_t to) const;

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int64_t width_;
  bool rle4_;
  State state_ = ReadCode;
  uint8_t value_ = 0;
  int64_t x_ = 0;
  int64_t count_ = 0;  // run count, or the delta's target column
  int64_t skip_ = 0;   // rows still to skip by a delta
};

// Decodes rows skip_rows .. skip_rows + rows - 1 of a stream into out, one
// row per stride bytes. False (nothing decoded) when out cannot hold them.
bool DecodeRleRows(const uint8_t* data, size_t size, int32_t width, bool rle4, int32_t skip_rows, int32_t rows,
                   uint8_t* out, size_t out_size, size_t stride);

}  // namespace raster
