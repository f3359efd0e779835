// The photo correction engine's interface inside Tessaril: eleven plain calls
// over two opaque handles, with integer results and no exceptions. The replay
// core is the only caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace photo {

// Results of every call.
enum CorrectionStatus : int32_t {
  kCorrectionOk = 0,
  kBadInputLayout = 4,
  kBadOutputLayout = 6,
  kOutOfMemory = 7,
  kNotSetUp = 10,
  kBadArgument = 11,
  kNullHandle = 12,
  kNullPointer = 13,
  kWrongState = 14,
  kResolutionNotSupported = 15,
  kReservedNotOne = 16,
  kLayoutsDiffer = 17,
  kNothingToDo = 18,
  kAnalysisPending = 19,
  kCorrectionDropped = 20,
  kTextureMissing = 22,
};

// The settings record the caller fills (thirteen little-endian int32).
struct CorrectionSettings {
  int32_t size;           // 52; not checked
  int32_t kind;           // 0, 1 or 2: which value set is admitted
  int32_t tone_mode;      // -1 none; 0, 1, 2 automatic; 3 tinted mono; 4 neutral mono
  int32_t effect;         // -1 none; 0 sharpness; 1 soft focus; 2, 3 texture overlay
  int32_t effect_level;   // 0, 5 or 10
  int32_t noise_filter;   // 0 or 1
  int32_t memory_colours; // bit 0 foliage, bit 1 sky, bit 2 skin
  int32_t carried_a;      // passed through
  int32_t carried_b;      // passed through
  int32_t unused[4];
};
static_assert(sizeof(CorrectionSettings) == 52);
static_assert(offsetof(CorrectionSettings, kind) == 4);
static_assert(offsetof(CorrectionSettings, tone_mode) == 8);
static_assert(offsetof(CorrectionSettings, effect) == 12);
static_assert(offsetof(CorrectionSettings, effect_level) == 16);
static_assert(offsetof(CorrectionSettings, noise_filter) == 20);
static_assert(offsetof(CorrectionSettings, memory_colours) == 24);
static_assert(offsetof(CorrectionSettings, carried_a) == 28);
static_assert(offsetof(CorrectionSettings, carried_b) == 32);

// Layout codes (low 16 bits of the layout word) and the bottom-up bit.
inline constexpr uint32_t kLayoutRgb = 1;   // R, G, B
inline constexpr uint32_t kLayoutBgr = 2;   // B, G, R
inline constexpr uint32_t kLayoutXrgb = 4;  // x, R, G, B
inline constexpr uint32_t kLayoutBgrx = 8;  // B, G, R, x
inline constexpr uint32_t kLayoutBottomUp = 0x80000;

// One pixel buffer (eight int32).
struct ImageFormat {
  int32_t width;
  int32_t height;
  int32_t bits_per_pixel;  // 24 for layouts 1 and 2, 32 for 4 and 8
  uint32_t layout;         // code in the low 16 bits, kLayoutBottomUp
  int32_t bytes_per_line;
  int32_t reserved[3];
};
static_assert(sizeof(ImageFormat) == 32);
static_assert(offsetof(ImageFormat, layout) == 12);
static_assert(offsetof(ImageFormat, bytes_per_line) == 16);

struct CorrectionEngine;
struct CorrectionContext;

// The photo-correction data library's resource type of the texture tiles.
inline constexpr int kCorrectionResourceType = 1001;

int32_t CorrectionQueryNeeds(uint32_t* layout, int32_t* ok, int32_t* analysisNeeded, int32_t* correctionNeeded,
                             int32_t* resizeNeeded, int32_t preview, int32_t correctionMode, int32_t resizeMode,
                             const CorrectionSettings* settings);
int32_t CorrectionOpenEngine(int32_t correctionMode, int32_t resizeMode, const CorrectionSettings* settings,
                             CorrectionEngine** engineOut, HMODULE dataModule);
int32_t CorrectionCloseEngine(CorrectionEngine* engine);
int32_t CorrectionCreateContext(CorrectionEngine* engine, const CorrectionSettings* settings,
                                CorrectionContext** contextOut);
int32_t CorrectionSetupContext(CorrectionContext* context, int32_t mode, const ImageFormat* input, ImageFormat* output,
                               uint32_t* resolution, int32_t reserved, int32_t* marginLeft, int32_t* marginTop,
                               int32_t* marginRight, int32_t* marginBottom, int32_t* factorOut, int32_t regions,
                               int32_t preview);
int32_t CorrectionAnalyzeBand(CorrectionContext* context, int32_t x, int32_t y, const ImageFormat* piece,
                              const void* bits, int32_t last);
int32_t CorrectionMapRect(CorrectionContext* context, int32_t direction, int32_t* x0, int32_t* y0, int32_t* x1,
                          int32_t* y1);
int32_t CorrectionPutBand(CorrectionContext* context, int32_t x, int32_t y, const ImageFormat* piece,
                          const void* bits);
int32_t CorrectionRenderRect(CorrectionContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                             const ImageFormat* output, void* destination, int32_t destX, int32_t destY);
int32_t CorrectionReleaseBands(CorrectionContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t CorrectionDestroyContext(CorrectionContext* context);

}  // namespace photo
