/*
 * Turns the job's values into the engine's codes and drives the outside engine through one page at
 * a time: Open, then Lines or BlankLines, then Close. The constructor fills the blocks that later
 * calls pass by pointer, so they live as long as the session. lines_sent_ runs on through printed
 * and blank lines alike and becomes first_line of the next call. A null handle_ marks the closed
 * state, in which sending and closing answer false.
 */
#include "engine_session.h"

#include "raster_failure.h"

namespace brostain {

int EngineInkSet(int planes) {
  switch (planes) {
    case 1: return 0;
    case 4: return 1;
    case 3: return 2;
    case 6: return 3;
    case 7: return 7;
  }
  Fail(kIllegalParameterFailure);
}

int EngineMedia(int media) {
  // Media code -> the engine's code; -1 where the engine has none.
  static constexpr int8_t kCodes[51] = {
      0,  2,  3,  1,  4,  5,  7,  -1, 8,  3,  -1, 9,  -1, 15, 11, 3,  12, 13, 17, -1, -1, -1, -1, 16, 18, 19,
      20, 25, 23, 24, 0,  26, 30, 40, 41, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 44, 45};
  // The range test must come first because media indexes the table directly. Media 3 gives 1;
  // media 7 holds -1 and fails.
  if (media < 0 || media > 50 || kCodes[media] < 0) Fail(kIllegalParameterFailure);
  return kCodes[media];
}

int EngineOptions(const EngineParameters& p, int bits_per_dot) {
  // The base value is chosen first and flag bits are added to it. option1 counts only when reduced
  // or option0 is 1. Example: reduced 1, option1 1, right_aligned 1 and 2 bits per dot give 0x61 |
  // 0x04 | 0x80 = 0xE5.
  int w;
  if (p.reduced == 1) {
    w = p.option1 == 1 ? 0x61 : 0x60;
  } else if (p.option0 == 1) {
    w = p.option1 == 1 ? 0x51 : 0x50;
  } else {
    w = 0x40;
  }
  if (p.right_aligned == 1) w |= 0x04;
  if (bits_per_dot > 1) w |= 0x80;
  if (p.continuous == 1) w |= 0x200;
  if (p.flag16 == 1) w |= 0x400;
  return w;
}

EngineSession::EngineSession(const EngineParameters& p)
    : engine_(p.engine), geometry_(p.geometry), planes_(p.geometry->planes()) {
  ink_set_ = EngineInkSet(planes_);
  media_ = EngineMedia(p.media);
  options_ = EngineOptions(p, geometry_->bits_per_dot());
  top_skip_ = p.top_skip_lines;
  output_.module = p.first_module;
  output_.stream = p.stream;
  output_.write = p.write;
  output_.resource_type = 3000;
  output_.page_height = static_cast<uint32_t>(geometry_->ScaleY(p.alt_height));
  output_.configuration = static_cast<int16_t>(p.configuration);
  descriptor_.reserved = 0;
  descriptor_.page_height = &output_.page_height;
  page_length_ = geometry_->ScaleY(p.printable_height);
  lines_.bytes_per_line = static_cast<uint32_t>(geometry_->bytes_per_line());
  block_.kind = 1;
  block_.lines = &lines_;
  const int offset = p.engine_bit ? geometry_->ScaleX(geometry_->left_offset(), 0)
                                  : geometry_->ScaleY(geometry_->left_offset());
  // Clearing the low three bits rounds down to a multiple of 8, so 29 becomes 24.
  x_offset_ = offset & ~7;
}

EngineSession::~EngineSession() {
  // A page still open gets the same final call and close as in Close(), but the answers are
  // dropped since a destructor cannot report them.
  if (handle_) {
    for (auto& plane : lines_.planes) plane = nullptr;
    lines_.first_line = static_cast<uint32_t>(page_length_);
    lines_.line_count = 0;
    engine_->lines(handle_, &block_, 1, 1, 1);
    engine_->close(handle_);
    handle_ = nullptr;
  }
}

bool EngineSession::Open() {
  lines_sent_ = 0;
  lines_.first_line = 0;
  void* handle = nullptr;
  const int ok = engine_->open(&handle, ink_set_, geometry_->x_out(), geometry_->y_out(), media_, options_, x_offset_,
                               geometry_->bytes_per_line(), page_length_, &output_, &descriptor_);
  // The handle is taken over only when the engine both answers nonzero and supplies one.
  if (!ok || !handle) return false;
  handle_ = handle;
  return true;
}

bool EngineSession::SendLines(int first_buffer_line, int count) {
  if (!handle_) return false;
  for (auto& plane : lines_.planes) plane = nullptr;
  const uint8_t* p = geometry_->buffer() + static_cast<size_t>(first_buffer_line) * geometry_->bytes_per_line();
  for (int k = 0; k < planes_ && k < kEnginePlanes; ++k) {
    lines_.planes[k] = p;
    p += 2 * static_cast<size_t>(geometry_->bytes_per_line());
  }
  lines_.first_line = static_cast<uint32_t>(lines_sent_);
  lines_.line_count = static_cast<uint32_t>(count);
  lines_sent_ += count;
  return engine_->lines(handle_, &block_, 0, 1, 0) != 0;
}

bool EngineSession::Lines(int n) {
  if (lines_sent_ < top_skip_) {
    // Inside the top skip lines go one by one: blank while still inside,
    // then alone.
    for (int i = 0; i < n; ++i) {
      const bool ok = lines_sent_ < top_skip_ ? BlankLines(1) : SendLines(i, 1);
      if (!ok) return false;
    }
    return true;
  }
  return SendLines(0, n);
}

bool EngineSession::BlankLines(int n) {
  if (!handle_) return false;
  for (auto& plane : lines_.planes) plane = nullptr;
  lines_.first_line = static_cast<uint32_t>(lines_sent_);
  lines_.line_count = static_cast<uint32_t>(n);
  lines_sent_ += n;
  return engine_->lines(handle_, &block_, 0, 1, 1) != 0;
}

bool EngineSession::Close() {
  if (!handle_) return false;
  for (auto& plane : lines_.planes) plane = nullptr;
  lines_.first_line = static_cast<uint32_t>(page_length_);
  lines_.line_count = 0;
  if (!engine_->lines(handle_, &block_, 1, 1, 1)) return false;
  // A refused final call leaves the page open; the close itself is made once
  // whatever it answers, since an engine frees its handle there.
  void* handle = handle_;
  handle_ = nullptr;
  return engine_->close(handle) != 0;
}

}  // namespace brostain
