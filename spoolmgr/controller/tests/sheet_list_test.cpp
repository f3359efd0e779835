// The controller's sheet list over journals that grow between refreshes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "controller/tests/controller_fixture.h"
#include "platform/testing.h"

namespace varnokel::testing {
namespace {

// Runs the controller's sheet list against journals that each test writes itself, and checks the
// records, page totals and blank sheet files that come out. A test builds a journal with Sheets,
// starts a job on it, may rewrite the journal and refresh, then reads the list through View and
// the spool directory through Count. The workers are held on release_ meanwhile, so files can be
// counted before the job's end removes them. Tests that check this removal set release_ and wait
// for the finish first.
class SheetListTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    HoldWorkers();
  }
  void TearDown() override {
    // The release has to come before the wait, as held workers would keep the job from finishing.
    // A test that has already set it loses nothing by a second set.
    release_.Set();
    WaitFinished();
    ControllerFixture::TearDown();
  }

  // A journal of n sheets, each with its property file and one drawing-
  // command file that exists.
  journalwriter::Journal Sheets(int n, bool complete, const std::string& properties = "per_sheet=1\n") {
    journalwriter::Journal j = BasicJournal();
    j.sheets.clear();
    for (int i = 0; i < n; ++i) {
      const std::string p = "~OV0001.P0" + std::to_string(i), d = "~OV0001.D0" + std::to_string(i);
      // Files already there are left alone, so a longer journal for the same job keeps the earlier
      // sheets' files. It also means that new properties don't reach a property file that exists.
      // The names have two digits after the letter only up to n = 10.
      if (!Exists(p)) Write(p, properties);
      if (!Exists(d)) Write(d, "DO");
      j.sheets.push_back({p, {{d, "DIB:0,MONO:1"}}});
    }
    j.end_document = complete ? "End" : "";
    return j;
  }

  struct SheetView {
    uint32_t side;
    int files;
    bool blank0;
    int pages;
    // Not owned: it points into the controller's list and serves to tell whether a record is still
    // the same object.
    SheetRecord* record;
  };
  std::vector<SheetView> View() {
    std::vector<SheetView> out;
    // The values are copied out inside the visit, so the checks afterwards work on a snapshot.
    // IsBlank(0) is asked of every sheet, so each needs at least one file.
    controller_->VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      for (auto& s : sheets)
        out.push_back({s->side_flags(), s->file_count(), s->IsBlank(0), s->pages_per_sheet(), s.get()});
    });
    return out;
  }

  static size_t Count(const char* pattern) {
    // Counts over the whole spool directory, not by job, so files left by an earlier job would be
    // counted too.
    return platform::testing::FindWindowsFiles(std::string(kSpool) + "\\" + pattern).size();
  }
};

TEST_F(SheetListTest, JournalThatGrowsBetweenRefreshes) {
  struct Step {
    int sheets;
    bool complete;
    int known;
    bool listed_complete;
  } steps[] = {
      {0, false, 0, false}, {1, false, 1, false}, {3, false, 3, false}, {3, false, 3, false},
      {3, true, 3, true},
      // Once complete, the list is not read again.
      {5, true, 3, true},
  };
  StartJob(Sheets(0, false));
  SheetRecord* first = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.sheets << " sheets, complete " << s.complete);
    WriteJournal(Sheets(s.sheets, s.complete));
    EXPECT_EQ(controller_->RefreshSheets(), 1);
    EXPECT_EQ(controller_->GetSheetsKnown(), s.known);
    EXPECT_EQ(controller_->IsJournalComplete(), s.listed_complete);
    const std::vector<SheetView> v = View();
    ASSERT_EQ(static_cast<int>(v.size()), s.known);
    // Sheets already listed keep their records.
    if (first) {
      EXPECT_EQ(v[0].record, first);
    }
    // The first step lists no sheet, so the comparison starts with the step after the first sheet
    // appears.
    if (!v.empty()) first = v[0].record;
    EXPECT_EQ(controller_->GetTotalPages(), s.known);
  }
  const std::vector<SheetView> v = View();
  for (const SheetView& s : v) {
    EXPECT_EQ(s.side, 0u);
    EXPECT_EQ(s.files, 1);
    EXPECT_FALSE(s.blank0);
    EXPECT_TRUE(s.record->all_monochrome());
    EXPECT_FALSE(s.record->any_image());
  }
  EXPECT_EQ(Count("*.sdc"), 0u);
}

