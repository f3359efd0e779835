// The row gather of SRCCOPY on the resolution-converting surface.
//
// Every form writes exactly the device row's 3 n bytes and reads only the
// `held` bytes of the source: loads that would pass them are cut (masked)
// or their pixels copied one by one, and stores that would pass the row's
// end are masked or left to the byte-wise tail.
#include "raster/resampled_gather.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "raster/processor_forms.h"

#ifdef RASTER_X86_FORMS
#include <immintrin.h>
#define RASTER_GATHER_X86 1
#endif
#ifdef RASTER_X86_64_FORMS
#define RASTER_GATHER_VBMI 1
#endif

namespace raster {

namespace {

std::atomic<uint8_t> g_cap{static_cast<uint8_t>(GatherLevel::kAvx512Vbmi)};

// The pixels of device columns [from, to), one by one.
void GatherBytewise(const uint8_t* row, uint8_t* d, const int32_t* bytes, size_t from, size_t to) {
  for (size_t c = from; c < to; ++c) {
    const uint8_t* p = row + bytes[c];
    d[3 * c] = p[2], d[3 * c + 1] = p[1], d[3 * c + 2] = p[0];
  }
}

#ifdef RASTER_GATHER_X86

// Four device pixels from the source bytes at s.
template <bool kSingle>
__attribute__((target("ssse3"), always_inline)) inline void GatherFour(const uint8_t* s, uint8_t* d, __m128i lo,
                                                                       __m128i hi) {
  __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), lo);
  if constexpr (!kSingle)
    v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

// Groups [0, count) of a plan with period P: group g takes the shuffles of
// group g mod P, its first byte (g / P) steps on from that group's.
template <int P, bool kSingle>
__attribute__((target("ssse3"))) void GatherPeriodic(const uint8_t* row, uint8_t* d, const ResampledGatherGroup* gs,
                                                     size_t count, int64_t step) {
  __m128i lo[P], hi[P];
  int64_t at[P];
  for (int p = 0; p < P; ++p) {
    lo[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gs[p].lo));
    hi[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gs[p].hi));
    at[p] = gs[p].at;
  }
  size_t g = 0;
  int64_t base = 0;
  for (; g + P <= count; g += P, base += step)
    for (int p = 0; p < P; ++p) GatherFour<kSingle>(row + base + at[p], d + 12 * (g + p), lo[p], hi[p]);
  for (int p = 0; g < count; ++g, ++p) GatherFour<kSingle>(row + base + at[p], d + 12 * g, lo[p], hi[p]);
}

template <int P>
void GatherPeriodic(bool single, const uint8_t* row, uint8_t* d, const ResampledGatherGroup* gs, size_t count,
                    int64_t step) {
  if (single)
    GatherPeriodic<P, true>(row, d, gs, count, step);
  else
    GatherPeriodic<P, false>(row, d, gs, count, step);
}

// The groups whose loads stay in the `held` bytes and whose 16-byte stores
// stay in the row by shuffles, the other pixels one by one. A periodic plan
// keeps its shuffles in registers; one whose groups each fit in 16 source
// bytes takes one load a group.
__attribute__((target("ssse3"))) void GatherRowSsse3(const uint8_t* row, size_t held, uint8_t* d,
                                                     const std::vector<ResampledGatherGroup>& groups, bool single,
                                                     int period, int64_t step, const int32_t* bytes, size_t n) {
  const size_t simd = std::min(n >= 6 ? (3 * n - 16) / 12 + 1 : 0, groups.size());
  const ResampledGatherGroup* gs = groups.data();
  size_t c = 0;
  if (period > 0) {
    // Group starts never decrease: the groups that fit are a prefix.
    const size_t need = single ? 16 : 32;
    size_t count = 0, hi = simd;
    while (count < hi) {
      const size_t mid = (count + hi) / 2;
      if (static_cast<size_t>(gs[mid].at) + need <= held)
        count = mid + 1;
      else
        hi = mid;
    }
    switch (period) {
      case 1: GatherPeriodic<1>(single, row, d, gs, count, step); break;
      case 2: GatherPeriodic<2>(single, row, d, gs, count, step); break;
      case 3: GatherPeriodic<3>(single, row, d, gs, count, step); break;
      default: GatherPeriodic<4>(single, row, d, gs, count, step); break;
    }
    c = 4 * count;
  } else {
    for (size_t g = 0; g < simd; ++g) {
      if (gs[g].at < 0 || static_cast<size_t>(gs[g].at) + 32 > held) break;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + gs[g].at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + gs[g].at + 16));
      const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gs[g].lo));
      const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gs[g].hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * c),
                       _mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)));
      c += 4;
    }
  }
  GatherBytewise(row, d, bytes, c, n);
}

