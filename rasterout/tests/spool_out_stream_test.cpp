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

// One step of a run of stream calls: a write of `n` bytes, a flush or a
// control packet.
struct Step {
  enum Kind { kWrite, kFlush, kControl } kind;
  size_t n;
};

// The same steps on a plain stream and on a gathering one: at every flush
// and control packet (and after the streams are gone) the gathering one has
// handed over exactly the plain one's bytes, in no call larger than its
// gathering size.
TEST(GatheredSpoolOutStream, HandsOverThePlainStreamsBytes) {
  struct Run {
    const char* name;
    bool framed;
    uint32_t gather;
    std::vector<Step> steps;
  };
  using S = Step;
  const std::vector<Step> many = {{S::kWrite, 10},        {S::kWrite, 70000},  {S::kControl, 9}, {S::kWrite, 1},
                                  {S::kWrite, kCap},      {S::kFlush, 0},      {S::kFlush, 0},   {S::kWrite, 3 * kCap},
                                  {S::kWrite, 0x7FFF},    {S::kControl, 3},    {S::kWrite, 5},   {S::kWrite, 200000},
                                  {S::kWrite, 40 * kCap}, {S::kWrite, 0x10000}, {S::kControl, 4}, {S::kWrite, 123}};
  const Run runs[] = {
      {"framed, three pieces gathered", true, 3 * 0x7FFF, many},
      {"unframed, three pieces gathered", false, 3 * 0x7FFF, many},
      {"framed, a job's gathering", true, SpoolOutStream::kJobGatherSize, many},
      {"unframed, a job's gathering", false, SpoolOutStream::kJobGatherSize, many},
      {"framed, less than a piece gathered", true, 1000, many},
      {"a full buffer and a tail, then a flush", true, 3 * 0x7FFF, {{S::kWrite, kCap + 1}, {S::kWrite, kCap - 1}, {S::kFlush, 0}}},
      {"unframed control of nothing", false, 3 * 0x7FFF, {{S::kWrite, 2 * 0x7FFF}, {S::kControl, 1}}},
      {"pieces gathered when the stream goes", true, SpoolOutStream::kJobGatherSize, {{S::kWrite, 5 * kCap + 9}}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    Capture plain_cap, gathered_cap;
    size_t total = 0;
    {
      SpoolOutStream plain(r.framed, &Capture::Callback, &plain_cap);
      SpoolOutStream gathered(r.framed, &Capture::Callback, &gathered_cap, r.gather);
      for (const Step& step : r.steps) {
        switch (step.kind) {
          case Step::kWrite: {
            Bytes data(step.n);
            for (size_t i = 0; i < step.n; ++i) data[i] = SourceByte(total + i);
            total += step.n;
            plain.Write(data.data(), data.size());
            gathered.Write(data.data(), data.size());
            break;
          }
          case Step::kFlush:
            plain.Flush();
            gathered.Flush();
            EXPECT_EQ(gathered_cap.All(), plain_cap.All());
            EXPECT_EQ(gathered.gathered(), 0u);
            break;
          case Step::kControl:
            plain.Control(static_cast<uint16_t>(step.n));
            gathered.Control(static_cast<uint16_t>(step.n));
            EXPECT_EQ(gathered_cap.All(), plain_cap.All());
            EXPECT_EQ(gathered.gathered(), 0u);
            break;
        }
        EXPECT_EQ(gathered.used(), plain.used());
      }
    }
    // What the plain stream had sent when it went, the gathering one hands
    // over as it goes.
    EXPECT_EQ(gathered_cap.All(), plain_cap.All());
    EXPECT_LE(gathered_cap.chunks.size(), plain_cap.chunks.size());
    for (const Bytes& c : gathered_cap.chunks) EXPECT_LE(c.size(), std::max<size_t>(r.gather, 0x7FFF));
  }
}

// Ten writes of the framed capacity: nine full buffers gathered, then the
// flush's piece (FD FF) with them in one call of 10 x 0x7FFF bytes. Forty:
// 32 pieces go out when the 33rd comes, seven stay gathered.
TEST(GatheredSpoolOutStream, PiecesGoOutTogether) {
  const Bytes piece(kCap, 0x11);
  {
    Capture cap;
    SpoolOutStream s(true, &Capture::Callback, &cap, SpoolOutStream::kJobGatherSize);
    for (int i = 0; i < 10; ++i) s.Write(piece.data(), piece.size());
    EXPECT_EQ(cap.calls, 0);
    EXPECT_EQ(s.gathered(), 9u * 0x7FFF);
    s.Flush();
    ASSERT_EQ(cap.chunks.size(), 1u);
    ASSERT_EQ(cap.chunks[0].size(), 10u * 0x7FFF);
    EXPECT_EQ(cap.chunks[0][0], 0xFD);
    EXPECT_EQ(cap.chunks[0][1], 0x7F);
    EXPECT_EQ(cap.chunks[0][9 * 0x7FFF], 0xFD);
    EXPECT_EQ(cap.chunks[0][9 * 0x7FFF + 1], 0xFF);
  }
  {
    Capture cap;
    SpoolOutStream s(true, &Capture::Callback, &cap, SpoolOutStream::kJobGatherSize);
    for (int i = 0; i < 40; ++i) s.Write(piece.data(), piece.size());
    ASSERT_EQ(cap.chunks.size(), 1u);
    EXPECT_EQ(cap.chunks[0].size(), 32u * 0x7FFF);
    EXPECT_EQ(s.gathered(), 7u * 0x7FFF);
    EXPECT_EQ(s.used(), kCap);
  }
}

// A spool-out callback that refuses the call numbered `refuse` (from 1) and
// notes how many bytes each call offered.
struct Offered {
  int refuse = 0;
  std::vector<size_t> lengths;
  static int WINAPI Callback(void* context, const void*, DWORD length) {
    auto* o = static_cast<Offered*>(context);
    o->lengths.push_back(length);
    return static_cast<int>(o->lengths.size()) == o->refuse ? 0 : 1;
  }
};

// Gathered pieces the port refuses: the failure is reported by the flush
// that hands them over (the page's or the job's end), that one call
// offered every byte written before it, and the stream stays failed (no
// piece goes twice, nothing after the hole).
TEST(GatheredSpoolOutStream, ARefusedHandOverIsReportedByTheFlush) {
  for (const int refuse : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "call " << refuse << " refused");
    Offered port;
    port.refuse = refuse;
    SpoolOutStream s(true, &Offered::Callback, &port, 4 * 0x7FFF);
    const Bytes d(kCap, 0x22);
    // Five pieces: four gathered go out when the fifth comes.
    bool thrown = false;
    try {
      for (int i = 0; i < 6; ++i) s.Write(d.data(), d.size());
    } catch (const RasterFailure& e) {
      EXPECT_STREQ(e.what(), "Spooler Exception");
      thrown = true;
    }
    EXPECT_EQ(thrown, refuse == 1);
    if (refuse == 2) {
      try {
        s.Flush();
        FAIL() << "no failure";
      } catch (const RasterFailure& e) {
        EXPECT_STREQ(e.what(), "Spooler Exception");
      }
      EXPECT_EQ(port.lengths, (std::vector<size_t>{4 * 0x7FFF, 2 * 0x7FFF}));
    } else {
      EXPECT_EQ(port.lengths, (std::vector<size_t>{4 * 0x7FFF}));
    }
    const size_t calls = port.lengths.size();
    EXPECT_THROW(s.Flush(), RasterFailure);
    EXPECT_THROW(s.Control(4), RasterFailure);
    EXPECT_THROW(s.Write(d.data(), d.size()), RasterFailure);
    EXPECT_EQ(port.lengths.size(), calls);
  }
}

// Discarding hands over what was gathered before it, and nothing after.
TEST(GatheredSpoolOutStream, DiscardHandsOverWhatCameBefore) {
  Capture cap;
  SpoolOutStream s(false, &Capture::Callback, &cap, SpoolOutStream::kJobGatherSize);
  const Bytes d(3 * 0x7FFF + 5, 0x33);
  s.Write(d.data(), d.size());
  EXPECT_EQ(cap.calls, 0);
  s.Discard();
  ASSERT_EQ(cap.chunks.size(), 1u);
  EXPECT_EQ(cap.chunks[0].size(), 3u * 0x7FFF);
  EXPECT_THROW(s.Write(d.data(), d.size()), RasterFailure);
  EXPECT_EQ(cap.calls, 1);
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
