// Parts every line stage is built from: its object with the image size, the
// lines it has handed its consumer, and its place in the chain.
//
// The line slots: one slot per line the consumer keeps at once, each with a
// byte line and a value line. A new line reuses the oldest slot, so a
// delivered line lives as long as the stage contract promises.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "context.h"
#include "memory.h"
#include "stage.h"

namespace photo {

// The two forms of one delivered line; a form the consumer did not ask for
// is null.
struct SlotLines {
  uint8_t* bytes;
  int32_t* values;
};

// A plain member of a stage object (zero-filled by NewObject, freed by hand).
template <int32_t kMaxSlots>
struct LineSlots {
  int32_t lines;     // slots in use: the consumer's lines count, clamped
  int32_t produced;  // lines delivered since the rectangle's first line
  Block bytes[kMaxSlots];
  Block values[kMaxSlots];

  // Takes the slots, zero-filled; false when the system has no memory. What
  // was taken before the failure stays for Free. A value size of 0: a stage
  // that offers byte lines only.
  bool Alloc(int32_t wanted_lines, size_t byte_size, size_t value_size) {
    lines = std::clamp(wanted_lines, 1, kMaxSlots);
    for (int32_t i = 0; i < lines; ++i) {
      bytes[i] = AllocBlock(byte_size, true);
      if (value_size) values[i] = AllocBlock(value_size, true);
      if (!bytes[i].data || (value_size && !values[i].data)) return false;
    }
    return true;
  }

  void Free() {
    for (int32_t i = 0; i < kMaxSlots; ++i) {
      FreeBlock(bytes[i]);
      FreeBlock(values[i]);
    }
  }

  // The slot of the next line, in the forms the consumer asks for.
  SlotLines Next(bool want_bytes, bool want_values) {
    const int32_t slot = produced % lines;
    ++produced;
    return {want_bytes ? static_cast<uint8_t*>(bytes[slot].data) : nullptr,
            want_values ? static_cast<int32_t*>(values[slot].data) : nullptr};
  }
};

// Hands the consumer a made line from pixel `column` on, in the forms it
// asked for.
inline void Deliver(SlotLines made, int32_t column, uint8_t** bytes, int32_t** values) {
  if (bytes) *bytes = made.bytes + 3 * column;
  if (values) *values = made.values + 3 * column;
}

// A new stage object for the context's input image; null when the system has
// no memory. `Stage` has the members `context`, `width` and `height`.
template <class Stage>
Stage* NewStage(CorrectionContext* c) {
  Stage* s = NewObject<Stage>();
  if (!s) return nullptr;
  s->context = c;
  s->width = c->input.width;
  s->height = c->input.height;
  return s;
}

// Puts a built stage in the chain: its consumer pulls from it, and its own
// link is the one its producer's constructor fills.
template <class Stage>
int32_t LinkStage(Stage* s, const StageTable* table, StageLink* consumer, StageLink** upstream) {
  consumer->producer = s;
  consumer->table = table;
  *upstream = &s->upstream;
  return kCorrectionOk;
}

}  // namespace photo
