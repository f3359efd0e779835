// Runs the model-files fuzz entry (watermark pictures from a file or from the
// user-interface library, the model information file) over its seeds, tables
// of hand-made files of each kind, cuts, seeded mutations and the stored
// regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "model_files_fuzz.h"
#include "records/device_data.h"

namespace {

using fuzz_files::Bytes;
using namespace model_files_fuzz;

// Starts from a fresh result, so an input the entry turns away early leaves the defaults, with no
// aspect and an ink count of -1.
Result Feed(const Bytes& input) { return fuzz_files::Outcome<Result>(model_files_fuzz::Run, input); }

// Kind byte, then a BMP file header and an information header of w x h.
Bytes Picture(int kind, uint32_t header, int32_t w, int32_t h, size_t cut = 54) {
  // The 54 bytes are a 14-byte file header and a 40-byte information header. Each offset below has
  // 1 added for the kind byte in front.
  Bytes b(1 + 54, 0);
  b[0] = static_cast<uint8_t>(kind);
  b[1] = 'B', b[2] = 'M';
  devdata::PutU32(b.data(), 1 + 14, header);
  // The 12-byte core header keeps width and height as adjacent 16-bit fields at 18 and 20. The
  // other form has signed 32-bit fields at 18 and 22, so a negative height survives.
  if (header == 12) {
    devdata::PutU16(b.data(), 1 + 18, static_cast<uint16_t>(w));
    devdata::PutU16(b.data(), 1 + 20, static_cast<uint16_t>(h));
  } else {
    devdata::PutI32(b.data(), 1 + 18, w);
    devdata::PutI32(b.data(), 1 + 22, h);
  }
  // The cut counts picture bytes only: 0 still leaves the kind byte, which the entry takes as an
  // empty picture.
  b.resize(1 + cut);
  return b;
}

Bytes Text(int kind, const std::string& s) { return fuzz_files::Prefixed(static_cast<uint8_t>(kind), s); }

TEST(ModelFilesCorpus, SeedsAreTheSamplesOwnFiles) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/model_files");
  ASSERT_EQ(seeds.size(), 4u);
  for (const Bytes& seed : seeds) {
    SCOPED_TRACE(static_cast<int>(seed[0]));
    // Each seed replaces one file with its sound form and the entry keeps the others sound, so all
    // kinds must give the same answers.
    const auto r = Feed(seed);
    // 300 x 200: the aspect is 300 x 100 / 200 = 150.
    EXPECT_TRUE(r.aspect);
    EXPECT_EQ(r.aspect_value, 150);
    EXPECT_EQ(r.ink_count, 6);
    EXPECT_STREQ(r.revision, "1.00");
  }
}

TEST(ModelFilesCorpus, PicturesFromAFileAndFromTheLibrary) {
  struct Case {
    const char* what;
    int header;
    int32_t w, h;
    size_t cut;
    bool ok;
    int16_t aspect;
  } const cases[] = {
      {"square", 40, 300, 300, 54, true, 100},
      {"bottom-up 2:1", 40, 200, -100, 54, true, 200},
      {"core header 1:2", 12, 50, 100, 54, true, 50},
      {"no height", 40, 50, 0, 54, false, 0},
      {"information header a byte short", 40, 300, 300, 53, false, 0},
      {"file header only", 40, 300, 300, 14, false, 0},
      {"nothing", 40, 300, 300, 0, false, 0},
  };
  // Both routes to the header must agree on every case, including 200 x -100, whose aspect is 200
  // and not -200.
  for (int kind : {kPictureFile, kPictureResource}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (kind == kPictureFile ? ", file" : ", resource"));
      const auto r = Feed(Picture(kind, c.header, c.w, c.h, c.cut));
      EXPECT_EQ(r.aspect, c.ok);
      if (c.ok) {
        EXPECT_EQ(r.aspect_value, c.aspect);
      }
    }
    Bytes not_bmp = Picture(kind, 40, 300, 300);
    // Index 1 is the B of the signature, since index 0 holds the kind.
    not_bmp[1] = 'X';
    EXPECT_FALSE(Feed(not_bmp).aspect);
  }
}

TEST(ModelFilesCorpus, ALibraryThatIsNoModuleGivesNoPicture) {
  // The escape \x7F stands in its own literal because the E after it is a hexadecimal digit and
  // would be read into it.
  for (const Bytes& input : {Text(kInterfaceModule, ""), Text(kInterfaceModule, "not a module at all"),
                             Text(kInterfaceModule, std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(80, '\0'))}) {
    const auto r = Feed(input);
    EXPECT_FALSE(r.aspect);
    EXPECT_EQ(r.ink_count, 6) << "the information file is the sample's";
  }
}

TEST(ModelFilesCorpus, ModelInformation) {
  struct Case {
    const char* what;
    std::string text;
    int32_t inks;
    const char* revision;
  } const cases[] = {
      {"empty", "", 0, ""},
      {"inks only", "[InkInfo]\nNumInk=4\n", 4, ""},
      {"hexadecimal, then a long revision cut to 31 characters",
       "[InkInfo]\nNumInk=0x10\n[VersionInformation]\nDiskRevision=" + std::string(40, 'r') + "\n", 16,
       "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
      {"not a number", "[InkInfo]\nNumInk=six\n", 0, ""},
  };
  // An absent or unreadable ink count must come back as 0, not the result's initial -1, which
  // shows that the query answered. The long revision keeps 31 characters, so its terminator fits
  // in the 32 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = Feed(Text(kModelInfoFile, c.text));
    EXPECT_EQ(r.ink_count, c.inks);
    EXPECT_STREQ(r.revision, c.revision);
    EXPECT_TRUE(r.aspect) << "the picture is the sample's";
  }
}

TEST(ModelFilesCorpus, CutsMutationsAndRegressions) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/model_files");
  // Without seeds the cuts and mutations would be skipped and the test would pass having tried
  // neither.
  ASSERT_FALSE(seeds.empty());
  // Keeping 1 byte preserves the kind through cuts and mutations. With 24 steps, a 55-byte seed is
  // first cut to 1 byte, then to 1 + 54 / 24 = 3.
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 24, 200, 8, 1, FUZZ_DIR "/regressions/model_files",
                                             [](const Bytes& b) { Feed(b); });
}

}  // namespace
