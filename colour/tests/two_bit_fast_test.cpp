// The two-bit single-ink engine's fast forms (the vector kernel where the CPU
// has it, and the register-window kernel) against its reference form,
// which applies every share straight to the rows: the same codes, the same
// untouched output bits and the same error rows, call after call, over
// random lines with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "processor_forms.h"
#include "testing/forms_report.h"
#include "two_bit_fast.h"

namespace {

using colour_test::EngineFixture;

constexpr int kMaxWidth = 700;

struct Kernel {
  const char* name;
  int x, y;
  int replication, preReplication;
};

// Every kernel set-up the engine takes.
const Kernel kKernels[] = {
    {"equal", 720, 720, 0, 1},
    {"1:2 paired", 360, 720, -1, 1},
    {"1:2", 360, 720, 0, 1},
    {"720 x 360", 720, 360, 0, 1},
    {"2:1", 1440, 720, 0, 1},
    {"2:1 replicated", 1440, 720, 1, 1},
    {"2880 x 720", 2880, 720, 0, 1},
    {"equal, pre-replication 3", 720, 720, 0, 3},
    {"2:1, replicated, pre-replication 2", 1440, 720, 1, 2},
};

// Both objects get the same tables, drawn from `rng`.
void SameTables(EngineFixture& a, EngineFixture& b, std::mt19937& rng, const Kernel& k) {
  std::vector<uint16_t> matrix(16 * 16);
  for (uint16_t& v : matrix) v = static_cast<uint16_t>(rng() & 0xFFF);
  // Limits that put every band of the fire patterns in use.
  const int32_t p0 = 40 + static_cast<int32_t>(rng() % 100), p1 = 8 + static_cast<int32_t>(rng() % 30),
                p2 = 1 + static_cast<int32_t>(rng() % 7);
  // A spread curve of spread 3 with zero indices among its values, and dot
  // codes with zero amounts among them.
  std::vector<uint16_t> spread(259);
  spread[0] = 3;
  for (int v = 1; v < 259; ++v) spread[v] = static_cast<uint16_t>(rng() % 5 == 0 ? 0 : rng() % 256);
  uint16_t codes[256][3];
  for (auto& n : codes) {
    for (uint16_t& c : n) c = static_cast<uint16_t>(rng() % 4 == 0 ? 0 : rng() % 256);
  }
  std::vector<int32_t> rows(a.rows.size());
  for (int32_t& r : rows) r = static_cast<int32_t>(rng() % 4001) - 2000;
  for (EngineFixture* f : {&a, &b}) {
    f->SetMatrix(16, 16, matrix);
    f->RealLevels();
    f->Limits(p0, p1, p2, 0);
    f->spread = spread;
    f->h().spreadCurve = f->spread.data();
    for (int n = 0; n < 256; ++n) {
      for (int c = 0; c < 3; ++c) f->levels->dotCodes[n][c] = codes[n][c];
    }
    f->rows = rows;
    f->h().rows = f->rows.data();
    f->h().setup.replication = k.replication;
    f->h().preReplication = k.preReplication;
  }
}

enum class Content { kNoise, kFlat, kWhite, kFull, kRamp, kOpposites };

std::vector<uint8_t> Line(std::mt19937& rng, Content c, size_t bytes) {
  std::vector<uint8_t> v(bytes);
  const uint8_t flat = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < bytes; ++i) {
    switch (c) {
      case Content::kNoise: {
        const uint32_t r = rng() % 8;
        v[i] = static_cast<uint8_t>(r == 0 ? 255 : (r == 1 ? 0 : rng()));
        break;
      }
      case Content::kFlat:
        v[i] = flat;
        break;
      case Content::kWhite:
        v[i] = 255;
        break;
      case Content::kFull:
        v[i] = 0;
        break;
      case Content::kRamp:
        v[i] = static_cast<uint8_t>(i * 256 / bytes);
        break;
      case Content::kOpposites:
        // Pairs of opposite bytes, which force code 1 where the index is 0.
        v[i] = i % 2 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(255 - v[i - 1]);
        break;
    }
  }
  return v;
}