TEST_F(SheetListTest, PairedJobsOfOneToFourSheets) {
  // The blank back side comes only with an odd number of sheets above one: 3 becomes 4, while 1
  // stays 1. Bit 0x4 makes two pages a sheet and adds its flag to each side; without paired bits
  // the sides are 0.
  struct Case {
    int sheets;
    uint32_t paired_bits;
    int known;
    std::vector<uint32_t> sides;
  } cases[] = {
      {1, 0x3, 1, {kSideFront}},
      {2, 0x3, 2, {kSideFront, kSideBack}},
      {3, 0x3, 4, {kSideFront, kSideBack, kSideFront, kSideBack}},
      {4, 0x3, 4, {kSideFront, kSideBack, kSideFront, kSideBack}},
      {3, 0x7, 4,
       {kSideFront | kSideTwoPages, kSideBack | kSideTwoPages, kSideFront | kSideTwoPages,
        kSideBack | kSideTwoPages}},
      {3, 0x0, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sheets << " sheets, paired bits " << c.paired_bits);
    work_.configure = [&c](JobSetup* s) { s->paired_bits = c.paired_bits; };
    // Not complete yet: no blank back side.
    StartJob(Sheets(c.sheets, false));
    controller_->RefreshSheets();
    EXPECT_EQ(controller_->GetSheetsKnown(), c.sheets);
    EXPECT_EQ(Count("*.sdc"), 0u);
    WriteJournal(Sheets(c.sheets, true));
    controller_->RefreshSheets();
    EXPECT_EQ(controller_->GetSheetsKnown(), c.known);
    const std::vector<SheetView> v = View();
    // Must stop the test on a mismatch, since the loop indexes both vectors by the same i.
    ASSERT_EQ(v.size(), c.sides.size());
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].side, c.sides[i]) << i;
      EXPECT_EQ(v[i].pages, (c.paired_bits & 0x4) ? 2 : 1) << i;
    }
    const bool extra = c.known > c.sheets;
    EXPECT_EQ(Count("*.sdc"), extra ? 1u : 0u);
    if (extra) {
      EXPECT_TRUE(v.back().blank0);
      EXPECT_EQ(v.back().record->file_path(0).substr(v.back().record->file_path(0).size() - 4), ".sdc");
      // The blank back side reads the last sheet's properties.
      EXPECT_EQ(v.back().record->property_file(), SpoolPath("~OV0001.P0" + std::to_string(c.sheets - 1)));
    }
    // The blank back side counts as a page: 3 sheets give 4.
    EXPECT_EQ(controller_->GetTotalPages(), c.known);
    release_.Set();
    WaitFinished();
    // The event stays set until reset; without this the next case's workers would not be held.
    ResetEvent(release_.handle());
    EXPECT_EQ(Count("*.sdc"), 0u);
    EXPECT_EQ(Count("~OV0001.D0*"), 0u);
  }
}

TEST_F(SheetListTest, MissingOrForeignDrawCommandFilesBecomeBlankSheetFiles) {
  journalwriter::Journal j = Sheets(0, true);
  Write("~OV0001.P01", "per_sheet=2\n");
  Write("~OV0001.D02", "DO");
  // D01 is named but never written, and the second sheet's file lies outside the spool directory,
  // so each sheet gets one blank file: two in all.
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", "MONO:1"}, {"~OV0001.D02", "MONO:0,DIB:1"}}},
              {"~OV0001.P01", {{"..\\outside.D01", ""}}}};
  StartJob(j);
  controller_->RefreshSheets();
  const std::vector<SheetView> v = View();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].files, 2);
  EXPECT_TRUE(v[0].record->IsBlank(0));
  EXPECT_FALSE(v[0].record->IsBlank(1));
  EXPECT_EQ(v[0].record->file_path(1), SpoolPath("~OV0001.D02"));
  // The flags cover the whole sheet: the second file's MONO:0 and DIB:1 settle both.
  EXPECT_FALSE(v[0].record->all_monochrome());
  EXPECT_TRUE(v[0].record->any_image());
  EXPECT_TRUE(v[1].record->IsBlank(0));
  EXPECT_EQ(Count("*.sdc"), 2u);
  const std::string blank = v[0].record->file_path(0);
  // Read is given the bare name, so the directory is cut off the path first.
  EXPECT_EQ(Read(blank.substr(blank.find_last_of('\\') + 1)).size(), 12u);
  release_.Set();
  WaitFinished();
  EXPECT_EQ(Count("*.sdc"), 0u);
  EXPECT_FALSE(Exists("~OV0001.D02"));
}

