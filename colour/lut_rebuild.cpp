/*
 * Reworks a parsed LUT in place so that the page's adjustments are part of its table, then derives
 * the black curve from the result. RunRebuildSteps walks kRebuildSteps in order, and each step
 * starts from the table the one before it left in cm.lut. The two resampling steps ask the old
 * table for the colour each node should now stand for, write the answers to a new block and swap
 * it in through ReplaceTable. The other table steps edit bytes directly. The black curve comes
 * last because it must see the finished table.
 */
#include "lut_rebuild.h"

#include <algorithm>
#include <cstring>

#include "black_density.h"
#include "colour_adjust.h"
#include "mem_block.h"

namespace mordavin {
namespace {

// Byte offset of a node's first channel, with the third axis varying fastest. With 9 points per
// axis and 4 channels, node (1, 2, 3) lies at ((1 * 9 + 2) * 9 + 3) * 4 = 408. There is no
// fourth-axis term.
size_t Node(const LutRecord& lut, size_t a, size_t b, size_t c) {
  return ((a * lut.gridPoints[1] + b) * lut.gridPoints[2] + c) * lut.channels;
}

// The new table replaces the old one.
int32_t ReplaceTable(LutRecord& lut, uint8_t* fresh) {
  // The record takes over the new block only once the old one is released. If that fails, the new
  // block is dropped and the record still points at its old table, so the caller must not release
  // fresh in either case.
  const int32_t status = ReleaseBlock(lut.tableBlock);
  if (status != 0) {
    ReleaseBlock(fresh);
    return status;
  }
  lut.table = fresh;
  lut.tableBlock = fresh;
  return 0;
}

int32_t Clamp(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

bool AlwaysApplies(const ColourMatcher&) { return true; }

bool BlackFixApplies(const ColourMatcher& cm) {
  // Kind 1 passes here too, but FixBlackAfterParse changes its table only when it counts as
  // four-axis.
  const uint32_t kind = cm.lut->lutKind;
  return !cm.lut->blackInTable && (kind == 1 || kind == 3 || kind == 4);
}
// Type 128 is kept out of both resamplings: they size the new table by three axes, while
// FixBlackAfterParse treats that type as having four.
bool GridAdjustmentApplies(const ColourMatcher& cm) {
  return cm.resourceType != 128 && cm.colour.lutColourKind == 2;
}
bool ColourAdjustmentApplies(const ColourMatcher& cm) { return cm.resourceType != 128; }
bool DensityCorrectionApplies(const ColourMatcher& cm) {
  return cm.indexSecond >= 300 && cm.indexSecond <= 399 && cm.halftone.kind == 3 && cm.halftone.reserved1 < 2;
}

}  // namespace

const RebuildStep kRebuildSteps[5] = {
    {"black fix", BlackFixApplies, FixBlackAfterParse},
    {"grid adjustment", GridAdjustmentApplies, ResampleGridAdjustment},
    {"colour adjustment", ColourAdjustmentApplies, ResampleColourAdjustment},
    {"density correction", DensityCorrectionApplies, CorrectTableDensity},
    {"black curve", AlwaysApplies, BuildBlackCurve},
};

int32_t RunRebuildSteps(ColourMatcher& cm, const char** failed_step) {
  // Each condition is tested just before its step, not up front. A failure ends the run but does
  // not undo earlier steps, so the table may already be changed; failed_step is written only then.
  for (const RebuildStep& step : kRebuildSteps) {
    if (!step.applies(cm)) continue;
    if (const int32_t status = step.run(cm); status != 0) {
      if (failed_step) *failed_step = step.name;
      return status;
    }
  }
  return 0;
}

int32_t FixBlackAfterParse(ColourMatcher& cm) {
  LutRecord& lut = *cm.lut;
  const bool four_axes = lut.fourthPoints > 1 || cm.resourceType == 128;
  const bool grey_fix = !four_axes && (lut.lutKind == 3 || lut.lutKind == 4) && cm.halftone.printKind != 0;
  if (!four_axes && !grey_fix) return 0;
  BlackDensityCurves curves;
  if (const int32_t status = BuildBlackDensity(lut.blackA, lut.blackB, &curves); status != 0) return status;
  const int kb = cm.blackChannel;
  if (!four_axes) {
    for (uint32_t i = 0; i < lut.gridPoints[0]; ++i) {
      // Equal indices walk the grey diagonal, and only the black channel of those nodes is
      // corrected.
      uint8_t* node = lut.table + Node(lut, i, i, i);
      node[kb] = curves.correction[node[kb]];
    }
    return 0;
  }
  // Corner (0, 0, 0, l) of every fourth-axis point: black only.
  for (uint32_t l = 0; l < lut.fourthPoints; ++l) {
    uint8_t* node = lut.table + static_cast<size_t>(l) * lut.channels;
    // The black value must be read before the memset clears the whole node.
    const uint8_t v = node[kb];
    std::memset(node, 0, lut.channels);
    node[kb] = curves.inverseFloat[v];
  }
  return 0;
}

void AdjustGridColour(const ColourMatcher& cm, uint8_t rgb[3]) {
  const int32_t* adj = cm.gridAdjust;
  int32_t v[3] = {255 - rgb[0], 255 - rgb[1], 255 - rgb[2]};  // X, Y, Z
  if (cm.resourceType == 51 && cm.hasTone51) {
    const int32_t m = std::min({v[0], v[1], v[2]});
    for (int32_t& x : v) {
      // Rounded mean of the toned and the plain value, weighted by the grey share m / x: a pure
      // grey takes the tone curve fully, a colour with m = 0 stays as it is. For x = 200, m = 50
      // and tone51[200] = 180 this gives (9000 + 30000 + 100) / 200 = 195. The test for 0 guards
      // the division.
      if (x != 0) x = (m * cm.tone51[x] + (x - m) * x + x / 2) / x;
    }
  }
  // Index of the channel that is strictly the largest / smallest, or -1.
  auto strictly = [&](bool largest) {
    // A tie gives -1 and the step is skipped, so a grey passes through all three steps unchanged.
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      if (largest ? (v[a] > v[b] && v[a] > v[c]) : (v[a] < v[b] && v[a] < v[c])) return a;
    }
    return -1;
  };
  // Primary step: the largest complement moves toward the next largest.
  if (const int a = strictly(true); a >= 0) {
    // The setting is a percentage of the gap: complements 200, 100, 50 with a setting of 20 turn
    // 200 into 180, and 100 would close the gap.
    const int32_t other = std::max(v[(a + 1) % 3], v[(a + 2) % 3]);
    v[a] -= (v[a] - other) * adj[kPrimary1 + a] / 100;
    if (v[a] < 0) v[a] = 0;
  }
  // Secondary step: the two larger complements move toward the smallest.
  if (const int a = strictly(false); a >= 0) {
    // The smallest is looked up afresh because the primary step may have changed the order. Both
    // larger complements lose the same amount, which keeps their difference unless one is stopped
    // at 0.
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const int32_t g = (std::min(v[b], v[c]) - v[a]) * adj[kSecondary1 + a] / 100;
    v[b] = std::max(0, v[b] - g);
    v[c] = std::max(0, v[c] - g);
  }
  // Hue step: with X smallest, a negative h1 adds g to Z, a positive one takes
  // it off Y; with Y smallest X or Z; with Z smallest Y or X.
  if (const int a = strictly(false); a >= 0) {
    static constexpr int kNegative[3] = {2, 0, 1};
    static constexpr int kPositive[3] = {1, 2, 0};
    const int32_t h = adj[kHue1 + a];
    const int32_t spread = std::min(v[(a + 1) % 3], v[(a + 2) % 3]) - v[a];
    // The 50 takes the sign of h so that the truncating division rounds halves away from zero:
    // spread 45 with h = -30 gives -1400 / 100 = -14. As g has the sign of h, both branches below
    // lower a complement or leave it.
    const int32_t g = (spread * h + (h < 0 ? -50 : 50)) / 100;
    if (h < 0) {
      v[kNegative[a]] += g;
    } else if (h > 0) {
      v[kPositive[a]] -= g;
    }
  }
  for (int a = 0; a < 3; ++a) rgb[a] = static_cast<uint8_t>(255 - Clamp(v[a]));
}

int32_t ResampleGridAdjustment(ColourMatcher& cm) {
  LutRecord& lut = *cm.lut;
  const uint32_t n1 = lut.gridPoints[0], n2 = lut.gridPoints[1], n3 = lut.gridPoints[2];
  const size_t nodes = static_cast<size_t>(n1) * n2 * n3;
  void* pixels_block = nullptr;
  if (const int32_t s = NewBlock(static_cast<uint32_t>(nodes * 4), true, &pixels_block); s != 0) return s;
  void* fresh_block = nullptr;
  if (const int32_t s = NewBlock(static_cast<uint32_t>(nodes * lut.channels), false, &fresh_block); s != 0) {
    ReleaseBlock(pixels_block);
    return s;
  }
  uint8_t* pixels = static_cast<uint8_t*>(pixels_block);
  uint8_t* fresh = static_cast<uint8_t*>(fresh_block);
  uint8_t* p = pixels;
  for (uint32_t a = 0; a < n1; ++a) {
    for (uint32_t b = 0; b < n2; ++b) {
      for (uint32_t c = 0; c < n3; ++c, p += 4) {
        uint8_t rgb[3] = {lut.breakpoints[0][a], lut.breakpoints[1][b], lut.breakpoints[2][c]};
        // With another black selector the nodes are looked up at their own breakpoints, which
        // returns their old bytes.
        if (cm.colour.blackSelector == 0) AdjustGridColour(cm, rgb);
        p[1] = rgb[0], p[2] = rgb[1], p[3] = rgb[2];
      }
    }
  }
  FastInterpolator* fast = nullptr;
  if (const int32_t s = FastInterpolator::New(ViewOf(lut), &fast); s != 0) {
    ReleaseBlock(pixels_block);
    ReleaseBlock(fresh_block);
    return s;
  }
  fast->Run(kOrderXrgb, static_cast<uint32_t>(nodes), pixels, fresh);
  FastInterpolator::Delete(fast);
  ReleaseBlock(pixels_block);
  // Here the grey diagonal is taken from blackTable, one node per axis-1 point, in place of the
  // resampled values. This must follow Run, which fills every node.
  if ((cm.resourceType == 50 || cm.resourceType == 51) && lut.blackInTable && cm.blackTable != nullptr) {
    for (uint32_t a = 0; a < n1; ++a) {
      std::memcpy(fresh + Node(lut, a, a, a), cm.blackTable + static_cast<size_t>(a) * lut.channels, lut.channels);
    }
  }
  return ReplaceTable(lut, fresh);
}

int32_t ResampleColourAdjustment(ColourMatcher& cm) {
  LutRecord& lut = *cm.lut;
  const uint32_t n1 = lut.gridPoints[0], n2 = lut.gridPoints[1], n3 = lut.gridPoints[2];
  // The boost goes into a copy, so cm.colour keeps the page's own saturation.
  ColourSetup copy = cm.colour;
  if (cm.colour.lutColourKind == 2 && cm.colour.blackSelector == 0) {
    // The resource's saturation boost; kept within the adjustment's range.
    copy.saturation = std::clamp(copy.saturation + cm.gridAdjust[kSaturationBoost], -50, 50);
  }
  ColourAdjustment* adjust = nullptr;
  if (const int32_t s = ColourAdjustBuild(&copy, 3, &adjust); s != 0) return s;
  void* line_block = nullptr;
  void* fresh_block = nullptr;
  FastInterpolator* old = nullptr;
  int32_t status = NewBlock(n3 * 4, true, &line_block);
  if (status == 0) {
    status = NewBlock(static_cast<uint32_t>(static_cast<size_t>(n1) * n2 * n3 * lut.channels), false, &fresh_block);
  }
  if (status == 0) status = FastInterpolator::New(ViewOf(lut), &old);
  if (status != 0) {
    ReleaseBlock(fresh_block);
    ReleaseBlock(line_block);
    ColourAdjustFree(adjust);
    return status;
  }
  uint8_t* line = static_cast<uint8_t*>(line_block);
  uint8_t* fresh = static_cast<uint8_t*>(fresh_block);
  for (uint32_t a = 0; a < n1 && status == 0; ++a) {
    for (uint32_t b = 0; b < n2; ++b) {
      for (uint32_t c = 0; c < n3; ++c) {
        line[c * 4 + 1] = lut.breakpoints[0][a];
        line[c * 4 + 2] = lut.breakpoints[1][b];
        line[c * 4 + 3] = lut.breakpoints[2][c];
      }
      // The black corner (first pixel of the first line) and the white corner
      // (last pixel of the last line) stay as they are; the others go
      // through the adjustment on their way into the grid.
      uint32_t first = 0, count = n3;
      if (a == 0 && b == 0) first = 1, count -= 1;
      if (a == n1 - 1 && b == n2 - 1) count -= 1;
      uint8_t* out = fresh + Node(lut, a, b, 0);
      const uint32_t ch = lut.channels;
      if (first) old->Run(kOrderXrgb, first, line, out);
      old->RunAdjusted(*adjust, count, line + first * 4, out + first * ch);
      const uint32_t rest = first + count;
      if (rest < n3) old->Run(kOrderXrgb, n3 - rest, line + rest * 4, out + rest * ch);
    }
  }
  FastInterpolator::Delete(old);
  ReleaseBlock(line_block);
  // A failed release of the adjustment fails the step: the new table is dropped and the record
  // keeps the old one.
  const int32_t freed = ColourAdjustFree(adjust);
  if (status == 0) status = freed;
  if (status != 0) {
    ReleaseBlock(fresh_block);
    return status;
  }
  return ReplaceTable(lut, fresh);
}

int32_t CorrectTableDensity(ColourMatcher& cm) {
  LutRecord& lut = *cm.lut;
  BlackDensityCurves curves;
  if (const int32_t status = BuildBlackDensity(lut.blackA, lut.blackB, &curves); status != 0) return status;
  const size_t bytes = static_cast<size_t>(lut.gridPoints[0]) * lut.gridPoints[1] * lut.gridPoints[2] * lut.channels;
  // The curve is applied to the bytes of all channels, not just black. It is built before the
  // loop, so a failure leaves the table untouched.
  for (size_t i = 0; i < bytes; ++i) lut.table[i] = curves.correction[lut.table[i]];
  return 0;
}

int32_t BuildBlackCurve(ColourMatcher& cm) {
  LutRecord& lut = *cm.lut;
  const GridView grid = ViewOf(lut);
  const int kb = cm.blackChannel;
  uint8_t node[64];
  if (lut.fourthPoints > 1) {
    for (int i = 0; i < 256; ++i) {
      Interpolate4(grid, 0, 0, 0, i, node);
      // Filled from the far end: w = 0 gives entry 255 and w = 255 gives entry 0.
      lut.blackCurve[255 - i] = node[kb];
    }
    return 0;
  }
  for (int i = 0; i < 256; ++i) {
    InterpolatePixel(grid, i, i, i, node);
    uint8_t v = node[kb];
    // Only entry 255 may hold the end value, 0 or, for kind 0, 255. Elsewhere it is moved by one,
    // so a 0 found at level 254 is stored as 1 for a kind other than 0.
    if (i != 255) {
      if (lut.lutKind != 0 && v == 0) v = 1;
      if (lut.lutKind == 0 && v == 255) v = 254;
    }
    lut.blackCurve[i] = v;
  }
  return 0;
}

}  // namespace mordavin
