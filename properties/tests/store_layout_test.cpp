// The four stored layouts (settings blob, device-tables blob, .ucf, .wat)
// built byte by byte at the offsets the formats fix, written out here as
// numbers rather than taken from the reader's own tables, read back through
// the numbered queries, and the saved files checked at the same offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_data.h"
#include "fixture.h"
#include "sorvenic_store.h"

namespace quillent::testing {
namespace {

// Little-endian writers and readers at literal offsets.
void W16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Byte-by-byte shifts keep the result little-endian on every host and allow fields at unaligned
// offsets, such as the 32-bit word at 42 of a settings record.
void W32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the characters without their NUL, so a shorter text is terminated only if the bytes after
// it are already zero. The builders start from zeroed buffers; over an older, longer text the
// caller must clear the field first.
void WText(Bytes& b, size_t at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s)); }
uint16_t R16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t R32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Runs any of the numbered queries that answer one 16-bit value, chosen by member pointer, and
// expects the return code 1. The start value -7 is used by no expected answer here, so a query
// that leaves the buffer alone also fails the caller's comparison.
int16_t Q16(int (DeviceData::*q)(int, void*, int) const, const DeviceData& dd, int item, int index) {
  int16_t v = -7;
  EXPECT_EQ((dd.*q)(item, &v, index), 1) << "item " << item << " index " << index;
  return v;
}

// Adds nothing to the fixture; the type gives these tests a suite name of their own.
class StoreLayout : public DeviceDataTest {};

// Counts A 2, B 1, C 3, user settings 4, user papers 2: records at 16 + 86 r.
// Every i16 field of record r holds 1000 + 100 r + its offset, so a query
// that reads the wrong offset or record answers another number.
Bytes LiteralSettingsBlob() {
  // A 2 + B 1 + C 3 makes six stored records, so the blob ends at 16 + 516 = 532. The user
  // settings of count D get no bytes here.
  Bytes b(16 + 86 * 6, 0);
  W16(b, 0, 1024);
  W16(b, 2, 2);
  W16(b, 4, 1);
  W16(b, 6, 3);
  W16(b, 8, 4);
  W16(b, 10, 2);
  W32(b, 12, 0xEEEEEEEE);  // reserved, not read
  for (int r = 0; r < 6; ++r) {
    const size_t at = 16 + 86 * static_cast<size_t>(r);
    // Offsets stay below 70 and records step by 100, so no two fields share a value: record 2,
    // offset 10 holds 1210 and nothing else does.
    for (size_t o = 0; o < 70; o += 2) W16(b, at + o, static_cast<uint16_t>(1000 + 100 * r + o));
    WText(b, at + 70, ("Record " + std::to_string(r) + " wholly").c_str());  // 16 characters, no NUL
  }
  // Records 4 and 5 carry the two table bits on and off.
  W16(b, 16 + 86 * 4 + 68, 0x0002);
  // These writes must follow the loop, which puts its own numbers at 14 and 68. Record 4 has just
  // the tested bit set and record 5 has every bit but that one, so a test of the wrong bit fails
  // on one of them.
  W16(b, 16 + 86 * 4 + 14, 0x0001);
  W16(b, 16 + 86 * 5 + 68, 0xFFFD);
  W16(b, 16 + 86 * 5 + 14, 0xFFFE);
  return b;
}

