// The device-data queries and settings on the sample model, through a
// caller's context: every id of the value, range and change calls, bad
// records and the buffers the lists need. Expected values are worked out by
// hand from data/model/ij650.model (sizes in 1/360 inch: 210 mm = 2976,
// 297 mm = 4209, 3 mm = 43, 14 mm = 198; to 0.1 mm as (v * 254 + 180) / 360).
#include "device_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "accessor_fixture.h"
#include "device_query_call.h"
#include "devmode_ops.h"
#include "installer.h"
#include "printer_data.h"
#include "records/device_data.h"
#include "records/device_queries.h"

namespace quillent::testing {
namespace {

using namespace devdata;
using namespace ::ovdd;

// InContext stores this as an i16 at kContextDevModeOffset, so it has to fit 16 bits. It also has
// to lie past the offset field and the model name, because the DEVMODE is copied in last and would
// overwrite them.
constexpr size_t kAt = 200;  // where the DEVMODE lies in the context

// Tests prepare the DEVMODE through acc(), run one call through Get, Range or Set, and look at
// acc() again. The call itself works on a copy inside a context built for that one call, so
// nothing but the DEVMODE carries over from one call to the next.
class DeviceQueryTest : public SampleModelTest {
 protected:
  // The base set-up has to come first. The library is installed for the name queries, which answer
  // kNoDeviceData when the model names a user-interface library that is not there.
  void SetUp() override {
    SampleModelTest::SetUp();
    root_.InstallModule("OV650UI.so");
  }
  // The fixture's DEVMODE in a fresh context; what the call changes is
  // copied back, so that acc() sees it.
  template <typename F>
  int InContext(F call) {
    // The block ends exactly where the DEVMODE ends, so a call that writes past the DEVMODE leaves
    // the allocation and a sanitizer build reports it. Bytes not filled below stay zero.
    std::vector<uint8_t> ctx(kAt + devmode::kSize, 0);
    PutI16(ctx.data(), kContextDevModeOffset, static_cast<int16_t>(kAt));
    // One byte more than the length takes the terminator along.
    std::memcpy(ctx.data() + kContextModelName, model_.model.c_str(), model_.model.size() + 1);
    std::memcpy(ctx.data() + kAt, dm_.data(), devmode::kSize);
    const int r = call(ctx.data());
    // The copy back happens for failed calls too. Tests of refused values depend on this to see
    // whether a refusal left the DEVMODE alone.
    std::memcpy(dm_.data(), ctx.data() + kAt, devmode::kSize);
    return r;
  }
  // The out pointer carries no size, so the caller must pass a buffer that fits the id: one i16
  // for kCopies, seven for kPage, a record with its header filled in for kPageRecord.
  int Get(int id, void* out) {
    return InContext([&](uint8_t* c) { return QueryData(c, id, out); });
  }
  int Range(int id, void* out) {
    return InContext([&](uint8_t* c) { return QueryRange(c, id, out); });
  }
  int Set(int id, int value) { return SetValue(id, value); }
  // Overload for the ids that take a record. A nullptr argument picks this one, since it does not
  // convert to int, while a literal 0 picks the int overload by exact match.
  int Set(int id, const void* record) { return SetValue(id, reinterpret_cast<intptr_t>(record)); }
  // Numbers and record addresses travel in the same parameter, so it must be as wide as a pointer;
  // an int would cut an address on a 64-bit build.
  int SetValue(int id, intptr_t value) {
    return InContext([&](uint8_t* c) { return ChangeData(c, id, value); });
  }
  // Only for ids that write a single i16. The odd start value shows up in the caller's comparison
  // if a call answers kOk without writing. EXPECT is used because ASSERT cannot return from a
  // function with a result.
  int16_t GetI16Value(int id) {
    int16_t v = -12345;
    EXPECT_EQ(Get(id, &v), kOk) << id;
    return v;
  }
  // Range counterpart of GetI16Value, with the same limit to ids that write one i16.
  int16_t RangeI16(int id) {
    int16_t v = -12345;
    EXPECT_EQ(Range(id, &v), kOk) << id;
    return v;
  }
  // The index is the position in the source table, not the source's id. Rules belong to the model
  // and not to the DEVMODE, so changing them takes a Reinstall.
  void SetSourceRules(int i, uint32_t rules) {
    Reinstall([&](modeldata::ModelDescription& m) { PutU32(m.tables[dat::kSources][i].data(), source::kRules, rules); });
  }
  // A DEVMODE whose printer has no device data.
  void ForeignPrinter() { ASSERT_TRUE(acc().StoreDeviceName("No Such Printer")); }
  static std::string SystemDir() {
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof(dir));
    return dir;
  }
  static std::string WindowsDir() {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof(dir));
    return dir;
  }
  std::string UserFilePath() const { return WindowsDir() + "\\OV650.ucf"; }
  // A file that cannot be opened or read gives an empty result, so a test should check the size
  // before it reads at an offset.
  static Bytes ReadFile(const std::string& path) {
    Bytes data;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return data;
    data.resize(GetFileSize(f, nullptr));
    DWORD got = 0;
    // The leading :: is needed because the member function hides the Windows call of the same
    // name. An empty file skips the call, and a failed read counts as zero bytes.
    if (!data.empty() && !::ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr)) got = 0;
    data.resize(got);
    CloseHandle(f);
    return data;
  }

  // As a member it lasts from the fixture's construction to its destruction, so it covers SetUp as
  // well as the test body.
  platform::testing::ScopedMessageBoxCapture boxes_;
};

// --- Values -------------------------------------------------------------------

TEST_F(DeviceQueryTest, PlainValues) {
  // The default is 1 copy, so reading 3 proves that the value comes from the DEVMODE.
  acc().StoreCopies(3);
  EXPECT_EQ(GetI16Value(kCopies), 3);
  EXPECT_EQ(GetI16Value(kOrientation), 1);
  EXPECT_EQ(GetI16Value(kSource), 7);
  EXPECT_EQ(GetI16Value(kColour), 2);
  // Plain Normal: mode 1 names media record 0 (value 1); Photo Normal: mode 4, media 258.
  EXPECT_EQ(GetI16Value(kMedia), 1);
  // The media value follows the settings in force: loading record 8 moves it from 1 to 258
  // although the test sets no media itself.
  ASSERT_EQ(acc().LoadSettingsRecord(8), 1);
  EXPECT_EQ(GetI16Value(kMedia), 258);
  std::vector<uint8_t> before = dm_;
  int16_t v = 0;
  // The list includes gaps between known ids: 207 to 209 lie between kExtensionFlags (205) and
  // kSourceOption (210).
  for (int id : {0, 11, 90, 202, 207, 208, 209, 218, 300}) {
    EXPECT_EQ(Get(id, &v), kUnknownId) << id;
    EXPECT_EQ(Range(id, &v), kUnknownId) << id;
  }
  EXPECT_EQ(dm_, before);
  // These calls go past InContext, which has no way to pass a null context.
  EXPECT_EQ(QueryData(nullptr, kCopies, &v), kBadRecord);
  EXPECT_EQ(QueryRange(nullptr, kCopies, &v), kBadRecord);
  EXPECT_EQ(ChangeData(nullptr, kCopies, 2), kBadRecord);
}

