/*
 * Builds complete drawing-command and drawing-object files in memory from fixed values, so the
 * same call gives the same bytes. PatternLines, DibInfo and Points make the contents of records,
 * and the file builders pass them to a writer of their own. Offsets returned by the writers tie
 * the parts together: as pens and brushes in the sheet, as the image to draw again, and as the
 * base for patches in the corrupt files. Those start from a writer with a standard header and then
 * have one thing spoiled.
 */
#include "samples.h"

#include <stdexcept>

namespace spoolwriter {

// Makes repeatable test lines that give the run encoder copies, fills and literals to find. The
// three kinds move by a third of the line with each row: with 48 bytes per line, row 1 has a band
// of 0x41 in bytes 0-15, noise in 16-31 and a copy of row 0 in 32-47.
Lines PatternLines(uint32_t bytes_per_line, uint32_t line_count, uint32_t seed) {
  Lines l;
  l.bytes_per_line = bytes_per_line;
  l.line_count = line_count;
  l.data.resize(static_cast<size_t>(bytes_per_line) * line_count);
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    // Uses bits 16 to 23, since the low bits of such a generator repeat after short periods.
    return static_cast<uint8_t>(state >> 16);
  };
  for (uint32_t y = 0; y < line_count; ++y) {
    uint8_t* row = l.data.data() + static_cast<size_t>(y) * bytes_per_line;
    const uint8_t* above = y ? row - bytes_per_line : nullptr;
    for (uint32_t x = 0; x < bytes_per_line; ++x) {
      // Thirds of each row: like the row above, a flat band, noise.
      const uint32_t part = (x * 3 / (bytes_per_line ? bytes_per_line : 1) + y) % 3;
      // Row 0 has nothing above it, so its copy third falls through to noise.
      if (part == 0 && above) row[x] = above[x];
      else if (part == 1) row[x] = static_cast<uint8_t>(0x40 + y);
      else row[x] = next();
    }
  }
  return l;
}

// Returns a 40-byte bitmap header without a colour table. A negative height is stored as given,
// while the image size uses its absolute value.
std::vector<uint8_t> DibInfo(int32_t width, int32_t height, uint16_t bits_per_pixel) {
  ByteSink s;
  s.U32(40);
  s.U32(static_cast<uint32_t>(width));
  s.U32(static_cast<uint32_t>(height));
  s.U16(1);
  s.U16(bits_per_pixel);
  s.U32(0);  // BI_RGB
  // Rows are padded to whole 32-bit units: 2 pixels of 24 bits are 48 bits, so (48 + 31) / 32 = 2
  // units, or 8 bytes.
  const uint32_t stride = ((static_cast<uint32_t>(width) * bits_per_pixel + 31) / 32) * 4;
  s.U32(stride * static_cast<uint32_t>(height < 0 ? -height : height));
  s.U32(0);
  s.U32(0);
  s.U32(0);
  s.U32(0);
  return s.bytes();
}

// Packs 16-bit values in the order given. They need not be x and y pairs: the sheet also passes
// counts, rows and span ends through it.
std::vector<uint8_t> Points(std::initializer_list<int16_t> xy) {
  ByteSink s;
  for (int16_t v : xy) s.I16(v);
  return s.bytes();
}

namespace {

// Lines of 24-bit pixels with `tail` extra bytes: 3 pixels and a tail of 1 give 10-byte lines.
DibPixels RunPixels(uint32_t width, uint32_t height, uint32_t tail, uint32_t seed) {
  DibPixels p;
  p.coding = DibPixels::Coding::kRuns;
  p.lines = PatternLines(width * 3 + tail, height, seed);
  // The tail bytes are not coded; keep them zero so a decoded copy can be
  // compared with the source lines.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t t = 0; t < tail; ++t) p.lines.data[y * (width * 3 + tail) + width * 3 + t] = 0;
  return p;
}

}  // namespace

