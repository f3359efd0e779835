// The cubic enlargement: W x H pixels become (2W - 1) x (2H - 1). Output
// pixel (2x, 2y) is input pixel (x, y); every pixel between input pixels
// comes from a four-tap filter whose outer taps are negative, so the
// enlargement also sharpens.
#include <algorithm>
#include <cstdint>

#include "context.h"
#include "engine.h"
#include "enlarge.h"
#include "memory.h"
#include "processor_forms.h"
#include "stage.h"
#include "stage_parts.h"

#ifdef PHOTO_CUBIC_X86
#include <immintrin.h>
#endif

namespace photo {

namespace {

constexpr int32_t kFactor = 2;

struct CubicEnlargeStage;
using CubicKernel = void (*)(const CubicEnlargeStage& s);

struct CubicEnlargeStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  int32_t width, height;  // the input image
  int32_t enlarged_width, enlarged_height, out_bpp;
  ChannelOffsets offsets;
  EnlargedLines out;
  const int32_t* t0;  // the two pixels beyond the interpolated position
  const int32_t* t1;  // the two next to it
  int32_t c0, c1;     // their coefficients: t0[i] is i * c0, t1[i] is i * c1
  CubicKernel kernel;
  // The current rectangle, in input columns and rows, and where its first
  // output pixel lies in its group.
  int32_t phase, column_byte;
  int32_t xa, ya, xb, yb;
  int32_t row;     // output rows delivered since the rectangle's top, plus the phase
  int32_t first_column;  // of the upstream's lines: xa - 1, or 0 at the image's left edge
  const uint8_t* window[4];  // upstream rows y - 1 .. y + 2
};

// Both output rows of input row y. The diagonal taps (D0, D1) are the
// context's; the row and column taps are the engine's tables.
template <int32_t D0, int32_t D1>
void CubicEnlarge2Kernel(const CubicEnlargeStage& s) {
  const int32_t* t0 = s.t0;
  const int32_t* t1 = s.t1;
  const int32_t groups = s.xb - s.xa + 2;  // the last one lies right of the rectangle
  const int32_t bpp = s.out_bpp;
  const int32_t channel[3] = {s.offsets.r, s.offsets.g, s.offsets.b};
  uint8_t* even = s.out[0];
  uint8_t* odd = s.out[1];
  for (int32_t g = 0; g < groups; ++g, even += kFactor * bpp, odd += kFactor * bpp) {
    // Columns x - 1 .. x + 2; only left of column 0 does a column repeat.
    const int32_t x = s.xa + g;
    int32_t at[4];
    for (int32_t j = 0; j < 4; ++j) at[j] = 3 * (std::max(x - 1 + j, 0) - s.first_column);
    for (int32_t ch = 0; ch < 3; ++ch) {
      auto p = [&](int32_t r, int32_t j) { return s.window[r][at[j] + ch]; };
      const int32_t o = channel[ch];
      even[o] = p(1, 1);
      even[bpp + o] = ClampByte((t0[p(1, 0)] + t1[p(1, 1)] + t1[p(1, 2)] + t0[p(1, 3)] + 512) >> 10);
      int32_t v[4];
      for (int32_t j = 0; j < 4; ++j) v[j] = t0[p(0, j)] + t1[p(1, j)] + t1[p(2, j)] + t0[p(3, j)];
      odd[o] = ClampByte((v[1] + 512) >> 10);
      odd[bpp + o] = ClampByte((D1 * (v[1] + v[2]) + D0 * (v[0] + v[3]) + 524288) >> 20);
    }
  }
}

// The same pixels as CubicEnlarge2Kernel, which looks every tap up again in
// each of the four groups that share a column: here the column sums
// (vertical taps of all four rows) and the middle row's two taps are made
// once per column, a block of columns at a time, and each group adds up its
// four neighbours'.
template <int32_t D0, int32_t D1>
void CubicEnlarge2Columns(const CubicEnlargeStage& s) {
  constexpr int32_t kBlock = 64;  // groups per block; a block reads kBlock + 3 columns
  const int32_t* t0 = s.t0;
  const int32_t* t1 = s.t1;
  const int32_t groups = s.xb - s.xa + 2;
  const int32_t bpp = s.out_bpp;
  const int32_t channel[3] = {s.offsets.r, s.offsets.g, s.offsets.b};
  const uint8_t* w0 = s.window[0];
  const uint8_t* w1 = s.window[1];
  const uint8_t* w2 = s.window[2];
  const uint8_t* w3 = s.window[3];
  int32_t vertical[3 * (kBlock + 3)], outer[3 * (kBlock + 3)], inner[3 * (kBlock + 3)];
  uint8_t centre[3 * (kBlock + 3)];
  uint8_t* even = s.out[0];
  uint8_t* odd = s.out[1];
  for (int32_t g0 = 0; g0 < groups; g0 += kBlock) {
    const int32_t n = std::min(kBlock, groups - g0);
    // Column k of the block is x - 1 of group g0 + k.
    for (int32_t k = 0; k < n + 3; ++k) {
      const int32_t at = 3 * (std::max(s.xa + g0 + k - 1, 0) - s.first_column);
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t i = 3 * k + ch;
        const uint8_t m = w1[at + ch];
        centre[i] = m;
        outer[i] = t0[m];
        inner[i] = t1[m];
        vertical[i] = t0[w0[at + ch]] + t1[m] + t1[w2[at + ch]] + t0[w3[at + ch]];
      }
    }
    for (int32_t k = 0; k < n; ++k, even += kFactor * bpp, odd += kFactor * bpp) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t i = 3 * k + ch;
        const int32_t o = channel[ch];
        even[o] = centre[i + 3];
        even[bpp + o] = ClampByte((outer[i] + inner[i + 3] + inner[i + 6] + outer[i + 9] + 512) >> 10);
        odd[o] = ClampByte((vertical[i + 3] + 512) >> 10);
        odd[bpp + o] = ClampByte(
            (D1 * (vertical[i + 3] + vertical[i + 6]) + D0 * (vertical[i] + vertical[i + 9]) + 524288) >> 20);
      }
    }
  }
}

