// The cap's rules: what each value of OV_CPU_FORMS names, what each cap
// allows, and that a form is taken only where the processor has every
// feature it needs and the cap allows each.
#include "cpu_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace cpu_forms {
namespace {

using F = Feature;

TEST(CpuCap, EachValueNamesItsCapAndAnyOtherMeansAll) {
  struct Case {
    const char* text;
    Cap cap;
  };
  const Case cases[] = {
      {"sse2", Cap::kSse2},     {"avx2", Cap::kAvx2}, {"avx512", Cap::kAvx512}, {"all", Cap::kAll},
      {"AVX2", Cap::kAvx2},     {"Avx512", Cap::kAvx512}, {nullptr, Cap::kAll},   {"", Cap::kAll},
      {"avx-512", Cap::kAll},   {"sse4", Cap::kAll},  {"avx2 ", Cap::kAll},     {"avx", Cap::kAll},
      {"avx5120", Cap::kAll},   {"sse", Cap::kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(CapFromText(c.text), c.cap);
  }
  EXPECT_STREQ(CapName(Cap::kSse2), "sse2");
  EXPECT_STREQ(CapName(Cap::kAvx2), "avx2");
  EXPECT_STREQ(CapName(Cap::kAvx512), "avx512");
  EXPECT_STREQ(CapName(Cap::kAll), "all");
}

TEST(CpuCap, EachCapAllowsItsMachinesFeaturesAndNoMore) {
  // sse2: the x86-64 baseline, nothing past it.
  EXPECT_TRUE(CapAllows(Cap::kSse2).Empty());
  EXPECT_FALSE(CapAllows(Cap::kSse2).Has(F::kSsse3));
  // avx2: AVX2, BMI2 and FMA with what comes before them, no AVX-512.
  const Features avx2 = CapAllows(Cap::kAvx2);
  for (F f : {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPopcnt, F::kAvx, F::kAvx2, F::kBmi1, F::kBmi2, F::kFma}) {
    EXPECT_TRUE(avx2.Has(f)) << FeatureNames(Features{f});
  }
  for (F f : {F::kAvx512F, F::kAvx512Bw, F::kAvx512Cd, F::kAvx512Dq, F::kAvx512Vl, F::kAvx512Vbmi}) {
    EXPECT_FALSE(avx2.Has(f)) << FeatureNames(Features{f});
  }
  // avx512: those and AVX-512 F, BW, CD, DQ, VL; no VBMI, VBMI2, VNNI or later.
  const Features avx512 = CapAllows(Cap::kAvx512);
  EXPECT_TRUE(avx512.Contains(avx2));
  EXPECT_EQ(avx512.Without(avx2), (Features{F::kAvx512F, F::kAvx512Bw, F::kAvx512Cd, F::kAvx512Dq, F::kAvx512Vl}));
  for (F f : {F::kAvx512Vbmi, F::kAvx512Vbmi2, F::kAvx512Vnni, F::kAvx512Bitalg, F::kAvx512Vpopcntdq,
              F::kAvx512Ifma, F::kGfni, F::kVpclmulqdq}) {
    EXPECT_FALSE(avx512.Has(f)) << FeatureNames(Features{f});
  }
  // all: every feature there is.
  for (int i = 0; i < static_cast<int>(F::kCount); ++i) EXPECT_TRUE(CapAllows(Cap::kAll).Has(static_cast<F>(i)));
}

TEST(CpuCap, AFormIsTakenWhereTheProcessorHasAndTheCapAllowsEveryFeature) {
  // A form of the byte permutes, on the processors and caps of the field.
  const Form blocks{"blocks", {F::kAvx2, F::kBmi2, F::kAvx512F, F::kAvx512Vl, F::kAvx512Bw, F::kAvx512Vbmi,
                               F::kAvx512Vbmi2}};
  const Form lanes{"lanes", {F::kAvx2, F::kBmi2, F::kAvx512F, F::kAvx512Vl}};
  const Form shuffles{"shuffles", {F::kSsse3}};
  const Form absent{"absent", {F::kSsse3}, false};
  const Features every = CapAllows(Cap::kAll);
  // A server processor with AVX-512 F, BW, CD, DQ, VL but no VBMI or VBMI2.
  const Features server = CapAllows(Cap::kAvx512);
  const Features desktop = CapAllows(Cap::kAvx2);
  struct Case {
    const Form* form;
    Features have;
    Cap cap;
    bool taken;
  };
  const Case cases[] = {
      {&blocks, every, Cap::kAll, true},       {&blocks, every, Cap::kAvx512, false},
      {&blocks, every, Cap::kAvx2, false},     {&blocks, every, Cap::kSse2, false},
      {&blocks, server, Cap::kAll, false},     {&lanes, server, Cap::kAll, true},
      {&lanes, every, Cap::kAvx512, true},     {&lanes, every, Cap::kAvx2, false},
      {&lanes, desktop, Cap::kAll, false},     {&shuffles, desktop, Cap::kAll, true},
      {&shuffles, every, Cap::kAvx2, true},    {&shuffles, every, Cap::kSse2, false},
      {&shuffles, Features{}, Cap::kAll, false}, {&absent, every, Cap::kAll, false},
      // One feature short of the form, or one feature the cap lacks.
      {&lanes, every.Without(Features{F::kBmi2}), Cap::kAll, false},
      {&blocks, every.Without(Features{F::kAvx512Vbmi2}), Cap::kAll, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.form->name << " on " << FeatureNames(c.have) << " at " << CapName(c.cap));
    EXPECT_EQ(Takes(*c.form, c.have, CapAllows(c.cap)), c.taken);
  }
}

TEST(CpuCap, FeatureNamesAsTheManualsSpellThem) {
  EXPECT_EQ(FeatureNames(Features{}), "none");
  EXPECT_EQ(FeatureNames(Features{F::kAvx512Vbmi2, F::kSsse3, F::kSse41}), "ssse3 sse4.1 avx512vbmi2");
  EXPECT_EQ(FeatureNames(CapAllows(Cap::kAvx2)), "sse3 ssse3 sse4.1 sse4.2 popcnt avx avx2 bmi bmi2 fma");
}

// What this run takes follows from the processor and the cap in use, and a
// form that is not taken says why.
TEST(CpuCap, TheGateAndItsReasonAgreeHere) {
  const Form lanes{"lanes", {F::kAvx2, F::kBmi2, F::kAvx512F, F::kAvx512Vl}};
  const bool taken = Takes(lanes);
  EXPECT_EQ(taken, ProcessorFeatures().Contains(lanes.needs) && CapAllows(CapInUse()).Contains(lanes.needs));
  EXPECT_EQ(WhyNotTaken(lanes).empty(), taken) << WhyNotTaken(lanes);
  if (CapInUse() == Cap::kAvx2 || CapInUse() == Cap::kSse2) {
    EXPECT_NE(WhyNotTaken(lanes).find(std::string("OV_CPU_FORMS=") + CapName(CapInUse()) + " rules out"),
              std::string::npos)
        << WhyNotTaken(lanes);
  }
  const Form absent{"absent", {}, false};
  EXPECT_FALSE(Takes(absent));
  EXPECT_EQ(WhyNotTaken(absent), "the form is not built for this target");
}

}  // namespace
}  // namespace cpu_forms
