#include "run_decoder.h"

#include <cstring>

#include "little_endian.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

constexpr uint32_t kMaxRun = 0x3F;

// Output lines that hold no whole pixel need no run data; allow a modest
// amount of them rather than an allocation of any size.
constexpr uint64_t kMaxUncodedOutput = 0x10000;

uint64_t DecodedSize(uint32_t bytes_per_line, uint32_t line_count) {
  const uint64_t size = static_cast<uint64_t>(bytes_per_line) * line_count;
  if (size > 0xFFFFFFFFull || size > SIZE_MAX) throw ReplayException::OutOfRange();
  return size;
}

// Every control byte yields at most 63 units, so run data of in_size bytes
// can fill at most 63 * in_size units.
void CheckFillable(RunCoding coding, size_t in_size, uint32_t bytes_per_line, uint32_t line_count) {
  const uint64_t unit = static_cast<uint64_t>(coding);
  const uint64_t units = static_cast<uint64_t>(bytes_per_line / unit) * line_count;
  if (units > kMaxRun * static_cast<uint64_t>(in_size)) throw ReplayException::FileReadError();
  if (units == 0 && DecodedSize(bytes_per_line, line_count) > kMaxUncodedOutput) {
    throw ReplayException::OutOfRange();
  }
}

}  // namespace

void DecodeRuns(RunCoding coding, const uint8_t* in, size_t in_size, uint32_t bytes_per_line,
                uint32_t line_count, uint8_t* out, size_t out_size) {
  if (DecodedSize(bytes_per_line, line_count) != out_size) throw ReplayException::OutOfRange();
  const size_t unit = static_cast<size_t>(coding);
  const uint32_t units_per_line = bytes_per_line / static_cast<uint32_t>(unit);
  const size_t skip = coding == RunCoding::kPixels ? bytes_per_line % 3 : 0;

  size_t pos = 0;  // output position
  size_t p = 0;    // input position
  for (uint32_t line = 0; line < line_count; ++line) {
    uint32_t produced = 0;
    while (produced < units_per_line) {
      if (p >= in_size) throw ReplayException::FileReadError();
      const uint8_t control = in[p++];
      const uint32_t n = control & kMaxRun;
      const size_t bytes = n * unit;
      if (bytes > out_size || pos > out_size - bytes) throw ReplayException::OutOfRange();
      switch (control & 0xC0) {
        case 0x00: {
          // From the line above: byte by byte, as a run longer than a line
          // repeats what it has just written.
          if (line == 0 || pos < bytes_per_line) throw ReplayException::OutOfRange();
          const size_t from = pos - bytes_per_line;
          for (size_t i = 0; i < bytes; ++i) out[pos + i] = out[from + i];
          break;
        }
        case 0x40:
          if (in_size - p < unit) throw ReplayException::FileReadError();
          for (uint32_t k = 0; k < n; ++k) std::memcpy(out + pos + k * unit, in + p, unit);
          p += unit;
          break;
        default:
          if (in_size - p < bytes) throw ReplayException::FileReadError();
          if (bytes) std::memcpy(out + pos, in + p, bytes);
          p += bytes;
          break;
      }
      pos += bytes;
      produced += n;
    }
    pos += skip;
  }
}

size_t DecodeRuns(RunCoding coding, const uint8_t* in, size_t in_size, uint32_t bytes_per_line,
                  uint32_t line_count, ByteBuffer& out) {
  const size_t size = static_cast<size_t>(DecodedSize(bytes_per_line, line_count));
  CheckFillable(coding, in_size, bytes_per_line, line_count);
  uint8_t* data = out.Reserve(size);
  if (size != 0) DecodeRuns(coding, in, in_size, bytes_per_line, line_count, data, size);
  return size;
}

CodedLines DecodeCodedLines(RunCoding coding, const uint8_t* part, size_t size, ByteBuffer& out) {
  if (size < 8) throw ReplayException::FileReadError();
  CodedLines lines;
  lines.bytes_per_line = LoadU32(part);
  lines.line_count = LoadU32(part + 4);
  lines.decoded_size = DecodeRuns(coding, part + 8, size - 8, lines.bytes_per_line, lines.line_count, out);
  return lines;
}

}  // namespace tessaril
