/*
 * Turns raster engine calls into lines of text that tests compare whole, and sets up a small band
 * on which the real engine draws. Each drawing method of the recorder builds its line from the
 * arguments, appends it to one shared list and returns a preset answer, so a refused call is
 * recorded too. Pens and brushes reach those lines by way of the realising step, which carries the
 * logical colour into the physical object. The band builds engine handle, call wrapper and drawer
 * on top of one another and takes them down in reverse.
 */
#include "draw_fakes.h"

#include <cstdio>
#include <cstring>

namespace tessaril::testing {

// Gives lower-case digits with no prefix and no leading zeros: 0x00CC0020 reads cc0020 and zero
// reads 0. Expected lines must be written the same way.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// A null rectangle reads none, which keeps a missing clip apart from an empty one, 0,0,0,0.
std::string RectText(const RECT* r) {
  if (!r) return "none";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}

std::string ModeText(const raster::DrawMode* m) {
  if (!m) return "none";
  std::string s = "rop2=" + std::to_string(m->rop2) + " bk=" + std::to_string(m->background_mode) +
                  " bg=" + Hex(m->background_colour) + " fg=" + Hex(m->text_colour);
  // Appears only when one of the two is nonzero, so expected lines without extra spacing leave it
  // out. A char_extra of 5 with a break_extra of 3 reads extra=5/3.
  if (m->char_extra || m->break_extra) s += " extra=" + std::to_string(m->char_extra) + "/" + std::to_string(m->break_extra);
  return s;
}

namespace {

std::string PenText(const raster::PhysicalPen* p) { return p ? "pen " + Hex(p->colour) : "pen -"; }
std::string BrushText(const raster::PhysicalBrush* b) { return b ? "brush " + Hex(b->colour) : "brush -"; }
// Shows the length and not the bytes, so two views of equal size read alike.
std::string ViewText(BytesView v) { return v.empty() ? "none" : std::to_string(v.size) + "B"; }

}  // namespace

// Adds an entry to realised on every call, so a test can count how often an object was realised
// and see that a repeated selection did not realise it again. Any style other than kObjPen is read
// as a brush.
uint32_t RecordingRaster::RealizeObject(int16_t style, const void* logical, void* physical) {
  if (style == raster::kObjPen) {
    const auto* in = static_cast<const raster::LogicalPen*>(logical);
    auto* out = static_cast<raster::PhysicalPen*>(physical);
    // Copies as many bytes as the physical pen has, so the logical pen must be at least that large
    // and hold its colour at the same place for later call lines to show it.
    std::memcpy(out, in, sizeof *out);
    realised.push_back("pen " + Hex(in->colour));
  } else {
    const auto* in = static_cast<const raster::LogicalBrush*>(logical);
    auto* out = static_cast<raster::PhysicalBrush*>(physical);
    // Only style and colour are set below; the other fields read as zero instead of what the
    // caller's memory held.
    std::memset(out, 0, sizeof *out);
    out->style = static_cast<int16_t>(in->style);
    out->colour = in->colour;
    realised.push_back("brush " + Hex(in->colour));
    // A brush without a pattern leaves the previous bits and header in place: they belong to the
    // last pattern brush, not to the last brush.
    if (in->pattern) {
      last_pattern_header = *in->pattern;
      last_pattern.assign(in->pattern->bits, in->pattern->bits + in->pattern->size);
    }
  }
  return realise_answer;
}

// A null source reads "src none", as in a pattern fill, while the source position is printed
// either way.
uint32_t RecordingRaster::BitBlt(int32_t x, int32_t y, const raster::DeviceBitmap* s, int32_t sx, int32_t sy,
                                 int32_t w, int32_t h, uint32_t rop, const raster::PhysicalBrush* brush,
                                 const raster::DrawMode* mode, const RECT* clip) {
  std::string src = "none";
  if (s) {
    src = std::to_string(s->width) + "x" + std::to_string(s->height) + "/" + std::to_string(s->bits_per_pixel) +
          " " + std::to_string(s->size) + "B";
  }
  calls.push_back("BitBlt(" + std::to_string(x) + "," + std::to_string(y) + " src " + src + " at " +
                  std::to_string(sx) + "," + std::to_string(sy) + " " + std::to_string(w) + "x" + std::to_string(h) +
                  " rop " + Hex(rop) + " " + BrushText(brush) + " " + ModeText(mode) + " clip " + RectText(clip) +
                  ")");
  return answer;
}

// The points show as a byte length beside the count: two points of two 16-bit coordinates read
// "n=2 8B".
uint32_t RecordingRaster::Output(uint16_t style, uint16_t count, BytesView points, const raster::PhysicalPen* pen,
                                 const raster::PhysicalBrush* brush, const raster::DrawMode* mode, const RECT* clip) {
  calls.push_back("Output(" + std::to_string(style) + " n=" + std::to_string(count) + " " + ViewText(points) + " " +
                  PenText(pen) + " " + BrushText(brush) + " " + ModeText(mode) + " clip " + RectText(clip) + ")");
  return answer;
}

uint32_t RecordingRaster::Pixel(int32_t x, int32_t y, uint32_t colour, const raster::DrawMode* mode,
                                const RECT* clip) {
  calls.push_back("Pixel(" + std::to_string(x) + "," + std::to_string(y) + " " + Hex(colour) + " " +
                  ModeText(mode) + " clip " + RectText(clip) + ")");
  return answer;
}

uint32_t RecordingRaster::PixelRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                                    const raster::DrawMode* mode, const RECT* clip) {
  calls.push_back("PixelRect(" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                  std::to_string(y2) + " " + Hex(colour) + " " + ModeText(mode) + " clip " + RectText(clip) + ")");
  return answer;
}

