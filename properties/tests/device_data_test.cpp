// The device data store: loading the two blobs, their boxes, and the
// numbered queries with their index checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "device_data.h"
#include "fixture.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

using namespace devdata;

// DeviceData loads its stores in the constructor, so a test has to install the blobs and set the
// flag first. Later changes need a new DeviceData to be seen.
class DeviceDataStore : public DeviceDataTest {};

TEST_F(DeviceDataStore, SettingsCountsAndItems) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_EQ(dd.StoreLoaded(0), 1);
  struct Case {
    int item;
    int16_t expected;
  };
  // Items 0 to 4 answer the five counts as the blob stores them, and the others answer sums of
  // them: item 5 is 2 + 1 + 0 + 3 = 6.
  for (Case c : {Case{0, 2}, {1, 1}, {2, 0}, {3, 3}, {4, 5}, {5, 6}, {6, 3}, {20, 3}, {19, 3}, {24, 3}}) {
    SCOPED_TRACE(c.item);
    int16_t v = -1;
    EXPECT_EQ(dd.SettingsItem(c.item, &v, 0), 1);
    EXPECT_EQ(v, c.expected);
  }
  // The room for user records comes from the blob too, as its fourth and fifth counts, 3 and 5.
  EXPECT_EQ(dd.user_settings_slots(), 3);
  EXPECT_EQ(dd.user_paper_slots(), 5);

  // Record fields of record 1 (id 1, kind 101, quality 2, mode 1).
  for (auto [item, expected] : std::initializer_list<std::pair<int, int16_t>>{
           {7, 1}, {23, 101}, {8, 2}, {10, 1}, {12, 1}, {13, 2}}) {
    SCOPED_TRACE(item);
    int16_t v = -1;
    EXPECT_EQ(dd.SettingsItem(item, &v, 1), 1);
    EXPECT_EQ(v, expected);
  }
  int32_t flag = 0;
  EXPECT_EQ(dd.SettingsItem(14, &flag, 1), 1);
  EXPECT_EQ(flag, 0x12345678);
  // Flag items work without an out pointer, because the answer is the return value. It is the
  // masked bit, here 2, so callers must test for nonzero and not for 1.
  EXPECT_EQ(dd.SettingsItem(17, nullptr, 1), 2) << "bit 1 of byte 68, the bit itself";
  EXPECT_EQ(dd.SettingsItem(18, nullptr, 1), 1) << "bit 0 of byte 14";

  char name[17];
  // The buffer is one byte longer than the 16 characters of the name. The fill of x makes the
  // comparison fail if the end is not written.
  std::memset(name, 'x', sizeof(name));
  EXPECT_EQ(dd.SettingsItem(16, name, 2), 1);
  EXPECT_STREQ(name, "SixteenCharsName") << "a name filling its field still ends";

  uint8_t rec[86];
  EXPECT_EQ(dd.SettingsItem(21, rec, 0), 1);
  EXPECT_EQ(std::memcmp(rec, SettingsRecord(0, 0, "First").data(), 86), 0);
  EXPECT_EQ(dd.SettingsItem(22, rec, 0), 1);
  EXPECT_EQ(dd.SettingsItem(22, rec, 1), 0);
  // Item 25 writes an address into out, not record data. The records lie 86 bytes apart, so table
  // + 86 is record 1.
  uint8_t* table = nullptr;
  EXPECT_EQ(dd.SettingsItem(25, &table, 0), 1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::memcmp(table + 86, SettingsRecord(1, 1, "Second").data(), 86), 0);

  // The table holds A+B+C+D = 6 records; the user part (3-5) is zero.
  int16_t v = -1;
  EXPECT_EQ(dd.SettingsItem(10, &v, 5), 1);
  EXPECT_EQ(v, 0);
  // 6 is the first index after the table's 0 to 5. The extreme values also need a check on the
  // index itself, since multiplying them by the 86-byte record size would overflow an int.
  for (int bad : {6, -1, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(bad);
    v = 77;
    EXPECT_EQ(dd.SettingsItem(10, &v, bad), 0);
    EXPECT_EQ(v, 77) << "out untouched";
    EXPECT_EQ(dd.SettingsItem(21, rec, bad), 0);
  }
  EXPECT_EQ(dd.SettingsItem(28, &v, 0), 0) << "not an item";
}

