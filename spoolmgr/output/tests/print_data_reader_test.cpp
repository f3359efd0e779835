/*
 * Builds framed packet streams, stores them in a spool file and compares the pieces
 * PrintDataReader hands out with the ones that went in. Control packets set the class of the
 * pieces after them, and the mask given to Reset drops pieces by that class. Each reading goes
 * Open, Reset, then NextPiece until it returns null. Null means only that nothing whole can be had
 * now, so several tests drain the same reader again after the file has grown or an injected
 * failure is cleared, and join the results.
 */
#include "output/print_data_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "journal_writer.h"
#include "platform/testing.h"
#include "tests/spool_fixture.h"

namespace varnokel {
namespace {

// A packet stream as the raster-output library frames it.
struct Stream {
  std::string bytes;
  // A zero header word marks a control packet and the code follows it. A piece that is empty and
  // not last would also frame as zero, so an empty piece must be a last one.
  Stream& Control(uint16_t code) {
    Word(0);
    Word(code);
    return *this;
  }
  // The top bit of the header marks the last piece of a flush and the other 15 bits hold the
  // length: "start" as a last piece gets 0x8005. Data must therefore stay below 32768 bytes.
  Stream& Piece(const std::string& data, bool last = true) {
    Word(static_cast<uint16_t>(data.size() | (last ? 0x8000 : 0)));
    bytes += data;
    return *this;
  }
  // Low byte first: 0x8005 goes out as 05 80.
  void Word(uint16_t w) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  }
};

constexpr char kData[] = "~OV0001.001";

class PrintDataReaderTest : public testing::SpoolFixture {
 protected:
  void SetUp() override {
    SpoolFixture::SetUp();
    Write(kData, "");
  }
  // Appends while the reader has the file open, as the spool channel does.
  void Append(const std::string& bytes) {
    ASSERT_TRUE(journalwriter::AppendFile(SpoolPath(kData), bytes.data(), bytes.size()));
  }
  // Stops at a null pointer, not at a zero length, since an empty last piece is handed out too.
  // Each piece is copied before the next call, so the pointer need not outlive it.
  static std::vector<std::string> Drain(PrintDataReader& reader) {
    std::vector<std::string> pieces;
    uint32_t n = 0;
    while (const uint8_t* p = reader.NextPiece(&n)) pieces.emplace_back(reinterpret_cast<const char*>(p), n);
    return pieces;
  }
  // Replaces the data file and leaves the stream in it; the fault tests open that same file again
  // without writing it. EXPECT is used because ASSERT cannot return from a function that has a
  // result.
  std::vector<std::string> ReadAll(const std::string& stream, uint32_t mask) {
    Write(kData, stream);
    PrintDataReader reader(SpoolPath(kData));
    EXPECT_TRUE(reader.Open());
    reader.Reset(mask);
    return Drain(reader);
  }
};

using Pieces = std::vector<std::string>;

// Seven pieces in six flushes, page 1 being split over two. Page data start once with code 10 and
// once with code 4.
Stream Job() {
  Stream s;
  s.Control(9).Piece("start", true);
  s.Control(10).Piece("page1-a", false).Piece("page1-b", true).Control(3).Piece("end1");
  s.Control(4).Piece("page2").Control(3).Piece("end2");
  s.Control(1).Piece("jobend");
  return s;
}

TEST_F(PrintDataReaderTest, TheMaskDropsWholeClasses) {
  struct Case {
    uint32_t mask;
    Pieces pieces;
  } cases[] = {
      {0, {"start", "page1-a", "page1-b", "end1", "page2", "end2", "jobend"}},
      {kMaskJobStart | kMaskJobEnd, {"page1-a", "page1-b", "end1", "page2", "end2"}},
      {kMaskPageData, {"start", "end1", "end2", "jobend"}},
      {kMaskPageEnd, {"start", "page1-a", "page1-b", "page2", "jobend"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(Job().bytes, c.mask), c.pieces) << c.mask;
}

TEST_F(PrintDataReaderTest, DataBeforeTheFirstControlPacketIsJobStart) {
  Stream s;
  s.Piece("prologue").Control(10).Piece("page");
  EXPECT_EQ(ReadAll(s.bytes, kMaskJobStart), Pieces({"page"}));
}

TEST_F(PrintDataReaderTest, EveryPageDataCodeStartsPageData) {
  for (uint16_t code : {2, 4, 10, 12}) {
    SCOPED_TRACE(code);
    Stream s;
    s.Control(9).Piece("start").Control(code).Piece("page");
    // The two masks together pin the class: the first shows that the code ended job start, the
    // second that what it began is page data.
    EXPECT_EQ(ReadAll(s.bytes, kMaskJobStart), Pieces({"page"}));
    EXPECT_EQ(ReadAll(s.bytes, kMaskPageData), Pieces({"start"}));
  }
}

TEST_F(PrintDataReaderTest, AFailedSkipIsMadeAgainFromTheSameHeader) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  // Dropped pieces are skipped by moving the file's position; when a move
  // fails, the header read for it must be parsed again, not lost.
  Stream s;
  s.Control(9).Piece("start").Control(10).Piece("page1").Control(3).Piece("end").Control(10).Piece("page2");
  const Pieces expected = {"page1", "page2"};
  ASSERT_EQ(ReadAll(s.bytes, kMaskJobStart | kMaskPageEnd), expected);
  // Whichever move of the file position fails, the pieces are the same.
  for (unsigned after = 0; after < 16; ++after) {
    SCOPED_TRACE(after);
    PrintDataReader reader(SpoolPath(kData));
    ASSERT_TRUE(reader.Open());
    reader.Reset(kMaskJobStart | kMaskPageEnd);
    // Armed after Open and Reset, so that only calls made while draining can fail.
    platform::testing::FailCall("SetFilePointer", ERROR_INVALID_PARAMETER, after);
    Pieces got = Drain(reader);
    platform::testing::ClearFailures();
    Pieces rest = Drain(reader);
    // How many pieces come before the failure is left open; only the joined list must have no gap
    // and no repeat.
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(PrintDataReaderTest, AFailedReadIsMadeAgainLater) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  // A read of the data file that gives nothing (also the very first one,
  // with nothing looked back at yet) hands out nothing until it is made
  // again, and then the same pieces.
  const Pieces expected = {"start", "page1-a", "page1-b", "end1", "page2", "end2", "jobend"};
  ASSERT_EQ(ReadAll(Job().bytes, 0), expected);
  for (unsigned after = 0; after < 16; ++after) {
    SCOPED_TRACE(after);
    PrintDataReader reader(SpoolPath(kData));
    ASSERT_TRUE(reader.Open());
    reader.Reset(0);
    platform::testing::FailCall("ReadFile", ERROR_READ_FAULT, after);
    Pieces got = Drain(reader);
    platform::testing::ClearFailures();
    Pieces rest = Drain(reader);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(PrintDataReaderTest, TheFirstPieceOfAFlushDecidesForTheWholeFlush) {
  Stream s;
  // A class change between two pieces of one flush does not change the
  // decision; an unknown code changes nothing.
  s.Control(9).Piece("a", false).Control(10).Piece("b", true);
  // Code 7 leaves the job start class set by code 9, so "c" goes with that mask and stays with the
  // page data mask.
  s.Control(9).Control(7).Piece("c", true).Control(10).Piece("d");
  EXPECT_EQ(ReadAll(s.bytes, kMaskJobStart), Pieces({"d"}));
  EXPECT_EQ(ReadAll(s.bytes, kMaskPageData), Pieces({"a", "b", "c"}));
}

TEST_F(PrintDataReaderTest, AnEmptyLastPieceEndsTheFlush) {
  Stream s;
  s.Control(10).Piece("x", false).Piece("", true).Control(3).Piece("end");
  EXPECT_EQ(ReadAll(s.bytes, 0), Pieces({"x", "", "end"}));
  // Were the flush still open after the empty piece, "end" would be dropped along with "x".
  EXPECT_EQ(ReadAll(s.bytes, kMaskPageData), Pieces({"end"}));
}

TEST_F(PrintDataReaderTest, NothingUntilARecordIsWholeInTheFile) {
  const std::string whole = Job().bytes;
  const Pieces expected = ReadAll(whole, 0);
  struct Cut {
    size_t at;
    Pieces before;
  } cuts[] = {
      {0, {}},
      {1, {}},
      {3, {}},  // control code word not there yet
      {4, {}},
      {8, {}},  // "start" only partly there
      {11, {"start"}},
  };
  // Draining the cut file first shows that a partial record is not consumed. At 8 the file holds
  // the control packet, the header and "st"; at 11 the piece is whole.
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.at);
    Write(kData, whole.substr(0, c.at));
    PrintDataReader reader(SpoolPath(kData));
    ASSERT_TRUE(reader.Open());
    reader.Reset(0);
    EXPECT_EQ(Drain(reader), c.before);
    Append(whole.substr(c.at));
    Pieces rest = Drain(reader);
    Pieces all = c.before;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, expected);
  }
}

TEST_F(PrintDataReaderTest, AFileThatGrowsInAnyStepsGivesTheSamePieces) {
  Stream s = Job();
  s.Control(10).Piece(std::string(40000 % 32768, 'p'), true).Control(11).Piece("two");
  const std::string whole = s.bytes;
  for (uint32_t mask : {0u, kMaskJobStart | kMaskJobEnd, kMaskPageData}) {
    const Pieces expected = ReadAll(whole, mask);
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "mask " << mask << " seed " << seed);
      std::mt19937 random(seed);
      Write(kData, "");
      PrintDataReader reader(SpoolPath(kData));
      ASSERT_TRUE(reader.Open());
      reader.Reset(mask);
      Pieces got;
      size_t at = 0;
      while (at < whole.size()) {
        // Seed 1 grows the file byte by byte, so every record is cut at each possible place; the
        // others add 1 to 9 bytes, repeatably.
        const size_t step = seed == 1 ? 1 : 1 + random() % 9;
        const size_t n = std::min(step, whole.size() - at);
        Append(whole.substr(at, n));
        at += n;
        Pieces more = Drain(reader);
        got.insert(got.end(), more.begin(), more.end());
      }
      EXPECT_EQ(got, expected);
    }
  }
}

TEST_F(PrintDataReaderTest, OpenCloseAndReopen) {
  PrintDataReader missing(SpoolPath("~OV0009.001"));
  EXPECT_TRUE(missing.channel_loaded());
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.Close(), 0);
  // Starts at 1 to show that the failing call itself sets the length to 0.
  uint32_t n = 1;
  EXPECT_EQ(missing.NextPiece(&n), nullptr);
  EXPECT_EQ(n, 0u);

  Write(kData, Job().bytes);
  PrintDataReader reader(SpoolPath(kData));
  ASSERT_TRUE(reader.Open());
  reader.Reset(0);
  EXPECT_EQ(Drain(reader).size(), 7u);
  // The last header read is that of "jobend", 0x8006.
  EXPECT_EQ(reader.last_header() & 0x8000, 0x8000);
  EXPECT_NE(reader.Close(), 0);
  // Another copy: the same file from its first byte.
  ASSERT_TRUE(reader.Open());
  reader.Reset(kMaskJobStart);
  // One fewer than before: only "start" is of the dropped class.
  EXPECT_EQ(Drain(reader).size(), 6u);
}

}  // namespace
}  // namespace varnokel
