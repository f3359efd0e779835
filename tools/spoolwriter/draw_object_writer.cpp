/*
 * Builds a drawing-object file in memory. The constructor writes the 12-byte header; the pen and
 * brush calls lay out an object in a temporary sink and hand its bytes to AddObject, which appends
 * the byte count and the object. The offsets returned stay valid as long as records are only
 * appended.
 */
#include "draw_object_writer.h"

#include <stdexcept>

namespace spoolwriter {

DrawObjectWriter::DrawObjectWriter(uint16_t release_flag, uint16_t use_count) {
  sink_.U8('O');
  sink_.U8('O');
  sink_.U16(12);
  sink_.U16(0x0300);
  sink_.U16(0x0500);
  sink_.U16(release_flag);
  sink_.U16(use_count);
}

uint32_t DrawObjectWriter::AddObject(const std::vector<uint8_t>& object) {
  // Checked before anything is written, so a refused object leaves the file as it was and the
  // casts below lose no bits.
  if (sink_.size() + 4 + object.size() > 0xFFFFFFFFu) throw std::length_error("object file larger than 4 GiB");
  const auto at = static_cast<uint32_t>(sink_.size());
  sink_.U32(static_cast<uint32_t>(object.size()));
  sink_.Bytes(object);
  return at;
}

// A pen takes 10 bytes, 14 with its count: after a first pen at offset 12 the next record starts
// at 26.
uint32_t DrawObjectWriter::AddPen(uint16_t style, int16_t width_x, int16_t width_y, uint32_t colour) {
  ByteSink o;
  o.U16(style);
  o.I16(width_x);
  o.I16(width_y);
  o.U32(colour);
  return AddObject(o.bytes());
}

uint32_t DrawObjectWriter::AddBrush(uint16_t style, uint32_t colour, int16_t hatch, uint32_t hatch_background) {
  ByteSink o;
  o.U16(style);
  o.U32(colour);
  o.I16(hatch);
  o.U32(hatch_background);
  return AddObject(o.bytes());
}

uint32_t DrawObjectWriter::AddPatternBrush(const BitmapHeader& b, const std::vector<uint8_t>& bits) {
  ByteSink o;
  o.U16(3);       // pattern brush
  o.U32(0);       // 2: slot for the address of the bitmap header
  o.Zeros(20 - 6);
  o.I16(b.type);  // 20: the bitmap header
  o.I16(b.width);
  o.I16(b.height);
  o.U16(b.bytes_per_row);
  o.U8(b.planes);
  o.U8(b.bits_per_pixel);
  o.U32(0);       // 30: slot for the address of the bits
  o.U32(b.bytes_per_row);  // width-planes
  o.Zeros(52 - 38);
  o.Bytes(bits);  // 52: the pattern bits
  return AddObject(o.bytes());
}

}  // namespace spoolwriter