#ifdef PHOTO_CUBIC_X86
// The same pixels again, in the rows' own byte order: element i of a block
// (channel i % 3 of group i / 3) reads element i + 3 j of each row for its
// column taps j = 0..3, so every sum is elementwise and is made eight
// elements a step, the taps multiplied out of the two coefficients (the
// tables hold i * c, no more). Only a first group at the image's left edge,
// whose left column repeats column 0, takes the per-group code. Every load
// lies within the elements the per-group kernel reads; the tails are scalar.
__attribute__((target("avx2"), always_inline)) inline __m256i Bytes8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <int32_t D0, int32_t D1>
__attribute__((target("avx2"))) void CubicEnlarge2Avx2(const CubicEnlargeStage& s) {
  constexpr int32_t kBlock = 64;  // groups per block
  constexpr int32_t kElements = 3 * kBlock;
  const int32_t groups = s.xb - s.xa + 2;
  const int32_t bpp = s.out_bpp;
  const int32_t channel[3] = {s.offsets.r, s.offsets.g, s.offsets.b};
  const int32_t c0 = s.c0, c1 = s.c1;
  const uint8_t* w0 = s.window[0];
  const uint8_t* w1 = s.window[1];
  const uint8_t* w2 = s.window[2];
  const uint8_t* w3 = s.window[3];
  uint8_t* even = s.out[0];
  uint8_t* odd = s.out[1];
  int32_t g = 0;
  if (s.xa == 0 && groups > 0) {
    const int32_t at[4] = {0, 0, 3 * (1 - s.first_column), 3 * (2 - s.first_column)};
    for (int32_t ch = 0; ch < 3; ++ch) {
      auto p = [&](int32_t r, int32_t j) { return int32_t{s.window[r][at[j] + ch]}; };
      const int32_t o = channel[ch];
      even[o] = static_cast<uint8_t>(p(1, 1));
      even[bpp + o] = ClampByte((c0 * (p(1, 0) + p(1, 3)) + c1 * (p(1, 1) + p(1, 2)) + 512) >> 10);
      int32_t v[4];
      for (int32_t j = 0; j < 4; ++j) v[j] = c0 * (p(0, j) + p(3, j)) + c1 * (p(1, j) + p(2, j));
      odd[o] = ClampByte((v[1] + 512) >> 10);
      odd[bpp + o] = ClampByte((D1 * (v[1] + v[2]) + D0 * (v[0] + v[3]) + 524288) >> 20);
    }
    even += kFactor * bpp, odd += kFactor * bpp;
    g = 1;
  }
  // Element 0 of group g's tap 0 in each row.
  const int32_t off = 3 * (s.xa - 1 - s.first_column);
  int32_t vertical[kElements + 9], outer[kElements + 9], inner[kElements + 9];
  uint8_t across[kElements + 8], down[kElements + 8], diagonal[kElements + 8];
  const __m256i k0 = _mm256_set1_epi32(c0), k1 = _mm256_set1_epi32(c1);
  const __m256i d0 = _mm256_set1_epi32(D0), d1 = _mm256_set1_epi32(D1);
  const __m256i half10 = _mm256_set1_epi32(512), half20 = _mm256_set1_epi32(524288);
  const __m256i gather = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t n = 0; g < groups; g += n) {
    n = std::min(kBlock, groups - g);
    const int32_t base = off + 3 * g;
    const int32_t count = 3 * n + 9;  // elements read of each row
    int32_t e = 0;
    for (; e + 8 <= count; e += 8) {
      const __m256i a = Bytes8(w0 + base + e), b = Bytes8(w1 + base + e);
      const __m256i c = Bytes8(w2 + base + e), d = Bytes8(w3 + base + e);
      const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(k0, _mm256_add_epi32(a, d)),
                                         _mm256_mullo_epi32(k1, _mm256_add_epi32(b, c)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(vertical + e), v);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outer + e), _mm256_mullo_epi32(k0, b));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(inner + e), _mm256_mullo_epi32(k1, b));
    }
    for (; e < count; ++e) {
      const int32_t b = w1[base + e];
      vertical[e] = c0 * (w0[base + e] + w3[base + e]) + c1 * (b + w2[base + e]);
      outer[e] = c0 * b;
      inner[e] = c1 * b;
    }
    const int32_t elements = 3 * n;
    int32_t i = 0;
    for (; i + 8 <= elements; i += 8) {
      const __m256i h = _mm256_add_epi32(_mm256_add_epi32(Load8(outer + i + 0), Load8(inner + i + 3)),
                                         _mm256_add_epi32(Load8(inner + i + 6), Load8(outer + i + 9)));
      const __m256i v1 = Load8(vertical + i + 3);
      const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(d1, _mm256_add_epi32(v1, Load8(vertical + i + 6))),
                                         _mm256_mullo_epi32(d0, _mm256_add_epi32(Load8(vertical + i + 0), Load8(vertical + i + 9))));
      const __m256i ha = _mm256_srai_epi32(_mm256_add_epi32(h, half10), 10);
      const __m256i va = _mm256_srai_epi32(_mm256_add_epi32(v1, half10), 10);
      const __m256i xa = _mm256_srai_epi32(_mm256_add_epi32(x, half20), 20);
      // Saturating packs clamp to 0..255; per 128-bit half: four bytes each
      // of across, down, diagonal, diagonal.
      const __m256i packed =
          _mm256_packus_epi16(_mm256_packs_epi32(ha, va), _mm256_packs_epi32(xa, xa));
      const __m256i ordered = _mm256_permutevar8x32_epi32(packed, gather);
      const __m128i lo = _mm256_castsi256_si128(ordered), hi = _mm256_extracti128_si256(ordered, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(across + i), lo);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(down + i), _mm_unpackhi_epi64(lo, lo));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(diagonal + i), hi);
    }
    for (; i < elements; ++i) {
      across[i] = ClampByte((outer[i] + inner[i + 3] + inner[i + 6] + outer[i + 9] + 512) >> 10);
      down[i] = ClampByte((vertical[i + 3] + 512) >> 10);
      diagonal[i] = ClampByte((D1 * (vertical[i + 3] + vertical[i + 6]) + D0 * (vertical[i] + vertical[i + 9]) + 524288) >> 20);
    }
    const uint8_t* centre = w1 + base + 3;
    for (int32_t k = 0; k < n; ++k, even += kFactor * bpp, odd += kFactor * bpp) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t j = 3 * k + ch;
        const int32_t o = channel[ch];
        even[o] = centre[j];
        even[bpp + o] = across[j];
        odd[o] = down[j];
        odd[bpp + o] = diagonal[j];
      }
    }
  }
}

