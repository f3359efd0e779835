// Encoders of the two run codings of drawing-command files.
//
// A control byte carries a count n in its low six bits and the run kind in
// its top two: 0x00 copies n units from the line above, 0x40 repeats the
// next unit n times, 0x80 and 0xC0 take the next n units as they stand. The
// byte coding counts bytes; the pixel coding counts 3-byte pixels and leaves
// the (bytes per line mod 3) tail bytes of each line uncoded.
#pragma once

#include <cstdint>
#include <vector>

namespace spoolwriter {

struct RunOptions {
  bool copy_runs = true;             // use copies from the line above
  bool fill_runs = true;             // use repeated units
  bool alternate_literal_tags = true;  // literal runs alternate 0x80 and 0xC0
};

// `lines` holds bytes_per_line * line_count bytes.
std::vector<uint8_t> EncodeByteRuns(const std::vector<uint8_t>& lines, uint32_t bytes_per_line,
                                    uint32_t line_count, const RunOptions& options = {});
std::vector<uint8_t> EncodePixelRuns(const std::vector<uint8_t>& lines, uint32_t bytes_per_line,
                                     uint32_t line_count, const RunOptions& options = {});

}  // namespace spoolwriter
