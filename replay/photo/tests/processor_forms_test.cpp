// The cubic enlargement's vector form is taken exactly where its entry's
// gate holds under the cap in use, and on a processor with AVX2 from the
// avx2 cap up. Run at every cap (make test).
#include <gtest/gtest.h>

#include "enlarge.h"
#include "processor_forms.h"

namespace photo {
namespace {

TEST(PhotoForms, TheCubicVectorFormIsTakenFromTheAvx2CapUp) {
  SCOPED_TRACE(::testing::Message() << "OV_CPU_FORMS=" << cpu_forms::CapName(cpu_forms::CapInUse()));
  const bool taken = UseCubicKernelForm(CubicKernelForm::kAvx2);
  UseCubicKernelForm(CubicKernelForm::kFastest);
  EXPECT_EQ(taken, cpu_forms::Takes(kCubicEnlargeForm)) << cpu_forms::WhyNotTaken(kCubicEnlargeForm);
  if (kCubicEnlargeForm.built && cpu_forms::ProcessorFeatures().Has(cpu_forms::Feature::kAvx2)) {
    EXPECT_EQ(taken, cpu_forms::CapInUse() >= cpu_forms::Cap::kAvx2);
  }
}

// Every x86 build carries it, Linux and Windows alike (the Windows modules'
// spills made safe by their build: cpu_forms/CMakeLists.txt).
#if defined(__x86_64__) || defined(__i386__)
TEST(PhotoForms, EveryX86BuildCarriesTheCubicVectorForm) { EXPECT_TRUE(kCubicEnlargeForm.built); }
#endif

}  // namespace
}  // namespace photo