TEST_F(DeviceDataStore, SumsOfTheGroupCountsWithGroupC) {
  // A = 2, B = 1, C = 2, D = 3: A+B = 3, A+B+C = 5, A+B+C+D = 8. The five
  // records of groups A to C come from the blob, the user part is zero.
  const uint16_t counts[5] = {2, 1, 2, 3, 5};
  InstallBlobs(modeldata::SettingsBlob(1024, counts,
                                       {SettingsRecord(0, 10, "A0"), SettingsRecord(1, 11, "A1"),
                                        SettingsRecord(2, 12, "B0"), SettingsRecord(3, 13, "C0"),
                                        SettingsRecord(4, 14, "C1")}),
               SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(0), 1);
  struct Case {
    int item;
    int16_t expected;
  };
  // The small blob has no group C, so there A+B and A+B+C are both 3. Here C is 2 and separates
  // them: items 6 and 20 answer 5, while items 19 and 24 stay at 3.
  for (Case c : {Case{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 8}, {6, 5}, {20, 5}, {19, 3}, {24, 3}}) {
    SCOPED_TRACE(c.item);
    int16_t v = -1;
    EXPECT_EQ(dd.SettingsItem(c.item, &v, 0), 1);
    EXPECT_EQ(v, c.expected);
  }
  int16_t mode = -1;
  EXPECT_EQ(dd.SettingsItem(10, &mode, 4), 1);
  EXPECT_EQ(mode, 14) << "the last record of group C";
  EXPECT_EQ(dd.SettingsItem(10, &mode, 5), 1);
  EXPECT_EQ(mode, 0) << "the first user record";
  // Eight records give the indices 0 to 7, so 7 is the last user record and 8 the first index
  // refused.
  EXPECT_EQ(dd.SettingsItem(10, &mode, 7), 1);
  mode = 77;
  EXPECT_EQ(dd.SettingsItem(10, &mode, 8), 0);
  EXPECT_EQ(mode, 77);
}

TEST_F(DeviceDataStore, SettingsBlobShorterThanItsCountsLeavesTheRestZero) {
  // The counts promise four records and the blob brings one. The index check goes by the counts,
  // so record 3 is found and reads as zero instead of being refused.
  const uint16_t counts[5] = {4, 0, 0, 0, 0};
  InstallBlobs(modeldata::SettingsBlob(1024, counts, {SettingsRecord(0, 9, "Only")}), SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(0), 1);
  int16_t mode = -1;
  EXPECT_EQ(dd.SettingsItem(10, &mode, 0), 1);
  EXPECT_EQ(mode, 9);
  EXPECT_EQ(dd.SettingsItem(10, &mode, 3), 1);
  EXPECT_EQ(mode, 0);
}

