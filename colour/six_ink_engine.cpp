// The six-ink two-bit engine. A kernel takes a line pair in blocks of two
// columns by two lines: one colour lookup per block when its pixels are
// close, then per ink an upper layer (the code's high bit) and a lower layer
// (the low bit), each diffused over blocks with its own error row and its
// own running values. The kernels share the frame below and differ only in
// how a layer decides and spreads (one function per kernel).
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "six_ink.h"

#include "six_ink_chunk.h"
#include "six_ink_lane_kernels.h"
#include "six_ink_lane_pairs.h"
#include "six_ink_layers.h"
#include "six_ink_layers_wide.h"

namespace mordavin {
namespace {

// ---- the frame ----

// Plane lines of a call: [line][plane].
struct PlaneLines {
  uint8_t* p[2][6];
};

struct KernelCall {
  const uint8_t* colour[2];
  const uint8_t* selector[2];
  PlaneLines out;
  int32_t bitPhase, width, x0, line;
};

int32_t* RowOf(HalftoneObject& h, int k) {
  return h.rows + static_cast<ptrdiff_t>(k) * h.rowLength + kRowMargin;
}

void ClearRows(HalftoneObject& h, int32_t from, int32_t to) {
  if (from >= to) return;
  for (int k = 0; k < 12; ++k) {
    int32_t* r = RowOf(h, k);
    std::memset(r + from, 0, sizeof(int32_t) * static_cast<size_t>(to - from));
  }
}

// What the rows keep from the previous call, by its line and end column.
void KeepRows(HalftoneObject& h, int32_t e, int32_t x0, int32_t end) {
  const int32_t W = HalftoneWidth(h);
  const int64_t P = h.lastLine;
  const int32_t Q = h.lastEnd == W ? 0 : h.lastEnd;
  h.lastLine = e;
  // The odd last dot's white partner may lie just past the line: the line
  // still ends at W.
  h.lastEnd = end < W ? end : W;
  auto clear_one = [&](int32_t x) { ClearRows(h, x, x + 1); };
  if (P + 2 < e) {
    ClearRows(h, 0, W);
  } else if (e == P + 1 && e % 16 == 15 && x0 > 0) {
    ClearRows(h, 0, x0);
  } else if (e == P && Q < x0) {
    if (e % 16 == 15) {
      ClearRows(h, Q, x0);
    } else {
      clear_one(Q);
      clear_one(x0 - 1);
    }
  } else if (e == P + 1 && e % 16 == 0 && Q > 0) {
    ClearRows(h, Q, W);
  }
  if (e == 0) ClearRows(h, Q, W);
}

struct Pixel {
  const uint8_t* p;
  uint8_t selector;
};

inline int32_t Weight(const uint8_t* p) { return p[0] + 4 * p[2] + 8 * p[1]; }

// The block's two pixels of a line, by the replication type.
inline void Fetch(const uint8_t* line, const uint8_t* sel, int32_t b, int32_t replication, int bytes, bool single,
                  Pixel out[2]) {
  if (bytes == 6) {
    if (replication == 0) {
      out[0] = {line + 12 * static_cast<ptrdiff_t>(b), sel[2 * b]};
      out[1] = single ? out[0] : Pixel{line + 12 * static_cast<ptrdiff_t>(b) + 6, sel[2 * b + 1]};
    } else {
      const int32_t i = replication == 3 ? b / 2 : b;
      out[0] = out[1] = {line + 6 * static_cast<ptrdiff_t>(i), sel[i]};
    }
    return;
  }
  switch (replication) {
    case 0:
      out[0] = {line + 6 * static_cast<ptrdiff_t>(b), sel[2 * b]};
      out[1] = single ? out[0] : Pixel{line + 6 * static_cast<ptrdiff_t>(b) + 3, sel[2 * b + 1]};
      return;
    case -1: {
      for (int k = 0; k < (single ? 1 : 2); ++k) {
        const int32_t i = 4 * b + 2 * k;
        const uint8_t* a = line + 3 * static_cast<ptrdiff_t>(i);
        const bool second = Weight(a + 3) < Weight(a);
        out[k] = second ? Pixel{a + 3, sel[i + 1]} : Pixel{a, sel[i]};
      }
      if (single) out[1] = out[0];
      return;
    }
    default: {
      const int32_t i = replication == 3 ? b / 2 : b;
      out[0] = out[1] = {line + 3 * static_cast<ptrdiff_t>(i), sel[i]};
      return;
    }
  }
}

// Ink levels of one looked-up grid node.
inline const uint8_t* Node(const HalftoneObject& h, const uint8_t* px, uint8_t selector, uint32_t g) {
  const GridStep* steps = h.levels->gridStep;
  int32_t idx[3];
  for (int b = 0; b < 3; ++b) {
    const GridStep& st = steps[px[b]];
    idx[b] = st.cell + (g >= st.weight ? 1 : 0);
  }
  const uint8_t* grid = selector == 1 ? h.grid[0] : h.grid[1];
  return grid + 6 * ((static_cast<ptrdiff_t>(idx[2]) * 64 + idx[1]) * 64 + idx[0]);
}

inline bool Close(int a, int b) { return a - b >= -23 && a - b <= 23; }

template <class Kernel>
void RunBlocks(HalftoneObject& h, const KernelCall& call) {
  const int32_t x0 = call.x0, end = call.x0 + call.width;
  const int bytes = SixInkPixelBytes(h.setup.pixelKind);
  const int32_t replication = h.setup.replication;
  const int16_t* thresholds = h.levels->sixInkThreshold;
  const uint16_t(*codes)[4] = h.levels->sixInkCodes[0];

  Layer layers[6][2];
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) layers[i][l] = Layer{RowOf(h, 2 * i + l), 0, 0, 0, 0, 0, 0, Kernel::kCounterStart};
  }

