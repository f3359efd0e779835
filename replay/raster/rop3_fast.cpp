// The fast paths: one template instantiated per common code and operand
// kind. The code is a template argument, so EvalRop3 folds to a few bit
// operations and unused operands are never fetched. Each entry must give
// exactly the generic evaluator's result.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "raster/detail/rop3_fetch.h"
#include "raster/pixel_traits.h"
#include "raster/processor_forms.h"

#ifdef RASTER_X86_FORMS
#include <immintrin.h>
#define RASTER_X86 1
#endif

namespace raster {
namespace {

using detail::kChunk;

// Rows of one value: whole rows at once.
template <class Px>
void FillRows(const BltJob& job, uint32_t value) {
  const size_t bytes = static_cast<size_t>(job.width) * Px::kBytes;
  uint8_t b[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
  if (Px::kBytes == 1 || (b[0] == b[1] && b[1] == b[2])) {
    for (int32_t y = 0; y < job.height; ++y) std::memset(job.dst + y * job.dst_stride, b[0], bytes);
    return;
  }
  // 64 pixels of the colour, copied in blocks.
  constexpr size_t kBlock = 64 * 3;
  uint8_t block[kBlock];
  for (size_t i = 0; i < kBlock; i += 3) std::memcpy(block + i, b, 3);
  for (int32_t y = 0; y < job.height; ++y) {
    uint8_t* row = job.dst + y * job.dst_stride;
    size_t done = 0;
    for (; done + kBlock <= bytes; done += kBlock) std::memcpy(row + done, block, kBlock);
    std::memcpy(row + done, block, bytes - done);
  }
}

static_assert(std::endian::native == std::endian::little, "the word shuffles below assume little-endian words");

#ifdef RASTER_X86
// Four pixels per 16-byte shuffle. Each store also writes 4 bytes past its
// 12, which the next store (or the caller's tail loop) overwrites; hence the
// loop stops while 6 pixels remain, keeping reads and writes inside the row.
__attribute__((target("ssse3"))) int32_t SwapRgbRowSsse3(const uint8_t* s, uint8_t* d, int32_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  int32_t x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * static_cast<size_t>(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * static_cast<size_t>(x)), _mm_shuffle_epi8(v, order));
  }
  return x;
}

#endif

}  // namespace

bool Rop3SwapSupported() {
  static const bool have = cpu_forms::Takes(kRop3SwapForm);
  return have;
}

namespace {

// SRCCOPY from a colour source.
template <class Px>
void CopyRows(const BltJob& job) {
  for (int32_t y = 0; y < job.height; ++y) {
    uint8_t* d = job.dst + y * job.dst_stride;
    const uint8_t* s = job.src + y * job.src_stride;
    if constexpr (Px::kBytes == 1) {
      if (job.src_bpp == 8) {
        std::memcpy(d, s + job.src_x, static_cast<size_t>(job.width));
      } else {
        for (int32_t x = 0; x < job.width; ++x) d[x] = static_cast<uint8_t>(Px::LoadSource(s, job.src_x + x, job.src_bpp));
      }
    } else {
      // Red, green, blue in the bitmap; blue, green, red in the band.
      s += 3 * static_cast<size_t>(job.src_x);
      int32_t x = 0;
#ifdef RASTER_X86
      if (Rop3SwapSupported()) {
        x = SwapRgbRowSsse3(s, d, job.width);
        s += 3 * static_cast<size_t>(x);
        d += 3 * static_cast<size_t>(x);
      }
#endif
      for (; x + 4 <= job.width; x += 4, s += 12, d += 12) {
        uint32_t w0, w1, w2;  // bytes R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
        // out bytes B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + 4, 4);
        std::memcpy(&w2, s + 8, 4);
        const uint32_t o0 = ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) | ((w1 & 0xFF00) << 16);
        const uint32_t o1 = (w1 & 0xFF) | ((w0 >> 16) & 0xFF00) | ((w2 & 0xFF) << 16) | (w1 & 0xFF000000);
        const uint32_t o2 = ((w1 >> 16) & 0xFF) | ((w2 >> 16) & 0xFF00) | (w2 & 0xFF0000) | ((w2 << 16) & 0xFF000000);
        std::memcpy(d, &o0, 4);
        std::memcpy(d + 4, &o1, 4);
        std::memcpy(d + 8, &o2, 4);
      }
      for (; x < job.width; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
  }
}

// A monochrome source under a code that reads neither band nor pattern:
// each source byte stands for eight known pixels.
template <class Px>
void MonoRows(const BltJob& job, uint32_t set, uint32_t clear) {
  constexpr int kPx = Px::kBytes;
  if (job.width < 64) {  // too small to pay for the table
    for (int32_t y = 0; y < job.height; ++y) {
      uint32_t s[64];
      detail::FetchMono(job.src + y * job.src_stride, job.src_x, set, clear, s, job.width);
      detail::StoreRow<Px>(job.dst + y * job.dst_stride, s, job.width);
    }
    return;
  }
  uint8_t table[256][8 * kPx];
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) Px::Store(table[v] + bit * kPx, (v & (0x80 >> bit)) ? set : clear);
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* row = job.src + y * job.src_stride;
    uint8_t* d = job.dst + y * job.dst_stride;
    int64_t pos = job.src_x;
    const int shift = static_cast<int>(pos & 7);
    int32_t x = 0;
    // Eight pixels at a time; with a shift they span two bytes, the second
    // holding the last of the eight, which lies inside the clipped source.
    for (; x + 8 <= job.width; x += 8, pos += 8, d += 8 * kPx) {
      const uint8_t* p = row + (pos >> 3);
      const unsigned v = shift ? ((p[0] << shift) | (p[1] >> (8 - shift))) & 0xFF : p[0];
      std::memcpy(d, table[v], 8 * kPx);
    }
    if (x < job.width) {
      uint32_t s[8];
      detail::FetchMono(row, pos, set, clear, s, job.width - x);
      detail::StoreRow<Px>(d, s, job.width - x);
    }
  }
}