TEST_F(DeviceQueryTest, PageValuesInBothOrientationsAndWithoutDeviceData) {
  // The seven values are width, length, printable width, printable length, left margin, top margin
  // and paper id, with sizes in 0.1 mm.
  int16_t page[7] = {};
  ASSERT_EQ(Get(kPage, page), kOk);
  // A4: 2976 x 4209, margins 43, 43, 43, 198.
  const int16_t portrait[7] = {2100, 2970, 2039, 2800, 30, 30, 9};
  // The margins are taken off in 1/360 inch before the conversion. Printable width is 2976 - 43 -
  // 43 = 2890, and (2890 * 254 + 180) / 360 = 2039; converting first would give 2100 - 30 - 30 =
  // 2040. Printable length is 4209 - 43 - 198 = 3968, which gives 2800.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(page[i], portrait[i]) << i;

  // A left margin of 5 mm (71) tells left from top: landscape hands out the
  // length first and the top margin before the left.
  Reinstall([](modeldata::ModelDescription& m) { PutI32(m.tables[dat::kPapers][3].data(), paper::kMargins, 71); });
  acc().StoreOrientation(2);
  ASSERT_EQ(Get(kPage, page), kOk);
  // With the left margin at 71 the short side keeps 2976 - 71 - 43 = 2862, which converts to 2019,
  // and 71 itself converts to 50. The printable length stays 2800 because top and bottom are
  // unchanged.
  const int16_t landscape[7] = {2970, 2100, 2800, 2019, 30, 50, 9};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(page[i], landscape[i]) << i;

  // Version 1 and size 36, nine 32-bit fields, must be filled in by the caller. The -1 entries
  // show which fields the call wrote.
  PageValues rec = {1, 36, -1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(Get(kPageRecord, &rec), kOk);
  const int32_t as_record[7] = {2970, 2100, 2800, 2019, 30, 50, 9};
  // One comparison covers the seven fields from width on, so it depends on them lying next to each
  // other in the order of the i16 form.
  EXPECT_EQ(std::memcmp(&rec.width, as_record, sizeof(as_record)), 0);

  // Without device data: x from dmPaperLength 2970 (4209), y from dmPaperWidth
  // 2100 (2976), margins 42, 42, 42, 198.
  ResetDevMode();
  // Device data is found by the device name in the DEVMODE, so an unknown name is enough to bring
  // on the fallback.
  ForeignPrinter();
  ASSERT_EQ(Get(kPage, page), kOk);
  // Across, 4209 - 42 - 42 = 4125 converts to 2910; down, 2976 - 42 - 198 = 2736 converts to 1930.
  // A margin of 42 gives 30, the same as 43 does, so only the printable sizes tell the two apart.
  const int16_t fallback[7] = {2970, 2100, 2910, 1930, 30, 30, 9};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(page[i], fallback[i]) << i;
  // The record form falls back to the same size.
  rec = {1, 36, -1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(Get(kPageRecord, &rec), kOk);
  const int32_t fallback_record[7] = {2970, 2100, 2910, 1930, 30, 30, 9};
  EXPECT_EQ(std::memcmp(&rec.width, fallback_record, sizeof(fallback_record)), 0);
}

TEST_F(DeviceQueryTest, RecordsWithAWrongHeaderAreRefusedUntouched) {
  // Each case has exactly one wrong header field: the version, the size or, for the settings
  // record, the record size. The 7s stand where a call that ignored the header would write.
  struct Case {
    int id;
    std::vector<int32_t> record;
  } cases[] = {
      {kPageRecord, {1, 32, 7, 7, 7, 7, 7, 7, 7}},
      {kPageRecord, {2, 36, 7, 7, 7, 7, 7, 7, 7}},
      {kMarginFlags, {1, 16, 7}},
      {kMarginFlags, {0, 12, 7}},
      {kExtensionFlags, {1, 11, 7}},
      {kSettingsRecord, {1024, static_cast<int32_t>(sizeof(SettingsRecordRef)), 85, 0, 0}},
      {kSettingsRecord, {1, static_cast<int32_t>(sizeof(SettingsRecordRef)), 86, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The whole record is compared, header included, so a refusal must not correct the header
    // either.
    const std::vector<int32_t> before = c.record;
    EXPECT_EQ(Get(c.id, c.record.data()), kBadRecord);
    EXPECT_EQ(c.record, before);
  }
  for (int id : {kPageRecord, kMarginFlags, kExtensionFlags, kSettingsRecord, kCorrection, kNames,
                 kSettingsSelection, kModelInfo})
    EXPECT_EQ(Get(id, nullptr), kBadRecord) << id;
  // Counterpart to the refusals: with the right three header values the same id succeeds, even
  // though the record pointer is null.
  SettingsRecordRef probe = {1024, static_cast<int32_t>(sizeof(SettingsRecordRef)), 86, nullptr};
  EXPECT_EQ(Get(kSettingsRecord, &probe), kOk);
}

TEST_F(DeviceQueryTest, IdsThatNeedDeviceDataFailWithoutIt) {
  ForeignPrinter();
  // The first two numbers are a valid flags header, so kMarginFlags and kExtensionFlags cannot
  // fail on it. For kSettingsRecord this header is wrong, yet the answer is kNoDeviceData, so the
  // missing device data is noticed before the header.
  int32_t buf[16] = {1, 12};
  for (int id : {kMedia, kQuality, kMarginFlag, kPhotoQuality, kMarginFlags, kExtensionFlags, kSettingsRecord,
                 kSourceOption, kNames})
    EXPECT_EQ(Get(id, buf), kNoDeviceData) << id;
  // These ids are answered from the DEVMODE, or in the case of kPage fall back to it. The buffer
  // must hold the largest of them, the seven i16 values of the page.
  for (int id : {kCopies, kOrientation, kPage, kSource, kColour, kColourMode, kColourOption, kAutoCorrection,
                 kRasterLibrary})
    EXPECT_EQ(Get(id, buf), kOk) << id;
  // Ranges and changes are stricter than values: even kCopies, which was just read without device
  // data, is refused here.
  EXPECT_EQ(Range(kCopies, buf), kNoDeviceData);
  EXPECT_EQ(Set(kCopies, 2), kNoDeviceData);
}

TEST_F(DeviceQueryTest, QualityAndPhotoValues) {
  // The four values are select mode, quality level, media value and colour.
  int16_t q[4] = {};
  ASSERT_EQ(Get(kQuality, q), kOk);
  EXPECT_EQ(q[0], 1);  // select mode 1
  EXPECT_EQ(q[1], 2);  // Plain Normal's quality
  EXPECT_EQ(q[2], 1);  // media record 0
  EXPECT_EQ(q[3], 2);
  // With select mode 0 the level is 1, although the settings still in force have quality 2.
  acc().StoreSelectMode(0);
  ASSERT_EQ(Get(kQuality, q), kOk);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 1);
  // Settings record 0 (given quality 3 here) is not asked: 1.
  Reinstall([](modeldata::ModelDescription& m) { PutI16(m.settings[0][0].data(), setting::kQuality, 3); });
  acc().StoreSelectMode(1);
  acc().StoreSettingId(0);
  // Record 0 now carries quality 3, so an answer of 1 can only come from the rule that setting id
  // 0 is not looked up.
  ASSERT_EQ(Get(kQuality, q), kOk);
  EXPECT_EQ(q[1], 1);
  // Setting 2 is Plain Fine, whose level 3 is read from its record.
  acc().StoreSettingId(2);
  ASSERT_EQ(Get(kQuality, q), kOk);
  EXPECT_EQ(q[1], 3);

  // Filled with 9 so that the zero expected in the last place must have been written by the call.
  int16_t p[3] = {9, 9, 9};
  acc().StoreSettingColourMode(2);
  // This is a position in the media table, not a media value: record 2 has the value 258 expected
  // below.
  acc().StoreSettingMediaIndex(2);
  ASSERT_EQ(Get(kPhotoQuality, p), kOk);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 258);
  EXPECT_EQ(p[2], 0);
}

TEST_F(DeviceQueryTest, ColourAndSettingsValues) {
  // The prepare member is a plain function pointer, so the lambdas in the table cannot capture
  // anything and must work on the accessor they are given.
  struct Case {
    const char* what;
    void (*prepare)(PropertyAccessor&);
    int id;
    int16_t expected;
  } cases[] = {
      {"sub-mode", [](PropertyAccessor& a) { a.StoreSettingColourModeSub(5); }, kColourMode, 5},
      {"mode 4 is 3", [](PropertyAccessor& a) { a.StoreSettingColourMode(4); a.StoreSettingColourModeSub(5); },
       kColourMode, 3},
      {"feature bit 4 is 6",
       [](PropertyAccessor& a) { a.StoreSettingColourMode(4); a.StoreSettingFeatureBits2(0x10); }, kColourMode, 6},
      {"colour option on", [](PropertyAccessor& a) { a.StoreSettingFeatureBits(0x4); }, kColourOption, 1},
      {"colour option off", [](PropertyAccessor& a) { a.StoreSettingFeatureBits(0xFFFB); }, kColourOption, 0},
      {"auto correction", [](PropertyAccessor& a) { a.StoreSettingValue48(1); a.StoreSettingAdjust0(2); },
       kAutoCorrection, 1},
      {"auto correction needs two", [](PropertyAccessor& a) { a.StoreSettingValue48(1); a.StoreSettingAdjust0(1); },
       kAutoCorrection, 0},
      {"auto correction off", [](PropertyAccessor& a) { a.StoreSettingValue48(2); a.StoreSettingAdjust0(3); },
       kAutoCorrection, 0},
      {"raster library", [](PropertyAccessor& a) { a.StoreSettingFlags66(0x20); }, kRasterLibrary, 1},
      {"raster library off", [](PropertyAccessor& a) { a.StoreSettingFlags66(0xFFDF); }, kRasterLibrary, 0},
  };
  // For kColourMode the sub-mode is normally handed out, colour mode 4 answers 3 even with
  // sub-mode 5 stored, and feature bit 0x10 turns that into 6. Auto correction needs both bit 0 of
  // value 48 and an adjust value of at least 2, so the pair 2 and 3 still gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDevMode();
    c.prepare(acc());
    EXPECT_EQ(GetI16Value(c.id), c.expected);
  }

  // Stored as -2 and expected back as 65534, while option A keeps its sign and stays -1. The test
  // pins down which fields are widened without sign.
  acc().StoreSettingAdjust0(static_cast<int16_t>(0xFFFE));  // read as u16
  acc().StoreSettingOptionA(-1);
  acc().StoreSettingOptionB(3);
  acc().StoreSettingOptionC(2);
  acc().StoreSettingOptionFlag(1);
  // Also read without sign: 0x8004 would be -32764 as an i16, but e has to be 0x8004.
  acc().StoreSettingValue46(static_cast<int16_t>(0x8004));
  CorrectionValues cv = {};
  ASSERT_EQ(Get(kCorrection, &cv), kOk);
  EXPECT_EQ(cv.count, 0xFFFE);
  EXPECT_EQ(cv.size, 28);
  EXPECT_EQ(cv.a, -1);
  EXPECT_EQ(cv.b, 3);
  EXPECT_EQ(cv.c, 2);
  EXPECT_EQ(cv.d, 1);
  EXPECT_EQ(cv.e, 0x8004);

  acc().StoreMediaType(258);
  acc().StoreSettingKind(-3);
  // The record starts zeroed and the call still succeeds, so for this id the version and size are
  // filled in by the call and not checked.
  SettingsSelection sel = {};
  ASSERT_EQ(Get(kSettingsSelection, &sel), kOk);
  EXPECT_EQ(sel.version, 1);
  EXPECT_EQ(sel.size, 20);
  EXPECT_EQ(sel.colour, 2);
  EXPECT_EQ(sel.media, 258);
  EXPECT_EQ(sel.kind, -3);
}

// The rules of the source: margins (rule bits 0x0F00), source option (0x00F0),
// the extension (0x4000) and the extended margins' lock (0x20000).
TEST_F(DeviceQueryTest, SourceRulesOfValuesAndRanges) {
  // Inputs come first, then the expected value and range of ids 80 and 210, then the flag bits of
  // ids 204 and 205 in the same order.
  struct Case {
    uint32_t rules;
    int16_t margin_flags, source_option;
    uint16_t print_flags;
    int value80, range80, value210, range210;
    int32_t flags204, range204, flags205, range205;
  } cases[] = {
      {0x000, 1, 5, 0, 1, 1, 1, 1, 1, 3, 0, 0},
      {0x000, 2, 0, 0x800, 0, 1, 0, 1, 2, 3, 1, 0},
      {0x100, 3, 0, 0, 1, 1, 0, 1, 3, 3, 0, 0},
      {0x200, 0, 0, 0, 0, 1, 0, 1, 0, 3, 0, 0},
      {0x300, 0, 0, 0, 1, 1, 0, 1, 1, 3, 0, 0},
      {0x400, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0},
      {0x010, 0, 1, 0, 0, 1, 1, 1, 0, 3, 0, 0},
      {0x020, 0, 0, 0, 0, 1, 0, 1, 0, 3, 0, 0},
      {0x030, 0, 0, 0, 0, 1, 1, 1, 0, 3, 0, 0},
      {0x040, 0, 1, 0, 0, 1, 0, 0, 0, 3, 0, 0},
      {0x20000, 2, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0},
      {0x4000, 0, 0, 0x1400, 0, 1, 0, 1, 0, 3, 2, 3},
      {0x4000, 0, 0, 0x0C00, 0, 1, 0, 1, 0, 3, 0, 3},
      {0x4000, 0, 0, 0x0800, 0, 1, 0, 1, 0, 3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    SCOPED_TRACE(c.print_flags);
    SetSourceRules(0, c.rules);
    // Under rules 0x000 and 0x100 id 80 gives bit 0 of these flags, so 2 reads as 0 and 3 as 1.
    // Rule 0x300 answers 1 with the flag clear and rule 0x400 answers 0 with it set. With 0x20000
    // the stored bit 1 is hidden from id 204 and missing from its range.
    acc().StoreMarginFlags(c.margin_flags);
    // The stored option is reduced to 0 or 1 when read: 5 under rule 0x000 gives 1. Rule 0x030
    // answers 1 with 0 stored, and rule 0x040 answers 0 with 1 stored.
    acc().StoreSourceOption(static_cast<uint16_t>(c.source_option));
    // On a source without 0x4000, bit 0x800 reads as flag 1. On one with it, 0x1400 reads as flag
    // 2, while 0x0C00 and 0x0800 read as 0.
    acc().StorePrintFlags(c.print_flags);
    EXPECT_EQ(GetI16Value(kMarginFlag), c.value80);
    EXPECT_EQ(RangeI16(kMarginFlag), c.range80);
    EXPECT_EQ(GetI16Value(kSourceOption), c.value210);
    EXPECT_EQ(RangeI16(kSourceOption), c.range210);
    // Bits above the two are the caller's and stay.
    FlagsRecord f = {1, 12, 0x100};
    ASSERT_EQ(Get(kMarginFlags, &f), kOk);
    EXPECT_EQ(f.flags, 0x100 | c.flags204);
    // Starting with both low bits set proves that the call clears bits as well as setting them;
    // the read before started with them clear.
    f = {1, 12, 0x103};
    ASSERT_EQ(Range(kMarginFlags, &f), kOk);
    EXPECT_EQ(f.flags, 0x100 | c.range204);
    f = {1, 12, 0x103};
    ASSERT_EQ(Get(kExtensionFlags, &f), kOk);
    EXPECT_EQ(f.flags, 0x100 | c.flags205);
    f = {1, 12, 0x100};
    ASSERT_EQ(Range(kExtensionFlags, &f), kOk);
    EXPECT_EQ(f.flags, 0x100 | c.range205);
  }
  // Rules outside the lists.
  SetSourceRules(0, 0x500 | 0x050);
  int16_t v = 0;
  FlagsRecord f = {1, 12, 0};
  // A rule outside the lists gives different errors by call: kUnknownId for values, kBadRecord for
  // ranges. One rule word covers both groups, 0x500 in the margin bits and 0x050 in the source
  // option bits.
  EXPECT_EQ(Get(kMarginFlag, &v), kUnknownId);
  EXPECT_EQ(Range(kMarginFlag, &v), kBadRecord);
  EXPECT_EQ(Get(kSourceOption, &v), kUnknownId);
  EXPECT_EQ(Range(kSourceOption, &v), kBadRecord);
  EXPECT_EQ(Get(kMarginFlags, &f), kUnknownId);
  EXPECT_EQ(Range(kMarginFlags, &f), kBadRecord);
}

// --- Names, paths, model information -------------------------------------------------

class DeviceNamesTest : public DeviceQueryTest {
 protected:
  // Sends one name request and collects the text and the size the call reports. Pass false for the
  // last argument to ask for the size alone; size_out starts at -1, so a size that was not written
  // is noticed.
  int Name(int kind, int id, std::string* text, int32_t* size_out = nullptr, bool with_buffer = true) {
    // 400 bytes are more than the largest size reported, 260, and the fill of x makes any byte
    // written past the text visible.
    buf_.assign(400, 'x');
    NameRequest r = {1, 24, -1, kind, id, with_buffer ? buf_.data() : nullptr};
    const int result = Get(kNames, &r);
    if (size_out) *size_out = r.size_out;
    // The search for the terminator is bounded by the buffer, so a call that wrote nothing yields
    // 400 x characters and not a read past the end.
    if (text) *text = std::string(buf_.data(), strnlen(buf_.data(), buf_.size()));
    return result;
  }
  // Kept after the call so that a test can look at the bytes behind the terminator.
  std::vector<char> buf_;
};

TEST_F(DeviceNamesTest, PaperSourceAndMediaNames) {
  Reinstall([](modeldata::ModelDescription& m) {
    PutI16(m.tables[dat::kSources][2].data(), source::kValue26, 2);
    PutI16(m.tables[dat::kMedia][2].data(), media::kValue8, 2);
  });
  // A user paper in use, with a name of its own.
  std::vector<Bytes> papers(20, Bytes(ucf::kPaperSize, 0));
  // User papers have consecutive ids from 768, so the position in the file gives the id: paper 2
  // is 770.
  for (int i = 0; i < 20; ++i) PutI16(papers[i].data(), paper::kId, static_cast<int16_t>(768 + i));
  PutI16(papers[0].data(), ucf::kPaperState, ucf::kStateInUse);
  // Seven characters without a terminator are enough, because the record was created full of
  // zeros.
  std::memcpy(papers[0].data() + ucf::kPaperName, "My Card", 7);
  // The file is a version, sixteen records of 86 bytes and the papers. Only paper 0 is marked as
  // in use, which separates case 768, named from the file, from case 770, which is not.
  ASSERT_TRUE(modeldata::WriteWindowsFile(UserFilePath(),
                                          modeldata::UserFile(1024, std::vector<Bytes>(16, Bytes(86, 0)), papers)));
  // Id 0 asks for the current selection. This line is why media id 0 expects the photo paper's
  // name, and the default paper 9 is why paper id 0 expects A4.
  acc().StoreMediaType(258);
  struct Case {
    int kind, id;
    const char* text;
  } cases[] = {
      {kPaperName, 0, "A4 210 x 297 mm"},
      {kPaperName, 43, "Postcard 100 x 148 mm"},
      {kPaperName, 768, "My Card"},
      {kPaperName, 770, "Custom 5 x 7"},  // no paper record, no user paper in use: the library's string
      {kSourceName, 0, "Sheet feeder"},
      {kSourceName, 260, "Roll paper (optional unit)"},
      {kSourceName, 999, ""},
      {kMediaName, 0, "Photo paper"},
      {kMediaName, 1, "Plain paper"},
      {kMediaName, 999, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    int32_t size = 0;
    // An id that cannot be found, such as 999, is not an error: the result is kOk with an empty
    // text.
    EXPECT_EQ(Name(c.kind, c.id, &text, &size), kOk);
    EXPECT_EQ(text, c.text);
    // The size is a fixed 128 for these three kinds, whatever the length of the text.
    EXPECT_EQ(size, 128);
    // Also shows that the call does not pad the buffer up to the 128 it reports.
    EXPECT_EQ(buf_[text.size() + 1], 'x');  // nothing past the terminator
  }
  // Without a buffer only the size.
  int32_t size = 0;
  EXPECT_EQ(Name(kMediaName, 0, nullptr, &size, false), kOk);
  EXPECT_EQ(size, 128);
  // Kinds outside the list are refused, here one on either side of it.
  EXPECT_EQ(Name(6, 0, nullptr, &size), kBadRecord);
  EXPECT_EQ(Name(0, 0, nullptr, &size), kBadRecord);
  // The user-interface library missing.
  Reinstall([](modeldata::ModelDescription& m) { m.items[20] = {"NOSUCHUI"}; });
  // Only the three name kinds load their texts from the library; the help path below is still
  // answered.
  for (int kind : {kPaperName, kSourceName, kMediaName}) EXPECT_EQ(Name(kind, 0, nullptr), kNoDeviceData) << kind;
  std::string text;
  EXPECT_EQ(Name(kHelpPath, 0, &text), kOk);
}

TEST_F(DeviceNamesTest, HelpPathAndSpoolPath) {
  std::string text;
  int32_t size = 0;
  // The help path reports 260, the value of MAX_PATH, and not the 128 of the names.
  EXPECT_EQ(Name(kHelpPath, 0, &text, &size), kOk);
  EXPECT_EQ(text, SystemDir() + "\\OV650.HLP");
  EXPECT_EQ(size, 260);

  const std::string printer = model_.printer;
  auto stored = [&] {
    char v[MAX_PATH] = {};
    DWORD n = 0;
    // One byte is held back, so the zeroed buffer stays terminated. A missing value gives a dash,
    // which cannot be confused with a stored empty text.
    if (ReadPrinterData(printer.c_str(), "PrnSpoolPath", v, sizeof(v) - 1, &n) != ERROR_SUCCESS) return std::string("-");
    return std::string(v, n);
  };
  // Two separate folders, so the result tells which variable was used.
  const std::string temp = WindowsDir() + "\\OVDDTEMP", tmp = WindowsDir() + "\\OVDDTMP";
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(tmp.c_str(), nullptr));
  struct Case {
    const char* what;
    std::string temp, tmp, expected;
  };
  // 300 characters exceed MAX_PATH, so TEMP is passed over and TMP is taken.
  std::vector<Case> cases = {
      {"TEMP", temp, tmp, temp},
      {"TEMP longer than a path", std::string(300, 'T'), tmp, tmp},
  };
#ifndef _WIN32
  // Windows itself may answer for a missing folder's NUL device; the layer
  // here answers as the folder does.
  cases.push_back({"TEMP missing: TMP", WindowsDir() + "\\NOSUCH", tmp, tmp});
  cases.push_back({"neither", WindowsDir() + "\\NOSUCH", "", WindowsDir()});
#else
  // The folder probe opens "<folder>\NUL", which Wine does not open, so
  // its answers are checked over the layer here only.
  cases.clear();
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetEnvironmentVariableA("TEMP", c.temp.c_str()));
    // Passing nullptr removes the variable, so an empty entry in the table means TMP not set.
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", c.tmp.empty() ? nullptr : c.tmp.c_str()));
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterDataKey(printer.c_str()).c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Without this the path stored by the case before would be handed out and the variables never
    // consulted. The result is ignored because the value need not exist yet.
    RegDeleteValueA(key, "PrnSpoolPath");
    RegCloseKey(key);
    EXPECT_EQ(Name(kSpoolPath, 0, &text, &size), kOk);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(size, 260);
    // The stored value includes its terminator, and the helper returns all bytes read, so the
    // expected text needs one too.
    EXPECT_EQ(stored(), c.expected + std::string(1, '\0'));
  }
  // A stored path is handed out as it is and not written again.
  ASSERT_EQ(WritePrinterData(printer.c_str(), "PrnSpoolPath", REG_SZ, "D:\\SPOOL", 9), ERROR_SUCCESS);
  EXPECT_EQ(Name(kSpoolPath, 0, &text), kOk);
  EXPECT_EQ(text, "D:\\SPOOL");
  // The environment belongs to the process, so the variables are removed again for the tests that
  // follow.
  SetEnvironmentVariableA("TEMP", nullptr);
  SetEnvironmentVariableA("TMP", nullptr);
}

