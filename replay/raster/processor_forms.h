// The raster engine's processor-specific forms, each with the features its
// code is compiled for: a form's gate is cpu_forms::Takes on its entry here
// (the processor has every feature and OV_CPU_FORMS allows each).
#pragma once

#include "cpu_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#define RASTER_X86_FORMS 1
#endif
// 64-bit byte masks want 64-bit registers.
#if defined(__x86_64__)
#define RASTER_X86_64_FORMS 1
#endif
// The DIB conversion's byte steps: every x86 build (the Windows builds
// realign or never assume the alignment of their vector spills:
// cpu_forms/CMakeLists.txt).
#if defined(RASTER_X86_FORMS)
#define RASTER_DIB_BYTE_STEPS 1
#endif

namespace raster {

namespace forms {
using F = cpu_forms::Feature;
#ifdef RASTER_X86_FORMS
inline constexpr bool kX86 = true;
#else
inline constexpr bool kX86 = false;
#endif
#ifdef RASTER_X86_64_FORMS
inline constexpr bool kX86_64 = true;
#else
inline constexpr bool kX86_64 = false;
#endif
#ifdef RASTER_DIB_BYTE_STEPS
inline constexpr bool kByteSteps = true;
#else
inline constexpr bool kByteSteps = false;
#endif
}  // namespace forms

// SRCCOPY of 24-bit rows: red and blue swapped four pixels per shuffle.
inline constexpr cpu_forms::Form kRop3SwapForm{"ROP3 colour row swap", {forms::F::kSsse3}, forms::kX86};
// DIB rows through a column map: eight pixels a gather.
inline constexpr cpu_forms::Form kDibGatherForm{"DIB conversion gather", {forms::F::kAvx2}, forms::kX86};
// DIB rows through a column map: 21 pixels a byte permutation.
inline constexpr cpu_forms::Form kDibByteStepsForm{
    "DIB conversion byte steps", {forms::F::kAvx512F, forms::F::kAvx512Bw, forms::F::kAvx512Vbmi},
    forms::kByteSteps};
// The resolution-converting surface's row gather: 16-byte shuffles.
inline constexpr cpu_forms::Form kGatherShuffleForm{"resampling gather shuffles", {forms::F::kSsse3}, forms::kX86};
// The same: 64-byte byte permutations.
inline constexpr cpu_forms::Form kGatherPermuteForm{
    "resampling gather byte permutes", {forms::F::kAvx512F, forms::F::kAvx512Bw, forms::F::kAvx512Vbmi},
    forms::kX86_64};

// The gates, each the code's own (the tests ask them too); the resampling
// gather's are SupportedGatherLevel's (resampled_gather.h).
bool Rop3SwapSupported();      // rop3_fast.cpp
bool DibGatherSupported();     // dib_convert.cpp
bool DibByteStepsSupported();  // dib_convert.cpp

// Every form, for the tests' report.
inline constexpr const cpu_forms::Form* kRasterForms[] = {&kRop3SwapForm, &kDibGatherForm, &kDibByteStepsForm,
                                                          &kGatherShuffleForm, &kGatherPermuteForm};

}  // namespace raster