TEST_F(StoreLayout, SettingsBlobAtItsOffsets) {
  const Bytes cfg = LiteralSettingsBlob();
  // The blobs are put in place before dd is constructed, since the queries below expect it to have
  // them loaded already.
  InstallBlobs(cfg, SmallTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(0), 1);
  // Counts: A, B, C, D, E, A+B+C+D, A+B+C (6 and 20), A+B (19 and 24).
  struct Count {
    int item;
    int16_t expected;
  };
  // With A 2, B 1, C 3 and D 4 the sums are 10 for item 5, 6 for items 6 and 20, and 3 for items
  // 19 and 24. Index 0 is passed because a count belongs to no record.
  for (Count c : {Count{0, 2}, {1, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 10}, {6, 6}, {20, 6}, {19, 3}, {24, 3}})
    EXPECT_EQ(Q16(&DeviceData::SettingsItem, dd, c.item, 0), c.expected) << "count item " << c.item;
  // Record fields: item -> record offset.
  struct Field {
    int item;
    size_t offset;
  };
  // Item numbers do not follow the offsets: item 23 reads offset 2 while item 8 reads offset 4.
  // Items 12 and 13 return the whole words whose single bits are checked through items 18 and 17
  // below.
  const Field fields[] = {{7, 0},   {23, 2},  {8, 4},   {9, 6},   {10, 8}, {11, 10},
                          {12, 14}, {27, 24}, {15, 22}, {26, 66}, {13, 68}};
  for (int r = 0; r < 6; ++r) {
    const size_t at = 16 + 86 * static_cast<size_t>(r);
    // The answer is compared as unsigned because record 5 holds 0xFFFE and 0xFFFD, which come back
    // from Q16 as -2 and -3, while R16 gives 65534 and 65533.
    for (Field f : fields)
      EXPECT_EQ(static_cast<uint16_t>(Q16(&DeviceData::SettingsItem, dd, f.item, r)), R16(cfg, at + f.offset))
          << "record " << r << " item " << f.item;
    // Item 14 is 32 bits wide and covers the two words at 42 and 44. In record 0 these are 1042
    // and 1044, so the expected value is 0x04140412.
    int32_t wide = 0;
    EXPECT_EQ(dd.SettingsItem(14, &wide, r), 1);
    EXPECT_EQ(static_cast<uint32_t>(wide), R32(cfg, at + 42)) << r;
    // One byte more than the 16-byte field, leaving room for a terminating NUL.
    char name[17];
    EXPECT_EQ(dd.SettingsItem(16, name, r), 1);
    EXPECT_EQ(std::string(name), "Record " + std::to_string(r) + " wholly");
    // Item 21 hands out the raw record, so the buffer must hold all 86 bytes. For item 22 just the
    // return code is checked.
    uint8_t rec[86];
    EXPECT_EQ(dd.SettingsItem(21, rec, r), 1);
    EXPECT_EQ(Bytes(rec, rec + 86), Bytes(cfg.begin() + at, cfg.begin() + at + 86)) << r;
    EXPECT_EQ(dd.SettingsItem(22, rec, r), 1);
  }
  // Flag items answer through the return value, so no buffer is passed. The bit keeps its place
  // instead of becoming 1: 0x0002 in record 4 gives 2.
  EXPECT_EQ(dd.SettingsItem(17, nullptr, 4), 2) << "bit 1 of byte 68";
  EXPECT_EQ(dd.SettingsItem(18, nullptr, 4), 1) << "bit 0 of byte 14";
  EXPECT_EQ(dd.SettingsItem(17, nullptr, 5), 0);
  EXPECT_EQ(dd.SettingsItem(18, nullptr, 5), 0);
  // The table has room for A+B+C+D = 10 records; the last four are zero.
  EXPECT_EQ(Q16(&DeviceData::SettingsItem, dd, 10, 9), 0);
  // Index 9 is the last of the ten records, so 10 is the first index out of range and is answered
  // with 0.
  EXPECT_EQ(dd.SettingsItem(10, nullptr, 10), 0);
}

