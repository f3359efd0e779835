#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "controller/event_group.h"
#include "controller/progress_estimator.h"

namespace varnokel {
namespace {

constexpr int kReplay = EventGroup::kReplaySlot;
constexpr int kOutput = EventGroup::kOutputSlot;

TEST(EventGroupTest, NeitherSideRunsAheadByMoreThanOneUnit) {
  EventGroup group;
  ASSERT_TRUE(group.valid());
  group.Reset();
  EXPECT_EQ(group.MayStart(kReplay), 1);
  EXPECT_EQ(group.MayStart(kOutput), 1);
  group.BeginUnit(kReplay);
  group.BeginUnit(kOutput);
  group.EndUnit(kReplay);
  // The output side is still on unit 0: the replay side waits.
  EXPECT_EQ(group.MayStart(kReplay), 0);
  EXPECT_EQ(group.MayStart(kReplay), 0);
  group.EndUnit(kOutput);
  EXPECT_EQ(group.MayStart(kReplay), 1);
  EXPECT_EQ(group.MayStart(kOutput), 1);
  EXPECT_EQ(group.MayStart(-1), 0);
  EXPECT_EQ(group.MayStart(2), 0);
}

TEST(EventGroupTest, ASideThatHasNotBegunAUnitHoldsTheOtherAtIt) {
  // Either side may be the one that is late; the early one may end its unit
  // but not begin the next until the late one has begun and ended it too.
  for (const int early : {kReplay, kOutput}) {
    SCOPED_TRACE(early);
    const int late = 1 - early;
    EventGroup group;
    group.Reset();
    for (int unit = 0; unit < 3; ++unit) {
      SCOPED_TRACE(unit);
      ASSERT_EQ(group.MayStart(early), 1);
      group.BeginUnit(early);
      group.EndUnit(early);
      EXPECT_EQ(group.MayStart(early), 0) << "the late side has not begun this unit";
      EXPECT_EQ(group.MayStart(early), 0);
      ASSERT_EQ(group.MayStart(late), 1) << "the late side may still begin it";
      group.BeginUnit(late);
      EXPECT_EQ(group.MayStart(early), 0) << "the late side is working on it";
      group.EndUnit(late);
    }
    EXPECT_EQ(group.MayStart(early), 1);
  }
}

TEST(EventGroupTest, TheOtherSideMayBeginAUnitThatOneSideHasBegun) {
  EventGroup group;
  group.Reset();
  for (int unit = 0; unit < 3; ++unit) {
    SCOPED_TRACE(unit);
    const int first = unit % 2 == 0 ? kReplay : kOutput;
    ASSERT_EQ(group.MayStart(first), 1);
    group.BeginUnit(first);
    // The first side is still busy with the unit: the second may join it.
    EXPECT_EQ(group.MayStart(1 - first), 1);
    group.BeginUnit(1 - first);
    group.EndUnit(1 - first);
    EXPECT_EQ(group.MayStart(1 - first), 0) << "the first side has not ended the unit";
    group.EndUnit(first);
  }
}

TEST(EventGroupTest, TheReplaySideWaitsForTheOutputSideOnAnotherThread) {
  EventGroup group;
  group.Reset();
  ASSERT_EQ(group.MayStart(kReplay), 1);
  group.BeginUnit(kReplay);
  // The output side's begin and end are handed over explicitly, so that
  // the state each question sees is fixed whatever the scheduling.
  std::promise<void> begun, release;
  std::future<void> released = release.get_future();
  std::thread output([&] {
    group.BeginUnit(kOutput);
    begun.set_value();
    released.wait();
    group.EndUnit(kOutput);
  });
  begun.get_future().wait();
  group.EndUnit(kReplay);
  // Unit 0 is still being sent: the next sheet must wait.
  EXPECT_EQ(group.MayStart(kReplay), 0);
  release.set_value();
  output.join();
  EXPECT_EQ(group.MayStart(kReplay), 1);
  EXPECT_EQ(group.MayStart(kOutput), 1);
}

TEST(EventGroupTest, TwoSidesOnTheirOwnThreadsStayInStep) {
  // Each side asks again until it may start, as the workers do, and logs
  // which unit it begins; whenever a side begins unit k the other must have
  // ended unit k - 1.
  constexpr int kUnits = 200;
  EventGroup group;
  group.Reset();
  std::mutex lock;
  int ended[2] = {0, 0};
  int violations = 0;
  auto side = [&](int slot) {
    for (int unit = 0; unit < kUnits; ++unit) {
      while (!group.MayStart(slot)) std::this_thread::yield();
      {
        std::lock_guard<std::mutex> guard(lock);
        if (ended[1 - slot] < unit) ++violations;
      }
      group.BeginUnit(slot);
      std::this_thread::yield();
      {
        std::lock_guard<std::mutex> guard(lock);
        ++ended[slot];
      }
      group.EndUnit(slot);
    }
  };
  std::thread replay(side, kReplay);
  std::thread output(side, kOutput);
  replay.join();
  output.join();
  EXPECT_EQ(violations, 0);
  EXPECT_EQ(ended[0], kUnits);
  EXPECT_EQ(ended[1], kUnits);
}

int32_t g_now = 0;
int32_t FakeClock() { return g_now; }

class EstimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    estimator_.Initialise(true);
  }
  int Estimate(int32_t* remaining, int32_t* progress = nullptr) {
    int32_t pair[2], scale[2];
    const int rc = estimator_.Estimate(pair, scale, remaining);
    if (progress) *progress = scale[0];
    return rc;
  }
  ProgressEstimator estimator_{FakeClock};
};

