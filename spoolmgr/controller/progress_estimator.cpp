/*
 * Collects counts through setters that only store a value and mark its bit in a change mask; the
 * arithmetic waits until Estimate is called. Estimate takes paused time out of the elapsed time,
 * derives progress and remaining time, then clears the mask. It also keeps the figures it gave, so
 * that the next call can steady its answer against them.
 */
#include "controller/progress_estimator.h"

#include <ctime>

namespace varnokel {

namespace {

int32_t SystemClock() { return static_cast<int32_t>(std::time(nullptr)); }

}  // namespace

ProgressEstimator::ProgressEstimator(Clock clock) : clock_(clock ? clock : SystemClock) { Initialise(false); }

int32_t ProgressEstimator::Now() const { return clock_(); }

void ProgressEstimator::Initialise(bool estimate_on) {
  total_pages_ = pages_done_ = 0;
  band_count_ = band_index_ = 0;
  journal_complete_ = paused_ = false;
  pause_start_ = paused_seconds_ = 0;
  changed_ = 0;
  last_progress_ = 0;
  last_scale_ = 1000;
  start_time_ = Now();
  report_ = Report{};
  report_.start_time = start_time_;
  report_.estimated_total = -1;
  report_.estimated_remaining = -1;
  report_.scale = 1000;
  last_remaining_ = -1;
  estimate_on_ = estimate_on;
}

void ProgressEstimator::RestartClock() { start_time_ = Now(); }

void ProgressEstimator::SetTotalPages(int32_t n) {
  total_pages_ = n;
  changed_ |= kChangedTotal;
}
void ProgressEstimator::SetPagesDone(int32_t n) {
  pages_done_ = n;
  changed_ |= kChangedDone;
}
void ProgressEstimator::SetBandCount(int32_t n) {
  band_count_ = n;
  changed_ |= kChangedBandCount;
}
void ProgressEstimator::SetBandIndex(int32_t n) {
  band_index_ = n;
  changed_ |= kChangedBandIndex;
}
void ProgressEstimator::SetJournalComplete(bool complete) {
  journal_complete_ = complete;
  changed_ |= kChangedJournalComplete;
}

void ProgressEstimator::PauseClock() {
  pause_start_ = Now();
  paused_ = true;
}

// Without a pause under way this adds nothing to the paused time.
void ProgressEstimator::ResumeClock() {
  if (paused_) paused_seconds_ += Now() - pause_start_;
  pause_start_ = 0;
  paused_ = false;
}

int ProgressEstimator::Estimate(int32_t done_total[2], int32_t progress_scale[2], int32_t* remaining,
                                Report* report) {
  const int32_t now = Now();
  int32_t elapsed = now - start_time_ - paused_seconds_;
  // A pause still running is not yet in paused_seconds_, so it is taken off here and elapsed
  // stands still meanwhile.
  if (paused_) elapsed -= now - pause_start_;
  report_.elapsed = elapsed;
  report_.pages_done = pages_done_;
  report_.total_pages = total_pages_;

  int32_t progress = 0;
  if (total_pages_ != 0) {
    // With 3 of 10 pages done and band 500 of 1000, x is 3500 and progress 350. The limit keeps
    // progress at 1000 or below when a band position comes on top of a full page count.
    int64_t x = static_cast<int64_t>(pages_done_) * 1000;
    if (band_index_ != 0 && band_count_ != 0) x += static_cast<int64_t>(band_index_) * 1000 / band_count_;
    const int64_t limit = static_cast<int64_t>(total_pages_) * 1000;
    if (x > limit) x = limit;
    progress = static_cast<int32_t>(x / total_pages_);
  }
  report_.progress = progress;
  report_.scale = 1000;
  if (progress != 0) {
    // At progress 350 after 140 seconds the total is 400 and the remainder 260.
    report_.estimated_total = static_cast<int32_t>(static_cast<int64_t>(elapsed) * 1000 / progress);
    report_.estimated_remaining = report_.estimated_total - elapsed;
  }

  int32_t given = progress;
  // Progress may fall only if the total was set since the last call; otherwise the earlier figure
  // stands.
  if (!(changed_ & kChangedTotal) && progress < last_progress_) given = last_progress_;
  if (done_total) {
    done_total[0] = pages_done_;
    done_total[1] = total_pages_;
  }
  if (progress_scale) {
    progress_scale[0] = given;
    progress_scale[1] = 1000;
  }

  int32_t r = -1;
  bool have = false;
  if (estimate_on_ && given != 0) {
    const int32_t estimate = static_cast<int32_t>(static_cast<int64_t>(elapsed) * 1000 / given - elapsed);
    if (last_remaining_ == -1) {
      const bool pages = total_pages_ > 1 && pages_done_ >= 1;
      const bool bands = !pages && band_count_ != 0 && static_cast<int64_t>(band_index_) * 3 > band_count_;
      // The first figure needs a complete journal, over a minute elapsed and over two minutes
      // left, plus one page done of several or more than a third of the current page's bands.
      if (journal_complete_ && elapsed >= 61 && estimate > 120 && (pages || bands)) {
        r = estimate;
        have = true;
      }
    } else {
      const int32_t m = last_remaining_;
      // From 600, a rise to 710 still shows 600, while 720 reaches the 20 percent and is shown. A
      // fall shows at once.
      r = estimate;
      // A small rise is noise: keep showing the earlier figure.
      if (r > m && (r - m <= 90 || static_cast<int64_t>(r - m) * 100 < static_cast<int64_t>(m) * 20)) r = m;
      have = true;
    }
  }
  if (remaining) *remaining = have ? r : -1;
  if (report) *report = report_;
  last_progress_ = given;
  last_scale_ = 1000;
  // The figure shown is kept, not the raw estimate, so small rises add up until they count.
  if (have) last_remaining_ = r;
  changed_ = 0;
  return have ? 7 : 3;
}

}  // namespace varnokel