TEST_F(DeviceQueryTest, ModelInformation) {
  // The model holds these entries as text, and the numbers 2 and 3 are expected below, so the
  // query has to convert them.
  Reinstall([](modeldata::ModelDescription& m) {
    for (auto& v : m.vif) {
      if (v.key == "KindInk") v.value = "2";
      if (v.key == "KindIC") v.value = "3";
    }
  });
  char revision[40];
  // The fill leaves no terminator in the buffer, so the string comparison below passes only if the
  // call writes one.
  std::memset(revision, 'x', sizeof(revision));
  ModelInfo info;
  // Fills the record with a nonzero pattern, so the reserved bytes must be cleared by the call. It
  // overwrites the revision pointer too, which is why that is set afterwards.
  std::memset(&info, 0x55, sizeof(info));
  info.revision = revision;
  ASSERT_EQ(Get(kModelInfo, &info), kOk);
  EXPECT_EQ(info.category, 1);
  EXPECT_EQ(info.ink_count, 6);
  EXPECT_EQ(info.ink_kind, 2);
  EXPECT_EQ(info.cartridge_kind, 3);
  EXPECT_STREQ(revision, "1.00");
  for (uint8_t b : info.reserved) EXPECT_EQ(b, 0);
  // Without a buffer the revision is left out.
  info.revision = nullptr;
  EXPECT_EQ(Get(kModelInfo, &info), kOk);
  EXPECT_EQ(info.ink_count, 6);
}

