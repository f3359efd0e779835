// Exports of the colour-matching and halftoning library Mordavin. The library
// is loaded at run time and bound by ordinal; this header gives the callers
// the functions' types and the ordinals.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "records/colour_records.h"

extern "C" {

struct ColourMatcher;  // opaque handle of a colour-matching object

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

typedef int32_t(WINAPI* CmNewFn)(const ColourSetup*, const HalftoneSetup*, int, int*, ColourMatcher**);
typedef int32_t(WINAPI* CmSetResourceFn)(ColourMatcher*, const void*, int*);
typedef int32_t(WINAPI* CmSetResourceSizedFn)(ColourMatcher*, const void*, uint32_t, int*);
typedef int32_t(WINAPI* CmDeleteFn)(ColourMatcher*);
typedef LutRecord*(WINAPI* CmGetLutFn)(ColourMatcher*);

}  // extern "C"

namespace mordavin_ordinal {
constexpr int kCmNew = 1;
constexpr int kCmSetResource = 2;
constexpr int kCmDelete = 3;
constexpr int kCmGetLut = 4;
constexpr int kCmSetResourceSized = 17;
}  // namespace mordavin_ordinal
