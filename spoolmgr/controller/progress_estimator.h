// Turns the job's page counts, the position inside the current page and the
// elapsed printing time into a per-mille progress and an estimate of the
// remaining time for the outside status monitor. Called under the job
// controller's lock; times are whole seconds.
#pragma once

#include <cstdint>

namespace varnokel {

class ProgressEstimator {
 public:
  // Seconds since any fixed moment; the C library's time() unless a test
  // gives its own clock.
  using Clock = int32_t (*)();

  static constexpr uint32_t kChangedTotal = 0x1;
  static constexpr uint32_t kChangedDone = 0x2;
  static constexpr uint32_t kChangedBandCount = 0x4;
  static constexpr uint32_t kChangedBandIndex = 0x8;
  static constexpr uint32_t kChangedJournalComplete = 0x10;

  // The twelve report words handed to the status monitor.
  struct Report {
    int32_t start_time;
    int32_t elapsed;
    int32_t unset[4];
    int32_t estimated_total;
    int32_t estimated_remaining;
    int32_t progress;
    int32_t scale;
    int32_t pages_done;
    int32_t total_pages;
  };
  static_assert(sizeof(Report) == 48);

  explicit ProgressEstimator(Clock clock = nullptr);

  void Initialise(bool estimate_on);
  void RestartClock();
  void SetTotalPages(int32_t n);
  void SetPagesDone(int32_t n);
  void SetBandCount(int32_t n);
  void SetBandIndex(int32_t n);
  void SetJournalComplete(bool complete);
  void PauseClock();
  void ResumeClock();
  // Returns 3, or 7 when a remaining time is given (else *remaining is -1).
  int Estimate(int32_t done_total[2], int32_t progress_scale[2], int32_t* remaining, Report* report = nullptr);

  uint32_t changed() const { return changed_; }

 private:
  int32_t Now() const;

  Clock clock_;
  int32_t total_pages_ = 0;
  int32_t pages_done_ = 0;
  int32_t start_time_ = 0;
  int32_t pause_start_ = 0;
  int32_t paused_seconds_ = 0;
  int32_t band_count_ = 0;
  int32_t band_index_ = 0;
  bool journal_complete_ = false;
  bool paused_ = false;
  int32_t last_remaining_ = -1;
  int32_t last_progress_ = 0;
  int32_t last_scale_ = 1000;
  uint32_t changed_ = 0;
  Report report_{};
  bool estimate_on_ = false;
};

}  // namespace varnokel
