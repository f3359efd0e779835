// The string-table fuzz entry in the ordinary builds (the sanitizer build
// included): the sample's names through every reader, a table of made
// blocks against the string-table format, then cuts, mutations and the
// stored regressions.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "string_tables_fuzz.h"

namespace {

using fuzz_files::Bytes;
using string_tables_fuzz::Result;

const std::filesystem::path kDir = FUZZ_DIR;

Result Outcome(const Bytes& input) { return fuzz_files::Outcome<Result>(string_tables_fuzz::Run, input); }

// An input: the id, then 16 strings, each a u16 length and its UTF-16
// units (`raw` bytes appended as they are).
Bytes Input(uint16_t id, const std::vector<std::u16string>& strings, const Bytes& raw = {}) {
  Bytes b{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  for (const std::u16string& s : strings) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.push_back(static_cast<uint8_t>(s.size() >> 8));
    for (char16_t c : s) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  b.insert(b.end(), raw.begin(), raw.end());
  return b;
}

TEST(StringTablesCorpus, SampleNamesReachEveryReader) {
  // Id 9 is string 9 of block 1: "A4 210 x 297 mm", 15 characters.
  const Result a4 = Outcome(string_tables_fuzz::SoundInput(9));
  ASSERT_TRUE(a4.ran);
  EXPECT_EQ(a4.loaded[9], 15);
  EXPECT_EQ(a4.loaded[1], 20);  // "Letter 8 1/2 x 11 in"
  EXPECT_EQ(a4.loaded[2], 0);   // no string 2
  EXPECT_STREQ(a4.paper_name, "A4 210 x 297 mm");
  EXPECT_EQ(a4.paper_string[0], 15);
  EXPECT_EQ(a4.paper_string[1], 15);  // printed on the same paper
  EXPECT_EQ(a4.paper_string[4], 2);   // cut before its size: "A4"
  EXPECT_EQ(a4.paper_string[5], 2);
  EXPECT_EQ(a4.query[0], 0);
  // Id 770 stays whole when shortened; 1500 is string 12 of block 94.
  const Result custom = Outcome(string_tables_fuzz::SoundInput(770));
  EXPECT_EQ(custom.paper_string[4], 12);  // "Custom 5 x 7"
  EXPECT_EQ(Outcome(string_tables_fuzz::SoundInput(1500)).loaded[12], 12);  // "Sheet feeder"
}

struct BlockCase {
  const char* name;
  Bytes input;
  std::vector<int> loaded;  // of strings 0, 1, 2, ...
};

TEST(StringTablesCorpus, BlocksAreReadByTheirLengths) {
  const Bytes odd_end{0x01};
  const std::vector<BlockCase> cases = {
      {"whole", Input(20, {u"", u"ab", u"c", std::u16string(300, u'w')}), {0, 2, 1, 255, 0}},
      // A length that runs past the block: that string and every later one
      // are missing, the earlier ones are read.
      {"length_past_the_end", Input(20, {u"ab", u"cde"}, Bytes{0x09, 0x00, 'x', 0}), {2, 3, 0, 0}},
      {"half_a_length", Input(20, {u"ab"}, odd_end), {2, 0, 0}},
      {"empty_block", Input(20, {}), {0, 0, 0}},
      // Units outside Latin-1 come out as '?', one byte each.
      {"wide_units", Input(20, {u"\u4e00\u00e9z"}), {3}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Outcome(c.input);
    ASSERT_TRUE(r.ran);
    for (size_t k = 0; k < c.loaded.size(); ++k) EXPECT_EQ(r.loaded[k], c.loaded[k]) << k;
  }
  // Id 20 is string 4 of block 2: "?? 3" as the paper name, "??" cut.
  const Result wide = Outcome(Input(20, {u"", u"", u"", u"", u"\u4e00\u4e8c 3"}));
  EXPECT_STREQ(wide.paper_name, "?? 3");
  EXPECT_EQ(wide.paper_string[4], 2);
}

TEST(StringTablesCorpus, CutsMutationsAndRegressionsKeepEveryTextInItsRoom) {
  const std::vector<Bytes> seeds = fuzz_files::Files(kDir / "seeds" / "string_tables");
  ASSERT_EQ(seeds.size(), 6u);
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 12, 150, 4, 2, kDir / "regressions" / "string_tables",
                                             [](const Bytes& b) { string_tables_fuzz::Run(b.data(), b.size(), nullptr); });
}

}  // namespace