bool HaveAvx2() {
  static const bool have = cpu_forms::Takes(kCubicEnlargeForm);
  return have;
}

constexpr CubicKernel kAvx2Kernels[3] = {CubicEnlarge2Avx2<-192, 704>, CubicEnlarge2Avx2<-256, 768>,
                                         CubicEnlarge2Avx2<-384, 896>};
#endif

constexpr CubicKernel kReferenceKernels[3] = {CubicEnlarge2Kernel<-192, 704>, CubicEnlarge2Kernel<-256, 768>,
                                              CubicEnlarge2Kernel<-384, 896>};
constexpr CubicKernel kKernels[3] = {CubicEnlarge2Columns<-192, 704>, CubicEnlarge2Columns<-256, 768>,
                                     CubicEnlarge2Columns<-384, 896>};

CubicKernelForm g_form = CubicKernelForm::kFastest;

const CubicKernel* KernelsOf(CubicKernelForm form) {
  switch (form) {
    case CubicKernelForm::kPlain: return kReferenceKernels;
    case CubicKernelForm::kColumns: return kKernels;
    case CubicKernelForm::kAvx2:
    case CubicKernelForm::kFastest:
#ifdef PHOTO_CUBIC_X86
      if (HaveAvx2()) return kAvx2Kernels;
#endif
      return form == CubicKernelForm::kAvx2 ? nullptr : kKernels;
  }
  return kKernels;
}

