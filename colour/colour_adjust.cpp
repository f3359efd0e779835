#include "colour_adjust.h"

#include <algorithm>
#include <cstring>

#include "fixed_log.h"
#include "mem_block.h"
#include "setup_option.h"

namespace mordavin {
namespace {

int32_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }

// The cubic terms use 64-bit products: with both brightness and contrast far
// from 0 a 32-bit product would wrap; the clamp that follows gives 0 or 255.
constexpr int64_t kCubicScale = 6553600;  // 100 * 65536

void ApplyBrightness(int32_t b, int32_t* L) {
  if (b > 0) {
    const int64_t u = 10000 / (100 - b);
    const int64_t k = (256 * (300 - u)) / (2 * u);
    const int64_t A = (65536 * u) / (3 * (k - 256) * (k - 256));
    for (int j = 0; j < 256; ++j) {
      const int64_t x = L[j];
      L[j] = static_cast<int32_t>(j < k ? (u * x) / 100 : 256 + (A * (x - 256) * (x - 256) * (x - 256)) / kCubicScale);
    }
  } else if (b < 0) {
    const int64_t u = 10000 / (b + 100);
    const int64_t k = (768 * (u - 100)) / (2 * u);
    const int64_t A = (65536 * u) / (3 * k * k);
    for (int j = 0; j < 256; ++j) {
      const int64_t x = L[j];
      L[j] = static_cast<int32_t>(j < k ? (A * x * x * x) / kCubicScale : (u * (x - 256) + 25600) / 100);
    }
  } else {
    return;
  }
  for (int j = 0; j < 256; ++j) L[j] = Clamp255(L[j]);
}

void ApplyContrast(int32_t t, int32_t* L) {
  if (t < 0) {
    for (int j = 0; j < 256; ++j) L[j] = static_cast<int32_t>(((t + 100) * (int64_t{L[j]} - 128) + 12800) / 100);
  } else if (t > 0) {
    const int64_t u = 10000 / (100 - t);
    const int64_t v = (384 * (u - 100)) / (2 * u);
    const int64_t w = (128 * (u + 300)) / (2 * u);
    const int64_t A = (65536 * u) / (3 * v * v);
    const int64_t B = (65536 * u) / (3 * (w - 256) * (w - 256));
    for (int j = 0; j < 256; ++j) {
      const int64_t x = L[j];
      if (j < v) {
        L[j] = static_cast<int32_t>((A * x * x * x) / kCubicScale);
      } else if (j < w) {
        L[j] = static_cast<int32_t>((u * (x - 128) + 12800) / 100);
      } else {
        L[j] = static_cast<int32_t>(256 + (B * (x - 256) * (x - 256) * (x - 256)) / kCubicScale);
      }
    }
  } else {
    return;
  }
  for (int j = 0; j < 256; ++j) L[j] = Clamp255(L[j]);
}

// Start of the three 256-byte tables in a tone block, or null when the block
// does not hold them whole.
const uint8_t* ToneTables(ByteView block) {
  size_t start = 0;
  if (block.Has(0, 4) && std::memcmp(block.data, "TUNA", 4) == 0) {
    if (!block.Has(100, 4)) return nullptr;
    start = block.U32Le(100);
  }
  return block.Has(start, 3 * 256) ? block.data + start : nullptr;
}

}  // namespace

