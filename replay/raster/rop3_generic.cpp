// The generic evaluator: every code, every operand kind. It is the
// reference the fast paths are checked against.
#include <algorithm>

#include "raster/detail/rop3_fetch.h"
#include "raster/pixel_traits.h"

namespace raster {

// Bit k of index is the result where P, S and D equal bits 2, 1 and 0 of k: 0xCC selects k = 2, 3,
// 6 and 7, whose union is S. out must not overlap the operands, because it is cleared before they
// are read.
void EvalRop3Row(uint8_t index, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int n) {
  std::fill(out, out + n, 0u);
  for (int k = 0; k < 8; ++k) {
    if (((index >> k) & 1) == 0) continue;
    // Invert an operand where the minterm wants it 0.
    const uint32_t ip = (k & 4) ? 0 : ~0u;
    const uint32_t is = (k & 2) ? 0 : ~0u;
    const uint32_t id = (k & 1) ? 0 : ~0u;
    for (int i = 0; i < n; ++i) out[i] |= (p[i] ^ ip) & (s[i] ^ is) & (d[i] ^ id);
  }
}

template <class Px>
void GenericKernel(const BltJob& job) {
  using namespace detail;
  uint32_t p[kChunk], s[kChunk], d[kChunk], r[kChunk];
  // EvalRop3Row reads all three operands whatever the code, so an absent one is zeroed; once is
  // enough, as no fetch overwrites it.
  if (job.brush_kind == BrushKind::None) std::fill(p, p + kChunk, 0u);
  if (job.source_kind == SourceKind::None) std::fill(s, s + kChunk, 0u);
  for (int32_t y = 0; y < job.height; ++y) {
    uint8_t* row = job.dst + y * job.dst_stride;
    const uint8_t* src_row = job.src ? job.src + y * job.src_stride : nullptr;
    for (int32_t x = 0; x < job.width; x += kChunk) {
      const int n = std::min<int32_t>(kChunk, job.width - x);
      if (job.brush_kind != BrushKind::None) FetchPattern<Px>(job, job.pattern_x + x, job.pattern_y + y, p, n);
      if (job.source_kind != SourceKind::None) FetchSource<Px>(job, src_row, job.src_x + x, s, n);
      FetchDest<Px>(row + x * Px::kBytes, d, n);
      EvalRop3Row(job.index, p, s, d, r, n);
      StoreRow<Px>(row + x * Px::kBytes, r, n);
    }
  }
}

// The header only declares the template, so a pixel type used from other files needs its
// instantiation here.
template void GenericKernel<GrayPixel>(const BltJob&);
template void GenericKernel<RgbPixel>(const BltJob&);

const KernelEntry& KernelTable::Find(uint8_t index, SourceKind source, BrushKind brush) const {
  // Stops before the wildcard, so a one-entry table goes straight to it; count must be at least 1.
  for (size_t i = 0; i + 1 < count; ++i) {
    const KernelEntry& e = entries[i];
    if (e.index == index && e.source == source && e.brush == brush) return e;
  }
  return entries[count - 1];
}

}  // namespace raster
