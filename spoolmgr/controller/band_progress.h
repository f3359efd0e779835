// How many bytes of printer data a sheet's drawing had produced after each of
// its bands, recorded from the replay engine's progress calls, so that the
// output side can tell how far into the page the bytes it has sent reach.
#pragma once

#include <cstdint>
#include <vector>

namespace varnokel {

class BandProgress {
 public:
  struct Position {
    int32_t value;
    int32_t scale;
  };

  // Records the bytes written after band `band_index` of `band_count`: 1 when
  // they were stored. Byte counts that do not grow move the table's start
  // forward instead; out-of-order bands are refused (0).
  int Record(int32_t band_index, int32_t band_count, uint32_t bytes);
  // The bands whose recorded bytes have all been sent, out of the bands
  // recorded; {0, 1000} before the first record.
  Position PositionOf(uint32_t bytes_sent) const;

  bool empty() const { return entries_.empty(); }
  uint32_t last_bytes() const { return last_bytes_; }
  int32_t first_band() const { return first_band_; }
  int32_t slots() const { return slots_; }
  int32_t last_slot() const { return last_slot_; }
  void Clear();

 private:
  int32_t first_band_ = 0;
  int32_t last_slot_ = 0;
  int32_t slots_ = 0;
  uint32_t last_bytes_ = 0;
  std::vector<uint32_t> entries_;  // slots + 1 byte counts
};

}  // namespace varnokel