std::vector<uint8_t> SampleDrawCommandFile() {
  DrawCommandWriter w;
  RecordState state;
  state.pen = 12;
  state.brush = 26;
  // These two records carry their state themselves, while the loop below relies on the SetState
  // above and so has to stay before ClearState.
  w.SetState(state);
  w.Output(3, Rect16{10, 10, 200, 120}, state, 2, Points({10, 10, 190, 110}));
  w.Output(5, kNoRect, state, 3, Points({0, 0, 50, 0, 50, 50}));
  for (uint8_t sub : {4, 6, 7, 8, 9, 10}) w.StateOutput(sub, Rect16{0, 0, 64, 64}, 2, Points({1, 2, 30, 40}));
  w.ClearState();

  BitBltCall blt;
  blt.x = 20, blt.y = 30, blt.width = 16, blt.height = 6;
  // 16 pixels of 24 bits make the 48 bytes per row that the pattern lines must also have.
  blt.bitmap = BitmapHeader{0, 16, 6, 48, 1, 24};
  blt.pixels = PatternLines(48, 6, 1);
  w.BitBlt(blt);
  w.PatBlt(PatBltCall{5, 6, 70, 80, 26});
  w.Pixel(7, 9, 13, 0x00112233);
  w.PixelRect(40, 50, 30, 20, 13, 0x00445566);

  SetDIBitsCall dib;
  dib.clip = Rect16{0, 0, 300, 300};
  dib.x = 3, dib.y = 4, dib.scan_count = 5;
  dib.info = DibInfo(4, 5, 24);
  // The same call is written three times, with no pixels, raw pixels and coded pixels; fields not
  // set again carry over from one record to the next.
  w.SetDIBits(dib);  // no pixels
  dib.pixels.coding = DibPixels::Coding::kRaw;
  // 4 pixels of 24 bits take 12 bytes, already a multiple of four, so these 5 rows need no padding
  // to fit the bitmap information.
  dib.pixels.raw = PatternLines(12, 5, 2).data;
  w.SetDIBits(dib);
  dib.sub_kind = 7;  // the sub-kind of type 3 is not used
  dib.pixels = RunPixels(3, 5, 1, 3);  // 10-byte lines
  w.SetDIBits(dib);

  StretchDIBitsCall st;
  st.geometry = StretchGeometry{Rect16{0, 0, 500, 400}, 10, 20, 80, 60, 0, 0, 8, 6};
  st.info = DibInfo(8, 6, 24);
  st.pixels = RunPixels(8, 6, 0, 4);
  // The offset is kept because the next record names its image by it. The image record has to be
  // written first.
  const uint32_t image = w.StretchDIBits(st);
  StretchGeometry again = st.geometry;
  again.dst_x = 200;
  w.StretchDIBitsRef(again, image);

  ExtTextOutCall text;
  text.clip = Rect16{0, 0, 400, 100};
  text.opaque = Rect16{10, 10, 90, 30};
  text.x = 10, text.y = 12;
  text.string = "Proof";
  text.char_count = 5;
  text.spacing = {1, 2, 3, 4, 5, 6};
  // Distinct values here and in the spacing let a test see a byte or field that lands in the wrong
  // place.
  for (size_t i = 0; i < text.transform.size(); ++i) text.transform[i] = static_cast<uint8_t>(i);
  text.has_font = true;
  // This is pattern data, not a font from FontWriter: the record exercises the coding of the font
  // part, and its bytes mean nothing as glyphs.
  text.font = PatternLines(20, 8, 5);
  text.font_offset = 6;
  text.widths = {7, 7, 8, 6, 5};
  w.Text(text);
  ExtTextOutCall plain;
  plain.clip = Rect16{0, 0, 50, 50};
  plain.string = "ab";
  plain.char_count = 2;
  w.Text(plain);

  w.End();
  w.Pixel(1, 1, 13, 0);  // behind the end mark: never read
  return w.bytes();
}

std::vector<uint8_t> SampleDrawObjectFile() {
  DrawObjectWriter w(1, 1);
  w.AddPen(0, 1, 1, 0x00000000);
  w.AddPen(5, 0, 0, 0x00FFFFFF);
  w.AddBrush(0, 0x000000FF);
  w.AddBrush(1, 0);
  w.AddBrush(2, 0x0000FF00, 4, 0x00FFFFFF);
  std::vector<uint8_t> bits(8 * 4);
  // Bit 2 of the index changes every 4 bytes, which is one row, so rows of 0x55 and 0xAA alternate
  // into a checkerboard.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>((i & 4) ? 0xAA : 0x55);
  w.AddPatternBrush(BitmapHeader{0, 8, 8, 4, 1, 1}, bits);
  return w.bytes();
}

