// The binary LUT resource: a header with big-endian 16-bit values, the grid's
// breakpoints, the table, and the black data that may follow it.
#include <cstring>

#include "colour_matcher.h"
#include "mem_block.h"

namespace mordavin {
namespace {

constexpr int kMaxGridPoints = 64;
constexpr int kMaxChannels = 16;

// Breakpoints must run from 0 to 255 and rise strictly: the cell search and
// the fraction scaling divide by their differences.
bool ValidAxis(const uint8_t* bp, int n) {
  if (bp[0] != 0 || bp[n - 1] != 255) return false;
  for (int i = 1; i < n; ++i) {
    if (bp[i] <= bp[i - 1]) return false;
  }
  return true;
}

}  // namespace

int32_t ParseLutResource(ColourMatcher& cm, ByteView res) {
  LutRecord& lut = *cm.lut;
  if (!res.Has(0, 77)) return 768;
  const int type = res.U8(15);
  const bool four_axes = type == 128;
  const int n1 = res.U8(72), n2 = res.U8(73), n3 = res.U8(74);
  const int n4 = four_axes ? res.U8(75) : 1;
  const int ch = four_axes ? res.U8(76) : res.U8(75);
  int lut_kind = res.U8(24);
  if (lut_kind == 2) lut_kind = 1;
  // All resources have the same number of points on the first three axes (the
  // table's offset counts axis 1 three times); a fourth axis shares axis 3's
  // breakpoints, so it has as many points.
  if (n1 < 2 || n1 > kMaxGridPoints || n2 != n1 || n3 != n1) return 768;
  if (four_axes && n4 != n3) return 768;
  if (ch < 1 || ch > kMaxChannels || (lut_kind == 4 && ch < 6)) return 768;

  const size_t bp_start = four_axes ? 77 : 76;
  const size_t table_start = bp_start + 3 * static_cast<size_t>(n1) + (four_axes ? n4 : 0);
  const size_t table_size = static_cast<size_t>(n1) * n2 * n3 * n4 * ch;
  if (!res.Has(table_start, table_size)) return 768;
  std::memcpy(lut.breakpoints[0], res.data + bp_start, n1);
  std::memcpy(lut.breakpoints[1], res.data + bp_start + n1, n2);
  std::memcpy(lut.breakpoints[2], res.data + bp_start + (four_axes ? 3 : 2) * n1, n3);
  for (int a = 0; a < 3; ++a) {
    if (!ValidAxis(lut.breakpoints[a], n1)) return 768;
  }

  lut.lutKind = static_cast<uint32_t>(lut_kind);
  lut.channels = static_cast<uint32_t>(ch);
  lut.header[0] = res.I16Be(64);
  lut.header[1] = res.I16Be(66);
  lut.header[2] = res.I16Be(68);
  lut.header[3] = res.I16Be(70);
  lut.blackA = res.I16Be(48);
  lut.blackB = res.I16Be(50);
  lut.further[0] = res.I16Be(52);
  lut.further[1] = res.I16Be(54);
  lut.further[2] = res.I16Be(56);
  lut.gridPoints[0] = static_cast<uint32_t>(n1);
  lut.gridPoints[1] = static_cast<uint32_t>(n2);
  lut.gridPoints[2] = static_cast<uint32_t>(n3);
  lut.fourthPoints = static_cast<uint32_t>(n4);
  cm.resourceType = type;
  cm.blackChannel = lut_kind == 4 ? 5 : ch - 1;
  for (int i = 0; i < 4; ++i) cm.gridAdjust[kPrimary1 + i] = res.U8(32 + i);
  for (int i = 0; i < 4; ++i) cm.gridAdjust[kHue1 + i] = res.I8(36 + i);
  for (int i = 0; i < 3; ++i) cm.gridAdjust[kSecondary1 + i] = res.I8(42 + i);
  lut.blackInTable =
      (cm.halftone.pixelKind != 0 && cm.colour.tableVariant != 50) || cm.colour.blackSelector == 1 ? 1 : 0;

  const uint32_t extra_offset = res.U32Le(16), extra_size = res.U32Le(20);
  if (extra_size != 0 && !res.Has(extra_offset, extra_size)) return 768;

  // Everything is checked that can be before memory is taken.
  const size_t table_end = table_start + table_size;
  const bool grey_bytes = !lut.blackInTable && (lut_kind == 1 || lut_kind == 3 || lut_kind == 4) && !four_axes;
  if (grey_bytes && !res.Has(table_end, n1)) return 768;
  const bool black_table =
      cm.colour.lutColourKind == 2 && (type == 50 || type == 51) && cm.colour.blackSelector == 0;
  const size_t black_start = table_end + n1;
  const size_t black_size = static_cast<size_t>(ch) * n1;
  if (black_table && !res.Has(black_start, black_size + (type == 51 ? 256 : 0))) return 768;

  void* table = nullptr;
  if (const int32_t s = NewBlock(static_cast<uint32_t>(table_size), false, &table); s != 0) return s;
  lut.table = static_cast<uint8_t*>(table);
  lut.tableBlock = table;
  std::memcpy(lut.table, res.data + table_start, table_size);
  if (extra_size != 0) {
    void* extra = nullptr;
    if (const int32_t s = NewBlock(extra_size, false, &extra); s != 0) return s;
    lut.extra = static_cast<uint8_t*>(extra);
    lut.extraBlock = extra;
    std::memcpy(lut.extra, res.data + extra_offset, extra_size);
  }
  if (grey_bytes) {
    // The grey axis's black values: node (i, i, i) holds only black.
    for (int i = 0; i < n1; ++i) {
      uint8_t* node = lut.table + ((static_cast<size_t>(i) * n2 + i) * n3 + i) * ch;
      std::memset(node, 0, ch);
      node[cm.blackChannel] = res.U8(table_end + i);
    }
  }
  if (black_table) {
    void* block = nullptr;
    if (const int32_t s = NewBlock(static_cast<uint32_t>(black_size), false, &block); s != 0) return s;
    cm.blackTable = static_cast<uint8_t*>(block);
    std::memcpy(cm.blackTable, res.data + black_start, black_size);
    if (type == 51) {
      std::memcpy(cm.tone51, res.data + black_start + black_size, 256);
      cm.hasTone51 = true;
    }
  }
  return 0;
}

}  // namespace mordavin