// Header, then papers at 32, sources at 136, media map at 192, media at 198,
// halftones at 218, modes at 230 and mode options at 282 (ending at 348),
// for counts 2, 2, 3, 2, 2, 2, 3.
Bytes LiteralTablesBlob() {
  // Each table starts where the one before ends: 32 + 2 * 52 = 136, + 2 * 28 = 192, + 3 * 2 = 198,
  // + 2 * 10 = 218, + 2 * 6 = 230, + 2 * 26 = 282, + 3 * 22 = 348. Changing a count moves every
  // later table, and the literal offsets below with it.
  Bytes b(348, 0);
  W16(b, 0, 0xBEEF);
  W16(b, 2, 1024);
  W16(b, 4, 0x3A05);
  W16(b, 6, 0x0106);
  const uint16_t counts[7] = {2, 2, 3, 2, 2, 2, 3};
  for (int t = 0; t < 7; ++t) W16(b, 8 + 2 * static_cast<size_t>(t), counts[t]);
  // Bytes no query here should return are filled with 0xEE instead of zero, so a read that slips
  // into them gives a number no check expects. The 0xEEEE words in the records below do the same.
  for (size_t o = 22; o < 28; ++o) b[o] = 0xEE;
  W32(b, 28, 0x12345678);
  // The five tables with two records are filled together; the media map and the mode options have
  // three and get their own loop.
  for (int r = 0; r < 2; ++r) {
    const size_t p = 32 + 52 * static_cast<size_t>(r);
    W16(b, p + 0, static_cast<uint16_t>(10 + r));
    W32(b, p + 2, static_cast<uint32_t>(3000 + r));
    W32(b, p + 6, static_cast<uint32_t>(4000 + r));
    for (size_t e = 0; e < 4; ++e) {
      W32(b, p + 10 + 4 * e, static_cast<uint32_t>(110 + 100 * r + e));
      W32(b, p + 26 + 4 * e, static_cast<uint32_t>(120 + 100 * r + e));
    }
    W16(b, p + 42, static_cast<uint16_t>(1 + r));
    W16(b, p + 44, static_cast<uint16_t>(0x0003 << (2 * r)));
    // 0x8001 and 0x8000 have the top bit set, so they come back negative through a 16-bit signed
    // answer.
    W16(b, p + 46, static_cast<uint16_t>(0x8001 - r));
    W16(b, p + 48, static_cast<uint16_t>(2 + r));
    W16(b, p + 50, 0xEEEE);
    const size_t s = 136 + 28 * static_cast<size_t>(r);
    W16(b, s + 0, static_cast<uint16_t>(7 - 3 * r));
    W32(b, s + 2, r == 0 ? 0x00123456u : 0x00FEDCBAu);
    W32(b, s + 6, static_cast<uint32_t>(2159 + r));
    W32(b, s + 10, static_cast<uint32_t>(3556 + r));
    W32(b, s + 14, static_cast<uint32_t>(890 + r));
    W32(b, s + 18, static_cast<uint32_t>(1270 + r));
    W32(b, s + 22, static_cast<uint32_t>(2974 + r));
    W16(b, s + 26, static_cast<uint16_t>(260 + r));
    const size_t m = 198 + 10 * static_cast<size_t>(r);
    W16(b, m + 0, static_cast<uint16_t>(257 + r));
    W16(b, m + 2, static_cast<uint16_t>(20 + r));
    W16(b, m + 4, 0xEEEE);
    W16(b, m + 6, static_cast<uint16_t>(60 + r));
    W16(b, m + 8, static_cast<uint16_t>(80 + r));
    const size_t h = 218 + 6 * static_cast<size_t>(r);
    W16(b, h + 0, static_cast<uint16_t>(256 + 8 * r));
    W16(b, h + 2, static_cast<uint16_t>(3 - r));
    W16(b, h + 4, static_cast<uint16_t>(40 + r));
    const size_t d = 230 + 26 * static_cast<size_t>(r);
    W16(b, d + 0, 0xEEEE);
    // Record 0 gets 12, 14, 16, 18 and record 1 gets 22, 24, 26, 28, which tells both the field
    // and the record apart.
    for (size_t o = 2; o <= 8; o += 2) W16(b, d + o, static_cast<uint16_t>(10 * (r + 1) + o));
    // Record 0 has bits 1 and 4 set, record 1 bits 0, 5 and 22. Bit 22 lies in the upper half, so
    // reading just 16 bits would miss it.
    W32(b, d + 10, r == 0 ? 0x00000012u : 0x00400021u);
    W16(b, d + 14, static_cast<uint16_t>(140 + r));
    W16(b, d + 16, static_cast<uint16_t>(160 + r));
    W16(b, d + 18, static_cast<uint16_t>(2 * r));
    W16(b, d + 20, static_cast<uint16_t>(2 * r + 1));
    W16(b, d + 22, static_cast<uint16_t>(r == 0 ? 720 : 1440));
    W16(b, d + 24, static_cast<uint16_t>(r == 0 ? 360 : 720));
  }
  for (int i = 0; i < 3; ++i) {
    W16(b, 192 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(50 + i));
    const size_t o = 282 + 22 * static_cast<size_t>(i);
    // Ten words fill offsets 0 to 18; the flag word at 20 follows its own pattern, 0x12 + i, and
    // so needs a separate case in the check.
    for (size_t f = 0; f < 20; f += 2) W16(b, o + f, static_cast<uint16_t>(1000 + 100 * i + f));
    W16(b, o + 20, static_cast<uint16_t>(0x12 + i));
  }
  return b;
}