TEST(TwoBitFastForm, EqualsTheReferenceCallAfterCall) {
  const auto& kernels = kKernels;
  const Content contents[] = {Content::kNoise, Content::kFlat, Content::kWhite,
                              Content::kFull,  Content::kRamp, Content::kOpposites};
  const int widths[] = {1, 2, 3, 5, 13, 16, 17, 31, 255, 256, 257, 600};
  const uint32_t seed = 20261215;
  // Every fast form where the vector one is there: its rows' entries packed
  // two to a lane or in 32-bit lanes, and the register window.
  enum class Form { kPacked, kVector, kWindow };
  for (const Form form : {Form::kPacked, Form::kVector, Form::kWindow}) {
    const bool vector = form != Form::kWindow;
    mordavin::UseTwoBitVector(vector);
    mordavin::UseTwoBitPacked(form == Form::kPacked);
    std::mt19937 rng(seed);
    for (const Kernel& k : kernels) {
      SCOPED_TRACE(testing::Message() << k.name
                                      << (form == Form::kPacked ? "" : (vector ? ", 32-bit lanes" : ", register window"))
                                      << ", seed " << seed);
      EngineFixture fast(6, 0, k.x, k.y, kMaxWidth - 1), reference(6, 0, k.x, k.y, kMaxWidth - 1);
      reference.h().referenceSpreads = true;
      SameTables(fast, reference, rng, k);
      std::vector<uint8_t> pre_fast(2 * kMaxWidth), pre_reference(2 * kMaxWidth);
      fast.h().preLine = pre_fast.data();
      reference.h().preLine = pre_reference.data();
      int line = 0, last_end = 0;
      for (int call = 0; call < 60; ++call) {
        // Mostly the next line or the same one continued, now and then a jump.
        const uint32_t move = rng() % 6;
        int x0 = 0;
        if (move <= 1) {
          x0 = std::min(kMaxWidth - 1, last_end + static_cast<int>(rng() % 4));
        } else {
          line += move == 5 ? 3 : 1;
          x0 = static_cast<int>(rng() % 40);
        }
        const int width = std::min(widths[rng() % std::size(widths)], kMaxWidth - x0);
        const int phase = static_cast<int>(rng() % 4);
        const int lines = width > 0 && rng() % 3 == 0 ? 2 : 1;
        const Content content = contents[rng() % std::size(contents)];
        SCOPED_TRACE(testing::Message() << "call " << call << ": line " << line << ", x " << x0 << ", width " << width
                                        << ", phase " << phase << ", content " << static_cast<int>(content));
        std::vector<uint8_t> in[2] = {Line(rng, content, 2 * kMaxWidth), Line(rng, content, 2 * kMaxWidth)};
        const size_t out_bytes = (phase + width + 3) / 4 + 2;
        std::vector<uint8_t> out_fast[2], out_reference[2];
        for (int i = 0; i < 2; ++i) {
          out_fast[i].resize(out_bytes);
          for (uint8_t& b : out_fast[i]) b = static_cast<uint8_t>(rng());
          out_reference[i] = out_fast[i];
        }
        std::vector<const uint8_t*> ins = {in[0].data(), in[1].data()};
        std::vector<uint8_t*> outs_fast = {out_fast[0].data()}, outs_reference = {out_reference[0].data()};
        if (lines == 2) {
          outs_fast.push_back(out_fast[1].data());
          outs_reference.push_back(out_reference[1].data());
        }
        ASSERT_EQ(fast.Run(ins, outs_fast, width, x0, line, phase), 0);
        ASSERT_EQ(reference.Run(ins, outs_reference, width, x0, line, phase), 0);
        ASSERT_EQ(out_fast[0], out_reference[0]);
        ASSERT_EQ(out_fast[1], out_reference[1]);
        for (size_t i = 0; i < fast.rows.size(); ++i) {
          ASSERT_EQ(fast.rows[i], reference.rows[i])
              << "row " << i / fast.h().rowLength << ", entry " << static_cast<int>(i % fast.h().rowLength) - 30;
        }
        line += lines - 1;
        last_end = x0 + width;
      }
      // Where the CPU has the vector kernel, these tables are its to take.
      if (mordavin::TwoBitVectorAvailable()) {
        auto tables = std::make_unique<mordavin::TwoBitFastTables>();
        EXPECT_TRUE(mordavin::BuildTwoBitFastTables(fast.h(), tables.get()));
      }
    }
  }
  mordavin::UseTwoBitVector(true);
  mordavin::UseTwoBitPacked(true);
}

