// Runs the port-data fuzz entry point in the ordinary builds (the sanitizer
// build included) over the stored seeds, every cut of them and seeded
// mutations.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(FUZZ_DIR) / "seeds/port_data")) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(PortDataFuzzCorpus, SeedsAndEveryCut) {
  const std::vector<std::string> seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  for (const std::string& s : seeds)
    for (size_t cut = 0; cut <= s.size(); ++cut) Feed(s.substr(0, cut));
}

TEST(PortDataFuzzCorpus, SeededMutations) {
  std::mt19937 rng(20261216);
  for (const std::string& seed : Seeds()) {
    for (int i = 0; i < 2000; ++i) {
      std::string s = seed;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes && s.size() > 2; ++k) s[2 + rng() % (s.size() - 2)] = static_cast<char>(rng());
      Feed(s);
    }
  }
}

}  // namespace
