// The library's exports: stdcall functions over the colour-matching handle.
#include "colour_matcher.h"
#include "halftone_object.h"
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

int32_t WINAPI HalftoneNew(const HalftoneSetup* setup, const LutPair* luts, int flag, int* first,
                           HalftoneObject** out) {
  return mordavin::HalftoneObjectNew(setup, luts, flag, first, out);
}

// As with CmSetResource, reads are bounded only by the lengths that the
// resource's own format states; HalftoneSetResourceSized takes the size.
int32_t WINAPI HalftoneSetResource(HalftoneObject* h, const void* bytes, int* next) {
  return mordavin::HalftoneObjectSetResource(h, mordavin::ByteView::Unbounded(bytes), next);
}

int32_t WINAPI HalftoneSetResourceSized(HalftoneObject* h, const void* bytes, uint32_t size, int* next) {
  return mordavin::HalftoneObjectSetResource(h, mordavin::ByteView(bytes, bytes ? size : 0), next);
}

int32_t WINAPI Halftone(HalftoneObject* h, const uint8_t* const* inputs, uint8_t* const* outputs, int plane_stride,
                        int bit_phase, int width, int x_offset, int line_count, int line, int, int extension) {
  const mordavin::HalftoneLines lines{inputs, outputs, plane_stride, bit_phase, width,
                                      x_offset, line_count, line, extension};
  return mordavin::HalftoneObjectLines(h, lines);
}

int32_t WINAPI HalftoneDelete(HalftoneObject* h) { return mordavin::HalftoneObjectDelete(h); }

}  // extern "C"
