// The error-diffusion rules checked against a model written here from the
// rules themselves, sharing no code with the engines: the spread patterns as
// they are listed (every entry of every pattern in both parities), and a
// plain two-bit kernel (decision, pattern choice by amount, the amount-0
// drop, the pass-on of untested channels) that the fast engines must equal
// dot for dot and row entry for row entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "spread_patterns.h"

namespace {

using colour_test::EngineFixture;

// ---- the patterns as listed ----

// "current | next" with entries "k:w" or "a..b:w"; w "h" is the error
// shifted right by one bit. A next-line "+1" is the carry.
struct Pattern {
  const char* even;
  const char* odd;  // null: as even
};

const std::map<char, Pattern> kPatterns = {
    {'A', {"+1:8 +2:4 | -2:4 -1:4 0:8 +1:4", nullptr}},
    {'B', {"+1:8 +2:4 | -2:4 -1:8 0:8", nullptr}},
    {'C', {"+1:4 +2:4 +3:2 +4:2 +5:2 | -4:2 -3:2 -2:2 -1:4 0:4 +1:4",
           "+1:4 +2:4 +3:2 +4:2 | -4:2 -3:2 -2:2 -1:4 0:6 +1:4"}},
    {'D', {"+1..+3:3 +4..+7:1 | -7:1 -6:1 -5..-2:2 -1:3 0:3 +1:3", nullptr}},
    {'E', {"+1..+4:2 +5..+9:1 +10:1 | -10..-5:1 -4..+1:2", "+1..+4:2 +5..+9:1 +11:1 | -10..-5:1 -4..+1:2"}},
    {'F', {"+1..+14:1 | -15:1 -13..+1:1", "+1..+14:1 | -14:1 -13..+1:1"}},
    {'G', {"+1:4 +2:4 +3:2 +4:2 | -4:2 -3:2 -2:4 -1:4 0:4 +1:4", nullptr}},
    {'H', {"+1:8 +2:4 | -3:4 -2:4 -1:4 0:8", "+1:4 +2:4 +3:4 | -2:4 -1:8 0:8"}},
    {'I', {"+1..+3:3 +4:2 +5:2 +6:1 +7:1 | -7:1 -6:1 -5:2 -4:2 -3..-1:3 0:2", nullptr}},
    {'J', {"+1..+5:2 +6..+10:1 | -10..-6:1 -5..0:2", nullptr}},
    {'K', {"+1:2 +2..+14:1 | -14..-2:1 -1:2 0:1 +1:1", nullptr}},
    {'L', {"+1..+9:1 +10..+20:h | -20..-10:h -9..-1:1 0:h +1:h", nullptr}},
    {'M', {"+1:4 +2:4 | -1:8 0:8 +1:8", nullptr}},
    {'N', {"+1:4 +2:2 | -2:2 -1:4 0:16 +1:4", nullptr}},
    {'O', {"+1..+4:2 | -4..-2:2 -1:4 0:8 +1:6", nullptr}},
    {'P', {"+1..+4:2 +5..+11:1 | -9..-5:1 -4..+1:2", nullptr}},
    {'Q', {"+1:8 | -1:8 0:16", nullptr}},
    {'R', {"+1:4 +2:4 +3..+6:2 | -6..-2:2 -1:4 0:4", nullptr}},
    {'S', {"+1..+4:2 +5..+9:1 | -11..-5:1 -4..+1:2", nullptr}},
    {'T', {"+1:16 +2:2 +3:2 | -3..-1:2 0:4 +1:2", nullptr}},
    {'U', {"+1:2 +2..+13:1 | -13..-2:1 -1:2 0:2 +1:2", nullptr}},
    {'V', {"+1:8 +2:8 +3:4 +4:2 | -4..0:2", nullptr}},
    {'W', {"+1:16 +2:2 +3:2 | -4..-1:2 0:4", nullptr}},
    {'X', {"+1:8 +2:4 | -2:4 -1:4 0:12", nullptr}},
};

constexpr int kHalfWeight = -1;

// offset -> weight (kHalfWeight for a half), per line.
struct Shares {
  std::map<int, int> current, next;
};

Shares Parse(const std::string& text) {
  Shares s;
  std::istringstream in(text);
  std::string item;
  bool next = false;
  while (in >> item) {
    if (item == "|") {
      next = true;
      continue;
    }
    const size_t colon = item.find(':');
    const std::string range = item.substr(0, colon), weight = item.substr(colon + 1);
    const size_t dots = range.find("..");
    const int from = std::stoi(range.substr(0, dots));
    const int to = dots == std::string::npos ? from : std::stoi(range.substr(dots + 2));
    const int w = weight == "h" ? kHalfWeight : std::stoi(weight);
    for (int k = from; k <= to; ++k) (next ? s.next : s.current)[k] = w;
  }
  return s;
}

const Shares& SharesOf(int pattern, int odd) {
  static const auto table = [] {
    std::map<int, Shares> t;
    for (const auto& [name, p] : kPatterns) {
      const int index = name - 'A';
      t[2 * index] = Parse(p.even);
      t[2 * index + 1] = Parse(p.odd ? p.odd : p.even);
    }
    return t;
  }();
  return table.at(2 * pattern + (odd & 1));
}

int32_t Share(int w, int32_t e) { return w == kHalfWeight ? (e >> 1) : w * e; }

// Error e of pattern (pattern, odd) at x of one row: entries to the right
// belong to the current line, the entry at x and those to the left to the
// next line; the next line's +1 goes to the carry.
void ModelSpread(int pattern, int odd, std::vector<int32_t>& row, int x, int32_t e, int32_t& carry) {
  const Shares& s = SharesOf(pattern, odd);
  for (const auto& [k, w] : s.current) row[x + k] += Share(w, e);
  int32_t here = 0, right = 0;
  for (const auto& [k, w] : s.next) {
    if (k == 0) {
      here = Share(w, e);
    } else if (k == 1) {
      right = Share(w, e);
    } else {
      row[x + k] += Share(w, e);
    }
  }
  row[x] = here + carry;
  carry = right;
}

TEST(SpreadPatterns, EveryEntryAsListed) {
  ASSERT_EQ(kPatterns.size(), static_cast<size_t>(mordavin::kSpreadPatternCount));
  for (int p = 0; p < mordavin::kSpreadPatternCount; ++p) {
    for (int odd = 0; odd < 2; ++odd) {
      for (int32_t e : {64, -33, 1}) {
        SCOPED_TRACE(testing::Message() << "pattern " << static_cast<char>('A' + p) << (odd ? " odd" : " even")
                                        << " e " << e);
        std::vector<int32_t> want(80, 0), got(80, 0);
        int32_t want_carry = 5, got_carry = 5;  // a carry from the position before
        ModelSpread(p, odd, want, 40, e, want_carry);
        mordavin::SpreadBy(mordavin::SpreadForm(static_cast<mordavin::SpreadPattern>(p), odd), got.data(), 40, e,
                           got_carry);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got_carry, want_carry);
      }
    }
  }
}