// Two-line calls, which the vector form takes together with the second line
// some positions behind the first: widths about the narrowest it takes and
// about its stretches (odd ones among them), calls from the row's start,
// from inside it and up to its end, every bit phase, a first line that
// continues the previous call's line, and the second line continued by the
// next call. Rows start from random pending errors, so that what the second
// line may not see (the first line's spill past the end, entries before the
// start) shows in its codes. Both with the rows' entries packed two to a
// lane and in 32-bit lanes; these rows' entries fit the packed lanes, so
// none of the packed calls is done again.
TEST(TwoBitFastForm, TwoLineCallsEqualTheReference) {
  const auto& kernels = kKernels;
  const int widths[] = {63, 64, 65, 66, 67, 69, 70, 71, 72, 73, 99, 255, 291, 292, 293, 548, 549, 699, 700};
  enum class Start { kFresh, kToTheEnd, kContinued };
  const uint32_t seed = 20261217;
  enum class Pair { kShared, kPacked, kWide };
  for (const Pair form : {Pair::kShared, Pair::kPacked, Pair::kWide}) {
  const bool packed = form != Pair::kWide;
  mordavin::UseTwoBitShared(form == Pair::kShared);
  mordavin::UseTwoBitPacked(packed);
  const uint64_t redone = mordavin::TwoBitPackedRedone() + mordavin::TwoBitSharedRedone();
  for (const Kernel& k : kernels) {
    // Lines pre-replicated by two take the one-line form (the object keeps
    // one line's room for them), which the other tests cover.
    if (k.preReplication == 2) continue;
    std::mt19937 rng(seed);
    SCOPED_TRACE(testing::Message() << k.name
                                    << (form == Pair::kShared ? ", shared" : (packed ? ", packed" : ", 32-bit lanes"))
                                    << ", seed " << seed);
    EngineFixture fast(6, 0, k.x, k.y, kMaxWidth - 1), reference(6, 0, k.x, k.y, kMaxWidth - 1);
    reference.h().referenceSpreads = true;
    SameTables(fast, reference, rng, k);
    std::vector<uint8_t> pre_fast(2 * kMaxWidth), pre_reference(2 * kMaxWidth);
    fast.h().preLine = pre_fast.data();
    reference.h().preLine = pre_reference.data();
    int line = 0;
    for (const int width : widths) {
      for (const Start start : {Start::kFresh, Start::kToTheEnd, Start::kContinued}) {
        // A call's run of lines: where the first line continues, a one-line
        // call of it first.
        struct Call {
          int x0, width, lines;
        };
        std::vector<Call> calls;
        const int lead = 1 + static_cast<int>(rng() % 20);
        switch (start) {
          case Start::kFresh:
            calls.push_back({std::min(static_cast<int>(rng() % 40), kMaxWidth - width), width, 2});
            break;
          case Start::kToTheEnd:
            calls.push_back({kMaxWidth - width, width, 2});
            break;
          case Start::kContinued:
            if (width + lead > kMaxWidth) continue;
            calls.push_back({0, lead, 1});
            calls.push_back({lead, width, 2});
            break;
        }
        // The second line continued where room is left.
        const int end = calls.back().x0 + width;
        if (end < kMaxWidth) calls.push_back({end, std::min(kMaxWidth - end, 1 + static_cast<int>(rng() % 30)), 1});
        const Content content = rng() % 2 == 0 ? Content::kNoise : Content::kRamp;
        for (const Call& c : calls) {
          const int phase = static_cast<int>(rng() % 4);
          SCOPED_TRACE(testing::Message() << "line " << line << ", x " << c.x0 << ", width " << c.width << ", lines "
                                          << c.lines << ", phase " << phase);
          std::vector<uint8_t> in[2] = {Line(rng, content, 2 * kMaxWidth), Line(rng, content, 2 * kMaxWidth)};
          const size_t out_bytes = (phase + c.width + 3) / 4 + 2;
          std::vector<uint8_t> out_fast[2], out_reference[2];
          std::vector<uint8_t*> outs_fast, outs_reference;
          for (int i = 0; i < c.lines; ++i) {
            out_fast[i].resize(out_bytes);
            for (uint8_t& b : out_fast[i]) b = static_cast<uint8_t>(rng());
            out_reference[i] = out_fast[i];
            outs_fast.push_back(out_fast[i].data());
            outs_reference.push_back(out_reference[i].data());
          }
          ASSERT_EQ(fast.Run({in[0].data(), in[1].data()}, outs_fast, c.width, c.x0, line, phase), 0);
          ASSERT_EQ(reference.Run({in[0].data(), in[1].data()}, outs_reference, c.width, c.x0, line, phase), 0);
          ASSERT_EQ(out_fast[0], out_reference[0]);
          ASSERT_EQ(out_fast[1], out_reference[1]);
          for (size_t i = 0; i < fast.rows.size(); ++i) {
            ASSERT_EQ(fast.rows[i], reference.rows[i])
                << "row " << i / fast.h().rowLength << ", entry " << static_cast<int>(i % fast.h().rowLength) - 30;
          }
          line += c.lines - 1;
        }
        ++line;
      }
    }
  }
  EXPECT_EQ(mordavin::TwoBitPackedRedone() + mordavin::TwoBitSharedRedone(), redone);
  }
  mordavin::UseTwoBitPacked(true);
  mordavin::UseTwoBitShared(true);
}

