// Runs the print-property fuzz entry point over hand-made files and seeded
// random DEVMODEs in the ordinary builds, so the sanitizer build checks it,
// and checks that each file is read as what it is: a sound file gives its
// DEVMODE from the header's offset, a broken one gives none.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "property_file_fuzz.h"
#include "property_file_writer.h"

namespace {

using propfile::Bytes;

property_file_fuzz::Result Feed(const Bytes& b) {
  property_file_fuzz::Result r;
  property_file_fuzz::Run(b.data(), b.size(), &r);
  return r;
}

Bytes Pattern(size_t n, int step) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * step + 3);
  return b;
}

// The seed `make fuzz` writes: "PO", offset 12, version 0x0300, six bytes,
// then a DEVMODE of zeros.
Bytes MakeFuzzSeed() {
  Bytes b = {'P', 'O', 12, 0, 0x00, 0x03, 0, 0, 0, 0, 0, 0};
  b.resize(12 + propfile::kDevModeSize, 0);
  return b;
}

TEST(PropertyFileFuzzCorpus, SeedsAreReadAsWhatTheyAre) {
  platform::testing::ScopedWindowsRoot root;
  const Bytes dm = Pattern(propfile::kDevModeSize, 7);
  Bytes offset_in_header = propfile::PropertyFileBytes(dm);
  offset_in_header[2] = 4;  // the DEVMODE read from byte 4: the header's last eight bytes and 490 of dm
  Bytes from_four(offset_in_header.begin() + 4, offset_in_header.begin() + 4 + propfile::kDevModeSize);
  Bytes short_one = propfile::PropertyFileBytes(dm);
  short_one.pop_back();
  Bytes past_the_end = propfile::PropertyFileBytes(dm);
  past_the_end[2] = past_the_end[3] = 0xFF;  // offset 65535 in a file of 510 bytes
  const Bytes seed = MakeFuzzSeed();
  struct Case {
    const char* name;
    Bytes file;
    bool read;
    Bytes devmode;  // what it gives when read
  };
  const Case cases[] = {
      {"the seed of make fuzz", MakeFuzzSeed(), true, Bytes(propfile::kDevModeSize, 0)},
      {"offset 12", propfile::PropertyFileBytes(dm), true, dm},
      {"offset 40 after 28 bytes of padding", propfile::PropertyFileBytes(dm, {{'P', 'O'}, 40, 0x0300}), true, dm},
      {"offset 4, inside the header", offset_in_header, true, from_four},
      {"magic PX", propfile::PropertyFileBytes(dm, {{'P', 'X'}, 12, 0x0300}), false, {}},
      {"magic po", propfile::PropertyFileBytes(dm, {{'p', 'o'}, 12, 0x0300}), false, {}},
      {"version 0x0310", propfile::PropertyFileBytes(dm, {{'P', 'O'}, 12, 0x0310}), false, {}},
      {"version 0x0003", propfile::PropertyFileBytes(dm, {{'P', 'O'}, 12, 0x0003}), false, {}},
      {"a DEVMODE one byte short", short_one, false, {}},
      {"the header alone", Bytes(seed.begin(), seed.begin() + 12), false, {}},
      {"an empty file", Bytes{}, false, {}},
      {"offset 65535, past the end", past_the_end, false, {}},
      {"offset 65535 after its padding", propfile::PropertyFileBytes(dm, {{'P', 'O'}, 65535, 0x0300}), true, dm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const property_file_fuzz::Result r = Feed(c.file);
    EXPECT_EQ(r.read, c.read);
    if (c.read) {
      EXPECT_EQ(Bytes(r.devmode, r.devmode + propfile::kDevModeSize), c.devmode);
    }
  }
}

TEST(PropertyFileFuzzCorpus, HeadersAndTruncations) {
  platform::testing::ScopedWindowsRoot root;
  const Bytes dm(propfile::kDevModeSize, 0);
  const Bytes file = propfile::PropertyFileBytes(dm, {{'P', 'O'}, 40, 0x0300});
  // Every cut ends before the DEVMODE does.
  for (size_t cut = 0; cut < file.size(); cut += 7) {
    EXPECT_FALSE(Feed(Bytes(file.begin(), file.begin() + cut)).read) << cut;
  }
  EXPECT_FALSE(Feed(Bytes(file.begin(), file.end() - 1)).read);
  EXPECT_TRUE(Feed(file).read);
}

// DEVMODEs whose indexes, counts and layout words take their extreme
// values, then random ones: each is read back as written.
TEST(PropertyFileFuzzCorpus, ExtremeAndRandomDevModes) {
  platform::testing::ScopedWindowsRoot root;
  std::vector<Bytes> devmodes;
  for (uint8_t fill : {0x00, 0x7F, 0x80, 0xFF}) devmodes.push_back(Bytes(propfile::kDevModeSize, fill));
  std::mt19937 rng(20261215);
  for (int i = 0; i < 300; ++i) {
    Bytes dm(propfile::kDevModeSize);
    for (auto& b : dm) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : rng());
    devmodes.push_back(dm);
  }
  for (const Bytes& dm : devmodes) {
    const property_file_fuzz::Result r = Feed(propfile::PropertyFileBytes(dm));
    ASSERT_TRUE(r.read);
    ASSERT_EQ(Bytes(r.devmode, r.devmode + propfile::kDevModeSize), dm);
  }
}

}  // namespace
