// The enlargement stages: a small image doubled by cubic interpolation, or
// tripled with its edges kept sharp. Either one sits next to the sink and
// delivers lines already in the output's byte order and pixel size.
#pragma once

#include <cstdint>

#include "memory.h"
#include "settings.h"
#include "stage.h"

namespace photo {

struct CorrectionContext;

int32_t BuildCubicEnlargeStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                               StageLink** upstream);
int32_t BuildEdgeEnlargeStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                              StageLink** upstream);

// Which of the three diagonal tap sets an enlargement uses: 0, 1 or 2 for
// sharpness levels 0, 5 and 10; without sharpening, the level-0 set.
inline int32_t EnlargeVariant(const CorrectionParams& p) {
  if (!p.sharpen) return 0;
  return p.sharpen_level == 10 ? 2 : p.sharpen_level == 5 ? 1 : 0;
}

// The output lines an enlargement stage fills for one input row, one per
// output row, each (enlarged width + 20) pixels of the output's size.
struct EnlargedLines {
  Block line[3];

  // Zero-filled, so a fourth byte of a pixel stays 0; false when the system
  // has no memory (what was taken stays for Free).
  bool Alloc(int32_t count, size_t bytes) {
    for (int32_t i = 0; i < count; ++i) {
      line[i] = AllocBlock(bytes, true);
      if (!line[i].data) return false;
    }
    return true;
  }
  void Free() {
    for (Block& b : line) FreeBlock(b);
  }
  uint8_t* operator[](int32_t i) const { return static_cast<uint8_t*>(line[i].data); }
};

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The edge-directed method's pieces, on planes of 5 x 5 bytes row by row
// (the centre pixel at index 12) and blocks of 3 x 3 values row by row.
//
// The fill code of a neighbourhood from its mean plane; 0 when it matches no
// pattern of light and dark.
int32_t EdgeFillCode(const uint8_t mean[25]);
// One channel's block filled by a fill code; 0 and unknown codes give the
// centre pixel everywhere.
void FillEdgeBlock(int32_t code, const uint8_t plane[25], int32_t block[9]);
// Classifies the neighbourhood and fills one block per channel.
void ClassifyEdgeBlock(const uint8_t mean[25], const uint8_t* const planes[3], int32_t* const blocks[3]);

// The centre patterns and the whole-neighbourhood lines the classification
// tries, in order; shown so that tests can check them against their pictures.
struct EdgePattern {
  uint32_t mask, value;
  int32_t code;
  uint32_t dark;  // bits of the whole neighbourhood's code that must also be 0
};
struct EdgePatterns {
  const EdgePattern* centre;
  int32_t centre_count;
  const EdgePattern* lines;
  int32_t line_count;
};
EdgePatterns EdgePatternTables();

}  // namespace photo