bool HaveSsse3() {
  static const bool have = cpu_forms::Takes(kGatherShuffleForm);
  return have;
}

#endif  // RASTER_GATHER_X86

#ifdef RASTER_GATHER_VBMI

// Far enough on for the line to arrive before it is needed; on from the
// row's end it is the next row's start, which the hardware prefetchers
// cannot guess.
constexpr size_t kPrefetchAhead = 4096;

inline uint64_t LowBytes(size_t k) { return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; }

// Each chunk: its 128 source bytes in two registers (cut to the held bytes
// near the buffer's end, so nothing past it is touched), one permutation
// that picks and swaps the bytes of up to 21 pixels, one store (masked for
// the chunks near the row's end). Few live registers, so nothing is
// spilled: 64-byte stack slots are not aligned on every target's ABI.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void GatherRowVbmi(
    const uint8_t* row, size_t held, uint8_t* d, const ResampledGatherChunk* chunks, size_t count,
    const uint8_t* permutes, size_t full, size_t n, const uint8_t* next) {
  // The row's bytes as far as its chunks reach.
  const size_t span = count ? static_cast<size_t>(chunks[count - 1].at) + 128 : 0;
  // The next row the band shows, from this row's start (0: none).
  const size_t next_at = next > row && static_cast<size_t>(next - row) < held ? static_cast<size_t>(next - row) : 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(chunks[k].at);
    {
      // The lines kPrefetchAhead bytes on along the bytes this band reads:
      // further in this row, or at the start of the next row it shows.
      // Only ever inside the held bytes.
      const size_t pos = at + kPrefetchAhead;
      const size_t q = pos < span ? pos : (next_at > 0 ? next_at + (pos - span) : held);
      if (q + 128 <= held) {
        _mm_prefetch(reinterpret_cast<const char*>(row + q), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row + q + 64), _MM_HINT_T0);
      }
    }
    const __m512i index = _mm512_loadu_si512(permutes + 64 * k);
    __m512i a, b;
    if (at + 128 <= held) {
      a = _mm512_loadu_si512(row + at);
      b = _mm512_loadu_si512(row + at + 64);
    } else {
      const size_t left = held > at ? held - at : 0;
      a = _mm512_maskz_loadu_epi8(LowBytes(left), row + at);
      b = left > 64 ? _mm512_maskz_loadu_epi8(LowBytes(left - 64), row + at + 64) : _mm512_setzero_si512();
    }
    const __m512i v = _mm512_permutex2var_epi8(a, index, b);
    uint8_t* out = d + 3 * static_cast<size_t>(chunks[k].first);
    if (k < full) {
      // The bytes past this chunk's pixels are the next chunk's to write.
      _mm512_storeu_si512(out, v);
    } else {
      const size_t end = k + 1 < count ? static_cast<size_t>(chunks[k + 1].first) : n;
      _mm512_mask_storeu_epi8(out, LowBytes(3 * (end - static_cast<size_t>(chunks[k].first))), v);
    }
  }
}

bool HaveVbmi() {
  static const bool have = cpu_forms::Takes(kGatherPermuteForm);
  return have;
}

#endif  // RASTER_GATHER_VBMI

}  // namespace

GatherLevel SupportedGatherLevel() {
#ifdef RASTER_GATHER_VBMI
  if (HaveVbmi()) return GatherLevel::kAvx512Vbmi;
#endif
#ifdef RASTER_GATHER_X86
  if (HaveSsse3()) return GatherLevel::kSsse3;
#endif
  return GatherLevel::kPortable;
}

GatherLevel ActiveGatherLevel() {
  return std::min(SupportedGatherLevel(), static_cast<GatherLevel>(g_cap.load(std::memory_order_relaxed)));
}

void CapGatherLevel(GatherLevel level) { g_cap.store(static_cast<uint8_t>(level), std::memory_order_relaxed); }

