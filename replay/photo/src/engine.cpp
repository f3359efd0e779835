/*
 * Builds and tears down the state that images share: settings, values derived from them, luma
 * products, texture tiles and tap tables. CreateEngine fills a zeroed object and sets *out only on
 * success; from the first block on, failures go through DestroyEngine, which accepts a half-filled
 * object. Tap tables wait for the first GetEnlargementTaps call for their factor and then last as
 * long as the engine.
 */
#include "engine.h"

namespace photo {

namespace {

// The settings of an engine that only enlarges.
CorrectionSettings DefaultSettings() {
  CorrectionSettings s{};
  s.size = sizeof(CorrectionSettings);
  s.kind = 1;
  s.tone_mode = -1;
  s.effect = -1;
  return s;
}

void ReleaseTiles(CorrectionEngine* e) {
  for (TileSlot& slot : e->tiles) {
    if (slot.resource || slot.data) e->loader->release(&slot);
    slot = TileSlot{};
  }
}

// Loads `id` into `slot`; a resource too short for its tile counts as absent.
bool LoadTile(CorrectionEngine* e, HMODULE module, int id, TileSlot* slot) {
  if (!e->loader->load(module, id, slot)) return false;
  // Tile 4 needs 1078 + 256 * 256 = 66614 bytes, the others 1078 + 128 * 128 = 17462.
  if (!slot->data || slot->size < TileBytes(id)) {
    e->loader->release(slot);
    *slot = TileSlot{};
    return false;
  }
  return true;
}

struct TapRow {
  int32_t c2[2];
  int32_t c3[4];
};

// Coefficients by the engine's effect and level: sharpness sharpens the
// enlargement, every other effect keeps its plain taps.
TapRow TapsFor(const CorrectionSettings& s) {
  // Each c2 pair sums to 512, half the 1024 scale, as in -256 + 768; the c3 rows sum to 1023 or
  // 1024.
  if (s.effect != 0) return {{0, 512}, {-152, 834, 417, -76}};
  switch (s.effect_level) {
    case 5: return {{-256, 768}, {-228, 872, 493, -114}};
    case 10: return {{-384, 896}, {-303, 910, 569, -152}};
    default: return {{-192, 704}, {-152, 834, 417, -76}};
  }
}

}  // namespace

int32_t CreateEngine(int32_t correctionMode, int32_t resizeMode, const CorrectionSettings* settings,
                     HMODULE dataModule, const TileLoader& loader, CorrectionEngine** out) {
  CorrectionEngine* e = NewObject<CorrectionEngine>();
  if (!e) return kOutOfMemory;
  e->loader = &loader;
  e->correction_mode = correctionMode;
  e->resize_mode = resizeMode;
  if (correctionMode == 1) {
    CorrectionSettings copy = *settings;  // the caller's record is only read
    if (int32_t status = ValidateSettings(&copy); status != kCorrectionOk) {
      // The engine holds no other block yet, so freeing the object is enough.
      DeleteObject(e);
      return status;
    }
    e->settings = copy;
  } else {
    e->settings = DefaultSettings();
  }
  DeriveAll(e->settings, &e->params, &e->curves);

  e->luma_block = AllocBlock(sizeof(LumaTables), false);
  if (!e->luma_block.data) {
    DestroyEngine(e);
    return kOutOfMemory;
  }
  auto* luma = static_cast<LumaTables*>(e->luma_block.data);
  // The weights add up to 128, so Luma's shift by 7 maps white to 255 * 128 >> 7 = 255.
  for (uint32_t i = 0; i < 256; ++i) {
    luma->r[i] = 38 * i;
    luma->g[i] = 76 * i;
    luma->b[i] = 14 * i;
  }
  e->luma = luma;

  bool tiles_ok = true;
  if (e->settings.effect == 2) {
    // Slot n serves natural factor n; the finer tiles go with larger factors.
    tiles_ok = LoadTile(e, dataModule, 3, &e->tiles[0]) && LoadTile(e, dataModule, 2, &e->tiles[1]) &&
               LoadTile(e, dataModule, 1, &e->tiles[2]);
  } else if (e->settings.effect == 3) {
    tiles_ok = LoadTile(e, dataModule, 4, &e->tiles[1]);
  }
  // Loading stops at the first missing tile; later slots stay zeroed and are skipped on release.
  if (!tiles_ok) {
    DestroyEngine(e);
    return kTextureMissing;
  }
  *out = e;
  return kCorrectionOk;
}

void DestroyEngine(CorrectionEngine* e) {
  if (!e) return;
  FreeBlock(e->taps_block[0]);
  FreeBlock(e->taps_block[1]);
  FreeBlock(e->luma_block);
  // Must precede DeleteObject: the slots and the loader pointer live in the object's own block.
  ReleaseTiles(e);
  DeleteObject(e);
}

int32_t GetEnlargementTaps(CorrectionEngine* e, int32_t factor, const EnlargementTaps** taps) {
  if (factor != 2 && factor != 3) return kBadArgument;
  Block& block = e->taps_block[factor - 2];
  if (!block.data) {
    Block fresh = AllocBlock(sizeof(EnlargementTaps), true);
    if (!fresh.data) return kOutOfMemory;
    auto* t = static_cast<EnlargementTaps*>(fresh.data);
    const TapRow row = TapsFor(e->settings);
    t->count = factor == 2 ? 2 : 4;
    for (int32_t k = 0; k < t->count; ++k) {
      t->coefficient[k] = factor == 2 ? row.c2[k] : row.c3[k];
      for (int32_t i = 0; i < 256; ++i) t->table[k][i] = i * t->coefficient[k];
    }
    // Stored only once filled; a failed allocation leaves the slot empty, so a later call tries
    // again.
    block = fresh;
  }
  *taps = static_cast<const EnlargementTaps*>(block.data);
  return kCorrectionOk;
}

}  // namespace photo
