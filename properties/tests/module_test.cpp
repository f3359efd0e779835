// The Quillent module as its callers bind it: loaded by file name, every
// export found by its ordinal, and a sheet's life through the bound calls.
#include <cstring>
#include <vector>

#include "block_fixture.h"
#include "quillent.h"
#include "records/devmode.h"

namespace quillent::testing {
namespace {

// Returns a null pointer when the module has no such ordinal, so callers test the result before
// use. The cast cannot check the signature: Proc has to match the export.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

class QuillentModuleTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    root_.InstallModule("Quillent.so");
    // The tree is given the module as Quillent.so while callers ask for Quillent.DLL, so this also
    // needs the platform layer to map one name to the other.
    module_ = LoadLibraryA("Quillent.DLL");
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so module_ may still be null here.
    // The module is freed before the base fixture is torn down.
    if (module_) FreeLibrary(module_);
    BlockTest::TearDown();
  }
  HMODULE module_ = nullptr;
};

TEST_F(QuillentModuleTest, EveryOrdinalTheCallersBindIsThere) {
  // The replay engine binds 200-207 and 220-222, the spool manager 200-206
  // and 208.
  for (WORD ordinal : {200, 201, 202, 203, 204, 205, 206, 207, 208, 220, 221, 222})
    EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
  // Callers outside the system bind the device-data calls 300-305.
  for (WORD ordinal : {300, 301, 302, 303, 304, 305})
    EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
  // These numbers lie just outside the exported ranges and must stay unbound.
  for (WORD ordinal : {199, 209, 219, 223, 299, 306})
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr);
}

TEST_F(QuillentModuleTest, SheetThroughTheBoundExports) {
  namespace o = quillent_ordinal;
  auto create = Bind<CreatePrintPropertiesProc>(module_, o::kCreatePrintProperties);
  auto release = Bind<ReleasePrintPropertiesProc>(module_, o::kReleasePrintProperties);
  auto same = Bind<IsSamePropertyProc>(module_, o::kIsSameProperty);
  auto devmode = Bind<GetDevModePropertyProc>(module_, o::kGetDevModeProperty);
  auto get = Bind<GetReplayOptionProc>(module_, o::kGetReplayOption);
  auto set = Bind<SetReplayOptionProc>(module_, o::kSetReplayOption);
  auto copy = Bind<CopyPrintPropertiesProc>(module_, o::kCopyPrintProperties);
  ASSERT_TRUE(create && release && same && devmode && get && set && copy);

  // Both changes have to come before Snapshot, whose bytes go into the file and are compared with
  // what the handle returns.
  acc().ChangePrintFlags(0x100, false);
  acc().StoreCopies(2);
  const Bytes dm = Snapshot();
  HPROPERTIES h = create(WritePropertyFile("sheet.prp", dm).c_str());
  ASSERT_NE(h, nullptr);
  // A null buffer asks for the size alone; the next call fills a buffer of exactly that size.
  EXPECT_EQ(devmode(h, nullptr), 498);
  Bytes out(498, 0);
  EXPECT_EQ(devmode(h, out.data()), 498);
  EXPECT_EQ(out, dm);
  int32_t copies = 0;
  EXPECT_EQ(get(h, 7, 1, &copies, 4), 4);
  EXPECT_EQ(copies, 2);
  const int32_t back = 1;
  EXPECT_EQ(set(h, 6, 1, &back, 4), 4);
  // Copied after the option was set, so the two handles must compare as equal.
  HPROPERTIES c = copy(h);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(same(h, c, 0), 1);
  EXPECT_EQ(same(h, c, 12345), 1);
  EXPECT_EQ(release(h), 1);
  // The original is already released, so the copy has to hold its own data.
  EXPECT_EQ(get(c, 7, 1, &copies, 4), 4);
  EXPECT_EQ(release(c), 1);
  // Refused handles.
  EXPECT_EQ(get(nullptr, 7, 1, &copies, 4), -1);
  EXPECT_EQ(set(nullptr, 7, 1, &back, 4), -1);
  EXPECT_EQ(release(nullptr), 0);
  EXPECT_EQ(create("C:\\nowhere\\sheet.prp"), nullptr);
}

}  // namespace
}  // namespace quillent::testing

