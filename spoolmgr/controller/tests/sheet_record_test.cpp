// Sheet records: the blank sheet file, sheet data file names and their
// release, tiles from the property file, the record's capacity, page
// sources and when the sheet's files are deleted.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/replay_fixture.h"
#include "controller/sheet_record.h"
#include "base/ui_text.h"

namespace varnokel::testing {
namespace {

std::vector<std::string>& Released() {
  static std::vector<std::string> names;
  return names;
}
void RecordRelease(const char* path) { Released().push_back(path); }

std::vector<std::string> SpoolFiles(const char* pattern) {
  return platform::testing::FindWindowsFiles(std::string(kSpool) + "\\" + pattern);
}

class SheetRecordTest : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    Released().clear();
    job_ = NewReplayJob();
    ASSERT_NE(job_, nullptr);
  }
  void TearDown() override {
    engine_->CloseJob(job_);
    ReplayFixture::TearDown();
  }
  SheetRecordArgs Args(const std::string& properties = std::string()) {
    SheetRecordArgs a;
    a.engine = engine_.get();
    a.properties = properties_.get();
    a.replay_job = job_;
    a.property_file = properties.empty() ? std::string() : SpoolPath(properties);
    return a;
  }
  HREPLAYJOB job_ = nullptr;
};

TEST_F(SheetRecordTest, BlankSheetFileIsTwelveHeaderBytesUnderANewSdcName) {
  std::string path;
  ASSERT_TRUE(WriteBlankSheetFile(kSpool, &path));
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  EXPECT_EQ(path.substr(0, path.find_last_of('\\')), kSpool);
  EXPECT_EQ(name.substr(0, 3), "~OV");
  EXPECT_EQ(name.substr(name.size() - 4), ".sdc");
  // "DO", header size 12, versions 0x0310 and 0x0500, release flag and use count 0.
  const std::string expected("DO\x0c\x00\x10\x03\x00\x05\x00\x00\x00\x00", 12);
  EXPECT_EQ(Read(name), expected);
  // The temporary name the system made is gone; a second file gets another name.
  EXPECT_TRUE(SpoolFiles("*.TMP").empty());
  std::string second;
  ASSERT_TRUE(WriteBlankSheetFile(kSpool, &second));
  EXPECT_NE(second, path);
}

TEST_F(SheetRecordTest, BlankSheetFileGivesUpAfterItsTries) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "no fault injection on this system";
  std::string path;
  // Three failed creations, then one that works.
  platform::testing::FailCall("CreateFileA", ERROR_ACCESS_DENIED, 0, 3);
  EXPECT_TRUE(WriteBlankSheetFile(kSpool, &path, 4));
  platform::testing::ClearFailures();
  EXPECT_TRUE(SpoolFiles("*.TMP").empty());
  EXPECT_EQ(SpoolFiles("*.sdc").size(), 1u);

  platform::testing::FailCall("CreateFileA", ERROR_ACCESS_DENIED, 0, 1000);
  path.clear();
  EXPECT_FALSE(WriteBlankSheetFile(kSpool, &path));
  platform::testing::ClearFailures();
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(SpoolFiles("*.TMP").empty());
  EXPECT_EQ(SpoolFiles("*.sdc").size(), 1u);
}

TEST_F(SheetRecordTest, SheetDataFileNamesAndTheirRelease) {
  {
    SheetRecord sheet(Args(), RecordRelease);
    EXPECT_EQ(sheet.SheetDataFile(0), "");  // no file: no base name
    ASSERT_TRUE(sheet.AddFile("C:\\SPOOL\\~OV12.SDC", false));
    EXPECT_EQ(sheet.base_name(), "C:\\SPOOL\\~OV12");
    EXPECT_EQ(sheet.SheetDataFile(0), "C:\\SPOOL\\~OV12.prn");
    EXPECT_EQ(sheet.SheetDataFile(1), "C:\\SPOOL\\~OV12.001");
    EXPECT_EQ(sheet.SheetDataFile(2), "C:\\SPOOL\\~OV12.002");
    EXPECT_EQ(sheet.SheetDataFile(57), "C:\\SPOOL\\~OV12.057");
    EXPECT_EQ(sheet.SheetDataFile(999), "C:\\SPOOL\\~OV12.999");
    EXPECT_EQ(sheet.SheetDataFile(1000), "");
    EXPECT_EQ(sheet.SheetDataFile(-1), "");
    EXPECT_EQ(sheet.highest_copy_index(), 999);
  }
  ASSERT_EQ(Released().size(), 1000u);
  EXPECT_EQ(Released()[0], "C:\\SPOOL\\~OV12.prn");
  EXPECT_EQ(Released()[999], "C:\\SPOOL\\~OV12.999");

  Released().clear();
  {
    SheetRecord sheet(Args(), RecordRelease);
    sheet.AddFile("C:\\SPOOL\\~OV12.SDC", false);
    sheet.SheetDataFile(2);
    sheet.SheetDataFile(1);
  }
  EXPECT_EQ(Released(), (std::vector<std::string>{"C:\\SPOOL\\~OV12.prn", "C:\\SPOOL\\~OV12.001",
                                                   "C:\\SPOOL\\~OV12.002"}));
}