// Calls of two lines and of one whose entries the packed lanes may not
// hold, over the whole row (its first and last entries) and inside it (the
// entries the call reads past its end stay the row's): rows that
// start at the packed parts' limit or past it, of either sign, and rows
// that start empty but whose thresholds lie so far above the amounts that
// the entries grow past it within the call. Each such call is done again in
// 32-bit lanes, with the same codes and rows as the reference.
TEST(TwoBitFastForm, CallsPastThePackedBoundsMatch) {
  enum class Rows { kAtTheLimit, kPastIt, kGrowingPastIt };
  const struct {
    const char* name;
    Rows rows;
  } cases[] = {{"rows at the limit", Rows::kAtTheLimit},
               {"rows past it", Rows::kPastIt},
               {"entries growing past it", Rows::kGrowingPastIt}};
  const uint32_t seed = 20261218;
  // Two-line calls in the packed form (the shared one has its own bound).
  mordavin::UseTwoBitShared(false);
  for (const int lines : {2, 1}) {
  for (const auto& c : cases) {
    std::mt19937 rng(seed);
    SCOPED_TRACE(testing::Message() << c.name << ", " << lines << " lines a call, seed " << seed);
    EngineFixture fast(6, 0, 720, 720, kMaxWidth - 1), reference(6, 0, 720, 720, kMaxWidth - 1);
    reference.h().referenceSpreads = true;
    SameTables(fast, reference, rng, {"equal", 720, 720, 0, 1});
    std::vector<int32_t> rows(fast.rows.size(), 0);
    for (int32_t& r : rows) {
      const int32_t sign = rng() % 2 == 0 ? 1 : -1;
      if (c.rows == Rows::kAtTheLimit) r = sign * (32767 - static_cast<int32_t>(rng() % 3));
      if (c.rows == Rows::kPastIt) r = sign * (32768 + static_cast<int32_t>(rng() % 5000));
    }
    for (EngineFixture* f : {&fast, &reference}) {
      f->rows = rows;
      f->h().rows = f->rows.data();
      if (c.rows == Rows::kGrowingPastIt) {
        for (int a = 0; a < 256; ++a) f->levels->threshold[a] = 8000;
      }
    }
    const uint64_t redone = mordavin::TwoBitPackedRedone();
    int32_t largest = 0;
    for (int line = 0; line < 12; line += lines) {
      SCOPED_TRACE(testing::Message() << "line " << line);
      // Dark lines without white, whose errors only grow where nothing fires.
      std::vector<uint8_t> in[2] = {Line(rng, Content::kNoise, kMaxWidth), Line(rng, Content::kNoise, kMaxWidth)};
      for (std::vector<uint8_t>& v : in) {
        for (uint8_t& b : v) b = static_cast<uint8_t>(b % 128);
      }
      std::vector<uint8_t> out_fast[2], out_reference[2];
      for (int i = 0; i < 2; ++i) out_fast[i] = out_reference[i] = std::vector<uint8_t>(kMaxWidth / 4 + 2, 0);
      std::vector<uint8_t*> outs_fast = {out_fast[0].data(), out_fast[1].data()};
      std::vector<uint8_t*> outs_reference = {out_reference[0].data(), out_reference[1].data()};
      outs_fast.resize(lines);
      outs_reference.resize(lines);
      const int x0 = line / lines % 2 == 0 ? 20 : 0, width = x0 == 0 ? kMaxWidth : kMaxWidth - 60;
      ASSERT_EQ(fast.Run({in[0].data(), in[1].data()}, outs_fast, width, x0, line), 0);
      ASSERT_EQ(reference.Run({in[0].data(), in[1].data()}, outs_reference, width, x0, line), 0);
      ASSERT_EQ(out_fast[0], out_reference[0]);
      ASSERT_EQ(out_fast[1], out_reference[1]);
      ASSERT_EQ(fast.rows, reference.rows);
      for (const int32_t r : reference.rows) largest = std::max(largest, std::abs(r));
    }
    if (c.rows != Rows::kAtTheLimit) {
      EXPECT_GT(largest, 32767) << "the rows never left the packed parts' range";
    }
    if (mordavin::TwoBitVectorAvailable()) {
      EXPECT_GT(mordavin::TwoBitPackedRedone(), redone);
    }
  }
  }
  mordavin::UseTwoBitShared(true);
}