  // Output words of 32 pixels, first pixel in the top bits; the bit-phase
  // pixels already in the first byte are kept. A block adds two pixels and
  // the top 16 are written as four bytes once they are complete.
  uint64_t words[2][6];
  uint8_t* dst[2][6];
  const int phase = call.bitPhase;
  const uint64_t keep = phase ? ~uint64_t{0} << (64 - 2 * phase) : 0;
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 6; ++p) {
      dst[l][p] = call.out.p[l][p];
      words[l][p] = phase ? (uint64_t{dst[l][p][0]} << 56) & keep : 0;
    }
  }
  int pos = phase;
  auto flush_full = [&] {
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        uint8_t* d = dst[l][p];
        const uint64_t v = words[l][p];
        d[0] = static_cast<uint8_t>(v >> 56);
        d[1] = static_cast<uint8_t>(v >> 48);
        d[2] = static_cast<uint8_t>(v >> 40);
        d[3] = static_cast<uint8_t>(v >> 32);
        dst[l][p] = d + 4;
        words[l][p] = v << 32;
      }
    }
    pos -= 16;
  };

  RandomRun random;
  uint32_t X = 0;
  for (int32_t c = x0, b = 0; c < end; c += 2, ++b) {
    const bool single = c + 1 >= end;
    Pixel px[4];
    Fetch(call.colour[0], call.selector[0], b, replication, bytes, single, px);
    Fetch(call.colour[1], call.selector[1], b, replication, bytes, single, px + 2);
    // Ink levels of the four pixels (UL, UR, LL, LR).
    const uint8_t* ink[4];
    if (bytes == 6) {
      for (int k = 0; k < 4; ++k) ink[k] = px[k].p;
    } else {
      const uint32_t g = static_cast<uint32_t>(random.Next()) & 0xFE;
      bool flat = true;
      for (int byte = 2; byte >= 0 && flat; --byte) {
        const int ul = px[0].p[byte], ur = px[1].p[byte], ll = px[2].p[byte], lr = px[3].p[byte];
        flat = Close(ur, ul) && Close(ul, lr) && Close(ur, ll);
      }
      if (flat) {
        uint8_t mean[3];
        for (int byte = 0; byte < 3; ++byte) {
          mean[byte] = static_cast<uint8_t>(
              (px[0].p[byte] + px[1].p[byte] + px[2].p[byte] + px[3].p[byte]) >> 2);
        }
        ink[0] = ink[1] = ink[2] = ink[3] = Node(h, mean, px[0].selector, g);
      } else {
        for (int k = 0; k < 4; ++k) ink[k] = Node(h, px[k].p, px[k].selector, g);
      }
    }
    const int shift = 62 - 2 * pos;
    for (int i = 0; i < 6; ++i) {
      LayerInput upper{}, lower{};
      int32_t shared[4];
      for (int k = 0; k < 4; ++k) {
        const uint16_t* e = codes[2 * ink[k][i]];
        lower.a[k] = 4 * e[0];
        upper.a[k] = 4 * e[1];
        shared[k] = 4 * e[2];
      }
      upper.S = upper.a[0] + upper.a[1] + upper.a[2] + upper.a[3];
      lower.S = lower.a[0] + lower.a[1] + lower.a[2] + lower.a[3];
      upper.T = thresholds[upper.S >> 4];
      lower.T = thresholds[lower.S >> 4];
      upper.ink = lower.ink = i;
      X >>= 4;
      if (X == 0) X = static_cast<uint32_t>(random.Next());
      upper.X = X;
      const uint32_t high = Kernel::Run(layers[i][0], c, upper);
      X >>= 4;
      if (X == 0) X = static_cast<uint32_t>(random.Next());
      lower.X = X;
      lower.lower = true;
      lower.upper = high;
      lower.shared = shared;
      const uint32_t low = Kernel::Run(layers[i][1], c, lower);
      const int plane = kPlaneOfInk[i];
      // Codes of the left and right column, two bits each, left first.
      const uint32_t top = (high & 1) << 3 | (low & 1) << 2 | (high & 2) | (low >> 1 & 1);
      const uint32_t bottom = (high >> 2 & 1) << 3 | (low >> 2 & 1) << 2 | (high >> 2 & 2) | (low >> 3 & 1);
      const int keep_right = single ? ~3 : ~0;
      words[0][plane] |= uint64_t{top & static_cast<uint32_t>(keep_right)} << (shift - 2);
      words[1][plane] |= uint64_t{bottom & static_cast<uint32_t>(keep_right)} << (shift - 2);
    }
    pos += single ? 1 : 2;
    if (pos >= 16) flush_full();
  }
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      Layer& s = layers[i][l];
      s.R[end - 2] = s.pL;
      s.R[end - 1] = s.pR;
    }
  }
  if (pos != 0) {
    const int n = (pos + 3) / 4;
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        for (int k = 0; k < n; ++k) dst[l][p][k] = static_cast<uint8_t>(words[l][p] >> (56 - 8 * k));
      }
    }
  }
}

