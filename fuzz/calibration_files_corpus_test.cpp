// Runs the tone and calibration file reader's fuzz entry over its seeds (the
// colour readers' sound files, as a page's calibration key names them), a
// table of files each format refuses, cuts, seeded mutations and the stored
// regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration_files_fuzz.h"
#include "fuzz_files.h"

namespace {

using fuzz_files::Bytes;

calibration_fuzz::Result Feed(const Bytes& input) {
  return fuzz_files::Outcome<calibration_fuzz::Result>(calibration_fuzz::Run, input);
}

// Control byte `which - 1`, then a file of `size` bytes of 0x40, with
// "TUNA" and the offset at byte 100 when `tuna`.
Bytes File(int which, size_t size, bool tuna = false, uint32_t offset = 0) {
  Bytes b(1 + size, 0x40);
  b[0] = static_cast<uint8_t>(which - 1);
  if (tuna && size >= 4) std::memcpy(&b[1], "TUNA", 4);
  if (tuna && size >= 104)
    for (int i = 0; i < 4; ++i) b[1 + 100 + i] = static_cast<uint8_t>(offset >> (8 * i));
  return b;
}

TEST(CalibrationFilesCorpus, SeedsLoadUnlessTheirOffsetsLeaveTheFile) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/calibration_files");
  ASSERT_EQ(seeds.size(), 8u);
  int refused = 0;
  for (const Bytes& seed : seeds) {
    const auto r = Feed(seed);
    EXPECT_EQ(r.which, seed[0] + 1);
    // The one tone file whose header puts its tables at 4096, past its 872 bytes.
    if (!r.loaded) {
      ++refused;
      EXPECT_EQ(r.which, 1);
      EXPECT_EQ(r.boxes, std::vector<std::string>{"E0101"});
    }
  }
  EXPECT_EQ(refused, 1);
}

TEST(CalibrationFilesCorpus, EachFormatsLimits) {
  struct Case {
    const char* what;
    Bytes input;
    bool loaded;
  } const cases[] = {
      {"tone: three curves", File(1, 768), true},
      {"tone: a byte short of three curves", File(1, 767), false},
      {"tone: empty", File(1, 0), false},
      {"tone: a header without its offset", File(1, 103, true), false},
      {"tone: header, offset 0, curves from the start", File(1, 768, true, 0), true},
      {"tone: curves at 104", File(1, 104 + 768, true, 104), true},
      {"tone: curves at 104 a byte short", File(1, 104 + 767, true, 104), false},
      {"tone: offset past the end", File(1, 900, true, 901), false},
      {"tone: negative offset", File(1, 900, true, 0xFFFFFFFFu), false},
      {"calibration: no header, one byte", File(2, 1), true},
      {"calibration: empty", File(2, 0), false},
      {"calibration: header, 265 bytes", File(2, 265, true, 0), false},
      {"calibration: header, 266 bytes, text at the end", File(2, 266, true, 266), true},
      {"calibration: text past the end", File(2, 266, true, 267), false},
      {"calibration: largest file", File(2, 4u << 20), true},
      {"calibration: a byte over the largest", File(2, (4u << 20) + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = Feed(c.input);
    EXPECT_EQ(r.loaded, c.loaded);
    if (!c.loaded) {
      EXPECT_EQ(r.boxes, std::vector<std::string>{r.which == 1 ? "E0101" : "E0001"});
    }
  }
}

TEST(CalibrationFilesCorpus, CutsMutationsAndRegressions) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/calibration_files");
  ASSERT_FALSE(seeds.empty());
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 32, 200, 8, 1, FUZZ_DIR "/regressions/calibration_files",
                                             [](const Bytes& b) { Feed(b); });
}

}  // namespace