TEST_F(DeviceDataStore, TableQueries) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(1), 1);
  int16_t v = 0;
  int32_t w[4] = {};

  // Header: features 0x3A05 (bits 0, 2, 9, 11, 12, 13), counts, values 6 and 28.
  struct Bit {
    int item;
    int expected;
  };
  // These items answer the masked bit, not 1. Items 2 and 9 are also their bit numbers, giving 4
  // and 0x200, but items 19, 21 and 22 stand for bits 11, 12 and 13, so an item cannot be used as
  // a shift.
  for (Bit b : {Bit{0, 1}, {1, 0}, {2, 4}, {8, 0}, {9, 0x200}, {19, 0x800}, {20, 0}, {21, 0x1000}, {22, 0x2000}}) {
    SCOPED_TRACE(b.item);
    EXPECT_EQ(dd.HeaderItem(b.item, nullptr), b.expected);
  }
  // Items 10 to 16 answer the record counts of the seven tables: 3 papers, 2 sources, 2 media map
  // entries, 2 media, 4 halftones, 3 modes and 4 mode options.
  const int16_t counts[7] = {3, 2, 2, 2, 4, 3, 4};
  for (int t = 0; t < 7; ++t) {
    EXPECT_EQ(dd.HeaderItem(10 + t, &v), 1);
    EXPECT_EQ(v, counts[t]) << t;
  }
  EXPECT_EQ(dd.HeaderItem(17, &v), 1);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(dd.HeaderItem(18, w), 1);
  EXPECT_EQ(static_cast<uint32_t>(w[0]), 0xCAFE0028u);
  EXPECT_EQ(dd.HeaderItem(23, &v), 0);

  // Papers.
  EXPECT_EQ(dd.PaperItem(0, &v, 2), 1);
  EXPECT_EQ(v, 256);
  EXPECT_EQ(dd.PaperItem(3, w, 1), 1);
  EXPECT_EQ(w[0], 2977);
  EXPECT_EQ(w[1], 4210);
  EXPECT_EQ(dd.PaperItem(4, w, 0), 1);
  EXPECT_EQ(w[3], 43);
  EXPECT_EQ(dd.PaperItem(5, w, 0), 1);
  EXPECT_EQ(w[2], 22);
  EXPECT_EQ(dd.PaperItem(7, &v, 2), 1);
  EXPECT_EQ(v, 3);
  // For items 10 and 11 out is an input: it points to a mask that is ANDed with the record's class
  // or flags. The answer is 1 for any common bit, even where 2 AND 2 is 2.
  uint8_t mask = 2;
  EXPECT_EQ(dd.PaperItem(10, &mask, 1), 1) << "class 2 AND 2";
  EXPECT_EQ(dd.PaperItem(10, &mask, 0), 0) << "class 1 AND 2";
  mask = 1;
  EXPECT_EQ(dd.PaperItem(11, &mask, 1), 1) << "flags 1 AND 1";

  // Sources: masked rule words answer the masked value.
  EXPECT_EQ(dd.SourceItem(6, nullptr, 0), 0x30) << "rule word 0x130, item 6";
  EXPECT_EQ(dd.SourceItem(7, nullptr, 0), 0x100);
  struct Mask {
    int item;
    int expected;
  };
  for (Mask m : {Mask{5, 0xF}, {6, 0xF0}, {7, 0xF00}, {8, 0x1000}, {9, 0x2000}, {10, 0x40000}, {11, 0x80000},
                 {13, 0x4000}, {14, 0x8000}, {15, 0x20000}, {16, 0x10000}, {17, 0x100000}, {18, 0x400000},
                 {19, 0x800000}}) {
    // Record 1 has the rule word 0x00FFFFFF, so a masked item shows its whole mask. The items do
    // not follow the order of the bits: 11 is 0x80000 and 13 is 0x4000.
    SCOPED_TRACE(m.item);
    int32_t out = 0;
    EXPECT_EQ(dd.SourceItem(m.item, &out, 1), m.expected);
    EXPECT_EQ(out, m.expected);
  }
  EXPECT_EQ(dd.SourceItem(12, w, 1), 1);
  EXPECT_EQ(w[0], 0x00FFFFFF);
  EXPECT_EQ(dd.SourceItem(4, w, 0), 1);
  // 0x10000 + 2974 = 68510 needs more than 16 bits, so a query that copied only a short would fail
  // here.
  EXPECT_EQ(w[0], 0x10000 + 2974);
  EXPECT_EQ(dd.SourceItem(3, w, 0), 1);
  EXPECT_EQ(w[1], 1270);

  // Media map, media, halftones.
  EXPECT_EQ(dd.MediaMapItem(0, &v, 1), 1);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(dd.MediaMapItem(1, &v, 1), 0);
  for (auto [item, expected] : std::initializer_list<std::pair<int, int16_t>>{{0, 258}, {1, 8}, {2, 2}, {3, 6}}) {
    EXPECT_EQ(dd.MediaItem(item, &v, 1), 1);
    EXPECT_EQ(v, expected) << item;
  }
  for (auto [item, expected] : std::initializer_list<std::pair<int, int16_t>>{{0, 272}, {1, 1}, {2, 42}}) {
    EXPECT_EQ(dd.HalftoneItem(item, &v, 2), 1);
    EXPECT_EQ(v, expected) << item;
  }

  // Modes: record 0 has every flag bit but 2 and 3.
  for (auto [item, expected] : std::initializer_list<std::pair<int, int16_t>>{
           {0, 2}, {1, 4}, {2, 6}, {3, 8}, {4, 14}, {5, 16}, {6, 0}, {7, 1}}) {
    EXPECT_EQ(dd.ModeItem(item, &v, 0), 1);
    EXPECT_EQ(v, expected) << item;
  }
  EXPECT_EQ(dd.ModeItem(8, w, 2), 1);
  // Item 8 answers two 16-bit values side by side. Read as one little-endian int, the first, 1440,
  // is the low half and the second, 720, the high half.
  EXPECT_EQ(w[0], 1440 | (720 << 16));
  EXPECT_EQ(dd.ModeItem(23, w, 0), 1);
  EXPECT_EQ(w[0], 0x007FFFF3);
  for (int item = 9; item <= 30; ++item) {
    if (item == 23) continue;
    // Maps items to bits around two gaps. Items 9 and 10 are bits 0 and 1, items 11 to 22 are bits
    // 4 to 15, and items 24 to 30 are bits 16 to 22. Item 23 is the whole word and is skipped.
    const int bit = item == 9 ? 0 : item == 10 ? 1 : item <= 22 ? item - 7 : item - 8;
    SCOPED_TRACE(item);
    EXPECT_EQ(dd.ModeItem(item, nullptr, 0), 1 << bit);
  }
  EXPECT_EQ(dd.ModeItem(11, nullptr, 1), 1 << 4) << "record 1 has bit 4 alone";
  EXPECT_EQ(dd.ModeItem(12, nullptr, 1), 0);
  EXPECT_EQ(dd.ModeItem(31, nullptr, 0), 0);

  // Mode options: item -> offset 0..12, 9 -> 14, 10 -> 16, 7 -> 18, 8 -> 20.
  const int offsets[11] = {0, 2, 4, 6, 8, 10, 12, 18, 20, 14, 16};
  for (int item = 0; item <= 10; ++item) {
    EXPECT_EQ(dd.ModeOptionItem(item, &v, 3), 1);
    // The fields of record 3 hold 300 plus their own byte offset, so a wrong value names the field
    // that was read: item 7 gives 318 and item 9 gives 314.
    EXPECT_EQ(v, 300 + offsets[item]) << item;
  }
  EXPECT_EQ(dd.ModeOptionItem(11, &v, 3), 0);
}

