// The texture overlay stage: a repeating grey tile, steepened by a contrast
// curve, becomes an offset added to all three channels. One input line gives
// one output line.
#include <algorithm>
#include <cstdint>

#include "context.h"
#include "engine.h"
#include "memory.h"
#include "stage_parts.h"
#include "stages.h"

namespace photo {

namespace {

// Turns a stored grey tile into a brightness offset per pixel and adds it to the byte lines pulled
// from the producer. BuildTextureStage finds the engine's tile, fills the texture record and has
// TextureSetup prepare the contrast table before the stage is linked. Begin clips the rectangle
// and passes it on; Produce then fetches one line, works out its image row from the number of
// lines delivered, and writes the overlay into the next slot. The clipped rectangle and the slot
// counter carry over between calls, so Begin must come before FirstLine, and FirstLine before
// NextLine.
constexpr int32_t kMaxSlots = 2;
constexpr int32_t kPivot = 187;
// A table value of 220 or 221 gives offset 0. At strength 20 a tile pixel equal to the pivot maps
// to 186, so it darkens by 17: (186 - 220) >> 1.
constexpr int32_t kBase = 220;

struct TextureStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  LineSlots<kMaxSlots> slots;
  TextureRecord texture;
  int32_t width, height;
  int32_t x0, sx0, sy0, sx1, sy1;
};

TextureStage* Texture(void* p) { return static_cast<TextureStage*>(p); }

}  // namespace

void ContrastCurve(int32_t strength, int32_t pivot, uint8_t table[256]) {
  const int64_t e = (int64_t{strength} * 1024) / 100;
  // Strength must stay below 100, where the divisor reaches zero. For strength 20, e = 204 and h =
  // 1048576 / 820 = 1278.
  const int64_t h = 1048576 / (1024 - e);  // the slope, 1 / (1 - strength / 100), in 1/1024
  // With pivot 187 this is -47610, so entry 187 becomes (238986 - 47610) / 1024 = 186, while entry
  // 255 comes to 271 and is clamped.
  const int64_t base = -((pivot * e * h) / 1024);
  for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::clamp<int64_t>((i * h + base) / 1024, 0, 255));
}

int32_t TextureStrength(int32_t level) { return level == 0 ? 20 : level == 5 ? 40 : 60; }

void TextureSetup(TextureRecord* t) {
  t->tile_width = t->tile_height = t->kind == 0 ? 256 : 128;
  ContrastCurve(t->strength, t->pivot, t->table);
}

void TextureLine(int32_t x, int32_t y, int32_t n, const uint8_t* in, uint8_t* out, const TextureRecord& t) {
  // The tile is anchored at the image origin, not at the rectangle, so separately rendered
  // rectangles join without a seam. Neither x nor y may be negative, as % would then give a
  // negative index.
  const uint8_t* row = t.pixels + static_cast<ptrdiff_t>(t.tile_width) * (y % t.tile_height);
  int32_t column = x % t.tile_width;
  for (int32_t k = 0; k < n; ++k, in += 3, out += 3) {
    // From -110 up to +17: the base lies above the pivot.
    const int32_t offset = (t.table[row[column]] - t.base) >> 1;
    if (++column == t.tile_width) column = 0;
    out[0] = static_cast<uint8_t>(std::clamp(in[0] + offset, 0, 255));
    out[1] = static_cast<uint8_t>(std::clamp(in[1] + offset, 0, 255));
    out[2] = static_cast<uint8_t>(std::clamp(in[2] + offset, 0, 255));
  }
}

namespace {

int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TextureStage* s = Texture(p);
  s->x0 = x0;
  s->sx0 = x0, s->sy0 = y0, s->sx1 = x1, s->sy1 = y1;
  GrowInside(s->width, s->height, 0, &s->sx0, &s->sy0, &s->sx1, &s->sy1);
  return s->upstream.table->begin(s->upstream.producer, s->sx0, s->sy0, s->sx1, s->sy1);
}

