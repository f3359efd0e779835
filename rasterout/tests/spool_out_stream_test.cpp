// The output stream: the exact chunks the spool-out callback receives for the
// framing cases, the engine's write function and refusals by the callback.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "raster_failure.h"
#include "spool_out_stream.h"
#include "support.h"

namespace brostain {
namespace {

using testing::Bytes;
using testing::Capture;

// One expected chunk: its size and its first bytes (the header, when framed).
struct Chunk {
  size_t size;
  Bytes head;
  size_t data_from;  // offset in the chunk of the first data byte
  size_t source_at;  // which source byte it must hold
};

struct FramingCase {
  const char* name;
  bool framed;
  std::vector<size_t> writes;  // sizes of the writes, in order
  bool control;                // then Control(9)
  bool flush;                  // then Flush()
  std::vector<Chunk> chunks;
  uint32_t used_after;
};

// Source bytes: byte i of the whole written run is (i * 7 + 3) & 0xFF, so
// that a misplaced piece shows.
uint8_t SourceByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ExactChunks) {
  const FramingCase& c = GetParam();
  Capture cap;
  SpoolOutStream s(c.framed, &Capture::Callback, &cap);
  size_t total = 0;
  for (size_t n : c.writes) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = SourceByte(total + i);
    s.Write(data.data(), data.size());
    total += n;
  }
  if (c.control) s.Control(9);
  if (c.flush) s.Flush();
  ASSERT_EQ(cap.chunks.size(), c.chunks.size());
  for (size_t i = 0; i < c.chunks.size(); ++i) {
    SCOPED_TRACE(i);
    const Chunk& e = c.chunks[i];
    const Bytes& got = cap.chunks[i];
    ASSERT_EQ(got.size(), e.size);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(e.head.size())), e.head);
    if (e.data_from < e.size) {
      EXPECT_EQ(got[e.data_from], SourceByte(e.source_at));
      EXPECT_EQ(got.back(), SourceByte(e.source_at + (e.size - e.data_from) - 1));
    }
  }
  EXPECT_EQ(s.used(), c.used_after);
}

constexpr size_t kCap = 0x7FFD;
constexpr size_t kNone = ~size_t{0};

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        // Exactly the capacity stays buffered; the flush sends header FD FF
        // (0x7FFD | 0x8000) and the bytes.
        FramingCase{"FramedCapacityThenFlush", true, {kCap}, false, true, {{0x7FFF, {0xFD, 0xFF}, 2, 0}}, 0},
        FramingCase{"FramedCapacityAlone", true, {kCap}, false, false, {}, kCap},
        // One byte more: one full buffer FD 7F + 0x7FFD bytes, 1 byte kept.
        FramingCase{"FramedCapacityPlusOne", true, {kCap + 1}, false, false, {{0x7FFF, {0xFD, 0x7F}, 2, 0}}, 1},
        // Three times the capacity: the buffer, then a 2-byte piece FD 7F and
        // a full piece straight from the source; the last capacity is kept.
        FramingCase{"FramedThreeCapacities",
                    true,
                    {3 * kCap},
                    false,
                    false,
                    {{0x7FFF, {0xFD, 0x7F}, 2, 0}, {2, {0xFD, 0x7F}, kNone, 0}, {kCap, {}, 0, kCap}},
                    kCap},
        // Unframed the capacity is the whole buffer.
        FramingCase{"UnframedCapacity", false, {0x7FFF}, false, false, {}, 0x7FFF},
        FramingCase{"UnframedCapacityPlusOne", false, {0x7FFE + 2}, false, false, {{0x7FFF, {}, 0, 0}}, 1},
        FramingCase{"UnframedThreeBuffers",
                    false,
                    {3 * 0x7FFF},
                    false,
                    false,
                    {{0x7FFF, {}, 0, 0}, {0x7FFF, {}, 0, 0x7FFF}},
                    0x7FFF},
        // The control call on an empty stream: nothing unframed, one 4-byte
        // packet 00 00 09 00 framed.
        FramingCase{"UnframedControlEmpty", false, {}, true, false, {}, 0},
        FramingCase{"FramedControlEmpty", true, {}, true, false, {{4, {0x00, 0x00, 0x09, 0x00}, kNone, 0}}, 0},
        // A control call after data flushes the tail first (header 0x8000 + 5).
        FramingCase{"FramedControlAfterData",
                    true,
                    {5},
                    true,
                    false,
                    {{7, {0x05, 0x80}, 2, 0}, {4, {0x00, 0x00, 0x09, 0x00}, kNone, 0}},
                    0},
        // Two writes that meet the capacity exactly, then one byte more.
        FramingCase{"FramedFillInTwoWrites",
                    true,
                    {0x4000, kCap - 0x4000, 1},
                    false,
                    true,
                    {{0x7FFF, {0xFD, 0x7F}, 2, 0}, {3, {0x01, 0x80}, 2, kCap}},
                    0}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