using Lines = EnlargeLines<CubicEnlargeStage, kFactor, 1>;

void Free(CubicEnlargeStage* s) {
  s->out.Free();
  DeleteObject(s);
}

constexpr StageTable kCubicTable = Lines::Table(DestroyStage<CubicEnlargeStage, Free>);

}  // namespace

int32_t BuildCubicEnlargeStage(CorrectionContext* c, StageLink* consumer, int32_t, int32_t, StageLink** upstream) {
  CubicEnlargeStage* s = Lines::New(c, Free);
  if (!s) return kOutOfMemory;
  const CubicKernel* kernels = KernelsOf(g_form);
  s->kernel = (kernels ? kernels : kReferenceKernels)[EnlargeVariant(c->params)];
  const EnlargementTaps* taps = nullptr;
  if (int32_t status = GetEnlargementTaps(c->engine, kFactor, &taps); status != kCorrectionOk) {
    Free(s);
    return status;
  }
  s->t0 = taps->table[0];
  s->t1 = taps->table[1];
  s->c0 = taps->coefficient[0];
  s->c1 = taps->coefficient[1];
  return LinkStage(s, &kCubicTable, consumer, upstream);
}

void UseReferenceCubicKernels(bool on) { g_form = on ? CubicKernelForm::kPlain : CubicKernelForm::kFastest; }

bool UseCubicKernelForm(CubicKernelForm form) {
  if (!KernelsOf(form)) return false;
  g_form = form;
  return true;
}

}  // namespace photo
