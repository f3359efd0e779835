// The six-ink bi-level vector forms' moves between the six ink rows and
// lanes (ink k in lane k of a 256-bit register), shared by the 256-bit form
// and the wider lanes form: AVX2 alone, which the wider form's target holds,
// so each inlines into either.
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace mordavin::six_ink_rows {

#define SIX_INK_ROWS __attribute__((target("avx2"), always_inline))
// Once per stretch: called where the caller's target does not inline them.
#define SIX_INK_ROWS_CALL __attribute__((target("avx2")))

// An 8 x 8 transpose of 32-bit entries: t[j] lane k is r[k] lane j.
SIX_INK_ROWS inline void Transpose8(const __m256i r[8], __m256i t[8]) {
  const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
  t[0] = _mm256_permute2x128_si256(b0, b4, 0x20), t[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
  t[1] = _mm256_permute2x128_si256(b1, b5, 0x20), t[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
  t[2] = _mm256_permute2x128_si256(b2, b6, 0x20), t[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
  t[3] = _mm256_permute2x128_si256(b3, b7, 0x20), t[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Entries [at, at + n) of the six rows into lane form: e[i] lane k is entry
// at + i of row k; lanes 6 and 7 zero.
SIX_INK_ROWS_CALL inline void RowsToLanes(int32_t* const rows[6], int at, int n, int32_t (*e)[8]) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i r[8], t[8];
    for (int k = 0; k < 6; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + at + i));
    r[6] = r[7] = _mm256_setzero_si256();
    Transpose8(r, t);
    for (int j = 0; j < 8; ++j) _mm256_store_si256(reinterpret_cast<__m256i*>(e[i + j]), t[j]);
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) e[i][k] = rows[k][at + i];
    e[i][6] = e[i][7] = 0;
  }
}

SIX_INK_ROWS_CALL inline void LanesToRows(int32_t* const rows[6], int at, int n, const int32_t (*e)[8]) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i r[8], t[8];
    for (int j = 0; j < 8; ++j) r[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(e[i + j]));
    Transpose8(r, t);
    for (int k = 0; k < 6; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[k] + at + i), t[k]);
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) rows[k][at + i] = e[i][k];
  }
}

SIX_INK_ROWS inline __m256i Entry(int32_t* const rows[6], int x) {
  return _mm256_setr_epi32(rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x], rows[5][x], 0, 0);
}

SIX_INK_ROWS inline void Store(int32_t* const rows[6], int x, __m256i v) {
  alignas(32) int32_t e[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(e), v);
  for (int k = 0; k < 6; ++k) rows[k][x] = e[k];
}

#undef SIX_INK_ROWS
#undef SIX_INK_ROWS_CALL

}  // namespace mordavin::six_ink_rows
