// The byte and pixel run decoders, against the spool writer's coders and
// against hand-made runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "replay_exception.h"
#include "run_decoder.h"
#include "run_encoder.h"
#include "samples.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;

// No hand-made run below carries 0xEE as a value, so in those cases an output byte that still
// holds it was not written. Keep to that when adding cases.
constexpr uint8_t kCanary = 0xEE;
constexpr size_t kGuard = 64;

// Decodes into a block with canary bytes behind the output, so a write
// past the end shows even without a sanitizer.
struct Guarded {
  // Holds the n output bytes followed by the guard, so data() is not null even when n is 0.
  std::vector<uint8_t> block;
  size_t size;
  explicit Guarded(size_t n) : block(n + kGuard, kCanary), size(n) {}
  uint8_t* data() { return block.data(); }
  // Looks only at the bytes from size onward; output bytes left unwritten inside the first size
  // bytes do not count as damage.
  bool GuardIntact() const {
    for (size_t i = size; i < block.size(); ++i)
      if (block[i] != kCanary) return false;
    return true;
  }
};

// Passes out.size, not the block's full length, so the decoder is never told about the guard and
// has to stop at the real end.
void Decode(RunCoding coding, const std::vector<uint8_t>& runs, uint32_t bpl, uint32_t lines, Guarded& out) {
  DecodeRuns(coding, runs.data(), runs.size(), bpl, lines, out.data(), out.size);
}

TEST(RunDecoder, DecodesWhatTheWriterCoded) {
  struct Options {
    const char* name;
    sw::RunOptions runs;
  };
  // The first two switches turn off copies and fills, in that order; empty braces keep the
  // writer's defaults. Each setting pushes the same lines through a different mix of runs.
  const Options options[] = {
      {"all runs", {}},
      {"no copies", {false, true, true}},
      {"no fills", {true, false, false}},
      {"literals only", {false, false, true}},
  };
  for (RunCoding coding : {RunCoding::kBytes, RunCoding::kPixels}) {
    for (const Options& o : options) {
      for (uint32_t bpl : {0u, 1u, 2u, 3u, 10u, 64u, 200u, 301u}) {
        for (uint32_t lines : {1u, 2u, 7u}) {
          SCOPED_TRACE(::testing::Message() << (coding == RunCoding::kBytes ? "bytes " : "pixels ") << o.name
                                            << " bpl " << bpl << " lines " << lines);
          const sw::Lines source = sw::PatternLines(bpl, lines, bpl * 31 + lines);
          const std::vector<uint8_t> runs = coding == RunCoding::kBytes
                                                ? sw::EncodeByteRuns(source.data, bpl, lines, o.runs)
                                                : sw::EncodePixelRuns(source.data, bpl, lines, o.runs);
          Guarded out(source.data.size());
          Decode(coding, runs, bpl, lines, out);
          ASSERT_TRUE(out.GuardIntact());
          // Pixels are 3 bytes, so only whole ones are coded: 10 bytes per line give 9 written and
          // 301 give 300, while 1 or 2 give none.
          const uint32_t written = coding == RunCoding::kBytes ? bpl : bpl / 3 * 3;
          for (uint32_t y = 0; y < lines; ++y) {
            // With nothing written the vectors' pointers may be null, which memcmp does not allow
            // even for a length of zero.
            if (written) {
              ASSERT_EQ(0, std::memcmp(out.data() + y * bpl, source.data.data() + y * bpl, written)) << "line " << y;
            }
            // The leftover bytes of a pixel line must stay untouched, not be zeroed or taken from
            // the source.
            for (uint32_t x = written; x < bpl; ++x) ASSERT_EQ(out.block[y * bpl + x], kCanary) << "tail byte " << x;
          }
        }
      }
    }
  }
}