// The shared form's bound by hand: white lines over empty rows but for one
// pending entry p of channel 2 in the first line, at a position the two
// lines take together. A white position's amount is 0, its test never
// passes and it spreads nothing, so the largest error the call meets is
// that position's test error (p + 16) >> 5: 32767 for p = 32767 x 32 - 16
// = 1048528 (and up to 1048559), 32768 from 1048560 on; -32768 for p =
// -1048592, -32769 from -1048593 on. Calls with an error past 16 bits are
// done again in 32-bit lanes; either way the codes and rows are the
// reference's.
TEST(TwoBitFastForm, SharedCallsPastSixteenBitErrorsAreDoneAgain) {
  const struct {
    int32_t pending;
    bool redone;
  } cases[] = {{1048528, false}, {1048559, false}, {1048560, true},
               {-1048592, false}, {-1048593, true}, {40000000, true}, {1000, false}};
  for (const auto& [pending, redone] : cases) {
    SCOPED_TRACE(testing::Message() << "pending " << pending);
    std::mt19937 rng(11);
    EngineFixture fast(6, 0, 720, 720, 299), reference(6, 0, 720, 720, 299);
    reference.h().referenceSpreads = true;
    SameTables(fast, reference, rng, {"equal", 720, 720, 0, 1});
    for (EngineFixture* f : {&fast, &reference}) {
      std::fill(f->rows.begin(), f->rows.end(), 0);
      f->Row(1)[150] = pending;
    }
    const std::vector<uint8_t> white(300, 255);
    std::vector<uint8_t> a[2] = {std::vector<uint8_t>(80), std::vector<uint8_t>(80)}, b[2] = {a[0], a[1]};
    const uint64_t before = mordavin::TwoBitSharedRedone();
    ASSERT_EQ(fast.Run({white.data(), white.data()}, {a[0].data(), a[1].data()}, 300, 0, 0), 0);
    ASSERT_EQ(reference.Run({white.data(), white.data()}, {b[0].data(), b[1].data()}, 300, 0, 0), 0);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(fast.rows, reference.rows);
    if (mordavin::TwoBitSharedAvailable()) {
      EXPECT_EQ(mordavin::TwoBitSharedRedone() - before, redone ? 1u : 0u);
    }
  }
}

