/*
 * Keeps a table of byte counts indexed by band relative to first_band_, filled by Record() and
 * searched by PositionOf(). An empty table marks the state before the first record, which sizes
 * it. Later records rewrite the current slot or add the next one.
 */
#include "controller/band_progress.h"

#include <cstddef>

namespace varnokel {

void BandProgress::Clear() {
  first_band_ = last_slot_ = slots_ = 0;
  last_bytes_ = 0;
  entries_.clear();
}

int BandProgress::Record(int32_t band_index, int32_t band_count, uint32_t bytes) {
  if (entries_.empty()) {
    // A count below the index would size the table negatively.
    if (band_count < band_index) return 0;
    first_band_ = band_index;
    last_slot_ = 0;
    slots_ = band_count - band_index;
    last_bytes_ = bytes;
    entries_.assign(static_cast<size_t>(slots_) + 1, 0);
    entries_[0] = bytes;
    return 1;
  }
  int32_t r = band_index - first_band_;
  if (band_count - first_band_ < r || slots_ < r || r < last_slot_) return 0;
  if (r > last_slot_ + 1) {
    // Bands were skipped: the table starts later by the gap.
    const int32_t gap = r - (last_slot_ + 1);
    // Stored slots stay contiguous: with first_band_ 0 and last_slot_ 2, band 5 gives a gap of 2,
    // so first_band_ becomes 2 and the band takes slot 3.
    first_band_ += gap;
    slots_ -= gap;
    r = last_slot_ + 1;
  }
  if (bytes != 0 && r != last_slot_ && bytes <= last_bytes_) {
    ++first_band_;
    --slots_;
    return 0;
  }
  last_slot_ = r;
  entries_[static_cast<size_t>(r)] = bytes;
  last_bytes_ = bytes;
  return 1;
}

BandProgress::Position BandProgress::PositionOf(uint32_t bytes_sent) const {
  if (entries_.empty()) return {0, 1000};
  int32_t value = 0;
  // Slot 0 is not counted: entries of 100, 250 and 400 with 300 bytes sent give 1.
  for (int32_t i = 1; i <= last_slot_; ++i) {
    if (entries_[static_cast<size_t>(i)] > bytes_sent) break;
    ++value;
  }
  return {value, slots_};
}

}  // namespace varnokel
