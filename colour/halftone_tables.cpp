/*
 * Computes the per-level tables and the resampled colour grids that the halftone engines work
 * from. Most builders stand alone and fill arrays of the caller, in integer arithmetic whose
 * truncation shapes the values. The threshold base needs a finished density table unless the print
 * kind is 3. The six-ink dot codes use the inverse tone curve, while the LUT resampler uses either
 * the forward curve or the ink redistribution. The resampler alone allocates a block, and it
 * rewrites the record it is given.
 */
#include "halftone_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "mem_block.h"

namespace mordavin {
namespace {

// Both knot lists rise strictly from 0 to 255, so either can serve as the input axis, and the
// inverse curve is the same search with the lists swapped. Knots at the same index belong
// together.
constexpr double kToneA[40] = {0,  3,  6,  9,  12, 15, 18, 22, 26, 30, 34, 38, 42, 47, 51, 55, 59, 64, 69, 74,
                               79, 84, 89, 94, 99, 104, 110, 116, 123, 130, 138, 147, 157, 168, 180, 193, 207, 222, 238, 255};
constexpr double kToneB[40] = {0,      12.18,  23.18,  33.24,  42.51,  51.1,   59.1,   68.94,  77.97,  86.29,
                               93.99,  101.15, 107.83, 115.58, 121.37, 126.83, 132.0,  138.09, 143.81, 149.21,
                               154.32, 159.17, 163.78, 168.19, 172.39, 176.43, 181.05, 185.47, 190.38, 195.06,
                               200.14, 205.57, 211.28, 217.21, 223.3,  229.52, 235.83, 242.2,  248.59, 255.0};

// Picks a starting knot among 0, 10, 20 and 30, steps to the segment that holds x and interpolates
// in it. ToneCurve(4.5) lies between knots 3 and 6 and gives 12.18 + 1.5 x 11 / 3 = 17.68.
double Evaluate(double x, const double* X, const double* Y) {
  if (x > 255) x = 255;
  int start = 0;
  if (x > X[20]) {
    start = x > X[30] ? 30 : 20;
  } else {
    start = x > X[10] ? 10 : 0;
  }
  int j = start + 1;
  while (j < 39 && x > X[j]) ++j;
  return Y[j - 1] + (x - X[j - 1]) * (Y[j] - Y[j - 1]) / (X[j] - X[j - 1]);
}

}  // namespace

double ToneCurve(double x) { return Evaluate(x, kToneA, kToneB); }
double InverseToneCurve(double x) { return Evaluate(x, kToneB, kToneA); }

// Strictly rising from 0 to 255, as the grid step table and the resampler require of their
// breakpoints.
const uint8_t kHalftoneGrid64[64] = {
    0,   5,   10,  15,  20,  24,  28,  32,  37,  41,  45,  49,  54,  58,  62,  66,  71,  75,  79,  83,  88,  92,
    96,  100, 105, 109, 113, 117, 122, 126, 130, 134, 139, 143, 147, 151, 156, 160, 164, 168, 173, 177, 181, 185,
    190, 194, 198, 202, 207, 211, 215, 219, 223, 227, 231, 234, 237, 240, 243, 246, 249, 251, 253, 255};

void BuildGridStepTable(const uint8_t* bp, int n, GridStep out[256]) {
  int c = 0;
  for (int v = 0; v < 256; ++v) {
    if (c < n && v == bp[c]) {
      // A level on a breakpoint gives its own cell the full weight, so the upper neighbour has no
      // share. This also covers level 255, which has no upper neighbour.
      out[v] = {static_cast<uint8_t>(c), 255};
      ++c;
    } else {
      // Here c is already the next breakpoint above v. Between breakpoints 5 and 10, level 7 gets
      // the cell of 5 with weight 3 x 255 / 5 = 153.
      out[v] = {static_cast<uint8_t>(c - 1), static_cast<uint8_t>((bp[c] - v) * 255 / (bp[c] - bp[c - 1]))};
    }
  }
}

int32_t DiffusionLimits(int32_t print_kind, int klass, int32_t x_dpi, int32_t y_dpi, int32_t dot_code, int32_t out[4]) {
  // Multiples of a resolution in 64 bits: a set-up's values are not bounded.
  const int64_t x = x_dpi, y = y_dpi;
  auto set = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
    return 0;
  };
  // Tested ahead of the general ratios, since 1440 x 720 is also a 2:1 pair and would otherwise
  // get that pair's limits.
  const bool wide_1440 = x == 1440 && y == 720;
  if (print_kind == 3) {
    if (wide_1440) return set(10, 4, 2, 0);
    if (x == y) return set(16, 4, 2, 0);
    if (x == 2 * y || x == 4 * y) return set(32, 8, 4, 0);
    if (2 * x == y || x == 3 * y) return set(111, 8, 2, 0);
    return 513;
  }
  if (print_kind != 0) return 513;
  // Class 2 ignores the dot code, as print kind 3 does above; the code matters only for the table
  // rows below.
  if (klass == 2) {
    if (x == 2 * y || x == 4 * y) return set(14, 3, 0, 0);
    if (x == y) return set(15, 3, 1, 0);
    if (2 * x == y) return set(111, 8, 2, 0);
    return 513;
  }
  int row = -1;
  if (wide_1440) {
    row = 0;
  } else if (x == y) {
    row = 1;
  } else if (x == 2 * y || x == 3 * y) {
    row = 2;
  } else {
    return 513;
  }
  const int code = dot_code == 250 ? 0 : (dot_code == 350 ? 1 : (dot_code == 500 ? 2 : -1));
  // The resolution was settled first, so when both are unknown the answer is 513 and not 768.
  if (code < 0) return 768;
  static constexpr int32_t kLimits[3][3][4] = {
      {{17, 9, 4, 2}, {20, 10, 5, 3}, {52, 20, 8, 4}},
      {{32, 9, 4, 2}, {37, 20, 5, 2}, {55, 22, 8, 3}},
      {{56, 22, 11, 4}, {59, 27, 12, 5}, {60, 32, 14, 7}},
  };
  const int32_t* p = kLimits[row][code];
  return set(p[0], p[1], p[2], p[3]);
}