// The fast frame's grid lookup: Node's, from the tables themselves.
struct GridNodes {
  const GridStep* steps;
  const uint8_t* grid[2];

  const uint8_t* Of(const uint8_t* px, uint8_t selector, uint32_t g) const {
    int32_t idx[3];
    for (int b = 0; b < 3; ++b) {
      const GridStep& st = steps[px[b]];
      idx[b] = st.cell + (g >= st.weight ? 1 : 0);
    }
    return (selector == 1 ? grid[0] : grid[1]) + 6 * ((static_cast<ptrdiff_t>(idx[2]) * 64 + idx[1]) * 64 + idx[0]);
  }
};

// Close without a jump.
inline bool Near(int a, int b) { return static_cast<unsigned>(a - b + 23) <= 46u; }

template <class Kernel>
void RunBlocksFast(HalftoneObject& h, const KernelCall& call) {
  const int32_t x0 = call.x0, end = call.x0 + call.width;
  const int bytes = SixInkPixelBytes(h.setup.pixelKind);
  const int32_t replication = h.setup.replication;
  const int16_t* thresholds = h.levels->sixInkThreshold;
  const uint16_t(*codes)[4] = h.levels->sixInkCodes[0];

  Layer layers[6][2];
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) layers[i][l] = Layer{RowOf(h, 2 * i + l), 0, 0, 0, 0, 0, 0, Kernel::kCounterStart};
  }

  uint64_t words[2][6];
  uint8_t* dst[2][6];
  const int phase = call.bitPhase;
  const uint64_t keep = phase ? ~uint64_t{0} << (64 - 2 * phase) : 0;
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 6; ++p) {
      dst[l][p] = call.out.p[l][p];
      words[l][p] = phase ? (uint64_t{dst[l][p][0]} << 56) & keep : 0;
    }
  }
  int pos = phase;

  // The three amounts of each level; 256 words against a line's thousands
  // of ink blocks.
  FastTables tables;
  for (int v = 0; v < 256; ++v) tables.amounts[v] = PackAmounts(codes[2 * v]);
  tables.thresholds = thresholds;
  bool lanes = kHasLanes<Kernel> && Mode7LanesUsable();
  LaneTables lane_tables;
