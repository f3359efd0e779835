#include "error_diffusion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "spread_patterns.h"

namespace {

using colour_test::EngineFixture;

TEST(SpreadPatterns, EachSharesTheWholeErrorInBothParities) {
  for (int p = 0; p < mordavin::kSpreadPatternCount; ++p) {
    for (int odd = 0; odd < 2; ++odd) {
      SCOPED_TRACE(testing::Message() << "pattern " << static_cast<char>('A' + p) << (odd ? " odd" : " even"));
      // In 64ths: F and L share 30 thirty-seconds, R 34, every other 32.
      const int expected = p == mordavin::kSpreadF || p == mordavin::kSpreadL ? 60 : (p == mordavin::kSpreadR ? 68 : 64);
      EXPECT_EQ(mordavin::SpreadSum64(mordavin::Spread(static_cast<mordavin::SpreadPattern>(p), odd)), expected);
    }
  }
}

// The forms the kernels apply (dense weights, unrolled taps) equal the
// reference walk over the compiled taps, for errors of both signs.
TEST(SpreadPatterns, FastFormsEqualTheReference) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>(state >> 8) % 4001 - 2000;
  };
  for (int form = 0; form < 2 * mordavin::kSpreadPatternCount; ++form) {
    SCOPED_TRACE(testing::Message() << "pattern " << static_cast<char>('A' + form / 2) << (form % 2 ? " odd" : " even"));
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<int32_t> a(64), b;
      for (int32_t& v : a) v = next();
      b = a;
      const int32_t e = next();
      int32_t carry_a = next(), carry_b = carry_a;
      mordavin::ApplySpread(mordavin::Spread(static_cast<mordavin::SpreadPattern>(form / 2), form % 2), a.data() + 30,
                            0, e, carry_a);
      mordavin::SpreadBy(static_cast<uint8_t>(form), b.data() + 30, 0, e, carry_b);
      ASSERT_EQ(a, b);
      ASSERT_EQ(carry_a, carry_b);
    }
  }
}

TEST(Jitter, FourSteps) {
  const std::map<int, int> cases = {{0, 24}, {7, 24}, {8, 20}, {128, 20}, {129, -20}, {247, -20}, {248, -24}, {255, -24}};
  for (const auto& [i, j] : cases) EXPECT_EQ(mordavin::Jitter(i), j) << i;
}

