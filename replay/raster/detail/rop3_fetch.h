// Operand fetch and store for the block-transfer kernels: rows of operands
// in uint32_t scratch, so that evaluation is one loop for every surface.
#pragma once

#include <cstdint>

#include "raster/rop3_kernels.h"

namespace raster::detail {

inline constexpr int kChunk = 256;

template <class Px>
inline void FetchDest(const uint8_t* row, uint32_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Px::Load(row + i * Px::kBytes);
}

template <class Px>
inline void StoreRow(uint8_t* row, const uint32_t* in, int n) {
  for (int i = 0; i < n; ++i) Px::Store(row + i * Px::kBytes, in[i]);
}

// Monochrome: bit 7 of each byte is the leftmost pixel.
inline void FetchMono(const uint8_t* row, int64_t x0, uint32_t set, uint32_t clear, uint32_t* out, int n) {
  const uint8_t* p = row + (x0 >> 3);
  unsigned mask = 0x80u >> (x0 & 7);
  unsigned byte = *p;
  for (int i = 0; i < n; ++i) {
    out[i] = (byte & mask) ? set : clear;
    mask >>= 1;
    if (mask == 0 && i + 1 < n) {
      mask = 0x80;
      byte = *++p;
    }
  }
}

template <class Px>
inline void FetchColour(const uint8_t* row, int32_t x0, int bpp, uint32_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Px::LoadSource(row, x0 + i, bpp);
}

template <class Px>
inline void FetchSource(const BltJob& job, const uint8_t* row, int32_t x0, uint32_t* out, int n) {
  if (job.source_kind == SourceKind::Mono)
    FetchMono(row, x0, job.mono_set, job.mono_clear, out, n);
  else
    FetchColour<Px>(row, x0, job.src_bpp, out, n);
}

// Pattern of sheet row y from sheet column x on.
template <class Px>
inline void FetchPattern(const BltJob& job, int64_t x, int64_t y, uint32_t* out, int n) {
  if (job.brush_kind == BrushKind::Solid) {
    for (int i = 0; i < n; ++i) out[i] = job.solid;
    return;
  }
  job.brush->FillRow(out, x, y, n);
  if (Px::kBytes == 1)
    for (int i = 0; i < n; ++i) out[i] = Px::FromInternal(out[i]);
}

}  // namespace raster::detail
