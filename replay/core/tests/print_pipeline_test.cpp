// A sheet through the real modules: the replay engine draws it band by band,
// the raster-output library turns the bands into printer data, and the spool
// channel captures it; decoded back into ink planes, it is the sheet drawn.
#include <gtest/gtest.h>

#include "print_fixture.h"
#include "status.h"

namespace tessaril::testing {
namespace {

namespace sw = spoolwriter;

constexpr uint32_t kBlackness = 0x00000042;

sw::PatBltCall Black(int16_t x, int16_t y, int16_t w, int16_t h) {
  sw::PatBltCall c;
  c.x = x, c.y = y, c.width = w, c.height = h, c.rop3 = kBlackness;
  return c;
}

// Inked dots of all planes in a rectangle of the page.
int InkedIn(const rasterdecode::DecodedPage& page, int x0, int y0, int x1, int y1) {
  int inked = 0;
  for (int y = std::max(0, y0); y < std::min(page.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(page.width, x1); ++x)
      for (int p = 0; p < page.planes; ++p) inked += page.DotAt(p, x, y) != 0;
  return inked;
}

class PrintPipeline : public PrintFixture {};

TEST_F(PrintPipeline, ASheetDrawnLandsAsPrinterDataInTheChannel) {
  HGLOBAL properties = Properties();
  ASSERT_NE(properties, nullptr);
  sw::DrawCommandWriter sheet;
  sheet.PatBlt(Black(100, 120, 200, 80));
  sheet.End();
  const std::string path = SaveSheet(sheet);

  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr) << ReplayGetLastStatus(engine_);
  HREPLAYSOURCE source = ReplayOpenJournal(job, path.c_str());
  ASSERT_NE(source, nullptr) << ReplayGetLastStatus(engine_);
  const ReplayDocInfo info{sizeof(ReplayDocInfo), "Sheet 1", nullptr, "RAW", 0};
  ASSERT_EQ(ReplayCreateDoc(job, properties, kReplayPrintDocument, &info, nullptr), 1) << ReplayGetLastStatus(engine_);
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job, &source, 1, &select), 1) << ReplayGetLastStatus(engine_);
  EXPECT_EQ(ReplayDrawSheet(job, nullptr, nullptr), 1) << ReplayGetLastStatus(engine_);
  EXPECT_EQ(ReplayPostDrawSheet(job), 1);
  EXPECT_EQ(ReplayCloseDoc(job), 1) << ReplayGetLastStatus(engine_);
  EXPECT_EQ(ReplayCloseJournal(source), 1);
  EXPECT_EQ(ReplayCloseJob(job), 1);

  const auto documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_TRUE(documents[0].ended);
  EXPECT_EQ(documents[0].name, "Sheet 1");
  EXPECT_EQ(documents[0].datatype, "RAW");
  EXPECT_GT(documents[0].bytes, 0u);
  const rasterdecode::DecodedStream stream = Decode(documents[0]);
  ASSERT_EQ(stream.pages.size(), 1u);
  const rasterdecode::DecodedPage& page = stream.pages[0];
  // The sample model's default page: one ink at the sheet's own 360 dpi, so
  // a journal pixel is a dot. The black rectangle is solid ink, and there is
  // no ink anywhere else.
  ASSERT_EQ(page.planes, 1);
  EXPECT_EQ(page.x_dpi, 360);
  EXPECT_EQ(InkedIn(page, 100, 120, 300, 200), 200 * 80);
  EXPECT_EQ(InkedIn(page, 0, 0, page.width, page.height), 200 * 80);
}

}  // namespace
}  // namespace tessaril::testing
