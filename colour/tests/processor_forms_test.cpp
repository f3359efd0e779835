// Each form's gate is the code's own predicate of that form, under the cap
// in use: the predicate the engines and the tests ask answers what the
// form's entry answers, and on a processor with the form's features the
// form is taken from its lowest cap up (worked out from the instructions
// each form's code uses, as the README's table gives them). Run at every
// cap (make test), this catches a predicate that skips the cap or asks a
// weaker form, and an entry missing the feature that keeps it from a cap.
#include <gtest/gtest.h>

#include <string>

#include "one_bit_single_ink.h"
#include "one_bit_single_ink_split.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "one_bit_six_ink_sse2.h"
#include "processor_forms.h"
#include "six_ink.h"
#include "two_bit_fast.h"

namespace {

using cpu_forms::Cap;

struct FormGate {
  const char* name;
  bool (*gate)();
  const cpu_forms::Form* form;
  Cap lowest;  // the lowest cap that takes it on a processor with its features
};

const FormGate kGates[] = {
    {"SingleInkLanesSupported", mordavin::SingleInkLanesSupported, &mordavin::kSingleInkWindowForm, Cap::kAvx512},
    {"SingleInkSplitSupported", mordavin::SingleInkSplitSupported, &mordavin::kSingleInkSplitForm, Cap::kAvx512},
    {"SingleInkSplitBytesSupported", mordavin::SingleInkSplitBytesSupported, &mordavin::kSingleInkSplitBytesForm,
     Cap::kAll},
    {"SingleInkSplitPairsSupported", mordavin::SingleInkSplitPairsSupported, &mordavin::kSingleInkSplitPairForm,
     Cap::kAvx512},
    {"SixInkLanesSupported", mordavin::SixInkLanesSupported, &mordavin::kSixInkLanesForm, Cap::kAvx512},
    {"SixInkBlocksSupported", mordavin::SixInkBlocksSupported, &mordavin::kSixInkBlocksForm, Cap::kAvx512},
    {"SixInkBlockBytesSupported", mordavin::SixInkBlockBytesSupported, &mordavin::kSixInkBlockBytesForm, Cap::kAll},
    {"SixInkPairsSupported", mordavin::SixInkPairsSupported, &mordavin::kSixInkBlocksForm, Cap::kAvx512},
    {"SixInkAvx2Supported", mordavin::SixInkAvx2Supported, &mordavin::kSixInkAvx2Form, Cap::kAvx2},
    {"SixInkSse2Supported", mordavin::SixInkSse2Supported, &mordavin::kSixInkSse2Form, Cap::kSse2},
    {"TwoBitVectorAvailable", mordavin::TwoBitVectorAvailable, &mordavin::kTwoBitVectorForm, Cap::kAvx512},
    {"TwoBitSharedAvailable", mordavin::TwoBitSharedAvailable, &mordavin::kTwoBitSharedForm, Cap::kAll},
    {"SixInkTwoBitLanesSupported", mordavin::SixInkTwoBitLanesSupported, &mordavin::kSixInkTwoBitLanesForm,
     Cap::kAll},
};

TEST(ColourForms, EachGateTakesItsFormFromItsLowestCapUp) {
  for (const FormGate& g : kGates) {
    SCOPED_TRACE(testing::Message() << g.name << " at OV_CPU_FORMS=" << cpu_forms::CapName(cpu_forms::CapInUse()));
    EXPECT_EQ(g.gate(), cpu_forms::Takes(*g.form)) << cpu_forms::WhyNotTaken(*g.form);
    if (!g.form->built || !cpu_forms::ProcessorFeatures().Contains(g.form->needs)) continue;
    EXPECT_EQ(cpu_forms::Takes(*g.form), cpu_forms::CapInUse() >= g.lowest);
  }
}

// 64-bit x86 builds every form, Linux and Windows alike (the Windows
// modules' spills made safe by their build: cpu_forms/CMakeLists.txt); only
// clang (the fuzzing build) lacks the six-ink two-bit lanes.
#if defined(__x86_64__)
TEST(ColourForms, SixtyFourBitX86BuildsEveryForm) {
  for (const FormGate& g : kGates) {
#ifdef __clang__
    if (g.form == &mordavin::kSixInkTwoBitLanesForm) continue;
#endif
    EXPECT_TRUE(g.form->built) << g.form->name;
  }
}
#endif

// Every form's line in the report.
TEST(ColourForms, TheReportNamesEveryForm) {
  const std::string report = cpu_forms::Report(mordavin::kColourForms);
  for (const FormGate& g : kGates) EXPECT_NE(report.find(g.form->name), std::string::npos) << g.form->name;
}

}  // namespace
