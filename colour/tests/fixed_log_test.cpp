#include "fixed_log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FixedLog, WorkedValues) {
  struct Case {
    int32_t n, expected;
  } cases[] = {
      {1, 0}, {2, 3466}, {3, 5493}, {5, 8047}, {7, 9730}, {12, 2 * 3466 + 5493}, {509, 31162},
      {31 * 37, 0},  // the rest 1147 is not a prime up to 509
      {2 * 29, 3466 + 16836}, {1024, 10 * 3466},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(FixedLog(c.n), c.expected);
  }
}

TEST(FixedLog, PrimeTableMatchesTheLogarithm) {
  int count = 0;
  for (int p = 2; p <= 509; ++p) {
    bool prime = true;
    for (int q = 2; q * q <= p; ++q) prime = prime && p % q != 0;
    if (!prime) continue;
    SCOPED_TRACE(p);
    ASSERT_LT(count, 97);
    EXPECT_EQ(kFixedLogPrimes[count].prime, p);
    EXPECT_EQ(kFixedLogPrimes[count].value, std::lround(5000.0 * std::log(static_cast<double>(p))));
    EXPECT_EQ(FixedLog(p), kFixedLogPrimes[count].value);
    ++count;
  }
  EXPECT_EQ(count, 97);
}

TEST(FixedLog, CompositesBelow529AreSumsOfTheirFactors) {
  for (int n = 2; n < 529; ++n) {
    int smallest = 2;
    while (n % smallest != 0) ++smallest;
    if (smallest == n) continue;
    SCOPED_TRACE(n);
    EXPECT_EQ(FixedLog(n), FixedLog(smallest) + FixedLog(n / smallest));
  }
}

TEST(PowerCurveLevel, WorkedValues) {
  EXPECT_EQ(PowerCurveLevel(128, 220), 56);
  EXPECT_EQ(PowerCurveLevel(200, 220), 150);
  for (int g : {100, 150, 220, 300}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(PowerCurveLevel(0, g), 0);
    EXPECT_EQ(PowerCurveLevel(255, g), 255);
  }
  for (int v = 0; v < 256; ++v) EXPECT_EQ(PowerCurveLevel(v, 100), v) << v;
}

// The test goes on while 2048 L(k) + e is at most g L(v): equality counts as
// passing. At level 231 and gamma 126 it holds with equality at k = 451:
// g = 2048 x 126 / 100 = 2580, e = 27706 x 2580 - 63855256 = 7626224,
// L(231) = L(3) + L(7) + L(11) = 5493 + 9730 + 11989 = 27212, g L(231) =
// 70206960; L(451) = L(11) + L(41) = 11989 + 18568 = 30557, 2048 x 30557 + e
// = 70206960, so k goes on to 453 = 3 x 151: L = 5493 + 25086 = 30579,
// 2048 x 30579 + e = 70252016 > 70206960, and the result is 453 / 2 = 226
// (225 where equality stopped the test).
TEST(PowerCurveLevel, EqualityKeepsTheTestGoing) { EXPECT_EQ(PowerCurveLevel(231, 126), 226); }

TEST(PowerCurveLevel, FollowsThePowerLawWithinOneLevel) {
  for (int g : {120, 150, 180, 250, 300}) {
    int previous = 0;
    for (int v = 0; v < 256; ++v) {
      SCOPED_TRACE(testing::Message() << "gamma " << g << " level " << v);
      const int got = PowerCurveLevel(v, g);
      const double want = 255.0 * std::pow(v / 255.0, g / 100.0);
      EXPECT_NEAR(got, want, 1.0);
      EXPECT_GE(got, previous);
      previous = got;
    }
  }
}

}  // namespace
