/*
 * Builds a drawing-command file in memory as a fixed header followed by variable-length records.
 * Apart from Raw, the record methods open their record through Begin, append fields to the shared
 * sink in file order, and return the offset where the record starts. Variable parts carry a length
 * field ahead of their data, so the order of the appends is the file format itself. Bitmaps and
 * fonts are encoded into separate buffers first, because their sizes must be known before their
 * bytes are placed. SaveFile stands apart and puts finished bytes on disk.
 */
#include "draw_command_writer.h"

#include <fstream>
#include <stdexcept>

namespace spoolwriter {

void SaveFile(const std::string& host_path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open stays failed through write, so this one test also catches a path
  // that cannot be opened.
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

namespace {

// Length and offset fields are 32 bits wide; a larger size throws instead of wrapping, where
// 0x100000001 would be stored as 1.
uint32_t Size32(size_t n) {
  if (n > 0xFFFFFFFFu) throw std::length_error("record part larger than 4 GiB");
  return static_cast<uint32_t>(n);
}

// The coded form of a bitmap's lines: bytes per line, line count, runs.
std::vector<uint8_t> CodedLines(const Lines& lines, bool pixel_runs, const RunOptions& runs) {
  ByteSink s;
  s.U32(lines.bytes_per_line);
  s.U32(lines.line_count);
  // Lines that arrive already coded are copied as they are, so pixel_runs and runs have no effect
  // on them; the 8 bytes of line length and line count still come first.
  if (lines.coded) {
    s.Bytes(*lines.coded);
    return s.bytes();
  }
  s.Bytes(pixel_runs ? EncodePixelRuns(lines.data, lines.bytes_per_line, lines.line_count, runs)
                     : EncodeByteRuns(lines.data, lines.bytes_per_line, lines.line_count, runs));
  return s.bytes();
}

// The 16-bit tag in front tells raw pixels (0) from run-coded lines (1). With kNone not even the
// tag is written, so the part is empty and its length field becomes 0.
std::vector<uint8_t> DibPixelPart(const DibPixels& pixels) {
  ByteSink s;
  switch (pixels.coding) {
    case DibPixels::Coding::kNone:
      break;
    case DibPixels::Coding::kRaw:
      s.U16(0);
      s.Bytes(pixels.raw);
      break;
    case DibPixels::Coding::kRuns:
      s.U16(1);
      s.Bytes(CodedLines(pixels.lines, true, pixels.runs));
      break;
  }
  return s.bytes();
}

void PutRect(ByteSink& s, const Rect16& r) {
  s.I16(r.left);
  s.I16(r.top);
  s.I16(r.right);
  s.I16(r.bottom);
}

}  // namespace

// These fields take 12 bytes, so the first record starts at offset 12.
DrawCommandWriter::DrawCommandWriter() {
  sink_.U8('D');
  sink_.U8('O');
  sink_.U16(12);
  sink_.U16(0x0310);
  sink_.U16(0x0500);
  sink_.U16(0);  // release flag
  sink_.U16(0);  // use count
}

// The offset is taken before the two kind bytes are appended, so it points at the type byte and
// counts from the start of the file, header included.
uint32_t DrawCommandWriter::Begin(uint8_t type, uint8_t sub_kind) {
  const uint32_t offset = Size32(sink_.size());
  sink_.U8(type);
  sink_.U8(sub_kind);
  return offset;
}

void DrawCommandWriter::PutState(const RecordState& s) {
  sink_.U32(s.pen);
  sink_.U32(s.brush);
  sink_.I16(s.rop2);
  sink_.I16(s.background_mode);
  sink_.U32(s.background);
  sink_.U32(s.text);
}

// The point count comes from the caller and is not derived from the byte length stored beside it;
// the two must describe the same data.
void DrawCommandWriter::PutPoints(uint16_t point_count, const std::vector<uint8_t>& points) {
  sink_.U16(point_count);
  sink_.U32(Size32(points.size()));
  sink_.Bytes(points);
}

// Both lengths precede both bodies: with 40 bytes of info and 100 of pixels, the pixels start 48
// bytes after the first length field.
void DrawCommandWriter::PutDibParts(const std::vector<uint8_t>& info, const std::vector<uint8_t>& pixel_part) {
  sink_.U32(Size32(info.size()));
  sink_.U32(Size32(pixel_part.size()));
  sink_.Bytes(info);
  sink_.Bytes(pixel_part);
}

uint32_t DrawCommandWriter::BitBlt(const BitBltCall& c) {
  // Encoding runs before Begin, so an exception from it leaves no half-written record in the sink.
  const std::vector<uint8_t> coded = CodedLines(c.pixels, false, c.runs);
  const uint32_t at = Begin(0, 0);
  sink_.I16(c.x);
  sink_.I16(c.y);
  sink_.I16(c.width);
  sink_.I16(c.height);
  sink_.I16(c.src_x);
  sink_.I16(c.src_y);
  sink_.U32(c.brush);
  sink_.U32(c.rop3);
  sink_.U32(c.background);
  sink_.U32(c.text);
  // 30: the bitmap header; its bits field carries the pixel part's size.
  sink_.I16(c.bitmap.type);
  sink_.I16(c.bitmap.width);
  sink_.I16(c.bitmap.height);
  sink_.U16(c.bitmap.bytes_per_row);
  sink_.U8(c.bitmap.planes);
  sink_.U8(c.bitmap.bits_per_pixel);
  // This size includes the 8 bytes of line length and line count that CodedLines puts before the
  // runs.
  sink_.U32(Size32(coded.size()));
  // The header fields so far fill 14 bytes; the zeros pad them to 32, which puts the coded lines
  // at 30 + 32 = 62.
  sink_.Zeros(32 - 14);
  sink_.Bytes(coded);  // 62: bytes per line, line count, runs
  return at;
}

uint32_t DrawCommandWriter::PatBlt(const PatBltCall& c) {
  const uint32_t at = Begin(0, 1);
  sink_.I16(c.x);
  sink_.I16(c.y);
  sink_.I16(c.width);
  sink_.I16(c.height);
  sink_.U32(c.brush);
  sink_.U32(c.rop3);
  sink_.U32(c.background);
  sink_.U32(c.text);
  return at;
}

uint32_t DrawCommandWriter::SetState(const RecordState& s) {
  const uint32_t at = Begin(1, 1);
  PutState(s);
  return at;
}

uint32_t DrawCommandWriter::ClearState() { return Begin(1, 2); }

uint32_t DrawCommandWriter::Output(uint8_t sub_kind, const Rect16& clip, const RecordState& s, uint16_t point_count,
                                   const std::vector<uint8_t>& points) {
  const uint32_t at = Begin(1, sub_kind);
  PutRect(sink_, clip);
  PutState(s);
  PutPoints(point_count, points);
  return at;
}

// Same layout as Output without the 20 bytes of state between the clip box and the points.
uint32_t DrawCommandWriter::StateOutput(uint8_t sub_kind, const Rect16& clip, uint16_t point_count,
                                        const std::vector<uint8_t>& points) {
  const uint32_t at = Begin(1, sub_kind);
  PutRect(sink_, clip);
  PutPoints(point_count, points);
  return at;
}

uint32_t DrawCommandWriter::Pixel(int16_t x, int16_t y, int16_t rop2, uint32_t colour) {
  const uint32_t at = Begin(2, 0);
  sink_.I16(x);
  sink_.I16(y);
  sink_.I16(rop2);
  sink_.U32(colour);
  return at;
}

uint32_t DrawCommandWriter::PixelRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t rop2,
                                      uint32_t colour) {
  const uint32_t at = Begin(2, 1);
  sink_.I16(x1);
  sink_.I16(y1);
  sink_.I16(x2);
  sink_.I16(y2);
  sink_.I16(rop2);
  sink_.U32(colour);
  return at;
}

uint32_t DrawCommandWriter::SetDIBits(const SetDIBitsCall& c) {
  const std::vector<uint8_t> pixels = DibPixelPart(c.pixels);
  const uint32_t at = Begin(3, c.sub_kind);
  PutRect(sink_, c.clip);
  sink_.I16(c.x);
  sink_.I16(c.y);
  sink_.U16(c.first_scan);
  sink_.U16(c.scan_count);
  sink_.U32(c.background);
  sink_.U32(c.text);
  PutDibParts(c.info, pixels);
  return at;
}

namespace {
void PutStretchGeometry(ByteSink& s, const StretchGeometry& g) {
  PutRect(s, g.clip);
  s.I16(g.dst_x);
  s.I16(g.dst_y);
  s.I16(g.dst_width);
  s.I16(g.dst_height);
  s.I16(g.src_x);
  s.I16(g.src_y);
  s.I16(g.src_width);
  s.I16(g.src_height);
  s.U32(g.brush);
  s.U32(g.rop);
  s.U32(g.background);
  s.U32(g.text);
}
}  // namespace

uint32_t DrawCommandWriter::StretchDIBits(const StretchDIBitsCall& c) {
  const std::vector<uint8_t> pixels = DibPixelPart(c.pixels);
  const uint32_t at = Begin(4, 0);
  PutStretchGeometry(sink_, c.geometry);
  PutDibParts(c.info, pixels);
  return at;
}

// Shares the geometry layout of StretchDIBits, but at byte 42 of the record holds a file offset in
// place of the info and pixel lengths. The offset is written as given, without a check that a
// record starts there.
uint32_t DrawCommandWriter::StretchDIBitsRef(const StretchGeometry& g, uint32_t referenced_offset) {
  const uint32_t at = Begin(4, 1);
  PutStretchGeometry(sink_, g);
  sink_.U32(referenced_offset);
  return at;
}

uint32_t DrawCommandWriter::Text(const ExtTextOutCall& c) {
  const std::vector<uint8_t> font = c.has_font ? CodedLines(c.font, false, c.runs) : std::vector<uint8_t>{};
  // The width count is stored as a signed 16-bit field, so 32768 entries would read back as
  // -32768. The test stands before Begin so that a refused call adds nothing to the sink.
  if (c.widths.size() > 0x7FFF) throw std::length_error("too many character widths");
  const uint32_t at = Begin(5, c.sub_kind);
  PutRect(sink_, c.clip);
  PutRect(sink_, c.opaque);
  sink_.I16(c.x);
  sink_.I16(c.y);
  sink_.U16(c.char_count);
  sink_.U16(c.options);
  sink_.I16(c.background_mode);
  sink_.U32(c.background);
  sink_.U32(c.text);
  for (int16_t v : c.spacing) sink_.I16(v);
  sink_.Bytes(c.transform.data(), c.transform.size());
  // The string and font lengths and the width count all precede the three bodies, which must
  // follow in the same order; without a font its length is 0 and the widths come straight after
  // the string.
  sink_.U32(Size32(c.string.size()));
  sink_.U32(Size32(font.size()));
  sink_.U16(c.font_offset);
  sink_.Zeros(2);
  sink_.I16(static_cast<int16_t>(c.widths.size()));
  sink_.Bytes(c.string.data(), c.string.size());
  sink_.Bytes(font);
  for (int16_t w : c.widths) sink_.I16(w);
  return at;
}

uint32_t DrawCommandWriter::End(uint8_t sub_kind) { return Begin(255, sub_kind); }

// No type or sub-kind is added here, so the bytes must bring their own.
uint32_t DrawCommandWriter::Raw(const std::vector<uint8_t>& bytes) {
  const uint32_t at = Size32(sink_.size());
  sink_.Bytes(bytes);
  return at;
}

// The constructor alone supplies the content: the 12-byte header, with no records and no End.
std::vector<uint8_t> BlankDrawCommandFile() { return DrawCommandWriter().bytes(); }

}  // namespace spoolwriter
