// The overlay fuzz entry in the ordinary builds (the sanitizer build
// included): inputs whose items can be counted by hand from the overlay
// rules, the seeds, then cuts, mutations and the stored regressions.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "fuzz_files.h"
#include "overlay_fuzz.h"

namespace {

using fuzz_files::Bytes;
using overlay_fuzz::Entry;
using overlay_fuzz::Parts;
using overlay_fuzz::Result;

const std::filesystem::path kDir = FUZZ_DIR;

Result Outcome(const Parts& p) {
  return fuzz_files::Outcome<Result>(overlay_fuzz::Run, overlay_fuzz::Input(p));
}

Bytes Picture(const std::string& name) {
  for (auto& [n, bytes] : fuzz_files::SoundPictures())
    if (n == name) return bytes;
  return {};
}

constexpr int32_t kNone[4] = {};
constexpr int32_t kMark[4] = {4, 4, 44, 28};

struct OverlayCase {
  const char* name;
  Parts parts;
  bool list;
  int prepared;
  uint32_t items;
  int pictures;
};

Parts Frame(const int32_t frame[4], const int32_t styles[4], int32_t resolution, uint8_t kind = 2) {
  Parts p;
  p.flags = 0;
  p.kind = kind;
  p.x_resolution = p.y_resolution = resolution;
  p.entries = Entry(frame, styles, kMark, 0, kNone);
  return p;
}

std::vector<OverlayCase> Cases() {
  const int32_t frame[4] = {2, 2, 40, 30}, solid[4] = {1, 1, 1, 1}, left_dashed[4] = {2, 0, 0, 0};
  const int32_t tall[4] = {0, 0, 10, 100}, bad_style[4] = {1, 3, 1, 1};
  std::vector<OverlayCase> cases;
  // Four one-pixel sides.
  cases.push_back({"solid_frame", Frame(frame, solid, 360), true, 1, 4, 0});
  // A dashed side of 100 rows at 360 dpi: dashes of 60 rows, the white one cut.
  cases.push_back({"dashed_side", Frame(tall, left_dashed, 360), true, 1, 2, 0});
  // At 72 dpi dashes of 12 rows; of the side's 100 rows only the pairs that
  // start in the 32 printable rows are made: 0-23 and 24-47.
  cases.push_back({"short_dashes", Frame(tall, left_dashed, 72), true, 1, 4, 0});
  // A decoration two million pixels tall and ten wide: its marks are rows
  // far below the page (none), its two diagonals are steep (a run per
  // column: 10 each), its frame's long sides are one piece each and its
  // short sides rows outside the page (none).
  Parts huge = Frame(kNone, kNone, 360);
  const int32_t tower[4] = {10, -1000000, 20, 1000000};
  huge.entries = Entry(kNone, kNone, kMark, 3 | 4 | 8, tower);
  cases.push_back({"decoration_far_past_the_page", huge, true, 1, 22, 0});
  // A decoration over the whole coordinate space, whose sizes overflow 32
  // bits: marks and frame lie outside the page, each diagonal is flat and
  // shows one run in each of the 32 printable rows.
  const int32_t everything[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  huge.entries = Entry(kNone, kNone, kMark, 2 | 4 | 8, everything);
  cases.push_back({"decoration_of_every_coordinate", huge, true, 1, 64, 0});
  cases.push_back({"unknown_style", Frame(frame, bad_style, 360), true, 0, 0, 0});
  // Kind 2 entries carry decorations: one with marks (two lines), diagonals
  // and its frame; flags & 3 = 2 over 30 x 10: 20 diagonal runs.
  Parts decorated = Frame(kNone, kNone, 360);
  const int32_t decoration[4] = {10, 4, 40, 14};
  decorated.entries = Entry(kNone, kNone, kMark, 2 | 4 | 8, decoration);
  cases.push_back({"decoration", decorated, true, 1, 2 + 20 + 4, 0});
  decorated.kind = 1;  // the same bytes in a list of kind 1: no decorations
  cases.push_back({"no_decorations_in_kind_1", decorated, true, 1, 0, 0});
  Parts none = Frame(frame, solid, 360);
  none.count = 0;
  cases.push_back({"no_placements", none, false, 0, 0, 0});
  none.count = 1;
  none.kind = 0;
  cases.push_back({"kind_0", none, false, 0, 0, 0});
  // A negative count counts as its size; the second entry is all zero.
  Parts two = Frame(frame, solid, 360);
  two.count = -2;
  cases.push_back({"negative_count", two, true, 2, 4, 0});
  // Pictures: from the file, from the data library, none with flag 1.
  Parts file = Frame(kNone, kNone, 360);
  file.flags = 1;
  file.picture = Picture("info_8bit");
  cases.push_back({"file_picture", file, true, 1, 1, 1});
  Parts resource = file;
  resource.flags = 1 | 2;
  resource.picture = Picture("core_8bit");
  cases.push_back({"resource_picture", resource, true, 1, 1, 1});
  resource.resource = 0;  // id 0 names no resource: the library holds id 1
  cases.push_back({"resource_id_not_there", resource, true, 0, 0, 0});
  Parts off = file;
  off.flags = 1 | 4;
  cases.push_back({"flag_1_draws_no_watermark", off, true, 1, 0, 0});
  Parts not_bmp = file;
  not_bmp.picture = Bytes(64, 'x');
  cases.push_back({"file_not_a_bitmap", not_bmp, true, 0, 0, 0});
  return cases;
}

TEST(OverlayCorpus, ItemsFollowTheOverlayRules) {
  for (const OverlayCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Result r = Outcome(c.parts);
    EXPECT_EQ(r.list, c.list);
    EXPECT_EQ(r.prepared, c.prepared);
    EXPECT_EQ(r.items, c.items);
    EXPECT_EQ(r.pictures, c.pictures);
    EXPECT_EQ(r.drawn, r.items);  // every item the engine made, it draws
  }
}

std::vector<Bytes> Seeds() { return fuzz_files::Files(kDir / "seeds" / "overlay"); }

TEST(OverlayCorpus, SeedsBuildTheirOverlays) {
  const std::vector<Bytes> seeds = Seeds();
  ASSERT_EQ(seeds.size(), 8u);
  for (const Bytes& seed : seeds) {
    const Result r = fuzz_files::Outcome<Result>(overlay_fuzz::Run, seed);
    EXPECT_TRUE(r.list);
    EXPECT_GT(r.prepared, 0);
    EXPECT_GT(r.items, 0u);
  }
}

TEST(OverlayCorpus, CutsMutationsAndRegressionsTakeTheEnginesFailurePath) {
  fuzz_files::RunCutsMutationsAndRegressions(Seeds(), 16, 300, 6, overlay_fuzz::kHeaderSize,
                                             kDir / "regressions" / "overlay",
                                             [](const Bytes& b) { overlay_fuzz::Run(b.data(), b.size(), nullptr); });
}

}  // namespace