uint32_t RecordingRaster::SetDIBitsToDevice(int32_t x, int32_t y, int32_t first, int32_t count, const RECT* clip,
                                            const raster::DrawMode* mode, BytesView bits, BytesView info) {
  calls.push_back("SetDIBits(" + std::to_string(x) + "," + std::to_string(y) + " scans " + std::to_string(first) +
                  "+" + std::to_string(count) + " clip " + RectText(clip) + " " + ModeText(mode) + " bits " +
                  ViewText(bits) + " info " + ViewText(info) + ")");
  return answer;
}

uint32_t RecordingRaster::StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                                        int32_t sw, int32_t sh, BytesView bits, BytesView info, uint32_t rop,
                                        const raster::PhysicalBrush* brush, const raster::DrawMode* mode,
                                        const RECT* clip) {
  calls.push_back("Stretch(" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                  std::to_string(h) + " from " + std::to_string(sx) + "," + std::to_string(sy) + " " +
                  std::to_string(sw) + "x" + std::to_string(sh) + " bits " + ViewText(bits) + " info " +
                  ViewText(info) + " rop " + Hex(rop) + " " + BrushText(brush) + " " + ModeText(mode) + " clip " +
                  RectText(clip) + ")");
  return answer;
}

uint32_t RecordingRaster::ExtTextOut(int32_t x, int32_t y, const RECT* clip, BytesView string, uint16_t count,
                                     BytesView font, uint16_t font_offset, const raster::DrawMode* mode,
                                     const uint8_t* transform, BytesView widths, const RECT* opaque,
                                     uint16_t options) {
  // An empty string reads '' without its data pointer being used.
  std::string text = string.empty() ? "" : std::string(reinterpret_cast<const char*>(string.data), string.size);
  // The transform shows as its first byte only, or as -1 when there is none, a value no byte can
  // have.
  calls.push_back("Text(" + std::to_string(x) + "," + std::to_string(y) + " clip " + RectText(clip) + " '" + text +
                  "' n=" + std::to_string(count) + " font " + ViewText(font) + "@" + std::to_string(font_offset) +
                  " " + ModeText(mode) + " tf " + std::to_string(transform ? transform[0] : -1) + " widths " +
                  ViewText(widths) + " opaque " + RectText(opaque) + " opt " + std::to_string(options) + ")");
  return answer;
}

RealBand::RealBand() {
  raster::SurfaceFormat format{raster::kFormatFixed, 24, 300, kWidth, kHeight, 300};
  handle = raster::PmpCreate(&format, nullptr, raster::BandBuffer{pixels.data(), pixels.size()});
  // A refused band leaves pmp and drawer null, so a test must check handle before it draws.
  if (!handle) return;
  raster::PmpControl(handle, raster::kPmpEscSetBandRect, &rect, nullptr);
  const int32_t offset[2] = {0, 0};
  raster::PmpControl(handle, raster::kPmpEscSetOffset, offset, nullptr);
  pmp = std::make_unique<PmpRasterCalls>(handle);
  drawer = std::make_unique<RecordDrawer>(*pmp, cache);
}

RealBand::~RealBand() {
  // The drawer was built on pmp and pmp on the handle, so each goes before what it stands on. Left
  // to the members' own destruction, both would outlive the handle deleted below.
  drawer.reset();
  pmp.reset();
  if (handle) raster::PmpDelete(handle);
}

void RealBand::Draw(RecordStore& store, uint32_t i) {
  store.LoadRecord(i);
  DrawRecordKind kind{};
  const void* data = store.GetRecord(i, &kind);
  drawer->Draw(kind, data, rect);
  store.UnloadRecord(i);
}

}  // namespace tessaril::testing
