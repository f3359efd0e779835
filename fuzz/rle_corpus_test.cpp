// Runs the RLE fuzz entry point over hand-made streams and seeded random
// bytes in the ordinary builds, so the sanitizer build checks it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(RleFuzzCorpus, HandMadeEscapesAndTruncations) {
  const std::vector<std::vector<uint8_t>> cases = {
      {16, 0, 4, 0, 5, 7, 0, 0, 0, 1},             // run, end of line, end of bitmap
      {16, 0, 4, 0, 0, 2, 200, 200},               // delta far past the image
      {16, 0, 4, 1, 0, 9, 0x12, 0x34},             // absolute RLE4 run cut short
      {3, 0, 2, 0, 255, 1},                        // run longer than the row
      {8, 0, 1, 0, 0, 2},                          // delta without its operands
      {8, 0, 1, 0, 0},                             // escape without its code
  };
  for (const auto& c : cases) LLVMFuzzerTestOneInput(c.data(), c.size());
}

TEST(RleFuzzCorpus, SeededRandomStreams) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes(4 + rng() % 300);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

}  // namespace
