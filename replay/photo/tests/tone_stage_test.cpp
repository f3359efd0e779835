// The tone and colour stage over hand-made curves and a fake upstream.
#include <gtest/gtest.h>

#include <array>

#include "context.h"
#include "photo_fixtures.h"
#include "stages.h"

namespace photo {
namespace {

using testing::Session;
using testing::Settings;

// An upstream that delivers the same byte line for every row and records
// the rectangle it was begun with.
struct FakeSource {
  // Three bytes a pixel. SourceLine hands out this same buffer on every call, so a test sets the
  // next row by writing here between calls.
  std::vector<uint8_t> line;
  int32_t rect[4] = {};
  int32_t lines = 0;
  bool destroyed = false;
};
int32_t SourceBegin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  auto* s = static_cast<FakeSource*>(p);
  s->rect[0] = x0, s->rect[1] = y0, s->rect[2] = x1, s->rect[3] = y1;
  return 0;
}
// Either out pointer may be null when the consumer does not want that form. This source has bytes
// only, so the values pointer is set to null.
int32_t SourceLine(void* p, uint8_t** bytes, int32_t** values) {
  auto* s = static_cast<FakeSource*>(p);
  ++s->lines;
  if (bytes) *bytes = s->line.data();
  if (values) *values = nullptr;
  return 0;
}
int32_t SourceDestroy(void* p) {
  static_cast<FakeSource*>(p)->destroyed = true;
  return 0;
}
int32_t Widen(void*, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  --*x0, --*y0, ++*x1, ++*y1;
  return 0;
}
int32_t Shrink(void*, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  ++*x0, ++*y0, --*x1, --*y1;
  return 0;
}
// The order is begin, first_line, next_line, destroy, input_rect, output_rect. First and next line
// share one function because the fake keeps no row position.
const StageTable kSourceTable{SourceBegin, SourceLine, SourceLine, SourceDestroy, Widen, Shrink};

// Curves: base = identity with red inverted; foliage, sky and skin sets are
// constants 200, 100 and 50 so each candidate is easy to see.
struct ToneFixture {
  Session session;
  std::array<std::array<uint8_t, 256>, 12> tables{};
  FakeSource source;
  StageLink head{};
  int32_t width;