int32_t Produce(TextureStage* s, bool first, uint8_t** bytes, int32_t** values) {
  uint8_t* in = nullptr;
  const StageLink& up = s->upstream;
  if (int32_t status = first ? up.table->first_line(up.producer, &in, nullptr)
                             : up.table->next_line(up.producer, &in, nullptr);
      status != kCorrectionOk)
    return status;
  if (first) s->slots.produced = 0;
  // Must be read after the reset and before Next advances the counter. With sy0 = 130 and a
  // 128-pixel tile, the first line uses tile row 2.
  const int32_t row = s->sy0 + s->slots.produced;  // the image row this line shows
  const SlotLines made = s->slots.Next(true, false);
  TextureLine(s->sx0, row, s->sx1 - s->sx0 + 1, in, made.bytes, s->texture);
  if (bytes) *bytes = made.bytes + 3 * (s->x0 - s->sx0);
  if (values) *values = nullptr;  // byte lines only
  return kCorrectionOk;
}

int32_t FirstLine(void* p, uint8_t** bytes, int32_t** values) { return Produce(Texture(p), true, bytes, values); }
int32_t NextLine(void* p, uint8_t** bytes, int32_t** values) { return Produce(Texture(p), false, bytes, values); }

// The tile belongs to the engine; only the stage's own memory goes.
void Free(TextureStage* s) {
  s->slots.Free();
  DeleteObject(s);
}

int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  TextureStage* s = Texture(p);
  return MarginInputRect(s->upstream, s->width, s->height, 0, x0, y0, x1, y1);
}

int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  TextureStage* s = Texture(p);
  // Maps the caller's values in place, so unlike MarginOutputRect it may have changed them even
  // when the answer is -1.
  s->upstream.table->output_rect(s->upstream.producer, x0, y0, x1, y1);
  const CorrectionContext& c = *s->context;
  if (*x0 < -c.margin_before || *y0 < -c.margin_before || *x1 > s->width - 1 + c.margin_after ||
      *y1 > s->height - 1 + c.margin_after)
    return -1;
  return kCorrectionOk;
}

const StageTable kTextureTable{Begin, FirstLine, NextLine, DestroyStage<TextureStage, Free>, InputRect, OutputRect};

}  // namespace

namespace {

// The engine holds effect 2's tiles in slots 0-2 by natural factor and
// effect 3's in slot 1; a context whose effect differs from the engine's
// finds no tile of its own there.
const TileSlot* TextureTileFor(const CorrectionContext& c) {
  const CorrectionEngine& e = *c.engine;
  // Slot 1 serves both effects, so without this test a tile of the other effect could be taken.
  if (e.settings.effect != c.effect) return nullptr;
  const TileSlot* slot = nullptr;
  int id = 0;
  if (c.effect == 2 && c.natural_factor >= 1 && c.natural_factor <= 3) {
    slot = &e.tiles[c.natural_factor - 1];
    id = 4 - c.natural_factor;
  } else if (c.effect == 3) {
    slot = &e.tiles[1];
    id = 4;
  }
  if (!slot || !slot->data || slot->size < TileBytes(id)) return nullptr;
  return slot;
}

}  // namespace

int32_t BuildTextureStage(CorrectionContext* c, StageLink* consumer, int32_t lines, int32_t, StageLink** upstream) {
  const TileSlot* tile = TextureTileFor(*c);
  if (!tile) return kTextureMissing;
  TextureStage* s = NewStage<TextureStage>(c);
  if (!s) return kOutOfMemory;
  if (!s->slots.Alloc(lines, static_cast<size_t>(s->width) * 3 + 22, 0)) {
    Free(s);
    return kOutOfMemory;
  }
  TextureRecord& t = s->texture;
  t.kind = c->effect == 2 ? 1 : 0;
  t.strength = TextureStrength(c->level);
  t.pivot = kPivot;
  t.base = kBase;
  t.pixels = tile->data + kTileHeaderBytes;
  // Needs kind, strength and pivot set first, since the tile size and the table are derived from
  // them.
  TextureSetup(&t);
  return LinkStage(s, &kTextureTable, consumer, upstream);
}

}  // namespace photo