void BuildDensityTable(int32_t a, int32_t b, int32_t out[256]) {
  for (int k = 0; k < 256; ++k) {
    // The quadratic term falls to nothing at k = 255, so a sets the light end and b the dark end:
    // a = 250 and b = 100 run from 637 down to 255. The 64-bit products keep large parameters from
    // overflowing.
    const int64_t d = (int64_t{255} * b + ((int64_t{255} - k) * (255 - k) * (int64_t{a} - b) + 1) / 255) / 100;
    out[k] = static_cast<int32_t>(d);
  }
}

int BuildThresholdBase(int32_t print_kind, const int32_t density[256], int32_t t[512]) {
  if (print_kind == 3) {
    t[0] = 64, t[1] = 37, t[2] = 41;
    for (int k = 3, j = 9; k <= 16; ++k, j += 3) t[k] = j / 4 + 45;
    // The divisions truncate towards zero, also for the negative start, so reordering them would
    // change values. Level 17 gives -74400 / 110 = -676, then -596 / 400 = -1, hence 66; level 255
    // gives 199.
    for (int k = 17; k < 256; ++k) t[k] = ((421600 + 24800 * (k - 17) - 496000) / 110 + 80) / 400 + 67;
    for (int k = 256; k < 512; ++k) t[k] = t[255];
    return 512;
  }
  for (int k = 1; k <= 254; ++k) t[k] = (2 * k + 128) / 3;
  // The nine levels at each end replace the straight line with steeper ramps, 22 to 46 at the
  // bottom and 209 to 233 at the top. This must come before the density scaling, which reads these
  // values.
  for (int j = 1; j <= 9; ++j) {
    t[j] = 29 * j / 10 + 20;
    t[254 - (j - 1)] = 235 - 29 * j / 10;
  }
  for (int k = 1; k <= 254; ++k) {
    const int64_t n = 2540 - 20 * (k - 1);
    // A density of 255 scales by exactly 1. The added offset falls from 19 at level 1 to -19 at
    // level 254, so level 1 with density 255 ends at 22 + 19 = 41.
    t[k] = static_cast<int32_t>(int64_t{t[k]} * ((int64_t{density[k]} - 255) / 3 + 255) / 255 + n / 128);
  }
  // The loops above leave both ends out, so they get their values here.
  t[0] = t[255] = 128;
  return 256;
}

