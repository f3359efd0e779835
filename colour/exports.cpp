// The library's exports: stdcall functions over the colour-matching handle.
#include "colour_matcher.h"
#include "mordavin.h"

extern "C" {

int32_t WINAPI CmNew(const ColourSetup* colour, const HalftoneSetup* halftone, int, int* next, ColourMatcher** out) {
  return mordavin::ColourMatcherNew(colour, halftone, next, out);
}

// The caller does not pass the resource's size: reads are bounded by the
// lengths that the resource's own format states.
int32_t WINAPI CmSetResource(ColourMatcher* cm, const void* bytes, int* next) {
  return mordavin::ColourMatcherSetResource(cm, mordavin::ByteView::Unbounded(bytes), next);
}

int32_t WINAPI CmDelete(ColourMatcher* cm) { return mordavin::ColourMatcherDelete(cm); }

LutRecord* WINAPI CmGetLut(ColourMatcher* cm) { return cm ? cm->lut : nullptr; }

}  // extern "C"
