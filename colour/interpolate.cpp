#include "interpolate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "colour_adjust.h"
#include "mem_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mordavin {
namespace {

// First index i >= 1 whose breakpoint is >= v.
int Cell(const uint8_t* bp, int n, int v) {
  int i = 1;
  while (i < n - 1 && bp[i] < v) ++i;
  return i;
}

// The undivided tetrahedral sum of each channel, in acc[ch].
void TetraSums(const GridView& g, int i, int j, int k, int l, int fx, int fy, int fz, int W, int32_t* acc) {
  const int s1 = g.n2 * g.n3 * g.n4 * g.ch, s2 = g.n3 * g.n4 * g.ch, s3 = g.n4 * g.ch;
  const uint8_t* base = g.table + (i - 1) * s1 + (j - 1) * s2 + (k - 1) * s3 + l * g.ch;
  // Sort the fractions (ties count as not less) and step along their axes.
  int f[3] = {fx, fy, fz};
  int step[3] = {s1, s2, s3};
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2 - a; ++b) {
      if (f[b] < f[b + 1]) {
        std::swap(f[b], f[b + 1]);
        std::swap(step[b], step[b + 1]);
      }
    }
  }
  const uint8_t* c0 = base;
  const uint8_t* c1 = c0 + step[0];
  const uint8_t* c2 = c1 + step[1];
  const uint8_t* c3 = c2 + step[2];
  const int w0 = W - f[0], w1 = f[0] - f[1], w2 = f[1] - f[2], w3 = f[2];
  for (int c = 0; c < g.ch; ++c) acc[c] = w0 * c0[c] + w1 * c1[c] + w2 * c2[c] + w3 * c3[c];
}

}  // namespace

GridView ViewOf(const LutRecord& lut) {
  return GridView{lut.table,
                  static_cast<int32_t>(lut.gridPoints[0]),
                  static_cast<int32_t>(lut.gridPoints[1]),
                  static_cast<int32_t>(lut.gridPoints[2]),
                  static_cast<int32_t>(lut.fourthPoints ? lut.fourthPoints : 1),
                  static_cast<int32_t>(lut.channels),
                  lut.breakpoints[0],
                  lut.breakpoints[1],
                  lut.breakpoints[2]};
}

void InterpolatePixel(const GridView& g, int x, int y, int z, uint8_t* out) {
  const int i = Cell(g.bp1, g.n1, x), j = Cell(g.bp2, g.n2, y), k = Cell(g.bp3, g.n3, z);
  const int W = g.bp1[i] - g.bp1[i - 1];
  const int fx = x - g.bp1[i - 1];
  const int fy = (y - g.bp2[j - 1]) * W / (g.bp2[j] - g.bp2[j - 1]);
  const int fz = (z - g.bp3[k - 1]) * W / (g.bp3[k] - g.bp3[k - 1]);
  int32_t acc[64];
  TetraSums(g, i, j, k, 0, fx, fy, fz, W, acc);
  for (int c = 0; c < g.ch; ++c) out[c] = static_cast<uint8_t>(acc[c] / W);
}

void Interpolate(const GridView& g, const ChannelOrder& order, uint32_t count, const uint8_t* in, uint8_t* out) {
  for (uint32_t p = 0; p < count; ++p, in += order.bytesPerPixel, out += g.ch) {
    InterpolatePixel(g, in[order.r], in[order.g], in[order.b], out);
  }
}

