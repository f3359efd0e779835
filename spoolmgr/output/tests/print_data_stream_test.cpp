// Printer data as the raster-output library's stream frames it, read back by
// the print-data record reader while the file grows callback by callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "journal_writer.h"
#include "output/print_data_reader.h"
#include "tests/spool_fixture.h"
#include "spool_out_stream.h"

namespace varnokel {
namespace {

constexpr char kData[] = "~OV0002.001";

struct Sink {
  std::string path;
  PrintDataReader* reader = nullptr;
  std::string delivered;  // what the reader handed out while the file grew
};

// Appends first and reads second, so the reader sees the file after each growth step; the result
// tells the stream only whether the append worked.
int WINAPI AppendAndRead(void* context, const void* bytes, DWORD length) {
  auto* sink = static_cast<Sink*>(context);
  const bool ok = journalwriter::AppendFile(sink->path, bytes, length);
  if (sink->reader) {
    // A null piece means nothing more can be read yet, not that the data has ended: the next
    // callback carries on from there.
    uint32_t n = 0;
    while (const uint8_t* p = sink->reader->NextPiece(&n)) sink->delivered.append(reinterpret_cast<const char*>(p), n);
  }
  return ok;
}

class PrintDataStreamTest : public testing::SpoolFixture {};

TEST_F(PrintDataStreamTest, TheRasterOutputStreamReadsBackClassByClass) {
  std::string page(100000, '\0');  // more than one buffer: full pieces and a flushed tail
  // As 7 is odd, the low byte takes all 256 values before it repeats, so pieces lost or swapped
  // seldom go unnoticed.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 7 + 1);
  struct Case {
    // A set bit holds its class back; 0 lets everything through.
    uint32_t mask;
    std::string expected;
  } cases[] = {
      {0, "JOBSTART" + page + "PAGEEND" + "JOBEND"},
      {kMaskJobStart | kMaskJobEnd, page + "PAGEEND"},
      {kMaskPageData, "JOBSTART" + std::string("PAGEEND") + "JOBEND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Write(kData, "");
    Sink sink;
    sink.path = SpoolPath(kData);
    PrintDataReader reader(sink.path);
    ASSERT_TRUE(reader.Open());
    reader.Reset(c.mask);
    sink.reader = &reader;
    {
      // The stream's scope ends before the checks, while the sink and reader its callback uses
      // still live.
      brostain::SpoolOutStream stream(true, AppendAndRead, &sink);
      stream.Control(brostain::kControlJobStartBegin);
      stream.Write("JOBSTART", 8);
      stream.Control(brostain::kControlJobStartDone);
      // 33 writes of 3000 bytes, then one of 1000.
      for (size_t at = 0; at < page.size(); at += 3000) {
        stream.Write(page.data() + at, std::min<size_t>(3000, page.size() - at));
      }
      stream.Control(brostain::kControlPageEndBegin);
      stream.Write("PAGEEND", 7);
      stream.Control(brostain::kControlPageEndDone);
      stream.Control(brostain::kControlJobEndBegin);
      stream.Write("JOBEND", 6);
      stream.Control(brostain::kControlJobEndDone);
    }
    EXPECT_EQ(sink.delivered.size(), c.expected.size());
    // Compared as a bool, so that a mismatch doesn't print 100000 binary bytes.
    EXPECT_TRUE(sink.delivered == c.expected);
    EXPECT_EQ(reader.NextPiece(nullptr), nullptr);
  }
}

}  // namespace
}  // namespace varnokel