// --- The call's device data ---------------------------------------------------------

TEST_F(DeviceQueryTest, AttachMakesAMissingUserFileFromTheUserSize) {
  // The file is removed so that the next query has to create it.
  ASSERT_TRUE(DeleteFileA(UserFilePath().c_str()));
  int16_t v = 0;
  // The id does not matter much here: a plain read that needs device data is enough to create the
  // file, with no change call involved.
  ASSERT_EQ(Get(kMedia, &v), kOk);
  const Bytes file = ReadFile(UserFilePath());
  // Two bytes of version, sixteen records of 86 bytes and twenty papers. The paper offsets in the
  // loop below rest on the same layout.
  ASSERT_EQ(file.size(), 2u + 16 * 86 + 20 * ucf::kPaperSize);
  EXPECT_EQ(GetU16(file.data(), 0), 1024);
  const Bytes& user_size = model_.tables[dat::kPapers][sample::kUserSize];
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* p = file.data() + 2 + 16 * 86 + i * ucf::kPaperSize;
    EXPECT_EQ(GetI16(p, paper::kId), 768 + i);
    // The first two bytes are left out because they hold the id, which differs per paper; the rest
    // of the record is copied from the model's user-size paper.
    EXPECT_EQ(std::memcmp(p + 2, user_size.data() + 2, paper::kSize - 2), 0);
    EXPECT_EQ(GetI16(p, ucf::kPaperValue52), -1);
    EXPECT_EQ(GetI16(p, ucf::kPaperState), 3);
    EXPECT_EQ(p[ucf::kPaperName], 0);
  }
  // A user file that is there but does not load keeps the user's bytes.
  Bytes other = file;
  // Version 999 where 1024 is expected keeps the file from loading. The changed byte at 100 then
  // shows whether the file was replaced by a fresh one.
  PutU16(other.data(), 0, 999);
  other[100] = 0x5A;
  ASSERT_TRUE(modeldata::WriteWindowsFile(UserFilePath(), other));
  ASSERT_EQ(Get(kMedia, &v), kOk);
  EXPECT_EQ(ReadFile(UserFilePath()), other);
}

TEST_F(DeviceQueryTest, AttachGivesTheUserDefinedPaperTheUserSize) {
  struct Case {
    // Sizes go in using the stored unit and are expected in 1/360 inch. For 1001 in 0.1 mm that is
    // (360360 + 127) / 254 = 1419, and for 400 in 0.01 inch (144000 + 50) / 100 = 1440.
    int16_t paper, output, unit, w, l;
    int32_t expected[2];
  } cases[] = {
      {256, 9, 1, 1001, 1500, {1419, 2126}},  // 0.1 mm: (v * 360 + 127) / 254
      {9, 256, 2, 400, 600, {1440, 2160}},    // 0.01 inch: (v * 360 + 50) / 100
      {9, 9, 1, 1000, 1500, {3060, 15840}},   // neither: the table's 8.5 x 44 in
  };
  // The first two cases put id 256 in one field each, paper size and output paper, so either one
  // is enough for the user size to be used. The last has it in neither and keeps the table's
  // entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    acc().StorePaperSize(c.paper);
    acc().StoreOutputPaper(c.output);
    acc().StoreUserSizeUnit(c.unit);
    acc().StoreUserWidth(c.w);
    acc().StoreUserLength(c.l);
    // The call object is used directly because the replaced size has to be read from the device
    // data of that call. The object must live until PaperItem has been read.
    ovdd_call::Call call(dm_.data());
    ASSERT_TRUE(call.Attach());
    int32_t size[2] = {};
    call.dd()->PaperItem(3, size, sample::kUserSize);
    EXPECT_EQ(size[0], c.expected[0]);
    EXPECT_EQ(size[1], c.expected[1]);
  }
}

TEST_F(DeviceQueryTest, ScaleFixUpBringsALargeDocumentBack) {
  struct Case {
    int16_t flags;
    int32_t w, h;
    int16_t expected;
  } cases[] = {
      {1, 40000, 20000, 81},   // min(100 * 32767 / 20000, 100 * 32767 / 40000)
      {1, 20000, 50000, 65},
      {1, 40000, 0, 81},       // no height: no bound there, and no division by it
      {1, 65534, 0, 50},       // 100 * 32767 / 65534 exactly
      {1, 30000, 30000, 100},  // inside
      {0, 40000, 40000, 100},  // scaling to fit off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    ResetDevMode();
    acc().StoreScaleFlags(c.flags);
    acc().StoreScalePercent(100);
    acc().StoreDocWidth(c.w);
    acc().StoreDocHeight(c.h);
    const int32_t dots_before = acc().PaperWidthDots();
    // A marker that a computed width would replace, so it shows whether the geometry was computed
    // again.
    acc().StorePaperWidthDots(-1);
    // The scaled document has to stay within 32767 on both sides. For 40000 x 20000 the bounds are
    // 81 and 163, and the smaller one wins; for 20000 x 50000 the height gives 3276700 / 50000 =
    // 65. Division rounds down, so the bound is not exceeded.
    ovdd_call::ScaleFixUp(acc());
    EXPECT_EQ(acc().ScalePercent(), c.expected);
    // The geometry is computed again when the percent was changed.
    EXPECT_EQ(acc().PaperWidthDots() != -1, c.expected != 100) << dots_before;
  }
}

TEST_F(DeviceQueryTest, OriginalDevModeIsTheModelsDefaults) {
  // No DEVMODE and no offset go into this context: the call takes its target as a separate
  // argument and needs only the model name here.
  std::vector<uint8_t> ctx(400, 0);
  std::memcpy(ctx.data() + kContextModelName, model_.model.c_str(), model_.model.size() + 1);
  // A fill other than zero reveals fields the call leaves unset. The reference buffer below uses
  // the same byte, so places neither side writes compare equal.
  std::vector<uint8_t> out(devmode::kSize, 0xEE);
  PropertyAccessor view(out.data(), nullptr);
  // The printer name is input: it must be in the target before the call, which then fills in the
  // other fields.
  ASSERT_TRUE(view.StoreDeviceName(model_.printer.c_str()));
  // The result is 1 or 0 here, not one of the status codes of the other calls.
  ASSERT_EQ(OriginalDevMode(ctx.data(), out.data()), 1);
  EXPECT_EQ(view.ModelName(), model_.model);
  EXPECT_EQ(view.Copies(), 1);
  EXPECT_EQ(view.Orientation(), 1);
  EXPECT_EQ(view.DefaultSource(), 7);
  EXPECT_EQ(view.DmSize(), 148);
  EXPECT_EQ(view.DriverExtra(), 350);
  // The same as the defaults set on the fixture's DEVMODE.
  std::vector<uint8_t> expected(devmode::kSize, 0xEE);
  // The reference works with the fixture's device data, while the view above has none and serves
  // only to read fields.
  PropertyAccessor reference(expected.data(), dd_.get());
  ASSERT_TRUE(reference.StoreDeviceName(model_.printer.c_str()));
  SetDefaults(reference, model_.model.c_str());
  // An empty text means that no field differs between the two.
  EXPECT_EQ(Join(ChangedFields(expected, out)), "");

  // Failures write nothing but the model name: no printer data, a model name
  // that does not fit its field, null arguments.
  std::vector<uint8_t> foreign(devmode::kSize, 0);
  PropertyAccessor(foreign.data(), nullptr).StoreDeviceName("No Such Printer");
  EXPECT_EQ(OriginalDevMode(ctx.data(), foreign.data()), 0);
  EXPECT_EQ(PropertyAccessor(foreign.data(), nullptr).Copies(), 0);
  // Forty characters are too long for the model name field. The target keeps its valid printer
  // name, so the name's length alone makes this call fail.
  std::memset(ctx.data() + kContextModelName, 'M', 40);
  std::vector<uint8_t> untouched(devmode::kSize, 0);
  PropertyAccessor(untouched.data(), nullptr).StoreDeviceName(model_.printer.c_str());
  const std::vector<uint8_t> before = untouched;
  EXPECT_EQ(OriginalDevMode(ctx.data(), untouched.data()), 0);
  EXPECT_EQ(untouched, before);
  EXPECT_EQ(OriginalDevMode(nullptr, out.data()), 0);
  EXPECT_EQ(OriginalDevMode(ctx.data(), nullptr), 0);
}