// Every table index comes from a property file: outside the table, negative
// too, a query answers 0 and leaves out alone.
TEST_F(DeviceDataStore, OutOfRangeIndicesAnswerNotFound) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  using Query = int (DeviceData::*)(int, void*, int) const;
  struct Table {
    const char* name;
    Query query;
    // An item that answers 1 for a record that exists. Items answering a masked bit would not do,
    // so sources use 12 and modes 23, the whole flag words.
    int item;
    int count;
  };
  const Table tables[] = {{"paper", &DeviceData::PaperItem, 8, 3},       {"source", &DeviceData::SourceItem, 12, 2},
                          {"mediamap", &DeviceData::MediaMapItem, 0, 2}, {"media", &DeviceData::MediaItem, 0, 2},
                          {"halftone", &DeviceData::HalftoneItem, 0, 4}, {"mode", &DeviceData::ModeItem, 23, 3},
                          {"modeoption", &DeviceData::ModeOptionItem, 8, 4}};
  for (const Table& t : tables) {
    for (int index : {-1, -32768, t.count, t.count + 140, 32767, INT_MIN, INT_MAX}) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(index));
      uint8_t out[64];
      std::memset(out, 0xAB, sizeof(out));
      EXPECT_EQ((dd.*t.query)(t.item, out, index), 0);
      EXPECT_EQ(out[0], 0xAB);
    }
    // The last index must be accepted, which shows that the limit is not one too low. The null out
    // is allowed and still gets the answer.
    EXPECT_EQ((dd.*t.query)(t.item, nullptr, t.count - 1), 1) << t.name << ": the last record is there";
  }
  // Papers and modes both have 3 records in the small blob, so 3 is the first index out of range
  // for both setters.
  const int32_t size[2] = {1, 2};
  EXPECT_EQ(dd.SetPaperSize(0, size, 3), 0);
  EXPECT_EQ(dd.SetPaperSize(0, size, -1), 0);
  EXPECT_EQ(dd.SetModeMark(0, 1, 3), 0);
  EXPECT_EQ(dd.SetModeMark(0, 1, -1), 0);
}

TEST_F(DeviceDataStore, InMemorySettersAreNeverWrittenBack) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  const int32_t size[2] = {1000, 2000};
  EXPECT_EQ(dd.SetPaperSize(1, size, 0), 0) << "a first argument other than 0 is refused";
  EXPECT_EQ(dd.SetPaperSize(0, size, 0), 1);
  int32_t w[2] = {};
  dd.PaperItem(3, w, 0);
  EXPECT_EQ(w[0], 1000);
  EXPECT_EQ(w[1], 2000);
  EXPECT_EQ(dd.SetModeMark(0, 1, 2), 1);
  int16_t mark = 0;
  dd.ModeItem(2, &mark, 2);
  EXPECT_EQ(mark, 1);

  // Built from the same blobs while dd still holds its changes. Reading 2976 and 26 again shows
  // that the setters changed dd's own tables alone.
  DeviceData fresh(kPrinter, kModel, 0);
  fresh.PaperItem(3, w, 0);
  EXPECT_EQ(w[0], 2976);
  fresh.ModeItem(2, &mark, 2);
  EXPECT_EQ(mark, 26);
}

