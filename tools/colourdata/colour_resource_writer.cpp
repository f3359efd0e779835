/*
 * Turns filled-in specs and plain arrays into resource blobs and CR LF texts, built in memory and
 * returned to the caller, with no state kept between calls. Fixed headers are sized first and
 * patched at byte offsets through the Put helpers, then variable parts are appended in order. The
 * 16-bit fields of a LUT header are big-endian, while the other helpers store the low byte first.
 * A dot-size block built here can be passed on as a LUT's extra block.
 */
#include "colour_resource_writer.h"

#include <algorithm>
#include <cstring>

namespace colourdata {
namespace {

void Line(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) {
    if (!s.empty()) s += ' ';
    s += n;
  }
  return s;
}

// The buffer must already reach at + 2. The cast to unsigned keeps the two's complement bits of a
// negative value: -2 is stored as FF FE.
void PutBe16(Bytes& b, size_t at, int16_t v) {
  b[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::string WriteIndexText(const IndexSpec& spec) {
  std::string out;
  Line(out, "//" + spec.versionText);
  Line(out, "// first second halftone media xdpi ydpi colour special bits");
  for (const IndexEntry& e : spec.entries) {
    Line(out, std::to_string(e.first) + " " + std::to_string(e.second) + " " + e.a + " " + e.b + " " +
                  std::to_string(e.xDpi) + " " + std::to_string(e.yDpi) + " " + e.c + " " +
                  std::to_string(e.specialMode) + " " + std::to_string(e.bitsPerDot));
  }
  Line(out, "/");
  Line(out, Join(spec.listA));
  // The base token brings its own blank, so without one the line starts directly with the first
  // media name.
  Line(out, (spec.baseToken.empty() ? "" : spec.baseToken + " ") + Join(spec.listB));
  Line(out, Join(spec.listC));
  Line(out, spec.selection);
  return out;
}

std::vector<uint8_t> EvenBreakpoints(int points) {
  std::vector<uint8_t> bp(points);
  // Adding half the divisor rounds to the nearest value, and the ends land exactly on 0 and 255.
  // With 17 points, entry 1 is (255 + 8) / 16 = 16. The divisor means at least 2 points are
  // needed.
  for (int i = 0; i < points; ++i) bp[i] = static_cast<uint8_t>((i * 255 + (points - 1) / 2) / (points - 1));
  return bp;
}

Bytes WriteLutResource(const LutSpec& s) {
  const bool four = s.type == 128;
  const int n = s.points, n4 = four ? s.fourthPoints : 1;
  const std::vector<uint8_t> bp = s.breakpoints.empty() ? EvenBreakpoints(n) : s.breakpoints;
  // Type 128 stores its fourth-axis point count at byte 75, which pushes the channel count to 76
  // and the breakpoints to 77.
  const size_t bp_start = four ? 77 : 76;
  const size_t table_start = bp_start + 3 * n + (four ? n4 : 0);
  const size_t table_size = static_cast<size_t>(n) * n * n * n4 * s.channels;
  Bytes b(table_start + table_size, 0);
  b[15] = static_cast<uint8_t>(s.type);
  b[24] = static_cast<uint8_t>(s.lutKind);
  for (int i = 0; i < 8; ++i) b[32 + i] = s.gridAdjust[i];
  for (int i = 0; i < 3; ++i) b[42 + i] = s.gridAdjust[8 + i];
  PutBe16(b, 48, s.blackA);
  PutBe16(b, 50, s.blackB);
  for (int i = 0; i < 3; ++i) PutBe16(b, 52 + 2 * i, s.further[i]);
  for (int i = 0; i < 4; ++i) PutBe16(b, 64 + 2 * i, s.header[i]);
  b[72] = b[73] = b[74] = static_cast<uint8_t>(n);
  if (four) {
    b[75] = static_cast<uint8_t>(n4);
    b[76] = static_cast<uint8_t>(s.channels);
  } else {
    b[75] = static_cast<uint8_t>(s.channels);
  }
  for (int axis = 0; axis < (four ? 4 : 3); ++axis) std::memcpy(&b[bp_start + axis * n], bp.data(), n);
  // Channels vary fastest, then the fourth axis, then c, b and a. With 17 points, 4 channels and
  // no fourth axis, node (1, 0, 0) starts 17 * 17 * 4 = 1156 bytes into the table.
  size_t at = table_start;
  for (int a = 0; a < n; ++a)
    for (int bb = 0; bb < n; ++bb)
      for (int c = 0; c < n; ++c)
        for (int l = 0; l < n4; ++l)
          for (int k = 0; k < s.channels; ++k) b[at++] = s.node ? s.node(a, bb, c, l, k) : 0;
  // A black table alone still gets n zero bytes of grey room before it, so its distance from the
  // main table stays the same.
  if (!s.greyBlack.empty() || !s.blackTable.empty()) {
    Bytes grey = s.greyBlack;
    grey.resize(n, 0);
    b.insert(b.end(), grey.begin(), grey.end());
  }
  b.insert(b.end(), s.blackTable.begin(), s.blackTable.end());
  b.insert(b.end(), s.tone51.begin(), s.tone51.end());
  // The offset is the size before the append, so this has to come after every other part. Without
  // an extra block, offset and length both stay 0.
  if (!s.extra.empty()) {
    PutLe32(b, 16, static_cast<uint32_t>(b.size()));
    PutLe32(b, 20, static_cast<uint32_t>(s.extra.size()));
    b.insert(b.end(), s.extra.begin(), s.extra.end());
  }
  return b;
}

Bytes WriteCalibrationTable(const CalibrationSpec& spec) {
  std::string text;
  Line(text, "//" + spec.version);
  Line(text, "// set media xdpi ydpi special bits");
  for (const CalibrationEntry& e : spec.entries) {
    std::string line = std::to_string(e.set) + " " + e.media + " " + std::to_string(e.xDpi) + " " +
                       std::to_string(e.yDpi) + " " + std::to_string(e.specialMode);
    // Only the exact version text "200" adds the bits column to the records.
    if (spec.version == "200") line.append(" ").append(std::to_string(e.bitsPerDot));
    Line(text, line);
  }
  Line(text, "/");
  Line(text, Join(spec.media));
  Line(text, "// curves");
  Bytes out;
  if (spec.tuna) {
    out.assign(272, 0);
    std::memcpy(out.data(), "TUNA", 4);
    out[96] = static_cast<uint8_t>(spec.versionByte96);
    // Stores 272, the header's own length, which is also where the text begins.
    PutLe32(out, 100, static_cast<uint32_t>(out.size()));
    out[256] = static_cast<uint8_t>(spec.flag256);
    out[264] = static_cast<uint8_t>(spec.kind264);
    out[265] = static_cast<uint8_t>(spec.kind264 >> 8);
  }
  out.insert(out.end(), text.begin(), text.end());
  for (const Bytes& set : spec.sets) out.insert(out.end(), set.begin(), set.end());
  return out;
}

namespace {

void PutLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint8_t kDotSizeSignature[4] = {0xFB, 0x69, 0xF7, 0xDC};

}  // namespace

Bytes WriteResourceIdList(const std::vector<uint16_t>& ids) {
  Bytes b(2 * (ids.size() + 1));
  for (size_t i = 0; i < ids.size(); ++i) PutLe16(b, 2 * i, ids[i]);
  PutLe16(b, 2 * ids.size(), 0xFFFF);
  return b;
}

Bytes WriteThresholdMatrix(int width, int height, const std::vector<uint16_t>& values) {
  Bytes b(4 + 2 * values.size());
  // 256 does not fit in a byte and would wrap to 0.
  b[0] = static_cast<uint8_t>(width == 256 ? 255 : width);
  b[1] = static_cast<uint8_t>(height == 256 ? 255 : height);
  for (size_t i = 0; i < values.size(); ++i) PutLe16(b, 4 + 2 * i, values[i]);
  return b;
}

Bytes WriteGridDefinition(const std::vector<uint8_t>& breakpoints) {
  Bytes b(2 + breakpoints.size());
  PutLe16(b, 0, static_cast<uint16_t>(breakpoints.size()));
  std::memcpy(b.data() + 2, breakpoints.data(), breakpoints.size());
  return b;
}

Bytes WriteDotSizeTable(const std::vector<uint8_t>& entries, uint32_t size) {
  const uint32_t count = static_cast<uint32_t>(entries.size() / 3);
  // For 256 entries the default is 3 * 256 + 42 = 810, ten bytes more than header and entries
  // take, and the tail stays zero. A smaller explicit size is stored as given, but the buffer
  // still holds every entry.
  const uint32_t stated = size ? size : 3 * count + 42;
  // As long as the size field says, when it says more than the entries take.
  Bytes b(std::max<size_t>(32 + entries.size(), stated));
  PutLe32(b, 0, stated);
  std::memcpy(b.data() + 4, kDotSizeSignature, 4);
  PutLe16(b, 16, 3);
  PutLe16(b, 18, static_cast<uint16_t>(count));
  std::memcpy(b.data() + 32, entries.data(), entries.size());
  return b;
}

Bytes WriteDotSizeBlock(uint16_t selector, uint16_t other_table, uint16_t grey_table) {
  Bytes b(20);
  PutLe32(b, 0, 4);
  PutLe16(b, 4, selector);
  std::memcpy(b.data() + 8, kDotSizeSignature, 4);
  PutLe16(b, 16, other_table);
  PutLe16(b, 18, grey_table);
  return b;
}

}  // namespace colourdata