namespace quillent::testing {
namespace {

typedef int(WINAPI* GetDrivInfoProc)(const void* context, void* record);
typedef int(WINAPI* GetCmdLevelProc)(const void* context, int id);

TEST_F(QuillentModuleTest, DriverInfoAndCommandLevels) {
  auto info = Bind<GetDrivInfoProc>(module_, 301);
  auto level = Bind<GetCmdLevelProc>(module_, 302);
  ASSERT_TRUE(info && level);
  std::vector<uint8_t> context(400, 0);
  // Only the 12 characters are copied; the zeroed context supplies the terminator.
  std::memcpy(context.data() + 128, "ORVIK IJ-650", 12);
  std::vector<uint8_t> record(40, 0xAB);
  // A null record returns the size needed, 34 bytes: a 2-byte number and 32 bytes of name. A null
  // context returns 0 and leaves the record's first byte alone. Byte 34 serves as a marker behind
  // the record.
  EXPECT_EQ(info(context.data(), nullptr), 34);
  EXPECT_EQ(info(nullptr, record.data()), 0);
  EXPECT_EQ(record[0], 0xAB);
  EXPECT_EQ(info(context.data(), record.data()), 34);
  EXPECT_EQ(devdata::GetU16(record.data(), 0), 48);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 2), "ORVIK IJ-650");
  EXPECT_EQ(record[34], 0xAB);
  // A name without terminator is cut to the record's 32 bytes.
  std::memset(context.data() + 128, 'M', 200);
  EXPECT_EQ(info(context.data(), record.data()), 34);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(record.data() + 2)), 31u);
  EXPECT_EQ(record[34], 0xAB);

  struct {
    int id, level;
  } levels[] = {{20, 1},  {10, 2},  {30, 2},  {213, 2}, {80, 3},  {217, 3},  {200, 3},
                {202, -1}, {207, -1}, {208, -1}, {209, -1}, {0, -1}, {-20, -1}, {305, -1}};
  for (const auto& l : levels) EXPECT_EQ(level(nullptr, l.id), l.level) << l.id;
}

// A caller's round through the bound device-data calls: the defaults, a
// change, the value and the range it reads back.
TEST_F(QuillentModuleTest, DeviceDataCallsThroughTheModule) {
  auto org = Bind<OvddGetOrgDevModeProc>(module_, quillent_ordinal::kOvddGetOrgDevMode);
  auto range = Bind<OvddGetRangeProc>(module_, quillent_ordinal::kOvddGetRange);
  auto get = Bind<OvddGetDataProc>(module_, quillent_ordinal::kOvddGetData);
  auto set = Bind<OvddSetDataProc>(module_, quillent_ordinal::kOvddSetData);
  ASSERT_TRUE(org && range && get && set);
  // The context keeps the DEVMODE's offset as a 16-bit number at 122. With 160 the model name at
  // 128 has 32 bytes, terminator included, before the DEVMODE begins.
  constexpr size_t kAt = 160;
  std::vector<uint8_t> context(kAt + devmode::kSize, 0);
  devdata::PutI16(context.data(), 122, static_cast<int16_t>(kAt));
  std::memcpy(context.data() + 128, model_.model.c_str(), model_.model.size() + 1);
  uint8_t* dm = context.data() + kAt;
  std::memcpy(dm, model_.printer.c_str(), model_.printer.size() + 1);
  ASSERT_EQ(org(context.data(), dm), 1);
  EXPECT_EQ(devdata::GetI16(dm, devmode::kCopies), 1);
  // For id 10 the last argument is the number itself, while for id 30 below it is the address of
  // three int16_t values, of which the third, 11, becomes the paper size.
  EXPECT_EQ(set(context.data(), 10, 12), 0);
  int16_t copies = 0, most = 0;
  EXPECT_EQ(get(context.data(), 10, &copies), 0);
  EXPECT_EQ(copies, 12);
  EXPECT_EQ(range(context.data(), 10, &most), 0);
  EXPECT_EQ(most, 9999);
  const int16_t paper[3] = {0, 0, 11};
  EXPECT_EQ(set(context.data(), 30, reinterpret_cast<LPARAM>(paper)), 0);
  EXPECT_EQ(devdata::GetI16(dm, devmode::kPaperSize), 11);
  // Id 202 is one of those with level -1 in the test above, and reading it fails as well.
  EXPECT_EQ(get(context.data(), 202, &copies), -1);
}

}  // namespace
}  // namespace quillent::testing
