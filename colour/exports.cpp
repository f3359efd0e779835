// The library's exports: stdcall functions over the colour-matching handle.
#include "colour_matcher.h"
#include "mordavin.h"

extern "C" {

int32_t WINAPI CmNew(const ColourSetup* colour, const HalftoneSetup* halftone, int, int* next, ColourMatcher** out) {
  return mordavin::ColourMatcherNew(colour, halftone, next, out);
}

// Without the resource's size, reads are bounded only by the lengths that the
// resource's own format states; callers that know the size (every caller
// that got the bytes from a resource module does) use CmSetResourceSized.
int32_t WINAPI CmSetResource(ColourMatcher* cm, const void* bytes, int* next) {
  return mordavin::ColourMatcherSetResource(cm, mordavin::ByteView::Unbounded(bytes), next);
}

// CmSetResource with the byte count of the resource: no read goes past it.
int32_t WINAPI CmSetResourceSized(ColourMatcher* cm, const void* bytes, uint32_t size, int* next) {
  return mordavin::ColourMatcherSetResource(cm, mordavin::ByteView(bytes, bytes ? size : 0), next);
}

int32_t WINAPI CmDelete(ColourMatcher* cm) { return mordavin::ColourMatcherDelete(cm); }

LutRecord* WINAPI CmGetLut(ColourMatcher* cm) { return cm ? cm->lut : nullptr; }

}  // extern "C"
