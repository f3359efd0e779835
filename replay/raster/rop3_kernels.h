// Row kernels of the block transfer and the table that says which
// combinations of code and operand kinds have a fast path.
//
// A kernel receives a clipped job: every pointer and count in it lies inside
// the band buffer and the readable part of the source bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/prepared_brush.h"
#include "raster/rop3.h"

namespace raster {

enum class SourceKind : uint8_t { None, Mono, Colour };
enum class BrushKind : uint8_t { None, Solid, Pattern };

struct BltJob {
  uint8_t index = 0;
  int32_t width = 0, height = 0;
  // Destination: first clipped pixel. pattern_x and pattern_y are its sheet
  // coordinates: patterns are anchored at the sheet's origin, so that a sheet
  // drawn in bands of any height shows the same pattern as one drawn whole.
  uint8_t* dst = nullptr;
  size_t dst_stride = 0;
  int64_t pattern_x = 0, pattern_y = 0;
  // Source: the first clipped row and the pixel index in it.
  SourceKind source_kind = SourceKind::None;
  const uint8_t* src = nullptr;
  size_t src_stride = 0;
  int32_t src_x = 0;
  int src_bpp = 0;
  uint32_t mono_set = 0;    // operand of a set monochrome bit (background colour)
  uint32_t mono_clear = 0;  // of a clear bit (text colour)
  // Pattern.
  BrushKind brush_kind = BrushKind::None;
  uint32_t solid = 0;
  const PreparedBrush* brush = nullptr;
};

using BltKernel = void (*)(const BltJob&);

struct KernelEntry {
  const char* name;  // "srccopy"; the benchmark names its cases after these
  uint8_t index;
  SourceKind source;
  BrushKind brush;
  bool wildcard;  // the generic evaluator: matches every call
  BltKernel kernel;
};

struct KernelTable {
  const KernelEntry* entries = nullptr;
  size_t count = 0;
  // The first matching entry; the last entry is the wildcard.
  const KernelEntry& Find(uint8_t index, SourceKind source, BrushKind brush) const;
};

struct GrayPixel;
struct RgbPixel;

// fast = false keeps only the generic evaluator, the reference.
KernelTable GrayKernels(bool fast);
KernelTable RgbKernels(bool fast);

// The generic evaluator over operand rows: the OR of the selected minterms.
void EvalRop3Row(uint8_t index, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int n);

template <class Px>
void GenericKernel(const BltJob& job);

}  // namespace raster
