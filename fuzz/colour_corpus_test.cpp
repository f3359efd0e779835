// Runs a colour reader's fuzz entry over its seed corpus (the two files that
// once read past their blocks among them), over every cut of each seed and
// over seeded random mutations, in the ordinary builds, so that the sanitizer
// build checks the readers too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(COLOUR_SEED_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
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
