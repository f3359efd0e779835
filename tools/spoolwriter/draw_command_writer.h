// Writes drawing-command files ("DO" files) as the driver front end records
// them: the 12-byte header, then one record per drawing call. Every record
// call returns the file offset at which the record starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_sink.h"
#include "run_encoder.h"

namespace spoolwriter {

struct Rect16 {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
// A clip or opaque rectangle that is not there.
inline constexpr Rect16 kNoRect{-32768, -32768, -32768, -32768};

// Uncoded lines of a bitmap: bytes_per_line * line_count bytes.
struct Lines {
  uint32_t bytes_per_line = 0;
  uint32_t line_count = 0;
  std::vector<uint8_t> data;
  // Runs written as they stand instead of coding `data`: for corrupt files.
  std::optional<std::vector<uint8_t>> coded;
};

// The 32-byte bitmap header of the 16-bit display driver, as far as a
// recorded block transfer or pattern brush fills it. The bits field is
// written by the writer (a size in BitBlt records, zero in brushes).
struct BitmapHeader {
  int16_t type = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint16_t bytes_per_row = 0;
  uint8_t planes = 1;
  uint8_t bits_per_pixel = 1;
};

// The drawing state carried by state records and own-state output records.
struct RecordState {
  uint32_t pen = 0xFFFFFFFF;
  uint32_t brush = 0xFFFFFFFF;
  int16_t rop2 = 13;
  int16_t background_mode = 1;
  uint32_t background = 0x00FFFFFF;
  uint32_t text = 0;
};

struct BitBltCall {
  int16_t x = 0, y = 0, width = 0, height = 0, src_x = 0, src_y = 0;
  uint32_t brush = 0xFFFFFFFF;
  uint32_t rop3 = 0x00CC0020;
  uint32_t background = 0x00FFFFFF;
  uint32_t text = 0;
  BitmapHeader bitmap;
  Lines pixels;  // coded with byte runs
  RunOptions runs;
};

struct PatBltCall {
  int16_t x = 0, y = 0, width = 0, height = 0;
  uint32_t brush = 0xFFFFFFFF;
  uint32_t rop3 = 0x00F00021;
  uint32_t background = 0x00FFFFFF;
  uint32_t text = 0;
};

// The pixel part of a device-independent bitmap record.
struct DibPixels {
  enum class Coding { kNone, kRaw, kRuns };
  Coding coding = Coding::kNone;
  std::vector<uint8_t> raw;  // kRaw: the bitmap's pixel data as it stands
  Lines lines;               // kRuns: 24-bit lines, coded with pixel runs
  RunOptions runs;
};

struct SetDIBitsCall {
  uint8_t sub_kind = 0;
  Rect16 clip;
  int16_t x = 0, y = 0;
  uint16_t first_scan = 0, scan_count = 0;
  uint32_t background = 0x00FFFFFF;
  uint32_t text = 0;
  std::vector<uint8_t> info;  // BITMAPINFO: header and colour table
  DibPixels pixels;
};

struct StretchGeometry {
  Rect16 clip;
  int16_t dst_x = 0, dst_y = 0, dst_width = 0, dst_height = 0;
  int16_t src_x = 0, src_y = 0, src_width = 0, src_height = 0;
  uint32_t brush = 0xFFFFFFFF;
  uint32_t rop = 0x00CC0020;
  uint32_t background = 0x00FFFFFF;
  uint32_t text = 0;
};

struct StretchDIBitsCall {
  StretchGeometry geometry;
  std::vector<uint8_t> info;
  DibPixels pixels;
};

struct ExtTextOutCall {
  uint8_t sub_kind = 0;
  Rect16 clip;
  Rect16 opaque = kNoRect;
  int16_t x = 0, y = 0;
  uint16_t char_count = 0;
  uint16_t options = 0;
  int16_t background_mode = 1;
  uint32_t background = 0x00FFFFFF;
  uint32_t text = 0;
  std::array<int16_t, 6> spacing{};       // break extras, error, remainder, count, char extra
  std::array<uint8_t, 19> transform{};    // text transform of the 16-bit text call
  std::string string;
  bool has_font = false;
  Lines font;  // coded with byte runs
  RunOptions runs;
  uint16_t font_offset = 0;
  std::vector<int16_t> widths;
};

class DrawCommandWriter {
 public:
  // Starts with the standard header ("DO", 12, 0x0310, 0x0500, 0, 0).
  DrawCommandWriter();

  uint32_t BitBlt(const BitBltCall& call);
  uint32_t PatBlt(const PatBltCall& call);
  uint32_t SetState(const RecordState& state);
  uint32_t ClearState();
  // Sub-kinds 3 and 5: output with its own pen, brush and state.
  uint32_t Output(uint8_t sub_kind, const Rect16& clip, const RecordState& state, uint16_t point_count,
                  const std::vector<uint8_t>& points);
  // Sub-kinds 4 and 6-10: output with the selected pen, brush and state.
  uint32_t StateOutput(uint8_t sub_kind, const Rect16& clip, uint16_t point_count,
                       const std::vector<uint8_t>& points);
  uint32_t Pixel(int16_t x, int16_t y, int16_t rop2, uint32_t colour);
  uint32_t PixelRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t rop2, uint32_t colour);
  uint32_t SetDIBits(const SetDIBitsCall& call);
  uint32_t StretchDIBits(const StretchDIBitsCall& call);
  // Draws the image of the type 4/0 record at `referenced_offset` again.
  uint32_t StretchDIBitsRef(const StretchGeometry& geometry, uint32_t referenced_offset);
  uint32_t Text(const ExtTextOutCall& call);
  // The end-of-records mark (type 255).
  uint32_t End(uint8_t sub_kind = 0);
  // Arbitrary bytes, for records the writer has no call for.
  uint32_t Raw(const std::vector<uint8_t>& bytes);

  // Direct access for corrupt variants.
  ByteSink& sink() { return sink_; }
  const std::vector<uint8_t>& bytes() const { return sink_.bytes(); }
  void Save(const std::string& host_path) const { SaveFile(host_path, sink_.bytes()); }

 private:
  uint32_t Begin(uint8_t type, uint8_t sub_kind);
  // Pen, brush, mix mode, background mode, background and text colour.
  void PutState(const RecordState& s);
  // The point count, the point part's size, the points.
  void PutPoints(uint16_t point_count, const std::vector<uint8_t>& points);
  // The two part sizes, the bitmap information, the coded pixel part.
  void PutDibParts(const std::vector<uint8_t>& info, const std::vector<uint8_t>& pixel_part);
  ByteSink sink_;
};

// A header-only drawing-command file: the blank sheet.
std::vector<uint8_t> BlankDrawCommandFile();

}  // namespace spoolwriter
