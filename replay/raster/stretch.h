// DIB rows into band rows: the 16.16 mapping of one StretchDIBits call and
// the row converter that scales, mirrors and converts each source row.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/clip.h"
#include "raster/dib.h"

namespace raster {

// What one StretchDIBits call reads and where it writes in the current band.
// The mapping behind it is made once for the whole destination in sheet
// coordinates, so that every source row and column lands on the same sheet
// pixels whichever band or clip the call is drawn through.
struct StretchGeometry {
  // The source columns and rows (bottom-up) the clipped rectangle needs.
  int32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  bool mirror_x = false, mirror_y = false;
  // 16.16 destination extent of one source column and one source row.
  int64_t step_x = 0, step_y = 0;
  // 16.16 leading edge of the first column and row read, relative to the
  // clipped left and top (zero or negative).
  int64_t start_x = 0, start_y = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // clipped destination, band-relative
};

// The mapping of a destination (x, y, width, height: sheet coordinates with
// the page offset, negative sizes mirror) and a source rectangle (bottom-up
// after a top-down bitmap is turned) of a bitmap_width x bitmap_height bitmap
// (negative height: rows stored top-down), seen through the clipped
// rectangle (sheet coordinates) of a band whose top-left is at band_left,
// band_top. False when no source pixel lies under the clipped rectangle.
bool MapStretch(int64_t x, int64_t y, int64_t width, int64_t height, int32_t source_x, int32_t source_y,
                int32_t source_width, int32_t source_height, int32_t bitmap_width, int32_t bitmap_height,
                const Rect64& clipped, int64_t band_left, int64_t band_top, StretchGeometry* out);

enum class RowOrder { Band, Bitmap, Gray };  // B,G,R; R,G,B; grey bytes

class DibLineConverter {
 public:
  // False when nothing can be drawn from the image: the bits do not hold
  // the rows read, or an RLE image cannot be decoded.
  bool Setup(const StretchGeometry& g, ByteView bits, const DibHeader& header, const Rgb* table, const uint8_t* grey,
             const uint16_t masks[3], int bytes_per_pixel);

  // Converts the next source row into line (from the clipped left edge on)
  // and answers the destination rows it covers; 0 once the clipped height is
  // filled; 0xFFFF for an unsupported depth.
  uint16_t ConvertNextRow(uint8_t* line, RowOrder order);

 private:
  template <int Depth, RowOrder Order>
  void ConvertRow(uint8_t* out) const;
  Rgb ReadColour(const uint8_t* row, int64_t c) const;

  std::vector<uint8_t> decoded_;
  const uint8_t* bits_ = nullptr;
  int64_t stride_ = 0;  // bytes from one row read to the next (negative: upwards)
  int64_t row_ = 0;     // byte offset of the current row
  int depth_ = 0;
  int32_t first_column_ = 0, source_width_ = 0, source_height_ = 0;
  bool mirror_x_ = false;
  int32_t clipped_width_ = 0, clipped_height_ = 0;
  int64_t left_bytes_ = 0;
  int64_t step_x_ = 0, step_y_ = 0, start_x_ = 0, accumulator_y_ = 0;
  int32_t rows_done_ = 0;
  int32_t rows_read_ = 0;
  const Rgb* table_ = nullptr;
  const uint8_t* grey_ = nullptr;
  uint16_t mask_[3] = {};  // red, green, blue
  uint8_t shift_[3] = {}, count_[3] = {};
};

}  // namespace raster