// The top two bits of a tag choose the run and the low six its count: 00 copies from the line
// above, 01 fills, 10 and 11 are literals. So 0x44 is a fill of 4 and 0xC2 a literal of 2. Counts
// are in bytes or in pixels, depending on the coding.
TEST(RunDecoder, RunKindsByHand) {
  struct Case {
    const char* name;
    RunCoding coding;
    uint32_t bpl, lines;
    std::vector<uint8_t> runs;
    std::vector<uint8_t> expected;  // kCanary where nothing is written
  };
  // In the copy case 0x83 writes 1 2 3 as the first line, 0x02 takes 1 2 from it, and 0x41 adds
  // one 7. In the empty case 0x40 has no value byte after it, so 0x80 is read as the next tag. In
  // the 10-byte case the second line starts at offset 10, past the unwritten byte, and 0x03 copies
  // three pixels from offset 0.
  const Case cases[] = {
      {"byte fill", RunCoding::kBytes, 4, 1, {0x44, 9}, {9, 9, 9, 9}},
      {"byte literals, both tags", RunCoding::kBytes, 4, 1, {0x82, 1, 2, 0xC2, 3, 4}, {1, 2, 3, 4}},
      {"copy from the line above", RunCoding::kBytes, 3, 2, {0x83, 1, 2, 3, 0x02, 0x41, 7}, {1, 2, 3, 1, 2, 7}},
      {"empty runs produce nothing", RunCoding::kBytes, 2, 1, {0x40, 0x80, 0xC0, 0x42, 3}, {3, 3}},
      {"pixel fill of 3 gives 9 bytes", RunCoding::kPixels, 9, 1, {0x43, 1, 2, 3}, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
      {"10-byte line: 3 pixels, the tenth byte unwritten", RunCoding::kPixels, 10, 2,
       {0x83, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x03},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, kCanary, 1, 2, 3, 4, 5, 6, 7, 8, 9, kCanary}},
      {"pixel literal", RunCoding::kPixels, 6, 1, {0xC2, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"lines without a whole pixel take no runs", RunCoding::kPixels, 2, 2, {}, {kCanary, kCanary, kCanary, kCanary}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded out(static_cast<size_t>(c.bpl) * c.lines);
    Decode(c.coding, c.runs, c.bpl, c.lines, out);
    // Compares just the output part of the block, unwritten bytes included; the guard has its own
    // check.
    EXPECT_EQ(std::vector<uint8_t>(out.block.begin(), out.block.begin() + out.size), c.expected);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST(RunDecoder, BadRunsAreRefusedWithoutTouchingMemoryOutside) {
  struct Case {
    const char* name;
    RunCoding coding;
    uint32_t bpl, lines;
    std::vector<uint8_t> runs;
    bool read_error;  // FileReadError, else OutOfRange
  };
  // OutOfRange stands for runs that would leave the output or copy with no line above, even with a
  // count of 0. FileReadError stands for run data that ends too early. For example, 0x68 asks for
  // 40 bytes when 4 of the 8 are left, while 0x88 promises 8 literals and only 3 follow.
  const Case cases[] = {
      {"byte fill past the last line", RunCoding::kBytes, 4, 2, {0x84, 1, 2, 3, 4, 0x68, 7}, false},
      {"byte literal past the last line", RunCoding::kBytes, 2, 1, {0x83, 1, 2, 3}, false},
      {"pixel fill past the last line", RunCoding::kPixels, 6, 2, {0x42, 1, 2, 3, 0x5E, 4, 5, 6}, false},
      {"pixel copy past the last line", RunCoding::kPixels, 3, 2, {0x81, 1, 2, 3, 0x05}, false},
      // A line ends where its last run ends, so a run carried past its line
      // leaves the last line no room.
      {"run carried past its line", RunCoding::kBytes, 2, 2, {0x43, 5, 0x42, 6}, false},
      {"copy longer than a line", RunCoding::kBytes, 2, 2, {0x82, 1, 2, 0x04}, false},
      {"byte copy on the first line", RunCoding::kBytes, 4, 2, {0x04, 0x04}, false},
      {"empty copy on the first line", RunCoding::kBytes, 4, 1, {0x00, 0x44, 1}, false},
      {"pixel copy on the first line", RunCoding::kPixels, 6, 2, {0x02, 0x02}, false},
      {"runs end before the last line", RunCoding::kBytes, 4, 2, {0x44, 9}, true},
      {"no runs at all", RunCoding::kPixels, 3, 1, {}, true},
      {"literal longer than the data left", RunCoding::kBytes, 8, 1, {0x88, 1, 2, 3}, true},
      {"pixel literal cut inside a pixel", RunCoding::kPixels, 6, 1, {0x82, 1, 2, 3, 4}, true},
      {"fill without its value", RunCoding::kBytes, 4, 1, {0x44}, true},
      {"pixel fill with part of its pixel", RunCoding::kPixels, 3, 1, {0x41, 1, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded out(static_cast<size_t>(c.bpl) * c.lines);
    // EXPECT_THROW takes its exception type at compile time, so the table's flag has to pick
    // between two statements.
    if (c.read_error) {
      EXPECT_THROW(Decode(c.coding, c.runs, c.bpl, c.lines, out), rx::FileReadError);
    } else {
      EXPECT_THROW(Decode(c.coding, c.runs, c.bpl, c.lines, out), rx::OutOfRange);
    }
    // Earlier runs may already have been decoded when the exception comes, so only the guard is
    // checked and not the output.
    EXPECT_TRUE(out.GuardIntact());
  }
}

// The size checks come in a fixed order. 65535 x 65535 is 4294836225, which still fits 32 bits, so
// it is refused for lack of run data; 0x10000 x 0x10000 is 2^32 and is refused as a size.
TEST(RunDecoder, SizesTheRunsCannotFillAreRefusedBeforeAllocating) {
  ByteBuffer out;
  const uint8_t runs[] = {0x7F, 1};
  // 65535 x 65535 bytes from two bytes of runs.
  EXPECT_THROW(DecodeRuns(RunCoding::kBytes, runs, sizeof runs, 0xFFFF, 0xFFFF, out), rx::FileReadError);
  // Still null because no earlier call filled this buffer; a successful decode placed above would
  // spoil the check.
  EXPECT_EQ(out.data(), nullptr);
  // More than 4 GiB decoded.
  EXPECT_THROW(DecodeRuns(RunCoding::kPixels, runs, sizeof runs, 0x10000, 0x10000, out), rx::OutOfRange);
  // Lines without a whole pixel, a great many of them.
  EXPECT_THROW(DecodeRuns(RunCoding::kPixels, runs, sizeof runs, 2, 0x7FFFFFFF, out), rx::OutOfRange);
  // The output given must be exactly the decoded size.
  uint8_t small[4];
  // Four bytes on each of two lines need 8 bytes, and the buffer has 4.
  EXPECT_THROW(DecodeRuns(RunCoding::kBytes, runs, sizeof runs, 4, 2, small, sizeof small), rx::OutOfRange);
}

TEST(RunDecoder, CodedLinesCarryTheirLineCounts) {
  ByteBuffer out;
  // Two little-endian 32-bit numbers, 3 bytes per line and 2 lines, come before the runs. Then
  // 0x43 fills the first line with 7 and 0x03 copies it to the second.
  const uint8_t part[] = {3, 0, 0, 0, 2, 0, 0, 0, 0x43, 7, 0x03};
  const CodedLines lines = DecodeCodedLines(RunCoding::kBytes, part, sizeof part, out);
  EXPECT_EQ(lines.bytes_per_line, 3u);
  EXPECT_EQ(lines.line_count, 2u);
  // Fatal, because the next check reads six bytes from the buffer.
  ASSERT_EQ(lines.decoded_size, 6u);
  EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + 6), (std::vector<uint8_t>{7, 7, 7, 7, 7, 7}));
  // Seven bytes cut the 8-byte header short, so the line count cannot be read.
  EXPECT_THROW(DecodeCodedLines(RunCoding::kBytes, part, 7, out), rx::FileReadError);
  // Zero lines: nothing to decode, nothing read.
  const uint8_t empty[] = {9, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DecodeCodedLines(RunCoding::kPixels, empty, sizeof empty, out).decoded_size, 0u);
}

}  // namespace
}  // namespace tessaril