int32_t ColourAdjustBuild(const ColourSetup* setup, int colour_type, ColourAdjustment** out) {
  ColourAdjustment* adj = nullptr;
  if (const int32_t status = NewObject(&adj, false); status != 0) return status;
  adj->block = adj;
  auto fail = [&](int32_t status) {
    ReleaseBlock(adj);
    return status;
  };

  switch (colour_type) {
    case 1: adj->offsets[0] = 0, adj->offsets[1] = 1, adj->offsets[2] = 2, adj->stride = 3; break;
    case 2: adj->offsets[0] = 2, adj->offsets[1] = 1, adj->offsets[2] = 0, adj->stride = 3; break;
    case 3: adj->offsets[0] = 1, adj->offsets[1] = 2, adj->offsets[2] = 3, adj->stride = 4; break;
    case 7: adj->offsets[0] = 0, adj->offsets[1] = 1, adj->offsets[2] = 2, adj->stride = 4; break;
    default: return fail(515);
  }

  int32_t gamma = 150;
  const void* tone = nullptr;
  const uint8_t* tables = nullptr;
  if (setup->options != nullptr) {
    if (const void* g = FindSetupOption(kOptionGamma, setup->options)) {
      std::memcpy(&gamma, g, sizeof gamma);
      if (gamma == 0) gamma = 150;
    }
    tone = FindSetupOption(kOptionToneTable, setup->options);
  }

  const int32_t values[6] = {setup->brightness, setup->contrast, setup->saturation,
                             setup->offset1,    setup->offset2,  setup->offset3};
  if (setup->reserved0 != 0) return fail(513);
  for (int32_t v : values) {
    if (v < -50 || v > 50) return fail(513);
  }
  if (gamma < 100 || gamma > 300) return fail(514);
  // The tone file's bytes: tables that lie past its end make it unusable.
  if (tone != nullptr && (tables = ToneTables(OptionBytes(tone))) == nullptr) return fail(768);

  int32_t L[256];
  for (int j = 0; j < 256; ++j) L[j] = j;
  ApplyBrightness(setup->brightness, L);
  ApplyContrast(setup->contrast, L);

  const int32_t channel_offset[3] = {setup->offset1, setup->offset2, setup->offset3};
  for (int j = 0; j < 256; ++j) {
    const int32_t d = gamma == 150 ? 0 : PowerCurveLevel(j, gamma) - PowerCurveLevel(j, 150);
    for (int k = 0; k < 3; ++k) adj->curves[k][j] = Clamp255(int64_t{L[j]} + d + channel_offset[k]);
  }
  // Three-tap smoothing in place: entry j sees the already smoothed j - 1.
  for (int j = 1; j <= 253; ++j) {
    for (int k = 0; k < 3; ++k) {
      int32_t* c = adj->curves[k];
      c[j] = (c[j - 1] + c[j] + c[j + 1]) / 3;
    }
  }
  if (tables != nullptr) {
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 256; ++j) adj->curves[k][j] = tables[k * 256 + adj->curves[k][j]];
    }
  }
  adj->saturation = setup->saturation;
  const uint32_t factors[2] = {static_cast<uint32_t>(100 + adj->saturation),
                               static_cast<uint32_t>(100 + (80 * adj->saturation) / 100)};
  for (int f = 0; f < 2; ++f) {
    for (uint32_t d = 0; d < 256; ++d) adj->spread[f][d] = static_cast<uint16_t>(d * factors[f] / 100);
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 384; ++j) adj->lookup[k][j] = static_cast<uint8_t>(adj->curves[k][j < 255 ? j : 255]);
  }
  *out = adj;
  return 0;
}

int32_t ColourAdjustApply(const ColourAdjustment* adjust, uint32_t count, const uint8_t* src, uint8_t* dst) {
  if (adjust == nullptr) return 258;
  const int32_t s = adjust->saturation;
  // The factor when the smallest channel is the first or second, and when it
  // is the third.
  const int32_t f12 = 100 + s, f3 = 100 + (80 * s) / 100;
  const int o0 = adjust->offsets[0], o1 = adjust->offsets[1], o2 = adjust->offsets[2];
  const int32_t *k0 = adjust->curves[0], *k1 = adjust->curves[1], *k2 = adjust->curves[2];
  const int stride = adjust->stride;
  for (uint32_t i = 0; i < count; ++i, src += stride, dst += stride) {
    int32_t c0 = src[o0], c1 = src[o1], c2 = src[o2];
    if (s != 0) {
      // The smallest channel, the first of tied ones, moves by 0; so do all
      // three when they are equal. Only the factor depends on which it is:
      // the third is the smallest when it is below both others.
      const int32_t m01 = c0 < c1 ? c0 : c1;
      const int32_t m = c2 < m01 ? c2 : m01;
      const int32_t f = c2 < m01 ? f3 : f12;
      // Never negative (f is at least 50): unsigned, so the division by 100
      // is a plain multiply.
      const uint32_t uf = static_cast<uint32_t>(f);
      c0 = std::min<int32_t>(255, m + static_cast<int32_t>(static_cast<uint32_t>(c0 - m) * uf / 100));
      c1 = std::min<int32_t>(255, m + static_cast<int32_t>(static_cast<uint32_t>(c1 - m) * uf / 100));
      c2 = std::min<int32_t>(255, m + static_cast<int32_t>(static_cast<uint32_t>(c2 - m) * uf / 100));
    }
    dst[o0] = static_cast<uint8_t>(k0[c0]);
    dst[o1] = static_cast<uint8_t>(k1[c1]);
    dst[o2] = static_cast<uint8_t>(k2[c2]);
  }
  return 0;
}

int32_t ColourAdjustFree(ColourAdjustment* adjust) { return adjust ? ReleaseBlock(adjust->block) : 0; }

}  // namespace mordavin
