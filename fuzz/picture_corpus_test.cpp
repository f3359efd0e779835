// The watermark picture reader in the ordinary builds (the sanitizer build
// included): well-formed pictures of every header form and depth are read
// and drawn, and seeded damage to each (bytes changed, files cut short) goes
// through the fuzz entry point, which lets only the engine's own refusals
// pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <random>
#include <vector>

#include "bmp_files.h"
#include "fuzz_files.h"
#include "draw_command_check.h"
#include "replay_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::filesystem::path kDir = FUZZ_DIR;

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (auto& [name, bytes] : fuzz_files::SoundPictures()) seeds.push_back(std::move(bytes));
  return seeds;
}

class ScratchPath {
 public:
  ScratchPath()
      : path_(std::filesystem::temp_directory_path() /
              ("picture-corpus-" + std::to_string(std::random_device{}()) + ".bmp")) {}
  ~ScratchPath() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::string Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    return path_.string();
  }

 private:
  std::filesystem::path path_;
};

TEST(WatermarkPictures, EveryHeaderFormAndDepthIsReadAndDrawn) {
  ScratchPath scratch;
  for (const auto& seed : Seeds()) {
    SCOPED_TRACE(seed.size());
    EXPECT_NO_THROW(tessaril::CheckWatermarkPicture(scratch.Write(seed).c_str()));
  }
}

// A picture that is no BMP, or is cut inside its headers, is refused with
// the engine's own exception.
TEST(WatermarkPictures, BrokenPicturesAreRefused) {
  ScratchPath scratch;
  for (const auto& seed : Seeds()) {
    SCOPED_TRACE(seed.size());
    std::vector<uint8_t> other = seed;
    other[0] = 'X';  // no "BM"
    EXPECT_THROW(tessaril::CheckWatermarkPicture(scratch.Write(other).c_str()), tessaril::ReplayException::RepExp);
    for (const size_t cut : {size_t{0}, size_t{10}, size_t{14}, size_t{20}}) {
      const std::vector<uint8_t> head(seed.begin(), seed.begin() + static_cast<long>(std::min(cut, seed.size())));
      EXPECT_THROW(tessaril::CheckWatermarkPicture(scratch.Write(head).c_str()), tessaril::ReplayException::RepExp)
          << "cut at " << cut;
    }
  }
}

TEST(WatermarkPictures, TheCommittedSeedsAreTheSoundPictures) {
  // fuzz/seeds/picture is written by picture_seeds from the same pictures.
  std::vector<std::vector<uint8_t>> stored = fuzz_files::Files(kDir / "seeds" / "picture");
  std::vector<std::vector<uint8_t>> sound = Seeds();
  std::sort(stored.begin(), stored.end());
  std::sort(sound.begin(), sound.end());
  EXPECT_EQ(stored, sound);
}

TEST(WatermarkPictures, DamagedPicturesTakeTheReadersFailurePath) {
  std::mt19937 random(20261215);
  for (const auto& seed : Seeds()) {
    for (int round = 0; round < 30; ++round) {
      std::vector<uint8_t> bytes = seed;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Mostly the headers, where the sizes and offsets are.
        const size_t at = random() % 3 ? random() % std::min<size_t>(bytes.size(), 60) : random() % bytes.size();
        bytes[at] = static_cast<uint8_t>(random());
      }
      if (round % 7 == 0) bytes.resize(random() % bytes.size());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
  }
  for (const auto& input : fuzz_files::Files(kDir / "regressions" / "picture"))
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace
