// The reading rules of the colour library's texts (index texts and the text
// part of a calibration table): CR-ended lines, blank-separated tokens and
// numbers that only count digits and minus signs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_view.h"

namespace mordavin {

// A cursor over the bytes of a text; never reads past the view.
class TextReader {
 public:
  explicit TextReader(ByteView text) : text_(text) {}

  // Moves past the first "//" and returns true; false when there is none.
  bool SkipPastMarker();
  // The byte at the cursor, or 0 at the end.
  uint8_t Peek() const { return pos_ < text_.size ? text_.U8(pos_) : 0; }
  // The rest of the current line (up to CR; cut short at NUL, LF or 0x1A),
  // then every CR and LF that follows: empty lines vanish with it.
  std::string_view ReadLine();
  size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size || Peek() == 0 || Peek() == 0x1A; }

 private:
  ByteView text_;
  size_t pos_ = 0;
};

// Tokens of one line: blanks and tabs are skipped before a token; a token ends
// at a blank or a tab; the line's end gives an empty token.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}
  std::string_view Next();

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

// value * 10 + (c - '0') for every character but '-'; any '-' makes the value
// negative. Nothing else is checked: "1-2" reads as -12.
int32_t ParseNumber(std::string_view token);

}  // namespace mordavin