void RowGatherer::Plan(const int32_t* bytes, size_t n, GatherLevel level) {
  level_ = level;
  bytes_.assign(bytes, bytes + n);
  if (level == GatherLevel::kAvx512Vbmi) {
    // Greedy chunks: a pixel joins while the chunk has fewer than 21 and
    // its three bytes lie within 128 of the chunk's first.
    chunks_.clear();
    for (size_t c = 0; c < n;) {
      const int32_t at = bytes[c];
      size_t k = 1;
      while (k < 21 && c + k < n && bytes[c + k] >= at && int64_t{bytes[c + k]} + 2 - at < 128) ++k;
      chunks_.push_back({at, static_cast<int32_t>(c)});
      c += k;
    }
    permutes_.assign(64 * chunks_.size(), 0);
    full_stores_ = 0;
    for (size_t i = 0; i < chunks_.size(); ++i) {
      const size_t first = static_cast<size_t>(chunks_[i].first);
      const size_t end = i + 1 < chunks_.size() ? static_cast<size_t>(chunks_[i + 1].first) : n;
      uint8_t* perm = permutes_.data() + 64 * i;
      for (size_t c = first; c < end; ++c)
        for (int ch = 0; ch < 3; ++ch)
          perm[3 * (c - first) + ch] = static_cast<uint8_t>(bytes[c] + (2 - ch) - chunks_[i].at);
      if (3 * first + 64 <= 3 * n) full_stores_ = i + 1;
    }
    return;
  }
  if (level != GatherLevel::kSsse3) return;
  // Per group of four device columns the shuffles that pick their bytes
  // (swapped into band order) from the 32 bytes at the group's first source
  // pixel; a group whose pixels lie further apart is marked (at -1) and
  // copied pixel by pixel.
  groups_.resize(n / 4);
  single_ = true;
  for (size_t g = 0; g < n / 4; ++g) {
    ResampledGatherGroup& grp = groups_[g];
    grp.at = bytes[4 * g];
    std::memset(grp.lo, 0x80, 16);
    std::memset(grp.hi, 0x80, 16);
    for (int p = 0; p < 4 && grp.at >= 0; ++p) {
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t off = int64_t{bytes[4 * g + p]} + (2 - ch) - grp.at;
        if (off >= 32 || off < 0) {
          grp.at = -1;
          break;
        }
        if (off >= 16) single_ = false;
        (off < 16 ? grp.lo : grp.hi)[3 * p + ch] = static_cast<uint8_t>(off & 15);
      }
    }
  }
  // The smallest period of at most four groups: group g has the shuffles of
  // group g - P and starts a fixed step after it.
  const auto& gs = groups_;
  period_ = 0;
  const bool all_fit = std::all_of(gs.begin(), gs.end(), [](const ResampledGatherGroup& g) { return g.at >= 0; });
  // (No groups, no period: the periodic walk reads the first P groups.)
  for (int p = 1; p <= 4 && all_fit && !gs.empty() && period_ == 0; ++p) {
    const size_t P = static_cast<size_t>(p);
    const int64_t step = gs.size() > P ? gs[P].at - gs[0].at : 0;
    bool periodic = true;
    for (size_t g = P; g < gs.size() && periodic; ++g)
      periodic = gs[g].at - gs[g - P].at == step && std::memcmp(gs[g].lo, gs[g - P].lo, 16) == 0 &&
                 std::memcmp(gs[g].hi, gs[g - P].hi, 16) == 0;
    if (periodic) period_ = p, step_ = step;
  }
}

void RowGatherer::Gather(const uint8_t* row, size_t held, uint8_t* d, const uint8_t* next) const {
  const size_t n = bytes_.size();
#ifdef RASTER_GATHER_VBMI
  if (level_ == GatherLevel::kAvx512Vbmi) {
    GatherRowVbmi(row, held, d, chunks_.data(), chunks_.size(), permutes_.data(), full_stores_, n, next);
    return;
  }
#endif
#ifdef RASTER_GATHER_X86
  if (level_ == GatherLevel::kSsse3) {
    GatherRowSsse3(row, held, d, groups_, single_, period_, step_, bytes_.data(), n);
    return;
  }
#endif
  (void)held;
  (void)next;  // only the wide form fetches ahead
  GatherBytewise(row, d, bytes_.data(), 0, n);
}

}  // namespace raster
