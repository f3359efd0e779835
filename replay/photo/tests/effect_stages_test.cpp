// The sharpness, soft focus and texture overlay stages, each over a real band
// store holding a small picture whose expected pixels are worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "band_store.h"
#include "context.h"
#include "photo_fixtures.h"
#include "stages.h"

namespace photo {
namespace {

using testing::Format;
using testing::MakeReady;
using testing::Picture;
using testing::Session;

using Rgb = std::array<int32_t, 3>;
using Constructor = int32_t (*)(CorrectionContext*, StageLink*, int32_t, int32_t, StageLink**);

// A stage on its own band store, holding one picture. `prepare` sets what
// the stage reads from the context before it is built.
struct Rig {
  Session session;
  BandStore* store = nullptr;
  StageLink head{};
  Picture picture;

  template <class Prepare>
  Rig(Picture p, Constructor build, int32_t store_lines, int32_t margin, Prepare prepare) : picture(std::move(p)) {
    MakeReady(session, picture.format);
    CorrectionContext* c = session.context;
    c->margin_before = c->margin_after = margin;
    prepare(c);
    StageLink* up = nullptr;
    EXPECT_EQ(build(c, &head, 1, 0, &up), 0);
    if (!head.producer) return;
    EXPECT_EQ(CreateBandStore(c, up, store_lines, 1, &store), 0);
    EXPECT_EQ(PutPiece(store, 0, 0, picture.format, picture.bits()), 0);
  }
  ~Rig() {
    if (head.producer) head.table->destroy(head.producer);
    // The tiles a test lent the engine are its own.
    for (TileSlot& slot : session.engine->tiles) slot = TileSlot{};
  }

