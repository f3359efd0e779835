// A job that asks for a preview, from job start to its printer data: the
// replay worker runs the preview first and prints the job when the user
// prints from the preview, and nothing when the user closes it.
#include <gtest/gtest.h>

#include <string>

#include "journal_writer.h"
#include "platform/testing.h"
#include "preview/tests/preview_printer_fixture.h"
#include "preview/tests/preview_script.h"
#include "replay/print_job_work.h"
#include "property_accessor.h"
#include "sample_printer.h"
#include "sorvenic_store.h"

namespace varnokel::testing {
namespace {

constexpr char kOutput[] = "C:\\OUT\\PREVIEW.PRN";
constexpr char kPictures[] = "C:\\OUT\\PICTURES";

std::string ReadAll(const std::string& path) { return platform::testing::ReadWindowsFile(path); }

class PreviewPrintTest : public PreviewPrinterFixture {
 protected:
  // The text job with the preview option (replay option 11), printed to a
  // file by the spool manager's own job start and replay worker.
  void Print(const std::string& script) {
    WritePreviewScript(script);
    CreateDirectoryA("C:\\OUT", nullptr);
    CreateDirectoryA(kPictures, nullptr);
    DeleteFileA(kOutput);
    WriteJob(samplejob::JobKind::kText,
             [](quillent::PropertyAccessor& a) { a.StoreBidiFlags(static_cast<uint16_t>(a.BidiFlags() | 0x4)); });
    ASSERT_FALSE(HasFatalFailure());
    // The job goes to a file: a name that is neither a port nor a printer.
    std::string journal = ReadAll(written_.journal);
    const std::string key = "OutputFileName=";
    const size_t at = journal.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = journal.find_first_of("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    journal.replace(at, end - at, key + kOutput);
    ASSERT_TRUE(journalwriter::WriteFile(written_.journal, journal));

    PrintJobWork print(*engine_, *channel_);
    JobController printing(samplejob::kPrinter, kOutput, *engine_, *channel_, print);
    ASSERT_TRUE(printing.valid());
    ASSERT_EQ(printing.StartJob(written_.journal.c_str()), 1);
    for (int i = 0; i < 60000 && !printing.IsJobFinished(); ++i) Sleep(1);
    stop_origin_ = printing.GetStopOrigin();
    EXPECT_EQ(printing.StartJob(nullptr), 1);
  }
  uint32_t stop_origin_ = 0;
};

TEST_F(PreviewPrintTest, ThePreviewPrintsTheJob) {
  Print(std::string("Answer=print\r\nZooms=1000\r\nOutput=") + kPictures + "\r\n");
  EXPECT_TRUE(PreviewLogHas("end print"));
  EXPECT_GT(ReadAll(kOutput).size(), 1000u) << "the job's printer data";
  const std::string picture = ReadAll(std::string(kPictures) + "\\page1-z1000" +
#ifdef _WIN32
                                      ".bmp");
  EXPECT_EQ(picture.substr(0, 2), "BM") << "the page as the preview showed it";
#else
                                      ".png");
  EXPECT_EQ(picture.substr(1, 3), "PNG") << "the page as the preview showed it";
#endif
}

TEST_F(PreviewPrintTest, ClosingThePreviewDropsTheJob) {
  Print("Answer=cancel\r\nZooms=1000\r\n");
  EXPECT_TRUE(PreviewLogHas("end close"));
  EXPECT_EQ(GetFileAttributesA(kOutput), INVALID_FILE_ATTRIBUTES) << "nothing printed";
  EXPECT_EQ(stop_origin_, kStopReplay) << "the replay worker ended the job";
}

TEST_F(PreviewPrintTest, WithoutAPreviewLibraryTheJobPrints) {
  ASSERT_EQ(sorvenic::RemoveItem(samplejob::kPrinter, kItemPreviewLibrary), ERROR_SUCCESS);
  Print("Answer=cancel\r\n");
  EXPECT_TRUE(PreviewLog().empty()) << "no preview ran";
  EXPECT_GT(ReadAll(kOutput).size(), 1000u);
}

}  // namespace
}  // namespace varnokel::testing