TEST_F(DeviceDataStore, MissingFlagIsWrittenAsZeroAndBothStoresSayNotExist) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "System\\CurrentControlSet\\control\\Print\\Printers\\Test Printer\\PrinterDriverData", 0,
                          KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueA(key, "UIDAT_FLAG"), ERROR_SUCCESS);
  {
    DeviceData dd(kPrinter, kModel, 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Not Exist cfg data. Please install again.",
                                                    "Not Exist dat data. Please install again."}));
    EXPECT_EQ(dd.StoreLoaded(0), 0);
    EXPECT_EQ(dd.StoreLoaded(1), 0);
    EXPECT_EQ(dd.StoreLoaded(2), 0) << "the user file is opened only with the settings";
  }
  // The nines and the spare length make sure that the zeros and the size of 4 come from the
  // registry and not from the buffer.
  uint8_t flag[8] = {9, 9, 9, 9};
  DWORD size = sizeof(flag);
  ASSERT_EQ(RegQueryValueExA(key, "UIDAT_FLAG", nullptr, nullptr, flag, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(flag[0] | flag[1] | flag[2] | flag[3], 0);
  RegCloseKey(key);
}

TEST_F(DeviceDataStore, FlagZeroGivesNotExistForBothStores) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  // The blobs are present and well formed, so the flag alone keeps them from loading, with the
  // same boxes as a missing flag.
  SetFlag(0);
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Not Exist cfg data. Please install again.",
                                                  "Not Exist dat data. Please install again."}));
  int16_t v = 0;
  EXPECT_EQ(dd.SettingsItem(0, &v, 0), 0);
  EXPECT_EQ(dd.PaperItem(0, &v, 0), 0);
}

