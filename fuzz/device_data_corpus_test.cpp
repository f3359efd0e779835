// Runs the device-data fuzz entry over its seeds (each store of the sample
// model), checking that a sound seed loads all four stores without a box and
// that a damaged store is refused alone, then over cuts, seeded mutations and
// the stored regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "device_data_fuzz.h"
#include "fuzz_files.h"

namespace {

using fuzz_files::Bytes;

using fuzz_files::Files;
using fuzz_files::Load;

std::vector<Bytes> Seeds() { return Files(FUZZ_DIR "/seeds/device_data"); }

device_fuzz::DeviceResult Feed(const Bytes& input) {
  device_fuzz::DeviceResult r;
  device_fuzz::RunDeviceData(input.data(), input.size(), &r);
  return r;
}

TEST(DeviceDataCorpus, SoundSeedsLoadEveryStoreWithoutABox) {
  const auto seeds = Seeds();
  ASSERT_EQ(seeds.size(), 4u) << "one per store";
  for (const Bytes& seed : seeds) {
    SCOPED_TRACE(static_cast<int>(seed[0]));
    const auto r = Feed(seed);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.loaded[k], 1) << "store " << k;
    EXPECT_EQ(r.boxes, 0);
    EXPECT_GT(r.answered, 0);
  }
}

// Eight bytes are no store: that one stays unloaded, the others load.
TEST(DeviceDataCorpus, AShortStoreIsRefusedAlone) {
  for (uint8_t which = 0; which < 4; ++which) {
    SCOPED_TRACE(static_cast<int>(which));
    const auto r = Feed(Bytes{which, 1, 2, 3, 4, 5, 6, 7, 8});
    for (int k = 0; k < 4; ++k) {
      // The user file is opened only once the settings loaded.
      const int expected = k == which || (which == 0 && k == 2) ? 0 : 1;
      EXPECT_EQ(r.loaded[k], expected) << "store " << k;
    }
  }
}

TEST(DeviceDataCorpus, CutsMutationsAndRegressions) {
  const auto seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  for (const Bytes& seed : seeds) {
    const size_t body = seed.size() - 1;
    for (size_t k = 0; k <= 24; ++k) device_fuzz::RunDeviceData(seed.data(), 1 + body * k / 24, nullptr);
  }
  fuzz_files::RunMutationsAndRegressions(seeds, 60, 8, 1, FUZZ_DIR "/regressions/device_data",
                                         [](const Bytes& b) { device_fuzz::RunDeviceData(b.data(), b.size(), nullptr); });
}

}  // namespace
