// Reads the printer data of one sheet data file while the spool channel is
// still writing it: removes the packet framing (a 16-bit length word with bit
// 15 on the last piece of a flush, or a zero word and a 16-bit control code),
// follows which part of the printer job each piece belongs to, and hands out
// the pieces of the classes that are not masked, one per call, never waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bindings.h"

namespace varnokel {

// Mask bits: a set bit drops every piece of that class.
inline constexpr uint32_t kMaskJobStart = 0x01;
inline constexpr uint32_t kMaskClass2 = 0x02;
inline constexpr uint32_t kMaskPageEnd = 0x04;
inline constexpr uint32_t kMaskJobEnd = 0x08;
inline constexpr uint32_t kMaskPageData = 0x10;

// Data classes.
inline constexpr int16_t kClassPageData = 0;
inline constexpr int16_t kClassJobStart = 1;
inline constexpr int16_t kClass2 = 2;
inline constexpr int16_t kClassPageEnd = 3;
inline constexpr int16_t kClassJobEnd = 4;

// The class that a control code starts, or -1 for a code that leaves it.
int16_t ClassOfControlCode(uint16_t code);

class PrintDataReader {
 public:
  explicit PrintDataReader(const std::string& path);
  ~PrintDataReader();
  PrintDataReader(const PrintDataReader&) = delete;
  PrintDataReader& operator=(const PrintDataReader&) = delete;

  // Non-zero when the file is open; it may not exist yet.
  BOOL Open();
  BOOL Close();
  void Reset(uint32_t mask);
  // Changes the mask for the rest of the pass: the current class and the
  // decision on the current flush stay.
  void set_mask(uint32_t mask) { mask_ = mask; }
  uint32_t mask() const { return mask_; }
  bool is_open() const { return file_ != nullptr; }
  // Whether the pass has gone through the end of a job-end sequence (the
  // last piece of its flush), delivered or dropped: a print document's
  // data end there.
  bool job_ended() const { return job_ended_; }
  // The next delivered piece in the reader's buffer, or null when no whole
  // piece of a delivered class is in the file yet.
  const uint8_t* NextPiece(uint32_t* length);

  uint16_t last_header() const { return last_header_; }
  int16_t current_class() const { return class_; }
  bool channel_loaded() const { return channel_.loaded(); }

 private:
  uint32_t Available() const;
  // Takes `count` bytes (look-back first, then the file) into `out`; bytes
  // from the file are kept in the look-back buffer when `keep` is set. False
  // when the file gave fewer bytes than it reported.
  bool Take(uint8_t* out, uint32_t count, bool keep);
  void Rewind() { lookback_pos_ = 0; }
  void EmptyLookback() { lookback_pos_ = lookback_len_ = 0; }

  uint32_t mask_ = 0;
  int16_t class_ = kClassJobStart;
  uint16_t flush_state_ = 0;  // 0 undecided, 1 dropped, 2 delivered
  std::unique_ptr<uint8_t[]> piece_;
  SpoolChannelBinding channel_;
  HANDLE file_ = nullptr;
  std::string path_;
  std::vector<uint8_t> lookback_;
  uint32_t lookback_pos_ = 0;
  uint32_t lookback_len_ = 0;
  uint16_t last_header_ = 0;
  bool job_ended_ = false;
};

}  // namespace varnokel
