// The fast forms' working space grows with the lines it serves; when that
// growth fails the Halftone call must answer 257 (out of memory) after the
// "Alloc" box, leave the output untouched, and a repeated call must then
// give what the reference gives, instead of std::bad_alloc ending the
// process. Each case runs on a thread of its own, where a call half as wide
// on another object first makes the thread's working space (and its
// per-thread objects: the MinGW runtime allocates as it registers each
// one's destructor), so that the call's first allocation is its growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fail_new.h"
#include "mem_block.h"
#include "one_bit_single_ink_split.h"
#include "one_bit_six_ink.h"
#include "processor_forms.h"
#include "platform/testing.h"
#include "testing/forms_report.h"
#include "two_bit_fast.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;
using tessaril::testing::ScopedFailNew;

constexpr int kMaxWidth = 640;
constexpr int kStride = kMaxWidth / 4 + 8;

struct Outcome {
  int32_t failed_status = -1;
  bool fired = false;
  int32_t retry_status = -1;
  std::vector<uint8_t> after_failure;  // the output as the failed call left it
};

// One call of `lines` lines on `fast` from a fresh thread, after a call
// half as wide on `primer`, the first allocation of the call failing; then
// the same call again.
Outcome FailThenRetry(EngineFixture& primer, EngineFixture& fast, const std::vector<const uint8_t*>& in,
                      std::vector<uint8_t>& out, int lines, int width, int line) {
  Outcome o;
  std::vector<uint8_t*> outputs;
  for (int i = 0; i < lines; ++i) outputs.push_back(out.data() + i * kStride);
  std::thread worker([&] {
    std::vector<uint8_t> scratch(out.size());
    std::vector<uint8_t*> scratch_outputs;
    for (int i = 0; i < lines; ++i) scratch_outputs.push_back(scratch.data() + i * kStride);
    primer.Run(in, scratch_outputs, width / 2, 0, line, 0, kStride);
    {
      ScopedFailNew fail(1);
      o.failed_status = fast.Run(in, outputs, width, 0, line, 0, kStride);
      o.fired = fail.fired();
    }
    o.after_failure = out;
    o.retry_status = fast.Run(in, outputs, width, 0, line, 0, kStride);
  });
  worker.join();
  return o;
}

struct Engine {
  const char* name;
  int mode;       // 8: single-ink one-bit; 6: two-bit single-ink
  int lines;
};

TEST(FastFormSpace, AFailedGrowthAnswersOutOfMemoryAndTheRetryEqualsTheReference) {
  const Engine engines[] = {{"single-ink one-bit, two lines", 8, 2},
                            {"single-ink one-bit, one line", 8, 1},
                            {"two-bit single-ink, two lines", 6, 2}};
  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    EngineFixture ref(e.mode, 0, 720, 720, kMaxWidth), fast(e.mode, 0, 720, 720, kMaxWidth),
        primer(e.mode, 0, 720, 720, kMaxWidth);
    ref.h().referenceSpreads = true;
    Lcg rnd{77};
    std::vector<uint16_t> matrix(16 * 16);
    for (uint16_t& v : matrix) v = static_cast<uint16_t>(rnd() & 0xFFF);
    for (EngineFixture* f : {&ref, &fast, &primer}) {
      f->SetMatrix(16, 16, matrix);
      f->RealLevels(e.mode == 8 ? 250 : 100, 100);
      if (e.mode == 8) {
        f->Limits(32, 9, 4, 2);
      } else {
        f->Limits(40, 10, 3, 0);
        f->IdentitySpread();
        for (int n = 0; n < 256; ++n) {
          f->levels->dotCodes[n][0] = static_cast<uint16_t>(n / 3);
          f->levels->dotCodes[n][1] = static_cast<uint16_t>(n / 4);
          f->levels->dotCodes[n][2] = static_cast<uint16_t>(n / 3);
        }
      }
    }
    std::vector<std::vector<uint8_t>> lines(2, std::vector<uint8_t>(kMaxWidth));
    for (auto& l : lines) {
      for (uint8_t& b : l) b = static_cast<uint8_t>(rnd() % 5 == 0 ? 255 : rnd());
    }
    const std::vector<const uint8_t*> in = {lines[0].data(), lines[1].data()};
    const int width = kMaxWidth;

    std::vector<uint8_t> expected(2 * kStride, 0x5A);
    std::vector<uint8_t*> ref_out = {expected.data(), expected.data() + kStride};
    ref_out.resize(static_cast<size_t>(e.lines));
    ASSERT_EQ(ref.Run(in, ref_out, width, 0, 0, 0, kStride), 0);

    platform::testing::ScopedMessageBoxCapture boxes;
    std::vector<uint8_t> out(2 * kStride, 0x5A);
    const Outcome o = FailThenRetry(primer, fast, in, out, e.lines, width, 0);
    if (!o.fired) {
      // A processor (or build) without the vector forms grows no working
      // space: the first call was a plain call, and the second ran the line
      // again, so only the first compares with the reference.
      EXPECT_EQ(o.failed_status, 0);
      EXPECT_FALSE(mordavin::SingleInkSplitSupported() && e.mode == 8) << "the two-pass form must grow its space";
      EXPECT_EQ(o.after_failure, expected) << "the plain call prints what the reference prints";
      continue;
    } else {
      EXPECT_EQ(o.failed_status, 257);
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_EQ(boxes.boxes()[0].caption, "Alloc");
      EXPECT_EQ(boxes.boxes()[0].text.rfind("size = ", 0), 0u) << boxes.boxes()[0].text;
      EXPECT_EQ(o.after_failure, std::vector<uint8_t>(2 * kStride, 0x5A)) << "no dot of the failed call";
    }
    EXPECT_EQ(o.retry_status, 0);
    EXPECT_EQ(out, expected) << "the retry prints what the reference prints";
    EXPECT_EQ(fast.rows, ref.rows);
  }
}