// What a packed call sees, by hand: white lines over empty rows but for one
// pending entry of channel 2 (code 2) in the first line, where it runs
// alone (the first positions) or beside the second. White
// spreads nothing, so that entry is the largest the call meets: its
// magnitude in the rows, half of it as the largest half, and as the largest
// test error its rounded 32nds (a white position's amount is 0 and its test
// never passes).
TEST(TwoBitFastForm, PackedCallSeesItsLargestEntry) {
  SKIP_UNLESS_FORM(mordavin::TwoBitVectorAvailable(), mordavin::kTwoBitVectorForm);
  const struct {
    int32_t pending;
    int x;
  } cases[] = {{30000, 150}, {-30001, 150}, {1000, 150}, {20000, 10}, {-25001, 10}};
  for (const auto& [pending, x] : cases) {
    SCOPED_TRACE(testing::Message() << pending << " at " << x);
    std::mt19937 rng(3);
    EngineFixture fast(6, 0, 720, 720, 299);
    SameTables(fast, fast, rng, {"equal", 720, 720, 0, 1});
    std::fill(fast.rows.begin(), fast.rows.end(), 0);
    fast.Row(1)[x] = pending;
    const std::vector<uint8_t> white(300, 255);
    std::vector<uint8_t> a(80), b(80);
    mordavin::UseTwoBitShared(false);
    ASSERT_EQ(fast.Run({white.data(), white.data()}, {a.data(), b.data()}, 300, 0, 0), 0);
    mordavin::UseTwoBitShared(true);
    const mordavin::TwoBitPackedCall seen = mordavin::LastTwoBitPackedCall();
    EXPECT_EQ(seen.rowsMost, static_cast<uint32_t>(std::abs(pending)));
    EXPECT_EQ(seen.halfMost, static_cast<uint32_t>(std::abs(pending >> 1)));
    EXPECT_EQ(seen.testedMost, static_cast<uint32_t>(std::abs((pending + 16) >> 5)));
  }
}

// The records' gain for the packed lanes, by hand from the patterns of two
// kernels with every band of their fire patterns in use: per offset the
// largest weight of any of their forms (both parities), summed over the
// next line's -14 .. +1 and the current line's +3 .. +18.
// Equal: fire A, C, D, E, rest A, B, X: next line -10..-8: 1 each, -7, -6:
// 1, -5..-3: 2, -2: 4, -1: 8 (B), 0: 12 (X), +1: 4: 39; current line +3: 3
// (D), +4: 2, +5: 2 (C even), +6..+11: 1 each: 13. 720 x 360: fire G, R, S,
// rest T: next line -11..-7: 1 each, -6..-3: 2, -2..+1: 4: 29; current line
// +3..+6: 2, +7..+9: 1: 11.
TEST(TwoBitFastForm, PackedGainOfTheKernelsPatterns) {
  SKIP_UNLESS_FORM(mordavin::TwoBitVectorAvailable(), mordavin::kTwoBitVectorForm);
  const struct {
    Kernel kernel;
    int32_t gain;
  } cases[] = {{{"equal", 720, 720, 0, 1}, 39 + 13}, {{"720 x 360", 720, 360, 0, 1}, 29 + 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel.name);
    std::mt19937 rng(5);
    EngineFixture fast(6, 0, c.kernel.x, c.kernel.y, 299);
    SameTables(fast, fast, rng, c.kernel);
    // One call to fill the pattern choices.
    const std::vector<uint8_t> in = Line(rng, Content::kNoise, 300);
    std::vector<uint8_t> out(80);
    ASSERT_EQ(fast.Run({in.data()}, {out.data()}, 300, 0, 0), 0);
    auto tables = std::make_unique<mordavin::TwoBitFastTables>();
    ASSERT_TRUE(mordavin::BuildTwoBitFastTables(fast.h(), tables.get()));
    EXPECT_EQ(tables->packedGain, c.gain);
  }
}

// The packed lanes' check by hand: the rows' largest entry plus the gain
// times the largest test error plus the largest half passed on, against
// the largest entry 16 bits signed hold.
TEST(TwoBitFastForm, PackedCheckStopsAtSixteenBits) {
  const struct {
    uint32_t rows, tested, half;
    int32_t gain;
    bool fits;
  } cases[] = {
      {32767, 0, 0, 52, true},          {32768, 0, 0, 52, false},
      {0, 630, 7, 52, true},            {0, 630, 8, 52, false},  // 52 x 630 = 32760
      {1000, 255, 4000, 52, true},      {20000, 255, 0, 52, false},  // 20000 + 13260
      {0, 0xFFFFFFFFu, 0, 1, false},    {0, 1, 0xFFFFFFFFu, 1, false},
      {0, 0, 0, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mordavin::PackedFits(c.rows, c.tested, c.half, c.gain), c.fits)
        << c.rows << " " << c.tested << " " << c.half << " " << c.gain;
  }
}

