/*
 * Sets up a printer with its driver items in a fresh Windows tree, and builds small binary records
 * and blobs with known contents for tests of the device data. SetUp writes the items; a test can
 * then store a settings blob and a tables blob with InstallBlobs, which also sets the flag. The
 * record builders start from zeroed bytes and put values at named offsets, so fields they do not
 * mention read as 0. Many values are computed from a record's position, which lets a test tell
 * from a number which record it came from.
 */
#include "fixture.h"

#include <algorithm>
#include <cstring>

#include "installer.h"
#include "records/device_data.h"
#include "sorvenic.h"
#include "sorvenic_store.h"

namespace quillent::testing {

using namespace devdata;

void DeviceDataTest::SetUp() {
  root_.InstallModule("Sorvenic.so");
  // UserFilePath and WatermarkFilePath spell out this base name, as in C:\WINDOWS\TESTUSER.ucf, so
  // they have to change together with it.
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemUserPaperBase, "TESTUSER"), ERROR_SUCCESS);
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemWatermarkModule, "TESTWM"), ERROR_SUCCESS);
  ASSERT_EQ(sorvenic::SetList(kPrinter, kItemResourceModules, {"TESTMDL"}), ERROR_SUCCESS);
}

void DeviceDataTest::InstallBlobs(const Bytes& cfg, const Bytes& dat) {
  // A failed assertion inside SetFlag returns from SetFlag alone; the blobs are still written, but
  // the test is marked as failed.
  SetFlag(1);
  ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "CFG_DATA", cfg));
  ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "DAT_DATA", dat));
}

void DeviceDataTest::SetFlag(uint32_t value) {
  Bytes flag(4);
  PutU32(flag.data(), 0, value);
  ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "UIDAT_FLAG", flag));
}

void DeviceDataTest::WriteFile(const std::string& path, const Bytes& data) {
  ASSERT_TRUE(modeldata::WriteWindowsFile(path, data)) << path;
}

// An absent file, an empty one and one that cannot be opened all give an empty result; FileExists
// tells the first case from the others.
Bytes DeviceDataTest::ReadFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Bytes data(GetFileSize(file, nullptr));
  DWORD got = 0;
  // The global qualifier is needed because the member of the same name hides the Win32 function.
  if (!data.empty()) ::ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(file);
  data.resize(got);
  return data;
}

bool DeviceDataTest::FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Checks each captured box's caption, type and owner while collecting its text. These are EXPECT
// checks because gtest's fatal assertions cannot be used in a function that returns a value.
std::vector<std::string> DeviceDataTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : boxes_.boxes()) {
    EXPECT_EQ(box.caption, "UI DLL Message");
    EXPECT_EQ(box.type, MB_ICONERROR);
    EXPECT_EQ(box.owner, nullptr);
    texts.push_back(box.text);
  }
  return texts;
}

// Kind and quality follow from the id: id 2 gives kind 102 and quality 1 + 2 % 3 = 3, and id 3
// would start again at quality 1.
Bytes SettingsRecord(int16_t id, int16_t mode, const char* name) {
  Bytes r(setting::kSize, 0);
  PutI16(r.data(), setting::kId, id);
  PutI16(r.data(), setting::kKind, static_cast<int16_t>(id + 100));
  PutI16(r.data(), setting::kQuality, static_cast<int16_t>(1 + id % 3));
  PutI16(r.data(), setting::kModeIndex, mode);
  PutI16(r.data(), setting::kColour, 1);
  PutI32(r.data(), setting::kOptionFlag, 0x12345678);
  PutU16(r.data(), setting::kFlags68, 0x0002);
  // A name of all 16 characters has no terminator in the record.
  std::memcpy(r.data() + setting::kName, name, std::min(std::strlen(name), setting::kNameSize));
  return r;
}

// Counts 2, 1, 0 with 3 user settings and 5 user papers.
Bytes SmallSettingsBlob(uint16_t version) {
  const uint16_t counts[5] = {2, 1, 0, 3, 5};
  return modeldata::SettingsBlob(version, counts,
                                 {SettingsRecord(0, 0, "First"), SettingsRecord(1, 1, "Second"),
                                  SettingsRecord(2, 2, "SixteenCharsName")});
}