// The two-line six-ink form's lookup helper lives in a memory block of the
// library's, made at the object's first two-line call that wants it: where
// that block cannot be had, the call answers 257 after the "Alloc" box with
// nothing of it written (no dot, no error row of the line before changed,
// no block left behind), and the same call again makes the helper and
// prints what the reference prints.
TEST(SixInkHelperBlock, AFailedBlockAnswersOutOfMemoryAndTheRetryEqualsTheReference) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 has no fault injection";
  // No two-line form, and so no helper, where the processor or the cap
  // rules the block lookup out.
  SKIP_UNLESS_FORM(mordavin::SixInkPairsSupported(), mordavin::kSixInkBlocksForm);
  EngineFixture ref(8, 3, 720, 720, kMaxWidth), fast(8, 3, 720, 720, kMaxWidth);
  Lcg rnd{91};
  constexpr int32_t kLimits[4] = {16, 4, 2, 0};
  colour_test::SameSixInkTables(ref, fast, rnd, 0, false, 16, 16, kLimits, colour_test::LightSixInkGrid);
  std::vector<std::vector<uint8_t>> lines(2, std::vector<uint8_t>(3 * kMaxWidth));
  for (auto& l : lines) {
    for (uint8_t& b : l) b = static_cast<uint8_t>(rnd() % 7 == 0 ? 255 : rnd());
  }
  const std::vector<const uint8_t*> in = {lines[0].data(), lines[1].data()};
  constexpr int kPlanes = 6 * kStride;
  std::vector<uint8_t> expected(2 * kPlanes, 0x5A);
  const std::vector<uint8_t*> ref_outs = {expected.data(), expected.data() + kPlanes};
  ASSERT_EQ(ref.Run(in, ref_outs, kMaxWidth, 0, 2, 0, kStride), 0);
  std::fill(expected.begin(), expected.end(), 0x5A);
  ASSERT_EQ(ref.Run(in, ref_outs, kMaxWidth, 0, 4, 0, kStride), 0);

  std::vector<uint8_t> out(2 * kPlanes, 0x5A);
  const std::vector<uint8_t*> outs = {out.data(), out.data() + kPlanes};
  // Lines 2 and 3 without a helper leave errors in the rows for lines 4 and 5.
  mordavin::UseSixInkHelper(0);
  ASSERT_EQ(fast.Run(in, outs, kMaxWidth, 0, 2, 0, kStride), 0);
  std::fill(out.begin(), out.end(), 0x5A);
  mordavin::UseSixInkHelper(2);  // always, whatever the processors
  platform::testing::ScopedMessageBoxCapture boxes;
  const std::vector<int32_t> rows_before = fast.rows;
  const int blocks_before = mordavin::testing::LiveBlockCount();
  platform::testing::FailAllocation(1);
  const int32_t failed = fast.Run(in, outs, kMaxWidth, 0, 4, 0, kStride);
  platform::testing::ClearFailures();
  EXPECT_EQ(failed, 257);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].caption, "Alloc");
  EXPECT_EQ(boxes.boxes()[0].text.rfind("size = ", 0), 0u) << boxes.boxes()[0].text;
  EXPECT_EQ(out, std::vector<uint8_t>(2 * kPlanes, 0x5A)) << "no dot of the failed call";
  EXPECT_EQ(fast.rows, rows_before) << "nor any error row";
  EXPECT_EQ(mordavin::testing::LiveBlockCount(), blocks_before);

  const uint64_t handed = mordavin::SixInkHelperCallsHanded();
  EXPECT_EQ(fast.Run(in, outs, kMaxWidth, 0, 4, 0, kStride), 0);
  EXPECT_EQ(mordavin::SixInkHelperCallsHanded(), handed + 1) << "the retry has its helper";
  EXPECT_EQ(mordavin::testing::LiveBlockCount(), blocks_before + 1) << "the helper's block";
  EXPECT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(out, expected) << "the retry prints what the reference prints";
  EXPECT_EQ(fast.rows, ref.rows);
  mordavin::UseSixInkHelper(1);
  mordavin::ReleaseSixInkHelper(fast.h());
  EXPECT_EQ(mordavin::testing::LiveBlockCount(), blocks_before) << "released with the object";
}

}  // namespace
