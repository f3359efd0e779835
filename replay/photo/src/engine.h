// The correction engine: what all images of one page source share.
#pragma once

#include <cstdint>

#include "memory.h"
#include "photo/correction.h"
#include "settings.h"

namespace photo {

// A texture tile of the data library, locked while the engine is open.
struct TileSlot {
  HGLOBAL resource;
  const uint8_t* data;
  uint32_t size;
};

// How the engine reaches the data library's resources. The engine's calls use
// the system's resource calls; tests give a module of their own.
struct TileLoader {
  // Loads and locks resource `id` of kCorrectionResourceType; false when absent.
  bool (*load)(HMODULE module, int id, TileSlot* slot);
  void (*release)(TileSlot* slot);
};
const TileLoader& SystemTileLoader();

// Header and pixels of a tile: an 8-bit BMP file image whose pixels follow a
// 1078-byte header (file header, info header, 256-colour palette).
inline constexpr uint32_t kTileHeaderBytes = 1078;
inline constexpr int32_t TileSide(int id) { return id == 4 ? 256 : 128; }
inline constexpr uint32_t TileBytes(int id) {
  return kTileHeaderBytes + static_cast<uint32_t>(TileSide(id) * TileSide(id));
}

struct LumaTables {
  uint32_t r[256];  // 38 i
  uint32_t g[256];  // 76 i
  uint32_t b[256];  // 14 i
  // (38 R + 76 G + 14 B) >> 7
  uint32_t Luma(uint8_t red, uint8_t green, uint8_t blue) const { return (r[red] + g[green] + b[blue]) >> 7; }
};

// Tables k of i * ck, i = 0..255, coefficients in 1/1024.
struct EnlargementTaps {
  int32_t count;  // 2 or 4
  int32_t coefficient[4];
  int32_t table[4][256];
};

struct CorrectionEngine {
  HGLOBAL self;
  int32_t correction_mode;
  int32_t resize_mode;
  CorrectionSettings settings;
  CorrectionParams params;
  CurveParams curves;
  Block luma_block;
  const LumaTables* luma;
  Block taps_block[2];  // factor 2, factor 3
  TileSlot tiles[3];
  const TileLoader* loader;
};

// Creates the engine with the given resource access; the checks of
// CorrectionOpenEngine have passed.
int32_t CreateEngine(int32_t correctionMode, int32_t resizeMode, const CorrectionSettings* settings,
                     HMODULE dataModule, const TileLoader& loader, CorrectionEngine** out);
void DestroyEngine(CorrectionEngine* engine);

// The factor's tap tables (2 or 3), built on first request; kOutOfMemory
// when they cannot be allocated, kBadArgument for another factor.
int32_t GetEnlargementTaps(CorrectionEngine* engine, int32_t factor, const EnlargementTaps** taps);

}  // namespace photo