Bytes SmallTablesBlob(uint16_t version) {
  std::vector<Bytes> t[7];
  for (int i = 0; i < 3; ++i) {
    Bytes p(paper::kSize, 0);
    PutI16(p.data(), paper::kId, static_cast<int16_t>(i == 2 ? 256 : 9 + i));
    PutI32(p.data(), paper::kWidth, 2976 + i);
    PutI32(p.data(), paper::kLength, 4209 + i);
    for (int e = 0; e < 4; ++e) {
      PutI32(p.data(), paper::kMargins + 4 * e, 40 + e);
      PutI32(p.data(), paper::kExtMargins + 4 * e, 20 + e);
    }
    PutI16(p.data(), paper::kRegion, static_cast<int16_t>(i + 1));
    PutU16(p.data(), paper::kSourceMask, 0x0005);
    PutU16(p.data(), paper::kFlags, static_cast<uint16_t>(i));
    PutI16(p.data(), paper::kClass, static_cast<int16_t>(i + 1));
    t[dat::kPapers].push_back(p);
  }
  for (uint32_t rules : {0x130u, 0x00FFFFFFu}) {
    Bytes s(source::kSize, 0);
    PutI16(s.data(), source::kId, static_cast<int16_t>(rules == 0x130u ? 7 : 4));
    PutU32(s.data(), source::kRules, rules);
    PutI32(s.data(), source::kMaxSize, 2159);
    PutI32(s.data(), source::kMaxSize + 4, 3556);
    PutI32(s.data(), source::kMinSize, 890);
    PutI32(s.data(), source::kMinSize + 4, 1270);
    // The value needs more than 16 bits: read in full it is 68510, while its low half alone is
    // 2974.
    PutI32(s.data(), source::kPrintable, 0x10000 + 2974);
    PutI16(s.data(), source::kValue26, 26);
    t[dat::kSources].push_back(s);
  }
  for (int16_t v : {5, 6}) {
    Bytes e(2, 0);
    PutI16(e.data(), 0, v);
    t[dat::kMediaMap].push_back(e);
  }
  for (int i = 0; i < 2; ++i) {
    Bytes m(media::kSize, 0);
    PutI16(m.data(), media::kValue, static_cast<int16_t>(257 + i));
    PutI16(m.data(), media::kValue2, 2);
    PutI16(m.data(), 4, 4);
    PutI16(m.data(), media::kValue6, 6);
    PutI16(m.data(), media::kValue8, 8);
    t[dat::kMedia].push_back(m);
  }
  for (int i = 0; i < 4; ++i) {
    Bytes h(halftone::kSize, 0);
    PutI16(h.data(), halftone::kBase, static_cast<int16_t>(256 + 8 * i));
    // Keys run 3, 2, 1, 0 against the positions, so a search by key and an access by index reach
    // different records.
    PutI16(h.data(), halftone::kKey, static_cast<int16_t>(3 - i));
    PutI16(h.data(), halftone::kValue4, static_cast<int16_t>(40 + i));
    t[dat::kHalftones].push_back(h);
  }
  for (int i = 0; i < 3; ++i) {
    Bytes m(mode::kSize, 0);
    for (size_t at = 2; at < 10; at += 2) PutI16(m.data(), at, static_cast<int16_t>(10 * i + at));
    PutU32(m.data(), mode::kFlags, i == 0 ? 0x007FFFF3u : 0x00000001u << (i + 3));
    PutI16(m.data(), mode::kValue14, 14);
    PutI16(m.data(), mode::kValue16, 16);
    PutI16(m.data(), mode::kOptionColour, static_cast<int16_t>(2 * i));
    PutI16(m.data(), mode::kOptionMono, static_cast<int16_t>(2 * i + 1));
    // Gives the pairs 360 x 360, 720 x 720 and 1440 x 720; the last has different resolutions on
    // the two axes.
    PutI16(m.data(), mode::kResolutionX, static_cast<int16_t>(i == 2 ? 1440 : 360 << i));
    PutI16(m.data(), mode::kResolutionY, static_cast<int16_t>(360 << (i ? 1 : 0)));
    t[dat::kModes].push_back(m);
  }
  for (int i = 0; i < 4; ++i) {
    Bytes o(modeoption::kSize, 0);
    // Each 16-bit word tells where it belongs: offset 6 of record 2 holds 206.
    for (size_t at = 0; at < 22; at += 2) PutI16(o.data(), at, static_cast<int16_t>(100 * i + at));
    t[dat::kModeOptions].push_back(o);
  }
  return modeldata::TablesBlob(version, 0x3A05, 0x0006, 0xCAFE0028u, t);
}

Bytes WatermarkRecord(const char* name, int placement) {
  Bytes r(wat::kRecordSize, 0);
  PutI32(r.data(), wat::kValue2, 22);
  PutI32(r.data(), wat::kPictureKind, 2);
  PutText(r.data(), wat::kName, wat::kNameSize, name);
  PutI16(r.data(), wat::kPlacement, static_cast<int16_t>(placement));
  PutI16(r.data(), wat::kOn, 1);
  // The edges are 1000, 2000, 3000 and 4000, so a swapped pair shows.
  for (int e = 0; e < 4; ++e) PutI32(r.data(), wat::kRect + 4 * e, 1000 * (e + 1));
  PutI16(r.data(), wat::kSizePercent, 50);
  PutI32(r.data(), wat::kValue276, 0x0000C0);
  PutI16(r.data(), wat::kValue280, 280);
  PutText(r.data(), wat::kPath, wat::kPathSize, "C:\\WINDOWS\\mark.bmp");
  PutText(r.data(), wat::kPath2, wat::kPathSize, "second");
  return r;
}

}  // namespace quillent::testing
