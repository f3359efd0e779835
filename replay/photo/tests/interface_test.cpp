// The argument checks of the eleven calls: the first failing check decides.
#include <gtest/gtest.h>

#include <functional>

#include "context.h"
#include "photo_fixtures.h"

namespace photo {
namespace {

using testing::FakeModule;
using testing::Format;
using testing::Session;
using testing::Settings;

// One row of a check table. The call is stored as a closure, so building the table runs nothing.
// Locals captured by reference are read when RunCases invokes the row, and a row sees whatever
// earlier rows left in them.
struct CheckCase {
  const char* name;
  std::function<int32_t()> call;
  int32_t expected;
};

// Rows run in table order, and the trace adds the row's name to a failure message. EXPECT rather
// than ASSERT lets the remaining rows run after a mismatch.
void RunCases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
}

// Non-null sentinels that point at no object. An out handle filled with one beforehand shows
// whether a failing call cleared it to null or left it alone. They may be compared but must not be
// dereferenced or passed to a close or destroy call.
auto* const kPoison = reinterpret_cast<CorrectionEngine*>(0x1);
auto* const kPoisonContext = reinterpret_cast<CorrectionContext*>(0x1);

// Several rows break two arguments at once to pin the order. A null layout with both modes 0 gives
// 13, not 11, so that pointer is checked before the modes. Both modes 0 with null settings gives
// 11, so the modes come before the settings.
TEST(ArgumentChecks, QueryNeeds) {
  const CorrectionSettings s = Settings(1, 0, 0);
  uint32_t layout = 2;
  int32_t ok = 0, a = 0, c = 0, r = 0;
  RunCases({
      {"layout null", [&] { return CorrectionQueryNeeds(nullptr, &ok, &a, &c, &r, 0, 0, 0, nullptr); }, 13},
      {"ok null", [&] { return CorrectionQueryNeeds(&layout, nullptr, &a, &c, &r, 0, 1, 1, &s); }, 13},
      {"analysis null", [&] { return CorrectionQueryNeeds(&layout, &ok, nullptr, &c, &r, 0, 1, 1, &s); }, 13},
      {"correction null", [&] { return CorrectionQueryNeeds(&layout, &ok, &a, nullptr, &r, 0, 1, 1, &s); }, 13},
      {"resize null", [&] { return CorrectionQueryNeeds(&layout, &ok, &a, &c, nullptr, 0, 1, 1, &s); }, 13},
      {"both modes 0 before the settings", [&] { return CorrectionQueryNeeds(&layout, &ok, &a, &c, &r, 0, 0, 0, nullptr); },
       11},
      {"settings null for correction mode 1",
       [&] { return CorrectionQueryNeeds(&layout, &ok, &a, &c, &r, 0, 1, 0, nullptr); }, 13},
      {"settings not read for correction mode 0",
       [&] { return CorrectionQueryNeeds(&layout, &ok, &a, &c, &r, 0, 0, 1, nullptr); }, 0},
  });
  // A rejected pointer leaves the layout as it was.
  uint32_t untouched = 3;
  // Only the ok pointer is bad here, so the layout has already been supplied correctly.
  // Overwriting it with another value before that check would show in the next line.
  EXPECT_EQ(CorrectionQueryNeeds(&untouched, nullptr, &a, &c, &r, 0, 1, 1, &s), 13);
  EXPECT_EQ(untouched, 3u);
}

// The order pinned here is out pointer (13), modes (11), settings pointer (13), module (12). For
// example, correction mode 2 with null settings and a null module gives 11, and mode 1 with both
// null gives 13. With correction mode 0 a null settings pointer is accepted, so the null module
// decides.
TEST(ArgumentChecks, OpenEngine) {
  const CorrectionSettings good = Settings(1, 0, -1);
  // Differs from the good settings only in the first value, 3 instead of 1, so the 11 in the
  // rejected row comes from that value.
  const CorrectionSettings bad = Settings(3, 0, -1);
  CorrectionEngine* engine = kPoison;
  auto open = [&](int32_t cm, int32_t rm, const CorrectionSettings* s, HMODULE m) {
    // Reset for each row, otherwise a null left by the previous row could pass for a handle
    // cleared by this one.
    engine = kPoison;
    const int32_t status = CorrectionOpenEngine(cm, rm, s, &engine, m);
    // The handle must be null exactly when the status is non-zero. With status 11 and the sentinel
    // still in place, the left side is false and the right side true, so the row fails.
    EXPECT_EQ(engine == nullptr, status != 0);
    // A successful row owns a real engine and closes it here. The sentinel test keeps the close
    // call away from an address that is not an engine.
    if (engine && engine != kPoison) CorrectionCloseEngine(engine);
    return status;
  };
  // The first row calls the function directly because the helper always passes a valid out
  // pointer.
  RunCases({
      {"out pointer null", [&] { return CorrectionOpenEngine(2, 2, nullptr, nullptr, nullptr); }, 13},
      {"correction mode 2", [&] { return open(2, 1, nullptr, nullptr); }, 11},
      {"resize mode -1", [&] { return open(1, -1, nullptr, nullptr); }, 11},
      {"both modes 0", [&] { return open(0, 0, nullptr, nullptr); }, 11},
      {"settings null", [&] { return open(1, 0, nullptr, nullptr); }, 13},
      {"module null", [&] { return open(1, 1, &good, nullptr); }, 12},
      {"module null, settings not needed", [&] { return open(0, 1, nullptr, nullptr); }, 12},
      {"settings rejected", [&] { return open(1, 1, &bad, FakeModule()); }, 11},
      {"enlargement only", [&] { return open(0, 1, nullptr, FakeModule()); }, 0},
      {"correction only", [&] { return open(1, 0, &good, FakeModule()); }, 0},
  });
}

TEST(ArgumentChecks, CloseAndDestroy) {
  EXPECT_EQ(CorrectionCloseEngine(nullptr), 12);
  EXPECT_EQ(CorrectionDestroyContext(nullptr), 12);
}

// The engine is checked first: with the out pointer null as well, the result is 12, not 13. A null
// engine must still clear the out handle, which the helper verifies. Null settings are accepted
// and select the engine's own, while a settings object with 7 as its second value is rejected with
// 11.
TEST(ArgumentChecks, CreateContext) {
  Session session;
  // ASSERT ends the test on failure, since the rows below need a real engine.
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  const CorrectionSettings bad = Settings(1, 7, -1);
  CorrectionContext* context = kPoisonContext;
  auto create = [&](CorrectionEngine* e, const CorrectionSettings* s) {
    context = kPoisonContext;
    const int32_t status = CorrectionCreateContext(e, s, &context);
    EXPECT_EQ(context == nullptr, status != 0);
    // Each successful row destroys its context at once, while the session that holds the engine is
    // still in scope.
    if (context && context != kPoisonContext) CorrectionDestroyContext(context);
    return status;
  };
  RunCases({
      {"engine and out null", [&] { return CorrectionCreateContext(nullptr, nullptr, nullptr); }, 12},
      {"engine null; the out handle is cleared", [&] { return create(nullptr, nullptr); }, 12},
      {"out null", [&] { return CorrectionCreateContext(session.engine, nullptr, nullptr); }, 13},
      {"settings rejected", [&] { return create(session.engine, &bad); }, 11},
      {"the engine's settings", [&] { return create(session.engine, nullptr); }, 0},
  });
}

// Order pinned here: context (12), then mode, regions and preview (11), then the pointers (13).
// Mode 3 with all pointers null gives 11, and a null context with mode 5 gives 12.
TEST(ArgumentChecks, SetupContext) {
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  const ImageFormat in = Format(10, 10, 2);
  ImageFormat out = in;
  uint32_t r = testing::Dpi(720);
  // Left uninitialized on purpose of the rows: they supply addresses only, and the test does not
  // read the values.
  int32_t m[4], f;
  auto setup = [&](CorrectionContext* c, int32_t mode, const ImageFormat* i, ImageFormat* o, uint32_t* res,
                   int32_t reserved, int32_t* m0, int32_t* m1, int32_t* m2, int32_t* m3, int32_t* fo, int32_t regions,
                   int32_t preview) {
    return CorrectionSetupContext(c, mode, i, o, res, reserved, m0, m1, m2, m3, fo, regions, preview);
  };
  // One context serves all the rows, which works because each row expects a rejection. A set-up
  // that succeeded would make a later one return 14, as SecondSetupIsWrongState shows.
  CorrectionContext* c = session.context;
  RunCases({
      {"context null", [&] { return setup(nullptr, 5, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 5, 5); }, 12},
      {"mode 3", [&] { return setup(c, 3, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0); }, 11},
      {"mode -1", [&] { return setup(c, -1, &in, &out, &r, 1, &m[0], &m[1], &m[2], &m[3], &f, 0, 0); }, 11},
      {"regions 2", [&] { return setup(c, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 2, 0); }, 11},
      {"preview 2", [&] { return setup(c, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 2); }, 11},
      {"input null", [&] { return setup(c, 0, nullptr, &out, &r, 1, &m[0], &m[1], &m[2], &m[3], &f, 0, 0); }, 13},
      {"output null", [&] { return setup(c, 0, &in, nullptr, &r, 1, &m[0], &m[1], &m[2], &m[3], &f, 0, 0); }, 13},
      {"resolution null", [&] { return setup(c, 0, &in, &out, nullptr, 1, &m[0], &m[1], &m[2], &m[3], &f, 0, 0); },
       13},
      {"left null", [&] { return setup(c, 0, &in, &out, &r, 1, nullptr, &m[1], &m[2], &m[3], &f, 0, 0); }, 13},
      {"top null", [&] { return setup(c, 0, &in, &out, &r, 1, &m[0], nullptr, &m[2], &m[3], &f, 0, 0); }, 13},
      {"right null", [&] { return setup(c, 0, &in, &out, &r, 1, &m[0], &m[1], nullptr, &m[3], &f, 0, 0); }, 13},
      {"bottom null", [&] { return setup(c, 0, &in, &out, &r, 1, &m[0], &m[1], &m[2], nullptr, &f, 0, 0); }, 13},
      {"factor null", [&] { return setup(c, 0, &in, &out, &r, 1, &m[0], &m[1], &m[2], &m[3], nullptr, 0, 0); }, 13},
  });
  // None of the rejected calls may leave the context marked as set up.
  EXPECT_EQ(c->set_up, 0);
}

// Set-up results once the arguments pass, each on a fresh context.
TEST(ArgumentChecks, SetupContextStates) {
  // Rows with two faults fix the order of the later checks. 100 dpi with reserved 0 gives 15, not
  // 16, so resolution precedes reserved. Reserved 2 with layout 3 gives 16, not 4, so reserved
  // precedes the layouts. In the brace-initialized formats the third value is the bit count and
  // the fourth the layout, mismatched deliberately to give 11.
  struct Case {
    const char* name;
    ImageFormat in, out;
    uint32_t dpi;
    int32_t reserved;
    int32_t expected;
  } const cases[] = {
      {"256 dpi", Format(10, 10, 2), Format(10, 10, 2), 256, 1, 15},
      {"resolution before reserved", Format(10, 10, 2), Format(10, 10, 2), 100, 0, 15},
      {"reserved 0", Format(10, 10, 2), Format(10, 10, 2), 720, 0, 16},
      {"reserved before layouts", Format(10, 10, 3), Format(10, 10, 3), 720, 2, 16},
      {"input layout 3", Format(10, 10, 3), Format(10, 10, 2), 720, 1, 4},
      {"output layout 3", Format(10, 10, 2), Format(10, 10, 3), 720, 1, 6},
      {"input 4 output 8", Format(10, 10, 4), Format(10, 10, 8), 720, 1, 17},
      {"layout 4 with 24 bits", {10, 10, 24, 4, 32, {}}, Format(10, 10, 4), 720, 1, 11},
      {"layout 2 with 32 bits", Format(10, 10, 2), {10, 10, 32, 2, 40, {}}, 720, 1, 11},
      {"input width 0", Format(0, 10, 2), Format(10, 10, 2), 720, 1, 11},
      {"output height 0", Format(10, 10, 2), Format(10, 0, 2), 720, 1, 11},
      {"fine", Format(10, 10, 2), Format(10, 10, 2), 720, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Session session;
    ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
    ASSERT_EQ(session.Create(), 0);
    // The table is const and the output format is passed through a non-const pointer, so the call
    // gets its own copy.
    ImageFormat out = k.out;
    uint32_t r = testing::Dpi(k.dpi);
    int32_t m[4], f;
    EXPECT_EQ(CorrectionSetupContext(session.context, 0, &k.in, &out, &r, k.reserved, &m[0], &m[1], &m[2], &m[3], &f,
                                     0, 0),
              k.expected);
    // The analysis need is recorded even by a set-up that fails.
    EXPECT_EQ(session.context->analysis_needed, 1);
    // Unlike the analysis need, this flag is set only for the row expected to return 0.
    EXPECT_EQ(session.context->set_up, k.expected == 0 ? 1 : 0);
  }
}

TEST(ArgumentChecks, SecondSetupIsWrongState) {
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  // Both calls use identical arguments, so the 14 from the second can only come from the state the
  // first one left.
  ASSERT_EQ(session.Setup(0, Format(10, 10, 2), Format(10, 10, 2), 720), 0);
  EXPECT_EQ(session.Setup(0, Format(10, 10, 2), Format(10, 10, 2), 720), 14);
}

// The pixel calls on a context before set-up, with its analysis pending, and
// ready; the handle and pointer checks come first.
TEST(ArgumentChecks, PixelCallsByState) {
  Session fresh, pending;
  // Both contexts start from the same settings. Only the second is set up afterwards, so differing
  // results come from the state alone.
  for (Session* s : {&fresh, &pending}) {
    ASSERT_EQ(s->Open(Settings(1, 0, -1)), 0);
    ASSERT_EQ(s->Create(), 0);
  }
  ASSERT_EQ(pending.Setup(0, Format(4, 4, 2), Format(4, 4, 2), 720), 0);

  const ImageFormat piece = Format(4, 4, 2);
  uint8_t pixels[64] = {};
  int32_t x0 = 0, y0 = 0, x1 = 3, y1 = 3;
  // The third element is the status a call with good arguments must return: 10 before set-up, 19
  // while analysis is pending. Rows expecting 11, 12 or 13 must give the same result in both
  // rounds, which proves those checks precede the state check.
  for (auto [label, c, state] : {std::tuple{"fresh", fresh.context, 10}, std::tuple{"pending", pending.context, 19}}) {
    SCOPED_TRACE(label);
    RunCases({
        {"map: context null", [&] { return CorrectionMapRect(nullptr, 5, nullptr, nullptr, nullptr, nullptr); }, 12},
        {"map: direction 2", [&] { return CorrectionMapRect(c, 2, nullptr, &y0, &x1, &y1); }, 11},
        {"map: x0 null", [&] { return CorrectionMapRect(c, 0, nullptr, &y0, &x1, &y1); }, 13},
        {"map: y1 null", [&] { return CorrectionMapRect(c, 1, &x0, &y0, &x1, nullptr); }, 13},
        {"map", [&] { return CorrectionMapRect(c, 0, &x0, &y0, &x1, &y1); }, state},
        {"put: context null", [&] { return CorrectionPutBand(nullptr, 0, 0, nullptr, nullptr); }, 12},
        {"put: piece null", [&] { return CorrectionPutBand(c, 0, 0, nullptr, pixels); }, 13},
        {"put: bits null", [&] { return CorrectionPutBand(c, 0, 0, &piece, nullptr); }, 13},
        {"put", [&] { return CorrectionPutBand(c, 0, 0, &piece, pixels); }, state},
        {"render: context null", [&] { return CorrectionRenderRect(nullptr, 0, 0, 4, 4, nullptr, nullptr, 0, 0); }, 12},
        {"render: output null", [&] { return CorrectionRenderRect(c, 0, 0, 4, 4, nullptr, pixels, 0, 0); }, 13},
        {"render: destination null", [&] { return CorrectionRenderRect(c, 0, 0, 4, 4, &piece, nullptr, 0, 0); }, 13},
        {"render", [&] { return CorrectionRenderRect(c, 0, 0, 4, 4, &piece, pixels, 0, 0); }, state},
        {"release: context null", [&] { return CorrectionReleaseBands(nullptr, 0, 0, 4, 4); }, 12},
        {"release", [&] { return CorrectionReleaseBands(c, 0, 0, 4, 4); }, state},
        {"analyze: context null", [&] { return CorrectionAnalyzeBand(nullptr, 0, 0, &piece, pixels, 9); }, 12},
    });
  }
}

// The calls form a sequence, and each result depends on the state left by the ones before, so they
// can't be reordered.
TEST(ArgumentChecks, AnalyzeBand) {
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  const ImageFormat piece = Format(4, 4, 2);
  uint8_t pixels[64] = {};
  // Before set-up no analysis is needed, so a piece changes nothing.
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 2), 0);
  ASSERT_EQ(session.Setup(0, piece, piece, 720), 0);
  // The same call returned 0 before set-up. Now that analysis is needed, the last argument is
  // checked and 2 is refused, without ending the analysis: the next calls still succeed.
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 2), 11);
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 0), 0);
  // With 0 as the last argument, a null piece and null pixels are accepted and the analysis stays
  // open.
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, nullptr, nullptr, 0), 0);
  // Passing 1 finishes the analysis. After that, both 0 and 1 are refused with 14.
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 1), 0);
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 0), 14);
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 1), 14);
}

TEST(ArgumentChecks, AnalyzeBandAfterAFailedSetup) {
  // The failed set-up recorded the analysis need but gave no grid to sample.
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  const ImageFormat piece = Format(4, 4, 2);
  uint8_t pixels[64] = {};
  // 256 dpi is the resolution that set-up refuses with 15, after the analysis need has been
  // recorded.
  ASSERT_EQ(session.Setup(0, piece, piece, 256), 15);
  // A context with no set-up attempt would return 0 here. With the need recorded but set-up
  // incomplete, the call reports 10, the status the pixel calls give before set-up.
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &piece, pixels, 1), 10);
}

}  // namespace
}  // namespace photo