TEST_F(StoreLayout, TablesBlobAtItsOffsets) {
  InstallBlobs(SmallSettingsBlob(), LiteralTablesBlob());
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(1), 1);
  int16_t v = 0;
  // Sized for the widest answers, the four 32-bit values of paper items 4 and 5, and reused by
  // every wide query in this test.
  int32_t w[4] = {};
  const int16_t counts[7] = {2, 2, 3, 2, 2, 2, 3};
  for (int t = 0; t < 7; ++t) {
    // Items 10 to 16 answer the seven counts in stored order, from the words at 8 to 20. Item 17
    // answers the word at 6 and item 18 the 32-bit word at 28.
    EXPECT_EQ(dd.HeaderItem(10 + t, &v), 1);
    EXPECT_EQ(v, counts[t]) << "count " << t;
  }
  EXPECT_EQ(dd.HeaderItem(17, &v), 1);
  EXPECT_EQ(v, 0x0106);
  EXPECT_EQ(dd.HeaderItem(18, w), 1);
  EXPECT_EQ(static_cast<uint32_t>(w[0]), 0x12345678u);
  // 0x3A05 ends in binary 0101, so bit 2 is set and bit 1 is clear. The set bit is returned in
  // place, as 4.
  EXPECT_EQ(dd.HeaderItem(2, nullptr), 4) << "feature bit 2 of 0x3A05";
  EXPECT_EQ(dd.HeaderItem(1, nullptr), 0);

  struct Field {
    int item;
    int16_t expected[2];
  };
  // Checks both records of a table, so it fits just the tables with a count of 2. The member
  // pointer selects the query.
  auto each = [&](const char* table, int (DeviceData::*q)(int, void*, int) const, std::initializer_list<Field> f) {
    for (const Field& c : f)
      for (int r = 0; r < 2; ++r)
        EXPECT_EQ(Q16(q, dd, c.item, r), c.expected[r]) << table << " item " << c.item << " record " << r;
  };
  // The casts are needed because braces refuse to narrow 0x8001 to int16_t; the values become
  // -32767 and -32768.
  each("paper", &DeviceData::PaperItem,
       {{0, {10, 11}}, {1, {1, 2}}, {2, {int16_t(0x8001), int16_t(0x8000)}}, {6, {0x3, 0xC}}, {7, {2, 3}}});
  each("source", &DeviceData::SourceItem, {{0, {7, 4}}, {1, {260, 261}}});
  // Item order differs from field order: item 1 reads offset 8, item 2 offset 2 and item 3 offset
  // 6.
  each("media", &DeviceData::MediaItem, {{0, {257, 258}}, {1, {80, 81}}, {2, {20, 21}}, {3, {60, 61}}});
  each("halftone", &DeviceData::HalftoneItem, {{0, {256, 264}}, {1, {3, 2}}, {2, {40, 41}}});
  each("mode", &DeviceData::ModeItem,
       {{0, {12, 22}}, {1, {14, 24}}, {2, {16, 26}}, {3, {18, 28}}, {4, {140, 141}}, {5, {160, 161}},
        {6, {0, 2}}, {7, {1, 3}}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Q16(&DeviceData::MediaMapItem, dd, 0, i), 50 + i);
  // Indexed by item. Items 0 to 6 go up in step, then 7 jumps to 18 and 8 to 20, while 9 and 10
  // return to 14 and 16. Item 9 of record 2 must therefore be 1000 + 200 + 14 = 1214.
  const int option_offsets[11] = {0, 2, 4, 6, 8, 10, 12, 18, 20, 14, 16};
  for (int i = 0; i < 3; ++i)
    for (int item = 0; item <= 10; ++item)
      EXPECT_EQ(Q16(&DeviceData::ModeOptionItem, dd, item, i),
                item == 8 ? 0x12 + i : 1000 + 100 * i + option_offsets[item])
          << item << " (item 8 is the flag word at 20)";

  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    // Size items return a pair in one call, here the 32-bit values at 2 and 6 of the paper record.
    EXPECT_EQ(dd.PaperItem(3, w, r), 1);
    EXPECT_EQ(w[0], 3000 + r);
    EXPECT_EQ(w[1], 4000 + r);
    EXPECT_EQ(dd.PaperItem(4, w, r), 1);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(w[e], 110 + 100 * r + e);
    EXPECT_EQ(dd.PaperItem(5, w, r), 1);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(w[e], 120 + 100 * r + e);
    EXPECT_EQ(dd.SourceItem(2, w, r), 1);
    EXPECT_EQ(w[0], 2159 + r);
    EXPECT_EQ(w[1], 3556 + r);
    EXPECT_EQ(dd.SourceItem(3, w, r), 1);
    EXPECT_EQ(w[0], 890 + r);
    EXPECT_EQ(w[1], 1270 + r);
    EXPECT_EQ(dd.SourceItem(4, w, r), 1);
    EXPECT_EQ(w[0], 2974 + r);
    EXPECT_EQ(dd.SourceItem(12, w, r), 1);
    EXPECT_EQ(static_cast<uint32_t>(w[0]), r == 0 ? 0x00123456u : 0x00FEDCBAu);
    EXPECT_EQ(dd.ModeItem(23, w, r), 1);
    EXPECT_EQ(static_cast<uint32_t>(w[0]), r == 0 ? 0x00000012u : 0x00400021u);
  }
  // Item 8 packs two words into one 32-bit answer, offset 22 in the low half and offset 24 in the
  // high half: 1440 and 720 give 0x02D005A0.
  EXPECT_EQ(dd.ModeItem(8, w, 1), 1);
  EXPECT_EQ(static_cast<uint32_t>(w[0]), 1440u | (720u << 16));
  EXPECT_EQ(dd.SourceItem(6, nullptr, 0), 0x50) << "0x00123456 AND 0xF0";
  EXPECT_EQ(dd.ModeItem(11, nullptr, 0), 0x10) << "flag bit 4 of 0x12";
  // Flag answers need the full int return value: 1 << 22 is 4194304, far beyond 16 bits.
  EXPECT_EQ(dd.ModeItem(30, nullptr, 1), 1 << 22) << "flag bit 22 of 0x400021";
}

