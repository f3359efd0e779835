// Runs the spool channel stand-in's fuzz entry over its seeds, checking what
// the channel and its readers made of each sound one, then over every cut of
// each seed, seeded mutations and the stored regressions, in the ordinary
// builds (the sanitizer build and Wine included).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "channel_store_fuzz.h"
#include "fuzz_files.h"
#include "hadrumel_bidi.h"

namespace {

using fuzz_files::Bytes;

using fuzz_files::Files;
using fuzz_files::Load;

const std::filesystem::path kSeeds = FUZZ_DIR "/seeds/channel_store";

channel_fuzz::ChannelResult Feed(const Bytes& input) {
  channel_fuzz::ChannelResult r;
  channel_fuzz::RunChannelStore(input.data(), input.size(), &r);
  return r;
}

TEST(ChannelStoreCorpus, ADescriptionIsReadBackBesideTheChannelsOwnDocument) {
  const auto r = Feed(Load(kSeeds / "description"));
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.job, 2u) << "job 1 is the seed's description";
  EXPECT_EQ(r.document_ids, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(r.first_name, "Sheet one");
  // The body's first 64 bytes, then "end".
  EXPECT_EQ(r.job_bytes, 64u + 3u);
  EXPECT_EQ(r.bidi_open, kBidiPrinter) << "no bidirectional key";
}

TEST(ChannelStoreCorpus, TheBidiKeyGivesItsChannelsAndReply) {
  const Bytes seed = Load(kSeeds / "bidi_list_and_reply");
  ASSERT_EQ(seed.size(), 1u + 24u);
  const auto r = Feed(seed);
  EXPECT_EQ(r.bidi_open, 0);
  EXPECT_EQ(r.channels, 3) << "24 bytes of 8-byte entries";
  EXPECT_EQ(r.reply, "Name=Bidi sheet\nEnded=1\n");
  EXPECT_EQ(r.first_name, "Bidi sheet");
  EXPECT_EQ(r.job_bytes, 24u + 3u);
}

TEST(ChannelStoreCorpus, TheStoresWriteLimitShortensEveryWrite) {
  const auto r = Feed(Load(kSeeds / "short_writes"));
  EXPECT_TRUE(r.opened) << "every failure is 0";
  EXPECT_EQ(r.job, 2u);
  EXPECT_EQ(r.job_bytes, 4u) << "two writes of at most two bytes";
  EXPECT_EQ(r.first_name, "Limited");
}

TEST(ChannelStoreCorpus, ThePortListIsReadFromItsValue) {
  const Bytes seed = Load(kSeeds / "port_list");
  const auto r = Feed(seed);
  EXPECT_EQ(r.ports, (std::vector<std::string>{"LPT2:", "\\\\server\\share", "FILE:"}));
  // Without the list: a fresh system's ports.
  EXPECT_EQ(Feed(Load(kSeeds / "description")).ports, (std::vector<std::string>{"LPT1:", "COM1:", "FILE:"}));
}

TEST(ChannelStoreCorpus, CutsMutationsAndRegressions) {
  const auto seeds = Files(kSeeds);
  ASSERT_GE(seeds.size(), 3u) << kSeeds;
  for (const Bytes& seed : seeds)
    for (size_t n = 0; n <= seed.size(); ++n) channel_fuzz::RunChannelStore(seed.data(), n, nullptr);
  fuzz_files::RunMutationsAndRegressions(seeds, 200, 6, 0, FUZZ_DIR "/regressions/channel_store",
                                         [](const Bytes& b) { channel_fuzz::RunChannelStore(b.data(), b.size(), nullptr); });
}

}  // namespace
