// Decoders of the two run codings inside drawing-command records.
//
// Line after line, a control byte gives a count n (its low six bits) and a
// run kind (its top two bits): 0x00 copies n units from the same place of
// the line above, 0x40 repeats the next unit n times, 0x80 and 0xC0 take the
// next n units as they stand. A line ends once it has at least its count of
// units; the next line starts where the last run ended.
//   byte runs:  units are bytes; a line has bytes-per-line units.
//   pixel runs: units are 3-byte pixels; a line has bytes-per-line / 3
//               pixels, then the (bytes-per-line mod 3) bytes that complete
//               it are skipped without being written.
//
// The decoders write only inside the output and read only inside the input:
// a run that would pass the end of the output, or a copy from above on the
// first line, throws OutOfRange; run data that ends before the last line is
// complete throws FileReadError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"

namespace tessaril {

enum class RunCoding { kBytes = 1, kPixels = 3 };

// Decodes into out[0, bytes_per_line * line_count), which the caller
// provides with exactly that size.
void DecodeRuns(RunCoding coding, const uint8_t* in, size_t in_size, uint32_t bytes_per_line,
                uint32_t line_count, uint8_t* out, size_t out_size);

// Reserves bytes_per_line * line_count bytes of `out` and decodes into it;
// returns the decoded size. Sizes the run data cannot possibly fill are
// refused before anything is allocated.
size_t DecodeRuns(RunCoding coding, const uint8_t* in, size_t in_size, uint32_t bytes_per_line,
                  uint32_t line_count, ByteBuffer& out);

// A coded bitmap as records store it: u32 bytes per line, u32 line count,
// then the runs, `size` bytes in all.
struct CodedLines {
  uint32_t bytes_per_line = 0;
  uint32_t line_count = 0;
  size_t decoded_size = 0;
};
CodedLines DecodeCodedLines(RunCoding coding, const uint8_t* part, size_t size, ByteBuffer& out);

}  // namespace tessaril