#ifdef MORDAVIN_MODE7_LANES
  if (lanes) {
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 3; ++c) lane_tables.code[c][v] = static_cast<uint8_t>(codes[2 * v][c == 0 ? 1 : c == 1 ? 0 : 2]);
      if (codes[2 * v][0] > 255 || codes[2 * v][1] > 255 || codes[2 * v][2] > 255) lanes = false;
      lane_tables.threshold[v] = thresholds[v];
    }
  }
#endif

  Chunk chunk;
  for (int32_t j = 0; j < kChunkBlocks; ++j) {
    for (int l = 0; l < 2; ++l) chunk.laneX[j][l][6] = chunk.laneX[j][l][7] = 0;
  }
  // The grid and its steps, apart from the object: the chunk's stores
  // cannot change them, so they stay in registers.
  const GridNodes nodes{h.levels->gridStep, {h.grid[0], h.grid[1]}};
  RandomRun random;
  uint32_t X = 0;
  const int32_t blocks = (call.width + 1) / 2;
  for (int32_t b0 = 0; b0 < blocks; b0 += kChunkBlocks) {
    const int32_t n = blocks - b0 < kChunkBlocks ? blocks - b0 : kChunkBlocks;
    const int32_t c0 = x0 + 2 * b0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t b = b0 + j, c = c0 + 2 * j;
      const bool single = c + 1 >= end;
      Pixel px[4];
      Fetch(call.colour[0], call.selector[0], b, replication, bytes, single, px);
      Fetch(call.colour[1], call.selector[1], b, replication, bytes, single, px + 2);
      const uint8_t* ink[4];
      if (bytes == 6) {
        for (int k = 0; k < 4; ++k) ink[k] = px[k].p;
      } else {
        const uint32_t g = static_cast<uint32_t>(random.Next()) & 0xFE;
        // All nine tests at once and one jump: whether a block is flat is
        // close to a coin toss on noisy pictures.
        unsigned flat = 1;
        for (int byte = 0; byte < 3; ++byte) {
          const int ul = px[0].p[byte], ur = px[1].p[byte], ll = px[2].p[byte], lr = px[3].p[byte];
          flat &= unsigned{Near(ur, ul)} & unsigned{Near(ul, lr)} & unsigned{Near(ur, ll)};
        }
        if (flat) {
          uint8_t mean[3];
          for (int byte = 0; byte < 3; ++byte) {
            mean[byte] = static_cast<uint8_t>(
                (px[0].p[byte] + px[1].p[byte] + px[2].p[byte] + px[3].p[byte]) >> 2);
          }
          ink[0] = ink[1] = ink[2] = ink[3] = nodes.Of(mean, px[0].selector, g);
        } else {
          for (int k = 0; k < 4; ++k) ink[k] = nodes.Of(px[k].p, px[k].selector, g);
        }
      }
      for (int k = 0; k < 4; ++k) chunk.levels[j][k] = ink[k];
      if (lanes) {
        for (int i = 0; i < 6; ++i) {
          X = random.Refill(X >> 4);
          chunk.laneX[j][0][i] = X;
          X = random.Refill(X >> 4);
          chunk.laneX[j][1][i] = X;
        }
      } else {
        for (int i = 0; i < 6; ++i) {
          X = random.Refill(X >> 4);
          chunk.X[i][0][j] = X;
          X = random.Refill(X >> 4);
          chunk.X[i][1][j] = X;
        }
      }
    }
    if constexpr (kHasLanes<Kernel>) {
      if (lanes) RunLanePairs<Kernel>(layers, lane_tables, chunk, c0, n);
    }
    if (!lanes) {
      for (int i = 0; i < 6; ++i) RunInk<Kernel>(layers[i], tables, chunk, c0, n, i);
    }
    // The lane form's blocks in whole groups of eight, the call's single
    // last column excepted, sixteen pixels at a time; the rest one by one.
    int32_t packed = 0;
    if (lanes) {
      const int32_t pairs = (end - c0) / 2 < n ? (end - c0) / 2 : n;
      packed = pairs / 8 * 8;
      PackLaneGroups(chunk, packed, words, dst, pos);
    }
    for (int32_t j = packed; j < n; ++j) {
      const bool single = c0 + 2 * j + 1 >= end;
      const int shift = 62 - 2 * pos;
      const uint32_t keep_right = single ? ~3u : ~0u;
      for (int i = 0; i < 6; ++i) {
        const int plane = kPlaneOfInk[i];
        uint32_t top, bottom;
        if (lanes) {
          top = chunk.laneCodes[j][i] & 15u;
          bottom = chunk.laneCodes[j][i] >> 4;
        } else {
          const uint32_t high = chunk.dots[i][0][j], low = chunk.dots[i][1][j];
          top = kCodePair[(high & 3) | (low & 3) << 2];
          bottom = kCodePair[(high >> 2 & 3) | (low >> 2 & 3) << 2];
        }
        words[0][plane] |= uint64_t{top & keep_right} << (shift - 2);
        words[1][plane] |= uint64_t{bottom & keep_right} << (shift - 2);
      }
      pos += single ? 1 : 2;
      if (pos >= 16) {
        for (int l = 0; l < 2; ++l) {
          for (int p = 0; p < 6; ++p) {
            uint8_t* d = dst[l][p];
            const uint64_t v = words[l][p];
            d[0] = static_cast<uint8_t>(v >> 56);
            d[1] = static_cast<uint8_t>(v >> 48);
            d[2] = static_cast<uint8_t>(v >> 40);
            d[3] = static_cast<uint8_t>(v >> 32);
            dst[l][p] = d + 4;
            words[l][p] = v << 32;
          }
        }
        pos -= 16;
      }
    }
  }
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      Layer& s = layers[i][l];
      s.R[end - 2] = s.pL;
      s.R[end - 1] = s.pR;
    }
  }
  if (pos != 0) {
    const int n = (pos + 3) / 4;
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        for (int k = 0; k < n; ++k) dst[l][p][k] = static_cast<uint8_t>(words[l][p] >> (56 - 8 * k));
      }
    }
  }
}