// n = 3 settings records at 2, 88 and 174; m = 5 papers at 260 + 88 j; 700
// bytes in all.
Bytes LiteralUserFile() {
  Bytes b(700, 0);
  W16(b, 0, 1024);
  for (int i = 0; i < 3; ++i) {
    const size_t s = 2 + 86 * static_cast<size_t>(i);
    W16(b, s + 8, static_cast<uint16_t>(5 + i));   // mode index
    W16(b, s + 14, static_cast<uint16_t>(i & 1));  // colour
    W16(b, s + 22, static_cast<uint16_t>(2 + i));  // colour mode
    // Records 0 and 2 get state 2 and record 1 gets 0, so the count in use is 2 although three
    // records are stored.
    W16(b, s + 68, i == 1 ? 0 : 2);                // state
    WText(b, s + 70, ("Mine " + std::to_string(i)).c_str());
  }
  for (int j = 0; j < 5; ++j) {
    const size_t p = 260 + 88 * static_cast<size_t>(j);
    W16(b, p + 0, static_cast<uint16_t>(768 + j));
    W32(b, p + 2, static_cast<uint32_t>(1000 + j));
    W32(b, p + 6, static_cast<uint32_t>(2000 + j));
    W16(b, p + 42, j == 0 ? 1 : 2);
    // Even papers get 0x0C and odd ones 0x06, so neighbouring records differ.
    W16(b, p + 44, static_cast<uint16_t>(0x0C >> (j & 1)));
    W16(b, p + 46, static_cast<uint16_t>(460 + j));
    W16(b, p + 48, static_cast<uint16_t>(j % 4));
    W16(b, p + 52, static_cast<uint16_t>(520 + j));
    // State 2 marks papers 0 to 2 as in use; papers 3 and 4 hold 3 and are not counted.
    W16(b, p + 54, j < 3 ? 2 : 3);
    WText(b, p + 56, ("Paper " + std::to_string(j)).c_str());
  }
  return b;
}