// --- Ranges ---------------------------------------------------------------------

TEST_F(DeviceQueryTest, PlainRanges) {
  EXPECT_EQ(RangeI16(kCopies), 9999);
  EXPECT_EQ(RangeI16(kColour), 2);
  EXPECT_EQ(RangeI16(kQuality), 3);
  EXPECT_EQ(RangeI16(kColourOption), 0);  // mode option of Plain Normal: value 2 at byte 6
  // Auto correction can be chosen only with an adjust value of at least 2 and not in colour mode
  // 2. The steps below break one condition at a time.
  acc().StoreSettingAdjust0(2);
  EXPECT_EQ(RangeI16(kAutoCorrection), 1);
  acc().StoreSettingColourMode(2);
  EXPECT_EQ(RangeI16(kAutoCorrection), 0);
  acc().StoreSettingColourMode(0);
  acc().StoreSettingAdjust0(1);
  EXPECT_EQ(RangeI16(kAutoCorrection), 0);
  EXPECT_EQ(RangeI16(kRasterLibrary), 0);  // no "HVOK"
  const uint8_t on[4] = {1, 0, 0, 0}, off[4] = {};
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "HVOK", REG_BINARY, on, 4), ERROR_SUCCESS);
  EXPECT_EQ(RangeI16(kRasterLibrary), 1);
  // The value has to be nonzero, not merely present: four zero bytes switch the range back to 0.
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "HVOK", REG_BINARY, off, 4), ERROR_SUCCESS);
  EXPECT_EQ(RangeI16(kRasterLibrary), 0);

  // A range call fills in the header itself, so the record may start as zeros. The three numbers
  // it returns are the ones a value or change call demands.
  SettingsRecordRef s = {0, 0, 0, nullptr};
  ASSERT_EQ(Range(kSettingsRecord, &s), kOk);
  EXPECT_EQ(s.version, 1024);
  EXPECT_EQ(s.size, static_cast<int32_t>(sizeof(SettingsRecordRef)));
  EXPECT_EQ(s.record_size, 86);
  acc().StoreSettingAdjust0(4);
  CorrectionValues cv;
  // The pattern shows that the range writes the whole 28-byte record: the count from the adjust
  // value, the size, and zeros in the other five fields.
  std::memset(&cv, 0x55, sizeof(cv));
  ASSERT_EQ(Range(kCorrection, &cv), kOk);
  const CorrectionValues expected = {4, 28, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&cv, &expected, sizeof(cv)), 0);
  for (int id : {kPage, kPageRecord, kSource, kMedia, kPhotoQuality, kColourMode, kMarginFlags, kExtensionFlags,
                 kSettingsRecord, kCorrection, kSettingsSelection})
    EXPECT_EQ(Range(id, nullptr), kBadRecord) << id;
}

// The lists take no capacity: a caller sizes its list from the count of a
// call without one, so both calls must count the same entries.
TEST_F(DeviceQueryTest, PaperRangeOfEachSource) {
  // The source is a position in the source table. Each list ends with 256, the user-defined paper.
  // In the limits, 2159 and 11176 are 8.5 and 44 inches, so the long limit appears only for manual
  // feed and roll.
  struct Case {
    int source;
    std::vector<int16_t> ids;
    int16_t limits[4];  // max w, max l, min w, min l in 0.1 mm
  } cases[] = {
      {sample::kSheetFeeder, {1, 5, 7, 9, 11, 13, 43, 257, 258, 256}, {2159, 3556, 890, 1270}},
      {sample::kManualFeed, {1, 5, 7, 9, 11, 13, 20, 27, 43, 257, 258, 256}, {2159, 11176, 1000, 1480}},
      {sample::kRollPaper, {1, 9, 256}, {2098, 11176, 890, 1270}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    acc().StoreSourceIndex(static_cast<int16_t>(c.source));
    // Position and id must name the same source. A change through kSource sets both, so a test
    // that stores them directly has to do the same.
    acc().StoreDefaultSource(sample::kSourceIds[c.source]);
    // With a null list the call only counts. The -1 entries let the test see that the limits are
    // not written in that step.
    PageRange r = {-1, -1, -1, -1, -1, nullptr};
    ASSERT_EQ(Range(kPage, &r), kOk);
    EXPECT_EQ(r.count, static_cast<int16_t>(c.ids.size()));
    EXPECT_EQ(r.max_width, -1);  // sizes only with a list
    // One entry more than counted serves as a guard; it must still hold 0x7777 after the second
    // call.
    std::vector<int16_t> list(r.count + 1, 0x7777);
    r.list = list.data();
    ASSERT_EQ(Range(kPage, &r), kOk);
    EXPECT_EQ(list.back(), 0x7777);
    list.pop_back();
    EXPECT_EQ(list, c.ids);
    const int16_t got[4] = {r.max_width, r.max_length, r.min_width, r.min_length};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.limits[i]) << i;
    EXPECT_EQ(acc().PaperSize(), 9);  // restored

    // The record form needs its header filled in, and its size contains a pointer, hence sizeof in
    // place of a fixed number.
    PageRangeRecord rr = {1, static_cast<int32_t>(sizeof(PageRangeRecord)), 0, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(Range(kPageRecord, &rr), kOk);
    EXPECT_EQ(rr.count, static_cast<int32_t>(c.ids.size()));
    std::vector<int16_t> list2(rr.count + 1, 0x7777);
    rr.list = list2.data();
    ASSERT_EQ(Range(kPageRecord, &rr), kOk);
    EXPECT_EQ(list2.back(), 0x7777);
    EXPECT_EQ(rr.max_length, c.limits[1]);
    EXPECT_EQ(rr.min_width, c.limits[2]);
    rr.size = 32 + 1;
    // A wrong size in this record is answered with kNoDeviceData, unlike the kBadRecord of the
    // value and change records.
    EXPECT_EQ(Range(kPageRecord, &rr), kNoDeviceData);
  }
  // No paper for the source.
  Reinstall([](modeldata::ModelDescription& m) {
    for (Bytes& p : m.tables[dat::kPapers]) PutU16(p.data(), paper::kSourceMask, 0x4);
  });
  PageRange r = {};
  EXPECT_EQ(Range(kPage, &r), kNoDeviceData);
  EXPECT_EQ(r.count, 0);
}

TEST_F(DeviceQueryTest, SourceMediaAndColourModeLists) {
  // Runs the two-call pattern for one id: count first, then fill a list one entry larger than the
  // count. It hands back the first result, and leaves the output alone if that call fails.
  auto list_of = [&](int id, std::vector<int16_t>* got) {
    ValueList r = {-1, -1, nullptr};
    const int result = Range(id, &r);
    if (result != kOk) return result;
    EXPECT_EQ(r.two, 2);
    std::vector<int16_t> list(static_cast<size_t>(r.count) + 1, 0x7777);
    r.list = list.data();
    EXPECT_EQ(Range(id, &r), kOk);
    EXPECT_EQ(list.back(), 0x7777);  // exactly the count
    list.pop_back();
    *got = list;
    return result;
  };
  std::vector<int16_t> got;
  ASSERT_EQ(list_of(kSource, &got), kOk);
  EXPECT_EQ(got, (std::vector<int16_t>{7, 4}));  // the optional roll unit is not there
  ASSERT_EQ(list_of(kMedia, &got), kOk);
  EXPECT_EQ(got, (std::vector<int16_t>{1, 257, 258, 259, 2}));
  ASSERT_EQ(list_of(kColourMode, &got), kOk);
  // Value 3 is offered whatever the colour bits are, and it stands last when others are listed.
  EXPECT_EQ(got, (std::vector<int16_t>{3}));  // no colour bits: [3]

  // Media with value 6 bit 3 are left out on source 259; colour bits 0, 2, 6
  // (and 7, which is not one of them) of the current mode option.
  Reinstall([](modeldata::ModelDescription& m) {
    PutI16(m.tables[dat::kMedia][1].data(), media::kValue6, 8);
    // 0xC5 is bits 0, 2, 6 and 7. The first three are offered as colour modes, and bit 7 must not
    // add an entry.
    PutI16(m.tables[dat::kModeOptions][2].data(), modeoption::kFlags, 0xC5);
    PutU32(m.tables[dat::kSources][1].data(), source::kRules, 0);
  });
  ASSERT_EQ(list_of(kMedia, &got), kOk);
  EXPECT_EQ(got, (std::vector<int16_t>{1, 257, 258, 259, 2}));
  // Only 257 disappears: it is the media record marked with 8 above, and the mark had no effect on
  // source 7.
  acc().StoreDefaultSource(259);
  ASSERT_EQ(list_of(kMedia, &got), kOk);
  EXPECT_EQ(got, (std::vector<int16_t>{1, 258, 259, 2}));
  acc().StoreDefaultSource(7);
  ASSERT_EQ(list_of(kColourMode, &got), kOk);
  EXPECT_EQ(got, (std::vector<int16_t>{0, 2, 6, 3}));
  // Only in colour mode 0; otherwise nothing is written.
  acc().StoreSettingColourMode(1);
  ValueList r = {-1, -1, nullptr};
  // The call answers kOk although it wrote nothing, so a caller has to preset the count to
  // recognise this case.
  EXPECT_EQ(Range(kColourMode, &r), kOk);
  EXPECT_EQ(r.count, -1);
}

TEST_F(DeviceQueryTest, MediaOfTheSettingsRecords) {
  PhotoMediaList p = {-1, -1, {-1, -1}, nullptr};
  ASSERT_EQ(Range(kPhotoQuality, &p), kOk);
  // An assertion, since the fixed list below has room for two entries and a guard, and the second
  // call is not told how large it is.
  ASSERT_EQ(p.count, 2);
  EXPECT_EQ(p.two, 2);
  EXPECT_EQ(p.zero[0], 0);
  EXPECT_EQ(p.zero[1], 0);
  int16_t list[3] = {0x7777, 0x7777, 0x7777};
  p.list = list;
  ASSERT_EQ(Range(kPhotoQuality, &p), kOk);
  EXPECT_EQ(list[0], 258);  // Photo Quality: mode 5, media record 2
  EXPECT_EQ(list[1], 259);  // Glossy Quality: mode 6, media record 3
  EXPECT_EQ(list[2], 0x7777);

  // A colour and kind pair selects settings records, whose media are listed. A pair that matches
  // none, such as colour 1 with kind 9, is not an error and gives a count of 0.
  struct Case {
    int32_t colour, kind;
    std::vector<int16_t> media;
  } cases[] = {
      {2, 2, {1, 258}}, {2, 1, {1}}, {1, 1, {1}}, {2, 9, {258, 259}}, {1, 9, {}}, {3, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour * 100 + c.kind);
    SelectionMediaList s = {1, 28, c.colour, c.kind, -1, -1, nullptr};
    ASSERT_EQ(Range(kSettingsSelection, &s), kOk);
    EXPECT_EQ(s.count, static_cast<int32_t>(c.media.size()));
    EXPECT_EQ(s.two, 2);
    std::vector<int16_t> got(c.media.size() + 1, 0x7777);
    s.list = got.data();
    ASSERT_EQ(Range(kSettingsSelection, &s), kOk);
    EXPECT_EQ(got.back(), 0x7777);
    got.pop_back();
    EXPECT_EQ(got, c.media);
  }
  // On source 259 a mode with flag 0x40000 and media with value 6 bit 3 are left out.
  Reinstall([](modeldata::ModelDescription& m) {
    // Mode 6 is the one behind media 259 under kind 9, so that list shrinks from two entries to
    // one.
    PutU32(m.tables[dat::kModes][6].data(), mode::kFlags, 0x40000);
    // Media record 0 is value 1, plain paper, so the list for colour 2 and kind 2 goes from 1 and
    // 258 to 258 alone.
    PutI16(m.tables[dat::kMedia][0].data(), media::kValue6, 8);
  });
  acc().StoreDefaultSource(259);
  SelectionMediaList s = {1, 28, 2, 9, -1, -1, nullptr};
  ASSERT_EQ(Range(kSettingsSelection, &s), kOk);
  EXPECT_EQ(s.count, 1);
  s = {1, 28, 2, 2, -1, -1, nullptr};
  ASSERT_EQ(Range(kSettingsSelection, &s), kOk);
  EXPECT_EQ(s.count, 1);
  p = {-1, -1, {-1, -1}, nullptr};
  // The photo list is filtered in the same way: without mode 6 only 258 is left.
  ASSERT_EQ(Range(kPhotoQuality, &p), kOk);
  EXPECT_EQ(p.count, 1);
}

// --- Settings -------------------------------------------------------------------

TEST_F(DeviceQueryTest, CopiesOrientationAndSource) {
  // The limits are 1 and 9999; one value below, one above and a negative one must leave the copies
  // at 1.
  for (int bad : {0, 10000, -1}) {
    EXPECT_EQ(Set(kCopies, bad), kBadRecord) << bad;
    EXPECT_EQ(acc().Copies(), 1);
  }
  EXPECT_EQ(Set(kCopies, 9999), kOk);
  EXPECT_EQ(acc().Copies(), 9999);
  // 0x10005 is 65541, far above the limit, but the value is cut to 16 bits before the check and
  // counts as 5.
  EXPECT_EQ(Set(kCopies, 0x10005), kOk);  // the low 16 bits
  EXPECT_EQ(acc().Copies(), 5);
  EXPECT_EQ(Set(kOrientation, 3), kBadRecord);
  EXPECT_EQ(acc().Orientation(), 1);
  EXPECT_EQ(Set(kOrientation, 2), kOk);
  EXPECT_EQ(acc().Orientation(), 2);
  EXPECT_EQ(Set(kSource, 4), kOk);
  EXPECT_EQ(acc().DefaultSource(), 4);
  // Changing the source updates its table position along with the id.
  EXPECT_EQ(acc().SourceIndex(), sample::kManualFeed);
  const std::vector<uint8_t> before = dm_;
  for (int id : {0, 50, 60, 202, 213, 217, 300}) EXPECT_EQ(Set(id, 1), kUnknownId) << id;
  EXPECT_EQ(dm_, before);
  EXPECT_EQ(Set(kPage, nullptr), kBadRecord);
}

TEST_F(DeviceQueryTest, PaperSelection) {
  // Width, length and paper id. For a paper from the table the two sizes are not used and may be
  // zero.
  const int16_t a5[3] = {0, 0, 11};
  ASSERT_EQ(Set(kPage, a5), kOk);
  EXPECT_EQ(acc().PaperSize(), 11);
  EXPECT_EQ(acc().PaperIndex(), sample::kA5);
  EXPECT_EQ(acc().PaperWidth(), 1480);   // 148 mm = 2098
  EXPECT_EQ(acc().PaperLength(), 2100);  // 210 mm = 2976
  // Envelopes are not fed by the sheet feeder.
  const int16_t envelope[3] = {0, 0, 20};
  // Id 20 is missing from the sheet feeder's range and present in the one for manual feed, so the
  // change call agrees with the range call.
  EXPECT_EQ(Set(kPage, envelope), kBadRecord);
  // The user-defined size within the sheet feeder's 890 x 1270 ... 2159 x 3556.
  struct Case {
    int16_t w, l;
    int result;
  } cases[] = {
      {2159, 3556, kOk}, {890, 1270, kOk}, {2160, 3000, kBadRecord}, {2000, 3557, kBadRecord},
      {889, 2000, kBadRecord}, {1000, 1269, kBadRecord},
  };
  // Both limits are inclusive: the first two cases sit exactly on them, and each of the others is
  // one unit outside on one side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 10000 + c.l);
    ResetDevMode();
    const int16_t user[3] = {c.w, c.l, 256};
    EXPECT_EQ(Set(kPage, user), c.result);
    // A refused size is not a no-op: the paper id and the unit are already stored when the size is
    // checked. Only the stored user width shows that the size itself was not taken over.
    EXPECT_EQ(acc().PaperSize(), 256);
    EXPECT_EQ(acc().UserSizeUnit(), 1);
    if (c.result == kOk) {
      EXPECT_EQ(acc().PaperWidth(), c.w);
      EXPECT_EQ(acc().PaperLength(), c.l);
      EXPECT_EQ(acc().UserWidth(), c.w);
      EXPECT_EQ(acc().UserLength(), c.l);
      EXPECT_EQ(acc().ScaleFlags(), 0);
    } else {
      EXPECT_EQ(acc().UserWidth(), 2100);
    }
  }
  ResetDevMode();
  PageSelection rec = {1, 20, 0, 0, 43, 0};
  ASSERT_EQ(Set(kPageRecord, &rec), kOk);
  EXPECT_EQ(acc().PaperSize(), 43);
  // A width that only fits 32 bits is compared whole.
  rec = {1, 20, 65536 + 1000, 2000, 256, 0};
  // Cut to 16 bits, 66536 would be 1000 and pass as a valid width.
  EXPECT_EQ(Set(kPageRecord, &rec), kBadRecord);
  for (PageSelection bad : {PageSelection{1, 18, 0, 0, 9, 0}, PageSelection{0, 20, 0, 0, 9, 0}}) {
    ResetDevMode();
    const std::vector<uint8_t> before = dm_;
    EXPECT_EQ(Set(kPageRecord, &bad), kBadRecord);
    // A bad header, unlike a bad size, is refused before anything is stored.
    EXPECT_EQ(dm_, before);
  }
}