TEST_F(SheetRecordTest, PagesAndTilesComeFromThePropertyFile) {
  struct Case {
    const char* properties;
    uint32_t side;
    int pages, tiles, enabled;
    std::vector<int> disabled;
  } cases[] = {
      {"per_sheet=1\n", 0, 1, 1, 1, {}},
      {"per_sheet=4\n", 0, 4, 1, 1, {}},
      {"per_sheet=-4\nplacements=1,0,1,1\n", 0, 1, 4, 3, {1}},
      {"per_sheet=-9\nplacements=0,1,1,1,1,1,1,1,0\n", 0, 1, 9, 7, {0, 8}},
      // No more tiles than the 25 placements the answer holds; this library
      // answers nothing into a buffer of 25 for 30, so none is enabled.
      {"per_sheet=-30\nplacements=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n", 0, 1, 25, 0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
      {"per_sheet=0\n", 0, 1, 1, 1, {}},
      {"per_sheet=1\n", kSideTwoPages | kSideFront, 2, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    WriteProperties("~OV0001.P01", c.properties);
    SheetRecordArgs a = Args("~OV0001.P01");
    a.side_flags = c.side;
    SheetRecord sheet(a);
    EXPECT_EQ(sheet.pages_per_sheet(), c.pages);
    EXPECT_EQ(sheet.tiles(), c.tiles);
    EXPECT_EQ(sheet.enabled_tiles(), c.enabled);
    EXPECT_EQ(sheet.tile_slot_count(), c.tiles);
    for (int t = 0; t < c.tiles; ++t) {
      const bool disabled = std::find(c.disabled.begin(), c.disabled.end(), t) != c.disabled.end();
      EXPECT_EQ(sheet.IsTileEnabled(t), !disabled) << t;
    }
    EXPECT_FALSE(sheet.IsTileEnabled(c.tiles));
    EXPECT_EQ(sheet.capacity(), c.pages);
  }
  // The property file goes with the last record that names it.
  EXPECT_FALSE(Exists("~OV0001.P01"));
}

TEST_F(SheetRecordTest, RecordHoldsEveryFileTheJournalNamesAndNoMore) {
  // One page per sheet, but six drawing-command files named.
  SheetRecordArgs a = Args();
  a.files_named = 6;
  SheetRecord sheet(a);
  EXPECT_EQ(sheet.capacity(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sheet.AddFile(SpoolPath("~OV0001.D0" + std::to_string(i)), i == 3)) << i;
  EXPECT_FALSE(sheet.AddFile(SpoolPath("~OV0001.D06"), false));
  EXPECT_EQ(sheet.file_count(), 6);
  EXPECT_TRUE(sheet.IsBlank(3));
  EXPECT_FALSE(sheet.IsBlank(2));
  EXPECT_TRUE(sheet.IsBlank(6));
}

TEST_F(SheetRecordTest, PageSourcesOpenOnceAndMissingFilesAreEmptyPages) {
  Write("~OV0001.D01", std::string("DO\x0c\x00\x10\x03\x00\x05\x00\x00\x00\x00", 12));
  WriteProperties("~OV0001.P01", "per_sheet=4\n");
  {
    SheetRecord sheet(Args("~OV0001.P01"));
    sheet.AddFile(SpoolPath("~OV0001.D01"), false);
    sheet.AddFile(SpoolPath("~OV0001.D02"), false);  // not there: the engine cannot open it
    sheet.AddFile(SpoolPath("~OV0001.D01"), true);   // blank: never opened
    Write("~OV0001.D03", "XX");                        // damaged: the engine cannot read it
    sheet.AddFile(SpoolPath("~OV0001.D03"), false);
    HREPLAYSOURCE sources[4] = {};
    std::vector<std::string> unopened;
    ASSERT_EQ(sheet.GetPageSources(sources, 4, &unopened), 1);
    for (HREPLAYSOURCE s : sources) EXPECT_NE(s, nullptr);
    EXPECT_EQ(calls_->sources_with_path, 1);
    EXPECT_EQ(calls_->sources_without_path, 3);  // the missing, the blank and the damaged
    // Each file drawn as an empty page says why.
    EXPECT_EQ(unopened, (std::vector<std::string>{SystemErrorText(ERROR_FILE_NOT_FOUND, SpoolPath("~OV0001.D02")),
                                                  SystemErrorText(ERROR_INVALID_DATA, SpoolPath("~OV0001.D03"))}));
    HREPLAYSOURCE again[4] = {};
    ASSERT_EQ(sheet.GetPageSources(again, 4), 1);
    EXPECT_EQ(std::vector<HREPLAYSOURCE>(again, again + 4), std::vector<HREPLAYSOURCE>(sources, sources + 4));
    EXPECT_EQ(calls_->sources_with_path + calls_->sources_without_path, 4);
  }
  EXPECT_EQ(calls_->sources_closed, 4);
  EXPECT_FALSE(Exists("~OV0001.D01"));
}

// The sides done with a sheet: the replay side's last use closes its page
// sources, the output side's hands its sheet data files back, and neither
// deletes a drawing-command file. Those go with the record (the job printed
// or was cancelled), or stay when the record forgets them (its printing
// failed: the job is printed again from its start); a blank sheet file,
// which no journal names, goes either way.
TEST_F(SheetRecordTest, TheSidesDoneCloseAndReleaseAndTheFilesGoWithTheRecord) {
  struct Case {
    bool replay_first;
    bool forget;  // the job's printing failed
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "replay first " << c.replay_first << ", forgotten " << c.forget);
    Released().clear();
    calls_->sources_closed = 0;
    Write("~OV0001.D01", "DO");
    std::string blank;
    ASSERT_TRUE(WriteBlankSheetFile(kSpool, &blank));
    SheetRecordArgs a = Args();
    a.files_named = 2;
    {
      SheetRecord sheet(a, RecordRelease);
      sheet.AddFile(SpoolPath("~OV0001.D01"), false);
      sheet.AddFile(blank, true);
      sheet.SheetDataFile(1);
      HREPLAYSOURCE sources[2] = {};
      ASSERT_EQ(sheet.GetPageSources(sources, 2), 1);
      auto replay = [&] {
        sheet.ReplaySideDone();
        EXPECT_EQ(calls_->sources_closed, 2) << "the page sources close with the replay side's last use";
        EXPECT_EQ(sheet.GetPageSources(sources, 2), 0);
      };
      auto output = [&] {
        const size_t before = Released().size();
        sheet.OutputSideDone();
        EXPECT_EQ(Released().size(), before + 2) << "copies 0 and 1 handed back";
      };
      if (c.replay_first) {
        replay();
        EXPECT_TRUE(Released().empty());
        output();
      } else {
        output();
        EXPECT_EQ(calls_->sources_closed, 0);
        replay();
      }
      EXPECT_TRUE(Exists("~OV0001.D01")) << "both sides are done, the record lives on";
      EXPECT_NE(GetFileAttributesA(blank.c_str()), INVALID_FILE_ATTRIBUTES);
      // Further calls change nothing.
      sheet.ReplaySideDone();
      sheet.OutputSideDone();
      EXPECT_EQ(Released().size(), 2u);
      EXPECT_EQ(calls_->sources_closed, 2);
      if (c.forget) sheet.ForgetJournalFiles();
    }
    EXPECT_EQ(Exists("~OV0001.D01"), c.forget);
    EXPECT_EQ(GetFileAttributesA(blank.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(calls_->sources_closed, 2) << "nothing is closed twice";
  }
}

TEST_F(SheetRecordTest, ReplayUsesCountThePasses) {
  Write("~OV0001.D01", "DO");
  SheetRecordArgs a = Args();
  a.replay_uses = 3;
  a.output_uses = 0;
  {
    SheetRecord sheet(a, RecordRelease);
    sheet.AddFile(SpoolPath("~OV0001.D01"), false);
    HREPLAYSOURCE source = nullptr;
    ASSERT_EQ(sheet.GetPageSources(&source, 1), 1);
    sheet.ReplaySideDone();
    sheet.ReplaySideDone();
    EXPECT_EQ(calls_->sources_closed, 0);
    EXPECT_EQ(sheet.replay_uses_left(), 1u);
    sheet.ReplaySideDone();
    EXPECT_EQ(calls_->sources_closed, 1);
    EXPECT_EQ(sheet.replay_uses_left(), 0u);
    EXPECT_TRUE(Exists("~OV0001.D01"));
  }
  EXPECT_FALSE(Exists("~OV0001.D01"));
}

}  // namespace
}  // namespace varnokel::testing
