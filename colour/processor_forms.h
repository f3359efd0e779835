// The colour library's processor-specific forms, each with the features its
// code is compiled for: a form's gate is cpu_forms::Takes on its entry here
// (the processor has every feature and OV_CPU_FORMS allows each), and the
// tests that expect a form ask that same gate.
#pragma once

#include "cpu_forms.h"

// Forms of SSE2 and the other 128-bit features: every x86 build, 64-bit
// and 32-bit, Linux and Windows (the Windows builds realign or never
// assume the alignment of their vector spills: cpu_forms/CMakeLists.txt).
#if defined(__x86_64__) || defined(__i386__)
#define MORDAVIN_X86_FORMS 1
#endif
// The wide vector forms (AVX2, AVX-512): 64-bit x86, Linux and Windows.
// Not 32-bit x86: the six-ink forms work out their table addresses as
// 64-bit vector lanes, and the rest are written for 64-bit registers.
#if defined(__x86_64__)
#define MORDAVIN_VECTOR_FORMS 1
#endif
// The SSE2 forms are built wherever the compiler targets SSE2 (every
// x86-64 build; a 32-bit one where it is asked for): 16-byte vectors need
// no more stack alignment than those ABIs keep.
#if defined(__SSE2__)
#define MORDAVIN_SSE2_FORMS 1
#endif
// The six-ink two-bit lanes are written with GCC's target pragma and vector
// conditionals, which clang (the fuzzing build) does not take.
#if defined(MORDAVIN_VECTOR_FORMS) && !defined(__clang__)
#define MORDAVIN_MODE7_LANES 1
#endif

namespace mordavin {

namespace forms {
using F = cpu_forms::Feature;
#ifdef MORDAVIN_X86_FORMS
inline constexpr bool kX86Built = true;
#else
inline constexpr bool kX86Built = false;
#endif
#ifdef MORDAVIN_VECTOR_FORMS
inline constexpr bool kVectorsBuilt = true;
#else
inline constexpr bool kVectorsBuilt = false;
#endif
#ifdef MORDAVIN_SSE2_FORMS
inline constexpr bool kSse2Built = true;
#else
inline constexpr bool kSse2Built = false;
#endif
#ifdef MORDAVIN_MODE7_LANES
inline constexpr bool kMode7LanesBuilt = true;
#else
inline constexpr bool kMode7LanesBuilt = false;
#endif
}  // namespace forms

// Single-ink bi-level, the error window in vectors (1440 x 720).
inline constexpr cpu_forms::Form kSingleInkWindowForm{
    "single-ink one-bit window", {forms::F::kAvx512F}, forms::kVectorsBuilt};
// Single-ink bi-level, the two-pass form.
inline constexpr cpu_forms::Form kSingleInkSplitForm{
    "single-ink one-bit two-pass", {forms::F::kAvx512F}, forms::kVectorsBuilt};
// Its levels looked up 64 at a time by byte permutes.
inline constexpr cpu_forms::Form kSingleInkSplitBytesForm{
    "single-ink two-pass byte lookup",
    {forms::F::kAvx512F, forms::F::kAvx512Bw, forms::F::kAvx512Vbmi},
    forms::kVectorsBuilt};
// Its two lines of a call in one decision register.
inline constexpr cpu_forms::Form kSingleInkSplitPairForm{
    "single-ink two-pass line pairs", {forms::F::kAvx512F, forms::F::kAvx512Vl}, forms::kVectorsBuilt};
// Six-ink bi-level, the six inks in vector lanes.
inline constexpr cpu_forms::Form kSixInkLanesForm{
    "six-ink one-bit lanes",
    {forms::F::kAvx2, forms::F::kBmi2, forms::F::kAvx512F, forms::F::kAvx512Vl},
    forms::kVectorsBuilt};
// Its lookup in blocks (by word permutes), 64-dot packing, two-line form
// and lookup helper.
inline constexpr cpu_forms::Form kSixInkBlocksForm{
    "six-ink one-bit blocks and line pairs",
    {forms::F::kAvx2, forms::F::kBmi2, forms::F::kAvx512F, forms::F::kAvx512Vl, forms::F::kAvx512Bw},
    forms::kVectorsBuilt};
// Its block lookup by byte permutes and compresses instead.
inline constexpr cpu_forms::Form kSixInkBlockBytesForm{
    "six-ink one-bit blocks' byte lookup",
    {forms::F::kAvx2, forms::F::kBmi2, forms::F::kAvx512F, forms::F::kAvx512Vl, forms::F::kAvx512Bw,
     forms::F::kAvx512Vbmi, forms::F::kAvx512Vbmi2},
    forms::kVectorsBuilt};
// Six-ink bi-level, the six inks in the lanes of one 256-bit vector (taken
// where the wider form has no block lookup).
inline constexpr cpu_forms::Form kSixInkAvx2Form{"six-ink one-bit 256-bit", {forms::F::kAvx2}, forms::kVectorsBuilt};
// Six-ink bi-level, the six inks in the 16-bit lanes of one 128-bit vector:
// SSE2, the x86-64 baseline (taken where no wider six-ink form is).
inline constexpr cpu_forms::Form kSixInkSse2Form{"six-ink one-bit 128-bit", {}, forms::kSse2Built};
// Two-bit single-ink, the vector form.
inline constexpr cpu_forms::Form kTwoBitVectorForm{
    "two-bit vector", {forms::F::kAvx512F, forms::F::kAvx512Vl}, forms::kVectorsBuilt};
// Its two lines sharing their rows (word-pair multiply-adds).
inline constexpr cpu_forms::Form kTwoBitSharedForm{
    "two-bit shared rows",
    {forms::F::kAvx512F, forms::F::kAvx512Vl, forms::F::kAvx512Bw, forms::F::kAvx512Vnni},
    forms::kVectorsBuilt};
// Six-ink two-bit (mode 7), the fast frame's layers in vector lanes.
inline constexpr cpu_forms::Form kSixInkTwoBitLanesForm{
    "six-ink two-bit lanes",
    {forms::F::kAvx2, forms::F::kBmi2, forms::F::kAvx512F, forms::F::kAvx512Vl, forms::F::kAvx512Bw,
     forms::F::kAvx512Vbmi},
    forms::kMode7LanesBuilt};

// Every form, for the tests' report.
inline constexpr const cpu_forms::Form* kColourForms[] = {
    &kSingleInkWindowForm, &kSingleInkSplitForm, &kSingleInkSplitBytesForm, &kSingleInkSplitPairForm,
    &kSixInkLanesForm,     &kSixInkBlocksForm,   &kSixInkAvx2Form,          &kTwoBitVectorForm,
    &kTwoBitSharedForm,    &kSixInkTwoBitLanesForm, &kSixInkSse2Form, &kSixInkBlockBytesForm};

}  // namespace mordavin