TEST_F(SheetListTest, PostersWithEmptyPlacementsAndMoreFilesThanPages) {
  work_.configure = [](JobSetup* s) { s->copies = 2; };
  journalwriter::Journal j = Sheets(2, true, "per_sheet=-4\nplacements=1,0,1,1\n");
  // The second sheet names five files for its one page.
  j.sheets[1].draw_commands.clear();
  for (int k = 0; k < 5; ++k) {
    const std::string d = "~OV0001.E0" + std::to_string(k);
    Write(d, "DO");
    j.sheets[1].draw_commands.push_back({d, ""});
  }
  StartJob(j);
  // 3 printed tiles a sheet, 2 sheets, 2 copies.
  EXPECT_EQ(controller_->GetTotalPages(), 12);
  EXPECT_EQ(controller_->GetSheetTiles(0), 4);
  // Only sheets 0 and 1 exist; an index past the list still gets the poster's tile count.
  EXPECT_EQ(controller_->GetSheetTiles(7), 4);
  EXPECT_EQ(controller_->GetEnabledTiles(1), 3);
  // Tile 1 is the 0 in placements "1,0,1,1", which leaves 3 of the 4 enabled.
  EXPECT_EQ(controller_->IsTileEnabled(0, 1), 0);
  EXPECT_EQ(controller_->IsTileEnabled(0, 2), 1);
  const std::vector<SheetView> v = View();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].files, 5);
  // The record has to hold all five files, more than the four tiles.
  EXPECT_EQ(v[1].record->capacity(), 5);
  EXPECT_EQ(controller_->RestartPage(), 1);
  // The accepted restart adds a single page, not another copy of the sheet: 12 + 1.
  EXPECT_EQ(controller_->GetTotalPages(), 13);
}

TEST_F(SheetListTest, BlankSheetFileThatCannotBeMadeStopsTheJob) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "no fault injection on this system";
  journalwriter::Journal j = Sheets(0, true);
  Write("~OV0001.P01", "per_sheet=1\n");
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", ""}}}};
  StartJob(j);
  platform::testing::FailCall("GetTempFileNameA", ERROR_ACCESS_DENIED, 0, 1000);
  // The refresh still returns 1; the failure shows in the stop state instead.
  EXPECT_EQ(controller_->RefreshSheets(), 1);
  // Cleared before the checks and TearDown, so that the job's end runs with the real call.
  platform::testing::ClearFailures();
  EXPECT_EQ(controller_->IsStopping(), 1);
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
  EXPECT_EQ(controller_->GetStopCode(), kResultMissing);
  EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
  // The journal has its end entry, yet the list must not count as complete after the failure.
  EXPECT_FALSE(controller_->IsJournalComplete());
}

TEST_F(SheetListTest, RefreshesRacingAtCompletionAddOneBlankBackSide) {
  work_.configure = [](JobSetup* s) { s->paired_bits = 0x3; };
  StartJob(Sheets(3, true));
  Signal go;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // All four threads wait here so that their refreshes overlap. If each could complete the
      // list by itself, three sheets might gain more than one back side.
      go.Wait();
      EXPECT_EQ(controller_->RefreshSheets(), 1);
    });
  go.Set();
  for (auto& th : threads) th.join();
  EXPECT_EQ(controller_->GetSheetsKnown(), 4);
  EXPECT_EQ(View().size(), 4u);
  EXPECT_EQ(Count("*.sdc"), 1u);
}

}  // namespace
}  // namespace varnokel::testing