namespace {

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Appends four text records: spaced text, text with an opaque rectangle and given widths, a
// fixed-pitch font and a wide font. The second reuses the first call's variable, so its font,
// colours and clip carry over unless set again.
void WriteText(DrawCommandWriter& w, const std::vector<uint8_t>& sample_font) {
  ExtTextOutCall t;
  t.clip = Rect16{0, 0, 600, 400};
  t.x = 20, t.y = 150;
  t.string = "Lines and text, band by band";
  t.char_count = static_cast<uint16_t>(t.string.size());
  t.background_mode = 2;
  t.background = 0x00E0E0E0;
  t.text = 0x00200000;
  t.spacing = {12, 0, 1, 0, 5, 1};  // total break extra 12 over 5 breaks, character extra 1
  t.has_font = true;
  t.font = FontLines(sample_font);
  w.Text(t);

  t.y = 170;
  t.string = "Opaque ~ widths";
  t.char_count = static_cast<uint16_t>(t.string.size());
  t.opaque = Rect16{15, 168, 200, 180};
  t.options = 2 | 4;
  // Clears the spacing left from the first text.
  t.spacing = {};
  // One width per character, so this has to follow the new string.
  t.widths.assign(t.string.size(), 7);
  w.Text(t);

  // Fixed pitch, the 4-byte table, the header 8 bytes after the font base.
  FontSpec fixed;
  fixed.kind = 0x0200;
  fixed.proportional = false;
  fixed.pixel_width = 6;
  fixed.height = 5;
  fixed.first = '0';
  fixed.last = '9';
  fixed.header_offset = 8;
  FontWriter digits(fixed);
  for (char c = '0'; c <= '9'; ++c) {
    std::vector<std::string> rows(5, ".....");
    // A digit fills one row more than its value, up to five: '0' has one row, '3' four, and '4' to
    // '9' are full blocks. The strings are 5 wide in a 6-pixel cell, which leaves the last column
    // clear.
    for (int k = 0; k <= c - '0' && k < 5; ++k) rows[k] = "#####";
    digits.Glyph(static_cast<uint8_t>(c), 6, rows);
  }
  ExtTextOutCall d;
  d.clip = Rect16{0, 0, 600, 400};
  d.x = 300, d.y = 150;
  // The default character is 0 relative to the first code, so the blank comes out as the digit 0.
  d.string = "0123456789 42";  // ' ' draws the default character
  d.char_count = static_cast<uint16_t>(d.string.size());
  d.has_font = true;
  d.font = FontLines(digits.Bytes());
  // Must equal the header_offset given to the font, because its glyph offsets count from the font
  // base and not from the header.
  d.font_offset = 8;
  w.Text(d);

  // 16-bit codes.
  FontSpec wide_spec;
  wide_spec.kind = 0x0320;
  wide_spec.height = 4;
  FontWriter wide(wide_spec);
  wide.Glyph(1, 4, {"####", "#..#", "#..#", "####"});
  // Shares its low byte with code 1, so a reader that cuts codes to 8 bits would draw the wrong
  // glyph.
  wide.Glyph(257, 3, {".#.", "###", ".#.", "..."});
  ExtTextOutCall u;
  u.clip = Rect16{0, 0, 600, 400};
  u.x = 300, u.y = 170;
  // Three codes, low byte first: 1, 257, 1. The explicit length is needed because the zero bytes
  // would otherwise end the string after its first byte.
  u.string = std::string("\x01\x00\x01\x01\x01\x00", 6);
  u.char_count = 3;
  u.has_font = true;
  u.font = FontLines(wide.Bytes());
  w.Text(u);
}

}  // namespace

