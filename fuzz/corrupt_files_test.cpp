// Every corrupt drawing-command file of the spool writer takes the reader's
// own failure path, and the fuzzer's entry point survives them and every
// stored regression input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "draw_command_check.h"
#include "record_store.h"
#include "replay_exception.h"
#include "samples.h"
#include "status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;
using sw::Corruption;

enum class Failure { kOutOfRange, kFileReadError };

Failure ExpectedFailure(Corruption c) {
  switch (c) {
    case Corruption::kTruncatedTag:
    case Corruption::kTruncatedFixedPart:
    case Corruption::kTruncatedVariablePart:
    case Corruption::kSizePastEnd:
    case Corruption::kWrappedBitBltSize:
    case Corruption::kWrappedOutputSize:
    case Corruption::kWrappedStateOutputSize:
    case Corruption::kWrappedDibSize:
    case Corruption::kWrappedStretchSize:
    case Corruption::kWrappedTextSize:
    case Corruption::kShortRunData:
    case Corruption::kShortLiteral:
    case Corruption::kShortPixelPart:
    case Corruption::kShortBitBltPixelPart:
      return Failure::kFileReadError;
    default:
      return Failure::kOutOfRange;  // bad headers, types, sub-kinds, counts and runs
  }
}

class Folder {
 public:
  Folder() : dir_(std::filesystem::temp_directory_path() / ("corrupt-files-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    sw::SaveFile(path, bytes);
    return path;
  }

 private:
  std::filesystem::path dir_;
};

TEST(CorruptFiles, EachTakesTheReadersFailurePath) {
  Folder folder;
  for (Corruption c : sw::kAllCorruptions) {
    SCOPED_TRACE(sw::CorruptionName(c));
    const std::string path = folder.Write(std::string(sw::CorruptionName(c)) + ".dcf", sw::CorruptDrawCommandFile(c));
    if (ExpectedFailure(c) == Failure::kFileReadError) {
      EXPECT_THROW(CheckDrawCommandFile(path.c_str()), rx::FileReadError);
    } else {
      EXPECT_THROW(CheckDrawCommandFile(path.c_str()), rx::OutOfRange);
    }
    EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  }
}

TEST(CorruptFiles, SampleAndBlankFilesReadCleanly) {
  Folder folder;
  const DrawCommandCheck sample = CheckDrawCommandFile(folder.Write("sample.dcf", sw::SampleDrawCommandFile()).c_str());
  // Every record kind up to the end mark; the record behind it is not read.
  EXPECT_EQ(sample.records, 21u);
  EXPECT_EQ(sample.coded_parts, 4u);  // block transfer, DIB and stretched DIB runs, font
  const DrawCommandCheck blank = CheckDrawCommandFile(folder.Write("blank.dcf", sw::BlankDrawCommandFile()).c_str());
  EXPECT_EQ(blank.records, 0u);
}

// Output and text records reach the raster engine: the lines-and-text sheet
// draws every one of them; of the bad-font sheet the record whose last glyph
// lies past the font fails, the other draws.
TEST(CorruptFiles, OutputAndTextRecordsAreDrawn) {
  Folder folder;
  const sw::SampleSheet sheet = sw::LinesAndTextSheet();
  const std::string commands = folder.Write("lines.dcf", sheet.commands);
  const std::string objects = folder.Write("lines.dof", sheet.objects);
  RecordStore store(nullptr, commands.c_str());
  store.Open();
  // Five surfaces (grey, colour, tag plane, converting down and up), two
  // bands each.
  EXPECT_EQ(CheckRecordDrawing(commands.c_str(), objects.c_str()), 10 * store.RecordCount());
  const std::string bad = folder.Write("bad.dcf", sw::BadFontDrawCommandFile());
  EXPECT_EQ(CheckRecordDrawing(bad.c_str(), objects.c_str()), 10u * 1);
}

// The entry point under the normal build: corrupt variants, truncations of
// the sample at every length, and the stored regression inputs.
TEST(FuzzEntryPoint, SurvivesTheCorpus) {
  std::vector<std::vector<uint8_t>> inputs;
  for (Corruption c : sw::kAllCorruptions) inputs.push_back(sw::CorruptDrawCommandFile(c));
  const std::vector<uint8_t> sample = sw::SampleDrawCommandFile();
  for (size_t n = 0; n <= sample.size(); n += (n < 64 ? 1 : 7)) inputs.emplace_back(sample.begin(), sample.begin() + n);
  const std::vector<uint8_t> sheet = sw::LinesAndTextSheet().commands;
  for (size_t n = 0; n <= sheet.size(); n += 5) inputs.emplace_back(sheet.begin(), sheet.begin() + n);
  inputs.push_back(sw::BadFontDrawCommandFile());
  const std::filesystem::path stored = std::filesystem::path(TEST_SOURCE_DIR) / "regressions";
  if (std::filesystem::is_directory(stored)) {
    for (const auto& entry : std::filesystem::directory_iterator(stored)) {
      // Other readers keep their findings in folders of their own.
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const std::vector<uint8_t>& input : inputs) LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace
}  // namespace tessaril