void Interpolate4(const GridView& g, int x, int y, int z, int w, uint8_t* out) {
  const int i = Cell(g.bp1, g.n1, x), j = Cell(g.bp2, g.n2, y), k = Cell(g.bp3, g.n3, z);
  const int l = Cell(g.bp3, g.n4, w);
  const int W = g.bp1[i] - g.bp1[i - 1];
  const int fx = x - g.bp1[i - 1];
  const int fy = (y - g.bp2[j - 1]) * W / (g.bp2[j] - g.bp2[j - 1]);
  const int fz = (z - g.bp3[k - 1]) * W / (g.bp3[k] - g.bp3[k - 1]);
  const int W4 = g.bp3[l] - g.bp3[l - 1];
  const int fw = w - g.bp3[l - 1];
  int32_t low[64], high[64];
  TetraSums(g, i, j, k, l - 1, fx, fy, fz, W, low);
  TetraSums(g, i, j, k, l, fx, fy, fz, W, high);
  for (int c = 0; c < g.ch; ++c) {
    const int64_t blend = int64_t{low[c]} * (W4 - fw) + int64_t{high[c]} * fw;
    out[c] = static_cast<uint8_t>(blend / (int64_t{W} * W4));
  }
}

int32_t FastInterpolator::New(const GridView& grid, FastInterpolator** out) {
  void* block = nullptr;
  if (const int32_t s = NewBlock(sizeof(FastInterpolator), false, &block); s != 0) return s;
  // The vector path reads eight bytes per node: a copy with room behind it.
  const size_t bytes = static_cast<size_t>(grid.n1) * grid.n2 * grid.n3 * grid.n4 * grid.ch;
  void* padded = nullptr;
  if (const int32_t s = NewBlock(static_cast<uint32_t>(bytes + 8), true, &padded); s != 0) {
    ReleaseBlock(block);
    return s;
  }
  std::memcpy(padded, grid.table, bytes);
  FastInterpolator* fast = new (block) FastInterpolator;
  fast->block_ = block;
  fast->Build(grid, static_cast<uint8_t*>(padded));
  *out = fast;
  return 0;
}

int32_t FastInterpolator::Delete(FastInterpolator* fast) {
  if (fast == nullptr) return 0;
  if (const int32_t s = ReleaseBlock(fast->padded_); s != 0) return s;
  return ReleaseBlock(fast->block_);
}

void FastInterpolator::Build(const GridView& grid, uint8_t* padded) {
  grid_ = grid;
  grid_.table = padded;
  padded_ = padded;
  const GridView& g = grid_;
  stride1_ = static_cast<uint32_t>(g.n2 * g.n3 * g.n4 * g.ch);
  stride2_ = static_cast<uint32_t>(g.n3 * g.n4 * g.ch);
  stride3_ = static_cast<uint32_t>(g.n4 * g.ch);
  // Distinct cell widths of axis 1: y and z fractions are scaled to them.
  int classes = 0;
  for (int i = 1; i < g.n1; ++i) {
    const uint32_t W = g.bp1[i] - g.bp1[i - 1];
    if (std::find(width_, width_ + classes, W) == width_ + classes) width_[classes++] = W;
  }
  for (int c = 0; c < classes; ++c) {
    reciprocal_[c] = (uint64_t{1} << 32) / width_[c] + 1;
    inverse_[c] = 1.0f / static_cast<float>(width_[c]);
    for (int v = 0; v < 256; ++v) {
      const int j = Cell(g.bp2, g.n2, v), k = Cell(g.bp3, g.n3, v);
      const int W = static_cast<int>(width_[c]);
      yz_[c][0][v] = AxisStep{static_cast<uint32_t>(j - 1) * stride2_,
                              static_cast<uint16_t>((v - g.bp2[j - 1]) * W / (g.bp2[j] - g.bp2[j - 1])), 0};
      yz_[c][1][v] = AxisStep{static_cast<uint32_t>(k - 1) * stride3_,
                              static_cast<uint16_t>((v - g.bp3[k - 1]) * W / (g.bp3[k] - g.bp3[k - 1])), 0};
    }
  }
  // Corner steps by the comparison code (fx >= fy, fy >= fz, fx >= fz); the
  // codes that cannot occur keep a valid pair.
  const uint32_t sx = stride1_, sy = stride2_, sz = stride3_;
  const uint32_t first[8] = {sz, sz, sy, sy, sz, sx, sx, sx};
  const uint32_t second[8] = {sy, sy, sz, sx, sx, sz, sy, sy};
  for (int c = 0; c < 8; ++c) first_step_[c] = first[c], second_step_[c] = second[c];
  for (int v = 0; v < 256; ++v) {
    const int i = Cell(g.bp1, g.n1, v);
    const uint32_t W = g.bp1[i] - g.bp1[i - 1];
    const int c = static_cast<int>(std::find(width_, width_ + classes, W) - width_);
    x_[v] = AxisStep{static_cast<uint32_t>(i - 1) * stride1_, static_cast<uint16_t>(v - g.bp1[i - 1]),
                     static_cast<uint8_t>(c)};
  }
}

