// The engine (settings, tables, tiles) and the context's set-up: enlargement
// factor, formats, resolution and margins.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "context.h"
#include "engine.h"
#include "photo_fixtures.h"
#include "platform/testing.h"

namespace photo {
namespace {

using testing::Dpi;
using testing::FakeModule;
using testing::Format;
using testing::Session;
using testing::Settings;

// A data library in memory: resource id -> bytes.
struct FakeLibrary {
  // FakeLoad hands out pointers into these vectors, so a tile must not be resized or erased while
  // an engine still holds its slot.
  std::map<int, std::vector<uint8_t>> tiles;
  // Ids in the order they were handed out; a lookup that fails adds nothing.
  std::vector<int> loaded;
  int released = 0;
};
// Neither callback is handed the library, so both reach it through this pointer. It must be set
// before an engine is created with kFakeLoader and stay set until that engine is destroyed,
// because FakeRelease writes through it.
FakeLibrary* library = nullptr;

// An unknown id returns false before the slot or the load list is touched. The size is passed on
// as found, so a shortened tile still loads here and it is left to the engine to refuse it.
bool FakeLoad(HMODULE, int id, TileSlot* slot) {
  auto it = library->tiles.find(id);
  if (it == library->tiles.end()) return false;
  library->loaded.push_back(id);
  // The handle is only the id turned into a pointer-sized number, and nothing in these fakes
  // follows it. Ids start at 1, so it is not null.
  slot->resource = reinterpret_cast<HGLOBAL>(static_cast<intptr_t>(id));
  slot->data = it->second.data();
  slot->size = static_cast<uint32_t>(it->second.size());
  return true;
}
// Only counts: the bytes belong to the library's map, so there is nothing to free.
void FakeRelease(TileSlot*) { ++library->released; }
const TileLoader kFakeLoader{FakeLoad, FakeRelease};

// Gives each test its own library of four full-size tiles and an engine pointer. Open does not
// close an earlier engine, so a test that opens several must destroy each before the next.
class EngineTiles : public ::testing::Test {
 protected:
  // Also called by hand inside a test to undo damage to the tiles: assigning through the map
  // brings back erased ids and restores shortened ones. It does not reset the load list or the
  // release count.
  void SetUp() override {
    library = &fake;
    for (int id = 1; id <= 4; ++id) fake.tiles[id] = std::vector<uint8_t>(TileBytes(id), static_cast<uint8_t>(id));
  }
  void TearDown() override { library = nullptr; }
  int32_t Open(const CorrectionSettings& s) {
    return CreateEngine(1, 1, &s, FakeModule(), kFakeLoader, &engine);
  }
  FakeLibrary fake;
  CorrectionEngine* engine = nullptr;
};

// Opens one engine per effect and checks three things: the order of loading, which slot each tile
// lands in, and that destroying the engine gives back as many tiles as it loaded. Effect 2 fills
// all three slots, effect 3 only the middle one.
TEST_F(EngineTiles, EachEffectLoadsItsTiles) {
  struct Case {
    int32_t effect;
    std::vector<int> ids;        // in loading order
    int slot_ids[3];             // the tile each slot holds, 0 for none
  } const cases[] = {
      {2, {3, 2, 1}, {3, 2, 1}},
      {3, {4}, {0, 4, 0}},
      {-1, {}, {0, 0, 0}},
      {0, {}, {0, 0, 0}},
      {1, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    // The fixture is shared by all the cases of the table, so the records are emptied before each
    // open.
    fake.loaded.clear();
    fake.released = 0;
    ASSERT_EQ(Open(Settings(1, 0, c.effect, 5)), 0);
    EXPECT_EQ(fake.loaded, c.ids);
    for (int s = 0; s < 3; ++s) {
      const int id = c.slot_ids[s];
      // Compares addresses, not contents: the slot has to point at the library's own bytes. The
      // test on id also keeps operator[] from inserting an empty tile 0.
      EXPECT_EQ(engine->tiles[s].data, id ? fake.tiles[id].data() : nullptr) << "slot " << s;
    }
    DestroyEngine(engine);
    EXPECT_EQ(fake.released, static_cast<int>(c.ids.size()));
  }
}

TEST_F(EngineTiles, MissingOrShortTileIsReported) {
  // Taken before the first open, so that a block left behind by any failed open shows up as a
  // difference.
  const size_t baseline = LiveBlockCount();
  struct Case {
    const char* name;
    int32_t effect;
    int id;
    bool remove;  // else shorten by one byte
  } const cases[] = {
      {"effect 2 without id 1", 2, 1, true}, {"effect 2 without id 3", 2, 3, true},
      {"effect 3 without id 4", 3, 4, true}, {"effect 2 with id 2 short", 2, 2, false},
      {"effect 3 with id 4 short", 3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repairs what the previous case removed or shortened; otherwise the damage would add up and a
    // later case could fail for the wrong reason.
    SetUp();
    if (c.remove) fake.tiles.erase(c.id);
    else fake.tiles[c.id].pop_back();
    fake.loaded.clear();
    fake.released = 0;
    engine = reinterpret_cast<CorrectionEngine*>(0x1);
    EXPECT_EQ(Open(Settings(1, 0, c.effect, 5)), 22);
    // A short tile counts as loaded, so it must be released as well. With id 1 missing, effect 2
    // has already taken 3 and 2, which makes two releases.
    EXPECT_EQ(fake.released, static_cast<int>(fake.loaded.size())) << "every loaded tile is given back";
    EXPECT_EQ(LiveBlockCount(), baseline);
  }
}

// The weights 38, 76 and 14 add up to 128, so the sum is divided by 128 with the remainder
// dropped. White gives 255 x 128 / 128 = 255, pure red 9690 / 128 = 75 and pure blue 3570 / 128 =
// 27.
TEST(Engine, LumaTables) {
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  const LumaTables* luma = session.engine->luma;
  ASSERT_NE(luma, nullptr);
  for (uint32_t i : {0u, 1u, 100u, 255u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(luma->r[i], 38 * i);
    EXPECT_EQ(luma->g[i], 76 * i);
    EXPECT_EQ(luma->b[i], 14 * i);
  }
  EXPECT_EQ(luma->Luma(255, 255, 255), 255u);
  EXPECT_EQ(luma->Luma(255, 0, 0), 75u);
  EXPECT_EQ(luma->Luma(0, 0, 255), 27u);
}

TEST(Engine, CorrectionModeZeroUsesTheDefaultSettings) {
  Session session;
  // Chosen to differ from the defaults in kind, tone mode and effect, so a value taken over from
  // the caller would show.
  const CorrectionSettings ignored = Settings(7, 9, 9);
  ASSERT_EQ(CorrectionOpenEngine(0, 1, &ignored, &session.engine, FakeModule()), 0);
  const CorrectionSettings& s = session.engine->settings;
  EXPECT_EQ(s.size, 52);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.tone_mode, -1);
  EXPECT_EQ(s.effect, -1);
  EXPECT_EQ(s.noise_filter, 0);
  EXPECT_EQ(session.engine->params.flags, 7);
}

// Each table holds the products of one tap with a sample value. Only effect 0, or kind 0, makes
// the taps follow a level; otherwise factor 2 is linear (0, 512) and factor 3 keeps its level-0
// taps.
TEST(Engine, EnlargementTapsBySettings) {
  struct Case {
    CorrectionSettings settings;
    // Outer and inner tap of a symmetric filter of four, so two tables are enough: 2 x (-192 +
    // 704) = 1024.
    int32_t c2[2];
    // Four different taps, as a position a third of the way between two pixels is not symmetric.
    // They add up to 1023 or 1024.
    int32_t c3[4];
  } const cases[] = {
      {Settings(1, 0, -1), {0, 512}, {-152, 834, 417, -76}},
      {Settings(1, 0, 1, 10), {0, 512}, {-152, 834, 417, -76}},
      {Settings(1, 0, 0, 0), {-192, 704}, {-152, 834, 417, -76}},
      {Settings(1, 0, 0, 5), {-256, 768}, {-228, 872, 493, -114}},
      {Settings(1, 0, 0, 10), {-384, 896}, {-303, 910, 569, -152}},
      {Settings(0, 0, 0, 0), {-256, 768}, {-228, 872, 493, -114}},  // kind 0 works at level 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "effect " << c.settings.effect << " level " << c.settings.effect_level);
    Session session;
    ASSERT_EQ(session.Open(c.settings), 0);
    const EnlargementTaps* two = nullptr;
    const EnlargementTaps* three = nullptr;
    ASSERT_EQ(GetEnlargementTaps(session.engine, 2, &two), 0);
    ASSERT_EQ(GetEnlargementTaps(session.engine, 3, &three), 0);
    ASSERT_EQ(two->count, 2);
    ASSERT_EQ(three->count, 4);
    // The products are signed and outgrow 16 bits: at level 10 the outer tap gives 255 x -384 =
    // -97920.
    for (int k = 0; k < 2; ++k)
      for (int i : {0, 1, 128, 255}) EXPECT_EQ(two->table[k][i], i * c.c2[k]);
    for (int k = 0; k < 4; ++k)
      for (int i : {0, 1, 128, 255}) EXPECT_EQ(three->table[k][i], i * c.c3[k]);
    // Built once, kept until the engine closes.
    const EnlargementTaps* again = nullptr;
    ASSERT_EQ(GetEnlargementTaps(session.engine, 2, &again), 0);
    EXPECT_EQ(again, two);
  }
}

TEST(Engine, EnlargementTapsOutOfMemory) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  const EnlargementTaps* taps = nullptr;
  // A factor without taps is refused with 11, which is distinct from the 7 for lack of memory.
  EXPECT_EQ(GetEnlargementTaps(session.engine, 4, &taps), 11);
  // Factor 3 has not been asked for in this session, so its tables must be built now and the next
  // allocation is theirs. The last call shows that a failed build is not remembered and can be
  // repeated.
  platform::testing::FailAllocation(1);
  EXPECT_EQ(GetEnlargementTaps(session.engine, 3, &taps), 7);
  platform::testing::ClearFailures();
  EXPECT_EQ(GetEnlargementTaps(session.engine, 3, &taps), 0);
}

TEST(Engine, AllocationFailuresHandOutNothing) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  const size_t baseline = LiveBlockCount();
  const CorrectionSettings s = Settings(1, 0, -1);
  // Fails the first allocation, then the second, and so on. The loop ends when nth passes the
  // number of allocations an open makes, because then nothing fails and the status is 0.
  for (unsigned nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Starts as a non-null value, so the null check below proves that the failing call cleared it.
    CorrectionEngine* engine = reinterpret_cast<CorrectionEngine*>(0x1);
    platform::testing::FailAllocation(nth);
    const int32_t status = CorrectionOpenEngine(1, 1, &s, &engine, FakeModule());
    // Disarmed before any check, so that a failure not yet used up cannot strike a later
    // allocation.
    platform::testing::ClearFailures();
    if (status == 0) {
      CorrectionCloseEngine(engine);
      // Success at the first try would mean that no allocation was ever made to fail.
      EXPECT_GT(nth, 1u);
      break;
    }
    EXPECT_EQ(status, 7);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(LiveBlockCount(), baseline);
  }
  EXPECT_EQ(LiveBlockCount(), baseline);
}

struct EnlargeCase {
  uint32_t dpi;
  // Input width and height, then the output height. The output width is set to 4 w in each case.
  int32_t w, h, H;
  int32_t factor;
  // Factor 2 gives 2 w - 1 by 2 h - 1, as new pixels lie only between old ones; factor 3 gives 3 w
  // by 3 h.
  int32_t ew, eh;
  // Resolution in 16.16 fixed point, with the division truncated before the multiplication.
  // Enlarged, it is ((dpi << 16) / H) x eh: 720 dpi onto 400 lines gives 117964 x 199. At factor 1
  // it is ((h << 16) / H) x dpi: 160 lines onto 300 at 300 dpi give 34952 x 300. Too large a
  // result is held at UINT32_MAX.
  uint32_t resolution;
};

TEST(ComputeEnlargement, FactorSizeAndResolution) {
  const EnlargeCase cases[] = {
      // 720 dpi: lines landing at 180 dpi are doubled, at 72 dpi tripled
      {720, 50, 100, 400, 2, 99, 199, 117964u * 199},
      {720, 50, 100, 1000, 3, 150, 300, 47185u * 300},
      {720, 50, 100, 100, 1, 50, 100, 720u << 16},
      {720, 50, 100, 300, 2, 99, 199, 157286u * 199},  // 240 dpi truncates just below the threshold
      {720, 50, 400, 100, 1, 50, 400, 2880u << 16},    // reduced images are never enlarged
      {300, 50, 160, 300, 1, 50, 160, 34952u * 300},   // 160 dpi at a threshold of 150
      {600, 50, 100, 600, 3, 150, 300, 65536u * 300},
      {240, 50, 50, 100, 1, 50, 50, 120u << 16},  // exactly at the threshold
      {240, 50, 40, 100, 2, 99, 79, 157286u * 79},
      {360, 50, 40, 100, 2, 99, 79, 235929u * 79},
      {120, 50, 10, 1000, 1, 50, 10, 655u * 120},  // 120 and 180 dpi never enlarge
      {180, 50, 10, 1000, 1, 50, 10, 655u * 180},
      {720, 50, 70000, 100, 1, 50, 70000, UINT32_MAX},  // would wrap in 32 bits
  };
  for (const EnlargeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dpi << " dpi, " << c.h << " lines onto " << c.H);
    const ImageFormat in = Format(c.w, c.h, 2);
    ImageFormat out = Format(c.w * 4, c.H, 2 | kLayoutBottomUp);
    out.reserved[1] = 77;
    Enlargement e{};
    EXPECT_EQ(ComputeEnlargement(Dpi(c.dpi), &in, &out, &e), c.factor);
    EXPECT_EQ(e.factor, c.factor);
    EXPECT_EQ(e.enlarged.width, c.ew);
    EXPECT_EQ(e.enlarged.height, c.eh);
    EXPECT_EQ(e.resolution, c.resolution);
    // The rest of the format comes from the output; its stride is left 0.
    EXPECT_EQ(e.enlarged.layout, out.layout);
    EXPECT_EQ(e.enlarged.bits_per_pixel, 24);
    EXPECT_EQ(e.enlarged.bytes_per_line, 0);
    EXPECT_EQ(e.enlarged.reserved[1], 77);
  }
  Enlargement e{};
  ImageFormat f = Format(1, 1, 2);
  // A null input, output or result yields -1, which cannot be mistaken for a factor.
  EXPECT_EQ(ComputeEnlargement(Dpi(720), nullptr, &f, &e), -1);
  EXPECT_EQ(ComputeEnlargement(Dpi(720), &f, nullptr, &e), -1);
  EXPECT_EQ(ComputeEnlargement(Dpi(720), &f, &f, nullptr), -1);
}

// At factor 1 sharpness needs 2 and the noise filter 4, and together they need 6. Factor 2 needs 1
// before and 2 after, so with noise 5 and 6. When enlarging, sharpness adds nothing, since factor
// 3 stays at 2 and 2. With correction off the stages' own margins drop out.
TEST(ComputeMargins, ByFactorAndStage) {
  struct Case {
    const char* name;
    int32_t factor;
    bool on;
    int32_t sharpen, noise, effect;
    int32_t before, after;
  } const cases[] = {
      {"factor 1, off", 1, false, 1, 1, 1, 0, 0},
      {"factor 1, sharpness", 1, true, 1, 0, 0, 2, 2},
      {"factor 1, soft focus", 1, true, 0, 0, 1, 4, 4},
      {"factor 1, texture", 1, true, 0, 0, 2, 0, 0},
      {"factor 1, tone only", 1, true, 0, 0, -1, 0, 0},
      {"factor 1, noise", 1, true, 0, 1, -1, 4, 4},
      {"factor 1, sharpness and noise", 1, true, 1, 1, 0, 6, 6},
      {"factor 2", 2, false, 0, 0, -1, 1, 2},
      {"factor 2, noise", 2, true, 0, 1, -1, 5, 6},
      {"factor 3", 3, true, 1, 0, 0, 2, 2},
      {"factor 3, noise without correction", 3, false, 0, 1, -1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorrectionParams p{};
    p.sharpen = c.sharpen;
    p.noise = c.noise;
    const Margins m = ComputeMargins(c.factor, c.on, p, c.effect);
    EXPECT_EQ(m.before, c.before);
    EXPECT_EQ(m.after, c.after);
  }
}

struct SetupCase {
  const char* name;
  int32_t correction_mode, resize_mode;
  CorrectionSettings settings;
  int32_t mode, preview;
  int32_t h, H;  // input and output heights, at 720 dpi, widths 50 and 200
  int32_t status;
  // The factor in use, then the one the sizes alone ask for. The second is kept even where the
  // mode, a preview or an effect holds the first at 1. A factor of -1 means the context's value is
  // not checked.
  int32_t factor, natural;
  // The format can be rewritten although the status is 18: "nothing to correct" asks for 200 x 100
  // and is left with 50 x 100.
  int32_t out_w, out_h;  // the caller's output format afterwards
  uint32_t resolution;   // afterwards
  // The soft focus case also asks for the noise filter, yet expects 4 and not the sum of 8.
  int32_t margins[2];    // before, after (-1: not written)
};

TEST(SetupContext, ModesFactorsAndMargins) {
  const uint32_t r720 = 720u << 16;
  const SetupCase cases[] = {
      {"mode 0 takes the input size", 1, 1, Settings(1, 0, -1), 0, 0, 100, 400, 0, 1, 2, 50, 100, r720, {0, 0}},
      {"mode 0 without correction", 0, 1, Settings(1, 0, -1), 0, 0, 100, 400, 18, -1, 2, 200, 400, r720, {-1, -1}},
      {"mode 1 doubles", 1, 1, Settings(1, 0, -1), 1, 0, 100, 400, 0, 2, 2, 99, 199, 117964u * 199, {1, 2}},
      {"mode 1 triples", 1, 1, Settings(1, 0, -1, 0, 1), 1, 0, 100, 1000, 0, 3, 3, 150, 300, 47185u * 300, {6, 6}},
      {"mode 1 without correction at factor 1", 0, 1, Settings(1, 0, -1), 1, 0, 100, 100, 18, 1, 1, 50, 100, r720,
       {-1, -1}},
      {"mode 2 keeps the output", 1, 1, Settings(1, 0, -1), 2, 0, 100, 400, 0, 2, 2, 200, 400, 117964u * 199, {1, 2}},
      {"engine without resizing", 1, 0, Settings(1, 0, -1), 1, 0, 100, 400, 0, 1, 2, 50, 100, r720, {0, 0}},
      {"preview never enlarges", 1, 1, Settings(1, 0, -1), 1, 1, 100, 400, 0, 1, 2, 50, 100, r720, {0, 0}},
      {"preview with sharpness only", 1, 1, Settings(1, -1, 0), 1, 1, 100, 400, 18, -1, 2, 50, 100, r720, {-1, -1}},
      {"preview drops the noise filter", 1, 1, Settings(1, 0, -1, 0, 1), 0, 1, 100, 100, 0, 1, 1, 50, 100, r720,
       {0, 0}},
      {"soft focus stays at size", 1, 1, Settings(1, -1, 1, 5, 1), 1, 0, 100, 400, 0, 1, 2, 50, 100, r720, {4, 4}},
      {"texture stays at size", 1, 1, Settings(1, -1, 3, 5), 1, 0, 100, 1000, 0, 1, 3, 50, 100, r720, {0, 0}},
      {"sharpness at size", 1, 1, Settings(1, -1, 0, 10), 0, 0, 100, 100, 0, 1, 1, 50, 100, r720, {2, 2}},
      {"nothing to correct", 1, 1, Settings(1, -1, -1), 0, 0, 100, 100, 18, -1, 1, 50, 100, r720, {-1, -1}},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    library = nullptr;
    FakeLibrary tiles;
    for (int id = 1; id <= 4; ++id) tiles.tiles[id] = std::vector<uint8_t>(TileBytes(id), 200);
    // The tiles live for one pass of the loop. The pointer is dropped only after DestroyEngine,
    // whose releases still go through it.
    library = &tiles;
    CorrectionEngine* engine = nullptr;
    ASSERT_EQ(CreateEngine(c.correction_mode, c.resize_mode, &c.settings, FakeModule(), kFakeLoader, &engine), 0);
    CorrectionContext* context = nullptr;
    ASSERT_EQ(CorrectionCreateContext(engine, nullptr, &context), 0);
    const ImageFormat in = Format(50, c.h, 2);
    ImageFormat out = Format(200, c.H, 2);
    uint32_t r = r720;
    // Preset to -1, so that a call which fails without writing its results can be told from one
    // that reports 0.
    int32_t m[4] = {-1, -1, -1, -1}, f = -1;
    EXPECT_EQ(CorrectionSetupContext(context, c.mode, &in, &out, &r, 1, &m[0], &m[1], &m[2], &m[3], &f, c.mode & 1,
                                     c.preview),
              c.status);
    // On status 18 the caller's factor stays unwritten, even in the case where the context itself
    // has settled on factor 1.
    EXPECT_EQ(f, c.status == 0 ? c.factor : -1);
    if (c.factor > 0) {
      EXPECT_EQ(context->factor, c.factor);
    }
    EXPECT_EQ(context->natural_factor, c.natural);
    EXPECT_EQ(out.width, c.out_w);
    EXPECT_EQ(out.height, c.out_h);
    EXPECT_EQ(r, c.resolution);
    // Each margin is reported twice: the first two results carry the one before, the last two the
    // one after.
    EXPECT_EQ(m[0], c.margins[0]);
    EXPECT_EQ(m[1], c.margins[0]);
    EXPECT_EQ(m[2], c.margins[1]);
    EXPECT_EQ(m[3], c.margins[1]);
    // The context was created from the engine, so it goes first.
    CorrectionDestroyContext(context);
    DestroyEngine(engine);
    library = nullptr;
  }
}

// The engine asks for sharpness at level 10, the context for tone mode 2 and the noise filter. The
// two would give different margins, 2 against 4, so the margin at the end tells whose settings
// were used.
TEST(SetupContext, ContextSettingsOverrideTheEngines) {
  Session session;
  ASSERT_EQ(session.Open(Settings(1, -1, 0, 10)), 0);
  const CorrectionSettings own = Settings(1, 2, -1, 0, 1);
  ASSERT_EQ(session.Create(&own), 0);
  EXPECT_EQ(session.context->effect, -1);
  EXPECT_EQ(session.context->params.tone_mode, 2);
  EXPECT_EQ(session.context->params.noise, 1);
  EXPECT_EQ(session.context->curves.gamma_percent, 112);
  ASSERT_EQ(session.Setup(0, Format(10, 10, 2), Format(10, 10, 2), 720), 0);
  EXPECT_EQ(session.margins[0], 4);  // the noise filter's, not the engine's sharpness
}

}  // namespace
}  // namespace photo