// PATCOPY of a pattern: each row repeats one pattern row.
template <class Px>
void PatternRows(const BltJob& job) {
  constexpr int kPx = Px::kBytes;
  const int w = job.brush->width;
  // Whole periods of at least 128 pixels plus one more, so that a copy may
  // start at any phase of the first period.
  const int periods = (128 + w - 1) / w;
  const int n = w * (periods + 1);
  uint32_t values[kChunk * 2];
  uint8_t bytes[kChunk * 2 * 3];
  for (int32_t y = 0; y < job.height; ++y) {
    detail::FetchPattern<Px>(job, 0, job.pattern_y + y, values, n);
    detail::StoreRow<Px>(bytes, values, n);
    uint8_t* d = job.dst + y * job.dst_stride;
    int phase = static_cast<int>(PreparedBrush::Mod(job.pattern_x, w));
    int32_t left = job.width;
    while (left > 0) {
      const int32_t count = std::min<int32_t>(left, n - w);
      std::memcpy(d, bytes + phase * kPx, static_cast<size_t>(count) * kPx);
      d += count * kPx;
      left -= count;
      phase = static_cast<int>((phase + count) % w);
    }
  }
}

template <class Px, uint8_t C, SourceKind SK, BrushKind BK>
void Rop3Kernel(const BltJob& job) {
  constexpr bool kS = UsesSource(C), kP = UsesPattern(C), kD = UsesDest(C);
  static_assert(kS == (SK != SourceKind::None) && kP == (BK != BrushKind::None));
  if constexpr (!kS && !kD && BK != BrushKind::Pattern) {
    FillRows<Px>(job, EvalRop3(C, job.solid, 0, 0));
  } else if constexpr (C == 0xCC && SK == SourceKind::Colour) {
    CopyRows<Px>(job);
  } else if constexpr (SK == SourceKind::Mono && !kD && !kP) {
    MonoRows<Px>(job, EvalRop3(C, 0, job.mono_set, 0), EvalRop3(C, 0, job.mono_clear, 0));
  } else if constexpr (C == 0xF0 && BK == BrushKind::Pattern) {
    if (job.brush->width <= 64)
      PatternRows<Px>(job);
    else
      GenericKernel<Px>(job);
  } else {
    using namespace detail;
    uint32_t p[kChunk], s[kChunk], d[kChunk];
    for (int32_t y = 0; y < job.height; ++y) {
      uint8_t* row = job.dst + y * job.dst_stride;
      for (int32_t x = 0; x < job.width; x += kChunk) {
        const int n = std::min<int32_t>(kChunk, job.width - x);
        if constexpr (BK == BrushKind::Pattern) FetchPattern<Px>(job, job.pattern_x + x, job.pattern_y + y, p, n);
        if constexpr (kS) FetchSource<Px>(job, job.src + y * job.src_stride, job.src_x + x, s, n);
        if constexpr (kD) FetchDest<Px>(row + x * Px::kBytes, d, n);
        for (int i = 0; i < n; ++i) {
          uint32_t pv = 0, sv = 0, dv = 0;
          if constexpr (BK == BrushKind::Pattern) pv = p[i];
          if constexpr (BK == BrushKind::Solid) pv = job.solid;
          if constexpr (kS) sv = s[i];
          if constexpr (kD) dv = d[i];
          d[i] = EvalRop3(C, pv, sv, dv);
        }
        StoreRow<Px>(row + x * Px::kBytes, d, n);
      }
    }
  }
}