int32_t BuildSpreadCurve(const uint8_t k[256], SpreadCurve* out) {
  // Searches from the top for the last place where the curve falls from 4 or more to 3 or less; i
  // is the first level after that fall.
  int i = 255;
  while (i >= 1 && !(k[i] <= 3 && k[i - 1] >= 4)) --i;
  if (i < 1) return 768;
  // The divisor is at least 4 because k[i - 1] is. With i = 200 and values 4 and 3, q = 112 / 7 =
  // 16, and rounding up to even keeps the spread at 16.
  const int q = (2 * (256 - i)) / (k[i - 1] + k[i]);
  int s = 2 * ((q + 1) / 2);
  // A spread of 0 becomes 1; h is then 0 and the 256 curve values directly follow entry 0.
  if (s < 1) s = 1;
  uint16_t* t = out->entries;
  out->count = s + 256;
  t[0] = static_cast<uint16_t>(s);
  const int h = s / 2;
  for (int e = 1; e <= h; ++e) t[e] = k[0];
  // The curve sits h entries in, padded with its end values on both sides. For a spread of 16,
  // entries 1 to 8 hold k[0], 9 to 264 the curve and 265 to 271 k[255].
  for (int v = 0; v < 256; ++v) t[h + 1 + v] = k[v];
  for (int e = h + 257; e <= s + 255; ++e) t[e] = k[255];
  // When the curve ends at 0, everything from entry 256 is cleared, including shifted curve
  // values: for a spread of 16 these are levels 247 to 255.
  if (k[255] == 0) {
    for (int e = 256; e <= s + 255; ++e) t[e] = 0;
  }
  return 0;
}

void BuildDiagonalCurve(const LutRecord& lut, uint8_t out[256]) {
  const int n = static_cast<int>(lut.gridPoints[0]);
  const int ch = static_cast<int>(lut.channels);
  const uint8_t* bp = lut.breakpoints[0];
  auto value = [&](int i) {
    // The same index is used on the first three axes and 0 on the fourth; the last channel of that
    // node is the value returned.
    const size_t node = ((static_cast<size_t>(i) * lut.gridPoints[1] + i) * lut.gridPoints[2] + i) * lut.fourthPoints;
    return lut.table[node * ch + ch - 1];
  };
  for (int i = 0; i + 1 < n; ++i) {
    const int x0 = bp[i], x1 = bp[i + 1];
    const double y0 = value(i), y1 = value(i + 1);
    // Each segment stops short of its upper breakpoint, which the next segment writes; the last
    // breakpoint is therefore stored after the loop.
    for (int v = x0; v < x1; ++v) out[v] = static_cast<uint8_t>(y0 + (y1 - y0) * (v - x0) / (x1 - x0));
  }
  out[bp[n - 1]] = value(n - 1);
}

void RedistributeInks(int32_t d[6]) {
  auto over = [](int32_t sum, int32_t limit) { return sum > limit ? sum : 0; };
  // One step takes 3 from d[1] and adds 1 to d[0]. That lowers the weighted sum by 1 and the plain
  // sum by 2, which is why the plain excess is halved. With d[0] = 50, d[1] = 200 and d[5] = 20,
  // only the plain sum of 270 is over; 8 steps give 58 and 176, a sum of 254.
  int32_t h = d[1] + 2 * (d[5] + d[0]) > 511 ? d[1] + 2 * (d[5] + d[0]) - 511 : 0;
  int32_t g = d[3] + 2 * (d[2] + d[5]) > 511 ? d[3] + 2 * (d[2] + d[5]) - 511 : 0;
  const int32_t l = over(d[5] + d[1] + d[0], 254) ? (d[5] + d[1] + d[0] - 253) / 2 : 0;
  const int32_t m = over(d[3] + d[5] + d[2], 254) ? (d[3] + d[5] + d[2] - 253) / 2 : 0;
  h = std::max(h, l);
  // With too little of ink 1 for all steps, the whole of it is converted at three to one. The sum
  // may then stay above its limit.
  if (d[1] < 3 * h) {
    d[0] += d[1] / 3;
    d[1] = 0;
  } else {
    d[1] -= 3 * h;
    d[0] += h;
  }
  // Inks 2 and 3 follow the same rule. The pairs share only d[5], which neither changes, so their
  // order does not matter.
  g = std::max(g, m);
  if (d[3] < 3 * g) {
    d[2] += d[3] / 3;
    d[3] = 0;
  } else {
    d[3] -= 3 * g;
    d[2] += g;
  }
  for (int i = 0; i < 4; ++i) d[i] = std::clamp(d[i], 0, 254);
  for (int i = 4; i < 6; ++i) d[i] = std::clamp(d[i], 0, 255);
}

