// Writes drawing-object files ("OO" files): the 12-byte header, then one
// record per logical object, a u32 byte count followed by the object. An
// object's index in drawing records is the file offset of its record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_sink.h"
#include "draw_command_writer.h"

namespace spoolwriter {

class DrawObjectWriter {
 public:
  explicit DrawObjectWriter(uint16_t release_flag = 0, uint16_t use_count = 0);

  // A logical pen: u16 style, i16 width x, i16 width y, u32 colour.
  uint32_t AddPen(uint16_t style, int16_t width_x, int16_t width_y, uint32_t colour);
  // A logical brush: u16 style (0 solid, 1 hollow, 2 hatched), u32 colour,
  // i16 hatch index, u32 hatch background.
  uint32_t AddBrush(uint16_t style, uint32_t colour, int16_t hatch = 0, uint32_t hatch_background = 0);
  // A pattern brush (style 3): the bitmap header at byte 20 and the pattern
  // bits from byte 52; the two pointer slots (bytes 2-5 and 30-33) are left
  // zero, as the front end leaves them without usable values.
  uint32_t AddPatternBrush(const BitmapHeader& bitmap, const std::vector<uint8_t>& bits);
  // Any object bytes.
  uint32_t AddObject(const std::vector<uint8_t>& object);

  void SetReleaseFlag(uint16_t v) { sink_.PatchU16(8, v); }
  void SetUseCount(uint16_t v) { sink_.PatchU16(10, v); }

  ByteSink& sink() { return sink_; }
  const std::vector<uint8_t>& bytes() const { return sink_.bytes(); }
  void Save(const std::string& host_path) const { SaveFile(host_path, sink_.bytes()); }

 private:
  ByteSink sink_;
};

}  // namespace spoolwriter
