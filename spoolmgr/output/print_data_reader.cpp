/*
 * Splits a data file into pieces and hands out those whose class the mask does not exclude. The
 * file is a run of little-endian 16-bit words: a nonzero word heads a piece of data, and a zero
 * word is followed by a control code that sets the class of the pieces after it. NextPiece parses
 * on top of Take, which keeps the bytes it reads in a look-back, so a record that is still
 * incomplete gives null and is parsed again on the next call.
 */
#include "output/print_data_reader.h"

#include <algorithm>
#include <cstring>

namespace varnokel {

namespace {

// Larger than the longest piece a header can announce (0x7FFF bytes), so a piece always fits.
constexpr uint32_t kPieceBufferSize = 65536;
constexpr uint16_t kLastPieceBit = 0x8000;
constexpr uint16_t kLengthMask = 0x7FFF;

uint32_t MaskBitOf(int16_t cls) {
  switch (cls) {
    case kClassPageData: return kMaskPageData;
    case kClassJobStart: return kMaskJobStart;
    case kClass2: return kMaskClass2;
    case kClassPageEnd: return kMaskPageEnd;
    case kClassJobEnd: return kMaskJobEnd;
  }
  // A class without a bit cannot be masked out, so its pieces are delivered.
  return 0;
}

}  // namespace

int16_t ClassOfControlCode(uint16_t code) {
  switch (code) {
    case 9: return kClassJobStart;
    case 10: case 4: case 2: case 12: return kClassPageData;
    case 3: return kClassPageEnd;
    case 1: return kClassJobEnd;
    case 11: return kClass2;
  }
  // NextPiece keeps the current class on a negative answer.
  return -1;
}

PrintDataReader::PrintDataReader(const std::string& path)
    : piece_(new uint8_t[kPieceBufferSize]), path_(path) {}

PrintDataReader::~PrintDataReader() { Close(); }

BOOL PrintDataReader::Open() {
  // Reopening reads the file from its first byte again.
  Close();
  // Bytes left from the earlier reading would otherwise be parsed ahead of the file's first ones.
  // The mask, class and piece state stay as they are; Reset sets those.
  EmptyLookback();
  HANDLE file = nullptr;
  const BOOL ok = channel_.OpenDataFile(path_.c_str(), &file);
  if (ok) file_ = file;
  return ok;
}

BOOL PrintDataReader::Close() {
  if (!file_) return 0;
  const BOOL result = channel_.CloseDataFile(file_);
  file_ = nullptr;
  return result;
}

void PrintDataReader::Reset(uint32_t mask) {
  mask_ = mask;
  class_ = kClassJobStart;
  flush_state_ = 0;
  job_ended_ = false;
}

uint32_t PrintDataReader::Available() const {
  const uint32_t in_file = file_ ? channel_.GetDataFileSize(file_) : 0;
  return in_file + (lookback_len_ - lookback_pos_);
}

// Serves the look-back first, then the file. A short read is kept even without `keep`, since the
// file position has already moved past those bytes.
bool PrintDataReader::Take(uint8_t* out, uint32_t count, bool keep) {
  const uint32_t from_lookback = std::min(count, lookback_len_ - lookback_pos_);
  if (from_lookback) std::memcpy(out, lookback_.data() + lookback_pos_, from_lookback);
  lookback_pos_ += from_lookback;
  const uint32_t from_file = count - from_lookback;
  if (!from_file) return true;
  DWORD got = 0;
  if (!channel_.ReadDataFile(file_, out + from_lookback, from_file, &got)) got = 0;
  if (got > from_file) got = from_file;
  if ((keep || got < from_file) && got > 0) {
    // Kept so that an incomplete record can be parsed again from its start.
    if (lookback_.size() < lookback_len_ + got) lookback_.resize(lookback_len_ + got);
    std::memcpy(lookback_.data() + lookback_len_, out + from_lookback, got);
    lookback_len_ += got;
    lookback_pos_ = lookback_len_;
  }
  return got == from_file;
}

// The returned buffer is reused by the next delivered piece. A header of 0x8000 yields a non-null
// pointer with length 0, so only null means that nothing is ready.
const uint8_t* PrintDataReader::NextPiece(uint32_t* length) {
  if (length) *length = 0;
  for (;;) {
    if (Available() < 2) return nullptr;
    uint8_t word[2];
    if (!Take(word, 2, true)) {
      Rewind();
      return nullptr;
    }
    const uint16_t header = static_cast<uint16_t>(word[0] | (word[1] << 8));
    if (header != 0) {
      last_header_ = header;
      const uint32_t n = header & kLengthMask;
      if (n > Available()) {
        Rewind();
        return nullptr;
      }
      // Decided at a record's first piece and held until its last: 1 skips, 2 delivers. A set mask
      // bit means skip.
      if (flush_state_ == 0) flush_state_ = (mask_ & MaskBitOf(class_)) ? 1 : 2;
      bool delivered = false;
      if (flush_state_ == 2) {
        if (!Take(piece_.get(), n, false)) {
          // The file gave less than it reported: try again later rather
          // than hand out stale bytes.
          Rewind();
          return nullptr;
        }
        EmptyLookback();
        delivered = true;
      } else {
        const uint32_t unread = lookback_len_ - lookback_pos_;
        if (unread > n) {
          lookback_pos_ += n;
        } else {
          // Only the part not yet read is sought over: with n 100 and 30 bytes unread in the
          // look-back, the file moves by 70.
          if (n - unread &&
              channel_.SeekDataFile(file_, static_cast<LONG>(n - unread), FILE_CURRENT) == INVALID_SET_FILE_POINTER) {
            // The file did not move: the header and the control packets
            // before it are parsed again from the look-back next time.
            Rewind();
            return nullptr;
          }
          EmptyLookback();
        }
      }
      if (header & kLastPieceBit) {
        flush_state_ = 0;
        if (class_ == kClassJobEnd) job_ended_ = true;
      }
      if (delivered) {
        if (length) *length = n;
        return piece_.get();
      }
      continue;
    }
    // The zero word must be read again together with its code, or the code would be taken for a
    // piece header.
    if (Available() < 2) {
      Rewind();
      return nullptr;
    }
    if (!Take(word, 2, true)) {
      Rewind();
      return nullptr;
    }
    const int16_t cls = ClassOfControlCode(static_cast<uint16_t>(word[0] | (word[1] << 8)));
    if (cls >= 0) class_ = cls;
  }
}

}  // namespace varnokel
