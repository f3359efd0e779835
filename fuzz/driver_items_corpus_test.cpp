// Runs the driver-items stand-in's fuzz entry over its seeds, checking what a
// sound seed gives, then over every cut of each seed, seeded mutations and
// the stored regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_items_fuzz.h"
#include "fuzz_files.h"
#include "sorvenic.h"

namespace {

using fuzz_files::Bytes;
using Names = std::vector<std::string>;

using fuzz_files::Files;
using fuzz_files::Load;

// The path is built by joining adjacent literals, so FUZZ_DIR must expand to a string literal.
const std::filesystem::path kSeeds = FUZZ_DIR "/seeds/driver_items";

// Each run deletes the printer's and model's keys before and after, so one input's values don't
// reach the next.
items_fuzz::ItemsResult Feed(const Bytes& input) {
  items_fuzz::ItemsResult r;
  items_fuzz::RunDriverItems(input.data(), input.size(), &r);
  return r;
}

TEST(DriverItemsCorpus, APrintersItemsAreItsStringsAndLists) {
  const auto r = Feed(Load(kSeeds / "printer_items"));
  // Stops here on a failed open, which leaves both maps empty and would make at() throw.
  ASSERT_EQ(r.opened, 0);
  EXPECT_EQ(r.strings.at(kItemPropertiesLibrary), "QUILLENT");
  EXPECT_EQ(r.strings.at(kItemColourLibrary), "MORDAVIN");
  EXPECT_EQ(r.lists.at(kItemResourceModules), (Names{"RESA", "RESB", "RESC"}));
  EXPECT_EQ(r.strings.at(kItemResourceModules), "RESA") << "a list's first name serves as its string";
  // Counts the ids from 0 to 99 that gave a non-null list.
  EXPECT_EQ(r.lists.size(), 3u);
}

TEST(DriverItemsCorpus, AModelsOwnItemsTakeThePlaceOfThePrinters) {
  // The model is named at opening only if some record has bit 0 of its first byte set.
  const auto r = Feed(Load(kSeeds / "model_items"));
  ASSERT_EQ(r.opened, 0);
  EXPECT_EQ(r.strings.at(kItemPropertiesLibrary), "QUILLENT");
  EXPECT_EQ(r.strings.at(kItemColourLibrary), "MODELCOL");
  EXPECT_EQ(r.lists.at(kItemResourceModules), (Names{"MRES"}));
}

TEST(DriverItemsCorpus, NoValuesNoItems) {
  EXPECT_NE(Feed(Bytes{}).opened, 0) << "a printer without items cannot be opened";
}

TEST(DriverItemsCorpus, CutsMutationsAndRegressions) {
  const auto seeds = Files(kSeeds);
  ASSERT_GE(seeds.size(), 2u) << kSeeds;
  // With a four-byte name, a cut at 8 bytes sets nothing, while one at 10 stores a single data
  // byte.
  for (const Bytes& seed : seeds)
    for (size_t n = 0; n <= seed.size(); ++n) items_fuzz::RunDriverItems(seed.data(), n, nullptr);
  fuzz_files::RunMutationsAndRegressions(seeds, 300, 6, 0, FUZZ_DIR "/regressions/driver_items",
                                         [](const Bytes& b) { items_fuzz::RunDriverItems(b.data(), b.size(), nullptr); });
}

}  // namespace
