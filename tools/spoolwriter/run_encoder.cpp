/*
 * Turns uncoded lines into runs of at most 63 units. Encode walks the lines from the top, measures
 * at each position how far a copy from the line above and a fill would reach, and writes the
 * better of them or else a literal. Runs stop at the end of a line. The two public functions
 * differ only in the unit size they pass.
 */
#include "run_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace spoolwriter {
namespace {

constexpr uint32_t kMaxRun = 0x3F;

// One coder for both codings: `unit` is 1 (bytes) or 3 (pixels).
std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, uint32_t bytes_per_line, uint32_t line_count,
                            uint32_t unit, const RunOptions& options) {
  // The product is taken in 64 bits so that a large line count cannot wrap round to the size of
  // the data.
  if (static_cast<uint64_t>(bytes_per_line) * line_count != data.size()) {
    throw std::invalid_argument("line data does not match bytes per line and line count");
  }
  // Rounds down: a 10-byte line coded as pixels has 3 units, and its last byte is skipped.
  const uint32_t units = bytes_per_line / unit;
  std::vector<uint8_t> out;
  // Kept across lines, so the literal tags alternate through the whole block.
  bool odd_literal = false;
  auto same = [&](size_t a, size_t b) { return std::memcmp(&data[a], &data[b], unit) == 0; };

  for (uint32_t line = 0; line < line_count; ++line) {
    const size_t base = static_cast<size_t>(line) * bytes_per_line;
    auto at = [&](uint32_t i) { return base + static_cast<size_t>(i) * unit; };
    auto copy_length = [&](uint32_t i) {
      uint32_t n = 0;
      if (!options.copy_runs || line == 0) return n;
      while (i + n < units && n < kMaxRun && same(at(i + n), at(i + n) - bytes_per_line)) ++n;
      return n;
    };
    auto fill_length = [&](uint32_t i) {
      uint32_t n = 0;
      if (!options.fill_runs) return n;
      while (i + n < units && n < kMaxRun && same(at(i + n), at(i))) ++n;
      return n;
    };

    uint32_t i = 0;
    while (i < units) {
      const uint32_t copy = copy_length(i);
      const uint32_t fill = fill_length(i);
      if (copy >= 2 && copy >= fill) {
        out.push_back(static_cast<uint8_t>(0x00 | copy));
        i += copy;
      } else if (fill >= 2) {
        out.push_back(static_cast<uint8_t>(0x40 | fill));
        out.insert(out.end(), data.begin() + at(i), data.begin() + at(i) + unit);
        i += fill;
      } else {
        // A literal run ends where a copy or fill of three or more begins.
        uint32_t n = 1;
        while (i + n < units && n < kMaxRun && copy_length(i + n) < 3 && fill_length(i + n) < 3) ++n;
        // Waiting for three keeps pairs inside the literal: the bytes 1 2 2 3 take five bytes as
        // one literal but six as three runs.
        const uint8_t tag = (options.alternate_literal_tags && odd_literal) ? 0xC0 : 0x80;
        odd_literal = !odd_literal;
        out.push_back(static_cast<uint8_t>(tag | n));
        out.insert(out.end(), data.begin() + at(i), data.begin() + at(i) + static_cast<size_t>(n) * unit);
        i += n;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeByteRuns(const std::vector<uint8_t>& lines, uint32_t bytes_per_line,
                                    uint32_t line_count, const RunOptions& options) {
  return Encode(lines, bytes_per_line, line_count, 1, options);
}

std::vector<uint8_t> EncodePixelRuns(const std::vector<uint8_t>& lines, uint32_t bytes_per_line,
                                     uint32_t line_count, const RunOptions& options) {
  return Encode(lines, bytes_per_line, line_count, 3, options);
}

}  // namespace spoolwriter
