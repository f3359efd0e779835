// Runs the driver-items stand-in's fuzz entry over its seeds, checking what a
// sound seed gives, then over every cut of each seed, seeded mutations and
// the stored regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "driver_items_fuzz.h"
#include "sorvenic.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

Bytes Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Bytes> Files(const std::filesystem::path& dir) {
  std::vector<Bytes> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(Load(entry.path()));
  return files;
}

const std::filesystem::path kSeeds = FUZZ_DIR "/seeds/driver_items";

items_fuzz::ItemsResult Feed(const Bytes& input) {
  items_fuzz::ItemsResult r;
  items_fuzz::RunDriverItems(input.data(), input.size(), &r);
  return r;
}

TEST(DriverItemsCorpus, APrintersItemsAreItsStringsAndLists) {
  const auto r = Feed(Load(kSeeds / "printer_items"));
  ASSERT_EQ(r.opened, 0);
  EXPECT_EQ(r.strings.at(kItemPropertiesLibrary), "QUILLENT");
  EXPECT_EQ(r.strings.at(kItemColourLibrary), "MORDAVIN");
  EXPECT_EQ(r.lists.at(kItemResourceModules), (Names{"RESA", "RESB", "RESC"}));
  EXPECT_EQ(r.strings.at(kItemResourceModules), "RESA") << "a list's first name serves as its string";
  EXPECT_EQ(r.lists.size(), 3u);
}

TEST(DriverItemsCorpus, AModelsOwnItemsTakeThePlaceOfThePrinters) {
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
  for (const Bytes& seed : seeds)
    for (size_t n = 0; n <= seed.size(); ++n) items_fuzz::RunDriverItems(seed.data(), n, nullptr);
  std::mt19937 rng(20261215);
  for (int i = 0; i < 300; ++i) {
    Bytes bytes = seeds[rng() % seeds.size()];
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    items_fuzz::RunDriverItems(bytes.data(), bytes.size(), nullptr);
  }
  for (const Bytes& input : Files(FUZZ_DIR "/regressions/driver_items"))
    items_fuzz::RunDriverItems(input.data(), input.size(), nullptr);
}

}  // namespace
