// The six-ink two-bit engine's lane form over a chunk: a block's two layers
// in one pass of sixteen lanes, the rows moved into lane order and back, and
// the codes packed a group of eight blocks at a time.
// Part of six_ink_engine.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "six_ink_lane_kernels.h"

namespace mordavin {
namespace {

#ifdef MORDAVIN_MODE7_LANES

#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512f,avx512vl,avx512bw,avx512vbmi")

// Eight rows of eight words turned into eight columns.
inline void Transpose8(__m256i v[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_epi32(v[2 * k], v[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_epi32(v[2 * k], v[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_unpacklo_epi64(t[4 * k], t[4 * k + 2]);
    u[4 * k + 1] = _mm256_unpackhi_epi64(t[4 * k], t[4 * k + 2]);
    u[4 * k + 2] = _mm256_unpacklo_epi64(t[4 * k + 1], t[4 * k + 3]);
    u[4 * k + 3] = _mm256_unpackhi_epi64(t[4 * k + 1], t[4 * k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// A block's code pair bytes for the six inks from the two layers' dots
// (bits 0-3: upper left, upper right, lower left, lower right): a 16-entry
// lookup per layer, the two ORed.
constexpr auto kUpperCodeBits = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t x = 0; x < 16; ++x) t[x] = static_cast<uint8_t>((x & 1) << 3 | (x & 2) | (x & 4) << 5 | (x & 8) << 2);
  return t;
}();
constexpr auto kLowerCodeBits = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t y = 0; y < 16; ++y) t[y] = static_cast<uint8_t>((y & 1) << 2 | (y & 2) >> 1 | (y & 4) << 4 | (y & 8) << 1);
  return t;
}();

inline void StoreCodes(uint8_t out[8], Lanes high, Lanes low) {
  const __m256i upper = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kUpperCodeBits.data())));
  const __m256i lower = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLowerCodeBits.data())));
  const __m256i h = reinterpret_cast<__m256i>(high & 15), l = reinterpret_cast<__m256i>(low & 15);
  const __m256i code = _mm256_or_si256(_mm256_shuffle_epi8(upper, h), _mm256_shuffle_epi8(lower, l));
    // The zero-masked forms: GCC warns on the plain ones' undefined source.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_maskz_cvtepi32_epi8(0xFF, code));
}

// Packs the chunk's first `blocks` blocks (a multiple of eight, none of them
// a single column) into the planes, sixteen pixels of each ink and line at a
// time. The codes of eight blocks are regrouped by ink, last block first in
// each word, so that taking every low (upper line) or high (lower line)
// nibble gives the sixteen pixels in output order.
void PackLaneGroups(const Chunk& ch, int32_t blocks, uint64_t words[2][6], uint8_t* dst[2][6], int pos) {
  alignas(64) static constexpr auto kByInk = [] {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 8; ++i) {
      for (int m = 0; m < 8; ++m) t[8 * i + m] = static_cast<uint8_t>(8 * (7 - m) + i);
    }
    return t;
  }();
  const __m512i by_ink = _mm512_load_si512(kByInk.data());
  const int shift = 32 - 2 * pos;
  for (int32_t j = 0; j < blocks; j += 8) {
    alignas(64) uint64_t ink[8];
    _mm512_store_si512(ink, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, by_ink, _mm512_load_si512(ch.laneCodes[j])));
    for (int i = 0; i < 6; ++i) {
      const int plane = kPlaneOfInk[i];
      words[0][plane] |= _pext_u64(ink[i], 0x0F0F0F0F0F0F0F0Full) << shift;
      words[1][plane] |= _pext_u64(ink[i], 0xF0F0F0F0F0F0F0F0ull) << shift;
    }
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        const uint32_t v = __builtin_bswap32(static_cast<uint32_t>(words[l][p] >> 32));
        __builtin_memcpy(dst[l][p], &v, 4);
        dst[l][p] += 4;
        words[l][p] <<= 32;
      }
    }
  }
}