TEST_F(StoreLayout, UserFileAtItsOffsetsAndItsSave) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  const Bytes ucf = LiteralUserFile();
  // The file must exist before dd is constructed, because nothing later in the test asks for it to
  // be loaded.
  WriteFile(UserFilePath(), ucf);
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 0, 0), 2) << "settings 0 and 2 are in use";
  EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 2, 0), 3) << "papers 0-2 are in use";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 15, i), 5 + i);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 16, i), i & 1);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 19, i), 2 + i);
    char name[17];
    EXPECT_EQ(dd.UserItem(14, name, i), 1);
    EXPECT_EQ(std::string(name), "Mine " + std::to_string(i));
  }
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 3, j), 768 + j);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 4, j), j == 0 ? 1 : 2);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 6, j), 0x0C >> (j & 1));
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 7, j), j % 4);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 8, j), 520 + j);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 9, j), j < 3 ? 2 : 3);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 13, j), 460 + j);
    int32_t size[2] = {};
    EXPECT_EQ(dd.UserItem(5, size, j), 1);
    EXPECT_EQ(size[0], 1000 + j);
    EXPECT_EQ(size[1], 2000 + j);
    char name[33];
    EXPECT_EQ(dd.UserItem(10, name, j), 1);
    EXPECT_EQ(std::string(name), "Paper " + std::to_string(j));
  }

  // Edits of paper 3 and settings record 1 land at their offsets, nothing
  // else moves.
  const int16_t mask = 0x30, unit = 1, v52 = -1, cls = 3, state = 2, id = 900, in_use = 2, sid = 77;
  const int32_t size[2] = {2100, 9000};
  // Setter items are numbered apart from reader items: the mask is set through 5 and read through
  // 6, the size set through 6 and read through 5, the name set through 13 and read through 10.
  ASSERT_EQ(dd.SetUserItem(5, &mask, 3), 1);
  ASSERT_EQ(dd.SetUserItem(7, &unit, 3), 1);
  ASSERT_EQ(dd.SetUserItem(8, &v52, 3), 1);
  ASSERT_EQ(dd.SetUserItem(10, &cls, 3), 1);
  ASSERT_EQ(dd.SetUserItem(12, &state, 3), 1);
  ASSERT_EQ(dd.SetUserItem(14, &id, 3), 1);
  ASSERT_EQ(dd.SetUserItem(6, size, 3), 1);
  ASSERT_EQ(dd.SetUserItem(13, "Banner", 3), 1);
  ASSERT_EQ(dd.SetUserItem(2, &in_use, 1), 1);
  ASSERT_EQ(dd.SetUserItem(3, &sid, 1), 1);
  ASSERT_EQ(dd.SetUserItem(1, "Renamed", 1), 1);
  ASSERT_EQ(dd.SaveStore(0), 1);
  const Bytes saved = ReadFile(UserFilePath());
  ASSERT_EQ(saved.size(), 700u);
  // Starting from the original file makes every byte not patched below a check that the save
  // carried it over unchanged.
  Bytes expected = ucf;
  // Paper 3 starts at 524 and settings record 1 at 88.
  const size_t p = 260 + 88 * 3, s = 2 + 86;
  W16(expected, p + 44, 0x30);
  W16(expected, p + 42, 1);
  W16(expected, p + 52, 0xFFFF);
  W16(expected, p + 48, 3);
  W16(expected, p + 54, 2);
  W16(expected, p + 0, 900);
  W32(expected, p + 2, 2100);
  W32(expected, p + 6, 9000);
  // The setter is expected to clear the rest of the field. "Banner" is one character shorter than
  // "Paper 3", so without this the old "3" would remain at p + 62.
  std::memset(expected.data() + p + 56, 0, 32);
  WText(expected, p + 56, "Banner");
  W16(expected, s + 68, 2);
  W16(expected, s + 0, 77);
  std::memset(expected.data() + s + 70, 0, 16);
  WText(expected, s + 70, "Renamed");
  for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(saved[i], expected[i]) << "byte " << i;
}