// A wrong version shows its box and leaves every query of the store at 0.
TEST_F(DeviceDataStore, VersionErrorsShowTheirBoxAndEveryQueryAnswersZero) {
  struct Case {
    const char* name;
    uint16_t cfg_version, dat_version;
    std::vector<std::string> boxes;
    int settings_loaded, tables_loaded;
  };
  // The two stores are judged separately: a refused settings blob leaves the tables loaded, and
  // the other way round.
  const Case cases[] = {
      {"cfg 1023", 1023, 1024, {"Version Error of cfg data. Please install again."}, 0, 1},
      {"dat 1023", 1024, 1023, {"Version Error of dat data. Please install again."}, 1, 0},
      {"both 0", 0, 0,
       {"Version Error of cfg data. Please install again.", "Version Error of dat data. Please install again."}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case collects its own boxes only.
    platform::testing::ScopedMessageBoxCapture boxes;
    InstallBlobs(SmallSettingsBlob(c.cfg_version), SmallTablesBlob(c.dat_version));
    DeviceData dd(kPrinter, kModel, 0);
    std::vector<std::string> texts;
    for (const auto& b : boxes.boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(dd.StoreLoaded(0), c.settings_loaded);
    EXPECT_EQ(dd.StoreLoaded(1), c.tables_loaded);
    uint8_t out[128];
    // Indices 0 and 1 exist in the tables of the small blobs, so the zeros come from the refused
    // store and not from the index check.
    for (int item = 0; item <= 31; ++item) {
      for (int index : {0, 1}) {
        if (!c.settings_loaded) {
          EXPECT_EQ(dd.SettingsItem(item, out, index), 0) << item;
          EXPECT_EQ(dd.UserItem(item, out, index), 0) << item;
        }
        if (!c.tables_loaded) {
          EXPECT_EQ(dd.HeaderItem(item, out), 0);
          EXPECT_EQ(dd.PaperItem(item, out, index), 0);
          EXPECT_EQ(dd.SourceItem(item, out, index), 0);
          EXPECT_EQ(dd.MediaMapItem(item, out, index), 0);
          EXPECT_EQ(dd.MediaItem(item, out, index), 0);
          EXPECT_EQ(dd.HalftoneItem(item, out, index), 0);
          EXPECT_EQ(dd.ModeItem(item, out, index), 0);
          EXPECT_EQ(dd.ModeOptionItem(item, out, index), 0);
        }
      }
    }
  }
}

// Malformed blobs take the version-error path; none reads past its data.
TEST_F(DeviceDataStore, MalformedBlobsAreRefused) {
  // Only the count is raised and the data stays small. The size is worked out from the counts, 700
  // x 52 = 36400 bytes, and refused for that, whereas data that is merely short is accepted.
  Bytes too_large = SmallTablesBlob();
  PutU16(too_large.data(), dat::kCounts, 700);  // 700 papers: 36400 bytes, beyond a signed 16-bit block
  // Five bytes that begin with the accepted version. The settings store shows no box for them and
  // only the tables are refused, which is why the loop asks about store 1 alone.
  Bytes short_header(5, 0);
  PutU16(short_header.data(), 0, 1024);
  struct Case {
    const char* name;
    Bytes cfg, dat;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"tables beyond 32767 bytes", SmallSettingsBlob(), too_large, {"Version Error of dat data. Please install again."}},
      {"empty blobs", Bytes(), Bytes(),
       {"Version Error of cfg data. Please install again.", "Version Error of dat data. Please install again."}},
      {"blobs shorter than a header", short_header, short_header, {"Version Error of dat data. Please install again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ScopedMessageBoxCapture boxes;
    InstallBlobs(c.cfg, c.dat);
    DeviceData dd(kPrinter, kModel, 0);
    std::vector<std::string> texts;
    for (const auto& b : boxes.boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(dd.StoreLoaded(1), 0);
  }
}

TEST_F(DeviceDataStore, TablesHeldShortOfTheirCountsAreZero) {
  Bytes dat = SmallTablesBlob();
  dat.resize(dat::kHeaderSize + 52 + 10);  // one paper and a bit of the next
  InstallBlobs(SmallSettingsBlob(), dat);
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(1), 1);
  int16_t v = -1;
  EXPECT_EQ(dd.PaperItem(0, &v, 0), 1);
  EXPECT_EQ(v, 9);
  // The header still counts 2 sources, so index 1 is in range and answers 1, although the blob
  // ends before the source table.
  EXPECT_EQ(dd.SourceItem(0, &v, 1), 1);
  EXPECT_EQ(v, 0);
}

// A printer name is joined into a registry path: one that could reach
// outside the printer's own key is refused before any key is touched.
// The subkeys of the printers' key (empty when there is none).
std::vector<std::string> PrinterKeys() {
  std::vector<std::string> subkeys;
  HKEY printers = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Printers", 0, KEY_READ,
                    &printers) != ERROR_SUCCESS)
    return subkeys;
  char name[MAX_PATH];
  // RegEnumKeyA answers ERROR_NO_MORE_ITEMS after the last subkey, which ends the loop. Subkeys
  // are found by position, so none may be added or removed meanwhile.
  for (DWORD i = 0; RegEnumKeyA(printers, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) subkeys.push_back(name);
  RegCloseKey(printers);
  return subkeys;
}

TEST_F(DeviceDataStore, PrinterNamesThatLeaveTheirKeyAreRefused) {
  // The registry does not resolve "..": a name that was joined in would
  // leave a key of its own below Printers ("..", "Test Printer\\Sub", the
  // long name, or "PrinterDriverData" for the empty one).
  const std::vector<std::string> before = PrinterKeys();
  // Kept in a variable so that the pointer from c_str() in the list below stays valid throughout
  // the loop.
  const std::string long_name(300, 'p');
  for (const char* name : {"..\\..\\Evil", "Test Printer\\Sub", long_name.c_str(), ""}) {
    SCOPED_TRACE(name);
    platform::testing::ScopedMessageBoxCapture boxes;
    DeviceData dd(name, kModel, 0);
    EXPECT_EQ(dd.StoreLoaded(0), 0);
    EXPECT_EQ(dd.StoreLoaded(1), 0);
    EXPECT_EQ(boxes.boxes().size(), 2u) << "the Not Exist boxes";
    // The whole list is compared because a joined name could turn up as a key with another name,
    // as the empty one would.
    EXPECT_EQ(PrinterKeys(), before) << "no key was made for the name";
  }
}

TEST_F(DeviceDataStore, StoreLoadedOfOtherNumbers) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_EQ(dd.StoreLoaded(0), 1);
  EXPECT_EQ(dd.StoreLoaded(1), 1);
  // The user file and the watermark file are both missing here, but only the user file counts as
  // loaded then. Numbers outside 0 to 3 answer 0.
  EXPECT_EQ(dd.StoreLoaded(2), 1) << "a missing user file is a new one";
  EXPECT_EQ(dd.StoreLoaded(3), 0) << "a missing watermark file";
  EXPECT_EQ(dd.StoreLoaded(4), 0);
  EXPECT_EQ(dd.StoreLoaded(-1), 0);
}

}  // namespace
}  // namespace quillent::testing