// The input pixels as they are.
struct FastInterpolator::PlainSource {
  const uint8_t* in;
  int bpp, ro, go, bo;
  void Next(uint32_t* r, uint32_t* g, uint32_t* b) {
    *r = in[ro], *g = in[go], *b = in[bo];
    in += bpp;
  }
};

// The input pixels through the page colour adjustment, with the bytes of
// ColourAdjustApply but from its tables: the saturation step around the
// smallest channel (the first of tied ones), then the three curves.
struct FastInterpolator::AdjustedSource {
  const uint8_t* in;
  const uint8_t *k0, *k1, *k2;
  const uint16_t *spread12, *spread3;
  int stride, o0, o1, o2;
  bool saturate;
  void Next(uint32_t* r, uint32_t* g, uint32_t* b) {
    uint32_t c0 = in[o0], c1 = in[o1], c2 = in[o2];
    in += stride;
    if (saturate) {
      const uint32_t m01 = c0 < c1 ? c0 : c1;
      const bool third = c2 < m01;
      const uint32_t m = third ? c2 : m01;
      const uint16_t* spread = third ? spread3 : spread12;
      c0 = m + spread[c0 - m], c1 = m + spread[c1 - m], c2 = m + spread[c2 - m];
    }
    *r = k0[c0], *g = k1[c1], *b = k2[c2];
  }
};

