// The engine with the real photo-correction data library, loaded as a data
// file, and the tiles kept in data/photo against their generator.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine.h"
#include "photo_fixtures.h"
#include "photo_tiles.h"
#include "platform/testing.h"

namespace photo {
namespace {

using testing::Settings;

class DataLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module must be installed before the load, which looks for it by its Windows path.
    root_.InstallModule("PhotoData.so");
    // As a data file the module only serves its resources; its entry point does not run.
    module_ = LoadLibraryExA("C:\\WINDOWS\\SYSTEM32\\PhotoData.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, so the module may be null.
    if (module_) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }
  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
};

TEST_F(DataLibrary, EnginesLoadTheirTiles) {
  // Resource ids by slot, 0 for a slot left empty: effect 2 fills the three slots with tiles 3, 2
  // and 1, effect 3 only slot 1 with tile 4.
  struct Case {
    int32_t effect;
    int slot_ids[3];
  } const cases[] = {{2, {3, 2, 1}}, {3, {0, 4, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    const CorrectionSettings s = Settings(1, 0, c.effect, 5);
    CorrectionEngine* engine = nullptr;
    ASSERT_EQ(CorrectionOpenEngine(1, 1, &s, &engine, module_), 0);
    for (int slot = 0; slot < 3; ++slot) {
      const int id = c.slot_ids[slot];
      if (!id) {
        EXPECT_EQ(engine->tiles[slot].data, nullptr);
        continue;
      }
      const std::vector<uint8_t> expected = photodata::MakeTile(id);
      // Must stop the test on a mismatch, because the next line reads expected.size() bytes from
      // the tile's pointer.
      ASSERT_EQ(engine->tiles[slot].size, expected.size()) << "slot " << slot;
      EXPECT_EQ(std::vector<uint8_t>(engine->tiles[slot].data, engine->tiles[slot].data + expected.size()), expected);
    }
    // Closed here, before TearDown unloads the module its tiles were loaded from.
    EXPECT_EQ(CorrectionCloseEngine(engine), 0);
  }
}

TEST_F(DataLibrary, AModuleWithoutTilesIsReported) {
  // This test program has no resources of type 1001.
  const CorrectionSettings s = Settings(1, 0, 3, 5);
  CorrectionEngine* engine = nullptr;
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  // The open fails as a whole with 22 and leaves the pointer null, so there is no engine to close.
  EXPECT_EQ(CorrectionOpenEngine(1, 1, &s, &engine, self), 22);
  EXPECT_EQ(engine, nullptr);
}

TEST(DataFiles, TilesInTheRepositoryMatchTheirGenerator) {
  for (int id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    // Binary mode, since newline translation would change pixel bytes on some platforms.
    std::ifstream in(std::string(PHOTO_DATA_DIR) + "/tile" + std::to_string(id) + ".bmp", std::ios::binary);
    ASSERT_TRUE(in) << "regenerate with: make_photo_tiles data/photo";
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> made = photodata::MakeTile(id);
    EXPECT_EQ(stored.size(), static_cast<size_t>(TileBytes(id)));
    EXPECT_TRUE(stored == made) << "regenerate with: make_photo_tiles data/photo";
  }
}

TEST(DataFiles, TilesAreSeamless) {
  for (int id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    const std::vector<uint8_t> t = photodata::MakeTile(id);
    const int side = TileSide(id);
    const uint8_t* px = t.data() + kTileHeaderBytes;
    // Across the wrap the step is no larger than the largest step inside.
    int inside = 0, across = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x + 1 < side; ++x) inside = std::max(inside, std::abs(px[y * side + x + 1] - px[y * side + x]));
      // The wrap runs from a row's last pixel back to its first, where two copies of the tile meet
      // side by side.
      across = std::max(across, std::abs(px[y * side] - px[y * side + side - 1]));
    }
    EXPECT_LE(across, inside);
    // A flat tile would pass the check above with 0 against 0.
    EXPECT_GT(inside, 0);
  }
}

}  // namespace
}  // namespace photo
