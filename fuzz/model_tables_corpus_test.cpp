// Runs the model-table and printer-data fuzz entry point over the sample
// model's tables, cut and bent, and seeded random bytes in the ordinary
// builds, so the sanitizer build checks it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz_files.h"
#include "model_tables_fuzz.h"
#include "raster_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> JobRecord() {
  std::vector<uint8_t> r(92, 0);
  auto put = [&](size_t at, int32_t v) { std::memcpy(r.data() + at, &v, 4); };
  r[0] = 1;
  put(6, 3), put(10, 720), put(14, 720), put(18, 720), put(22, 720), put(30, 8000), put(38, 7000);
  put(74, 0x1FFFF);
  return r;
}

void Table(std::vector<uint8_t>& in, int id, std::vector<int> words) {
  in.push_back(static_cast<uint8_t>(id - 10001)), in.push_back(0);
  in.push_back(static_cast<uint8_t>(words.size())), in.push_back(static_cast<uint8_t>(words.size() >> 8));
  for (int w : words) in.push_back(static_cast<uint8_t>(w)), in.push_back(static_cast<uint8_t>(w >> 8));
}

std::vector<uint8_t> BaseTables() {
  std::vector<uint8_t> base = JobRecord();
  Table(base, 10007, {-1, -1, -1, -1, -1, -1, -1, -1, 1});
  Table(base, 10008, {1, 7, -1, -1, -1, -1, -1, -1, 1});
  Table(base, 10002, {0, 1, 8, 0x10, 0, -1, -1, 4, 5, 6, 7, 0x10, 0, -1, -1, 4, 5, 6, 7});
  Table(base, 10004, {9});
  Table(base, 10005, {-1, 300, 1});
  Table(base, 10006, {2});
  Table(base, 10009, {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99, 2});
  Table(base, 10010, {-3, 1});
  Table(base, 10011, {2, 7, -9, 1, 0, 5});
  Table(base, 10012, {5, 9});
  Table(base, 10013, {300});
  return base;
}

model_tables_fuzz::Result Feed(const std::vector<uint8_t>& b) {
  model_tables_fuzz::Result r;
  model_tables_fuzz::Run(b.data(), b.size(), &r);
  return r;
}

// The job record and the sample model's own tables (data/rasterout), as the
// entry reads them.
std::vector<uint8_t> SampleTables() {
  rasterdata::ResourceMap resources;
  std::string error;
  EXPECT_TRUE(rasterdata::LoadRasterFile(SAMPLE_RASTER, &resources, &error)) << error;
  std::vector<uint8_t> input = JobRecord();
  for (const auto& [key, bytes] : resources) {
    if (key.first != 3000 || key.second < 10001 || key.second > 10013) continue;
    const size_t words = bytes.size() / 2;
    input.push_back(static_cast<uint8_t>(key.second - 10001)), input.push_back(0);
    input.push_back(static_cast<uint8_t>(words)), input.push_back(static_cast<uint8_t>(words >> 8));
    input.insert(input.end(), bytes.begin(), bytes.begin() + static_cast<long>(2 * words));
  }
  return input;
}

// The inputs are read as what they are: the sample's tables have every
// command sequence written; a record without tables is refused by the
// writer with its failure, and so are the bent tables (a -1 where a table
// is read); the seed (printer data of a page claiming gigabytes) and the
// stored regression are refused by the decoder with its error, as are
// tables, which are no printer data.
TEST(ModelTablesFuzzCorpus, InputsAreReadAsWhatTheyAre) {
  const model_tables_fuzz::Result sound = Feed(SampleTables());
  EXPECT_TRUE(sound.written) << "failure: " << sound.failure;
  EXPECT_GT(sound.sent, 0u);
  EXPECT_FALSE(sound.decoded);
  EXPECT_FALSE(sound.decode_error.empty());
  for (const auto& broken : {JobRecord(), BaseTables()}) {
    const model_tables_fuzz::Result r = Feed(broken);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.failure, "Load Resource Exception");
  }
  for (const auto* dir : {FUZZ_DIR "/seeds/model_tables", FUZZ_DIR "/regressions/model_tables"}) {
    const auto inputs = fuzz_files::Files(dir);
    ASSERT_FALSE(inputs.empty()) << dir;
    for (const auto& b : inputs) {
      const model_tables_fuzz::Result r = Feed(b);
      EXPECT_FALSE(r.decoded) << dir;
      EXPECT_FALSE(r.decode_error.empty()) << dir;
    }
  }
}

TEST(ModelTablesFuzzCorpus, BentTables) {
  std::vector<uint8_t> base = BaseTables();
  LLVMFuzzerTestOneInput(base.data(), base.size());
  for (size_t cut = 90; cut < base.size(); cut += 3) LLVMFuzzerTestOneInput(base.data(), cut);
  std::mt19937 rng(20261215);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> b = base;
    for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
}

TEST(ModelTablesFuzzCorpus, SeededRandomBytes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes(rng() % 400);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : rng());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

TEST(ModelTablesFuzzCorpus, StoredRegressions) {
  const auto inputs = fuzz_files::Files(FUZZ_DIR "/regressions/model_tables");
  EXPECT_FALSE(inputs.empty());
  for (const auto& b : inputs) LLVMFuzzerTestOneInput(b.data(), b.size());
}

}  // namespace
