// The preview of a job as the replay worker runs it: the library found
// through driver item 24, the user's choice, the page counts the preview
// window hears, a stop while it is open, and the page selection it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_writer.h"
#include "preview/tests/preview_fixture.h"
#include "sorvenic_store.h"
#include "preview/preview_side.h"

namespace varnokel::testing {
namespace {

class PreviewRunTest : public PreviewFixture {};

std::vector<std::string> LinesStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : PreviewLog())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

TEST_F(PreviewRunTest, ALibraryThatIsMissingOrLacksAnEntryLetsTheJobPrint) {
  struct Case {
    const char* item;  // null: no item 24
    bool thread;
  };
  const Case cases[] = {
      {nullptr, false},
      {"NOSUCHPV", false},          // names no file
      {"..\\OV650PV", false},       // more than a file name: not loaded from elsewhere
      {"PreviewInitOnly", true},    // "StartPreview" missing: the thread ends at once
      {"PreviewStartOnly", true},   // "InitPreview" missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item ? c.item : "no item");
    if (c.item)
      ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemPreviewLibrary, c.item), ERROR_SUCCESS);
    else
      ASSERT_EQ(sorvenic::RemoveItem(kPrinter, kItemPreviewLibrary), ERROR_SUCCESS);
    WritePreviewScript("Answer=cancel\r\n");
    ExpectNextPreview();
    StartPreviewJob(JournalOf({"per_sheet=1\n"}));
    ASSERT_TRUE(WaitPreviewDone());
    EXPECT_TRUE(outcome_.print) << "printed as if no preview had been asked for";
    EXPECT_EQ(outcome_.result, kResultOk);
    EXPECT_EQ(thread_started_, c.thread);
    EXPECT_TRUE(PreviewLog().empty()) << "the library was never run";
    WaitFinished();
  }
}

TEST_F(PreviewRunTest, TheUsersChoiceDecidesWhetherTheJobPrints) {
  WritePreviewScript("Answer=print\r\nZooms=1000\r\n");
  StartPreviewJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_TRUE(outcome_.print);
  EXPECT_EQ(outcome_.result, kResultOk);
  EXPECT_TRUE(PreviewLogHas("end print"));
  WaitFinished();

  ExpectNextPreview();
  WritePreviewScript("Answer=cancel\r\n");
  StartPreviewJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_FALSE(outcome_.print);
  EXPECT_EQ(outcome_.result, kResultStopped) << "a preview closed without printing drops the job";
  EXPECT_TRUE(PreviewLogHas("end close"));
  WaitFinished();
  EXPECT_EQ(controller_->GetStopOrigin(), kStopReplay);
}

TEST_F(PreviewRunTest, AStopWhileThePreviewIsOpenClosesIt) {
  WritePreviewScript("Answer=wait\r\n");
  StartPreviewJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(WaitForPreviewLog("all pages known"));
  ASSERT_FALSE(preview_done_.IsSet()) << "the preview waits for its user";
  controller_->StopJob(kStopUser, 7);
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_FALSE(outcome_.print);
  EXPECT_EQ(outcome_.result, kResultOk) << "the stop is the user's, not the worker's";
  EXPECT_TRUE(PreviewLogHas("close command")) << "the window was told to close";
  EXPECT_TRUE(ended_when_run_over_) << "by the run, not by destroying the preview";
  EXPECT_TRUE(PreviewLogHas("end close")) << "the library's thread had ended when the preview was destroyed";
  WaitFinished();
  EXPECT_EQ(controller_->GetStopOrigin(), kStopUser);
}

// A stop that comes while the library still opens its window: the run ends
// at once, and the window is told to close as soon as it exists, so that
// the job does not wait for the preview's user.
TEST_F(PreviewRunTest, AStopWhileTheLibraryOpensItsWindowClosesItOnceItIsOpen) {
  const char kGo[] = "C:\\WINDOWS\\TEMP\\OV650PV.GO";
  DeleteFileA(kGo);
  WritePreviewScript(std::string("Answer=wait\r\nWaitLimit=30000\r\nInitHold=") + kGo + "\r\n");
  StartPreviewJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(WaitForPreviewLog("init waiting"));
  controller_->StopJob(kStopUser, 7);
  ASSERT_EQ(WaitForSingleObject(run_over_.handle(), 20000), WAIT_OBJECT_0) << "the run ended at the stop";
  ASSERT_TRUE(journalwriter::WriteFile(kGo, ""));
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_FALSE(outcome_.print);
  EXPECT_TRUE(PreviewLogHas("close command"));
  EXPECT_TRUE(ended_when_run_over_) << "closed once its window was there, not when the preview was destroyed";
  EXPECT_FALSE(PreviewLogHas("wait limit")) << "it did not wait for its user";
  WaitFinished();
  DeleteFileA(kGo);
}