// Checks, row upkeep and the blocks. `tail`: the driver's odd last dot,
// whose second (white) column may lie just past the object's width.
int32_t RunKernel(HalftoneObject& h, SixInkKernel kernel, const KernelCall& call, int32_t lines, bool tail) {
  if (call.colour[0] == nullptr || call.colour[1] == nullptr || call.selector[0] == nullptr ||
      call.selector[1] == nullptr) {
    return 514;
  }
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 6; ++p) {
      if (call.out.p[l][p] == nullptr) return 515;
    }
  }
  const int64_t end = int64_t{call.x0} + call.width;
  if (call.x0 < 0 || call.width < 0 || end > HalftoneWidth(h) + (tail ? 1 : 0)) return 518;
  if (h.setup.bitsPerDot != 2) return 522;
  if (lines != 2) return 520;
  if (call.bitPhase < 0 || call.bitPhase > 3) return 518;
  KeepRows(h, call.line, call.x0, static_cast<int32_t>(end));
  if (call.width == 0) return 0;
  // The plain frame is the reference the fast one must equal.
  const bool plain = h.referenceSpreads;
  switch (kernel) {
    case SixInkKernel::kEqual: (plain ? RunBlocks<EqualKernel> : RunBlocksFast<EqualKernel>)(h, call); break;
    case SixInkKernel::kTall: (plain ? RunBlocks<TallKernel> : RunBlocksFast<TallKernel>)(h, call); break;
    case SixInkKernel::kWide: (plain ? RunBlocks<WideKernel> : RunBlocksFast<WideKernel>)(h, call); break;
    case SixInkKernel::kQuadWide:
      (plain ? RunBlocks<QuadWideKernel> : RunBlocksFast<QuadWideKernel>)(h, call);
      break;
  }
  return 0;
}

