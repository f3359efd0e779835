// Runs the texture-tile fuzz entry over its seeds (the data library's own
// tiles), tiles cut and grown by a byte, tiles of other pixels, cuts, seeded
// mutations and the stored regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <vector>

#include "fuzz_files.h"
#include "photo_tiles_fuzz.h"

namespace {

using fuzz_files::Bytes;

photo_tiles_fuzz::Result Feed(const Bytes& input) {
  return fuzz_files::Outcome<photo_tiles_fuzz::Result>(photo_tiles_fuzz::Run, input);
}

constexpr int32_t kTextureMissing = 22;

TEST(PhotoTilesCorpus, EachTextureByTheSizeOfItsTile) {
  for (int choice = 0; choice < 4; ++choice) {
    SCOPED_TRACE(choice);
    const Bytes sound = photo_tiles_fuzz::SoundInput(choice);
    // 1078 header bytes and a side of 256 (tile 4) or 128 pixels.
    ASSERT_EQ(sound.size(), 1 + 1078 + (choice == 0 ? 256u * 256 : 128u * 128));
    const auto whole = Feed(sound);
    EXPECT_EQ(whole.open, 0);
    EXPECT_EQ(whole.render, 0);
    ASSERT_FALSE(whole.pixels.empty());

    Bytes longer = sound;
    longer.push_back(0xEE);
    const auto grown = Feed(longer);
    EXPECT_EQ(grown.render, 0);
    EXPECT_EQ(grown.pixels, whole.pixels) << "a byte past the tile is not read";

    Bytes shorter(sound.begin(), sound.end() - 1);
    EXPECT_EQ(Feed(shorter).open, kTextureMissing);
    EXPECT_EQ(Feed(Bytes{static_cast<uint8_t>(choice)}).open, kTextureMissing);

    // Other pixels, the header kept: another texture.
    Bytes dark = sound;
    for (size_t i = 1 + 1078; i < dark.size(); ++i) dark[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 255);
    const auto other = Feed(dark);
    EXPECT_EQ(other.render, 0);
    EXPECT_NE(other.pixels, whole.pixels);
  }
}

TEST(PhotoTilesCorpus, SeedsCutsMutationsAndRegressions) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/photo_tiles");
  ASSERT_EQ(seeds.size(), 4u);
  for (const Bytes& seed : seeds) EXPECT_EQ(Feed(seed).render, 0);
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 8, 16, 64, 1, FUZZ_DIR "/regressions/photo_tiles",
                                             [](const Bytes& b) { Feed(b); });
}

}  // namespace
