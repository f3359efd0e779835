// Runs the print-property fuzz entry point over hand-made files and seeded
// random DEVMODEs in the ordinary builds, so the sanitizer build checks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/testing.h"
#include "property_file_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const propfile::Bytes& b) { LLVMFuzzerTestOneInput(b.data(), b.size()); }

TEST(PropertyFileFuzzCorpus, HeadersAndTruncations) {
  platform::testing::ScopedWindowsRoot root;
  const propfile::Bytes dm(propfile::kDevModeSize, 0);
  const propfile::Bytes file = propfile::PropertyFileBytes(dm, {{'P', 'O'}, 40, 0x0300});
  for (size_t cut = 0; cut <= file.size(); cut += 7) Feed(propfile::Bytes(file.begin(), file.begin() + cut));
  Feed(file);
  Feed(propfile::PropertyFileBytes(dm, {{'P', 'O'}, 4, 0x0300}));
  Feed(propfile::PropertyFileBytes(dm, {{'P', 'O'}, 65535, 0x0300}));
}

// DEVMODEs whose indexes, counts and layout words take their extreme
// values, then random ones.
TEST(PropertyFileFuzzCorpus, ExtremeAndRandomDevModes) {
  platform::testing::ScopedWindowsRoot root;
  for (uint8_t fill : {0x00, 0x7F, 0x80, 0xFF}) Feed(propfile::PropertyFileBytes(propfile::Bytes(498, fill)));
  std::mt19937 rng(20261215);
  for (int i = 0; i < 300; ++i) {
    propfile::Bytes dm(propfile::kDevModeSize);
    for (auto& b : dm) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : rng());
    Feed(propfile::PropertyFileBytes(dm));
  }
}

}  // namespace