// ---- the two-bit kernel ----

enum class Kernel { kEqual, kTall, k720x360, kWide, k2880 };

int ModelJitter(int i) { return i <= 7 ? 24 : (i <= 128 ? 20 : (i <= 247 ? -20 : -24)); }

int Idx(char pattern) { return pattern - 'A'; }

// The pattern of a channel that fires, by its amount against P1..P3.
char FirePattern(Kernel k, int amount, const int32_t* P) {
  static const std::map<Kernel, std::string> kFire = {
      {Kernel::kEqual, "ACDE"}, {Kernel::kTall, "MNOP"}, {Kernel::k720x360, "GGRS"},
      {Kernel::kWide, "GIJJ"},  {Kernel::k2880, "JSSU"},
  };
  const int band = amount > P[0] ? 0 : (amount > P[1] ? 1 : (amount > P[2] ? 2 : 3));
  return kFire.at(k)[band];
}

// The pattern of a tested channel that does not fire; 0 drops its error.
char RestPattern(Kernel k, int code, int amount, const int32_t* P) {
  if (amount == 0 && code != 1 && k != Kernel::k720x360) return 0;
  switch (k) {
    case Kernel::kEqual:
      if (code == 3) return 'A';
      if (code == 2) return amount > P[0] ? 'A' : 'B';
      return 'X';
    case Kernel::kTall: return amount > P[1] ? 'N' : 'Q';
    case Kernel::k720x360: return 'T';
    case Kernel::kWide: return 'H';
    case Kernel::k2880:
      if (code == 1 && amount == 0) return 'H';
      return amount > P[0] ? 'V' : 'W';
  }
  return 0;
}

