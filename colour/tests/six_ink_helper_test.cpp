// The six-ink bi-level engine's lookup helper: the two-line form with the
// lookups made ahead on a second thread is bit for bit the single-thread
// form (and the reference) over random pages, whether the calling thread
// waits for every stretch the helper was handed, takes what it finds, or
// finds the helper held up at random places.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "error_diffusion.h"
#include "one_bit_six_ink.h"
#include "processor_forms.h"
#include "testing/forms_report.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;
using colour_test::LightSixInkGrid;
using colour_test::SameSixInkTables;

constexpr int kMaxWidth = 2400;
// Room for the widest call at the last bit phase.
constexpr int kStride = (kMaxWidth + 7 + 7) / 8;

// The helper's pauses: none, a yield now and then, or sleeps of up to
// 200 us at random stretches (a helper descheduled while it works).
std::atomic<uint32_t> pause_seed{1};
std::atomic<int> pause_kind{0};

void Pause(int stretch) {
  // Each call's own draw: the helper's thread alone calls this.
  static uint32_t state = 0;
  if (state == 0) state = pause_seed.load();
  state = state * 1103515245u + 12345u;
  const uint32_t r = state >> 8;
  switch (pause_kind.load()) {
    case 1:
      if (r % 5 == 0) std::this_thread::yield();
      break;
    case 2:
      if (r % 7 == 0 || stretch == 0) std::this_thread::sleep_for(std::chrono::microseconds(r % 200));
      break;
    default:
      break;
  }
}

// Which stretches the calling thread waits for.
bool Every(int) { return true; }
bool EveryOther(int stretch) { return stretch % 2 == 0; }
bool NotEveryThird(int stretch) { return stretch % 3 != 1; }

struct HelperCase {
  const char* name;
  int replication;
  bool selector_lines;
  int matrix_width, matrix_height;
};

// A photo-like line with white runs of up to `longest_white` pixels.
void RandomLine(Lcg& rnd, int pixels, int longest_white, std::vector<uint8_t>* in, std::vector<uint8_t>* sel) {
  in->assign(static_cast<size_t>(pixels) * 3, 255);
  sel->resize(pixels);
  int v[3] = {static_cast<int>(rnd() % 256), static_cast<int>(rnd() % 256), static_cast<int>(rnd() % 256)};
  for (int i = 0; i < pixels;) {
    const bool white = rnd() % 6 == 0;
    const int run = 1 + static_cast<int>(rnd() % (white ? longest_white : 80));
    for (int k = 0; k < run && i < pixels; ++k, ++i) {
      (*sel)[i] = static_cast<uint8_t>(rnd() % 9 == 0 ? 0 : 1);
      if (white) continue;
      for (int c = 0; c < 3; ++c) {
        v[c] = std::clamp(v[c] + static_cast<int>(rnd() % 9) - 4, 0, 254);
        (*in)[static_cast<size_t>(i) * 3 + c] = static_cast<uint8_t>(v[c]);
      }
    }
  }
}

class SixInkHelper : public testing::TestWithParam<HelperCase> {
 protected:
  void TearDown() override {
    mordavin::UseSixInkHelper(1);
    mordavin::AwaitSixInkHelper(nullptr);
    mordavin::PauseSixInkHelper(nullptr);
    pause_kind = 0;
  }
};

