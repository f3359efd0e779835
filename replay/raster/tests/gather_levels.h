// Runs a test once per form of the row gather: the portable walk and every
// wider form; a form the processor or the cap rules out is skipped, saying
// what rules it out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "raster/processor_forms.h"
#include "raster/resampled_gather.h"
#include "testing/forms_report.h"

namespace raster::testing {

class GatherLevelTest : public ::testing::TestWithParam<GatherLevel> {
 protected:
  void SetUp() override {
    if (GetParam() > SupportedGatherLevel()) {
      GTEST_SKIP() << cpu_forms::testing::NotTaken(GetParam() == GatherLevel::kSsse3 ? kGatherShuffleForm
                                                                                     : kGatherPermuteForm);
    }
    CapGatherLevel(GetParam());
  }
  void TearDown() override { CapGatherLevel(GatherLevel::kAvx512Vbmi); }
};

inline std::string GatherLevelName(const ::testing::TestParamInfo<GatherLevel>& info) {
  switch (info.param) {
    case GatherLevel::kPortable: return "Portable";
    case GatherLevel::kSsse3: return "Ssse3";
    case GatherLevel::kAvx512Vbmi: return "Avx512Vbmi";
  }
  return "Unknown";
}

#define RASTER_ALL_GATHER_LEVELS \
  ::testing::Values(GatherLevel::kPortable, GatherLevel::kSsse3, GatherLevel::kAvx512Vbmi), GatherLevelName

}  // namespace raster::testing