// One dot position on zeroed rows: the row entries around it, in multiples
// of its error e (halves as e >> 1).
TEST(SingleInkEngine, OneDotSpreadsItsErrorByThePattern) {
  struct Case {
    const char* name;
    int x, y, level;
    uint16_t m;
    std::map<int, int> weights;  // offset -> weight; -1 is a half
    bool fires = true;
  };
  auto ones = [](int from, int to, std::map<int, int> w = {}) {
    for (int k = from; k <= to; ++k) w[k] = 1;
    return w;
  };
  std::map<int, int> l_pattern = ones(-9, 9);
  for (int k = 10; k <= 20; ++k) l_pattern[k] = l_pattern[-k] = -1;
  l_pattern[0] = -1;
  const Case cases[] = {
      // level 30 > P1 = 17: pattern A; next-line -2, -1, 0 at 4e, 4e, 8e; current +1, +2 at 8e, 4e
      {"level 30, pattern A", 720, 720, 30, 0, {{-2, 4}, {-1, 4}, {0, 8}, {1, 8}, {2, 4}}},
      // level 1 <= P4 = 2, m odd: pattern F, ones over current +1..+14 and next -14..0 (+1 is the carry)
      {"level 1, m odd, pattern F", 720, 720, 1, 1, ones(-14, 14)},
      // m even: r = 1, 1 <= P4 - 1 still F, with -15 in place of -14
      {"level 1, m even, pattern F", 720, 720, 1, 0, [&] {
         auto w = ones(-13, 14);
         w[-15] = 1;
         return w;
       }()},
      // level 2 = P4, m even: r = 1, so P4 - 1 < 2 <= P3 gives pattern E with
      // its +10 (m even): current +1..+4 at 2e, +5..+10 at e; next -10..-5
      // at e, -4..0 at 2e (+1 is the carry)
      {"level 2 = P4, m even, pattern E", 720, 720, 2, 0, [&] {
         auto w = ones(-10, 10);
         for (int k = -4; k <= 4; ++k) w[k] = 2;
         return w;
       }()},
      // m odd: r = 0, 2 <= P4 gives pattern F
      {"level 2 = P4, m odd, pattern F", 720, 720, 2, 1, ones(-14, 14)},
      // 1440 x 720, level 1 <= P4: pattern L with its halves
      {"1440 x 720, level 1, pattern L", 1440, 720, 1, 0, l_pattern},
      // 1440 x 720, level 30 > P1 with a dot: pattern G
      {"1440 x 720, level 30, pattern G", 1440, 720, 30, 0,
       {{-4, 2}, {-3, 2}, {-2, 4}, {-1, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 2}, {4, 2}}},
      // level 10 <= P1 without a dot: pattern B, e = 10 (the value itself)
      {"level 10, no dot, pattern B", 720, 720, 10, 0, {{-2, 4}, {-1, 8}, {0, 8}, {1, 8}, {2, 4}}, false},
      // 1440 x 720 without a dot, m odd: pattern H's odd form
      {"1440 x 720, level 30, no dot, pattern H odd", 1440, 720, 30, 1,
       {{-2, 4}, {-1, 8}, {0, 8}, {1, 4}, {2, 4}, {3, 4}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f(8, 0, c.x, c.y);
    f.SetMatrix(1, 1, {c.m});
    f.Limits(17, 9, 4, 2);
    for (int k = 0; k < 256; ++k) f.levels->density[k] = 255;
    f.levels->threshold[c.level] = c.fires ? -1000 : 1000;
    const uint8_t in = static_cast<uint8_t>(255 - c.level);
    uint8_t out = 0;
    const int x0 = 40;
    ASSERT_EQ(f.Run({&in}, {&out}, 1, x0, 0), 0);
    EXPECT_EQ(out, c.fires ? 0x80 : 0x00);
    const int e = c.fires ? c.level - 255 : c.level;
    for (int k = -25; k <= 25; ++k) {
      const auto it = c.weights.find(k);
      const int expected = it == c.weights.end() ? 0 : (it->second == -1 ? e >> 1 : it->second * e);
      EXPECT_EQ(f.Row(0)[x0 + k], expected) << "offset " << k;
    }
  }
}

TEST(SingleInkEngine, TheCarryReachesTheNextPositionsNextLineEntry) {
  EngineFixture f(8, 0, 720, 720);
  f.Limits(17, 9, 4, 2);
  for (int k = 0; k < 256; ++k) f.levels->density[k] = 255;
  f.levels->threshold[30] = -1000;  // fires
  f.levels->threshold[20] = 1000;   // does not
  const uint8_t in[2] = {255 - 30, 255 - 20};
  uint8_t out = 0;
  const int x = 40;
  ASSERT_EQ(f.Run({in}, {&out}, 2, x, 0), 0);
  // First dot: e = 30 - 255 = -225, pattern A.
  // Second: value = 20 + (8e >> 5) = 20 + (-1800 >> 5) = 20 - 57 = -37, no dot,
  // e2 = -37, pattern A (20 > P1); its next-line entry adds the carry 4e.
  const int e = -225, e2 = -37;
  EXPECT_EQ(out, 0x80);
  EXPECT_EQ(f.Row(0)[x - 2], 4 * e);
  EXPECT_EQ(f.Row(0)[x - 1], 4 * e + 4 * e2);
  EXPECT_EQ(f.Row(0)[x], 8 * e + 4 * e2);
  EXPECT_EQ(f.Row(0)[x + 1], 8 * e2 + 4 * e);
  EXPECT_EQ(f.Row(0)[x + 2], 4 * e + 8 * e2);
  EXPECT_EQ(f.Row(0)[x + 3], 4 * e2);
}

TEST(SingleInkEngine, LevelZeroDiscardsTheErrorThere) {
  EngineFixture f(8, 0, 720, 720);
  f.Limits(17, 9, 4, 2);
  f.Row(0)[40] = 3200;
  f.Row(0)[41] = 3200;
  const uint8_t in[2] = {255, 255};  // white: level 0
  uint8_t out = 0xFF;
  ASSERT_EQ(f.Run({in}, {&out}, 2, 40, 0), 0);
  EXPECT_EQ(out, 0x00);
  EXPECT_EQ(f.Row(0)[40], 0);
  EXPECT_EQ(f.Row(0)[41], 0);
}

TEST(TwoBitEngine, ACode3DotPassesThePendingCode2ErrorOnByHalves) {
  EngineFixture f(6, 0, 720, 720);
  f.RealLevels();
  f.Limits(15, 3, 1, 0);
  f.IdentitySpread();
  uint16_t* full = f.levels->dotCodes[255];
  full[2] = 255, full[3] = 255;  // byte 0: code 3 only
  const int x = 40;
  f.Row(1)[x] = 3200;  // pending code-2 entry, kept: the same line continues
  const uint8_t in = 0;
  uint8_t out = 0;
  ASSERT_EQ(f.Run({&in}, {&out}, 1, x, 0), 0);
  EXPECT_EQ(out, 0xC0) << "code 3 in the two high bits";
  EXPECT_EQ(f.Row(1)[x], 1600);
  EXPECT_EQ(f.Row(1)[x + 1], 1600);
  EXPECT_EQ(f.Row(2)[x], 0);
  // The code-3 channel's error is 255 - 255 = 0: nothing spread.
  for (int k = -10; k <= 10; ++k) EXPECT_EQ(f.Row(0)[x + k], 0) << k;
}

// The paired input of the 1:2 kernel: two bytes per position, the smaller
// one counts, and a pair of opposites (a XOR b = 255) at dot-code index 0
// prints code 1 whatever the channels decide.
TEST(TwoBitEngine, PairedInputTakesTheSmallerByteAndMarksOpposites) {
  EngineFixture f(3, 0, 360, 720);
  f.h().setup.replication = -1;
  f.RealLevels();
  f.Limits(111, 8, 2, 0);
  f.spread.assign(257, 0);
  f.spread[0] = 1;
  for (int v = 0; v < 256; ++v) f.spread[1 + v] = static_cast<uint16_t>(v < 64 ? 255 : 0);  // dark: index 255
  f.h().spreadCurve = f.spread.data();
  f.levels->dotCodes[255][2] = 255;  // index 255: code 3
  const uint8_t pairs[] = {
      0,   255,  // opposites at index 255: code 3 from the channels
      200, 10,   // the smaller, 10: index 255, code 3
      100, 155,  // opposites at index 0: code 1
      255, 255,  // white
      90,  90,   // index 0: nothing
  };
  uint8_t out[2] = {};
  ASSERT_EQ(f.Run({pairs}, {out}, 5, 0, 0), 0);
  EXPECT_EQ(out[0], 0xF4);  // 11 11 01 00
  EXPECT_EQ(out[1], 0x00);
}

// Where a level's value meets its threshold exactly: a bi-level dot fires
// at value >= T + J, a two-bit code only above it.
TEST(EngineDecisions, AtTheThresholdItself) {
  for (int delta : {-1, 0, 1}) {
    SCOPED_TRACE(delta);
    EngineFixture one(8, 0, 720, 720);
    one.Limits(17, 9, 4, 2);
    for (int k = 0; k < 256; ++k) one.levels->density[k] = 255;
    // level 100, m = 0: J = 24; value 100 against T + 24
    one.levels->threshold[100] = 100 - 24 + delta;
    const uint8_t in = 155;
    uint8_t out = 0;
    ASSERT_EQ(one.Run({&in}, {&out}, 1, 10, 0), 0);
    EXPECT_EQ(out, delta <= 0 ? 0x80 : 0x00) << "bi-level: fires at equality";

    EngineFixture two(6, 0, 720, 720);
    two.RealLevels();
    two.Limits(15, 3, 1, 0);
    two.IdentitySpread();
    two.levels->dotCodes[255][2] = 200;  // byte 0: code 3 amount 200, no jitter
    two.levels->threshold[200] = 200 + delta;
    const uint8_t dark = 0;
    uint8_t code = 0;
    ASSERT_EQ(two.Run({&dark}, {&code}, 1, 10, 0), 0);
    EXPECT_EQ(code >> 6, delta < 0 ? 3 : 0) << "two bits: fires only above";
  }
}

TEST(SixInkEngine, AWhitePixelClearsEveryInksEntry) {
  EngineFixture f(8, 3, 720, 720);
  f.RealLevels();
  f.Limits(16, 4, 2, 0);
  const uint8_t inks[6] = {100, 100, 100, 100, 100, 100};
  f.UniformGrids(inks);
  const int x = 40;
  for (int k = 0; k < 6; ++k) f.Row(k)[x] = 5000;
  const uint8_t white[3] = {255, 255, 255};
  uint8_t planes[6 * 4] = {};
  for (uint8_t& b : planes) b = 0xFF;
  ASSERT_EQ(f.Run({white}, {planes}, 1, x, 0, 0, 4), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(f.Row(k)[x], 0) << k;
    EXPECT_EQ(planes[4 * k], 0x00) << "no dot in plane " << k;
  }
}

TEST(SixInkEngine, InksGoToPlanesInTheirOrder) {
  // Planes hold inks 0, 2, 4, 5, 1, 3.
  const int plane_of_ink[6] = {0, 4, 1, 5, 2, 3};
  for (int ink = 0; ink < 6; ++ink) {
    SCOPED_TRACE(ink);
    EngineFixture f(8, 3, 720, 720);
    f.RealLevels();
    f.Limits(16, 4, 2, 0);
    uint8_t inks[6] = {};
    inks[ink] = 255;
    f.UniformGrids(inks);
    const std::vector<uint8_t> black(3 * 16, 0);
    constexpr int kStride = 3;
    uint8_t planes[6 * kStride] = {};
    ASSERT_EQ(f.Run({black.data()}, {planes}, 16, 0, 0, 0, kStride), 0);
    for (int p = 0; p < 6; ++p) {
      const uint8_t expected = p == plane_of_ink[ink] ? 0xFF : 0x00;
      EXPECT_EQ(planes[p * kStride], expected) << "plane " << p;
      EXPECT_EQ(planes[p * kStride + 1], expected) << "plane " << p;
      EXPECT_EQ(planes[p * kStride + 2], 0) << "untouched beyond the line " << p;
    }
    // From bit phase 5 into bytes of ones: five kept bits, then four dots of
    // the ink's plane (three here, one in the next byte).
    uint8_t more[6 * kStride];
    for (uint8_t& b : more) b = 0xFF;
    ASSERT_EQ(f.Run({black.data()}, {more}, 4, 16, 1, 5, kStride), 0);
    for (int p = 0; p < 6; ++p) {
      const bool inked = p == plane_of_ink[ink];
      EXPECT_EQ(more[p * kStride], inked ? 0xFF : 0xF8) << "plane " << p;
      EXPECT_EQ(more[p * kStride + 1], inked ? 0x80 : 0x00) << "plane " << p;
      EXPECT_EQ(more[p * kStride + 2], 0xFF) << "plane " << p;
    }
  }
}

// Dots at exactly known places (full ink: a dot without error; white: no
// dot), written from several bit phases into bytes that start all ones.
TEST(EngineOutput, BitOrderPhaseAndTail) {
  struct Case {
    int phase;
    std::vector<int> dots;          // 1 full ink, 0 white
    std::vector<uint8_t> expected;  // the output bytes after the call
  } cases[] = {
      {0, {1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0xB1, 0x80, 0xFF}},
      {3, {1, 0, 1, 1, 0}, {0xF6, 0xFF, 0xFF}},           // 111 10110
      {3, {1, 1, 0, 1, 1, 1, 0}, {0xFB, 0x80, 0xFF}},     // 111 11011 | 10 (zeros after)
      {7, {0, 1}, {0xFE, 0x80, 0xFF}},
      {5, {}, {0xFF, 0xFF, 0xFF}},                        // no positions: nothing written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << ", " << c.dots.size() << " dots");
    EngineFixture f(8, 0, 720, 720);
    f.RealLevels();
    f.Limits(32, 9, 4, 2);
    std::vector<uint8_t> in;
    for (int d : c.dots) in.push_back(d ? 0 : 255);
    in.push_back(0);
    std::vector<uint8_t> out(3, 0xFF);
    ASSERT_EQ(f.Run({in.data()}, {out.data()}, static_cast<int>(c.dots.size()), 0, 0, c.phase), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(EngineOutput, TwoBitCodesMostSignificantFirst) {
  struct Case {
    int phase;
    std::vector<int> codes;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, {3, 2, 1, 0, 1}, {0xE4, 0x40, 0xFF}},   // 11 10 01 00 | 01 00 00 00
      {1, {2, 3}, {0xEC, 0xFF, 0xFF}},            // kept 11 | 10 11 | 00
      {3, {1, 2, 3}, {0xFD, 0xB0, 0xFF}},         // kept 11 11 11 | 01 ; 10 11 00 00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase);
    EngineFixture f(6, 0, 720, 720);
    f.RealLevels();
    f.Limits(15, 3, 1, 0);
    f.IdentitySpread();
    // Bytes 0, 1, 2 ask for codes 3, 2, 1 alone at full amount; 255 is white.
    f.levels->dotCodes[255][2] = 255;
    f.levels->dotCodes[254][1] = 255;
    f.levels->dotCodes[253][0] = 255;
    std::vector<uint8_t> in;
    for (int code : c.codes) in.push_back(code == 0 ? 255 : static_cast<uint8_t>(3 - code));
    std::vector<uint8_t> out(3, 0xFF);
    ASSERT_EQ(f.Run({in.data()}, {out.data()}, static_cast<int>(c.codes.size()), 0, 0, c.phase), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ErrorRows, WhatALineKeepsFromTheLineBefore) {
  struct Case {
    const char* name;
    int line, x0;
    std::vector<std::pair<int, int>> cleared;  // [from, to) of 0..W
  } cases[] = {
      {"same line, continuing at the end", 5, 40, {}},
      {"same line after a gap", 5, 50, {{40, 50}}},
      {"next line", 6, 20, {{0, 20}, {40, 101}}},
      {"two lines further", 7, 20, {{0, 101}}},
      {"an earlier line", 4, 40, {{0, 101}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f(6, 0, 720, 720, 100);  // W = 101
    HalftoneObject& h = f.h();
    std::fill(f.rows.begin(), f.rows.end(), 77);
    h.lastLine = 5;
    h.lastEnd = 40;
    mordavin::KeepErrorRows(h, c.line, c.x0, c.x0 + 10);
    EXPECT_EQ(h.lastLine, c.line);
    EXPECT_EQ(h.lastEnd, c.x0 + 10);
    for (int k = 0; k < 3; ++k) {
      const int32_t* row = f.Row(k);
      for (int x = -30; x < 131; ++x) {
        bool cleared = x < 0 || x >= 101;  // the margins hold only spill
        for (const auto& [from, to] : c.cleared) cleared = cleared || (x >= from && x < to);
        ASSERT_EQ(row[x], cleared ? 0 : 77) << "row " << k << " entry " << x;
      }
    }
  }
}

// The engines keep the entries near the position in registers; the result
// must equal the reference that applies every share to the rows, dot for
// dot and entry for entry, over lines of every level (white, full ink and
// the light levels whose patterns reach furthest), continued and skipped.
TEST(EngineWindow, EqualsTheReferenceEntryForEntry) {
  struct Engine {
    const char* name;
    int mode, print_kind, x, y;
    int32_t p[4];
  } engines[] = {
      {"single ink", 8, 0, 720, 720, {32, 9, 4, 2}},        {"single ink 1440 x 720", 8, 0, 1440, 720, {17, 9, 4, 2}},
      {"six inks", 8, 3, 720, 720, {16, 4, 2, 0}},          {"two bits equal", 6, 0, 720, 720, {15, 3, 1, 0}},
      {"two bits 1:2", 6, 0, 360, 720, {111, 8, 2, 0}},     {"two bits 720 x 360", 6, 0, 720, 360, {14, 3, 0, 0}},
      {"two bits 2:1", 6, 0, 1440, 720, {14, 3, 0, 0}},     {"two bits 2880 x 720", 6, 0, 2880, 720, {14, 3, 0, 0}},
  };
  // line, x offset, width (W = 201)
  const int calls[][3] = {{0, 0, 201}, {1, 0, 120}, {1, 120, 81}, {2, 7, 150}, {2, 180, 21}, {5, 3, 190}, {6, 0, 201}};
  for (const Engine& g : engines) {
    SCOPED_TRACE(g.name);
    EngineFixture ref(g.mode, g.print_kind, g.x, g.y), fast(g.mode, g.print_kind, g.x, g.y);
    ref.h().referenceSpreads = true;
    uint32_t state = 99;
    auto rnd = [&state] {
      state = state * 1103515245u + 12345u;
      return state >> 8;
    };
    std::vector<uint16_t> matrix(16 * 16);
    for (uint16_t& v : matrix) v = static_cast<uint16_t>(rnd() & 0xFFF);
    std::vector<uint8_t> grid(32 * 32 * 32 * 6);
    for (uint8_t& v : grid) v = static_cast<uint8_t>(rnd() % 3 == 0 ? rnd() % 12 : rnd());
    std::vector<uint8_t> dots(256 * 3);
    for (int i = 0; i < 256; ++i) {
      dots[3 * i] = static_cast<uint8_t>(i / 3), dots[3 * i + 1] = static_cast<uint8_t>(i / 4);
      dots[3 * i + 2] = static_cast<uint8_t>(i / 3);
    }
    uint8_t black_curve[256];
    for (int i = 0; i < 256; ++i) black_curve[i] = static_cast<uint8_t>(255 - i);
    mordavin::SpreadCurve spread;
    ASSERT_EQ(mordavin::BuildSpreadCurve(black_curve, &spread), 0);
    for (EngineFixture* f : {&ref, &fast}) {
      f->SetMatrix(16, 16, matrix);
      f->RealLevels(g.mode == 8 && g.print_kind == 0 ? 250 : 100, 100);
      f->Limits(g.p[0], g.p[1], g.p[2], g.p[3]);
      const uint8_t zero[6] = {};
      f->UniformGrids(zero);
      f->grids[0] = grid;
      f->grids[1] = grid;
      f->h().grid[0] = f->grids[0].data();
      f->h().grid[1] = f->grids[1].data();
      f->spread.assign(spread.data(), spread.data() + spread.size());
      f->h().spreadCurve = f->spread.data();
      ASSERT_EQ(mordavin::BuildTwoBitDotCodes({256, dots.data()}, f->levels->dotCodes), 0);
    }
    const int bpp = g.print_kind == 0 ? 1 : 3, planes = g.print_kind == 0 ? 1 : 6;
    for (const auto& c : calls) {
      SCOPED_TRACE(testing::Message() << "line " << c[0] << " from " << c[1] << " width " << c[2]);
      std::vector<uint8_t> in(201 * 3);
      for (uint8_t& v : in) {
        const uint32_t r = rnd() % 8;
        v = static_cast<uint8_t>(r == 0 ? 255 : (r == 1 ? 0 : (r == 2 ? 255 - rnd() % 8 : rnd())));
      }
      if (bpp == 3) {
        for (size_t i = 0; i + 2 < in.size(); i += 3) {
          if (in[i] == 255) in[i + 1] = in[i + 2] = 255;  // some white pixels
        }
      }
      std::vector<uint8_t> out_ref(planes * 64, 0x5A), out_fast(planes * 64, 0x5A);
      ASSERT_EQ(ref.Run({in.data()}, {out_ref.data()}, c[2], c[1], c[0], 0, 64), 0);
      ASSERT_EQ(fast.Run({in.data()}, {out_fast.data()}, c[2], c[1], c[0], 0, 64), 0);
      EXPECT_EQ(out_fast, out_ref);
      ASSERT_EQ(fast.rows, ref.rows);
    }
  }
}

// ---- dot density over long lines ----

constexpr int kDensityWidth = 2000;
constexpr int kDensityLines = 64;

// Runs kDensityLines lines of one constant input and counts each output
// code (bi-level: 1 = dot) per plane.
std::vector<std::vector<double>> Density(EngineFixture& f, const std::vector<uint8_t>& pixel, int planes,
                                         int bits) {
  std::vector<uint8_t> line;
  for (int i = 0; i < kDensityWidth; ++i) line.insert(line.end(), pixel.begin(), pixel.end());
  const int bytes = (kDensityWidth * bits + 7) / 8;
  std::vector<uint8_t> out(2 * static_cast<size_t>(planes) * bytes);
  std::vector<std::vector<double>> counts(planes, std::vector<double>(4, 0));
  for (int y = 0; y < kDensityLines; y += 2) {
    uint8_t* o0 = out.data();
    uint8_t* o1 = out.data() + static_cast<size_t>(planes) * bytes;
    EXPECT_EQ(f.Run({line.data(), line.data()}, {o0, o1}, kDensityWidth, 0, y, 0, bytes), 0);
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < planes; ++p) {
        const uint8_t* plane = out.data() + (static_cast<size_t>(l) * planes + p) * bytes;
        for (int x = 0; x < kDensityWidth; ++x) {
          const int shift = 8 - bits - (x * bits) % 8;
          counts[p][(plane[x * bits / 8] >> shift) & ((1 << bits) - 1)] += 1;
        }
      }
    }
  }
  for (auto& plane : counts) {
    for (double& c : plane) c /= static_cast<double>(kDensityWidth) * kDensityLines;
  }
  return counts;
}

// Error diffusion keeps the ink: a flat level prints level / D of the dots.
constexpr double kTolerance = 0.01;

TEST(SingleInkEngine, AFlatLevelPrintsItsShareOfDots) {
  struct Kernel {
    int x, y;
    int32_t p[4];
    int a, b;  // density parameters
  } kernels[] = {
      {720, 720, {32, 9, 4, 2}, 100, 100},
      {1440, 720, {17, 9, 4, 2}, 100, 100},
      {720, 360, {56, 22, 11, 4}, 100, 100},
      {720, 720, {32, 9, 4, 2}, 250, 100},  // denser dots at low levels
  };
  for (const Kernel& k : kernels) {
    for (int level : {0, 3, 16, 64, 128, 200, 250, 255}) {
      SCOPED_TRACE(testing::Message() << k.x << "x" << k.y << " A " << k.a << " level " << level);
      EngineFixture f(8, 0, k.x, k.y, kDensityWidth);
      f.SetMatrix(64, 64, colour_test::ShuffledMatrix(64));
      f.RealLevels(k.a, k.b);
      f.Limits(k.p[0], k.p[1], k.p[2], k.p[3]);
      const double expected = static_cast<double>(level) / f.levels->density[level];
      const double got = Density(f, {static_cast<uint8_t>(255 - level)}, 1, 1)[0][1];
      if (level == 0 || level == 255) {
        EXPECT_EQ(got, level == 0 ? 0.0 : 1.0);
      } else {
        EXPECT_NEAR(got, expected, kTolerance);
      }
    }
  }
}

TEST(SixInkEngine, FlatInksPrintTheirShareOfDots) {
  const struct {
    int x, y;
    int32_t p[4];
  } kernels[] = {{720, 720, {16, 4, 2, 0}}, {1440, 720, {10, 4, 2, 0}}, {360, 720, {111, 8, 2, 0}}};
  const uint8_t ink_sets[][6] = {{40, 80, 120, 160, 200, 20}, {3, 10, 250, 0, 255, 128}};
  const int plane_of_ink[6] = {0, 4, 1, 5, 2, 3};
  for (const auto& k : kernels) {
    for (const auto& inks : ink_sets) {
      SCOPED_TRACE(testing::Message() << k.x << "x" << k.y << " inks " << int{inks[0]});
      EngineFixture f(8, 3, k.x, k.y, kDensityWidth);
      f.SetMatrix(64, 64, colour_test::ShuffledMatrix(64));
      f.RealLevels();
      f.Limits(k.p[0], k.p[1], k.p[2], k.p[3]);
      f.UniformGrids(inks);
      const auto counts = Density(f, {0, 0, 0}, 6, 1);
      for (int ink = 0; ink < 6; ++ink) {
        EXPECT_NEAR(counts[plane_of_ink[ink]][1], inks[ink] / 255.0, kTolerance) << "ink " << ink;
      }
      // White paper takes no ink.
      EngineFixture w(8, 3, k.x, k.y, kDensityWidth);
      w.SetMatrix(64, 64, colour_test::ShuffledMatrix(64));
      w.RealLevels();
      w.UniformGrids(inks);
      const auto none = Density(w, {255, 255, 255}, 6, 1);
      for (int p = 0; p < 6; ++p) EXPECT_EQ(none[p][1], 0.0) << p;
    }
  }
}

TEST(TwoBitEngine, AFlatLevelPrintsEachCodesShare) {
  const struct {
    const char* name;
    int x, y;
    int32_t p[4];
  } kernels[] = {
      {"equal", 720, 720, {15, 3, 1, 0}},     {"1:2", 360, 720, {111, 8, 2, 0}},
      {"720 x 360", 720, 360, {14, 3, 0, 0}}, {"2:1", 1440, 720, {14, 3, 0, 0}},
      {"2880 x 720", 2880, 720, {14, 3, 0, 0}},
  };
  // Amounts of codes 1, 2, 3 (shares of 255).
  const int amounts[][3] = {{0, 0, 255}, {0, 0, 128}, {60, 0, 0}, {40, 50, 60}, {10, 20, 200}, {0, 0, 0}};
  for (const auto& k : kernels) {
    for (const auto& a : amounts) {
      SCOPED_TRACE(testing::Message() << k.name << " amounts " << a[0] << " " << a[1] << " " << a[2]);
      EngineFixture f(6, 0, k.x, k.y, kDensityWidth);
      f.SetMatrix(64, 64, colour_test::ShuffledMatrix(64));
      f.RealLevels();
      f.Limits(k.p[0], k.p[1], k.p[2], k.p[3]);
      f.IdentitySpread();
      std::vector<uint8_t> entries(256 * 3, 0);
      for (int c = 0; c < 3; ++c) entries[3 * 128 + c] = static_cast<uint8_t>(a[c]);
      ASSERT_EQ(mordavin::BuildTwoBitDotCodes({256, entries.data()}, f.levels->dotCodes), 0);
      const auto counts = Density(f, {127}, 1, 2)[0];  // byte 127: dot-code index 128
      for (int code = 1; code <= 3; ++code) {
        const double expected = a[code - 1] / 255.0;
        if (expected == 0.0 || expected == 1.0) {
          EXPECT_EQ(counts[code], expected) << "code " << code;
        } else {
          EXPECT_NEAR(counts[code], expected, kTolerance) << "code " << code;
        }
      }
      EXPECT_EQ(Density(f, {255}, 1, 2)[0][0], 1.0) << "white: code 0 everywhere";
    }
  }
}

}  // namespace
