// Runs the colour resource chain's fuzz entry over its seeds (each a sound
// resource of the sample model on a page that asks for it), every cut of each
// seed's resource, seeded mutations and the stored regressions, in the
// ordinary builds, so that the sanitizer build checks the readers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "colour_resources_fuzz.h"
#include "fuzz_files.h"
#include "sample_model.h"

namespace {

using fuzz_files::Bytes;

using fuzz_files::Files;

std::vector<Bytes> Seeds() { return Files(FUZZ_DIR "/seeds/colour_resources"); }

int Number(const Bytes& seed) { return seed[1] | (seed[2] << 8); }

// A sound resource on its page is asked for and the whole page completes:
// the seeds do reach every reader, and the entry's framing is right.
TEST(ColourResourcesCorpus, SoundSeedsCompleteTheirPage) {
  const auto seeds = Seeds();
  ASSERT_FALSE(seeds.empty()) << FUZZ_DIR;
  for (const Bytes& seed : seeds) {
    ASSERT_GE(seed.size(), 4u);
    SCOPED_TRACE(Number(seed));
    colour_fuzz::ChainResult r;
    colour_fuzz::RunResourceChain(seed.data(), seed.size(), &r);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.matcher_done);
    if (seed[0] % colour_fuzz::kResourcePages != colour_fuzz::kMatcherOnlyPage) {
      EXPECT_TRUE(r.halftone_done);
      EXPECT_EQ(r.lines_status, 0);
    }
  }
}

// Every resource of the sample model that its pages use has a seed.
TEST(ColourResourcesCorpus, SeedsCoverEveryResourceThePagesAsk) {
  std::set<int> seeded;
  for (const Bytes& seed : Seeds()) seeded.insert(Number(seed));
  for (int page = 0; page < colour_fuzz::kResourcePages; ++page) {
    const uint8_t control[3] = {static_cast<uint8_t>(page), 0xFF, 0xFF};
    colour_fuzz::ChainResult r;
    colour_fuzz::RunResourceChain(control, sizeof control, &r);
    EXPECT_TRUE(page == colour_fuzz::kMatcherOnlyPage ? r.matcher_done : r.halftone_done) << "page " << page;
    for (int n : r.asked) EXPECT_TRUE(seeded.count(n)) << "page " << page << " resource " << n;
  }
}

// A damaged resource fails where it is read, and the page never completes as
// if it were sound: a LUT resource cut short fails the matcher, a cut id list
// the halftone object.
TEST(ColourResourcesCorpus, ACutResourceStopsTheChain) {
  std::set<int> checked;
  for (const Bytes& seed : Seeds()) {
    const int n = Number(seed);
    if (n != 1003 && n != 520) continue;
    SCOPED_TRACE(n);
    checked.insert(n);
    Bytes cut(seed.begin(), seed.begin() + 3 + (seed.size() - 3) / 2);
    if (n == 520) cut.resize(3 + 2);  // one id, no end marker
    colour_fuzz::ChainResult r;
    colour_fuzz::RunResourceChain(cut.data(), cut.size(), &r);
    EXPECT_TRUE(r.replaced);
    ASSERT_FALSE(r.asked.empty());
    EXPECT_EQ(r.asked.back(), n) << "the chain stops at the damaged resource";
    EXPECT_EQ(r.status, 768);
    EXPECT_FALSE(r.halftone_done);
    if (n == 1003) {
      EXPECT_FALSE(r.matcher_done);
    }
  }
  EXPECT_EQ(checked, (std::set<int>{520, 1003}));
}

// The six-ink LUT's dot-size block is read only by the two-bit engines: on
// the six-ink two-bit page a block that is neither kind (its signature
// damaged) fails the halftone object's first stage with 768.
TEST(ColourResourcesCorpus, ADamagedDotSizeBlockStopsTheTwoBitPage) {
  int checked = 0;
  for (const Bytes& seed : Seeds()) {
    if (Number(seed) != 1002) continue;
    const uint8_t signature[4] = {0xFB, 0x69, 0xF7, 0xDC};
    const auto at = std::search(seed.begin(), seed.end(), signature, signature + 4);
    ASSERT_NE(at, seed.end());
    Bytes damaged = seed;
    damaged[static_cast<size_t>(at - seed.begin())] ^= 0xFF;
    colour_fuzz::ChainResult sound, r;
    colour_fuzz::RunResourceChain(seed.data(), seed.size(), &sound);
    colour_fuzz::RunResourceChain(damaged.data(), damaged.size(), &r);
    EXPECT_TRUE(r.matcher_done);
    if (sound.engine_mode != 7) {
      EXPECT_TRUE(r.halftone_done) << "engine " << sound.engine_mode << " reads no dot-size block";
      continue;
    }
    ++checked;
    EXPECT_EQ(r.status, 768);
    EXPECT_FALSE(r.halftone_done);
    // The two-bit six-ink page asks four halftone resources; the chain
    // stops at the first (the id list, read in the stage that reads the block).
    ASSERT_GE(sound.asked.size(), 4u);
    EXPECT_EQ(r.asked, std::vector<int>(sound.asked.begin(), sound.asked.end() - 3));
  }
  EXPECT_EQ(checked, 1);
}

TEST(ColourResourcesCorpus, CutsOfEverySeed) {
  for (const Bytes& seed : Seeds()) {
    // The resource cut to every length up to 64 bytes, and to 32 lengths
    // spread over the rest.
    const size_t body = seed.size() - 3;
    for (size_t n = 0; n <= body && n <= 64; ++n) colour_fuzz::RunResourceChain(seed.data(), 3 + n, nullptr);
    for (size_t k = 1; body > 64 && k <= 32; ++k)
      colour_fuzz::RunResourceChain(seed.data(), 3 + 64 + (body - 64) * k / 32 - 1, nullptr);
  }
}

TEST(ColourResourcesCorpus, SeededMutationsAndRegressions) {
  const auto seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  fuzz_files::RunMutationsAndRegressions(seeds, 200, 8, 3, FUZZ_DIR "/regressions/colour_resources",
                                         [](const Bytes& b) { colour_fuzz::RunResourceChain(b.data(), b.size(), nullptr); });
}

}  // namespace
