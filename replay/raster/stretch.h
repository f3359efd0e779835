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

// The column map of 24-bit rows (the source byte of each destination pixel
// of the span filled) and its byte steps, with what it was made from. A
// surface keeps one across its calls, so that an image drawn over many bands
// in calls of the same mapping has it made once.
struct ColumnMap {
  bool made = false;
  int32_t first_column = 0, source_width = 0, clipped_width = 0;
  int64_t start_x = 0, step_x = 0;
  bool mirror_x = false, steps_wanted = false;
  std::vector<uint32_t> column_bytes;
  uint32_t widest_byte = 0;           // the largest entry of column_bytes
  std::vector<uint8_t> step_bytes;    // 64 a step: source byte of each destination byte
  std::vector<uint32_t> step_base;    // a step's first source byte
  std::vector<uint8_t> step_span;     // source bytes a step reads from its base
};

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

  // Bytes held for the decoded rows of an RLE image.
  size_t decoded_bytes() const { return decoded_.size(); }

  // For tests: rows of 24-bit images are converted by the per-source-column
  // loop every other depth takes, not through the column map (call before
  // Setup).
  void UseReferenceRows(bool on) { reference_rows_ = on; }
  // For tests: mapped rows without the vector form the processor may offer.
  void UseVectorRows(bool on) { vector_rows_ = on; }
  // For tests: mapped rows without the byte-permutation form (the gather
  // form where the processor has it), also before Setup.
  void UseByteSteps(bool on) { byte_steps_ = on; }
  // Keeps the column map in `shared` (which must outlive the converter's
  // use), made again only when a call's mapping differs; null: the
  // converter's own. Call before Setup.
  void ShareColumnMap(ColumnMap* shared) { map_ = shared ? shared : &own_map_; }

  DibLineConverter() = default;
  DibLineConverter(const DibLineConverter&) = delete;
  DibLineConverter& operator=(const DibLineConverter&) = delete;

 private:
  template <int Depth, RowOrder Order>
  void ConvertRow(uint8_t* out) const;
  // A 24-bit row through the column map: each destination pixel copied from
  // its source pixel.
  template <RowOrder Order>
  void ConvertMappedRow(uint8_t* out) const;
  // The source byte of each destination pixel of a 24-bit row, from the
  // same walk over the source columns as ConvertRow; empty when rows are
  // converted column by column.
  void MapColumns();
  // The column map as steps of 21 destination pixels, each the 64 source
  // bytes from a base and the permutation that picks its 63 bytes from them;
  // left empty where a step reads wider than 64 bytes.
  void MapSteps();
  Rgb ReadColour(const uint8_t* row, int64_t c) const;
  // Decodes the rows and columns of an RLE image that the call converts.
  bool DecodeRle(ByteView bits, int32_t width, bool rle4, int32_t column, int32_t y0, bool mirror_y);

  // RLE images: the decoded rows (offset 0 is a row of zeros), the offset
  // of each row read, and one full-width row to decode into.
  bool rle_ = false;
  std::vector<uint8_t> decoded_;
  std::vector<size_t> rle_rows_;
  std::vector<uint8_t> scratch_;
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
  bool reference_rows_ = false;
  bool vector_rows_ = true;
  bool byte_steps_ = true;
  bool mapped_ = false;  // rows of this call go through *map_
  ColumnMap own_map_;
  ColumnMap* map_ = &own_map_;
  const uint8_t* bits_end_ = nullptr;   // one past the last byte of the bits
};

// The part of StretchDIBits every surface shares: the refusals, the clipped
// rectangle, the mapping, the working colour table and the row converter.
struct StretchCall {
  DibHeader header;
  Rect64 clipped;  // destination, clip and area in common (call coordinates, offset applied)
  StretchGeometry geometry;  // relative to the origin given to StartStretch
  Rgb table[256];
  uint8_t grey[256] = {};
  uint16_t masks[3] = {};
  DibLineConverter converter;
};

inline constexpr int kStretchRefused = 0;  // the call answers 0
inline constexpr int kStretchNothing = 1;  // the call answers 1, nothing to draw
inline constexpr int kStretchReady = 2;    // rows can be converted

// x, y: destination origin with the page offset; clip: moved by the page
// offset; area: where the surface draws, in the same coordinates; origin:
// the point the geometry counts from. grey_table: 8-bit band colours.
int StartStretch(StretchCall& call, int16_t get, int64_t x, int64_t y, int32_t width, int32_t height,
                 int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height, ByteView bits,
                 ByteView info, const Rect64& clip, const Rect64& area, int64_t origin_x, int64_t origin_y,
                 bool grey_table, int bytes_per_pixel);

}  // namespace raster