// Pages of random calls (widths from the lag to the object's width, offsets,
// phases, line steps, white runs short and long) on three objects with the
// same tables: the reference, the single-thread form and the helped form,
// which must agree byte for byte and row for row after every call.
TEST_P(SixInkHelper, RandomPagesMatchTheSingleThreadForm) {
  const HelperCase& c = GetParam();
  struct Way {
    const char* name;
    bool (*awaited)(int);
    int pause;
  };
  // Waited for stretch by stretch, and so the helper's lookups and the
  // calling thread's own taken in turn within a line.
  const Way ways[] = {{"waited for", &Every, 0},
                      {"waited for, yielding", &Every, 1},
                      {"every other waited for", &EveryOther, 0},
                      {"two in three waited for, held up", &NotEveryThird, 2},
                      {"taken where there", nullptr, 0},
                      {"taken where there, yielding", nullptr, 1},
                      {"held up at random", nullptr, 2},
                      {"waited for, held up", &Every, 2}};
  const uint64_t taken_before = mordavin::SixInkHelperStretchesTaken();
  for (const Way& way : ways) {
    for (const uint32_t seed : {3u, 1234567u}) {
      SCOPED_TRACE(testing::Message() << way.name << ", seed " << seed);
      EngineFixture ref(8, 3, 720, 720, kMaxWidth - 1), single(8, 3, 720, 720, kMaxWidth - 1),
          helped(8, 3, 720, 720, kMaxWidth - 1);
      Lcg tables{seed};
      constexpr int32_t kLimits[4] = {16, 4, 2, 0};
      SameSixInkTables(ref, single, tables, c.replication, c.selector_lines, c.matrix_width, c.matrix_height,
                       kLimits, LightSixInkGrid);
      Lcg again{seed};
      SameSixInkTables(ref, helped, again, c.replication, c.selector_lines, c.matrix_width, c.matrix_height,
                       kLimits, LightSixInkGrid);
      pause_seed = seed;
      pause_kind = way.pause;
      mordavin::PauseSixInkHelper(way.pause != 0 ? &Pause : nullptr);
      mordavin::AwaitSixInkHelper(way.awaited);
      const int step = c.replication + 1;
      Lcg rnd{seed * 7 + 1};
      int line = 0;
      for (int call = 0; call < 40; ++call) {
        const int width = 32 + static_cast<int>(rnd() % (kMaxWidth - 32));
        const int x0 = rnd() % 2 == 0 ? 0 : static_cast<int>(rnd() % (kMaxWidth - width + 1));
        const int phase = static_cast<int>(rnd() % 8);
        const int pixels = (width + step - 1) / step + 1;
        std::vector<uint8_t> in[2], sel[2];
        const int longest_white = call % 3 == 0 ? 600 : 20;
        for (int l = 0; l < 2; ++l) RandomLine(rnd, pixels, longest_white, &in[l], &sel[l]);
        if (call % 5 == 1) in[1] = in[0];
        std::vector<const uint8_t*> inputs = {in[0].data(), in[1].data()};
        if (c.selector_lines) inputs = {in[0].data(), in[1].data(), sel[0].data(), sel[1].data()};
        std::vector<uint8_t> out[3];
        for (auto& o : out) o.assign(2 * 6 * kStride, 0x5A);
        EngineFixture* objects[3] = {&ref, &single, &helped};
        for (int k = 0; k < 3; ++k) {
          mordavin::UseSixInkHelper(k == 2 ? 2 : 0);
          std::vector<uint8_t*> outs = {out[k].data(), out[k].data() + 6 * kStride};
          ASSERT_EQ(objects[k]->Run(inputs, outs, width, x0, line, phase, kStride), 0);
        }
        SCOPED_TRACE(testing::Message() << "call " << call << " line " << line << " from " << x0 << " width "
                                        << width);
        ASSERT_EQ(out[1], out[0]);
        ASSERT_EQ(out[2], out[1]);
        ASSERT_EQ(single.rows, ref.rows);
        ASSERT_EQ(helped.rows, single.rows);
        line += rnd() % 5 == 0 ? 3 : 2;
      }
      mordavin::UseSixInkHelper(1);
    }
  }
  // The helper did the lookups of some stretches (it was waited for); where
  // the two-line form is ruled out there is no helper, and every call must
  // still equal the single-thread form.
  if (mordavin::SixInkPairsSupported()) {
    EXPECT_GT(mordavin::SixInkHelperStretchesTaken(), taken_before);
  }
}

// Where the process may run on two processors (the default hook), a new
// object's calls begin with a trial: 32 calls that may hand their lookups
// to the helper, then 32 that never do (which way is kept after them
// depends on their times, see six_ink_helper_policy_test.cpp).
TEST(SixInkHelperPolicyInUse, ANewObjectTriesBothWays) {
  SKIP_UNLESS_FORM(mordavin::SixInkPairsSupported(), mordavin::kSixInkBlocksForm);
#if !defined(_WIN32)  // the vector form is built outside Windows only
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) GTEST_SKIP() << "one processor";
#endif
  // The first object of a pair takes the reference form.
  EngineFixture unused(8, 3, 720, 720, kMaxWidth - 1), object(8, 3, 720, 720, kMaxWidth - 1);
  Lcg tables{5};
  constexpr int32_t kLimits[4] = {16, 4, 2, 0};
  SameSixInkTables(unused, object, tables, 0, false, 16, 16, kLimits, LightSixInkGrid);
  mordavin::UseSixInkHelper(1);
  // Waited for: each call leaves the helper idle for the next.
  mordavin::AwaitSixInkHelper(&Every);
  Lcg rnd{11};
  std::vector<uint8_t> in[2], sel[2];
  for (int l = 0; l < 2; ++l) RandomLine(rnd, kMaxWidth, 20, &in[l], &sel[l]);
  const std::vector<const uint8_t*> inputs = {in[0].data(), in[1].data()};
  std::vector<uint8_t> out(2 * 6 * kStride);
  const std::vector<uint8_t*> outs = {out.data(), out.data() + 6 * kStride};
  int line = 0;
  auto calls = [&](int n) {
    const uint64_t before = mordavin::SixInkHelperCallsHanded();
    for (int k = 0; k < n; ++k, line += 2) {
      EXPECT_EQ(object.Run(inputs, outs, kMaxWidth - 1, 0, line, 0, kStride), 0);
    }
    return mordavin::SixInkHelperCallsHanded() - before;
  };
  EXPECT_GT(calls(32), 0u);
  EXPECT_EQ(calls(32), 0u);
  mordavin::AwaitSixInkHelper(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SixInkHelper,
                         testing::Values(HelperCase{"Plain", 0, false, 16, 16},
                                         HelperCase{"Replicated", 1, false, 16, 16},
                                         HelperCase{"SelectorLines", 0, true, 64, 8},
                                         HelperCase{"WideMatrix", 1, true, 512, 4}),
                         [](const testing::TestParamInfo<HelperCase>& i) { return std::string(i.param.name); });

}  // namespace
