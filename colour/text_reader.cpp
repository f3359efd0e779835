/*
 * Cuts a text into lines, lines into tokens and tokens into integers, with cursors that only move
 * forward. Lines and tokens are views into the caller's bytes, which must outlive them.
 */
#include "text_reader.h"

namespace mordavin {
namespace {

bool EndsText(uint8_t c) { return c == 0 || c == 0x1A; }

}  // namespace

bool TextReader::SkipPastMarker() {
  for (size_t i = pos_; text_.Has(i, 2); ++i) {
    if (EndsText(text_.U8(i))) break;
    if (text_.U8(i) == '/' && text_.U8(i + 1) == '/') {
      pos_ = i + 2;
      return true;
    }
  }
  // The cursor stays where it was.
  return false;
}

std::string_view TextReader::ReadLine() {
  const size_t start = pos_;
  while (pos_ < text_.size) {
    const uint8_t c = text_.U8(pos_);
    // NUL and 0x1A are not skipped below, so from there each call returns an empty line without
    // moving.
    if (c == '\r' || c == '\n' || EndsText(c)) break;
    ++pos_;
  }
  std::string_view line(reinterpret_cast<const char*>(text_.data + start), pos_ - start);
  while (pos_ < text_.size && (text_.U8(pos_) == '\r' || text_.U8(pos_) == '\n')) ++pos_;
  return line;
}

std::string_view Tokens::Next() {
  while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  const size_t start = pos_;
  while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t') ++pos_;
  return line_.substr(start, pos_ - start);
}

int32_t ParseNumber(std::string_view token) {
  uint32_t value = 0;  // wraps like the 32-bit original on absurd lengths
  bool negative = false;
  for (char c : token) {
    if (c == '-') {
      negative = true;
    } else {
      // Other characters count too: "1.5" goes 1, 10 - 2 = 8, 85.
      value = value * 10u + static_cast<uint32_t>(c - '0');
    }
  }
  // Negating while unsigned keeps "-2147483648" free of signed overflow.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace mordavin
