// The recording colour library: see colour_recorder.h.
#include <cstring>

#include "colour_recorder.h"
#include "mordavin.h"
#include "platform/win32.h"

namespace {

// Every entry point writes here, and GetRecorderState hands out the same object, so a caller both
// scripts the replies (statuses, fail_at counts, chains) and reads the recording. No entry point
// clears it: counts run on across objects.
RecorderState g_state;
LutRecord g_luts[2];
// Only the addresses matter: they serve as handles, and RecCmNew alternates between the two so
// that two live matchers can be told apart.
int g_cm_slots[2];
int g_halftone_slot;
int g_set_in_object;  // CmSetResource calls since the last CmNew

int PixelBytes(int pixel_kind) {
  switch (pixel_kind) {
    case 0: return 1;
    case 3: case 4: case 7: return 4;
  }
  return 3;
}

void Fetched(int number, uint32_t size) {
  // Entries past the thirty-second are dropped without a sign; the set-call counters still count
  // them.
  if (g_state.fetched_count < 32) {
    g_state.fetched[g_state.fetched_count] = number;
    g_state.fetched_size[g_state.fetched_count++] = size;
  }
}

}  // namespace

extern "C" {

RecorderState* WINAPI GetRecorderState() { return &g_state; }

int32_t WINAPI RecCmNew(const ColourSetup* colour, const HalftoneSetup* halftone, int, int* next, ColourMatcher** out) {
  const int i = g_state.cm_new_calls++;
  // Only the first two setups are kept, while the halftone setup below is overwritten by every
  // call.
  if (i < 2) g_state.colour[i] = *colour;
  g_state.halftone = *halftone;
  const SetupOptionList* list = colour->options;
  // -1 marks a null list, distinct from an empty one with count 0. The count is stored in full
  // even though only the first six entries are examined.
  g_state.option_count = list ? list->count : -1;
  for (int k = 0; list && k < list->count && k < 6; ++k) {
    const SetupOption& o = list->entries[k];
    g_state.option_tags[k] = o.tag;
    if (o.tag == kOptionInkCommand && o.value) {
      std::memcpy(g_state.ink_command, o.value, 16);
      g_state.ink_command_present = 1;
    }
    if (o.tag == kOptionGamma) std::memcpy(&g_state.gamma, o.value, 4);
    if (o.tag == kOptionToneTable) g_state.tone_first = *static_cast<const uint8_t*>(o.value);
    if (o.tag == kOptionCalibration) g_state.calibration_first = *static_cast<const uint8_t*>(o.value);
  }
  // A scripted failure comes after the recording but before the outputs, so next and out stay
  // untouched and the chain position is not reset.
  if (g_state.cm_new_status != 0) return g_state.cm_new_status;
  g_set_in_object = 0;
  *next = g_state.cm_chain[0];
  *out = reinterpret_cast<ColourMatcher*>(&g_cm_slots[i & 1]);
  return 0;
}

int32_t WINAPI RecCmSetResource(ColourMatcher*, const void*, int* next) {
  ++g_state.unsized_calls;
  *next = -1;
  return 0;
}

int32_t WINAPI RecCmSetResourceSized(ColourMatcher*, const void* bytes, uint32_t size, int* next) {
  const int n = ++g_state.cm_set_calls;
  // Two counters: n runs over all matchers and is compared with cm_set_fail_at, while in_object
  // restarts with each successful RecCmNew and walks cm_chain. RecCmNew gave entry 0, so the first
  // call answers entry 1 and the fourth answers -1, the end.
  const int in_object = ++g_set_in_object;
  // A resource is identified by its first byte; null bytes are logged as -1.
  Fetched(bytes ? static_cast<const uint8_t*>(bytes)[0] : -1, size);
  if (n == g_state.cm_set_fail_at) return g_state.cm_set_status;
  *next = in_object < 4 ? g_state.cm_chain[in_object] : -1;
  return 0;
}

int32_t WINAPI RecCmDelete(ColourMatcher*) {
  ++g_state.cm_delete_calls;
  return 0;
}

LutRecord* WINAPI RecCmGetLut(ColourMatcher* cm) {
  ++g_state.cm_get_calls;
  return &g_luts[reinterpret_cast<int*>(cm) == &g_cm_slots[0] ? 0 : 1];
}

int32_t WINAPI RecHalftoneNew(const HalftoneSetup* setup, const LutPair* luts, int, int* first, HalftoneObject** out) {
  ++g_state.halftone_new_calls;
  g_state.halftone = *setup;
  g_state.luts[0] = luts->first, g_state.luts[1] = luts->second;
  g_state.bytes_per_pixel = PixelBytes(setup->pixelKind);
  *out = reinterpret_cast<HalftoneObject*>(&g_halftone_slot);  // also on failure, as a careless library might
  if (g_state.halftone_new_status != 0) return g_state.halftone_new_status;
  *first = g_state.halftone_chain[0];
  return 0;
}

int32_t WINAPI RecHalftoneSetResource(HalftoneObject*, const void*, int* next) {
  ++g_state.unsized_calls;
  *next = -1;
  return 0;
}

int32_t WINAPI RecHalftoneSetResourceSized(HalftoneObject*, const void* bytes, uint32_t size, int* next) {
  // Here one counter serves as the chain index for the whole recording; RecHalftoneNew does not
  // restart it.
  const int n = ++g_state.halftone_set_calls;
  Fetched(bytes ? static_cast<const uint8_t*>(bytes)[0] : -1, size);
  *next = n < 4 ? g_state.halftone_chain[n] : -1;
  return 0;
}

int32_t WINAPI RecHalftone(HalftoneObject*, const uint8_t* const* inputs, uint8_t* const* outputs, int plane_stride,
                           int bit_phase, int width, int x_offset, int line_count, int line, int, int) {
  const int n = ++g_state.halftone_calls;
  g_state.plane_stride = plane_stride, g_state.bit_phase = bit_phase, g_state.width = width;
  g_state.x_offset = x_offset, g_state.line_count = line_count, g_state.first_line = line;
  g_state.selectors_given = inputs[2] != nullptr;
  if (n == g_state.halftone_fail_at) return g_state.halftone_status;
  const int bpp = g_state.bytes_per_pixel;
  // Two-bit dots are codes of two bits, the phase counted in codes; a dark
  // pixel's code is 3.
  const int bits = g_state.halftone.bitsPerDot == 2 ? 2 : 1;
  const uint8_t mask = bits == 2 ? 0xC0 : 0x80;
  for (int j = 0; j < line_count; ++j) {
    const uint8_t* px = inputs[j];
    const uint8_t* sel = inputs[2 + j];
    for (int x = 0; x < width; ++x) {
      // A dot is dark when the pixel's first byte is below 128. Plane 0 takes every dark dot;
      // planes 1 and 2 split them by selector, and stay clear without one.
      const bool dark = px[x * bpp] < 128;
      const int planes[3] = {dark, dark && sel && sel[x] == 1, dark && sel && sel[x] != 1};
      // With two-bit dots, phase 1 and x 2 give bit 6: byte 0, mask 0xC0 >> 6 = 0x03. Bits outside
      // the width keep their old value.
      const int bit = (bit_phase + x) * bits;
      for (int k = 0; k < 3; ++k) {
        // With a zero stride the planes would share one address and overwrite plane 0.
        if (k > 0 && plane_stride == 0) break;
        uint8_t* out = outputs[j] + static_cast<size_t>(k) * plane_stride + bit / 8;
        if (planes[k]) {
          *out |= static_cast<uint8_t>(mask >> (bit & 7));
        } else {
          *out &= static_cast<uint8_t>(~(mask >> (bit & 7)));
        }
      }
    }
  }
  return 0;
}

int32_t WINAPI RecHalftoneDelete(HalftoneObject*) {
  ++g_state.halftone_delete_calls;
  return 0;
}

}  // extern "C"