int32_t BuildTwoBitDotCodes(const DotSizeTableView& table, uint16_t out[256][4]) {
  if (table.count != 256 && table.count != 512) return 768;
  const int step = table.count == 512 ? 2 : 1;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = table.entries + 3 * static_cast<size_t>(i) * step;
    const int32_t a = e[0], b = e[1], c = e[2];
    if (a + b + c >= 256) return 768;
    // Each amount becomes a share of what the higher codes leave. For a = 50, b = 50, c = 55, b2 =
    // 12750 / 200 = 63 and a2 = 12750 / 150 = 85, while the sum stays 155. The conditions avoid
    // dividing by zero when nothing is left.
    const int32_t b2 = c < 255 ? 255 * b / (255 - c) : b;
    const int32_t a2 = b + c < 255 ? 255 * a / (255 - b - c) : 0;
    out[i][0] = static_cast<uint16_t>(a2 & 0xFF);
    out[i][1] = static_cast<uint16_t>(b2 & 0xFF);
    out[i][2] = static_cast<uint16_t>(c & 0xFF);
    out[i][3] = static_cast<uint16_t>(a + b + c);
  }
  return 0;
}

int32_t BuildSixInkDotCodes(const DotSizeTableView& table, int32_t pixel_kind, uint16_t first[512][4],
                            uint16_t second[512][4]) {
  if (table.count != 512) return 768;
  int level_c[512];
  for (int i = 0; i < 512; ++i) {
    int bytes[3];
    if (pixel_kind == 6 || pixel_kind == 8) {
      for (int k = 0; k < 3; ++k) bytes[k] = table.entries[3 * i + k];
    } else {
      // Levels spaced by the tone curve's inverse, interpolated between entries.
      const double v = 2 * InverseToneCurve(i == 511 ? 255.0 : i / 2.0);
      const int j = static_cast<int>(v);
      const double t = v - j;
      for (int k = 0; k < 3; ++k) {
        const uint8_t* e = table.entries + 3 * j + k;
        // e[3] is the same code in the next entry, so it is read only when there is a fraction and
        // a next entry.
        bytes[k] = t != 0 && j < 511 ? static_cast<int>(e[3] * t + e[0] * (1 - t) + 0.5) : e[0];
      }
    }
    const int a = bytes[0], b = bytes[1], c = bytes[2];
    if (a + b + c > 255) return 768;
    // Both tables start out equal; only the third column of the first is replaced at the end.
    for (uint16_t(*t)[4] : {first, second}) {
      t[i][0] = static_cast<uint16_t>(a + c);
      t[i][1] = static_cast<uint16_t>(b + c);
      t[i][2] = static_cast<uint16_t>(c);
      t[i][3] = static_cast<uint16_t>(a + b + c);
    }
    level_c[i] = c;
  }
  // L becomes the first level that uses code 3, and stays 512 when none does.
  int L = 512;
  for (int i = 0; i < 512; ++i) {
    if (level_c[i] > 0) {
      L = i;
      break;
    }
  }
  // L = 511 would make the divisor 511 - L zero. With L = 512 the division is never reached, as
  // every level is below L.
  if (L == 511) return 768;
  const int half = L / 2;
  // Code 3 from a level below 20 would make the raise negative, and as an
  // unsigned amount it would keep code 3 off every level from there: such a
  // table gets no raise at all.
  const int s = std::max(0, half <= 100 ? half - 10 : 90 + static_cast<int>(std::floor(0.6 * (half - 100))));
  for (int i = 0; i < 512; ++i) {
    // For L = 200, s is 90: levels below 200 get 255, level 200 gets 90, and the amount then falls
    // to 0 at level 511.
    first[i][2] = static_cast<uint16_t>(i < L ? 255 : s - (s * (i - L)) / (511 - L));
  }
  return 0;
}

namespace {

struct OldCell {
  int cell;
  int fraction;  // 0..128
};

}  // namespace

// The tone curve at every weighted sum a resampled node can have (the four
// corner weights add up to 128, so a sum lies in 0..255 x 128), rounded: a
// node's six inks are then six lookups instead of six searches of the curve.
const int16_t* ToneCurveOfSums() {
  // Built on the first call and kept; the language makes concurrent first callers wait for the one
  // build.
  static const std::array<int16_t, 255 * 128 + 1> table = [] {
    std::array<int16_t, 255 * 128 + 1> t{};
    for (int sum = 0; sum <= 255 * 128; ++sum) t[sum] = static_cast<int16_t>(ToneCurve(sum / 128.0) + 0.5);
    return t;
  }();
  return table.data();
}