// The objects are added first because their offsets, 12, 26, 40, 56 and 72, are the pen and brush
// values of the command file. The two results are therefore only valid as a pair.
SampleSheet LinesAndTextSheet() {
  DrawObjectWriter objects;
  const uint32_t black_pen = objects.AddPen(0, 1, 1, 0x00000000);
  const uint32_t null_pen = objects.AddPen(5, 0, 0, 0x00FFFFFF);
  const uint32_t red = objects.AddBrush(0, 0x000000FF);
  const uint32_t hollow = objects.AddBrush(1, 0);
  const uint32_t hatch = objects.AddBrush(2, 0x00008000, 5, 0x00FFFFFF);

  DrawCommandWriter w;
  RecordState solid;
  solid.pen = null_pen;
  solid.brush = red;
  // Style 4: one row of spans; style 5: a filled region of scans.
  w.Output(3, Rect16{0, 0, 600, 400}, solid, 3, Points({0, 10, 10, 300, 320, 590}));
  // A scan gives its number of x values first and again last: 4, rows 20 to 40, spans 10-100 and
  // 200-290, then 4.
  w.Output(5, kNoRect, solid, 2, Join({Points({4, 20, 40, 10, 100, 200, 290, 4}), Points({2, 40, 60, 150, 250, 2})}));
  RecordState hatched = solid;
  hatched.brush = hatch;
  hatched.background_mode = 2;
  hatched.background = 0x00F0F0FF;
  // Stays selected for the next two outputs, until the second SetState replaces it.
  w.SetState(hatched);
  // 205: rows of span lists; 305: one span per row.
  std::vector<int16_t> rows = {70};
  // Starts at row 70; a list holds 4 x values, here the spans 10 to 60 + i and 200 to 260, so the
  // first span grows by a pixel per row.
  for (int i = 0; i < 30; ++i) rows.insert(rows.end(), {4, 10, static_cast<int16_t>(60 + i), 200, 260});
  std::vector<uint8_t> row_lists;
  // Split into bytes by hand, low byte first, because Points takes an initializer list and not a
  // vector.
  for (int16_t v : rows) row_lists.insert(row_lists.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  w.StateOutput(7, Rect16{0, 0, 600, 400}, 30, row_lists);
  std::vector<uint8_t> spans = Points({110});
  for (int i = 0; i < 20; ++i) {
    // Narrows by a pixel on both sides per row: from 300-400 at the first row to 319-381 at the
    // twentieth.
    const auto p = Points({static_cast<int16_t>(300 + i), static_cast<int16_t>(400 - i)});
    spans.insert(spans.end(), p.begin(), p.end());
  }
  w.StateOutput(8, Rect16{0, 0, 600, 400}, 20, spans);
  // 405 and 505: a triangle and a slanted bar by edge deltas.
  RecordState xor_state;
  xor_state.pen = black_pen;
  xor_state.brush = 0xFFFFFFFF;
  xor_state.rop2 = 7;
  w.SetState(xor_state);
  std::vector<uint8_t> deltas = Points({140, 100, 101});
  // Each pair moves the left edge by -1 and the right edge by +1. From 100 and 101 at row 140, 40
  // pairs lead to 60 and 141, which makes 41 rows with the first.
  for (int i = 0; i < 40; ++i) deltas.insert(deltas.end(), {0xFF, 0x01});
  w.StateOutput(9, Rect16{0, 0, 600, 400}, 41, deltas);
  std::vector<uint8_t> nibbles = Points({140, 200, 210});
  // A byte holds both moves, one per nibble. The edges 200 and 210 both go right by 1, so the bar
  // keeps its width; 39 bytes and the first row make 40 rows.
  nibbles.insert(nibbles.end(), 39, 0x11);
  w.StateOutput(10, Rect16{0, 0, 600, 400}, 40, nibbles);
  w.StateOutput(6, Rect16{0, 0, 600, 400}, 1, Join({Points({2, 190, 195, 0, 599}), Points({2})}));
  w.ClearState();
  // A hollow brush draws nothing.
  RecordState nothing = solid;
  nothing.brush = hollow;
  w.Output(3, kNoRect, nothing, 2, Points({0, 5, 0, 600}));
  WriteText(w, SampleFont().Bytes());
  w.End();
  return SampleSheet{w.bytes(), objects.bytes()};
}

std::vector<uint8_t> BadFontDrawCommandFile() {
  std::vector<uint8_t> font = SampleFont().Bytes();
  font.resize(font.size() - 1);  // the last glyph ('~') loses its last byte
  DrawCommandWriter w;
  ExtTextOutCall t;
  t.clip = Rect16{0, 0, 600, 400};
  t.string = "~";
  t.char_count = 1;
  t.has_font = true;
  // Stored as one line as long as the font. FontLines would pad with zeros and so put back a byte
  // in place of the lost one.
  t.font = Lines{static_cast<uint32_t>(font.size()), 1, font, {}};
  w.Text(t);
  // The same font again, with glyphs that are still whole, to see whether a reader gets past the
  // bad one.
  t.string = "fine";
  t.char_count = 4;
  w.Text(t);
  w.End();
  return w.bytes();
}

// The names become file names in the corrupt and seeds commands, so they have to differ from one
// another. Without a default label, a compiler can warn about a kind that has no case.
const char* CorruptionName(Corruption c) {
  switch (c) {
    case Corruption::kBadSignature: return "bad-signature";
    case Corruption::kBadVersion: return "bad-version";
    case Corruption::kShortHeader: return "short-header";
    case Corruption::kTruncatedTag: return "truncated-tag";
    case Corruption::kTruncatedFixedPart: return "truncated-fixed-part";
    case Corruption::kTruncatedVariablePart: return "truncated-variable-part";
    case Corruption::kSizePastEnd: return "size-past-end";
    case Corruption::kWrappedBitBltSize: return "wrapped-bitblt-size";
    case Corruption::kWrappedOutputSize: return "wrapped-output-size";
    case Corruption::kWrappedStateOutputSize: return "wrapped-state-output-size";
    case Corruption::kWrappedDibSize: return "wrapped-dib-size";
    case Corruption::kWrappedStretchSize: return "wrapped-stretch-size";
    case Corruption::kWrappedTextSize: return "wrapped-text-size";
    case Corruption::kNegativeWidthCount: return "negative-width-count";
    case Corruption::kUnknownType: return "unknown-type";
    case Corruption::kBadSubKindBlt: return "bad-sub-kind-blt";
    case Corruption::kBadSubKindState0: return "bad-sub-kind-state-0";
    case Corruption::kBadSubKindState11: return "bad-sub-kind-state-11";
    case Corruption::kBadSubKindPixel: return "bad-sub-kind-pixel";
    case Corruption::kBadSubKindStretch: return "bad-sub-kind-stretch";
    case Corruption::kOverlongByteRun: return "overlong-byte-run";
    case Corruption::kOverlongPixelRun: return "overlong-pixel-run";
    case Corruption::kOverlongFontRun: return "overlong-font-run";
    case Corruption::kCopyOnFirstLineBytes: return "copy-on-first-line-bytes";
    case Corruption::kCopyOnFirstLinePixels: return "copy-on-first-line-pixels";
    case Corruption::kShortRunData: return "short-run-data";
    case Corruption::kShortLiteral: return "short-literal";
    case Corruption::kShortPixelPart: return "short-pixel-part";
    case Corruption::kShortBitBltPixelPart: return "short-bitblt-pixel-part";
  }
  return "unknown";
}

namespace {

// Setting `coded`, even to an empty vector, makes the writer take these runs and leave `data`
// alone, so the sizes and the runs may contradict each other.
Lines Coded(uint32_t bytes_per_line, uint32_t line_count, std::vector<uint8_t> runs) {
  Lines l;
  l.bytes_per_line = bytes_per_line;
  l.line_count = line_count;
  l.coded = std::move(runs);
  return l;
}

// 4 by 2 pixels of 8 bits; the lines passed in should be 4 bytes by 2 to agree with this header.
BitBltCall SmallBlt(Lines pixels) {
  BitBltCall b;
  b.width = 4, b.height = 2;
  b.bitmap = BitmapHeader{0, 4, 2, 4, 1, 8};
  b.pixels = std::move(pixels);
  return b;
}

// Two pixels make 6-byte lines here, while the bitmap information counts 8 bytes per row with
// padding.
SetDIBitsCall SmallDib(Lines lines) {
  SetDIBitsCall d;
  d.clip = Rect16{0, 0, 10, 10};
  d.scan_count = static_cast<uint16_t>(lines.line_count);
  d.info = DibInfo(2, 2, 24);
  d.pixels.coding = DibPixels::Coding::kRuns;
  d.pixels.lines = std::move(lines);
  return d;
}

}  // namespace

std::vector<uint8_t> CorruptDrawCommandFile(Corruption c) {
  DrawCommandWriter w;
  // A reference to the writer's own sink, so patches and cuts show up in the bytes returned at the
  // end.
  ByteSink& s = w.sink();
  auto cut = [&](size_t n) { s.bytes().resize(s.size() - n); };
  switch (c) {
    case Corruption::kBadSignature:
      // A good record follows the header, so the damaged header field is the one thing wrong with
      // the file.
      w.Pixel(1, 1, 13, 0);
      s.PatchU16(0, 'D' | ('X' << 8));
      break;
    case Corruption::kBadVersion:
      w.Pixel(1, 1, 13, 0);
      // The object files carry this value at the same place; command files have 0x0310.
      s.PatchU16(4, 0x0300);
      break;
    case Corruption::kShortHeader:
      s.bytes().resize(7);
      break;
    case Corruption::kTruncatedTag:
      w.ClearState();
      // A type byte with no sub-kind after it, behind a complete record.
      s.U8(2);
      break;
    case Corruption::kTruncatedFixedPart:
      w.SetState(RecordState{});
      cut(12);
      break;
    case Corruption::kTruncatedVariablePart:
      w.BitBlt(SmallBlt(PatternLines(4, 2, 9)));
      cut(1);
      break;
    case Corruption::kSizePastEnd: {
      const uint32_t at = w.Output(3, Rect16{0, 0, 9, 9}, RecordState{}, 1, {1, 2, 3, 4});
      // The points start at byte 36 and are 4 bytes long, but the size before them now claims
      // 1000.
      s.PatchU32(at + 32, 1000);
      break;
    }
    case Corruption::kWrappedBitBltSize: {
      const uint32_t at = w.BitBlt(SmallBlt(PatternLines(4, 2, 9)));
      // The fixed part is 62 bytes, so 62 plus this size is 0 modulo 2^32: a reader adding in 32
      // bits would see a record of no length. The next two cases do the same with fixed parts of
      // 36 and 16 bytes.
      s.PatchU32(at + 40, 0u - 62u);
      w.Pixel(1, 1, 13, 0);
      break;
    }
    case Corruption::kWrappedOutputSize: {
      const uint32_t at = w.Output(5, kNoRect, RecordState{}, 1, {1, 2, 3, 4});
      s.PatchU32(at + 32, 0u - 36u);
      break;
    }
    case Corruption::kWrappedStateOutputSize: {
      const uint32_t at = w.StateOutput(4, Rect16{0, 0, 9, 9}, 1, {1, 2, 3, 4});
      s.PatchU32(at + 12, 0u - 16u);
      break;
    }
    case Corruption::kWrappedDibSize: {
      const uint32_t at = w.SetDIBits(SmallDib(PatternLines(6, 2, 3)));
      // 34 + I + P comes to 36 modulo 2^32: a record that seems to end early.
      s.PatchU32(at + 26, 0xFFFFFFF0u);
      s.PatchU32(at + 30, 0x12u);
      break;
    }
    case Corruption::kWrappedStretchSize: {
      StretchDIBitsCall st;
      st.info = DibInfo(2, 2, 24);
      const uint32_t at = w.StretchDIBits(st);
      // Neither size wraps when added to 50 alone, but 50 plus both comes to exactly 2^32.
      s.PatchU32(at + 42, 0x80000000u);
      s.PatchU32(at + 46, 0x80000000u - 50u);
      break;
    }
    case Corruption::kWrappedTextSize: {
      ExtTextOutCall t;
      t.string = "abc";
      const uint32_t at = w.Text(t);
      // The largest 32-bit size, so adding even one byte to it wraps.
      s.PatchU32(at + 67, 0xFFFFFFFFu);
      break;
    }
    case Corruption::kNegativeWidthCount: {
      ExtTextOutCall t;
      t.string = "abcdefgh";
      t.widths = {1, 2, 3, 4};
      const uint32_t at = w.Text(t);
      // Stored as 0xFFFC, which reads as -4 when signed and 65532 when unsigned, while four widths
      // are present.
      s.PatchU16(at + 79, static_cast<uint16_t>(-4));
      break;
    }
    case Corruption::kUnknownType:
      w.Raw({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      break;
    case Corruption::kBadSubKindBlt:
      w.Raw(std::vector<uint8_t>(26, 0));
      // The first record starts at 12, right behind the header. The low byte is the type and the
      // high byte the sub-kind, so this is type 0, sub-kind 2; the cases below patch their tags in
      // the same way.
      s.PatchU16(12, 0x0200);
      break;
    case Corruption::kBadSubKindState0:
      w.Raw(std::vector<uint8_t>(22, 0));
      s.PatchU16(12, 0x0001);
      break;
    case Corruption::kBadSubKindState11:
      w.Raw(std::vector<uint8_t>(22, 0));
      s.PatchU16(12, 0x0B01);
      break;
    case Corruption::kBadSubKindPixel:
      w.Raw(std::vector<uint8_t>(16, 0));
      s.PatchU16(12, 0x0202);
      break;
    case Corruption::kBadSubKindStretch:
      w.Raw(std::vector<uint8_t>(50, 0));
      s.PatchU16(12, 0x0204);
      break;
    case Corruption::kOverlongByteRun:
      // 4 x 2 bytes; the second line's fill of 40 runs far past the end.
      w.BitBlt(SmallBlt(Coded(4, 2, {0x84, 1, 2, 3, 4, 0x40 | 40, 7})));
      break;
    case Corruption::kOverlongPixelRun:
      // The first fill covers line one with 2 pixels; the second asks for 30 where 2 are left.
      w.SetDIBits(SmallDib(Coded(6, 2, {0x42, 1, 2, 3, 0x40 | 30, 4, 5, 6})));
      break;
    case Corruption::kOverlongFontRun: {
      ExtTextOutCall t;
      t.string = "a";
      t.has_font = true;
      // One literal byte more than the single 2-byte line holds.
      t.font = Coded(2, 1, {0x83, 1, 2, 3});
      w.Text(t);
      break;
    }
    case Corruption::kCopyOnFirstLineBytes:
      // The first copy has no line above it to take its four bytes from.
      w.BitBlt(SmallBlt(Coded(4, 2, {0x04, 0x04})));
      break;
    case Corruption::kCopyOnFirstLinePixels:
      w.SetDIBits(SmallDib(Coded(6, 2, {0x02, 0x02})));
      break;
    case Corruption::kShortRunData:
      // The fill completes the first line, and no run is left for the second.
      w.BitBlt(SmallBlt(Coded(4, 2, {0x44, 9})));
      break;
    case Corruption::kShortLiteral:
      // The count of 8 matches the bitmap exactly, but 3 bytes follow.
      w.BitBlt(SmallBlt(Coded(4, 2, {0x88, 1, 2, 3})));
      break;
    case Corruption::kShortPixelPart: {
      SetDIBitsCall d = SmallDib(Coded(6, 2, {}));
      const uint32_t at = w.SetDIBits(d);
      // Keep the flag and three bytes of the line width: P = 5.
      s.PatchU32(at + 30, 5);
      s.bytes().resize(at + 34 + d.info.size() + 5);
      break;
    }
    case Corruption::kShortBitBltPixelPart: {
      const uint32_t at = w.BitBlt(SmallBlt(Coded(4, 2, {})));
      s.PatchU32(at + 40, 6);
      // Size field and file length agree on 6 bytes, so the fault shows up only when the pixel
      // part itself is read.
      s.bytes().resize(at + 62 + 6);
      break;
    }
  }
  return w.bytes();
}

}  // namespace spoolwriter