template <class Px, uint8_t C, SourceKind SK, BrushKind BK>
constexpr KernelEntry Fast(const char* name) {
  return {name, C, SK, BK, false, &Rop3Kernel<Px, C, SK, BK>};
}

constexpr auto kNoSrc = SourceKind::None;
constexpr auto kMono = SourceKind::Mono;
constexpr auto kColour = SourceKind::Colour;
constexpr auto kNoPat = BrushKind::None;
constexpr auto kSolid = BrushKind::Solid;
constexpr auto kPattern = BrushKind::Pattern;

// What is fast, per pixel type. The wildcard generic entry comes last.
template <class Px>
constexpr KernelEntry kKernels[] = {
    Fast<Px, 0xF0, kNoSrc, kSolid>("patcopy"),  // P
    Fast<Px, 0xF0, kNoSrc, kPattern>("patcopy"),
    Fast<Px, 0xCC, kColour, kNoPat>("srccopy"),  // S
    Fast<Px, 0xCC, kMono, kNoPat>("srccopy"),
    Fast<Px, 0x00, kNoSrc, kNoPat>("blackness"),  // 0
    Fast<Px, 0xFF, kNoSrc, kNoPat>("whiteness"),  // 1
    Fast<Px, 0x5A, kNoSrc, kSolid>("patinvert"),  // D ^ P
    Fast<Px, 0x5A, kNoSrc, kPattern>("patinvert"),
    Fast<Px, 0x55, kNoSrc, kNoPat>("dstinvert"),  // ~D
    Fast<Px, 0x88, kColour, kNoPat>("srcand"),    // D & S
    Fast<Px, 0x88, kMono, kNoPat>("srcand"),
    Fast<Px, 0xEE, kColour, kNoPat>("srcpaint"),  // D | S
    Fast<Px, 0xEE, kMono, kNoPat>("srcpaint"),
    Fast<Px, 0x66, kColour, kNoPat>("srcinvert"),  // D ^ S
    Fast<Px, 0x66, kMono, kNoPat>("srcinvert"),
    Fast<Px, 0x44, kColour, kNoPat>("srcerase"),  // S & ~D
    Fast<Px, 0x44, kMono, kNoPat>("srcerase"),
    Fast<Px, 0x33, kColour, kNoPat>("notsrccopy"),  // ~S
    Fast<Px, 0x33, kMono, kNoPat>("notsrccopy"),
    Fast<Px, 0x11, kColour, kNoPat>("notsrcerase"),  // ~(D | S)
    Fast<Px, 0x11, kMono, kNoPat>("notsrcerase"),
    Fast<Px, 0xBB, kColour, kNoPat>("mergepaint"),  // D | ~S
    Fast<Px, 0xBB, kMono, kNoPat>("mergepaint"),
    Fast<Px, 0xC0, kColour, kSolid>("mergecopy"),  // P & S
    Fast<Px, 0xC0, kColour, kPattern>("mergecopy"),
    Fast<Px, 0xC0, kMono, kSolid>("mergecopy"),
    Fast<Px, 0xC0, kMono, kPattern>("mergecopy"),
    Fast<Px, 0xFB, kColour, kSolid>("patpaint"),  // D | P | ~S
    Fast<Px, 0xFB, kColour, kPattern>("patpaint"),
    Fast<Px, 0xFB, kMono, kSolid>("patpaint"),
    Fast<Px, 0xFB, kMono, kPattern>("patpaint"),
    Fast<Px, 0xE2, kColour, kSolid>("pselectd"),  // (P & S) | (D & ~S)
    Fast<Px, 0xE2, kColour, kPattern>("pselectd"),
    Fast<Px, 0xE2, kMono, kSolid>("pselectd"),
    Fast<Px, 0xE2, kMono, kPattern>("pselectd"),
    {"generic", 0, kNoSrc, kNoPat, true, &GenericKernel<Px>},  // any other: the minterms
};

template <class Px>
KernelTable Table(bool fast) {
  constexpr size_t n = std::size(kKernels<Px>);
  return fast ? KernelTable{kKernels<Px>, n} : KernelTable{&kKernels<Px>[n - 1], 1};
}

}  // namespace

KernelTable GrayKernels(bool fast) { return Table<GrayPixel>(fast); }
KernelTable RgbKernels(bool fast) { return Table<RgbPixel>(fast); }

}  // namespace raster
