// Runs the status-monitor stand-ins' fuzz entry over its seeds, checking what
// a sound seed gives, then over every cut of each seed, seeded mutations and
// the stored regressions, in the ordinary builds.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_files.h"
#include "link_store_fuzz.h"

namespace {

using fuzz_files::Bytes;

const std::filesystem::path kSeeds = FUZZ_DIR "/seeds/link_store";

link_fuzz::LinkResult Feed(const Bytes& input) {
  return fuzz_files::Outcome<link_fuzz::LinkResult>(link_fuzz::RunLinkStore, input);
}

TEST(LinkStoreCorpus, AJobsStoreReadsWithItsItemsAndMessages) {
  const auto r = Feed(fuzz_files::Load(kSeeds / "store"));
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.items, 3u);
  EXPECT_EQ(r.messages, 2u);
  EXPECT_EQ(r.command, 1u);
}

TEST(LinkStoreCorpus, ACommandFileGivesItsPrinterAndJob) {
  const auto r = Feed(fuzz_files::Load(kSeeds / "command_file"));
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.printer, "ORVIK Test");
  EXPECT_EQ(r.job_id, 7u);
}

TEST(LinkStoreCorpus, OtherTextIsNoStore) {
  const std::string text = "LUMBRADE 2\nstate open\n";
  EXPECT_FALSE(Feed(fuzz_files::Prefixed(0, text)).read);
  // An empty file is a store just made.
  EXPECT_TRUE(Feed(Bytes{0}).read);
}

TEST(LinkStoreCorpus, CutsMutationsAndRegressions) {
  const auto seeds = fuzz_files::Files(kSeeds);
  ASSERT_GE(seeds.size(), 2u) << kSeeds;
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 40, 300, 6, 1, FUZZ_DIR "/regressions/link_store",
                                             [](const Bytes& b) { link_fuzz::RunLinkStore(b.data(), b.size(), nullptr); });
}

}  // namespace