// Rows holding pending errors far larger than a page leaves, of either sign,
// on all three rows, still give the same codes and rows.
TEST(TwoBitFastForm, LargePendingErrorsMatch) {
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    EngineFixture fast(6, 0, 720, 720, 99), reference(6, 0, 720, 720, 99);
    reference.h().referenceSpreads = true;
    std::mt19937 rng(7);
    SameTables(fast, reference, rng, {"equal", 720, 720, 0, 1});
    for (EngineFixture* f : {&fast, &reference}) {
      for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < 100; ++x) f->Row(c)[x] = sign * (1 << 20) + x * 977 * sign;
      }
    }
    const std::vector<uint8_t> in = Line(rng, Content::kNoise, 100);
    std::vector<uint8_t> a(26, 0), b(26, 0);
    ASSERT_EQ(fast.Run({in.data()}, {a.data()}, 100, 0, 0), 0);
    ASSERT_EQ(reference.Run({in.data()}, {b.data()}, 100, 0, 0), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(fast.rows, reference.rows);
  }
}

// One call of the same line on both objects: the same codes and rows.
void SameCall(EngineFixture& fast, EngineFixture& reference, const std::vector<uint8_t>& in, int width, int line) {
  std::vector<uint8_t> a((width + 3) / 4 + 1, 0), b = a;
  ASSERT_EQ(fast.Run({in.data()}, {a.data()}, width, 0, line), 0);
  ASSERT_EQ(reference.Run({in.data()}, {b.data()}, width, 0, line), 0);
  ASSERT_EQ(a, b);
  ASSERT_EQ(fast.rows, reference.rows);
}

// The fast form keeps its records between calls: a change of what they are
// made of (a threshold, the dot codes, the pattern choices of another
// resolution pair) between two calls of one page is taken at the next call.
TEST(TwoBitFastForm, TakesChangedTablesAtTheNextCall) {
  enum class Change { kThresholds, kDotCodes, kResolution };
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"thresholds", Change::kThresholds}, {"dot codes", Change::kDotCodes}, {"resolution", Change::kResolution}};
  const uint32_t seed = 20261216;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
    std::mt19937 rng(seed);
    EngineFixture fast(6, 0, 720, 720, 299), reference(6, 0, 720, 720, 299);
    reference.h().referenceSpreads = true;
    SameTables(fast, reference, rng, {"equal", 720, 720, 0, 1});
    const std::vector<uint8_t> first = Line(rng, Content::kNoise, 300), second = Line(rng, Content::kNoise, 300);
    SameCall(fast, reference, first, 300, 0);
    // Every index's codes and every threshold moved: records kept from the
    // first call would give other codes.
    const int32_t shift = 40 + static_cast<int32_t>(rng() % 40);
    for (EngineFixture* f : {&fast, &reference}) {
      switch (c.change) {
        case Change::kThresholds:
          for (int a = 0; a < 256; ++a) f->levels->threshold[a] -= shift;
          break;
        case Change::kDotCodes:
          for (int n = 0; n < 256; ++n) {
            for (int k = 0; k < 3; ++k)
              f->levels->dotCodes[n][k] = static_cast<uint16_t>((f->levels->dotCodes[n][k] + 97) % 256);
          }
          break;
        case Change::kResolution:
          f->h().setup.xDpi = 2880;
          break;
      }
    }
    SameCall(fast, reference, second, 300, 1);
  }
}

// A threshold too far from its amount for the vector form's scaled bounds:
// the fast form refuses those tables and the codes and rows still match.
TEST(TwoBitFastForm, RefusesThresholdsBeyondItsBounds) {
  for (const int32_t far : {(1 << 25) + 300, -(1 << 25) - 300, (1 << 30)}) {
    SCOPED_TRACE(far);
    std::mt19937 rng(11);
    EngineFixture fast(6, 0, 720, 720, 199), reference(6, 0, 720, 720, 199);
    reference.h().referenceSpreads = true;
    SameTables(fast, reference, rng, {"equal", 720, 720, 0, 1});
    for (EngineFixture* f : {&fast, &reference}) {
      for (int a = 1; a < 256; a += 2) f->levels->threshold[a] = far;
    }
    SameCall(fast, reference, Line(rng, Content::kNoise, 200), 200, 0);
    auto tables = std::make_unique<mordavin::TwoBitFastTables>();
    EXPECT_FALSE(mordavin::BuildTwoBitFastTables(fast.h(), tables.get()));
  }
}

}  // namespace