// The pair form of the lane loop: the lower layer of block j - 1 and the
// upper layer of block j side by side in one vector of sixteen lanes, so
// that one pass of the kernel's code works a block's two layers, and the
// lower layer's wait for the upper one's dots is a pass, not the chain of
// decisions within one. The rows go in the same pairs: entry x holds the
// lower layer's column x in lanes 0-7 and the upper layer's column x + 2 in
// lanes 8-15, so that both halves find their block's entries at the same
// offsets. The first pass has only an upper layer's block and the last only
// a lower one's; there the other half's rows and values are put back.
template <class Kernel>
void RunLanePairs(Layer layers[6][2], const LaneTables& t, Chunk& ch, int32_t c0, int32_t n) {
  constexpr int32_t kReach = LaneKernel<Kernel>::kReach;
  typedef PairLanes V;
  // The levels of block b at levels[b + 1] (eight bytes a pixel, the last
  // two 0), none before the first block and after the last; then each pass's
  // codes, sixteen bytes a pixel: bytes 0-7 the lower layer's block j - 1,
  // bytes 8-15 the upper layer's block j.
  alignas(64) uint8_t levels[kChunkBlocks + 2][4][8];
  alignas(64) uint8_t amounts[kChunkBlocks + 1][4][16];
  alignas(64) uint8_t shares[kChunkBlocks + 1][4][16];
  __builtin_memset(levels, 0, sizeof levels[0] * static_cast<size_t>(n + 2));
  for (int32_t b = 0; b < n; ++b) {
    for (int k = 0; k < 4; ++k) __builtin_memcpy(levels[b + 1][k], ch.levels[b][k], 6);
  }
  {
    __m512i upper[4], lower[4], shared[4];
    for (int q = 0; q < 4; ++q) {
      upper[q] = _mm512_load_si512(t.code[0] + 64 * q);
      lower[q] = _mm512_load_si512(t.code[1] + 64 * q);
      shared[q] = _mm512_load_si512(t.code[2] + 64 * q);
    }
    const __mmask64 upper_bytes = 0xFF00FF00FF00FF00ull;
    // Pass j's pixels from blocks j - 1 and j, pixel by pixel.
    const __m512i by_pixel = _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
    for (int32_t j = 0; j <= n; ++j) {
      const __m512i index = _mm512_maskz_permutexvar_epi64(0xFF, by_pixel, _mm512_loadu_si512(levels[j]));
      _mm512_store_si512(amounts[j], _mm512_mask_blend_epi8(upper_bytes, LookUp(lower, index), LookUp(upper, index)));
      _mm512_store_si512(shares[j], LookUp(shared, index));
    }
  }
  // Columns c0 - reach .. c0 + 2n + reach of the twelve rows; entry x at
  // rows[x + 2], so that the upper layer's first two columns have a place.
  const int32_t first = c0 - kReach, count = 2 * n + 2 * kReach;
  alignas(64) int32_t rows[kLaneColumns + 2][16];
  auto slot = [&](int l, int32_t x) { return l == 1 ? rows[x + 2] : rows[x] + 8; };
  const int32_t whole = count / 8 * 8;
  for (int l = 0; l < 2; ++l) {
    for (int32_t x = 0; x < whole; x += 8) {
      __m256i v[8];
      for (int i = 0; i < 6; ++i) v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layers[i][l].R + first + x));
      v[6] = v[7] = _mm256_setzero_si256();
      Transpose8(v);
      for (int m = 0; m < 8; ++m) _mm256_store_si256(reinterpret_cast<__m256i*>(slot(l, x + m)), v[m]);
    }
    for (int32_t x = whole; x < count; ++x) {
      int32_t* d = slot(l, x);
      for (int i = 0; i < 6; ++i) d[i] = layers[i][l].R[first + x];
      d[6] = d[7] = 0;
    }
  }
  // The halves no column fills.
  for (int m = 0; m < 2; ++m) {
    __builtin_memset(rows[m], 0, 8 * sizeof(int32_t));
    __builtin_memset(rows[count + m] + 8, 0, 8 * sizeof(int32_t));
  }
  alignas(64) int32_t values[7][16] = {};
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      const Layer& d = layers[i][l];
      const int lane = l == 1 ? i : 8 + i;
      values[0][lane] = d.u;
      values[1][lane] = d.w;
      values[2][lane] = d.pL;
      values[3][lane] = d.pR;
      values[4][lane] = d.acc;
      values[5][lane] = static_cast<int32_t>(d.H);
      values[6][lane] = d.K;
    }
  }
  LaneLayerOf<V> s{LoadOf<V>(values[0]), LoadOf<V>(values[1]), LoadOf<V>(values[2]), LoadOf<V>(values[3]),
                   LoadOf<V>(values[4]), LoadOf<V>(values[5]), LoadOf<V>(values[6])};
  // (The zero-masked forms of the intrinsics: GCC warns on the plain ones'
  // undefined source.)
  auto widen = [&](const uint8_t* p) {
    return reinterpret_cast<V>(_mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(p))))
           << 2;
  };
  V last{};  // the previous pass's dots
  for (int32_t j = 0; j <= n; ++j) {
    int32_t* R = rows[2 + kReach + 2 * (j - 1)];
    LaneInputOf<V> in;
    V shared[4];
    for (int k = 0; k < 4; ++k) {
      in.a[k] = widen(amounts[j][k]);
      shared[k] = widen(shares[j][k]);
    }
    in.S = in.a[0] + in.a[1] + in.a[2] + in.a[3];
    in.T = reinterpret_cast<V>(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF,
                                                           reinterpret_cast<__m512i>(in.S >> 4), t.threshold, 4));
    // The upper layer's dots of block j - 1, for the lower layer's lanes.
    const V up = reinterpret_cast<V>(
        _mm512_maskz_shuffle_i64x2(0x0F, reinterpret_cast<__m512i>(last), reinterpret_cast<__m512i>(last), 0x0E));
    const bool edge = j == 0 || j == n;
    alignas(64) int32_t saved[2 * kReach + 1][16];
    const LaneLayerOf<V> before = s;
    if (!edge) {
      // The lower layer's reservoirs of block j - 1 lie just before the
      // upper layer's of block j.
      in.X = LoadOf<V>(reinterpret_cast<const int32_t*>(ch.laneX[j - 1][1]));
    } else {
      alignas(64) int32_t x[16] = {};
      if (j > 0) __builtin_memcpy(x, ch.laneX[j - 1][1], sizeof ch.laneX[j - 1][1]);
      if (j < n) __builtin_memcpy(x + 8, ch.laneX[j][0], sizeof ch.laneX[j][0]);
      in.X = LoadOf<V>(x);
      __builtin_memcpy(saved, R - 16 * kReach, sizeof saved);
    }
    const V out = LaneKernel<Kernel>::RunPair(s, R, in, shared, up);
    if (edge) {
      const __mmask16 keep = j == 0 ? 0x00FF : 0xFF00;
      for (int e = 0; e <= 2 * kReach; ++e) {
        _mm512_mask_storeu_epi32(R + 16 * (e - kReach), keep, _mm512_load_si512(saved[e]));
      }
      auto back = [&](V& now, V old) {
        now = reinterpret_cast<V>(
            _mm512_mask_blend_epi32(keep, reinterpret_cast<__m512i>(now), reinterpret_cast<__m512i>(old)));
      };
      back(s.u, before.u);
      back(s.w, before.w);
      back(s.pL, before.pL);
      back(s.pR, before.pR);
      back(s.acc, before.acc);
      back(s.H, before.H);
      back(s.K, before.K);
    }
    if (j > 0) {
      Lanes high, low;
      __builtin_memcpy(&high, reinterpret_cast<const int32_t*>(&last) + 8, sizeof high);
      __builtin_memcpy(&low, &out, sizeof low);
      StoreCodes(ch.laneCodes[j - 1], high, low);
    }
    last = out;
  }
  for (int l = 0; l < 2; ++l) {
    for (int32_t x = 0; x < whole; x += 8) {
      __m256i v[8];
      for (int m = 0; m < 8; ++m) v[m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(slot(l, x + m)));
      Transpose8(v);
      for (int i = 0; i < 6; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(layers[i][l].R + first + x), v[i]);
    }
    for (int32_t x = whole; x < count; ++x) {
      const int32_t* d = slot(l, x);
      for (int i = 0; i < 6; ++i) layers[i][l].R[first + x] = d[i];
    }
  }
  StoreOf(values[0], s.u);
  StoreOf(values[1], s.w);
  StoreOf(values[2], s.pL);
  StoreOf(values[3], s.pR);
  StoreOf(values[4], s.acc);
  StoreOf(values[5], s.H);
  StoreOf(values[6], s.K);
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      Layer& d = layers[i][l];
      const int lane = l == 1 ? i : 8 + i;
      d.u = values[0][lane];
      d.w = values[1][lane];
      d.pL = values[2][lane];
      d.pR = values[3][lane];
      d.acc = values[4][lane];
      d.H = static_cast<uint32_t>(values[5][lane]);
      d.K = values[6][lane];
    }
  }
}

#pragma GCC pop_options

#else

template <class Kernel>
void RunLanePairs(Layer[6][2], const LaneTables&, Chunk&, int32_t, int32_t) {}
void PackLaneGroups(const Chunk&, int32_t, uint64_t[2][6], uint8_t*[2][6], int) {}

#endif

}  // namespace
}  // namespace mordavin
