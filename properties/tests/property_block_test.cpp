// The property block and the print-property file: headers as a table, the
// round trip of a DEVMODE through a file, copies, release and the handles
// the exports refuse.
#include <cstring>
#include <vector>

#include "block_fixture.h"
#include "platform/testing.h"
#include "property_file.h"
#include "replay_options.h"

namespace quillent::testing {
namespace {

// Nothing in this class frees the handles that CreatePropertyBlock and CopyPropertyBlock give out,
// so a test releases its block itself, after the last BlockFrame over it has ended.
class PropertyBlockTest : public BlockTest {
 protected:
  // The 498 alone does not show that anything was copied, since a null handle gets the same
  // answer. The buffer therefore starts as zeros, and callers look at the bytes.
  Bytes DevModeOf(HGLOBAL h) {
    Bytes out(devmode::kSize, 0);
    EXPECT_EQ(CopyDevModeOut(h, out.data()), 498);
    return out;
  }
  // A sheet's DEVMODE as the front end writes it: the fixture's, with the
  // automatic rotation off.
  Bytes SheetDevMode() {
    acc().ChangePrintFlags(0x100, false);
    return Snapshot();
  }
};

TEST_F(PropertyBlockTest, HeaderCases) {
  const Bytes dm = SheetDevMode();
  Bytes short_dm(dm.begin(), dm.end() - 1);
  struct Case {
    const char* what;
    propfile::Header header;
    Bytes devmode;
    bool ok;
  };
  // The three header fields are the magic, the offset of the DEVMODE and the version. The offset
  // counts from the start of the file and may exceed the 12 header bytes, so 12, 40 and 4000 lead
  // to the same DEVMODE. The version 0x0300 is stored low byte first, as 00 03; a file holding 03
  // 00 reads as 0x0003 and is refused.
  const Case cases[] = {
      {"plain", {{'P', 'O'}, 12, 0x0300}, dm, true},
      {"padded to 40", {{'P', 'O'}, 40, 0x0300}, dm, true},
      {"far offset", {{'P', 'O'}, 4000, 0x0300}, dm, true},
      {"magic PX", {{'P', 'X'}, 12, 0x0300}, dm, false},
      {"magic po", {{'p', 'o'}, 12, 0x0300}, dm, false},
      {"version 0x0301", {{'P', 'O'}, 12, 0x0301}, dm, false},
      {"version in the other byte order", {{'P', 'O'}, 12, 0x0003}, dm, false},
      {"DEVMODE one byte short", {{'P', 'O'}, 12, 0x0300}, short_dm, false},
      {"no DEVMODE", {{'P', 'O'}, 12, 0x0300}, Bytes(), false},
      {"offset past the end", {{'P', 'O'}, 65535, 0x0300}, Bytes(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WritePropertyFile("sheet.prp", c.devmode, c.header);
    HGLOBAL h = CreatePropertyBlock(path.c_str());
    EXPECT_EQ(h != nullptr, c.ok);
    if (h) {
      EXPECT_EQ(DevModeOf(h), dm);
      EXPECT_EQ(ReleasePropertyBlock(h), 1);
    }
  }
  // A header cut short and a missing file.
  const std::string path = root_.host_root() + "/spool/short.prp";
  // Eleven bytes, one fewer than a header: magic, offset 12 as 12 0, version 0x0300 as 0 3, then
  // five zeros. The write is asserted, because a missing file would be refused too and hide what
  // is tested.
  ASSERT_TRUE(propfile::WriteBytes(path, Bytes{'P', 'O', 12, 0, 0, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(CreatePropertyBlock(path.c_str()), nullptr);
  EXPECT_EQ(CreatePropertyBlock((root_.host_root() + "/spool/none.prp").c_str()), nullptr);
  EXPECT_EQ(CreatePropertyBlock(nullptr), nullptr);
}

TEST_F(PropertyBlockTest, FileCutAnywhereBeforeTheDevModesEndIsRefused) {
  const Bytes dm = SheetDevMode();
  const Bytes file = propfile::PropertyFileBytes(dm, {{'P', 'O'}, 40, 0x0300});
  const std::string path = WritePropertyFile("cut.prp", dm, {{'P', 'O'}, 40, 0x0300});
  Bytes out(devmode::kSize, 0);
  ASSERT_TRUE(ReadPropertyFile(path.c_str(), out.data()));
  EXPECT_EQ(out, dm);
  // The cuts leave an empty file, a header one byte short, a header without its padding, the
  // padding without a DEVMODE, and a DEVMODE missing its last byte.
  for (size_t cut : {size_t{0}, size_t{11}, size_t{12}, size_t{40}, file.size() - 1}) {
    ASSERT_TRUE(propfile::WriteBytes(path, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut))));
    EXPECT_FALSE(ReadPropertyFile(path.c_str(), out.data())) << cut;
  }
}

TEST_F(PropertyBlockTest, NewBlockStartsWithZeroSheetInts) {
  HGLOBAL h = CreatePropertyBlock(WritePropertyFile("sheet.prp", SheetDevMode()).c_str());
  ASSERT_NE(h, nullptr);
  {
    BlockFrame f(h);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(+f.block().auto_rotated, 0);
    EXPECT_EQ(+f.block().sheet_flag6, 0);
    EXPECT_EQ(+f.block().config_result, 0);
    EXPECT_EQ(+f.block().sheet_flag7, 0);
    EXPECT_EQ(+f.block().sheet_flag8, 0);
    EXPECT_EQ(+f.block().paper_before_rotation, 0);
    EXPECT_NE(+f.block().device_data, nullptr);
    EXPECT_EQ(+f.block().accessor, &f.acc());
  }
  {
    // Between calls the block holds no accessor.
    BlockFrame f(h);
    // A null buffer of size 0 is a size query; the 4 shows that a second frame over the same block
    // works after the first has ended.
    EXPECT_EQ(GetReplayOption(f.block(), f.acc(), 7, 1, nullptr, 0), 4);
  }
  EXPECT_EQ(ReleasePropertyBlock(h), 1);
}

TEST_F(PropertyBlockTest, DeviceDataThatCannotLoadBuildsNoBlock) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  // The device name field takes 32 bytes. The last row fills them with 'A', so a reader that looks
  // for the terminator without a bound would run on into the next field.
  const Case cases[] = {
      {"unknown printer", [](Bytes& d) { devdata::PutText(d.data(), devmode::kDeviceName, 32, "Nobody"); }},
      {"printer name with a backslash",
       [](Bytes& d) { devdata::PutText(d.data(), devmode::kDeviceName, 32, "..\\..\\Other"); }},
      {"printer name without terminator", [](Bytes& d) { std::memset(d.data() + devmode::kDeviceName, 'A', 32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dm = SheetDevMode();
    c.change(dm);
    EXPECT_EQ(CreatePropertyBlock(WritePropertyFile("sheet.prp", dm).c_str()), nullptr);
  }
}

TEST_F(PropertyBlockTest, MissingWatermarkFileBuildsNoBlock) {
  ASSERT_TRUE(DeleteFileA("C:\\WINDOWS\\OV650.wat"));
  EXPECT_EQ(CreatePropertyBlock(WritePropertyFile("sheet.prp", SheetDevMode()).c_str()), nullptr);
}

TEST_F(PropertyBlockTest, FailedAllocationBuildsNoBlock) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs the platform layer's fault injection";
  const std::string path = WritePropertyFile("sheet.prp", SheetDevMode());
  // Armed only after the file is written, so that the failure falls in CreatePropertyBlock and not
  // in the test's own preparation.
  platform::testing::FailAllocation(1);
  EXPECT_EQ(CreatePropertyBlock(path.c_str()), nullptr);
  // Reached even when the expectation fails, because EXPECT_EQ does not leave the test; the fault
  // must not stay armed for what runs next.
  platform::testing::ClearFailures();
}

TEST_F(PropertyBlockTest, CopyKeepsSheetIntsAndOutlivesItsSource) {
  HGLOBAL src = CreatePropertyBlock(WritePropertyFile("sheet.prp", SheetDevMode()).c_str());
  ASSERT_NE(src, nullptr);
  {
    BlockFrame f(src);
    // Five different values, so a copy that mixes up two fields is caught.
    f.block().auto_rotated = 1;
    f.block().sheet_flag6 = 6;
    f.block().config_result = 5;
    f.block().sheet_flag7 = 7;
    f.block().sheet_flag8 = 8;
    f.acc().StoreCopies(4);
  }
  HGLOBAL copy = CopyPropertyBlock(src);
  ASSERT_NE(copy, nullptr);
  const Bytes src_dm = DevModeOf(src);
  EXPECT_EQ(ReleasePropertyBlock(src), 1);
  // Declared before the frame below and so destroyed after it: the frame lets go of the block
  // first, then the block is released, also when an ASSERT leaves the test early.
  struct Release {
    HGLOBAL h;
    ~Release() { EXPECT_EQ(ReleasePropertyBlock(h), 1); }
  } release{copy};
  BlockFrame f(copy);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(+f.block().auto_rotated, 1);
  EXPECT_EQ(+f.block().sheet_flag6, 6);
  EXPECT_EQ(+f.block().config_result, 5);
  EXPECT_EQ(+f.block().sheet_flag7, 7);
  EXPECT_EQ(+f.block().sheet_flag8, 8);
  EXPECT_EQ(Bytes(f.block().devmode, f.block().devmode + devmode::kSize), src_dm);
  // Its own device data answers after the source is gone.
  int32_t kind[2] = {4, 0};
  // The first word asks about 4 and the answer goes into the second, which starts at 0 so that the
  // 2 must have been written.
  EXPECT_EQ(GetReplayOption(f.block(), f.acc(), 1000, 1, kind, 8), 8);
  EXPECT_EQ(kind[1], 2);
  int32_t copies = 0;
  EXPECT_EQ(GetReplayOption(f.block(), f.acc(), 7, 1, &copies, 4), 4);
  EXPECT_EQ(copies, 4);
  uint8_t wm[814];
  f.acc().StoreWatermarkIndex(0);
  EXPECT_EQ(GetReplayOption(f.block(), f.acc(), 15, 1, wm, sizeof(wm)), 814);
  // The on flag fills the first four bytes of the answer, so offset 4 there is offset 0 of the
  // record.
  EXPECT_EQ(devdata::GetI16(wm, 4), devdata::GetI16(f.block().device_data->watermarks()->Record(0), 0));
}

TEST_F(PropertyBlockTest, HandlesThatAreRefused) {
  EXPECT_EQ(ReleasePropertyBlock(nullptr), 0);
  EXPECT_EQ(CopyPropertyBlock(nullptr), nullptr);
  EXPECT_EQ(SameProperties(nullptr, nullptr), 0);
  // A size query needs no block.
  EXPECT_EQ(CopyDevModeOut(nullptr, nullptr), 498);
  Bytes out(devmode::kSize, 0xAB);
  // With no block the size is still answered, but the buffer keeps its 0xAB fill.
  EXPECT_EQ(CopyDevModeOut(nullptr, out.data()), 498);
  EXPECT_EQ(out, Bytes(devmode::kSize, 0xAB));
  BlockFrame none(nullptr);
  EXPECT_FALSE(none.ok());
  HGLOBAL h = CreatePropertyBlock(WritePropertyFile("sheet.prp", SheetDevMode()).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SameProperties(h, nullptr), 0);
  EXPECT_EQ(SameProperties(nullptr, h), 0);
  // The first block is unlocked again when the second cannot be locked.
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(CopyDevModeOut(h, nullptr), 498);
  EXPECT_EQ(ReleasePropertyBlock(h), 1);
}

TEST_F(PropertyBlockTest, SameFileTwiceIsTheSameProperty) {
  const Bytes dm = SheetDevMode();
  HGLOBAL a = CreatePropertyBlock(WritePropertyFile("a.prp", dm).c_str());
  HGLOBAL b = CreatePropertyBlock(WritePropertyFile("b.prp", dm, {{'P', 'O'}, 40, 0x0300}).c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SameProperties(a, b), 1);
  {
    BlockFrame f(b);
    f.acc().StoreCopies(9);  // not compared
  }
  EXPECT_EQ(SameProperties(a, b), 1);
  {
    BlockFrame f(b);
    f.acc().StoreOrientation(2);
  }
  EXPECT_EQ(SameProperties(a, b), 0);
  // The three comparisons, and the frames over b, have to leave no lock behind.
  EXPECT_EQ(GlobalFlags(a) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(GlobalFlags(b) & GMEM_LOCKCOUNT, 0u);
  ReleasePropertyBlock(a);
  ReleasePropertyBlock(b);
}

}  // namespace
}  // namespace quillent::testing
