// Settings validation, derived parameters, layouts and the needs decision.
#include <gtest/gtest.h>

#include "context.h"
#include "photo_fixtures.h"
#include "settings.h"

namespace photo {
namespace {

using testing::Settings;

// A refused case still states the level left in the record, because the rewrite of kind 0 to level
// 5 comes between two checks: a bad tone, effect or colour set leaves the level at 0, while noise
// 2 is refused with the level already at 5.
struct ValidateCase {
  const char* name;
  CorrectionSettings settings;
  int32_t expected;
  int32_t level_after;  // the level the copy is used with
};

TEST(ValidateSettings, AdmitsEachKindsValueSet) {
  // The arguments of Settings are kind, tone, effect, level, noise and colour set. Some values are
  // judged by their neighbours: level 7 is refused beside effect 1 but accepted beside effect -1.
  const ValidateCase cases[] = {
      {"kind 0 level 10 is used as 5", Settings(0, 0, 0, 10), 0, 5},
      {"kind 0 tone -1 effect -1", Settings(0, -1, -1, 0), 0, 5},
      {"kind 0 tone 3 any colour set", Settings(0, 3, -1, 0, 0, 9), 0, 5},
      {"kind 0 tone 2", Settings(0, 2, -1), 11, 0},
      {"kind 0 tone 4", Settings(0, 4, -1), 11, 0},
      {"kind 0 effect 1", Settings(0, 0, 1), 11, 0},
      {"kind 0 colour set 8 with tone 1", Settings(0, 1, -1, 0, 0, 8), 11, 0},
      {"kind 0 noise 2", Settings(0, 0, 0, 0, 2), 11, 5},
      {"kind 1 full ranges", Settings(1, 4, 3, 10, 1, 0), 0, 10},
      {"kind 2 tone 2 effect 2 level 5", Settings(2, 2, 2, 5, 0, 7), 0, 5},
      {"kind 1 tone 5", Settings(1, 5, -1), 11, 0},
      {"kind 1 tone -2", Settings(1, -2, -1), 11, 0},
      {"kind 1 tone 2 colour set -1", Settings(1, 2, -1, 0, 0, -1), 11, 0},
      {"kind 1 tone 3 colour set 9 passes", Settings(1, 3, -1, 0, 0, 9), 0, 0},
      {"kind 1 tone 5 colour set 9", Settings(1, 5, -1, 0, 0, 9), 11, 0},
      {"kind 1 effect 4", Settings(1, 0, 4), 11, 0},
      {"kind 1 level 7 with an effect", Settings(1, 0, 1, 7), 11, 7},
      {"kind 1 level 7 without an effect", Settings(1, 0, -1, 7), 0, 7},
      {"kind 2 noise -1", Settings(2, 0, -1, 0, -1), 11, 0},
      {"kind 3", Settings(3, 0, -1), 11, 0},
      {"kind -1", Settings(-1, 0, -1), 11, 0},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ValidateSettings may rewrite the level in the record it is given, so each case works on a
    // copy and reads the level back from it.
    CorrectionSettings copy = c.settings;
    EXPECT_EQ(ValidateSettings(&copy), c.expected);
    EXPECT_EQ(copy.effect_level, c.level_after);
  }
}

TEST(ValidateSettings, TheCallersRecordIsOnlyRead) {
  // Kind 0 is used at level 5, but the record the caller passed keeps its
  // own level, so that comparing it with the next preparation stays true.
  const CorrectionSettings s = Settings(0, 0, 0, 10);
  CorrectionSettings given = s;
  CorrectionEngine* engine = nullptr;
  ASSERT_EQ(CorrectionOpenEngine(1, 1, &given, &engine, testing::FakeModule()), 0);
  EXPECT_EQ(std::memcmp(&given, &s, sizeof s), 0);
  EXPECT_EQ(engine->settings.effect_level, 5);
  CorrectionContext* context = nullptr;
  ASSERT_EQ(CorrectionCreateContext(engine, &given, &context), 0);
  EXPECT_EQ(std::memcmp(&given, &s, sizeof s), 0);
  // The same record, still at level 10, was passed again to create the context, yet the context
  // has to come out at 5, so its level cannot be a plain copy of the caller's field.
  EXPECT_EQ(context->level, 5);
  EXPECT_EQ(context->params.sharpen_level, 5);
  CorrectionDestroyContext(context);
  CorrectionCloseEngine(engine);
}

struct DeriveCase {
  const char* name;
  CorrectionSettings settings;
  CorrectionParams params;  // after the presets
  CurveParams curves;
};

TEST(DeriveParams, ParamsAndPresetsByToneAndEffect) {
  // Soft focus and texture leave sharpening off with level 0 even when a level is asked for, as in
  // the second row, where 5 becomes 0. Tones 3 and 4 also clear the colour set and give flags 3
  // instead of 7, which drops the bit that ToneFixture sets for the saturation step.
  const DeriveCase cases[] = {
      {"tone 0 sharpness 10 with noise", Settings(1, 0, 0, 10, 1, 5), {0, 1, 1, 10, 5, 0, 0, 7},
       {0, 255, 500, 500, 85, 102, 5, 112, 5, 5, 10}},
      {"tone 2 soft focus", Settings(1, 2, 1, 5, 0, 3), {2, 0, 0, 0, 3, 0, 0, 7},
       {0, 255, 500, 500, 112, 102, 5, 144, 5, 5, 3}},
      {"tone 3 drops noise, boost and colours", Settings(1, 3, -1, 0, 1, 7), {3, 0, 0, 0, 0, 0, 0, 3},
       {0, 255, 500, 500, 100, 102, 5, 0, 0, 5, 3}},
      {"tone 4", Settings(1, 4, 0, 5, 0, 2), {4, 0, 1, 5, 0, 0, 0, 3}, {0, 255, 500, 500, 100, 102, 5, 0, 0, 0, 5}},
      {"tone 1 texture with noise", Settings(1, 1, 2, 10, 1, 1), {1, 1, 0, 0, 1, 0, 0, 7},
       {0, 255, 500, 500, 100, 102, 5, 128, 5, 5, 5}},
      {"tone -1 sharpness 0", Settings(1, -1, 0, 0), {-1, 0, 1, 0, 0, 0, 0, 7},
       {0, 255, 500, 500, 100, 102, 5, 128, 5, 5, 3}},
  };
  for (const DeriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    CorrectionSettings s = c.settings;
    // DeriveParams copies this word into its result, and the comparison below covers the whole
    // structure, so it has to match the zero in the expected rows.
    s.carried_a = 0;
    CorrectionParams p;
    CurveParams curves;
    DeriveAll(s, &p, &curves);
    EXPECT_EQ(std::memcmp(&p, &c.params, sizeof p), 0)
        << p.tone_mode << " " << p.noise << " " << p.sharpen << " " << p.sharpen_level << " " << p.memory_colours
        << " " << p.flags;
    EXPECT_EQ(std::memcmp(&curves, &c.curves, sizeof curves), 0)
        << curves.gamma_percent << " " << curves.saturation_target << " " << curves.sharpen_strength;
  }
}

TEST(DeriveParams, CarriedWordsPassThrough) {
  CorrectionSettings s = Settings(1, 0, -1);
  s.carried_a = 0x1234;
  s.carried_b = -9;
  const CorrectionParams p = DeriveParams(s);
  EXPECT_EQ(p.carried_a, 0x1234);
  EXPECT_EQ(p.carried_b, -9);
}

// Unknown codes are reported before a mismatch, and the input's before the output's: 3 to 3 gives
// 4, 2 to 3 gives 6, and two known but different codes such as 4 to 8 give 17.
TEST(CheckLayouts, CodesAndTheirOrder) {
  struct Case {
    uint32_t in, out;
    int32_t expected;
  } const cases[] = {
      {1, 1, 0}, {2, 2, 0}, {4, 4, 0}, {8, 8, 0},
      {2 | kLayoutBottomUp, 2, 0},  // the rows' order may differ
      {4, 8, 17}, {8, 4, 17}, {1, 2, 17},
      {2, 3, 6}, {3, 2, 4}, {3, 3, 4}, {0, 0, 4},
      {0x10002, 2, 0},  // bits above the code and the bottom-up bit are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.in << " -> " << c.out);
    ImageFormat in{}, out{};
    in.layout = c.in;
    out.layout = c.out;
    EXPECT_EQ(CheckLayouts(in, out), c.expected);
  }
}

// Code 5 is none of the four known codes and gets the offsets of code 2, so there is a fallback,
// not an error. With code 4 the colours start at byte 1; with code 8 the spare byte comes last.
TEST(ChannelOffsets, ByLayoutCode) {
  struct Case {
    uint32_t code;
    ChannelOffsets offsets;
  } const cases[] = {{1, {0, 1, 2, 3}}, {2, {2, 1, 0, 3}}, {4, {1, 2, 3, 4}}, {8, {2, 1, 0, 4}}, {5, {2, 1, 0, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ChannelOffsets o = OffsetsFor(c.code);
    EXPECT_EQ(o.r, c.offsets.r);
    EXPECT_EQ(o.g, c.offsets.g);
    EXPECT_EQ(o.b, c.offsets.b);
    EXPECT_EQ(o.bytes_per_pixel, c.offsets.bytes_per_pixel);
  }
}

struct NeedsCase {
  const char* name;
  int32_t preview, correction_mode, resize_mode;
  CorrectionSettings settings;
  int32_t status;
  int32_t analysis, correction, resize;  // -1: left as they were
};

TEST(CorrectionQueryNeeds, DecisionMatrix) {
  // In these rows analysis and correction are needed together or not at all. With no tone, effect
  // or noise set, correction mode 1 clears both while mode 2 keeps them. A preview also ignores
  // sharpness or noise on its own, but not soft focus.
  const NeedsCase cases[] = {
      {"everything asked", 0, 1, 1, Settings(1, 0, 0), 0, 1, 1, 1},
      {"no resize mode", 0, 1, 0, Settings(1, 0, 0), 0, 1, 1, 0},
      {"preview never resizes", 1, 1, 1, Settings(1, 0, 0), 0, 1, 1, 0},
      {"nothing in the settings", 0, 1, 1, Settings(1, -1, -1, 0, 0), 0, 0, 0, 1},
      {"noise alone is correction", 0, 1, 1, Settings(1, -1, -1, 0, 1), 0, 1, 1, 1},
      {"preview with sharpness only", 1, 1, 1, Settings(1, -1, 0), 0, 0, 0, 0},
      {"preview with noise only", 1, 1, 1, Settings(1, -1, -1, 0, 1), 0, 0, 0, 0},
      {"preview with soft focus", 1, 1, 1, Settings(1, -1, 1), 0, 1, 1, 0},
      {"no correction mode", 0, 0, 1, Settings(1, 0, 0), 0, 0, 0, 1},
      {"correction mode 2 keeps the needs", 0, 2, 1, Settings(1, -1, -1), 0, 1, 1, 1},
      {"resize mode 2 needs resizing even in preview", 1, 1, 2, Settings(1, 0, 0), 0, 1, 1, 1},
      {"both modes 0", 0, 0, 0, Settings(1, 0, 0), 11, -1, -1, -1},
  };
  for (const NeedsCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t layout = 2;
    // The starting -1 is none of the answers, so a value the call did not write can be told from a
    // 0 that it wrote.
    int32_t ok = -1, analysis = -1, correction = -1, resize = -1;
    EXPECT_EQ(CorrectionQueryNeeds(&layout, &ok, &analysis, &correction, &resize, c.preview, c.correction_mode,
                                   c.resize_mode, &c.settings),
              c.status);
    // These two checks hold for the refused row as well: ok and the layout are written even when
    // both modes are 0, the status is 11 and the three needs stay untouched.
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(layout, 0x80002u);
    EXPECT_EQ(analysis, c.analysis);
    EXPECT_EQ(correction, c.correction);
    EXPECT_EQ(resize, c.resize);
  }
}

TEST(CorrectionQueryNeeds, RewritesTheLayoutValue) {
  // The result is 0x80000 plus the code if that is 1, 2, 4 or 8, with the other bits dropped:
  // 0x12340008 becomes 0x80008. An unknown code such as 3 becomes 0x80000 and the call still
  // returns 0, where CheckLayouts would refuse it.
  const struct {
    uint32_t in, out;
  } cases[] = {{0x0003, 0x80000}, {0x80002, 0x80002}, {1, 0x80001}, {0x12340008, 0x80008}, {0xFFFF0004, 0x80004},
               {0, 0x80000}};
  const CorrectionSettings s = Settings(1, 0, -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.in);
    uint32_t layout = c.in;
    int32_t ok = 0, a, b, d;
    EXPECT_EQ(CorrectionQueryNeeds(&layout, &ok, &a, &b, &d, 0, 1, 1, &s), 0);
    EXPECT_EQ(layout, c.out);
  }
}

}  // namespace
}  // namespace photo