TEST_F(PreviewRunTest, APreviewThatAnsweredButKeepsItsWindowIsNotOverYet) {
  WritePreviewScript("Answer=print\r\nZooms=1000\r\nKeepOpen=300\r\n");
  StartPreviewJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_TRUE(outcome_.print);
  EXPECT_TRUE(PreviewLogHas("end print"));
  EXPECT_FALSE(PreviewLogHas("close command")) << "the run waited for the window to go";
  WaitFinished();
}

TEST_F(PreviewRunTest, PagesBecomeKnownOneByOneWhileThePreviewIsOpen) {
  WritePreviewScript("Answer=print\r\nPages=1\r\nZooms=1000\r\n");
  // Sheet 2 is a poster of four tiles: four pages.
  const std::vector<std::string> sheets = {"per_sheet=1\n", "per_sheet=-4\nplacements=1,1,1,1\n", "per_sheet=1\n"};
  StartPreviewJob(JournalOf({sheets[0]}, false));
  ASSERT_TRUE(WaitForPreviewLog("pages 1"));
  WriteJournal(JournalOf({sheets[0], sheets[1]}, false));
  ASSERT_TRUE(WaitForPreviewLog("pages 5"));
  WriteJournal(JournalOf(sheets, true));
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_TRUE(outcome_.print);
  EXPECT_EQ(LinesStartingWith("pages "),
            (std::vector<std::string>{"pages 1", "pages 2", "pages 3", "pages 4", "pages 5", "pages 6"}))
      << "every page number once, in order";
  EXPECT_EQ(LinesStartingWith("all pages known").size(), 1u);
  WaitFinished();
}

TEST_F(PreviewRunTest, ThePageSelectionIsKeptOnlyForTheWholeJob) {
  struct Case {
    const char* script;
    bool complete;
    size_t kept;
  };
  const Case cases[] = {
      // Every page marked once the journal was seen complete: kept.
      {"Deselect=2\r\n", true, 2},
      // Fewer entries than pages.
      {"MarkPages=1\r\n", true, 0},
      // The journal was never seen complete.
      {"Deselect=2\r\nWaitForAllPages=0\r\n", false, 0},
      // Without a window the journal is never seen complete either.
      {"Deselect=2\r\nWindow=0\r\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.complete ? " complete" : " incomplete"));
    ExpectNextPreview();
    WritePreviewScript(std::string("Answer=print\r\nZooms=1000\r\n") + c.script);
    StartPreviewJob(JournalOf({"per_sheet=1\n", "per_sheet=1\n"}, c.complete));
    ASSERT_TRUE(WaitPreviewDone());
    EXPECT_TRUE(outcome_.print);
    EXPECT_TRUE(PreviewLogHas("mark 1 1 1"));
    const std::vector<PageSelection> kept = PreviewSide(*controller_).GetPageSelection();
    ASSERT_EQ(kept.size(), c.kept);
    if (c.kept == 2) {
      EXPECT_EQ(kept[0].sheet, 0);
      EXPECT_EQ(kept[0].selected, 1);
      EXPECT_EQ(kept[1].sheet, 1);
      EXPECT_EQ(kept[1].tile, 0);
      EXPECT_EQ(kept[1].selected, 0);
    }
    controller_->StopJob(kStopUser, 1);
    WaitFinished();
  }
}

TEST_F(PreviewRunTest, WithoutAWindowThePreviewEndsWhenTheLibraryReturns) {
  WritePreviewScript("Answer=cancel\r\nWindow=0\r\nZooms=1000\r\n");
  StartPreviewJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(WaitPreviewDone());
  EXPECT_FALSE(outcome_.print);
  EXPECT_EQ(outcome_.result, kResultStopped);
  EXPECT_TRUE(LinesStartingWith("pages ").empty()) << "no window, no page counts";
  EXPECT_TRUE(PreviewLogHas("end close"));
  WaitFinished();
}

TEST_F(PreviewRunTest, DestroyingAPreviewLeftOpenClosesItsWindowFirst) {
  HoldWorkers();
  WritePreviewScript("Answer=wait\r\n");
  StartJob(JournalOf({"per_sheet=1\n"}));
  ASSERT_TRUE(controller_->RefreshSheets());
  {
    PreviewSession preview(*controller_, *engine_);
    EXPECT_TRUE(preview.thread_started());
    ASSERT_TRUE(WaitForPreviewLog("start"));
    EXPECT_FALSE(preview.IsEnded());
  }  // would wait for ever if the window were not told to close
  EXPECT_TRUE(PreviewLogHas("close command"));
  release_.Set();
}

}  // namespace
}  // namespace varnokel::testing