TEST_F(DeviceQueryTest, QualitySelection) {
  // The first four fields form the record: select mode, level, media value and colour. The setting
  // is the id expected afterwards.
  struct Case {
    int16_t mode, level, media, colour;
    int result;
    int16_t setting;  // -1: not checked
  } cases[] = {
      {1, 3, 1, 2, kOk, 2},        // Plain Fine
      {1, 3, 1, 1, kOk, 5},        // Mono Fine
      {1, 2, 257, 2, kOk, 6},      // Inkjet Normal
      {1, 3, 258, 2, kOk, 9},      // Photo Fine
      {1, 3, 2, 2, kOk, 11},       // Transparency has level 2 only: the search steps down
      {1, 2, 259, 2, kNoDeviceData, -1},  // glossy has only level 3
      {1, 4, 1, 2, kBadRecord, -1},
      {1, 0, 1, 2, kBadRecord, -1},
      {1, 2, 1, 3, kBadRecord, -1},
      {1, 2, 999, 2, kBadRecord, -1},
      {0, 0, 0, 2, kOk, 1000},
      {2, 2, 1, 2, kBadRecord, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10000 + c.level * 1000 + c.media);
    ResetDevMode();
    // A start value that no case uses, so a select mode that was not stored would be noticed.
    acc().StoreSelectMode(5);
    const int16_t r[4] = {c.mode, c.level, c.media, c.colour};
    // The search begins at the requested level and only goes down. Transparency at level 3 finds
    // its level 2 record, but glossy paper at level 2 finds nothing, since its only record lies
    // above. That gives kNoDeviceData, while values outside the lists give kBadRecord.
    EXPECT_EQ(Set(kQuality, r), c.result);
    if (c.setting < 0) continue;
    EXPECT_EQ(acc().SettingId(), c.setting);
    EXPECT_EQ(acc().SelectMode(), c.mode);
    EXPECT_EQ(acc().Color(), c.colour == 2 ? 2 : 1);
  }
  // Plain Fine: halftone index 3 (base 280) and selector 0; media of mode 1.
  ResetDevMode();
  const int16_t fine[4] = {1, 3, 1, 2};
  ASSERT_EQ(Set(kQuality, fine), kOk);
  EXPECT_EQ(acc().DitherType(), 280u);
  EXPECT_EQ(acc().MediaType(), 1u);
  EXPECT_EQ(acc().ICMMethod(), acc().Fields() & 0x02000000);
  EXPECT_EQ(Set(kQuality, nullptr), kBadRecord);
}

TEST_F(DeviceQueryTest, PhotoQualitySelection) {
  // The first number must be 1; the second is the media value, here photo paper.
  const int16_t photo[2] = {1, 258};
  ASSERT_EQ(Set(kPhotoQuality, photo), kOk);
  EXPECT_EQ(acc().SettingId(), 16);
  EXPECT_EQ(acc().SelectMode(), 2);
  EXPECT_EQ(acc().Color(), 2);
  EXPECT_EQ(acc().MediaType(), 258u);
  struct Case {
    int16_t first, media;
    int result;
    int16_t select_mode;
  } cases[] = {
      {1, 1, kNoDeviceData, 1},  // plain paper has no kind 9 record
      {1, 999, kBadRecord, 1},
      {2, 258, kBadRecord, 7},   // a bad record changes nothing
  };
  // The order of the checks shows in the select mode: a wrong first number leaves the 7, but once
  // that is accepted the mode has become 1, even though the media is then refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    ResetDevMode();
    acc().StoreSelectMode(7);
    const int16_t r[2] = {c.first, c.media};
    EXPECT_EQ(Set(kPhotoQuality, r), c.result);
    EXPECT_EQ(acc().SelectMode(), c.select_mode);
  }
}

