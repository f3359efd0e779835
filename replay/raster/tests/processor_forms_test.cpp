// Each raster form's gate is the code's own predicate of that form under the
// cap in use, and on a processor with the form's features the form is taken
// from its lowest cap up (from the instructions each form's code uses, as
// the README's table gives them). Run at every cap (make test).
#include <gtest/gtest.h>

#include "raster/processor_forms.h"
#include "raster/resampled_gather.h"

namespace raster::testing {
namespace {

using cpu_forms::Cap;

bool GatherShuffles() { return SupportedGatherLevel() >= GatherLevel::kSsse3; }
bool GatherPermutes() { return SupportedGatherLevel() >= GatherLevel::kAvx512Vbmi; }

struct FormGate {
  const char* name;
  bool (*gate)();
  const cpu_forms::Form* form;
  Cap lowest;
};

const FormGate kGates[] = {
    {"Rop3SwapSupported", Rop3SwapSupported, &kRop3SwapForm, Cap::kAvx2},
    {"DibGatherSupported", DibGatherSupported, &kDibGatherForm, Cap::kAvx2},
    {"DibByteStepsSupported", DibByteStepsSupported, &kDibByteStepsForm, Cap::kAll},
    {"SupportedGatherLevel >= kSsse3", GatherShuffles, &kGatherShuffleForm, Cap::kAvx2},
    {"SupportedGatherLevel >= kAvx512Vbmi", GatherPermutes, &kGatherPermuteForm, Cap::kAll},
};

TEST(RasterForms, EachGateTakesItsFormFromItsLowestCapUp) {
  for (const FormGate& g : kGates) {
    SCOPED_TRACE(::testing::Message() << g.name << " at OV_CPU_FORMS=" << cpu_forms::CapName(cpu_forms::CapInUse()));
    EXPECT_EQ(g.gate(), cpu_forms::Takes(*g.form)) << cpu_forms::WhyNotTaken(*g.form);
    if (!g.form->built || !cpu_forms::ProcessorFeatures().Contains(g.form->needs)) continue;
    EXPECT_EQ(cpu_forms::Takes(*g.form), cpu_forms::CapInUse() >= g.lowest);
  }
}

// 64-bit x86 builds every form, Linux and Windows alike (the Windows
// modules' spills made safe by their build: cpu_forms/CMakeLists.txt).
#if defined(__x86_64__)
TEST(RasterForms, SixtyFourBitX86BuildsEveryForm) {
  for (const FormGate& g : kGates) EXPECT_TRUE(g.form->built) << g.form->name;
}
#endif

}  // namespace
}  // namespace raster::testing
