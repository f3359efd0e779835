/*
 * Turns raw set-up values and resource bytes into checked choices and views, answering 0 or an
 * error code: 512 to 515 for arguments and set-up, 768 for a resource. The engine mode has to be
 * chosen first, because the replication rule depends on it. The matrix, grid and dot-size table
 * views point into the caller's bytes instead of copying them, so those bytes must outlive the
 * views.
 */
#include "halftone_resources.h"

namespace mordavin {

int32_t CheckHalftoneArguments(const HalftoneSetup* setup, const LutPair* luts, int flag) {
  // The flag is tested first, so a wrong flag gives 515 even with null pointers, and the pointers
  // are tested before a field is read.
  if (flag != 0) return 515;
  if (setup == nullptr) return 513;
  if (luts == nullptr || luts->first == nullptr) return 514;
  if (setup->kind != 1) return 513;
  if (setup->printKind != 0 && setup->printKind != 3) return 513;
  return 0;
}

int32_t CheckPixelKind(const HalftoneSetup& setup) {
  return (setup.pixelKind == 0) == (setup.printKind == 0) ? 0 : 513;
}

int32_t ChooseEngineMode(const HalftoneSetup& s, int32_t* mode) {
  int32_t flag = 0;
  if (s.replication == -1) {
    if (s.replicationTag != kReplicationTag) return 512;
    flag = s.replicationFlag;
  }
  if (s.bitsPerDot == 2) {
    if (s.printKind == 3) {
      *mode = 7;
    } else if (flag == 0) {
      *mode = 6;
    } else if (flag == 1 && s.replication == -1) {
      *mode = 3;
    } else {
      return 512;
    }
    return 0;
  }
  if (flag == 1) return 512;
  // The bi-level engines never step through a paired-input line: every dot
  // would come from the line's first pixel.
  if (s.replication == -1) return 512;
  *mode = 8;
  return 0;
}

int32_t ReplicationRule(int32_t engine_mode, int32_t r, Replication* out) {
  if (engine_mode == 7) {
    if (r == 0 || r == 1 || r == 3 || r == -1) {
      *out = {r, 1};
    } else if (r == 7) {
      *out = {3, 2};
    } else {
      return 512;
    }
    return 0;
  }
  // A factor r stands for r + 1 dots, split between engine and copying: r = 5 becomes {1, 3}, 2 x
  // 3 = 6 dots, and r = 4 becomes {0, 5}.
  if (r >= -1 && r <= 1) {
    *out = {r, 1};
  } else if (r > 1) {
    *out = r % 2 ? Replication{1, (r + 1) / 2} : Replication{0, r + 1};
  } else {
    return 512;
  }
  return 0;
}

int32_t ReadResourceIdList(ByteView res, ResourceIdList* out) {
  for (int32_t& id : out->ids) id = -1;
  for (int i = 0; i < 15; ++i) {
    if (!res.Has(2 * static_cast<size_t>(i), 2)) return 768;
    const uint16_t v = res.U16Le(2 * static_cast<size_t>(i));
    // The end marker must come within the first 15 values; entries after it keep the -1 set above.
    if (v == 0xFFFF) return 0;
    out->ids[i] = v;
  }
  for (int32_t& id : out->ids) id = -1;
  return 768;
}

int32_t ChooseByResolution(const ResourceIdList& list, int32_t x_dpi, int32_t y_dpi, int32_t* next) {
  // Multiples of a resolution in 64 bits: a set-up's values are not bounded.
  const int64_t x = x_dpi, y = y_dpi;
  int index = 1;
  // 1440 x 720 is tested first because it also matches the 2:1 case below. A 3:1 pair takes entry
  // 2, and equal resolutions keep entry 1.
  if ((x == 1440 && y == 720) || x >= 4 * y) {
    index = 3;
  } else if (x == 2 * y || x > y) {
    index = 2;
  } else if (2 * x == y) {
    index = 4;
  }
  *next = list.ids[index];
  return *next == -1 ? 768 : 0;
}

int32_t ReadThresholdMatrix(ByteView res, ThresholdMatrixView* out) {
  if (!res.Has(0, 4)) return 768;
  const int32_t w = res.U8(0) == 255 ? 256 : res.U8(0);
  const int32_t h = res.U8(1) == 255 ? 256 : res.U8(1);
  // Columns are taken as x & (width - 1).
  if (w == 0 || h == 0 || (w & (w - 1)) != 0) return 768;
  const size_t bytes = 2 * static_cast<size_t>(w) * h;
  if (!res.Has(4, bytes)) return 768;
  *out = {w, h, ByteView(res.data + 4, bytes)};
  return 0;
}

int32_t ReadGridDefinition(ByteView res, GridDefinitionView* out) {
  if (!res.Has(0, 2)) return 768;
  const int32_t n = res.U16Le(0);
  if (n < 1 || n > 255 || !res.Has(2, n)) return 768;
  const uint8_t* bp = res.data + 2;
  if (n < 2 || bp[0] != 0 || bp[n - 1] != 255) return 768;
  for (int32_t i = 1; i < n; ++i) {
    // A strict rise keeps the cell widths, which the table builders divide by, above zero.
    if (bp[i] <= bp[i - 1]) return 768;
  }
  *out = {n, bp};
  return 0;
}

namespace {
bool HasSignature(ByteView b, size_t at) {
  return b.Has(at, 4) && b.U8(at) == 0xFB && b.U8(at + 1) == 0x69 && b.U8(at + 2) == 0xF7 && b.U8(at + 3) == 0xDC;
}
}  // namespace

int32_t ReadDotSizeBlock(ByteView block, int32_t print_kind, int32_t* kind, int32_t* table) {
  *table = -1;
  if (block.data == nullptr || block.size == 0) {
    *kind = 0;
    return 0;
  }
  const bool lead = block.Has(0, 4) && block.U32Le(0) == 4;
  if (lead && block.Has(4, 2) && block.U8(4) == 0xFE && block.U8(5) == 0xFF) {
    *kind = 1;
    return 0;
  }
  // The last range check covers both candidate numbers, at offsets 16 and 18, before either is
  // read.
  if (lead && HasSignature(block, 8) && block.Has(16, 4)) {
    *kind = 2;
    *table = block.U16Le(4) == 2 && print_kind == 0 ? block.U16Le(18) : block.U16Le(16);
    return 0;
  }
  return 768;
}

int32_t ReadDotSizeTable(ByteView res, DotSizeTableView* out) {
  if (!res.Has(0, 32) || !HasSignature(res, 4) || res.U32Le(8) != 0 || res.U16Le(16) != 3) return 768;
  const int32_t count = res.U16Le(18);
  // The declared size and the bytes present are separate tests: 256 entries need a declared 810
  // but only 32 + 768 = 800 bytes present.
  if (res.U32Le(0) < 3u * count + 42u || !res.Has(32, 3 * static_cast<size_t>(count))) return 768;
  *out = {count, res.data + 32};
  return 0;
}

}  // namespace mordavin