TEST_F(EstimatorTest, NoRemainingTimeUntilSixtyOneSecondsAndAPageAreDone) {
  estimator_.SetTotalPages(4);
  estimator_.SetPagesDone(1);
  estimator_.SetJournalComplete(true);
  int32_t remaining = 0, progress = 0;
  g_now += 30;
  EXPECT_EQ(Estimate(&remaining, &progress), 3);
  EXPECT_EQ(remaining, -1);
  EXPECT_EQ(progress, 250);
  g_now += 31;  // 61 s: 61 * 1000 / 250 - 61 = 183
  EXPECT_EQ(Estimate(&remaining), 7);
  EXPECT_EQ(remaining, 183);
}

TEST_F(EstimatorTest, FirstEstimateConditions) {
  struct Case {
    const char* what;
    int32_t total, done, band_count, band_index;
    bool complete;
    int32_t elapsed;
    int32_t remaining;
  } cases[] = {
      {"journal still growing", 4, 1, 0, 0, false, 100, -1},
      {"sixty seconds are not enough", 4, 1, 0, 0, true, 60, -1},  // r would be 180
      {"sixty-one seconds", 4, 1, 0, 0, true, 61, 183},
      {"estimate not above 120", 2, 1, 0, 0, true, 100, -1},        // 200 - 100 = 100
      // progress = 31 * 1000 / 90 = 344; r = 100000 / 344 - 100 = 190
      {"one page: band past a third", 1, 0, 90, 31, true, 100, 190},
      {"one page: band a third exactly", 1, 0, 90, 30, true, 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    estimator_.SetTotalPages(c.total);
    estimator_.SetPagesDone(c.done);
    estimator_.SetBandCount(c.band_count);
    estimator_.SetBandIndex(c.band_index);
    estimator_.SetJournalComplete(c.complete);
    g_now += c.elapsed;
    int32_t remaining = 0;
    Estimate(&remaining);
    EXPECT_EQ(remaining, c.remaining);
  }
}

TEST_F(EstimatorTest, SmallRisesKeepTheShownFigure) {
  // Pages 1 of 4 after 100 s gives 300 s; then the figure rises.
  estimator_.SetTotalPages(4);
  estimator_.SetPagesDone(1);
  estimator_.SetJournalComplete(true);
  g_now += 100;
  int32_t remaining = 0;
  ASSERT_EQ(Estimate(&remaining), 7);
  ASSERT_EQ(remaining, 300);
  // 116 s at 250 per mille: 464 - 116 = 348, a rise of 48: 300 stays.
  g_now += 16;
  Estimate(&remaining);
  EXPECT_EQ(remaining, 300);
  // 125 s: 500 - 125 = 375, a rise of 75 (25 %), still at most 90 s: 300 stays.
  g_now += 9;
  Estimate(&remaining);
  EXPECT_EQ(remaining, 300);
  // 133 s: 532 - 133 = 399, a rise of 99 and 33 %: shown.
  g_now += 8;
  Estimate(&remaining);
  EXPECT_EQ(remaining, 399);
}

TEST_F(EstimatorTest, ARiseBelowTwentyPerCentKeepsTheShownFigure) {
  // 1 page of 10 done: progress 100 per mille, so the estimate is 9 x elapsed.
  estimator_.SetTotalPages(10);
  estimator_.SetPagesDone(1);
  estimator_.SetJournalComplete(true);
  g_now += 100;
  int32_t remaining = 0;
  ASSERT_EQ(Estimate(&remaining), 7);
  ASSERT_EQ(remaining, 900);
  // 115 s: 1035, a rise of 135 s, more than 90 s but 15 % of 900: 900 stays.
  g_now += 15;
  EXPECT_EQ(Estimate(&remaining), 7);
  EXPECT_EQ(remaining, 900);
  // 125 s: 1125, a rise of 225 s, 25 % of 900: shown.
  g_now += 10;
  EXPECT_EQ(Estimate(&remaining), 7);
  EXPECT_EQ(remaining, 1125);
}

TEST_F(EstimatorTest, ProgressIsAtMostOneThousandPerMille) {
  struct Case {
    const char* what;
    int32_t total, done, band_count, band_index;
  } cases[] = {
      {"last page done, bands of the next counted", 2, 2, 10, 5},  // 2000 + 500 limited to 2000
      {"more pages done than the total", 2, 3, 0, 0},             // 3000 limited to 2000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    estimator_.SetTotalPages(c.total);
    estimator_.SetPagesDone(c.done);
    estimator_.SetBandCount(c.band_count);
    estimator_.SetBandIndex(c.band_index);
    g_now += 50;
    ProgressEstimator::Report report{};
    int32_t pair[2], scale[2], remaining;
    estimator_.Estimate(pair, scale, &remaining, &report);
    EXPECT_EQ(scale[0], 1000);
    EXPECT_EQ(report.progress, 1000);
    EXPECT_EQ(report.estimated_total, 50);  // 50 * 1000 / 1000
    EXPECT_EQ(report.estimated_remaining, 0);
  }
}

TEST_F(EstimatorTest, ProgressFallsOnlyWhenTheTotalChanged) {
  estimator_.SetTotalPages(2);
  estimator_.SetPagesDone(1);
  int32_t remaining, progress = 0;
  Estimate(&remaining, &progress);
  EXPECT_EQ(progress, 500);
  estimator_.SetPagesDone(0);
  Estimate(&remaining, &progress);
  EXPECT_EQ(progress, 500);  // held
  estimator_.SetTotalPages(4);  // a page restart
  estimator_.SetPagesDone(1);
  Estimate(&remaining, &progress);
  EXPECT_EQ(progress, 250);
}

TEST_F(EstimatorTest, PausedTimeDoesNotCount) {
  estimator_.SetTotalPages(4);
  estimator_.SetPagesDone(1);
  g_now += 40;
  estimator_.PauseClock();
  g_now += 500;
  ProgressEstimator::Report report{};
  int32_t pair[2], scale[2], remaining;
  estimator_.Estimate(pair, scale, &remaining, &report);
  EXPECT_EQ(report.elapsed, 40);
  estimator_.ResumeClock();
  g_now += 10;
  estimator_.Estimate(pair, scale, &remaining, &report);
  EXPECT_EQ(report.elapsed, 50);
  EXPECT_EQ(report.start_time, 1000);
  EXPECT_EQ(report.progress, 250);
  EXPECT_EQ(report.scale, 1000);
  EXPECT_EQ(report.estimated_total, 200);  // 50 * 1000 / 250
  EXPECT_EQ(report.estimated_remaining, 150);
  EXPECT_EQ(report.pages_done, 1);
  EXPECT_EQ(report.total_pages, 4);
  EXPECT_EQ(pair[0], 1);
  EXPECT_EQ(pair[1], 4);
  EXPECT_EQ(estimator_.changed(), 0u);
}

}  // namespace
}  // namespace varnokel