// B 2 fixed, A 3 present, room C 2: the header at 0-17, records at 18 + 816 i.
// The file holds five records; the list keeps B + C = 4 of them.
Bytes LiteralWatermarkFile() {
  // Five records give 18 + 4080 = 4098 bytes. Unlike the other stores, the version and counts in
  // this header are 32-bit, at 2, 6, 10 and 14.
  Bytes b(18 + 816 * 5, 0);
  W16(b, 0, 0xBEEF);
  W32(b, 2, 1024);
  W32(b, 6, 2);
  W32(b, 10, 3);
  W32(b, 14, 2);
  for (int i = 0; i < 5; ++i) {
    const size_t r = 18 + 816 * static_cast<size_t>(i);
    W32(b, r + 2, static_cast<uint32_t>(20 + i));
    W32(b, r + 6, i == 0 ? 2u : 1u);
    WText(b, r + 10, ("Mark number " + std::to_string(i)).c_str());
    // No query returns these bytes, but the save must still write them back, since the whole file
    // is compared at the end.
    for (size_t k = 42; k < 90; ++k) b[r + k] = static_cast<uint8_t>(0xA0 + i);  // not read
    W16(b, r + 90, static_cast<uint16_t>(1 + i));
    W16(b, r + 92, static_cast<uint16_t>(i & 1));
    // Record 2 gets 1002, 2002, 3002 and 4002: the thousands tell the element and the units the
    // record.
    for (size_t e = 0; e < 4; ++e) W32(b, r + 94 + 4 * e, static_cast<uint32_t>(1000 * (e + 1) + i));
    W16(b, r + 266, static_cast<uint16_t>(30 + i));
    W32(b, r + 276, static_cast<uint32_t>(0x00C00000 + i));
    W16(b, r + 280, static_cast<uint16_t>(280 + i));
    WText(b, r + 282, ("C:\\PICS\\mark" + std::to_string(i) + ".bmp").c_str());
    WText(b, r + 550, ("second " + std::to_string(i)).c_str());
  }
  return b;
}

TEST_F(StoreLayout, WatermarkFileAtItsOffsetsAndItsSave) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  const Bytes wat = LiteralWatermarkFile();
  WriteFile(WatermarkFilePath(), wat);
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(3), 1);
  // The total is B 2 + C 2 = 4. The file claims three user watermarks but has room for two, so
  // item 2 answers 2.
  EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 0, 0), 4);
  EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 1, 0), 2);
  EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 2, 0), 2) << "A beyond the room";
  EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 3, 0), 2);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    int32_t w[4] = {};
    EXPECT_EQ(dd.WatermarkItem(9, w, i), 1);
    EXPECT_EQ(w[0], i == 0 ? 2 : 1);
    EXPECT_EQ(dd.WatermarkItem(10, w, i), 1);
    EXPECT_EQ(w[0], 20 + i);
    EXPECT_EQ(dd.WatermarkItem(11, w, i), 1);
    EXPECT_EQ(w[0], 0x00C00000 + i);
    EXPECT_EQ(dd.WatermarkItem(14, w, i), 1);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(w[e], 1000 * (e + 1) + i);
    EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 12, i), 280 + i);
    EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 13, i), 1 + i);
    EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 15, i), 30 + i);
    EXPECT_EQ(Q16(&DeviceData::WatermarkItem, dd, 16, i), i & 1);
    char text[260];
    EXPECT_EQ(dd.WatermarkItem(6, text, i), 1);
    EXPECT_EQ(std::string(text), "Mark number " + std::to_string(i));
    EXPECT_EQ(dd.WatermarkItem(7, text, i), 1);
    EXPECT_EQ(std::string(text), "C:\\PICS\\mark" + std::to_string(i) + ".bmp");
    EXPECT_EQ(dd.WatermarkItem(8, text, i), 1);
    EXPECT_EQ(std::string(text), "second " + std::to_string(i));
  }
  // Indices 0 to 3 are valid, so 4 is the first one refused, even though the file on disk has
  // bytes for it.
  EXPECT_EQ(dd.WatermarkItem(13, nullptr, 4), 0) << "the fifth record was not read";

  ASSERT_EQ(dd.SaveStore(1), 1);
  const Bytes saved = ReadFile(WatermarkFilePath());
  ASSERT_EQ(saved.size(), 18u + 816 * 4);
  // The save writes just the four records held, 18 + 3264 = 3282 bytes, so the fifth is gone from
  // the file afterwards.
  Bytes expected(wat.begin(), wat.begin() + 18 + 816 * 4);
  // The header count drops from 3 to 2 to match the records written; every other header field
  // stays as it was.
  W32(expected, 10, 2);  // the user watermarks the list holds
  for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(saved[i], expected[i]) << "byte " << i;
}