// Finds the old cell of each new breakpoint, then blends four corners of that cell per node
// (tetrahedral interpolation). The record is changed only after the new table is complete, so an
// error return leaves it as it was. On success the caller receives the new block through *block.
int32_t ResampleLut(LutRecord& lut, const uint8_t* bp_new, int n_new, ResampleKind kind, void** block) {
  if (lut.table == nullptr || lut.tableBlock == nullptr) return 513;
  const int inks = static_cast<int>(lut.channels);
  if (kind == ResampleKind::kRedistribute && inks != 6) return 512;
  const int n = static_cast<int>(lut.gridPoints[0]);
  const uint8_t* bp = lut.breakpoints[0];
  OldCell cells[256];
  // The cell index stops at n - 2, so level 255 becomes fraction 128 of the last cell and the
  // corner one step up still exists. The first axis supplies the breakpoints for all three.
  int c = 0;
  for (int v = 0; v < 256; ++v) {
    while (c < n - 2 && v >= bp[c + 1]) ++c;
    const int w = bp[c + 1] - bp[c];
    // Rounded to the nearest 128th: 5 levels into a cell 17 wide gives (640 + 8) / 17 = 38.
    cells[v] = {c, ((v - bp[c]) * 128 + w / 2) / w};
  }
  const size_t count = static_cast<size_t>(n_new) * n_new * n_new * inks;
  void* fresh = nullptr;
  if (const int32_t s = NewBlock(static_cast<uint32_t>((count + 3) & ~size_t{3}), true, &fresh); s != 0) return s;
  uint8_t* out = static_cast<uint8_t*>(fresh);
  const int16_t* tone = kind == ResampleKind::kToneCurve ? ToneCurveOfSums() : nullptr;
  // Node strides of the old table (a fourth axis is read at its first point).
  const size_t s3 = static_cast<size_t>(lut.fourthPoints ? lut.fourthPoints : 1) * inks;
  const size_t s2 = s3 * lut.gridPoints[2], s1 = s2 * lut.gridPoints[1];
  // Each new breakpoint's old cell and fraction, and the offset of the cell
  // along each axis, looked up once per axis value rather than per node.
  OldCell at[256];
  size_t offset[3][256];
  for (int i = 0; i < n_new; ++i) {
    at[i] = cells[bp_new[i]];
    offset[0][i] = at[i].cell * s1, offset[1][i] = at[i].cell * s2, offset[2][i] = at[i].cell * s3;
  }
  // The node's four corners and weights, then its inks (a fixed count of six
  // lets the compiler keep them in registers).
  auto node = [&](auto ink_count, int a, int b, int cc, uint8_t* dst) {
    const int n_inks = decltype(ink_count)::value > 0 ? decltype(ink_count)::value : inks;
    const int f[3] = {at[a].fraction, at[b].fraction, at[cc].fraction};
    const size_t strides[3] = {s1, s2, s3};
    // The axis with the largest fraction first; on equality the earlier axis.
    int order[3] = {0, 1, 2};
    if (f[order[0]] < f[order[1]]) std::swap(order[0], order[1]);
    if (f[order[1]] < f[order[2]]) std::swap(order[1], order[2]);
    if (f[order[0]] < f[order[1]]) std::swap(order[0], order[1]);
    const int fa = f[order[0]], fb = f[order[1]], fc = f[order[2]];
    // The corners run from the low one, along the axis with the largest fraction, then the second,
    // to the opposite corner.
    const uint8_t* c0 = lut.table + offset[0][a] + offset[1][b] + offset[2][cc];
    const uint8_t* c1 = c0 + strides[order[0]];
    const uint8_t* c2 = c1 + strides[order[1]];
    const uint8_t* c3 = c0 + s1 + s2 + s3;
    // Fractions 96, 64 and 32 give four weights of 32. The weights add up to 128 and none is
    // negative, because the fractions are sorted.
    const int w0 = 128 - fa, w1 = fa - fb, w2 = fb - fc;
    int32_t d[16];
    for (int k = 0; k < n_inks; ++k) {
      const int32_t sum = w0 * c0[k] + w1 * c1[k] + w2 * c2[k] + fc * c3[k];
      d[k] = tone != nullptr ? tone[sum] : (sum + 64) >> 7;
    }
    if (kind == ResampleKind::kRedistribute) RedistributeInks(d);
    for (int k = 0; k < n_inks; ++k) dst[k] = static_cast<uint8_t>(std::clamp(d[k], 0, 255));
  };
  for (int a = 0; a < n_new; ++a) {
    for (int b = 0; b < n_new; ++b) {
      // The last axis varies fastest, the same node order that the strides of the old table
      // assume.
      for (int cc = 0; cc < n_new; ++cc, out += inks) {
        if (inks == 6) {
          node(std::integral_constant<int, 6>{}, a, b, cc, out);
        } else {
          node(std::integral_constant<int, 0>{}, a, b, cc, out);
        }
      }
    }
  }
  lut.gridPoints[0] = lut.gridPoints[1] = lut.gridPoints[2] = static_cast<uint32_t>(n_new);
  lut.fourthPoints = 1;
  for (int axis = 0; axis < 3; ++axis) std::memcpy(lut.breakpoints[axis], bp_new, n_new);
  lut.table = static_cast<uint8_t*>(fresh);
  // The record no longer names a block of its own, so a second resampling of it returns 513.
  lut.tableBlock = nullptr;
  *block = fresh;
  return 0;
}