  ToneFixture(int32_t tone, int32_t colours, bool saturation, int32_t boost = 0, int32_t w = 8) : width(w) {
    EXPECT_EQ(session.Open(Settings(1, 0, -1)), 0);
    EXPECT_EQ(session.Create(), 0);
    CorrectionContext* c = session.context;
    c->input = testing::Format(w, 4, 2);
    c->params.tone_mode = tone;
    c->params.memory_colours = colours;
    // Flags 7 and 3 differ in the bit of value 4, which turns the saturation step on.
    c->params.flags = saturation ? 7 : 3;
    c->margin_before = 0;
    c->margin_after = 0;
    // The sets stand in the order base, foliage, skin, sky, whereas the bits of the colour set are
    // 1 for foliage, 2 for sky and 4 for skin. The 0 for the base is never used, since set 0 gets
    // the inverted or identity curve.
    const uint8_t fill[4] = {0, 200, 50, 100};  // base, foliage, skin, sky sets
    for (int set = 0; set < 4; ++set)
      for (int ch = 0; ch < 3; ++ch) {
        auto& t = tables[3 * set + ch];
        for (int i = 0; i < 256; ++i)
          t[i] = set == 0 ? static_cast<uint8_t>(ch == 0 ? 255 - i : i) : fill[set];
        c->curve_set.table[set][ch] = t.data();
      }
    c->curve_set.saturation_boost = boost;
    source.line.assign(static_cast<size_t>(3 * (w + 2)), 0);
    StageLink* up = nullptr;
    // The stage gives back the place for the link to its upstream, which has to be filled before
    // the first begin. The argument 1 is the number of finished lines that stay readable;
    // SlotsRotateForTheConsumersWindow passes 3.
    EXPECT_EQ(BuildToneStage(c, &head, 1, 0, &up), 0);
    *up = StageLink{&source, &kSourceTable};
  }
  ~ToneFixture() {
    // The curves are the fixture's own: keep the context from freeing them.
    session.context->curve_set = CurveSet{};
    // Destroying the stage also destroys its upstream, which is the source member here. Both the
    // source and the session's context are still alive, because members are destroyed only after
    // this body.
    head.table->destroy(head.producer);
  }
  std::array<int, 3> Pixel(uint8_t r, uint8_t g, uint8_t b) {
    source.line[0] = r, source.line[1] = g, source.line[2] = b;
    EXPECT_EQ(head.table->begin(head.producer, 0, 0, 0, 0), 0);
    uint8_t* out = nullptr;
    EXPECT_EQ(head.table->first_line(head.producer, &out, nullptr), 0);
    return {out[0], out[1], out[2]};
  }
};

TEST(ToneStage, CandidatesAndTheirConditions) {
  // Each enabled candidate is a blend of its constant and the base colour, or the base colour
  // itself when its condition fails, and the candidates are then averaged. For 100, 250, 0 with
  // all three, foliage gives 200 in each channel, sky keeps 155, 250, 0 because b' is 0, and skin
  // gives 132, 207, 10, so the means are 162, 219 and 70.
  struct Case {
    const char* name;
    int32_t colours;
    uint8_t in[3];
    std::array<int, 3> out;
  } const cases[] = {
      // base: r' = 255 - R, g' = G, b' = B
      {"plain", 0, {10, 20, 30}, {245, 20, 30}},
      {"foliage: g' = 0 keeps the pixel", 1, {10, 0, 30}, {245, 0, 30}},
      {"foliage: 2g' - b' - r' <= 0 keeps it", 1, {10, 100, 30}, {245, 100, 30}},
      {"foliage: w = 2*250 - 0 - 155 capped at 256", 1, {100, 250, 0}, {200, 200, 200}},
      {"foliage: w = 2*200 - 100 - 235 = 65", 1, {20, 200, 100}, {(65 * 200 + 191 * 235) >> 8, (65 * 200 + 191 * 200) >> 8,
                                                                  (65 * 200 + 191 * 100) >> 8}},
      {"sky: b' = 0 keeps the pixel", 2, {250, 0, 0}, {5, 0, 0}},
      {"sky: w capped", 2, {255, 0, 255}, {100, 100, 100}},
      {"skin: r' <= 128 keeps the pixel", 4, {200, 90, 90}, {55, 90, 90}},
      {"skin: h = r' - 128 = 72", 4, {55, 90, 90}, {(72 * 50 + 56 * 200) >> 7, (72 * 50 + 56 * 90) >> 7,
                                                     (72 * 50 + 56 * 90) >> 7}},
      {"foliage and sky halve each other", 3, {100, 250, 0}, {(200 + 155) >> 1, (200 + 250) >> 1, (200 + 0) >> 1}},
      // skin: h = 155 - 128 = 27 gives (132, 207, 10)
      {"all three", 7, {100, 250, 0}, {(200 + 155 + 132) / 3, (200 + 250 + 207) / 3, (200 + 0 + 10) / 3}},
      {"a set outside 0..7 is plain", 9, {100, 250, 0}, {155, 250, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToneFixture f(0, c.colours, false);
    EXPECT_EQ(f.Pixel(c.in[0], c.in[1], c.in[2]), c.out);
  }
}

TEST(ToneStage, SaturationStep) {
  // The gain is the full boost at s = 128 and falls to 0 at s = 0 and s = 256, because 128 * 128 *
  // 128 >> 14 is 128 again. Grey has s = 0, and the curved pixel 0, 0, 200 has s = 256, so both
  // stay as they are.
  const int32_t k = 128;
  struct Case {
    const char* name;
    uint8_t in[3];  // after the inverted red base curve
    std::array<int, 3> out;
  } const cases[] = {
      {"grey is unchanged", {155, 100, 100}, {100, 100, 100}},
      {"fully saturated is unchanged", {255, 0, 200}, {0, 0, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToneFixture f(0, 0, true, k);
    EXPECT_EQ(f.Pixel(c.in[0], c.in[1], c.in[2]), c.out);
  }
  // A colourful mid pixel: s = ((128 - 64) << 8) / 192 = 85.
  ToneFixture f(0, 0, true, k);
  const int s = (64 << 8) / 192;
  // With s = 85 the gain is 128 - 14 = 114 and y is 83, so the pixel becomes 148, 55, 55. The
  // darker channels need a shift that rounds down: 114 * -19 is -2166, which gives -9.
  const int gain = k - (((s - 128) * (s - 128) * k) >> 14);
  const int y = (38 * 128 + 76 * 64 + 14 * 64) >> 7;
  EXPECT_EQ(f.Pixel(127, 64, 64),
            (std::array<int, 3>{128 + ((gain * (128 - y)) >> 8), 64 + ((gain * (64 - y)) >> 8),
                                64 + ((gain * (64 - y)) >> 8)}));
}

TEST(ToneStage, MonochromeDependsOnLumaOnly) {
  // Both monochrome tones ignore the colour set and the boost passed here. Y is taken from the
  // source bytes, before the red curve, and only then goes through the base curves: 59 gives 196
  // in red and 59 in the other two.
  for (int32_t tone : {3, 4})
    for (int32_t colours : {0, 7}) {
      SCOPED_TRACE(::testing::Message() << "tone " << tone << " colours " << colours);
      ToneFixture f(tone, colours, true, 128);
      // Y = (38*100 + 76*50 + 14*0) >> 7 = 59 and (38*0 + 76*99 + 14*2) >> 7 = 59
      const auto a = f.Pixel(100, 50, 0);
      const auto b = f.Pixel(0, 99, 2);
      EXPECT_EQ(a, b);
      EXPECT_EQ(a, (std::array<int, 3>{255 - 59, 59, 59}));
    }
}

TEST(ToneStage, RightEdgeCarriesThePadPixels) {
  ToneFixture f(0, 0, false, 0, 4);
  for (int i = 0; i < 6; ++i) f.source.line[3 * i] = static_cast<uint8_t>(10 * i);
  ASSERT_EQ(f.head.table->begin(f.head.producer, 1, 0, 3, 0), 0);
  EXPECT_EQ(std::vector<int>(f.source.rect, f.source.rect + 4), (std::vector<int>{1, 0, 3, 0}));
  uint8_t* bytes = nullptr;
  int32_t* values = nullptr;
  ASSERT_EQ(f.head.table->first_line(f.head.producer, &bytes, &values), 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bytes[3 * i], 255 - 10 * i) << "three pixels and the two pads";
    // Green and blue are 0, so the luma has a red term only: the first pixel gives 38 * 255 >> 7 =
    // 75. The values are Y, R - Y and B - Y, here 75, 180 and -75.
    const int y = (38 * (255 - 10 * i)) >> 7;
    EXPECT_EQ(values[3 * i], y);
    EXPECT_EQ(values[3 * i + 1], 255 - 10 * i - y);
    EXPECT_EQ(values[3 * i + 2], -y);
  }
  // Away from the edge there are no pads to carry.
  ToneFixture g(0, 0, false, 0, 8);
  std::fill(g.source.line.begin(), g.source.line.end(), 7);
  ASSERT_EQ(g.head.table->begin(g.head.producer, 1, 0, 3, 0), 0);
  ASSERT_EQ(g.head.table->first_line(g.head.producer, &bytes, nullptr), 0);
  EXPECT_EQ(bytes[3 * 3], 0) << "slots start zero-filled";
}

TEST(ToneStage, RectangleMappings) {
  ToneFixture f(0, 0, false, 0, 8);
  // Bounds are inclusive, so the clamp leaves 0, 0, 7, 2 before Widen adds one on each side.
  int32_t x0 = -3, y0 = -1, x1 = 20, y1 = 2;
  EXPECT_EQ(f.head.table->input_rect(f.head.producer, &x0, &y0, &x1, &y1), 0);
  // Clamped to the 8 x 4 image, then widened by the fake upstream.
  EXPECT_EQ(std::vector<int>({x0, y0, x1, y1}), (std::vector<int>{-1, -1, 8, 3}));
  // The upstream's mapping first (the fake shrinks by one), then the test
  // against the image and the context's margins (0 here).
  int32_t a = 0, b = 0, c = 6, d = 4;
  EXPECT_EQ(f.head.table->output_rect(f.head.producer, &a, &b, &c, &d), 0);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), (std::vector<int>{1, 1, 5, 3}));
  a = 1, b = 1, c = 9, d = 2;
  EXPECT_EQ(f.head.table->output_rect(f.head.producer, &a, &b, &c, &d), -1) << "x1 8 lies outside";
  a = -2, b = 1, c = 3, d = 2;
  EXPECT_EQ(f.head.table->output_rect(f.head.producer, &a, &b, &c, &d), -1) << "x0 -1 lies outside";
}

TEST(ToneStage, SlotsRotateForTheConsumersWindow) {
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  session.context->input = testing::Format(2, 10, 2);
  static uint8_t identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  for (int set = 0; set < 4; ++set)
    for (int ch = 0; ch < 3; ++ch) session.context->curve_set.table[set][ch] = identity;
  FakeSource source;
  source.line.assign(12, 0);
  StageLink head{};
  StageLink* up = nullptr;
  ASSERT_EQ(BuildToneStage(session.context, &head, 3, 0, &up), 0);
  *up = StageLink{&source, &kSourceTable};
  ASSERT_EQ(head.table->begin(head.producer, 0, 0, 1, 9), 0);
  std::vector<uint8_t*> lines;
  for (int i = 0; i < 6; ++i) {
    // The source buffer is overwritten for each row, so an earlier line stays intact only if the
    // stage wrote it to a slot of its own.
    source.line[0] = static_cast<uint8_t>(i);
    uint8_t* line = nullptr;
    ASSERT_EQ((i == 0 ? head.table->first_line : head.table->next_line)(head.producer, &line, nullptr), 0);
    lines.push_back(line);
    // The consumer's last three lines are still intact.
    for (int back = 0; back < 3 && back <= i; ++back) EXPECT_EQ(lines[i - back][0], i - back) << i << " " << back;
  }
  // Three slots are used in turn, so the fourth line lands where the first one was.
  EXPECT_EQ(lines[0], lines[3]);
  session.context->curve_set = CurveSet{};
  EXPECT_EQ(head.table->destroy(head.producer), 0);
  EXPECT_TRUE(source.destroyed);
}

TEST(ToneStage, BuildOutOfMemoryLeavesNothing) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  session.context->input = testing::Format(16, 4, 2);
  // Taken with the session already open, so that only blocks left behind by a failed build can
  // raise the count.
  const size_t baseline = LiveBlockCount();
  for (unsigned nth : {1u, 2u, 6u}) {
    SCOPED_TRACE(nth);
    StageLink head{};
    StageLink* up = nullptr;
    platform::testing::FailAllocation(nth);
    EXPECT_EQ(BuildToneStage(session.context, &head, 3, 0, &up), 7);
    platform::testing::ClearFailures();
    EXPECT_EQ(head.producer, nullptr);
    EXPECT_EQ(LiveBlockCount(), baseline);
  }
}

}  // namespace
}  // namespace photo