// Names are read up to the whole field (16 and 32 bytes): a name that fills
// it is stored whole, a longer one is refused and the field stays.
TEST_F(StoreLayout, NameSettersKeepTheWholeField) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  WriteFile(UserFilePath(), LiteralUserFile());
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  struct Case {
    int set_item, get_item;
    std::string name;
    int stored;
    std::string after;  // what the reader then answers
    size_t offset;      // of the field in the saved file (record 0)
    size_t width;
  };
  const std::string s16(16, 'S'), s17(17, 'T'), p32(32, 'P'), p33(33, 'Q');
  // The rows share one dd and run in order. A refused name expects the text left by the row before
  // it, so s17 must follow s16 and p33 must follow p32.
  const Case cases[] = {
      {1, 14, s16, 1, s16, 2 + 70, 16},         {1, 14, s17, 0, s16, 2 + 70, 16},
      {1, 14, "Ab", 1, "Ab", 2 + 70, 16},        {1, 14, "", 1, "", 2 + 70, 16},
      {13, 10, p32, 1, p32, 260 + 56, 32},       {13, 10, p33, 0, p32, 260 + 56, 32},
      {13, 10, "Card", 1, "Card", 260 + 56, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set_item) + " \"" + c.name + "\"");
    EXPECT_EQ(dd.SetUserItem(c.set_item, c.name.c_str(), 0), c.stored);
    char out[40];
    // Filling the buffer with 'x' exposes a reader that omits the NUL after a full field: the
    // string would then run on into the x characters. Forty bytes hold the longest name, 32, and
    // its NUL.
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(dd.UserItem(c.get_item, out, 0), 1);
    EXPECT_EQ(std::string(out), c.after);
    // Saving after every row, refused ones included, checks that the file agrees with memory each
    // time.
    ASSERT_EQ(dd.SaveStore(0), 1);
    const Bytes saved = ReadFile(UserFilePath());
    ASSERT_EQ(saved.size(), 700u);
    // The expected field is zero past the name. "Ab" after sixteen S must leave 14 NULs, so no
    // part of the older name may survive.
    Bytes field(c.width, 0);
    std::memcpy(field.data(), c.after.data(), c.after.size());
    EXPECT_EQ(Bytes(saved.begin() + c.offset, saved.begin() + c.offset + c.width), field) << "NUL-padded";
  }
}

// Without a driver item naming the user file, the user starts with a new
// one in memory, as when the file is missing; a save has nowhere to go.
TEST_F(StoreLayout, AMissingUserFilePathGivesANewFileInMemory) {
  InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  // The item has to go before dd is constructed, so that the store is set up without a path.
  ASSERT_EQ(sorvenic::RemoveItem(kPrinter, 28), ERROR_SUCCESS);
  DeviceData dd(kPrinter, kModel, 0);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 0, 0), 0);
  EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 2, 0), 0);
  // The five papers of a new file can be queried although none counts as in use: identifiers run
  // from 768 to 772, the word at 52 is -1 and the state is 3.
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 3, j), 768 + j);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 8, j), -1);
    EXPECT_EQ(Q16(&DeviceData::UserItem, dd, 9, j), 3);
  }
  // Setting a name works without a file behind the store; it is the save below that answers 0 and
  // creates nothing.
  EXPECT_EQ(dd.SetUserItem(13, "Kept in memory", 1), 1);
  char name[33];
  EXPECT_EQ(dd.UserItem(10, name, 1), 1);
  EXPECT_STREQ(name, "Kept in memory");
  EXPECT_EQ(dd.SaveStore(0), 0);
  EXPECT_FALSE(FileExists(UserFilePath()));
  EXPECT_EQ(dd.StoreLoaded(3), 0) << "the same item names the watermark file";
}

}  // namespace
}  // namespace quillent::testing