template <int Ch, class Source>
void FastInterpolator::RunFixed(Source src, uint32_t count, uint8_t* out) const {
  const int ch = Ch > 0 ? Ch : grid_.ch;
  // The object's tables in locals: the stores to `out` could otherwise be
  // taken to change them, and every pixel would read the strides again.
  const uint8_t* table = padded_;
  const uint32_t diagonal = stride1_ + stride2_ + stride3_;
  const AxisStep* xs = x_;
  const AxisStep(*yz)[2][256] = yz_;
  const uint32_t* widths = width_;
  const uint32_t *firsts = first_step_, *seconds = second_step_;
  [[maybe_unused]] const float* inverses = inverse_;
  [[maybe_unused]] const uint64_t* reciprocals = reciprocal_;
  for (uint32_t p = 0; p < count; ++p, out += ch) {
    uint32_t vr, vg, vb;
    src.Next(&vr, &vg, &vb);
    const AxisStep& sx = xs[vr];
    const int c = sx.width_class;
    const AxisStep& sy = yz[c][0][vg];
    const AxisStep& sz = yz[c][1][vb];
    const uint32_t W = widths[c];
    const uint32_t fx = sx.fraction, fy = sy.fraction, fz = sz.fraction;
    const uint8_t* c0 = table + sx.offset + sy.offset + sz.offset;
    // The tetrahedron from the order of the fractions, without branches (the
    // fractions of photo pixels vary at random, and a jump on them is missed
    // half the time): the largest and smallest by masks, the corners by the
    // three comparisons. Where fractions tie, either corner gets the weight
    // 0, so any order of the tied axes gives the reference's sums.
    const uint32_t yz_swap = 0u - static_cast<uint32_t>(fy < fz);
    const uint32_t hi = fy ^ ((fy ^ fz) & yz_swap), lo = fz ^ ((fy ^ fz) & yz_swap);
    const uint32_t f1 = fx ^ ((fx ^ hi) & (0u - static_cast<uint32_t>(fx < hi)));
    const uint32_t f3 = fx ^ ((fx ^ lo) & (0u - static_cast<uint32_t>(lo < fx)));
    const uint32_t f2 = fx + fy + fz - f1 - f3;
    const unsigned code = (fx >= fy ? 4u : 0u) | (fy >= fz ? 2u : 0u) | (fx >= fz ? 1u : 0u);
    const uint32_t a1 = firsts[code], a2 = seconds[code];
    const uint8_t* c1 = c0 + a1;
    const uint8_t* c2 = c1 + a2;
    const uint8_t* c3 = c0 + diagonal;
    const uint32_t w0 = W - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
#if defined(__SSE2__)
    if constexpr (Ch == 4 || Ch == 6) {
      // Corners in pairs, their bytes interleaved into 16-bit lanes, so that
      // one multiply-add gives w0 c0 + w1 c1 (and w2 c2 + w3 c3) per channel
      // in 32 bits. The quotient is floor((sum + 0.5) / W) in single
      // precision: the sum is at most 255 W < 2^16 and the half keeps it
      // clear of every integer, so the truncation gives the integer
      // division's result.
      const __m128i zero = _mm_setzero_si128();
      auto load = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
      const __m128i p01 = _mm_unpacklo_epi8(load(c0), load(c1));  // c0[0] c1[0] c0[1] c1[1] ...
      const __m128i p23 = _mm_unpacklo_epi8(load(c2), load(c3));
      const __m128i w01 = _mm_set1_epi32(static_cast<int32_t>(w0 | (w1 << 16)));
      const __m128i w23 = _mm_set1_epi32(static_cast<int32_t>(w2 | (w3 << 16)));
      const __m128 half = _mm_set1_ps(0.5f), inverse = _mm_set1_ps(inverses[c]);
      auto quotient = [&](__m128i sum) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), half), inverse));
      };
      const __m128i low = quotient(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(p01, zero), w01),
                                                 _mm_madd_epi16(_mm_unpacklo_epi8(p23, zero), w23)));
      if constexpr (Ch == 4) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, zero), zero);
        const int32_t v = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &v, 4);
      } else {
        const __m128i high = quotient(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(p01, zero), w01),
                                                    _mm_madd_epi16(_mm_unpackhi_epi8(p23, zero), w23)));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), zero);
        const int32_t v = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &v, 4);
        const int16_t tail = static_cast<int16_t>(_mm_extract_epi16(bytes, 2));
        std::memcpy(out + 4, &tail, 2);
      }
      continue;
    }
#endif
    const uint64_t r = reciprocals[c];
    for (int k = 0; k < ch; ++k) {
      const uint32_t sum = w0 * c0[k] + w1 * c1[k] + w2 * c2[k] + w3 * c3[k];
      out[k] = static_cast<uint8_t>((sum * r) >> 32);
    }
  }
}

void FastInterpolator::Run(const ChannelOrder& order, uint32_t count, const uint8_t* in, uint8_t* out) const {
  const PlainSource src{in, order.bytesPerPixel, order.r, order.g, order.b};
  switch (grid_.ch) {
    case 4: RunFixed<4>(src, count, out); break;
    case 6: RunFixed<6>(src, count, out); break;
    default: RunFixed<0>(src, count, out); break;
  }
}

void FastInterpolator::RunAdjusted(const ColourAdjustment& adjust, uint32_t count, const uint8_t* in,
                                   uint8_t* out) const {
  const AdjustedSource src{in,
                           adjust.lookup[0],
                           adjust.lookup[1],
                           adjust.lookup[2],
                           adjust.spread[0],
                           adjust.spread[1],
                           adjust.stride,
                           adjust.offsets[0],
                           adjust.offsets[1],
                           adjust.offsets[2],
                           adjust.saturation != 0};
  switch (grid_.ch) {
    case 4: RunFixed<4>(src, count, out); break;
    case 6: RunFixed<6>(src, count, out); break;
    default: RunFixed<0>(src, count, out); break;
  }
}

}  // namespace mordavin
