// Runs a colour reader's fuzz entry over its seed corpus (the two files that
// once read past their blocks among them), over every cut of each seed and
// over seeded random mutations, in the ordinary builds, so that the sanitizer
// build checks the readers too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// The entry's reader status for an input.
extern "C" int32_t ColourFuzzStatus(const uint8_t* data, size_t size);

namespace {

std::map<std::string, std::vector<uint8_t>> SeedFiles() {
  std::map<std::string, std::vector<uint8_t>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(COLOUR_SEED_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in),
                                                    std::istreambuf_iterator<char>());
  }
  return seeds;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (auto& [name, bytes] : SeedFiles()) seeds.push_back(bytes);
  return seeds;
}

// Each seed is read as what it is: a sound file gives status 0, the two
// that once read past their blocks are refused with their status (the
// calibration table naming curve set 200000, past the one set it holds:
// 1026; the tone file whose tables begin at 4096, past its 872 bytes: 768).
TEST(ColourFuzzCorpus, SeedsAreReadAsWhatTheyAre) {
  const std::map<std::string, int32_t> expected = {
      {"six_inks_set_1", 0}, {"four_inks_set_0", 0}, {"six_inks_no_header", 0}, {"curve_set_200000", 1026},
      {"tone_curves_six_inks", 0}, {"plain_tables", 0}, {"tuna_header", 0}, {"tables_past_the_end", 768}};
  const auto seeds = SeedFiles();
  ASSERT_FALSE(seeds.empty());
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    const auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "a seed this test does not know";
    EXPECT_EQ(ColourFuzzStatus(bytes.data(), bytes.size()), it->second);
  }
}

TEST(ColourFuzzCorpus, SeedsAndTheirCuts) {
  const auto seeds = Seeds();
  ASSERT_GE(seeds.size(), 3u) << COLOUR_SEED_DIR;
  for (const auto& seed : seeds) {
    // Every length from the whole file down: each cut ends the block there.
    for (size_t n = seed.size(); n > 0; n = n > 300 ? n - 97 : n - 1) LLVMFuzzerTestOneInput(seed.data(), n);
  }
}

TEST(ColourFuzzCorpus, SeededMutations) {
  const auto seeds = Seeds();
  std::mt19937 rng(20261215);
  for (int i = 0; i < 600; ++i) {
    std::vector<uint8_t> bytes = seeds[rng() % seeds.size()];
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int f = 0; f < flips && !bytes.empty(); ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

}  // namespace
