// Runs the spool channel stand-in's fuzz entry over its seeds, checking what
// the channel and its readers made of each sound one, then over every cut of
// each seed, seeded mutations and the stored regressions, in the ordinary
// builds (the sanitizer build and Wine included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "channel_store_fuzz.h"
#include "hadrumel_bidi.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

TEST(ChannelStoreCorpus, CutsMutationsAndRegressions) {
  const auto seeds = Files(kSeeds);
  ASSERT_GE(seeds.size(), 3u) << kSeeds;
  for (const Bytes& seed : seeds)
    for (size_t n = 0; n <= seed.size(); ++n) channel_fuzz::RunChannelStore(seed.data(), n, nullptr);
  std::mt19937 rng(20261215);
  for (int i = 0; i < 200; ++i) {
    Bytes bytes = seeds[rng() % seeds.size()];
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    channel_fuzz::RunChannelStore(bytes.data(), bytes.size(), nullptr);
  }
  for (const Bytes& input : Files(FUZZ_DIR "/regressions/channel_store"))
    channel_fuzz::RunChannelStore(input.data(), input.size(), nullptr);
}

}  // namespace
