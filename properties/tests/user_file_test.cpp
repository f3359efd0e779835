// The user file (.ucf): a new one in memory, version errors, the items, and
// saves that round-trip and never leave a torn file.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "device_data.h"
#include "fixture.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

using namespace devdata;

// The static builders lay out records in the file's own format, so a test can write one to disk,
// read it back through `UserItem` and compare every byte.
class UserFileTest : public DeviceDataTest {
 protected:
  // n = 3 settings, m = 5 papers (the small settings blob).
  void SetUp() override {
    DeviceDataTest::SetUp();
    InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  }
  // Width and length are derived from the id, so each paper has its own size: id 770 gives 1770 by
  // 2770. A query that picked the neighbouring record would return a visibly different number.
  static Bytes Paper(int16_t id, int16_t state, const char* name) {
    Bytes p(ucf::kPaperSize, 0);
    PutI16(p.data(), paper::kId, id);
    PutI32(p.data(), paper::kWidth, 1000 + id);
    PutI32(p.data(), paper::kLength, 2000 + id);
    PutI16(p.data(), ucf::kPaperUnit, 1);
    PutU16(p.data(), ucf::kPaperSourceMask, 5);
    PutI16(p.data(), ucf::kPaperValue46, 46);
    PutI16(p.data(), ucf::kPaperClass, 2);
    PutI16(p.data(), ucf::kPaperValue52, 52);
    PutI16(p.data(), ucf::kPaperState, state);
    PutText(p.data(), ucf::kPaperName, ucf::kPaperNameSize, name);
    return p;
  }
  static Bytes UserSetting(int16_t state, const char* name) {
    Bytes s = SettingsRecord(1000, 4, name);
    PutI16(s.data(), setting::kFlags68, state);
    return s;
  }
};

// The output variables start at values the queries must replace, such as -1 and "x", so a query
// that returned 1 without writing would fail the test.
TEST_F(UserFileTest, AMissingFileIsANewOneInMemory) {
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  int16_t v = -1;
  EXPECT_EQ(dd.UserItem(2, &v, 0), 1);
  EXPECT_EQ(v, 0) << "no paper in use";
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(dd.UserItem(3, &v, j), 1);
    EXPECT_EQ(v, 768 + j);
    EXPECT_EQ(dd.UserItem(9, &v, j), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(dd.UserItem(8, &v, j), 1);
    EXPECT_EQ(v, -1);
    char name[33] = "x";
    EXPECT_EQ(dd.UserItem(10, name, j), 1);
    EXPECT_STREQ(name, "");
  }
  EXPECT_FALSE(FileExists(UserFilePath())) << "written only by the first save";
  EXPECT_EQ(dd.SaveStore(0), 1);
  const Bytes file = ReadFile(UserFilePath());
  // 2 header bytes, 3 settings of 86 and 5 papers of 88 make 2 + 258 + 440 = 700 bytes. The tables
  // are saved whole, including records that were never edited.
  ASSERT_EQ(file.size(), 2u + 3 * 86 + 5 * 88);
  EXPECT_EQ(GetU16(file.data(), 0), 1024);
  // The third paper starts at 2 + 258 + 176 = 436, and its id is 768 + 2 = 770.
  EXPECT_EQ(GetI16(file.data(), 2 + 3 * 86 + 88 * 2), 770);
}

