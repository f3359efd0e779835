// When the six-ink engine hands a call's lookups to its helper: each trial
// times 32 calls with the helper and 32 without, and the faster way per
// unit of work (a call's stretches looked up, plus one) is kept for 2048
// calls, the helper only where it saves at least a twentieth.
#include <gtest/gtest.h>

#include "six_ink_helper_policy.h"

namespace {

using mordavin::SixInkHelperPolicy;

struct Calls {
  int64_t time;  // each call's
  int stretches;
};

// One trial; every call of each half must go the half's way.
void Trial(SixInkHelperPolicy& p, Calls with, Calls without) {
  for (int call = 0; call < 32; ++call) {
    ASSERT_TRUE(p.Next()) << "call " << call << " with the helper";
    p.Done(with.time, with.stretches);
  }
  for (int call = 0; call < 32; ++call) {
    ASSERT_FALSE(p.Next()) << "call " << call << " without the helper";
    p.Done(without.time, without.stretches);
  }
}

// The way of the 2048 calls after a trial (all the same), and that the next
// trial begins after them.
bool Kept(SixInkHelperPolicy& p) {
  const bool with = p.Next();
  for (int call = 0; call < 2048; ++call) {
    EXPECT_EQ(p.Next(), with) << "kept call " << call;
    p.Done(1000, 4);
  }
  EXPECT_TRUE(p.Next()) << "the next trial's first call";
  return with;
}

TEST(SixInkHelperPolicy, KeepsTheFasterWayPerStretch) {
  struct Case {
    const char* name;
    Calls with, without;
    bool helper;
  };
  const Case cases[] = {
      {"a tenth faster with", {900, 9}, {1000, 9}, true},
      {"as fast", {1000, 9}, {1000, 9}, false},
      {"slower with", {1300, 9}, {1000, 9}, false},
      // 1000 per 10 units without: 950 is a twentieth less, 951 not.
      {"just under a twentieth faster", {951, 9}, {1000, 9}, false},
      {"a twentieth faster", {949, 9}, {1000, 9}, true},
      // Per unit: 1800 / 20 = 90 against 1000 / 10 = 100.
      {"twice the stretches in 1.8 times the time", {1800, 19}, {1000, 9}, true},
      // Per unit: 1000 / 5 = 200 against 1000 / 10 = 100.
      {"half the stretches in the same time", {1000, 4}, {1000, 9}, false},
      // White calls: one unit each.
      {"calls with nothing to look up, cheaper with", {80, 0}, {100, 0}, true},
      {"calls with nothing to look up, dearer with", {100, 0}, {80, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SixInkHelperPolicy p;
    Trial(p, c.with, c.without);
    EXPECT_EQ(Kept(p), c.helper);
  }
}

TEST(SixInkHelperPolicy, JudgesEachTrialByItsOwnCalls) {
  SixInkHelperPolicy p;
  Trial(p, {500, 9}, {1000, 9});
  EXPECT_TRUE(Kept(p));
  // The second trial alone decides: its helper is slower.
  Trial(p, {1200, 9}, {1000, 9});
  EXPECT_FALSE(Kept(p));
  Trial(p, {700, 9}, {1000, 9});
  EXPECT_TRUE(Kept(p));
}

TEST(SixInkHelperPolicy, AHalfIsJudgedByAllItsCalls) {
  // The first half of the with-calls fast, the second half slow: 16 x 500 +
  // 16 x 1600 = 33600 against 32 x 1000, slower in all.
  SixInkHelperPolicy p;
  for (int call = 0; call < 32; ++call) {
    ASSERT_TRUE(p.Next());
    p.Done(call < 16 ? 500 : 1600, 9);
  }
  for (int call = 0; call < 32; ++call) {
    ASSERT_FALSE(p.Next());
    p.Done(1000, 9);
  }
  EXPECT_FALSE(Kept(p));
}

}  // namespace