TEST_F(DeviceQueryTest, ColourModeSelection) {
  // Value 3 does not look at the colour bits (there are none).
  ASSERT_EQ(Set(kColourMode, 3), kOk);
  // The request for value 3 is kept in two fields, colour mode 4 and sub-mode 3. Setting id 1000
  // with select mode 0 marks settings that no longer come from a record of the model.
  EXPECT_EQ(acc().SettingColourMode(), 4);
  EXPECT_EQ(acc().SettingColourModeSub(), 3);
  EXPECT_EQ(acc().SettingId(), 1000);
  EXPECT_EQ(acc().SelectMode(), 0);
  ResetDevMode();
  // 6, 1 and 0 are refused for want of their colour bits, 16 and -1 as values outside the list.
  for (int v : {6, 1, 0, 16, -1}) EXPECT_EQ(Set(kColourMode, v), kBadRecord) << v;
  EXPECT_EQ(acc().SettingId(), 1);
  // 0x42 is bits 1 and 6, so modes 1 and 6 become available while 2 is still refused at the end.
  Reinstall([](modeldata::ModelDescription& m) { PutI16(m.tables[dat::kModeOptions][2].data(), modeoption::kFlags, 0x42); });
  // The bit for six inks is set beforehand to show that choosing another mode clears it.
  acc().StoreSettingFeatureBits2(0x10);
  ASSERT_EQ(Set(kColourMode, 1), kOk);
  EXPECT_EQ(acc().SettingColourModeSub(), 1);
  EXPECT_EQ(acc().SettingFeatureBits2() & 0x10, 0);
  // Six inks from select mode 1 hold (the select mode's follow-up rewrites
  // the feature word), and the value reads back.
  ResetDevMode();
  ASSERT_EQ(Set(kColourMode, 6), kOk);
  EXPECT_EQ(acc().SettingFeatureBits2() & 0x10, 0x10);
  EXPECT_EQ(acc().SettingId(), 1000);
  EXPECT_EQ(acc().SelectMode(), 0);
  EXPECT_EQ(GetI16Value(kColourMode), 6);
  ResetDevMode();
  EXPECT_EQ(Set(kColourMode, 2), kBadRecord);
}

TEST_F(DeviceQueryTest, MarginAndExtensionFlags) {
  struct Case {
    uint32_t rules;
    int16_t before;
    int value;  // id 80
    int result80;
    int16_t after80;
    int32_t flags;  // id 204
    int16_t after204;
  } cases[] = {
      {0x000, 0, 1, kOk, 1, 3, 3},
      {0x000, 3, 0, kOk, 2, 0, 0},
      {0x100, 0, 5, kOk, 1, 3, 1},   // bit 1 only on rule 0
      {0x300, 1, 0, kOk, 1, 0, 1},   // 768 sets, never clears
      {0x300, 0, 1, kOk, 1, 1, 1},
      {0x400, 1, 1, kOk, 1, 1, 1},   // 1024 clears, never sets
      {0x400, 1, 0, kOk, 0, 0, 0},
      {0x500, 3, 1, kUnknownId, 3, 1, 1},  // other rules leave bit 0; bit 1 is cleared
  };
  // Id 80 changes bit 0 only, so 3 with value 0 becomes 2, and it treats any nonzero value as 1,
  // so 5 stores 1. Id 204 writes both bits where the rule allows it, so the same 3 with flags 0
  // becomes 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules * 10 + c.value);
    SetSourceRules(0, c.rules);
    acc().StoreMarginFlags(c.before);
    EXPECT_EQ(Set(kMarginFlag, c.value), c.result80);
    EXPECT_EQ(acc().MarginFlags(), c.after80);
    // Both ids have to start from the same flags, so the change made through id 80 is undone
    // first.
    ResetDevMode();
    acc().StoreMarginFlags(c.before);
    FlagsRecord f = {1, 12, c.flags};
    EXPECT_EQ(Set(kMarginFlags, &f), kOk);
    EXPECT_EQ(acc().MarginFlags(), c.after204);
  }
  FlagsRecord bad = {1, 13, 1};
  EXPECT_EQ(Set(kMarginFlags, &bad), kBadRecord);
  EXPECT_EQ(Set(kExtensionFlags, &bad), kBadRecord);

  // Extension flags: (g, f) into 0x1000, 0x800 and 0x400 only on a source with 0x4000.
  struct Ext {
    uint32_t rules;
    int32_t flags;
    uint16_t print_flags;
  } ext[] = {
      {0x4000, 0, 0}, {0x4000, 1, 0x800}, {0x4000, 2, 0x1400}, {0x4000, 3, 0x800}, {0x0000, 2, 0x1C00},
  };
  // Starting with all three bits set shows which ones are cleared. Flag 1 takes precedence over
  // flag 2: both 1 and 3 end as 0x800, and 2 alone gives 0x1400. Without 0x4000 in the rules the
  // bits stay at 0x1C00.
  for (const Ext& e : ext) {
    SCOPED_TRACE(e.rules + e.flags);
    SetSourceRules(0, e.rules);
    acc().StorePrintFlags(e.rules ? 0x1C00 : 0x1C00);
    // The marker lets the last check see that the geometry was computed, including for the source
    // whose print flags do not change.
    acc().StorePaperWidthDots(-1);
    FlagsRecord f = {1, 12, e.flags};
    ASSERT_EQ(Set(kExtensionFlags, &f), kOk);
    EXPECT_EQ(acc().PrintFlags() & 0x1C00, e.print_flags);
    EXPECT_NE(acc().PaperWidthDots(), -1);  // the geometry is computed in every case
  }
}

TEST_F(DeviceQueryTest, SettingsLoad) {
  uint8_t record[setting::kSize];
  // The record is read from the model, so its contents are valid and only the header can cause a
  // refusal later in the test.
  ASSERT_TRUE(dd_->SettingsItem(21, record, 8));  // Photo Normal
  // From a monochrome job (Mono Normal).
  auto mono = [&] {
    ResetDevMode();
    ASSERT_EQ(acc().LoadSettingsRecord(4), 1);
    acc().StoreColor(1);
  };
  mono();
  SettingsRecordRef r = {1024, static_cast<int32_t>(sizeof(SettingsRecordRef)), 86, record};
  ASSERT_EQ(Set(kSettingsRecord, &r), kOk);
  // Loaded settings get id 1000, not the 8 of the record they were copied from.
  EXPECT_EQ(acc().SettingId(), 1000);
  EXPECT_EQ(acc().SelectMode(), 0);
  EXPECT_EQ(acc().SettingModeIndex(), 4);
  EXPECT_EQ(acc().SettingMediaIndex(), 2);
  // The record decides the colour as well: the job was monochrome before the load.
  EXPECT_EQ(acc().Color(), 2);
  EXPECT_EQ(acc().MediaType(), 258u);
  // Without a record the DEVMODE's own settings are taken again.
  mono();
  r.record = nullptr;
  ASSERT_EQ(Set(kSettingsRecord, &r), kOk);
  EXPECT_EQ(acc().SettingId(), 1000);
  EXPECT_EQ(acc().Color(), 1);
  // With a null record mode 1 of Mono Normal stays in force and the colour stays 1, but the
  // settings still get id 1000.
  EXPECT_EQ(acc().SettingModeIndex(), 1);
  for (SettingsRecordRef bad : {SettingsRecordRef{1024, 12, 86, record}, SettingsRecordRef{1024, r.size, 87, record},
                                SettingsRecordRef{1, r.size, 86, record}}) {
    ResetDevMode();
    const std::vector<uint8_t> before = dm_;
    EXPECT_EQ(Set(kSettingsRecord, &bad), kBadRecord);
    EXPECT_EQ(dm_, before);
  }
}

TEST_F(DeviceQueryTest, SourceOption) {
  struct Case {
    uint32_t rules;
    int value;
    int result;
    uint16_t option;  // drvSourceOption after (it starts at 7)
  } cases[] = {
      {0x00, 5, kOk, 1},        {0x00, 0, kOk, 0},         {0x20, 1, kOk, 1},
      {0x30, 1, kOk, 1},        {0x30, 0, kBadRecord, 0},  {0x30, 2, kBadRecord, 0},
      {0x40, 0, kOk, 0},        {0x40, 1, kBadRecord, 1},  {0x50, 1, kUnknownId, 7},
  };
  // Nonzero counts as 1 under rule 0x00, so 5 stores 1. Rule 0x30 accepts only 1 and rule 0x40
  // only 0. A refusal there still changes the option: 2 under 0x30 leaves 0, and 1 under 0x40
  // leaves 1. Only the unknown rule 0x50 keeps the 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules * 10 + c.value);
    SetSourceRules(0, c.rules);
    acc().StoreSourceOption(7);
    EXPECT_EQ(Set(kSourceOption, c.value), c.result);
    EXPECT_EQ(acc().SourceOption(), c.option);
  }
}