TEST_F(UserFileTest, ItemsReadTheFile) {
  WriteFile(UserFilePath(),
            modeldata::UserFile(1024, {UserSetting(2, "Mine"), UserSetting(0, "Free"), UserSetting(2, "Other")},
                                {Paper(768, 2, "Card"), Paper(769, 3, ""), Paper(770, 2, "Poster"),
                                 Paper(771, 2, "Strip"), Paper(772, 0, "")}));
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  int16_t v = 0;
  EXPECT_EQ(dd.UserItem(0, &v, 0), 1);
  EXPECT_EQ(v, 2) << "settings in use: state 2";
  EXPECT_EQ(dd.UserItem(2, &v, 0), 1);
  // Papers 768, 770 and 771 have state 2. State 3 on 769 and state 0 on 772 do not count as in
  // use.
  EXPECT_EQ(v, 3);
  struct Case {
    int item;
    int16_t expected;
  };
  // Every item is read at index 2, the "Poster" paper, so the expected values are the constants
  // that `Paper` stored, plus the id 770.
  for (Case c : {Case{3, 770}, {4, 1}, {6, 5}, {7, 2}, {8, 52}, {9, 2}, {13, 46}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(dd.UserItem(c.item, &v, 2), 1);
    EXPECT_EQ(v, c.expected);
  }
  int32_t size[2] = {};
  EXPECT_EQ(dd.UserItem(5, size, 2), 1);
  EXPECT_EQ(size[0], 1770);
  EXPECT_EQ(size[1], 2770);
  char name[33];
  EXPECT_EQ(dd.UserItem(10, name, 2), 1);
  EXPECT_STREQ(name, "Poster");
  uint8_t rec[88];
  EXPECT_EQ(dd.UserItem(12, rec, 3), 1);
  EXPECT_EQ(Bytes(rec, rec + 88), Paper(771, 2, "Strip"));
  char sname[17];
  EXPECT_EQ(dd.UserItem(14, sname, 2), 1);
  EXPECT_STREQ(sname, "Other");
  for (Case c : {Case{15, 4}, {16, 1}, {19, 0}}) {
    EXPECT_EQ(dd.UserItem(c.item, &v, 0), 1);
    EXPECT_EQ(v, c.expected) << c.item;
  }
  uint8_t srec[86];
  EXPECT_EQ(dd.UserItem(17, srec, 1), 1);
  EXPECT_EQ(Bytes(srec, srec + 86), UserSetting(0, "Free"));
  EXPECT_EQ(dd.UserItem(18, srec, 1), 1);
  // Item 18 compares the caller's buffer with a record instead of filling it. The buffer still
  // holds record 1 from item 17, so index 1 matches and index 0 does not.
  EXPECT_EQ(dd.UserItem(18, srec, 0), 0);
  uint8_t* table = nullptr;
  EXPECT_EQ(dd.UserItem(11, &table, 0), 1);
  // Item 11 hands out the address of the first paper and ignores the index, so the caller steps by
  // 88 bytes itself. The fifth record holds 768 + 4 = 772.
  EXPECT_EQ(GetI16(table, 88 * 4), 772);
  // Indices outside either table.
  for (int bad : {-1, 5, INT_MIN, INT_MAX}) {
    EXPECT_EQ(dd.UserItem(3, &v, bad), 0) << bad;
    EXPECT_EQ(dd.SetUserItem(14, &v, bad), 0) << bad;
  }
  // Index 3 is valid for the five papers but not for the three settings, so each item has to be
  // checked against its own table.
  EXPECT_EQ(dd.UserItem(14, sname, 3), 0) << "three settings records";
  EXPECT_EQ(dd.UserItem(20, &v, 0), 0);
}

TEST_F(UserFileTest, AWrongVersionShowsItsBoxAndEveryQueryAnswersZero) {
  // The only thing wrong is the version, 1000 instead of 1024. The load must stop at the header.
  Bytes file = modeldata::UserFile(1000, {}, {Paper(768, 2, "Card")});
  WriteFile(UserFilePath(), file);
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Version Error of ucf file"});
  EXPECT_EQ(dd.StoreLoaded(2), 0);
  uint8_t out[128];
  for (int item = 0; item <= 20; ++item) {
    EXPECT_EQ(dd.UserItem(item, out, 0), 0) << item;
    EXPECT_EQ(dd.SetUserItem(item, out, 0), 0) << item;
  }
  EXPECT_EQ(dd.SaveStore(0), 0) << "a file that did not load is never overwritten";
  EXPECT_EQ(ReadFile(UserFilePath()), file);
}

TEST_F(UserFileTest, AShortFileLeavesTheRestZero) {
  // The file ends after one of three settings, so the papers are not read at all. Their ids stay
  // 0, unlike a missing file, where they are numbered from 768.
  Bytes file = modeldata::UserFile(1024, {UserSetting(2, "Mine")}, {});
  WriteFile(UserFilePath(), file);
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  int16_t v = -1;
  EXPECT_EQ(dd.UserItem(0, &v, 0), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(dd.UserItem(3, &v, 0), 1);
  EXPECT_EQ(v, 0) << "the papers were not in the file";
}

// The setter items are numbered differently from the query items: the paper name is set with 13
// and read with 10, the paper id is set with 14 and read with 3.
TEST_F(UserFileTest, SettersChangeMemoryAndTheSaveRoundTrips) {
  DeviceData dd(kPrinter, kModel, 0);
  const Bytes s = UserSetting(2, "Saved");
  EXPECT_EQ(dd.SetUserItem(0, s.data(), 1), 1);
  EXPECT_EQ(dd.SetUserItem(1, "Renamed", 1), 1);
  const int16_t two = 2, seven = 7, one = 1, five = 5, m1 = -1, three = 3;
  EXPECT_EQ(dd.SetUserItem(3, &seven, 1), 1);
  // Setter items 4 and 9 change only the in-use counts in memory. The file has no place for them,
  // so the second load has to work them out from the record states.
  EXPECT_EQ(dd.SetUserItem(4, &one, 0), 1);
  const Bytes p = Paper(900, 2, "Custom");
  EXPECT_EQ(dd.SetUserItem(11, p.data(), 4), 1);
  // The empty string is a single byte, so `Set` must not read a 16-bit value from it before it
  // knows the item.
  EXPECT_EQ(dd.SetUserItem(13, "", 0), 1) << "a one-byte string";
  EXPECT_EQ(dd.SetUserItem(13, "Banner 210 x 900 mm", 0), 1);
  const int32_t size[2] = {2100, 9000};
  EXPECT_EQ(dd.SetUserItem(6, size, 0), 1);
  for (auto [item, value] : std::initializer_list<std::pair<int, const int16_t*>>{
           {5, &five}, {7, &one}, {8, &m1}, {10, &three}, {12, &two}, {14, &seven}}) {
    EXPECT_EQ(dd.SetUserItem(item, value, 0), 1) << item;
  }
  EXPECT_EQ(dd.SetUserItem(9, &two, 0), 1);
  EXPECT_EQ(dd.SetUserItem(15, &two, 0), 0) << "not an item";
  EXPECT_EQ(dd.SaveStore(0), 1);
  const Bytes saved = ReadFile(UserFilePath());

  // A second object loads from disk, so the values checked below have passed through the file and
  // do not come from the memory of the first.
  DeviceData again(kPrinter, kModel, 0);
  ASSERT_EQ(again.StoreLoaded(2), 1);
  int16_t v = 0;
  again.UserItem(0, &v, 0);
  EXPECT_EQ(v, 1) << "counted from the states";
  again.UserItem(2, &v, 0);
  // Paper 0 got state 2 through item 12 and paper 4 through the whole record of item 11. The other
  // three keep state 3, which gives 2.
  EXPECT_EQ(v, 2);
  char name[33];
  again.UserItem(10, name, 0);
  EXPECT_STREQ(name, "Banner 210 x 900 mm");
  again.UserItem(14, name, 1);
  EXPECT_STREQ(name, "Renamed");
  struct Case {
    int item;
    int16_t expected;
  };
  for (Case c : {Case{3, 7}, {4, 1}, {6, 5}, {7, 3}, {8, -1}, {9, 2}}) {
    again.UserItem(c.item, &v, 0);
    EXPECT_EQ(v, c.expected) << c.item;
  }
  int32_t got[2];
  again.UserItem(5, got, 0);
  EXPECT_EQ(got[1], 9000);
  uint8_t rec[88];
  again.UserItem(12, rec, 4);
  EXPECT_EQ(Bytes(rec, rec + 88), p);
  EXPECT_EQ(again.SaveStore(0), 1);
  EXPECT_EQ(ReadFile(UserFilePath()), saved) << "load and save change nothing";
}

}  // namespace
}  // namespace quillent::testing