TEST(SpoolOutStream, FramedOutputParsesBackToTheSameBytes) {
  // A reader that takes a u16: 0 is a control packet, else the low 15 bits
  // are a length and bit 15 ends a flushed run.
  Capture cap;
  Bytes written;
  {
    SpoolOutStream s(true, &Capture::Callback, &cap);
    for (size_t n : {size_t{10}, size_t{70000}, size_t{1}, size_t{0x7FFD}, size_t{40000}}) {
      Bytes d(n);
      for (size_t i = 0; i < n; ++i) d[i] = SourceByte(written.size() + i);
      s.Write(d.data(), n);
      written.insert(written.end(), d.begin(), d.end());
      if (n == 1) s.Control(3);
    }
    s.Flush();
  }
  const Bytes all = cap.All();
  Bytes data;
  std::vector<int> controls;
  size_t i = 0;
  bool open_run = false;
  while (i + 2 <= all.size()) {
    const uint16_t h = static_cast<uint16_t>(all[i] | all[i + 1] << 8);
    i += 2;
    if (h == 0) {
      EXPECT_FALSE(open_run) << "a control packet inside an unfinished run";
      controls.push_back(all[i] | all[i + 1] << 8);
      i += 2;
      continue;
    }
    const size_t n = h & 0x7FFF;
    ASSERT_LE(i + n, all.size());
    data.insert(data.end(), all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i + n));
    i += n;
    open_run = (h & 0x8000) == 0;
  }
  EXPECT_EQ(i, all.size());
  EXPECT_FALSE(open_run);
  EXPECT_EQ(data, written);
  EXPECT_EQ(controls, std::vector<int>{3});
}

TEST(SpoolOutStream, RefusedBytesFailTheStreamForGood) {
  Capture cap;
  cap.fail_at = 1;
  SpoolOutStream s(true, &Capture::Callback, &cap);
  const Bytes d(10, 0xAA);
  s.Write(d.data(), d.size());
  try {
    s.Flush();
    FAIL() << "no failure";
  } catch (const RasterFailure& e) {
    EXPECT_STREQ(e.what(), "Spooler Exception");
  }
  // The printer data has a hole now: nothing further goes out, not even
  // the old buffer again.
  EXPECT_THROW(s.Flush(), RasterFailure);
  EXPECT_THROW(s.Control(4), RasterFailure);
  EXPECT_EQ(cap.calls, 1);
}

TEST(SpoolOutStream, EngineWriteCallbackAnswersInsteadOfThrowing) {
  Capture cap;
  SpoolOutStream s(false, &Capture::Callback, &cap);
  const Bytes d = {1, 2, 3};
  EXPECT_EQ(SpoolOutStream::EngineWriteCallback(d.data(), 3, 0, &s), 1);
  EXPECT_TRUE(cap.chunks.empty());
  EXPECT_EQ(SpoolOutStream::EngineWriteCallback(d.data(), 3, 1, &s), 1);
  ASSERT_EQ(cap.chunks.size(), 1u);
  EXPECT_EQ(cap.chunks[0], (Bytes{1, 2, 3, 1, 2, 3}));
  // Bad arguments and a refusing callback give 0.
  EXPECT_EQ(SpoolOutStream::EngineWriteCallback(nullptr, 3, 0, &s), 0);
  EXPECT_EQ(SpoolOutStream::EngineWriteCallback(d.data(), -1, 0, &s), 0);
  EXPECT_EQ(SpoolOutStream::EngineWriteCallback(d.data(), 3, 0, nullptr), 0);
  cap.fail_at = cap.calls + 1;
  EXPECT_EQ(SpoolOutStream::EngineWriteCallback(d.data(), 3, 1, &s), 0);
}

TEST(SpoolOutStream, NoBufferIsAnAllocationFailure) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs the platform layer's fault injection";
  platform::testing::FailAllocation(1);
  try {
    SpoolOutStream s(true, &Capture::Callback, nullptr);
    FAIL() << "no failure";
  } catch (const RasterFailure& e) {
    EXPECT_STREQ(e.what(), "Memory Allocation Exception");
  }
  platform::testing::ClearFailures();
}

}  // namespace
}  // namespace brostain