// Copies a line's first `pixels` input pixels `times` times each.
// A line of `width` dots with every input pixel copied `times` times ahead of
// the kernel's own replication. The input holds width / ((replication + 1) x
// times) whole pixels; the dots past them (a width that is no multiple)
// repeat the last one rather than whatever the line held before.
const uint8_t* PreReplicate(const uint8_t* in, uint8_t* out, int32_t width, int32_t replication, int32_t times,
                            int bytes) {
  const int32_t positions = (width + replication) / (replication + 1);
  const int32_t pixels = std::max<int32_t>(1, width / ((replication + 1) * times));
  for (int32_t i = 0; i < positions; ++i) {
    const int32_t from = std::min(i / times, pixels - 1);
    std::memcpy(out + static_cast<ptrdiff_t>(i) * bytes, in + static_cast<ptrdiff_t>(from) * bytes, bytes);
  }
  return out;
}

}  // namespace

void UseSixInkTwoBitLanes(bool on) { mode7_lanes_wanted = on; }

bool SixInkTwoBitLanesSupported() { return Mode7LanesUsable(); }

int32_t ChooseSixInkTwoBitKernel(int32_t x, int32_t y, SixInkKernel* kernel) {
  const int64_t X = x, Y = y;
  if (X == 2 * Y) {
    *kernel = SixInkKernel::kWide;
  } else if (x == 2880 && y == 720) {
    *kernel = SixInkKernel::kQuadWide;
  } else if (x == y) {
    *kernel = SixInkKernel::kEqual;
  } else if (2 * X == Y) {
    *kernel = SixInkKernel::kTall;
  } else {
    return 512;
  }
  return 0;
}

int32_t SixInkKernelCall(HalftoneObject& h, SixInkKernel kernel, const uint8_t* const inputs[4],
                         uint8_t* const outputs[2], int32_t stride, int32_t bit_phase, int32_t width, int32_t x_offset,
                         int32_t lines, int32_t line) {
  if (inputs == nullptr) return 514;
  KernelCall call{};
  for (int l = 0; l < 2; ++l) {
    call.colour[l] = inputs[l];
    call.selector[l] = inputs[2 + l];
    uint8_t* line = outputs == nullptr ? nullptr : outputs[l];
    for (int p = 0; p < 6; ++p) call.out.p[l][p] = line == nullptr ? nullptr : line + static_cast<ptrdiff_t>(p) * stride;
  }
  call.bitPhase = bit_phase;
  call.width = width;
  call.x0 = x_offset;
  call.line = line;
  return RunKernel(h, kernel, call, lines, false);
}

