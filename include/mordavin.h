// Exports of the colour-matching and halftoning library Mordavin. The library
// is loaded at run time and bound by ordinal; this header gives the callers
// the functions' types and the ordinals.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "records/colour_records.h"

extern "C" {

struct ColourMatcher;   // opaque handle of a colour-matching object
struct HalftoneObject;  // opaque handle of a halftone object

// Result of every Cm* and Halftone* export (callers test the low 16 bits).
enum ColourStatus : int32_t {
  kColourOk = 0,
  kColourAdjustApplyFailed = 1,
  kColourAllocFailed = 257,
  kColourLockFailed = 258,
  kColourUnlockFailed = 259,
  kColourFreeFailed = 260,
  kColourUnsupported = 512,
  kColourBadSetup = 513,
  kColourMissingLut = 514,
  kColourBadFlag = 515,
  kColourLineTooWide = 518,
  kColourBadExtension = 523,
  kColourBadResource = 768,
  kColourCalibrationVersion = 1025,
  kColourCalibrationHeader = 1026,
};

int32_t WINAPI CmNew(const ColourSetup* colour, const HalftoneSetup* halftone, int reserved, int* next,
                     ColourMatcher** out);
int32_t WINAPI CmSetResource(ColourMatcher* cm, const void* bytes, int* next);
// The same with the resource's byte count, so that no read passes its end.
int32_t WINAPI CmSetResourceSized(ColourMatcher* cm, const void* bytes, uint32_t size, int* next);
int32_t WINAPI CmDelete(ColourMatcher* cm);
LutRecord* WINAPI CmGetLut(ColourMatcher* cm);

// The halftone object: made from the page's set-up and LUT records, fed the
// resources it asks for until it answers -1, then given line pairs.
int32_t WINAPI HalftoneNew(const HalftoneSetup* setup, const LutPair* luts, int flag, int* first,
                           HalftoneObject** out);
int32_t WINAPI HalftoneSetResource(HalftoneObject* h, const void* bytes, int* next);
// The same with the resource's byte count, so that no read passes its end.
int32_t WINAPI HalftoneSetResourceSized(HalftoneObject* h, const void* bytes, uint32_t size, int* next);
// inputs: pixels of lines 0 and 1, then their selector bytes; outputs: the
// first output byte of lines 0 and 1. The tenth argument is not read.
int32_t WINAPI Halftone(HalftoneObject* h, const uint8_t* const* inputs, uint8_t* const* outputs, int plane_stride,
                        int bit_phase, int width, int x_offset, int line_count, int line, int unused, int extension);
int32_t WINAPI HalftoneDelete(HalftoneObject* h);

typedef int32_t(WINAPI* CmNewFn)(const ColourSetup*, const HalftoneSetup*, int, int*, ColourMatcher**);
typedef int32_t(WINAPI* CmSetResourceFn)(ColourMatcher*, const void*, int*);
typedef int32_t(WINAPI* CmSetResourceSizedFn)(ColourMatcher*, const void*, uint32_t, int*);
typedef int32_t(WINAPI* CmDeleteFn)(ColourMatcher*);
typedef LutRecord*(WINAPI* CmGetLutFn)(ColourMatcher*);
typedef int32_t(WINAPI* HalftoneNewFn)(const HalftoneSetup*, const LutPair*, int, int*, HalftoneObject**);
typedef int32_t(WINAPI* HalftoneSetResourceFn)(HalftoneObject*, const void*, int*);
typedef int32_t(WINAPI* HalftoneSetResourceSizedFn)(HalftoneObject*, const void*, uint32_t, int*);
typedef int32_t(WINAPI* HalftoneFn)(HalftoneObject*, const uint8_t* const*, uint8_t* const*, int, int, int, int, int,
                                    int, int, int);
typedef int32_t(WINAPI* HalftoneDeleteFn)(HalftoneObject*);

}  // extern "C"

namespace mordavin_ordinal {
constexpr int kCmNew = 1;
constexpr int kCmSetResource = 2;
constexpr int kCmDelete = 3;
constexpr int kCmGetLut = 4;
constexpr int kHalftoneNew = 5;
constexpr int kHalftoneSetResource = 6;
constexpr int kHalftone = 7;
constexpr int kHalftoneDelete = 8;
constexpr int kCmSetResourceSized = 17;
constexpr int kHalftoneSetResourceSized = 19;
}  // namespace mordavin_ordinal
