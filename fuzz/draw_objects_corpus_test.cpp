// The drawing-object fuzz entry in the ordinary builds (the sanitizer build
// included): a table of objects against what the pen and brush cache must
// make of each, the seeds drawn with their objects, then cuts, mutations and
// the stored regressions through the entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "draw_object_writer.h"
#include "draw_objects.h"
#include "draw_objects_fuzz.h"
#include "fuzz_files.h"
#include "raster/pmp.h"
#include "raster_calls.h"
#include "replay_exception.h"
#include "samples.h"

namespace {

namespace rx = tessaril::ReplayException;
namespace sw = spoolwriter;
using fuzz_files::Bytes;

const std::filesystem::path kDir = FUZZ_DIR;

enum class Outcome { kRealised, kOutOfRange, kFileReadError, kPmpError, kOther };

// A small colour band of the raster engine with a cache bound to the file.
class Band {
 public:
  Band() : pixels_(static_cast<size_t>(3 * 16 + 3) / 4 * 4 * 8) {
    const raster::SurfaceFormat format{raster::kFormatFixed, 24, 300, 16, 8, 300};
    handle_ = raster::PmpCreate(&format, nullptr,
                                          raster::BandBuffer{pixels_.data(), pixels_.size()});
  }
  ~Band() {
    if (handle_) raster::PmpDelete(handle_);
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;
  raster::PmpHandle* handle() const { return handle_; }

 private:
  std::vector<uint8_t> pixels_;
  raster::PmpHandle* handle_ = nullptr;
};

template <class Select>
Outcome Realise(const std::string& path, uint32_t index, Select select) {
  Band band;
  if (!band.handle()) return Outcome::kOther;
  tessaril::PmpRasterCalls pmp(band.handle());
  tessaril::DrawObjectReader reader(path.c_str());
  tessaril::DrawObjectCache cache;
  cache.Bind(&reader, &pmp);
  try {
    return select(cache, index) ? Outcome::kRealised : Outcome::kOther;
  } catch (const rx::OutOfRange&) {
    return Outcome::kOutOfRange;
  } catch (const rx::FileReadError&) {
    return Outcome::kFileReadError;
  } catch (const rx::PmpError&) {
    return Outcome::kPmpError;
  }
}

Outcome AsBrush(const std::string& path, uint32_t index) {
  return Realise(path, index, [](tessaril::DrawObjectCache& c, uint32_t i) {
    c.SelectBrush(i);
    return c.SelectedBrush() != nullptr;
  });
}

Outcome AsPen(const std::string& path, uint32_t index) {
  return Realise(path, index, [](tessaril::DrawObjectCache& c, uint32_t i) {
    c.SelectPen(i);
    return c.SelectedPen() != nullptr;
  });
}

// A pattern brush whose bits are `bits` bytes, under a header of 8 rows of
// `row` bytes.
Bytes Pattern(uint16_t row, uint8_t depth, size_t bits) {
  Bytes o(52 + bits, 0);
  o[0] = 3;
  o[22] = 8;  // width
  o[24] = 8;  // height
  o[26] = static_cast<uint8_t>(row);
  o[28] = 1;  // planes
  o[29] = depth;
  return o;
}

struct ObjectCase {
  const char* name;
  Bytes object;
  Outcome brush;
};

TEST(DrawObjectsCorpus, EachObjectIsRealisedOrRefusedByItsOwnRule) {
  // The pattern needs 52 bytes before its bits and rows x bytes per row of
  // bits; a hatch index names one of six hatches.
  const std::vector<ObjectCase> cases = {
      {"pattern_one_bit_whole", Pattern(2, 1, 16), Outcome::kRealised},
      {"pattern_one_bit_a_byte_short", Pattern(2, 1, 15), Outcome::kOutOfRange},
      {"pattern_24_bits_whole", Pattern(24, 24, 192), Outcome::kRealised},
      {"pattern_24_bits_a_byte_short", Pattern(24, 24, 191), Outcome::kOutOfRange},
      {"pattern_without_bits", Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0},
       Outcome::kOutOfRange},
      {"hatch_5", Bytes{2, 0, 0, 0x80, 0, 0, 5, 0, 0xFF, 0xFF, 0xFF, 0}, Outcome::kRealised},
      {"hatch_6", Bytes{2, 0, 0, 0x80, 0, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0}, Outcome::kPmpError},
      {"hatch_negative", Bytes{2, 0, 0, 0x80, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, Outcome::kPmpError},
      {"solid_cut_to_its_style", Bytes{0, 0}, Outcome::kRealised},
      {"empty", Bytes{}, Outcome::kRealised},
      {"unknown_style", Bytes{9, 0, 0, 0, 0, 0}, Outcome::kPmpError},
  };
  fuzz_files::ScratchFile file("draw-objects-corpus-", ".dof");
  for (const ObjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    sw::DrawObjectWriter w;
    const uint32_t at = w.AddObject(c.object);
    const std::string& path = file.Write(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(AsBrush(path, at), c.brush);
    // Any bytes make a pen: fields past the object's end read as zero.
    EXPECT_EQ(AsPen(path, at), Outcome::kRealised);
  }
}

TEST(DrawObjectsCorpus, IndexesThatNameNoWholeRecordAreFileReadErrors) {
  sw::DrawObjectWriter w;
  w.AddBrush(0, 0x00FF0000);
  Bytes bytes = w.bytes();  // 12 + 4 + 12 bytes
  fuzz_files::ScratchFile file("draw-objects-corpus-", ".dof");
  const std::string& path = file.Write(bytes.data(), bytes.size());
  EXPECT_EQ(AsBrush(path, 12), Outcome::kRealised);
  // The header's version words read as a count of 0x0500_0300 bytes.
  EXPECT_EQ(AsBrush(path, 4), Outcome::kFileReadError);
  EXPECT_EQ(AsBrush(path, 25), Outcome::kFileReadError);  // three bytes left
  EXPECT_EQ(AsBrush(path, 28), Outcome::kFileReadError);  // the end
  EXPECT_EQ(AsPen(path, 0xFFFFFFF0u), Outcome::kFileReadError);
  // A count one byte more than the file holds.
  bytes[12] = 13;
  const std::string& cut = file.Write(bytes.data(), bytes.size());
  EXPECT_EQ(AsBrush(cut, 12), Outcome::kFileReadError);
}

std::vector<Bytes> Seeds() { return fuzz_files::Files(kDir / "seeds" / "draw_objects"); }

TEST(DrawObjectsCorpus, SeedsAreWalkedWholeAndDrawn) {
  const std::vector<Bytes> seeds = Seeds();
  ASSERT_EQ(seeds.size(), 3u);
  // The sample's six objects, the sheet's five, and every kind's twenty.
  std::vector<uint32_t> counts;
  for (const Bytes& seed : seeds) {
    draw_objects_fuzz::Result r = fuzz_files::Outcome<draw_objects_fuzz::Result>(draw_objects_fuzz::Run, seed);
    EXPECT_TRUE(r.opened);
    EXPECT_GT(r.drawn, 0u);
    counts.push_back(r.objects);
    // The walk ends exactly at the file's end.
    const std::vector<uint32_t> walk = draw_objects_fuzz::WalkObjects(seed.data(), seed.size());
    ASSERT_FALSE(walk.empty());
    const uint32_t last = walk.back();
    EXPECT_EQ(last + 4 + (seed[last] | seed[last + 1] << 8), seed.size());
  }
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<uint32_t>{5, 6, 20}));
}

TEST(DrawObjectsCorpus, TheSheetDrawsMoreWithItsObjectsThanWithout) {
  const sw::SampleSheet sheet = sw::LinesAndTextSheet();
  const auto with = fuzz_files::Outcome<draw_objects_fuzz::Result>(draw_objects_fuzz::Run, sheet.objects);
  // The same header with no objects: every pen and brush index is past the end.
  const Bytes bare(sheet.objects.begin(), sheet.objects.begin() + 12);
  const auto without = fuzz_files::Outcome<draw_objects_fuzz::Result>(draw_objects_fuzz::Run, bare);
  EXPECT_TRUE(without.opened);
  EXPECT_GT(with.sheet_drawn, without.sheet_drawn);
  // Not an object file at all: nothing opens, nothing is drawn.
  const auto refused = fuzz_files::Outcome<draw_objects_fuzz::Result>(draw_objects_fuzz::Run, sheet.commands);
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(refused.sheet_drawn, 0u);
}

TEST(DrawObjectsCorpus, CutsMutationsAndRegressionsTakeTheEnginesFailurePath) {
  fuzz_files::RunCutsMutationsAndRegressions(Seeds(), 24, 300, 6, 0, kDir / "regressions" / "draw_objects",
                                             [](const Bytes& b) { draw_objects_fuzz::Run(b.data(), b.size(), nullptr); });
}

}  // namespace