namespace {

struct ThresholdPoint {
  int16_t level, threshold;
};

// The breakpoints of each relation, levels rising from 0 to 255. The drops
// right after the first few points belong to the sets.
constexpr ThresholdPoint kEqualPoints[] = {
    {0, 105},   {12, 297},  {13, 177},  {20, 220},  {21, 223},  {36, 265},  {37, 274},  {45, 298},  {55, 285},
    {70, 300},  {102, 344}, {125, 389}, {145, 420}, {160, 463}, {180, 550}, {200, 550}, {255, 650}};
constexpr ThresholdPoint kWidePoints[] = {
    {0, 70},    {8, 170},   {9, 215},   {16, 290},  {17, 208},  {28, 243},  {29, 242},  {48, 278},
    {49, 294},  {102, 340}, {120, 380}, {150, 430}, {180, 548}, {200, 553}, {255, 640}};
constexpr ThresholdPoint kQuadWidePoints[] = {
    {0, 48},    {5, 127},   {8, 171},   {9, 204},   {16, 302},  {17, 208},  {24, 236},  {28, 241},  {29, 243},
    {38, 271},  {48, 277},  {49, 294},  {55, 287},  {70, 294},  {85, 327},  {100, 341}, {120, 382}, {135, 402},
    {150, 430}, {165, 482}, {180, 546}, {200, 549}, {220, 586}, {230, 605}, {255, 645}};
constexpr ThresholdPoint kTallPoints[] = {
    {0, 120},   {5, 195},   {6, 255},   {10, 292},  {11, 169},  {16, 201},  {17, 213},  {24, 237},
    {25, 241},  {29, 250},  {35, 269},  {45, 295},  {50, 293},  {55, 286},  {70, 297},  {85, 324},
    {102, 342}, {125, 390}, {145, 415}, {160, 463}, {180, 547}, {200, 550}, {255, 650}};

// The level counter runs on across segments, so a shared point is written once, by the segment it
// ends. Between {0, 105} and {12, 297} the rise is 16 a level, and level 5 gets 185.
template <size_t N>
void FillThresholds(const ThresholdPoint (&points)[N], int16_t out[256]) {
  int level = 0;
  for (size_t k = 0; k + 1 < N; ++k) {
    const ThresholdPoint a = points[k], b = points[k + 1];
    for (; level <= b.level; ++level) {
      const double v = a.threshold + static_cast<double>(level - a.level) * (b.threshold - a.threshold) /
                                         (b.level - a.level);
      out[level] = static_cast<int16_t>(std::floor(v + 0.5));
    }
  }
}

}  // namespace

int32_t BuildSixInkThresholds(int32_t x, int32_t y, int16_t out[256]) {
  const int64_t X = x, Y = y;
  // The ratios must match exactly: 1440 x 720 takes the 2:1 points, while a 3:1 pair is refused.
  if (X == Y) {
    FillThresholds(kEqualPoints, out);
  } else if (X == 2 * Y) {
    FillThresholds(kWidePoints, out);
  } else if (X == 4 * Y) {
    FillThresholds(kQuadWidePoints, out);
  } else if (2 * X == Y) {
    FillThresholds(kTallPoints, out);
  } else {
    return 512;
  }
  return 0;
}

}  // namespace mordavin
