// The watermark file (.wat): loading with its room, version errors, the
// items, and saves of any number of records.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "device_data.h"
#include "fixture.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

using namespace devdata;

class WatermarkFileTest : public DeviceDataTest {
 protected:
  void SetUp() override {
    DeviceDataTest::SetUp();
    InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  }
  // The second argument runs from 1 to 9 and starts over, so neighbouring records differ. It ends
  // up in the placement field: record 5 gets 1 + 5 % 9 = 6.
  static std::vector<Bytes> Records(int n) {
    std::vector<Bytes> r;
    for (int i = 0; i < n; ++i) r.push_back(WatermarkRecord(("Mark " + std::to_string(i)).c_str(), 1 + i % 9));
    return r;
  }
  // Reads one of the counts, items 0 to 3: all records, fixed ones, user ones and the room for
  // user records. The start value of -1 shows up if the query fails.
  static int16_t Count(const DeviceData& dd, int item) {
    int16_t v = -1;
    EXPECT_EQ(dd.WatermarkItem(item, &v, 0), 1);
    return v;
  }
};

TEST_F(WatermarkFileTest, LoadsFixedAndUserRecordsIntoTheirRoom) {
  // The arguments after the version are 4 fixed records, 2 user records and room for 10 user
  // records, so 6 records are read into a block that holds 14.
  WriteFile(WatermarkFilePath(), modeldata::WatermarkFile(1024, 4, 2, 10, Records(6)));
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_EQ(dd.StoreLoaded(3), 1);
  EXPECT_EQ(Count(dd, 0), 6);
  EXPECT_EQ(Count(dd, 1), 4);
  EXPECT_EQ(Count(dd, 2), 2);
  EXPECT_EQ(Count(dd, 3), 10);

  char name[33];
  EXPECT_EQ(dd.WatermarkItem(6, name, 5), 1);
  EXPECT_STREQ(name, "Mark 5");
  char path[260];
  EXPECT_EQ(dd.WatermarkItem(7, path, 5), 1);
  EXPECT_STREQ(path, "C:\\WINDOWS\\mark.bmp");
  EXPECT_EQ(dd.WatermarkItem(8, path, 5), 1);
  EXPECT_STREQ(path, "second");
  struct Case {
    int item;
    int32_t expected;
    bool wide;
  };
  // Items 9 to 11 write 32 bits and the others 16. `wide` selects an output variable of the
  // matching size, so no query writes past its target or leaves half of it unset.
  for (Case c : {Case{9, 2, true}, {10, 22, true}, {11, 0xC0, true}, {12, 280, false}, {13, 6, false},
                 {15, 50, false}, {16, 1, false}}) {
    SCOPED_TRACE(c.item);
    int32_t w = 0;
    int16_t h = 0;
    EXPECT_EQ(dd.WatermarkItem(c.item, c.wide ? static_cast<void*>(&w) : &h, 5), 1);
    EXPECT_EQ(c.wide ? w : h, c.expected);
  }
  int32_t rect[4];
  EXPECT_EQ(dd.WatermarkItem(14, rect, 0), 1);
  EXPECT_EQ(rect[3], 4000);
  uint8_t* records = nullptr;
  EXPECT_EQ(dd.WatermarkItem(5, &records, 0), 1);
  EXPECT_EQ(GetI16(records, 816 * 5 + wat::kPlacement), 6);
  // The block has room for B + C = 14 records; the 8 beyond those read are
  // zero (an address sanitizer build also sees a block that is too short).
  bool room_zero = true;
  for (size_t i = 816 * 6; i < 816 * 14; ++i) room_zero = room_zero && records[i] == 0;
  EXPECT_TRUE(room_zero) << "room for 14";
  uint8_t* header = nullptr;
  EXPECT_EQ(dd.WatermarkItem(4, &header, 0), 1);
  EXPECT_EQ(GetU32(header, wat::kRoom), 10u);
  // Index 6 lies inside the allocated block but past the records read, so the limit is the record
  // count and not the block size. Index 14 is the first one past the block itself.
  for (int bad : {6, -1, 14, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(dd.WatermarkItem(6, name, bad), 0) << "only the 6 records read";
    EXPECT_EQ(dd.WatermarkItem(14, rect, bad), 0);
  }
  EXPECT_EQ(dd.WatermarkItem(17, name, 0), 0);
}

TEST_F(WatermarkFileTest, TextFieldsWithoutTerminatorStayInTheirField) {
  Bytes r = WatermarkRecord("", 5);
  // Both fields are filled to the last byte with no NUL, so a plain string copy would run on into
  // the next field. The output buffers hold 32 and 259 characters plus the terminator that the
  // query adds.
  std::memset(r.data() + wat::kName, 'N', wat::kNameSize);
  std::memset(r.data() + wat::kPath, 'P', wat::kPathSize);
  WriteFile(WatermarkFilePath(), modeldata::WatermarkFile(1024, 1, 0, 0, {r}));
  DeviceData dd(kPrinter, kModel, 0);
  char name[33];
  EXPECT_EQ(dd.WatermarkItem(6, name, 0), 1);
  EXPECT_EQ(std::string(name), std::string(32, 'N'));
  char path[260];
  EXPECT_EQ(dd.WatermarkItem(7, path, 0), 1);
  EXPECT_EQ(std::string(path), std::string(259, 'P'));
}

// Unlike the user file, a missing watermark file does not start a new one in memory. The store
// stays unloaded, so the save is refused and creates nothing.
TEST_F(WatermarkFileTest, AMissingFileLeavesTheListUnloadedWithoutABox) {
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(dd.StoreLoaded(3), 0);
  int16_t v;
  EXPECT_EQ(dd.WatermarkItem(0, &v, 0), 0);
  EXPECT_EQ(dd.SaveStore(1), 0);
  EXPECT_FALSE(FileExists(WatermarkFilePath()));
}

TEST_F(WatermarkFileTest, BadFilesShowTheVersionBox) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // The last two cases pick counts whose 32-bit sum wraps: 0xFFFFFFF0 + 0x20 is 0x10, and 1 +
  // 0xFFFFFFFF is 0. A size check made on the wrapped sum would accept them.
  const Case cases[] = {
      {"version 1023", modeldata::WatermarkFile(1023, 1, 0, 0, Records(1))},
      {"shorter than its header", Bytes{0, 0, 0, 4, 0, 0, 1, 0}},
      {"impossible fixed count", modeldata::WatermarkFile(1024, 0xFFFFFFF0u, 0, 0x20, Records(1))},
      {"impossible room", modeldata::WatermarkFile(1024, 1, 0, 0xFFFFFFFFu, Records(1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own capture, set up before the object is constructed because loading
    // happens there. The expected count of one box therefore covers this case alone.
    platform::testing::ScopedMessageBoxCapture boxes;
    WriteFile(WatermarkFilePath(), c.file);
    DeviceData dd(kPrinter, kModel, 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Version Error of wat file");
    EXPECT_EQ(boxes.boxes()[0].caption, "UI DLL Message");
    EXPECT_EQ(dd.StoreLoaded(3), 0);
    for (int item = 0; item <= 16; ++item) {
      uint8_t out[300];
      EXPECT_EQ(dd.WatermarkItem(item, out, 0), 0) << item;
    }
  }
}

// More user watermarks than room: the records beyond the room are not read,
// and the list holds what there is room for.
TEST_F(WatermarkFileTest, UserRecordsBeyondTheRoomAreDropped) {
  // 2 fixed records and room for 1 of the 5 user records leave 3 in the list, the last of them
  // "Mark 2".
  WriteFile(WatermarkFilePath(), modeldata::WatermarkFile(1024, 2, 5, 1, Records(7)));
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_EQ(Count(dd, 2), 1);
  EXPECT_EQ(Count(dd, 0), 3);
  char name[33];
  EXPECT_EQ(dd.WatermarkItem(6, name, 2), 1);
  EXPECT_STREQ(name, "Mark 2");
  EXPECT_EQ(dd.WatermarkItem(6, name, 3), 0);
  EXPECT_EQ(dd.SaveStore(1), 1);
  // The save writes the reduced user count and only the 3 records held, so the 4 dropped ones are
  // gone from the file as well.
  EXPECT_EQ(ReadFile(WatermarkFilePath()), modeldata::WatermarkFile(1024, 2, 1, 1, Records(3)));
}

TEST_F(WatermarkFileTest, AFileShorterThanItsCountsLeavesTheRestZero) {
  // The header promises 3 records and the file holds 1. The count follows the header, so index 2
  // is accepted and reads as zeros.
  WriteFile(WatermarkFilePath(), modeldata::WatermarkFile(1024, 3, 0, 0, Records(1)));
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(3), 1);
  int16_t placement = -1;
  EXPECT_EQ(dd.WatermarkItem(13, &placement, 2), 1);
  EXPECT_EQ(placement, 0);
}

// Lists of any length are saved whole: 40 records were the old limit of a
// signed 16-bit byte count.
TEST_F(WatermarkFileTest, SavesRoundTripForEveryListLength) {
  // 40 records of 816 bytes are 32640, just under the signed 16-bit maximum of 32767, and 41 are
  // 33456, just over it. The list tests both sides of that step.
  for (int n : {1, 40, 41, 100}) {
    SCOPED_TRACE(n);
    const Bytes file = modeldata::WatermarkFile(1024, 1, static_cast<uint32_t>(n - 1), 120, Records(n));
    WriteFile(WatermarkFilePath(), file);
    {
      DeviceData dd(kPrinter, kModel, 0);
      ASSERT_EQ(Count(dd, 0), n);
      EXPECT_EQ(dd.SaveStore(1), 1);
    }
    EXPECT_EQ(ReadFile(WatermarkFilePath()), file);
    DeviceData again(kPrinter, kModel, 0);
    EXPECT_EQ(Count(again, 0), n);
    char name[33];
    EXPECT_EQ(again.WatermarkItem(6, name, n - 1), 1);
    EXPECT_EQ(std::string(name), "Mark " + std::to_string(n - 1));
  }
}

TEST_F(WatermarkFileTest, EditsReachTheFileOnlyBySaving) {
  WriteFile(WatermarkFilePath(), modeldata::WatermarkFile(1024, 2, 0, 4, Records(2)));
  DeviceData dd(kPrinter, kModel, 0);
  // `Record` returns a pointer into the list itself, so writing through it is an edit in memory.
  // It gives null for index 2 although there is room for 4 more, because only 2 records exist.
  uint8_t* rec = dd.watermarks()->Record(1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(dd.watermarks()->Record(2), nullptr);
  EXPECT_EQ(dd.watermarks()->Record(-1), nullptr);
  PutI16(rec, wat::kSizePercent, 75);
  {
    // A separate object loads what is on disk and still sees 50 while the edit to 75 exists only
    // in the first object.
    DeviceData other(kPrinter, kModel, 0);
    int16_t size = 0;
    other.WatermarkItem(15, &size, 1);
    EXPECT_EQ(size, 50);
  }
  EXPECT_EQ(dd.SaveStore(1), 1);
  DeviceData other(kPrinter, kModel, 0);
  int16_t size = 0;
  other.WatermarkItem(15, &size, 1);
  EXPECT_EQ(size, 75);
}

TEST_F(WatermarkFileTest, AFailedSaveIsReportedAndLeavesTheOldFile) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  const Bytes file = modeldata::WatermarkFile(1024, 1, 40, 40, Records(41));
  WriteFile(WatermarkFilePath(), file);
  DeviceData dd(kPrinter, kModel, 0);
  // The edit makes memory differ from the file, so a save that got through in part could not pass
  // the comparison below.
  PutI16(dd.watermarks()->Record(0), wat::kOn, 0);
  // A save writes the header and then the records. 0 makes the first write fail and 1 the second,
  // when new data has already been written.
  for (unsigned after : {0u, 1u}) {
    platform::testing::FailCall("WriteFile", ERROR_DISK_FULL, after);
    EXPECT_EQ(dd.SaveStore(1), 0);
    platform::testing::ClearFailures();
    EXPECT_EQ(ReadFile(WatermarkFilePath()), file);
  }
}

}  // namespace
}  // namespace quillent::testing