  // The byte pixels of the rectangle, row by row; the stage hands out byte
  // lines only.
  std::vector<std::vector<Rgb>> Pull(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<std::vector<Rgb>> rows;
    EXPECT_EQ(head.table->begin(head.producer, x0, y0, x1, y1), 0);
    for (int32_t y = y0; y <= y1; ++y) {
      uint8_t* bytes = nullptr;
      int32_t* values = reinterpret_cast<int32_t*>(&bytes);
      EXPECT_EQ((y == y0 ? head.table->first_line : head.table->next_line)(head.producer, &bytes, &values), 0);
      EXPECT_EQ(values, nullptr);
      std::vector<Rgb>& row = rows.emplace_back();
      for (int32_t i = 0; i <= x1 - x0; ++i) row.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    }
    return rows;
  }
  std::vector<std::vector<Rgb>> PullAll() { return Pull(0, 0, picture.format.width - 1, picture.format.height - 1); }
  Rgb Input(int32_t x, int32_t y) const {
    uint8_t rgb[3];
    picture.Rgb(x, y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
  }
};

// A grey picture (R = G = B, so the luma is the level itself) from a rule.
template <class Level>
Picture Grey(int32_t w, int32_t h, Level level) {
  Picture p(Format(w, h, 2), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto v = static_cast<uint8_t>(level(x, y));
      p.SetRgb(x, y, v, v, v);
    }
  return p;
}

Picture Noisy(int32_t w, int32_t h, uint32_t seed) {
  Picture p(Format(w, h, 2), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p.SetRgb(x, y, static_cast<uint8_t>(random() % 256), static_cast<uint8_t>(random() % 256),
               static_cast<uint8_t>(random() % 256));
  return p;
}

// Pulls random rectangles and compares each with the whole.
void ExpectRectanglesAgree(Rig& rig, uint32_t seed) {
  const int32_t w = rig.picture.format.width, h = rig.picture.format.height;
  const auto whole = rig.PullAll();
  std::mt19937 random(seed);
  for (int trial = 0; trial < 25; ++trial) {
    const int32_t x0 = static_cast<int32_t>(random() % w), y0 = static_cast<int32_t>(random() % h);
    const int32_t x1 = x0 + static_cast<int32_t>(random() % (w - x0));
    const int32_t y1 = y0 + static_cast<int32_t>(random() % (h - y0));
    SCOPED_TRACE(::testing::Message() << x0 << "," << y0 << " - " << x1 << "," << y1);
    const auto part = rig.Pull(x0, y0, x1, y1);
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) ASSERT_EQ(part[y - y0][x - x0], whole[y][x]) << x << "," << y;
  }
}

// Output-for-input mappings of a stage with margin m on a 30 x 20 image
// whose context margins are m: shrunk by m, -1 when nothing is left.
void ExpectOutputRects(Rig& rig, int32_t m) {
  struct Case {
    int32_t x0, y0, x1, y1;
    bool inside;
  } const cases[] = {
      {0, 0, 29, 19, true},
      {0, 0, 2 * m - 1, 19, false},  // 2m pixels wide leaves nothing
      {0, 0, 2 * m, 19, true},
      {0, 0, 29, 2 * m - 1, false},
      {-m - 1, 0, 20, 19, false},  // beyond the margin
      {-m, -m, 29 + m, 19 + m, true},
      {0, 0, 30 + m, 19, false},
  };
  for (const Case& c : cases) {
    if (m == 0 && (c.x1 < c.x0 || c.y1 < c.y0)) continue;  // no margin, nothing to shrink
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    int32_t r[4] = {c.x0, c.y0, c.x1, c.y1};
    const int32_t status = rig.head.table->output_rect(rig.head.producer, &r[0], &r[1], &r[2], &r[3]);
    ASSERT_EQ(status, c.inside ? 0 : -1);
    if (c.inside) {
      EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{c.x0 + m, c.y0 + m, c.x1 - m, c.y1 - m}));
    }
  }
  int32_t x0 = 2, y0 = 10, x1 = 20, y1 = 19;
  EXPECT_EQ(rig.head.table->input_rect(rig.head.producer, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(std::vector<int32_t>({x0, y0, x1, y1}),
            (std::vector<int32_t>{std::max(0, 2 - m), 10 - m, std::min(29, 20 + m), 19}));
}

// ---- Sharpness -----------------------------------------------------------

auto Sharpen(int32_t gain, int32_t threshold) {
  return [gain, threshold](CorrectionContext* c) {
    c->curve_set.sharpen_gain = gain;
    c->curve_set.sharpen_threshold = threshold;
  };
}

Rig SharpnessRig(Picture p, int32_t gain, int32_t threshold) {
  return Rig(std::move(p), BuildSharpnessStage, 5, 2, Sharpen(gain, threshold));
}

TEST(Sharpness, StepEdges) {
  // Grey 100 beside grey 200. For the pixel next to the step, two of the
  // five weights of its row (4 + 1) fall on 200 and 13 on 100, in every one
  // of the five rows: blur = 18 (13 x 100 + 5 x 200) / 324 = 127.
  struct Case {
    const char* name;
    bool vertical;  // a step between columns, else between rows
    int32_t step;   // first column or row of 200
    int32_t gain;
    int32_t sharpened;  // the pixel next to the step: 100 + ((gain x -27) >> 8)
  } const cases[] = {
      {"vertical, gain 256", true, 4, 256, 73},
      {"vertical, gain 128: the shift rounds down", true, 4, 128, 86},
      {"at the right edge", true, 7, 256, 73},
      {"horizontal", false, 4, 256, 73},
      // Above the top row its copies: 13 weights of 100 against 5 of 200.
      {"horizontal, below the first row", false, 1, 256, 73},
      {"horizontal, at the bottom", false, 7, 256, 73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = SharpnessRig(Grey(8, 8,
                                [&](int32_t x, int32_t y) {
                                  return (c.vertical ? x : y) >= c.step ? 200 : 100;
                                }),
                           c.gain, 5);
    const auto rows = rig.PullAll();
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t along = c.vertical ? x : y;
        // Only the pixel before the step has a lower or right neighbour that
        // differs; the two leftmost columns are never sharpened.
        const bool sharpened = along == c.step - 1 && x >= 2;
        const int32_t v = sharpened ? c.sharpened : along >= c.step ? 200 : 100;
        ASSERT_EQ(rows[y][x], (Rgb{v, v, v})) << x << "," << y;
      }
  }
}

TEST(Sharpness, TheTwoLeftmostColumnsPassThrough) {
  Rig rig = SharpnessRig(Grey(8, 6, [](int32_t x, int32_t) { return x >= 2 ? 200 : 100; }), 256, 5);
  const auto rows = rig.PullAll();
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(rows[y][x], rig.Input(x, y)) << x << "," << y;
}

TEST(Sharpness, ThresholdIsOnTheGradient) {
  // A step of 5: the gradient is 5, sharpened only when above the threshold.
  for (int32_t threshold : {4, 5}) {
    SCOPED_TRACE(threshold);
    Rig rig = SharpnessRig(Grey(8, 6, [](int32_t x, int32_t) { return x >= 4 ? 105 : 100; }), 256, threshold);
    const auto rows = rig.PullAll();
    // blur = 18 (13 x 100 + 5 x 105) / 324 = 101; 100 - 1
    EXPECT_EQ(rows[2][3][0], threshold < 5 ? 99 : 100);
  }
}

TEST(Sharpness, LumaIsClampedBeforeTheColourIsAddedBack) {
  // Left (30, 5, 0): Y = (1140 + 380) >> 7 = 11, R - Y = 19, B - Y = -11.
  // Right grey 250. blur = 18 (13 x 11 + 5 x 250) / 324 = 77;
  // Y' = 11 + ((512 x -66) >> 8) = -121, clamped to 0; R = 0 + 19.
  Picture p(Format(8, 5, 2), 0);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 8; ++x) x >= 4 ? p.SetRgb(x, y, 250, 250, 250) : p.SetRgb(x, y, 30, 5, 0);
  Rig rig = SharpnessRig(std::move(p), 512, 5);
  const auto rows = rig.PullAll();
  EXPECT_EQ(rows[2][3], (Rgb{19, 0, 0}));
}

TEST(Sharpness, FlatColoursRoundTrip) {
  const Rgb colours[] = {{200, 50, 30}, {10, 240, 128}, {255, 255, 0}, {0, 0, 0}, {77, 78, 79}};
  for (const Rgb& c : colours) {
    SCOPED_TRACE(::testing::Message() << c[0] << "," << c[1] << "," << c[2]);
    Picture p(Format(7, 5, 2), 0);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x)
        p.SetRgb(x, y, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
    Rig rig = SharpnessRig(std::move(p), 512, 0);
    for (const auto& row : rig.PullAll())
      for (const Rgb& out : row) {
        ASSERT_EQ(out[0], c[0]);
        ASSERT_EQ(out[2], c[2]);
        ASSERT_LE(std::abs(out[1] - c[1]), 2);
      }
  }
}

TEST(Sharpness, OutputDoesNotDependOnTheRectangles) {
  for (int32_t w : {3, 6, 25}) {
    SCOPED_TRACE(w);
    Rig rig = SharpnessRig(Noisy(w, 13, static_cast<uint32_t>(w)), 300, 3);
    ExpectRectanglesAgree(rig, static_cast<uint32_t>(w));
  }
}

TEST(Sharpness, RectangleMappings) {
  Rig rig = SharpnessRig(Noisy(30, 20, 1), 256, 5);
  ExpectOutputRects(rig, 2);
}

// ---- Soft focus ----------------------------------------------------------

auto Level(int32_t level) {
  return [level](CorrectionContext* c) { c->level = level; };
}

Rig SoftFocusRig(Picture p, int32_t level) { return Rig(std::move(p), BuildSoftFocusStage, 9, 4, Level(level)); }

TEST(SoftFocus, TapsByLevel) {
  struct Case {
    int32_t level;
    std::array<int32_t, 9> taps;
    uint32_t normaliser;
  } const cases[] = {
      {0, {1, 2, 3, 4, 4, 4, 3, 2, 1}, 576},
      {5, {1, 1, 1, 2, 1, 2, 1, 1, 1}, 121},
      {10, {1, 1, 1, 1, 0, 1, 1, 1, 1}, 64},
      {7, {1, 1, 1, 1, 0, 1, 1, 1, 1}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const SoftFocusTaps t = SoftFocusTapsFor(c.level);
    EXPECT_EQ(std::vector<int32_t>(t.tap, t.tap + 9), std::vector<int32_t>(c.taps.begin(), c.taps.end()));
    EXPECT_EQ(t.normaliser, c.normaliser);
  }
}

TEST(SoftFocus, UniformPictureIsUnchanged) {
  for (int32_t level : {0, 5, 10}) {
    SCOPED_TRACE(level);
    Picture p(Format(12, 11, 2), 0);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 12; ++x) p.SetRgb(x, y, 90, 140, 210);
    Rig rig = SoftFocusRig(std::move(p), level);
    for (const auto& row : rig.PullAll())
      for (const Rgb& out : row) ASSERT_EQ(out, (Rgb{90, 140, 210}));
  }
}

TEST(SoftFocus, APointInAField) {
  // An 11 x 11 field with one pixel at (5, 5). The blur of a pixel at offset
  // (dx, dy) from the point: (field x 576 + (point - field) x tap[4 + dx] x
  // tap[4 + dy]) / 576 at level 0; the point's own blur at level 10 has no
  // share of it.
  struct Case {
    const char* name;
    int32_t level, field, point;
    std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> expected;  // (dx, dy) -> level
  } const cases[] = {
      // 115200 - 180 x 16 = 112320, / 576 = 195; its neighbours' blurs are
      // as dark and stay 200.
      {"a dark point in a bright field", 0, 200, 20, {{{0, 0}, 195}, {{1, 0}, 200}, {{1, 1}, 200}, {{4, 4}, 200}}},
      // The point stays; round it (11520 + 180 x t) / 576: t = 16 gives 25,
      // t = 4 gives 21, t = 1 gives 20, a tie that keeps the pixel.
      {"a bright point in a dark field", 0, 20, 200,
       {{{0, 0}, 200}, {{1, 0}, 25}, {{-1, 1}, 25}, {{4, 0}, 21}, {{0, -4}, 21}, {{4, 4}, 20}, {{5, 0}, 20}}},
      {"at level 10 the point's own row and column do not count", 10, 200, 20,
       {{{0, 0}, 200}, {{2, 0}, 200}, {{0, 3}, 200}}},
      // Level 5 taps 1 1 1 2 1 2 1 1 1: (200 x 121 - 180) / 121 = 198.
      {"level 5", 5, 200, 20, {{{0, 0}, 198}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = SoftFocusRig(Grey(11, 11, [&](int32_t x, int32_t y) { return x == 5 && y == 5 ? c.point : c.field; }),
                           c.level);
    const auto rows = rig.PullAll();
    for (const auto& [offset, v] : c.expected) {
      const int32_t x = 5 + offset.first, y = 5 + offset.second;
      EXPECT_EQ(rows[y][x], (Rgb{v, v, v})) << "at " << offset.first << "," << offset.second;
    }
  }
}

TEST(SoftFocus, EdgesRepeatOutward) {
  // A dark first column in a bright field. For column 0 the taps of dx -4..0
  // (1 + 2 + 3 + 4 + 4 = 14) fall on repeats of it: (14 x 20 + 10 x 200) / 24
  // = 95. For column 1: 10 x 20 + 14 x 200 over 24 = 125, darker than 200.
  Rig rig = SoftFocusRig(Grey(9, 10, [](int32_t x, int32_t) { return x == 0 ? 20 : 200; }), 0);
  const auto rows = rig.PullAll();
  for (int32_t y = 0; y < 10; ++y) {
    ASSERT_EQ(rows[y][0], (Rgb{95, 95, 95})) << y;
    ASSERT_EQ(rows[y][1], (Rgb{200, 200, 200})) << y;
  }
  // The same across the first and last rows.
  Rig rows_rig = SoftFocusRig(Grey(10, 9, [](int32_t, int32_t y) { return y == 0 || y == 8 ? 20 : 200; }), 0);
  const auto out = rows_rig.PullAll();
  for (int32_t x = 0; x < 10; ++x) {
    ASSERT_EQ(out[0][x], (Rgb{95, 95, 95})) << x;
    ASSERT_EQ(out[8][x], (Rgb{95, 95, 95})) << x;
  }
}

TEST(SoftFocus, ChannelsTogetherDecide) {
  // The blur replaces the pixel only when its R + G + B is larger, and then
  // in all three channels. One pixel in a field of grey 100, whose own blur
  // per channel is 100 + (c - 100) x 16 / 576, rounded down.
  struct Case {
    const char* name;
    Rgb pixel, out;
  } const cases[] = {
      // 102 + 97 + 97 = 296 against 220.
      {"a darker sum takes the blur", {200, 10, 10}, {102, 97, 97}},
      // 101 + 100 + 99 = 300: a tie keeps the pixel.
      {"a tie keeps the pixel", {136, 100, 64}, {136, 100, 64}},
      // 101 + 100 + 98 = 299 against 299.
      {"a tie with a dark channel", {136, 100, 63}, {136, 100, 63}},
      // 101 + 100 + 98 = 299 against 298.
      {"one level darker takes the blur", {136, 100, 62}, {101, 100, 98}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(Format(9, 9, 2), 0);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 9; ++x) p.SetRgb(x, y, 100, 100, 100);
    p.SetRgb(4, 4, static_cast<uint8_t>(c.pixel[0]), static_cast<uint8_t>(c.pixel[1]), static_cast<uint8_t>(c.pixel[2]));
    Rig rig = SoftFocusRig(std::move(p), 0);
    EXPECT_EQ(rig.PullAll()[4][4], c.out);
  }
}

TEST(SoftFocus, OutputDoesNotDependOnTheRectangles) {
  for (int32_t w : {2, 9, 26})
    for (int32_t level : {0, 10}) {
      SCOPED_TRACE(::testing::Message() << w << " wide, level " << level);
      Rig rig = SoftFocusRig(Noisy(w, 15, static_cast<uint32_t>(w + level)), level);
      ExpectRectanglesAgree(rig, static_cast<uint32_t>(w));
    }
}

TEST(SoftFocus, RectangleMappings) {
  Rig rig = SoftFocusRig(Noisy(30, 20, 2), 0);
  ExpectOutputRects(rig, 4);
}

// ---- Texture overlay -----------------------------------------------------

TEST(Texture, ContrastCurves) {
  struct Case {
    int32_t strength;
    int32_t at_pivot, at_base;  // table[187], table[220]
    int32_t zero_up_to, full_from;
  } const cases[] = {{20, 186, 228, 38, 242}, {40, 187, 241, 75, 228}, {60, 186, 255, 112, 215}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    uint8_t table[256];
    ContrastCurve(c.strength, 187, table);
    EXPECT_EQ(table[187], c.at_pivot);
    EXPECT_EQ(table[220], c.at_base);
    EXPECT_EQ(table[c.zero_up_to], 0);
    EXPECT_GT(table[c.zero_up_to + 1], 0);
    EXPECT_EQ(table[c.full_from], 255);
    EXPECT_LT(table[c.full_from - 1], 255);
    for (int i = 1; i < 256; ++i) ASSERT_GE(table[i], table[i - 1]) << i;
  }
}

TEST(Texture, StrengthByLevel) {
  EXPECT_EQ(TextureStrength(0), 20);
  EXPECT_EQ(TextureStrength(5), 40);
  EXPECT_EQ(TextureStrength(10), 60);
  EXPECT_EQ(TextureStrength(7), 60);
}

// A tile image: the 1078 header bytes, then side x side pixels from a rule.
template <class Pixel>
std::vector<uint8_t> Tile(int32_t side, Pixel pixel) {
  std::vector<uint8_t> t(kTileHeaderBytes + static_cast<size_t>(side) * side, 0xEE);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) t[kTileHeaderBytes + y * side + x] = static_cast<uint8_t>(pixel(x, y));
  return t;
}

// Lends the engine a tile in `slot` for `effect`, at level 0 (strength 20).
auto LendTile(const std::vector<uint8_t>& tile, int slot, int32_t effect, int32_t natural_factor = 1) {
  return [&tile, slot, effect, natural_factor](CorrectionContext* c) {
    c->engine->settings.effect = effect;
    c->effect = effect;
    c->level = 0;
    c->natural_factor = natural_factor;
    c->engine->tiles[slot] = TileSlot{nullptr, tile.data(), static_cast<uint32_t>(tile.size())};
  };
}

TEST(Texture, AFlatFieldTakesTheOffsetOfEachTileByte) {
  // Strength 20: table[187] = 186 -> (186 - 220) >> 1 = -17; table[214] =
  // (214 x 1278 - 47610) / 1024 = 220 -> 0; table[220] = 228 -> +4;
  // table[255] = 255 -> +17; table[0] = 0 -> -110.
  struct Case {
    int32_t tile_byte, field, out;
  } const cases[] = {{187, 100, 83},  {214, 100, 100}, {220, 100, 104}, {255, 100, 117}, {0, 100, 0},
                     {0, 150, 40},    {187, 0, 0},     {255, 255, 255}, {250, 250, 255}, {38, 110, 0},
                     {39, 110, 1}};  // table[39] = 2 -> -109
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tile byte " << c.tile_byte << " over " << c.field);
    const std::vector<uint8_t> tile = Tile(256, [&](int32_t, int32_t) { return c.tile_byte; });
    Rig rig(Grey(6, 4, [&](int32_t, int32_t) { return c.field; }), BuildTextureStage, 1, 0, LendTile(tile, 1, 3));
    for (const auto& row : rig.PullAll())
      for (const Rgb& out : row) ASSERT_EQ(out, (Rgb{c.out, c.out, c.out}));
  }
}

TEST(Texture, OffsetIsAddedToEachChannelWithAClamp) {
  const std::vector<uint8_t> tile = Tile(256, [](int32_t, int32_t) { return 187; });  // -17
  Picture p(Format(3, 1, 2), 0);
  p.SetRgb(0, 0, 10, 200, 17);
  p.SetRgb(1, 0, 255, 0, 18);
  p.SetRgb(2, 0, 16, 16, 16);
  Rig rig(std::move(p), BuildTextureStage, 1, 0, LendTile(tile, 1, 3));
  const auto row = rig.PullAll()[0];
  EXPECT_EQ(row[0], (Rgb{0, 183, 0}));
  EXPECT_EQ(row[1], (Rgb{238, 0, 1}));
  EXPECT_EQ(row[2], (Rgb{0, 0, 0}));
}

TEST(Texture, TileIsAnchoredAtTheImagesOriginAndRepeats) {
  // Tile bytes that name their place: 0 everywhere but one pixel (offset
  // -110 over a grey of 200 gives 90) whose byte is 255 (+17, 217).
  struct Case {
    const char* name;
    int32_t effect, side, slot;
  } const cases[] = {{"effect 3: 256 pixels", 3, 256, 1}, {"effect 2: 128 pixels", 2, 128, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t mx = 3, my = 5;  // the marked tile pixel
    const std::vector<uint8_t> tile = Tile(c.side, [&](int32_t x, int32_t y) { return x == mx && y == my ? 255 : 0; });
    const int32_t w = c.side + 9, h = c.side + 7;
    Rig rig(Grey(w, h, [](int32_t, int32_t) { return 200; }), BuildTextureStage, 1, 0, LendTile(tile, c.slot, c.effect));
    auto expected = [&](int32_t x, int32_t y) { return x % c.side == mx && y % c.side == my ? 217 : 90; };
    const auto whole = rig.PullAll();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t v = expected(x, y);
        ASSERT_EQ(whole[y][x], (Rgb{v, v, v})) << x << "," << y;
      }
    // Whatever rectangle is rendered, the overlay keeps to the image.
    const auto part = rig.Pull(c.side + 1, c.side + 2, c.side + 8, c.side + 6);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(part[y][x], whole[c.side + 2 + y][c.side + 1 + x]) << x << "," << y;
    EXPECT_EQ(part[my - 2][mx - 1], (Rgb{217, 217, 217}));
  }
}

TEST(Texture, Effect2TakesTheTileOfTheNaturalFactor) {
  // Each slot with a tile of its own byte; a grey field of 100 shows which.
  const std::vector<uint8_t> tiles[3] = {Tile(128, [](int32_t, int32_t) { return 187; }),   // -17
                                         Tile(128, [](int32_t, int32_t) { return 220; }),   // +4
                                         Tile(128, [](int32_t, int32_t) { return 255; })};  // +17
  const int32_t expected[3] = {83, 104, 117};
  for (int32_t factor = 1; factor <= 3; ++factor) {
    SCOPED_TRACE(factor);
    Rig rig(Grey(4, 2, [](int32_t, int32_t) { return 100; }), BuildTextureStage, 1, 0, [&](CorrectionContext* c) {
      for (int slot = 0; slot < 3; ++slot) LendTile(tiles[slot], slot, 2, factor)(c);
    });
    EXPECT_EQ(rig.PullAll()[1][3], (Rgb{expected[factor - 1], expected[factor - 1], expected[factor - 1]}));
  }
}

TEST(Texture, ATileTheEngineDoesNotHoldIsReported) {
  const size_t baseline = LiveBlockCount();
  const std::vector<uint8_t> big = Tile(256, [](int32_t, int32_t) { return 0; });
  const std::vector<uint8_t> small = Tile(128, [](int32_t, int32_t) { return 0; });
  struct Case {
    const char* name;
    int32_t engine_effect, context_effect;
    const std::vector<uint8_t>* tile;
    int slot;
  } const cases[] = {
      {"a context's effect 2 on an engine with effect 3", 3, 2, &big, 1},
      {"a context's effect 3 on an engine with effect 2", 2, 3, &small, 1},
      {"an empty slot", 3, 3, nullptr, 1},
      {"a tile too short for its size", 3, 3, &small, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    MakeReady(session, Format(4, 4, 2));
    CorrectionContext* ctx = session.context;
    ctx->engine->settings.effect = c.engine_effect;
    ctx->effect = c.context_effect;
    ctx->natural_factor = 2;
    if (c.tile) ctx->engine->tiles[c.slot] = TileSlot{nullptr, c.tile->data(), static_cast<uint32_t>(c.tile->size())};
    const size_t before = LiveBlockCount();
    StageLink head{};
    StageLink* up = nullptr;
    EXPECT_EQ(BuildTextureStage(ctx, &head, 1, 0, &up), kTextureMissing);
    EXPECT_EQ(head.producer, nullptr);
    EXPECT_EQ(LiveBlockCount(), before);
    ctx->engine->tiles[c.slot] = TileSlot{};
  }
  EXPECT_EQ(LiveBlockCount(), baseline);
}

TEST(Texture, RectangleMappingsKeepTheRectangle) {
  const std::vector<uint8_t> tile = Tile(256, [](int32_t, int32_t) { return 0; });
  Rig rig(Noisy(30, 20, 3), BuildTextureStage, 1, 0, LendTile(tile, 1, 3));
  ExpectOutputRects(rig, 0);
}

// ---- Every stage's build gives back what it took when memory runs out ----

TEST(EffectStages, AllocationFailureAtEachBlock) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  const std::vector<uint8_t> tile = Tile(256, [](int32_t, int32_t) { return 0; });
  const struct {
    const char* name;
    Constructor build;
  } stages[] = {{"sharpness", BuildSharpnessStage}, {"soft focus", BuildSoftFocusStage}, {"texture", BuildTextureStage}};
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.name);
    Session session;
    MakeReady(session, Format(40, 10, 2));
    LendTile(tile, 1, 3)(session.context);
    bool built = false;
    for (unsigned nth = 1; !built; ++nth) {
      ASSERT_LT(nth, 20u);
      const size_t before = LiveBlockCount();
      StageLink head{};
      StageLink* up = nullptr;
      platform::testing::FailAllocation(nth);
      const int32_t status = stage.build(session.context, &head, 1, 0, &up);
      platform::testing::ClearFailures();
      if (status == 0) {
        built = true;
        EXPECT_EQ(head.table->destroy(head.producer), 0);
      } else {
        EXPECT_EQ(status, kOutOfMemory);
        EXPECT_EQ(head.producer, nullptr);
      }
      EXPECT_EQ(LiveBlockCount(), before) << nth;
    }
    session.context->engine->tiles[1] = TileSlot{};
  }
}

}  // namespace
}  // namespace photo
