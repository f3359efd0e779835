// Runs the port-data fuzz entry point in the ordinary builds (the sanitizer
// build included) over the stored seeds, every cut of them and seeded
// mutations.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "port_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// A seed read as the entry reads it: the first two bytes the document's
// length, the rest what every restart file reads as.
struct Read {
  bool ok;
  portdata::PortData out;
  std::string error;
};

Read ReadSeed(const std::string& seed) {
  const size_t length = static_cast<uint8_t>(seed[0]) | static_cast<size_t>(static_cast<uint8_t>(seed[1])) << 8;
  const std::string input = seed.substr(2);
  const std::string document = input.substr(0, length);
  const std::string files = length < input.size() ? input.substr(length) : std::string();
  Read r;
  r.ok = portdata::ReadPortData(
      document, "C:\\SPOOL\\",
      [&](const std::string&, std::string* bytes) {
        *bytes = files;
        return true;
      },
      &r.out, &r.error);
  return r;
}

std::string Seed(const char* name) {
  std::ifstream in(std::filesystem::path(FUZZ_DIR) / "seeds/port_data" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The seeds are read as what they are: plain printer data comes back as it
// is; the page-data files, the command file with its cancel mark and the
// inline stream are restart streams read whole; the files' stream cut
// inside its first record is refused with an error.
TEST(PortDataFuzzCorpus, SeedsAreReadAsWhatTheyAre) {
  const std::string plain = Seed("plain.bin");
  ASSERT_GE(plain.size(), 2u);
  const Read p = ReadSeed(plain);
  EXPECT_TRUE(p.ok) << p.error;
  EXPECT_FALSE(p.out.restart);
  EXPECT_EQ(p.out.printer_data, plain.substr(2, static_cast<uint8_t>(plain[0]) | static_cast<uint8_t>(plain[1]) << 8));
  for (const char* name : {"files.bin", "command.bin", "inline.bin"}) {
    SCOPED_TRACE(name);
    const std::string seed = Seed(name);
    const Read r = ReadSeed(seed);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.out.restart);
    size_t total = 0;
    for (const portdata::Piece& piece : r.out.pieces) total += piece.bytes.size();
    EXPECT_EQ(total, r.out.printer_data.size());
    // The same stream with its last byte cut off ends inside a record.
    const size_t length = static_cast<uint8_t>(seed[0]) | static_cast<size_t>(static_cast<uint8_t>(seed[1])) << 8;
    std::string cut = seed.substr(0, 2 + length - 1);
    cut[0] = static_cast<char>((length - 1) & 0xFF), cut[1] = static_cast<char>((length - 1) >> 8);
    const Read broken = ReadSeed(cut);
    EXPECT_FALSE(broken.ok);
    EXPECT_FALSE(broken.error.empty());
  }
}

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(FUZZ_DIR) / "seeds/port_data")) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(PortDataFuzzCorpus, SeedsAndEveryCut) {
  const std::vector<std::string> seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  for (const std::string& s : seeds)
    for (size_t cut = 0; cut <= s.size(); ++cut) Feed(s.substr(0, cut));
}

TEST(PortDataFuzzCorpus, SeededMutations) {
  std::mt19937 rng(20261216);
  for (const std::string& seed : Seeds()) {
    for (int i = 0; i < 2000; ++i) {
      std::string s = seed;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes && s.size() > 2; ++k) s[2 + rng() % (s.size() - 2)] = static_cast<char>(rng());
      Feed(s);
    }
  }
}

}  // namespace
