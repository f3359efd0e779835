// The six-ink engine's services: its per-thread random source and the far
// spread of a light block's error.
#include "six_ink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// From state 1: (1 x 214013 + 2531011) = 2745024, bits 16..30 give 41; the
// next values follow the same step.
TEST(SixInkRandom, SequenceFromStateOnePerThread) {
  const std::vector<int32_t> first = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  mordavin::ResetRandomForTesting();
  std::vector<int32_t> here;
  for (size_t i = 0; i < first.size(); ++i) here.push_back(mordavin::NextRandom());
  EXPECT_EQ(here, first);
  // Another thread has its own sequence, from state 1 again, and leaves this
  // thread's where it was.
  std::vector<int32_t> there;
  std::thread t([&] {
    for (size_t i = 0; i < first.size(); ++i) there.push_back(mordavin::NextRandom());
  });
  t.join();
  EXPECT_EQ(there, first);
  mordavin::ResetRandomForTesting();
  for (size_t i = 0; i < 3; ++i) mordavin::NextRandom();
  EXPECT_EQ(mordavin::NextRandom(), 26500);
}

// a = -800: e = a >> 3 = -100, h = a >> 4 = -50, at column 20 with the
// pending values 7 (left), 3 (right) and the accumulator 11.
TEST(SixInkLightSpread, ShareByShareAndTheLightestBlocks) {
  struct Case {
    int32_t a, s;
    std::vector<std::pair<int, int32_t>> row;  // offset from c, value
    int32_t left, right, acc, upper, lower;
  } cases[] = {
      {-800, 40, {{-5, -50}, {-3, -100}, {-2, 7}, {-1, -97}, {4, -50}, {6, -50}}, -89, -100, -100, -100, -50},
      {-800, 32, {{-7, -50}, {-5, -50}, {-3, -100}, {-2, 7}, {-1, -97}, {4, -50}, {6, -50}, {8, -50}},
       -89, -50, -100, -100, 0},
      {-800, 16, {{-9, -25}, {-7, -50}, {-5, -50}, {-3, -100}, {-2, 7}, {-1, -97}, {4, -50}, {6, -50}, {8, -50},
                  {10, -25}},
       -89, 0, -100, -100, 0},
      // a = 1001: e = 125, h = 62, h >> 1 = 31
      {1001, 9, {{-9, 31}, {-7, 62}, {-5, 62}, {-3, 125}, {-2, 7}, {-1, 128}, {4, 62}, {6, 62}, {8, 62}, {10, 31}},
       136, 0, 125, 125, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " s " << c.s);
    std::vector<int32_t> row(41, 0);
    int32_t left = 7, right = 3, acc = 11, upper = -1, lower = -1;
    mordavin::SpreadLightError(20, c.a, c.s, row.data(), left, right, acc, upper, lower);
    std::vector<int32_t> want(41, 0);
    for (const auto& [k, v] : c.row) want[20 + k] = v;
    EXPECT_EQ(row, want);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(acc, c.acc);
    EXPECT_EQ(upper, c.upper);
    EXPECT_EQ(lower, c.lower);
  }
}

}  // namespace
