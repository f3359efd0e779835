// The photo engine's processor-specific forms, each with the features its
// code is compiled for: a form's gate is cpu_forms::Takes on its entry here
// (the processor has every feature and OV_CPU_FORMS allows each).
#pragma once

#include "cpu_forms.h"

// The cubic enlargement's vector form: every x86 build (the Windows builds
// realign or never assume the alignment of their vector spills:
// cpu_forms/CMakeLists.txt).
#if defined(__x86_64__) || defined(__i386__)
#define PHOTO_CUBIC_X86 1
#endif

namespace photo {

#ifdef PHOTO_CUBIC_X86
inline constexpr bool kCubicVectorBuilt = true;
#else
inline constexpr bool kCubicVectorBuilt = false;
#endif

// The cubic enlargement by two, eight values a step.
inline constexpr cpu_forms::Form kCubicEnlargeForm{
    "cubic enlargement", {cpu_forms::Feature::kAvx2}, kCubicVectorBuilt};

// Every form, for the tests' report.
inline constexpr const cpu_forms::Form* kPhotoForms[] = {&kCubicEnlargeForm};

}  // namespace photo
