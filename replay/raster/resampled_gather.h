// Gathering one device row of a 24-bit SRCCOPY on the resolution-converting
// surface straight from its source row: each device pixel takes the source
// pixel of its column, its bytes swapped into band order.
//
// A plan is built once per call from the source byte of each device column
// (ascending), then every distinct source row goes through it. The widest
// form the processor has is used: 64-byte byte permutations (AVX-512 VBMI),
// or one or two 16-byte shuffles per four pixels (SSSE3); callers take their
// own portable walk below SSSE3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace raster {

enum class GatherLevel : uint8_t { kPortable, kSsse3, kAvx512Vbmi };

// The widest form this processor runs (kPortable off x86).
GatherLevel SupportedGatherLevel();
// The form in use: the supported one, or less while a test caps it.
GatherLevel ActiveGatherLevel();
// For tests: use at most `level` from now on (kAvx512Vbmi lifts the cap).
void CapGatherLevel(GatherLevel level);

// Four device pixels: the source byte of the first, and the shuffles that
// pick the bytes of all four from the 32 source bytes there (at -1: further
// apart, copied pixel by pixel).
struct ResampledGatherGroup {
  int64_t at = 0;
  uint8_t lo[16];
  uint8_t hi[16];
};

// Up to 21 device pixels (63 bytes) whose source bytes lie within 128 bytes
// of the first one's: one two-register byte permutation.
struct ResampledGatherChunk {
  int32_t at = 0;     // source byte of the chunk's first pixel
  int32_t first = 0;  // first device column
};

class RowGatherer {
 public:
  // bytes[c]: the source byte of device column c, never decreasing, n of
  // them. At kPortable, Gather copies pixel by pixel.
  void Plan(const int32_t* bytes, size_t n, GatherLevel level);
  // One device row of n pixels at d from the source row at row, of which
  // `held` bytes are readable; reads nothing else of the row. `next`, when
  // given, is the next row that will be gathered, in the same buffer after
  // this one: its first lines are fetched ahead.
  void Gather(const uint8_t* row, size_t held, uint8_t* d, const uint8_t* next = nullptr) const;

 private:
  GatherLevel level_ = GatherLevel::kPortable;
  std::vector<int32_t> bytes_;
  // SSSE3 plan.
  std::vector<ResampledGatherGroup> groups_;
  bool single_ = true;  // every group within 16 source bytes
  int period_ = 0;      // 1-4: group g is group g - period, `step` bytes on; 0: none
  int64_t step_ = 0;
  // AVX-512 plan: the chunks, their 64-byte permutations, and how many of
  // them from the front may store 64 bytes without passing the row's end.
  std::vector<ResampledGatherChunk> chunks_;
  std::vector<uint8_t> permutes_;  // 64 bytes a chunk
  size_t full_stores_ = 0;
};

}  // namespace raster