// Rows of codes 3, 2, 1 laid out as the engine's (30 entries of margin).
struct ModelRows {
  std::vector<int32_t> r[3];
  explicit ModelRows(int W) {
    for (auto& v : r) v.assign(static_cast<size_t>(W) + 60, 0);
  }
};

// One whole line of width W from x = 0; `fresh` when the line before was not
// the previous one (the rows are cleared).
std::vector<uint8_t> ModelLine(const HalftoneObject& h, Kernel k, ModelRows& rows, const std::vector<uint8_t>& in,
                               int line, bool fresh) {
  const int W = h.setup.maxWidth;
  for (auto& r : rows.r) {
    if (fresh) std::fill(r.begin(), r.end(), 0);
    std::fill(r.begin(), r.begin() + 30, 0);  // margins hold no error
    std::fill(r.end() - 30, r.end(), 0);
  }
  const int32_t* T = h.levels->threshold;
  const int32_t* P = h.diffusionLimits;
  const int mask = h.matrixWidth - 1;
  const uint16_t* mrow = h.matrix + (line % h.matrixHeight) * h.matrixWidth;
  const int spread = h.spreadCurve[0];
  int32_t carry[3] = {0, 0, 0};
  std::vector<uint8_t> out((W * 2 + 7) / 8, 0);
  for (int x = 0; x < W; ++x) {
    const int at = x + 30;
    int code = 0;
    if (in[x] == 255) {
      for (int c = 0; c < 3; ++c) {
        rows.r[c][at] = carry[c];
        carry[c] = 0;
      }
    } else {
      const int m = mrow[x & mask], m2 = mrow[(x + 24) & mask];
      const int n = h.spreadCurve[(m2 % spread) + in[x] + 1];
      const int amount[3] = {h.levels->dotCodes[n][2], h.levels->dotCodes[n][1], h.levels->dotCodes[n][0]};
      const int j = ModelJitter(m & 0xFE);
      const int odd = m & 1;
      int fired = -1;
      for (int c = 0; c < 3; ++c) {  // channel c tests code 3 - c
        std::vector<int32_t>& row = rows.r[c];
        if (fired >= 0) {
          // Not tested: half on to the current line at +1, half (with the
          // carry) to the next line at x.
          const int32_t r = row[at];
          row[at + 1] += r >> 1;
          row[at] = (r >> 1) + carry[c];
          carry[c] = 0;
          continue;
        }
        const int32_t value = amount[c] + ((row[at] + 16) >> 5);
        const int32_t threshold = T[amount[c]] + (c == 0 ? 0 : j);
        if (value > threshold) {
          fired = c;
          code = 3 - c;
          ModelSpread(Idx(FirePattern(k, amount[c], P)), odd, row, at, value - 255, carry[c]);
        } else if (const char p = RestPattern(k, 3 - c, amount[c], P); p != 0) {
          ModelSpread(Idx(p), odd, row, at, value, carry[c]);
        } else {
          row[at] = carry[c];
          carry[c] = 0;
        }
      }
    }
    out[x / 4] |= static_cast<uint8_t>(code << (6 - 2 * (x % 4)));
  }
  return out;
}