int32_t SixInkTwoBit(HalftoneObject& h, const HalftoneLines& l) {
  const int32_t W = HalftoneWidth(h);
  if (int64_t{l.xOffset} + l.width > W) return 518;
  if (l.lineCount != 1 && l.lineCount != 2) return 512;
  SixInkKernel kernel;
  if (const int32_t s = ChooseSixInkTwoBitKernel(h.setup.xDpi, h.setup.yDpi, &kernel); s != 0) return s;
  const int bytes = SixInkPixelBytes(h.setup.pixelKind);
  const bool two = l.lineCount == 2;
  KernelCall call{};
  for (int i = 0; i < 2; ++i) {
    const uint8_t* colour = i == 0 || two ? l.inputs[i] : h.whiteLine;
    if (h.preReplication != 1 && (i == 0 || two)) {
      colour = PreReplicate(colour, h.colourPre[i], l.width, h.setup.replication, h.preReplication, bytes);
    }
    call.colour[i] = colour;
    const uint8_t* selector = h.defaultSelectorLine;
    if (h.lutCount == 2 && (i == 0 || two)) {
      selector = l.inputs[2 + i];
      // A page with two records names the record of every pixel.
      if (selector == nullptr) return 514;
      if (h.preReplication != 1) {
        selector = PreReplicate(selector, h.selectorPre[i], l.width, h.setup.replication, h.preReplication, 1);
      }
    }
    call.selector[i] = selector;
    for (int p = 0; p < 6; ++p) {
      call.out.p[i][p] = i == 0 || two ? l.outputs[i] + static_cast<ptrdiff_t>(p) * l.planeStride
                                       : h.scratchLine + static_cast<ptrdiff_t>(p) * h.scratchPitch;
    }
  }
  call.bitPhase = l.bitPhase;
  call.line = l.line;
  const int32_t m = l.width & ~1;
  if (m > 0) {
    call.width = m;
    call.x0 = l.xOffset;
    if (const int32_t s = RunKernel(h, kernel, call, 2, false); s != 0) return s;
  }
  if (l.width == m) return 0;
  if (h.setup.replication > 0) return 512;
  // The odd last dot: its pixel and a white one, through the kernel on their
  // own, then merged into the planes. Only the pixels that are there are read.
  const bool paired = h.setup.replication == -1;
  const int per_dot = paired && bytes == 3 ? 2 : 1;
  const int32_t first = paired && bytes == 6 ? m / 2 : m * per_dot;
  const uint8_t white = bytes == 6 ? 0 : 255;
  uint8_t tail_in[2][24];
  uint8_t tail_sel[2][4];
  uint8_t tail_out[2][6] = {};
  KernelCall t{};
  for (int i = 0; i < 2; ++i) {
    std::memset(tail_in[i], white, sizeof tail_in[i]);
    std::memset(tail_sel[i], 1, sizeof tail_sel[i]);
    const size_t n = static_cast<size_t>(bytes) * per_dot;
    std::memcpy(tail_in[i], call.colour[i] + static_cast<ptrdiff_t>(first) * bytes, n);
    for (int k = 0; k < per_dot; ++k) tail_sel[i][k] = call.selector[i][first + k];
    t.colour[i] = tail_in[i];
    t.selector[i] = tail_sel[i];
    for (int p = 0; p < 6; ++p) t.out.p[i][p] = tail_out[i] + p;
  }
  t.bitPhase = 0;
  t.width = 2;
  t.x0 = l.xOffset + m;
  t.line = l.line;
  if (const int32_t s = RunKernel(h, kernel, t, 2, true); s != 0) return s;
  const int32_t q = m + l.bitPhase;
  for (int i = 0; i < 2; ++i) {
    for (int p = 0; p < 6; ++p) {
      uint8_t* d = call.out.p[i][p] + q / 4;
      if (q % 4 == 0) {
        *d = tail_out[i][p];
      } else {
        *d = static_cast<uint8_t>(*d | (tail_out[i][p] >> 6) << (6 - 2 * (q % 4)));
      }
    }
  }
  return 0;
}

}  // namespace mordavin
