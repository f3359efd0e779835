/*
 * Expands run-length coded 8- or 4-bit pixels into rows of one byte per pixel, through a state
 * machine that keeps its place in the stream between rows. DecodeRleRows checks the output bounds,
 * passes over the skipped rows, then calls NextRow once per output row. Rows have no fixed coded
 * length, so they must be taken in order, and skipped ones are decoded too, with a null row.
 */
#include "raster/rle.h"

#include <algorithm>
#include <cstring>

namespace raster {

// Null data gets size 0, so the first Take fails and every row comes out as zeros.
RleDecoder::RleDecoder(const uint8_t* data, size_t size, int32_t width, bool rle4)
    : data_(data), size_(data ? size : 0), width_(std::max<int32_t>(width, 0)), rle4_(rle4) {}

bool RleDecoder::Take(uint8_t* a, uint8_t* b) {
  // Relies on pos_ never exceeding size_, as the unsigned difference would otherwise wrap; a lone
  // last byte is left unread.
  if (size_ - pos_ < 2) return false;
  *a = data_[pos_];
  *b = data_[pos_ + 1];
  pos_ += 2;
  return true;
}

void RleDecoder::Zeros(uint8_t* row, int64_t from, int64_t to) const {
  from = std::clamp<int64_t>(from, 0, width_);
  to = std::clamp<int64_t>(to, 0, width_);
  if (row != nullptr && from < to) std::memset(row + from, 0, static_cast<size_t>(to - from));
}

void RleDecoder::NextRow(uint8_t* row) {
  bool line_done = false;
  while (!line_done) {
    switch (state_) {
      case ReadCode: {
        uint8_t first, second;
        if (!Take(&first, &second)) {  // the stream ends: so does the bitmap
          state_ = EndOfBitmap;
          break;
        }
        if (first != 0) {
          count_ = first;
          value_ = second;
          state_ = EncodedRun;
        } else if (second == 0) {
          state_ = EndOfLine;
        } else if (second == 1) {
          state_ = EndOfBitmap;
        } else if (second == 2) {
          uint8_t dx, dy;
          if (!Take(&dx, &dy)) {
            state_ = EndOfBitmap;
            break;
          }
          // The target column is kept in count_ because the delta may outlast this call. From
          // column 5, a delta of 3 and 2 zeros the rest of this row and the whole next one, then
          // resumes at column 8 of the third.
          count_ = x_ + dx;
          skip_ = dy;
          state_ = Delta;
        } else {
          count_ = second;
          state_ = AbsoluteRun;
        }
        break;
      }
      case EncodedRun: {
        // A delta can leave x_ beyond the width; the lower bound of 0 then makes the run write
        // nothing.
        const int64_t n = std::clamp<int64_t>(width_ - x_, 0, count_);
        if (row != nullptr) {
          for (int64_t i = 0; i < n; ++i)
            row[x_ + i] = rle4_ ? static_cast<uint8_t>((i & 1) ? value_ & 0x0F : value_ >> 4) : value_;
        }
        x_ += n;
        state_ = ReadCode;
        break;
      }
      case AbsoluteRun: {
        // Pixels written (cut at the width), the bytes they take, and those
        // bytes padded to an even count; never more than the stream holds.
        int64_t n = std::clamp<int64_t>(width_ - x_, 0, count_);
        const size_t avail = size_ - pos_;
        int64_t bytes = rle4_ ? (n + 1) / 2 : n;
        if (static_cast<size_t>(bytes) > avail) {
          bytes = static_cast<int64_t>(avail);
          n = rle4_ ? 2 * bytes : bytes;
        }
        if (row != nullptr) {
          for (int64_t i = 0; i < n; ++i) {
            const uint8_t b = data_[pos_ + static_cast<size_t>(rle4_ ? i / 2 : i)];
            row[x_ + i] = rle4_ ? static_cast<uint8_t>((i & 1) ? b & 0x0F : b >> 4) : b;
          }
        }
        x_ += n;
        // Five RLE4 pixels take 3 bytes and advance by 4; the cap covers a stream that ends before
        // the padding byte.
        pos_ += std::min<size_t>(static_cast<size_t>((bytes + 1) & ~int64_t{1}), avail);
        state_ = ReadCode;
        break;
      }
      case EndOfLine:
        Zeros(row, x_, width_);
        line_done = true;
        state_ = ReadCode;
        break;
      case EndOfBitmap:
        // The state stays as it is, so each later call yields a row of zeros.
        Zeros(row, x_, width_);
        line_done = true;
        break;
      case Delta:
        if (skip_ > 0) {
          Zeros(row, x_, width_);
          line_done = true;
          --skip_;
        } else {
          Zeros(row, x_, count_);
          x_ = count_;
          state_ = ReadCode;
        }
        break;
    }
  }
  x_ = 0;
}

bool DecodeRleRows(const uint8_t* data, size_t size, int32_t width, bool rle4, int32_t skip_rows, int32_t rows,
                   uint8_t* out, size_t out_size, size_t stride) {
  if (width < 0 || rows < 0 || skip_rows < 0) return false;
  if (width == 0 || rows == 0) return true;  // nothing to write
  if (out == nullptr) return false;
  // The last row needs only width bytes, not a full stride: width 3, stride 4 and 2 rows need 7.
  if (rows > 0 && (stride < static_cast<size_t>(width) ||
                   static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows - 1) + static_cast<uint64_t>(width) >
                       out_size))
    return false;
  RleDecoder decoder(data, size, width, rle4);
  for (int32_t i = 0; i < skip_rows; ++i) {
    decoder.NextRow(nullptr);
    if (decoder.state() == RleDecoder::EndOfBitmap) break;  // every later row is zeros
  }
  for (int32_t i = 0; i < rows; ++i) decoder.NextRow(out + static_cast<size_t>(i) * stride);
  return true;
}

}  // namespace raster