TEST(TwoBitEngine, EqualsAnIndependentModelDotForDotAndEntryForEntry) {
  const struct {
    const char* name;
    Kernel kernel;
    int x, y;
    int32_t p[4];
  } kernels[] = {
      {"equal", Kernel::kEqual, 720, 720, {15, 3, 1, 0}},      {"1:2", Kernel::kTall, 360, 720, {111, 8, 2, 0}},
      {"720 x 360", Kernel::k720x360, 720, 360, {14, 3, 0, 0}}, {"2:1", Kernel::kWide, 1440, 720, {14, 3, 0, 0}},
      {"2880 x 720", Kernel::k2880, 2880, 720, {14, 3, 0, 0}},  {"unlisted pair", Kernel::kEqual, 720, 300, {20, 6, 2, 0}},
  };
  constexpr int kW = 301;
  for (const auto& k : kernels) {
    for (bool reference : {false, true}) {
      SCOPED_TRACE(testing::Message() << k.name << (reference ? " (reference form)" : " (fast form)"));
      EngineFixture f(6, 0, k.x, k.y, kW - 1);
      f.h().referenceSpreads = reference;
      std::mt19937 rng(20261215);
      std::vector<uint16_t> matrix(16 * 16);
      for (uint16_t& v : matrix) v = static_cast<uint16_t>(rng() & 0xFFF);
      f.SetMatrix(16, 16, matrix);
      f.RealLevels();
      f.Limits(k.p[0], k.p[1], k.p[2], k.p[3]);
      // A spread curve of spread 3 and dot codes with zero amounts among them.
      f.spread.assign(259, 0);
      f.spread[0] = 3;
      for (int v = 1; v < 259; ++v) f.spread[v] = static_cast<uint16_t>(std::min(255, (258 - v) + static_cast<int>(rng() % 3)));
      f.h().spreadCurve = f.spread.data();
      for (int n = 0; n < 256; ++n) {
        for (int c = 0; c < 3; ++c) {
          const uint32_t r = rng() % 4;
          f.levels->dotCodes[n][c] = static_cast<uint16_t>(r == 0 ? 0 : rng() % 256);
        }
      }
      ModelRows model(kW);
      int last = -10;
      for (int line : {0, 1, 2, 3, 7, 8, 9}) {
        SCOPED_TRACE(line);
        std::vector<uint8_t> in(kW);
        for (uint8_t& v : in) {
          const uint32_t r = rng() % 8;
          v = static_cast<uint8_t>(r == 0 ? 255 : (r == 1 ? 0 : rng()));
        }
        const std::vector<uint8_t> want = ModelLine(f.h(), k.kernel, model, in, line, line != last + 1);
        last = line;
        std::vector<uint8_t> got(want.size(), 0xA5);
        ASSERT_EQ(f.Run({in.data()}, {got.data()}, kW, 0, line), 0);
        ASSERT_EQ(got, want);
        for (int c = 0; c < 3; ++c) {
          for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(f.Row(c)[x], model.r[c][x + 30]) << "row of code " << 3 - c << " at " << x;
          }
        }
      }
    }
  }
}

// A channel of code 3 or 2 that does not fire with amount 0 drops its error
// (its entry keeps only the carry); the 720 x 360 kernel spreads it by T.
TEST(TwoBitEngine, AmountZeroDropsTheErrorExceptAt720x360) {
  for (const bool wide_pair : {false, true}) {
    SCOPED_TRACE(wide_pair ? "720 x 360" : "720 x 720");
    EngineFixture f(6, 0, 720, wide_pair ? 360 : 720);
    f.RealLevels();
    f.Limits(15, 3, 1, 0);
    f.IdentitySpread();
    f.levels->threshold[0] = 200;  // amount 0 never fires here
    const int x = 40;
    // Pending errors of 100 (3200 / 32) for codes 3 and 2; code 1 has none.
    f.Row(0)[x] = 3200;
    f.Row(1)[x] = 3200;
    const uint8_t byte = 200;  // dot-code index 55: every amount 0
    uint8_t out = 0xFF;
    ASSERT_EQ(f.Run({&byte}, {&out}, 1, x, 0), 0);
    EXPECT_EQ(out, 0x00) << "code 0, the rest of the byte cleared";
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(c == 0 ? "code 3" : "code 2");
      if (!wide_pair) {
        for (int d = -3; d <= 3; ++d) EXPECT_EQ(f.Row(c)[x + d], 0) << d;
      } else {
        // T with e = 100: next -3..-1 at 2, 0 at 4; current +1 at 16, +2 and +3 at 2.
        const int32_t want[7] = {200, 200, 200, 400, 1600, 200, 200};
        for (int d = -3; d <= 3; ++d) EXPECT_EQ(f.Row(c)[x + d], want[d + 3]) << d;
      }
    }
  }
}

}  // namespace