TEST_F(DeviceQueryTest, CorrectionValues) {
  // In order: count, size, a, b, c, d and e. Most other cases change one field of this record to a
  // value just outside its limits.
  const CorrectionValues good = {2, 28, -1, 3, 1, 1, 4};
  struct Case {
    const char* what;
    CorrectionValues r;
    int16_t color;
    int result;
  } cases[] = {
      {"valid", good, 2, kOk},
      {"e = 3", {2, 28, -1, 3, 1, 1, 3}, 2, kBadRecord},
      {"monochrome job", good, 1, kBadRecord},
      {"size 27", {2, 27, -1, 3, 1, 1, 4}, 2, kBadRecord},
      {"count below", {1, 28, -1, 3, 1, 1, 4}, 2, kBadRecord},
      {"a = 5", {2, 28, 5, 3, 1, 1, 4}, 2, kBadRecord},
      {"a = -2", {2, 28, -2, 3, 1, 1, 4}, 2, kBadRecord},
      {"b = 4", {2, 28, 0, 4, 1, 1, 4}, 2, kBadRecord},
      {"c = 0", {2, 28, 0, 0, 0, 1, 4}, 2, kBadRecord},
      {"c = 4", {2, 28, 0, 0, 4, 1, 4}, 2, kBadRecord},
      {"d = 2", {2, 28, 0, 0, 3, 2, 4}, 2, kBadRecord},
      {"e read as 16 bits", {2, 28, 4, -1, 3, 0, 0x10001}, 2, kOk},
  };
  // The cases put a between -1 and 4, c between 1 and 3, and d at 0 or 1; b may be 3 but not 4.
  // For e, 4 passes and 3 does not, and 0x10001 passes because only its low 16 bits, 1, are looked
  // at.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDevMode();
    // The count in the record is checked against this value, so a count of 1 is refused here. Its
    // range call reports the same number as the count.
    acc().StoreSettingAdjust0(2);
    acc().StoreColor(c.color);
    const std::vector<uint8_t> before = dm_;
    EXPECT_EQ(Set(kCorrection, &c.r), c.result);
    if (c.result != kOk) {
      // The checks run before anything is stored, so one bad field keeps the whole record out.
      EXPECT_EQ(dm_, before);
      continue;
    }
    EXPECT_EQ(acc().SettingId(), 1000);
    EXPECT_EQ(acc().SelectMode(), 0);
    // Accepting the record switches to colour mode 2, a mode in which auto correction is not
    // offered.
    EXPECT_EQ(acc().SettingColourMode(), 2);
    EXPECT_EQ(acc().SettingOptionA(), c.r.a);
    EXPECT_EQ(acc().SettingOptionB(), c.r.b);
    EXPECT_EQ(acc().SettingOptionC(), c.r.c);
    EXPECT_EQ(acc().SettingOptionFlag(), c.r.d);
    EXPECT_EQ(acc().SettingValue46(), static_cast<int16_t>(c.r.e & 0xFFFF));
  }
  EXPECT_EQ(Set(kCorrection, nullptr), kBadRecord);
}

TEST_F(DeviceQueryTest, CorrectionRecordIsReadWithinItsBytes) {
  // The change record ends with an i16: 26 bytes, in a block of exactly that
  // size (the sanitizer build sees any read past it).
  acc().StoreSettingAdjust0(2);
  acc().StoreColor(2);
  // Six 32-bit fields and one i16 make 26 bytes, although the size field still announces 28.
  // Reading e as 32 bits would run past the end of this block.
  auto record = std::make_unique<uint8_t[]>(correction::kRecordSize);
  const int32_t fields[6] = {2, 28, 4, -1, 3, 0};
  std::memcpy(record.get(), fields, sizeof(fields));
  PutI16(record.get(), correction::kE, 2);
  ASSERT_EQ(Set(kCorrection, record.get()), kOk);
  EXPECT_EQ(acc().SettingOptionA(), 4);
  EXPECT_EQ(acc().SettingOptionB(), -1);
  EXPECT_EQ(acc().SettingOptionC(), 3);
  EXPECT_EQ(acc().SettingOptionFlag(), 0);
  EXPECT_EQ(acc().SettingValue46(), 2);
  // A header that announces too small a record is refused on the header
  // alone.
  ResetDevMode();
  acc().StoreSettingAdjust0(2);
  acc().StoreColor(2);
  // This block holds the count and size and nothing more, so reading any later field before
  // checking the size would leave the allocation.
  auto header = std::make_unique<uint8_t[]>(correction::kHeaderSize);
  PutI32(header.get(), correction::kCount, 2);
  PutI32(header.get(), correction::kSize, 8);
  const std::vector<uint8_t> before = dm_;
  EXPECT_EQ(Set(kCorrection, header.get()), kBadRecord);
  EXPECT_EQ(dm_, before);
}

TEST_F(DeviceQueryTest, ColourOptionAutoCorrectionAndRasterLibrary) {
  // Colour option: only where the mode option's value at byte 6 is 0 or 3.
  EXPECT_EQ(Set(kColourOption, 1), kBadRecord);
  // The sample model has 2 at this place, which is why the first attempt was refused.
  Reinstall([](modeldata::ModelDescription& m) { PutI16(m.tables[dat::kModeOptions][2].data(), 6, 3); });
  ASSERT_EQ(Set(kColourOption, 1), kOk);
  EXPECT_EQ(acc().SettingFeatureBits() & 4, 4);
  EXPECT_EQ(acc().SettingId(), 1000);
  // Value 2 is accepted and switches the option off; the bit 0x4 is cleared by it.
  ASSERT_EQ(Set(kColourOption, 2), kOk);
  EXPECT_EQ(acc().SettingFeatureBits() & 4, 0);

  struct Auto {
    int16_t adjust0, colour_mode;
    int value, result;
  } autos[] = {{2, 0, 1, kOk}, {2, 0, 0, kOk}, {1, 0, 1, kBadRecord}, {3, 2, 1, kBadRecord}, {3, 0, 2, kBadRecord}};
  for (const Auto& c : autos) {
    SCOPED_TRACE(c.adjust0 * 100 + c.colour_mode * 10 + c.value);
    ResetDevMode();
    acc().StoreSettingAdjust0(c.adjust0);
    acc().StoreSettingColourMode(c.colour_mode);
    // Bit 0 starts as the opposite of the value to be set, so the change is visible, and 0x10
    // stands for the other bits, which must survive: 0x10 becomes 0x11 and 0x11 becomes 0x10.
    acc().StoreSettingValue48(c.value ? 0x10 : 0x11);
    EXPECT_EQ(Set(kAutoCorrection, c.value), c.result);
    if (c.result == kOk) {
      EXPECT_EQ(acc().SettingValue48(), 0x10 | c.value);
      EXPECT_EQ(acc().SettingId(), 1000);
    }
  }

  ResetDevMode();
  EXPECT_EQ(Set(kRasterLibrary, 1), kBadRecord);  // no "HVOK"
  const uint8_t on[4] = {1, 0, 0, 0};
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "HVOK", REG_BINARY, on, 4), ERROR_SUCCESS);
  EXPECT_EQ(Set(kRasterLibrary, 2), kBadRecord);
  acc().StoreSettingColourModeSub(3);
  ASSERT_EQ(Set(kRasterLibrary, 1), kOk);
  EXPECT_EQ(acc().SettingFlags66() & 0x20, 0x20);
  const std::vector<uint8_t> with_library = dm_;
  ASSERT_EQ(Set(kRasterLibrary, 0), kOk);
  EXPECT_EQ(acc().SettingFlags66() & 0x20, 0);
  // Sub-modes 5 and 0 run the settings change of kind 12.
  for (int16_t sub : {5, 0}) {
    SCOPED_TRACE(sub);
    ResetDevMode();
    acc().StoreSettingColourModeSub(sub);
    // The copy is taken before the change call, which would otherwise alter the starting point of
    // the reference.
    std::vector<uint8_t> expected = dm_;
    PropertyAccessor reference(expected.data(), dd_.get());
    reference.StoreSettingFlags66(static_cast<uint16_t>(reference.SettingFlags66() | 0x20));
    // The flag is set first and the settings change follows, with value 4 for sub-mode 5 and value
    // 1 for sub-mode 0. The change call must end with the same DEVMODE field by field.
    reference.ApplySettingChange(12, sub == 5 ? 4 : 1);
    ASSERT_EQ(Set(kRasterLibrary, 1), kOk);
    EXPECT_EQ(Join(ChangedFields(expected, dm_)), "");
  }
}

// Id 214 accepts exactly the media values that range 214 lists for the same
// colour and kind.
TEST_F(DeviceQueryTest, SettingsSelectionAgreesWithItsRange) {
  // The five media values of the model and one that does not exist.
  const int16_t media_values[] = {1, 257, 258, 259, 2, 999};
  for (int32_t colour : {1, 2}) {
    for (int32_t kind : {1, 2, 9, 3}) {
      ResetDevMode();
      // Eight entries are more than the model's five media values, so the list can be filled in
      // one call and then cut to the count.
      std::vector<int16_t> listed(8, 0);
      SelectionMediaList range = {1, 28, colour, kind, 0, 0, listed.data()};
      ASSERT_EQ(Range(kSettingsSelection, &range), kOk);
      listed.resize(static_cast<size_t>(range.count));
      for (int16_t m : media_values) {
        SCOPED_TRACE(colour * 10000 + kind * 1000 + m);
        ResetDevMode();
        // Mind the order: here the media comes before the kind, while in the range record the kind
        // follows the colour directly.
        const SettingsSelection s = {1, 20, colour, m, kind};
        const bool in_range = std::find(listed.begin(), listed.end(), m) != listed.end();
        EXPECT_EQ(Set(kSettingsSelection, &s), in_range ? kOk : kBadRecord);
        if (!in_range) continue;
        EXPECT_EQ(acc().SettingKind(), kind);
        // Kind 9 is the photo kind and gives select mode 2, as a change through kPhotoQuality
        // does; the other kinds give 0.
        EXPECT_EQ(acc().SelectMode(), kind == 9 ? 2 : 0);
        EXPECT_EQ(acc().Color(), colour == 2 ? 2 : 1);
        // Group A takes up the ids below kSettingsA, so a match found there would show as a
        // smaller id.
        EXPECT_GE(acc().SettingId(), sample::kSettingsA);
      }
    }
  }
  // Group A is not searched; bad headers.
  const SettingsSelection plain_fine = {1, 20, 2, 1, 0};
  EXPECT_EQ(Set(kSettingsSelection, &plain_fine), kBadRecord);
  const SettingsSelection best_photo = {1, 20, 2, 258, 2};
  ASSERT_EQ(Set(kSettingsSelection, &best_photo), kOk);
  // The DEVMODE takes the id of the record that was found, 15, and not the 1000 that a loaded
  // settings record gets.
  EXPECT_EQ(acc().SettingId(), 15);
  EXPECT_EQ(acc().SettingModeIndex(), 5);
  EXPECT_EQ(acc().SettingResolutionMode(), 0);  // mode 5's selector
  for (SettingsSelection bad : {SettingsSelection{2, 20, 2, 258, 2}, SettingsSelection{1, 19, 2, 258, 2}})
    EXPECT_EQ(Set(kSettingsSelection, &bad), kBadRecord);
  EXPECT_EQ(Set(kSettingsSelection, nullptr), kBadRecord);
}

}  // namespace
}  // namespace quillent::testing
