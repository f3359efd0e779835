// Default properties, the merge of a caller's DEVMODE and the field-by-field
// comparison, over the sample model.
#include <cstring>
#include <set>
#include <string>

#include "accessor_fixture.h"
#include "devmode_ops.h"
#include "platform/testing.h"

namespace quillent::testing {
namespace {

// The fixture adds nothing to SampleModelTest, so the tests run on the block behind acc() and the
// sample model's data. The comparison and merge tests follow one pattern: Snapshot() gives a copy
// that plays the caller's block, a second accessor with a null second argument edits that copy,
// and the result is checked as a return value or read back after the merge. The defaults tests
// instead start from a zeroed block and an accessor that has the model data from dd_.
class DevModeOpsTest : public SampleModelTest {};

// The fields the comparison looks at, as named in devmode::kLayout: every
// other field may differ between two equal property blocks.
const std::set<std::string> kPublicCompared = {
    "DeviceName", "SpecVersion", "DriverVersion", "DmSize",      "DriverExtra", "Fields",
    "Orientation", "PaperSize",  "PaperLength",   "PaperWidth",  "DefaultSource", "PrintQuality",
    "Color",       "YResolution", "ICMMethod",    "ICMIntent",   "MediaType"};
// These names are looked up by exact spelling. A compared field missing from its set is expected
// to be ignored, so renaming an entry in kLayout without changing it here makes
// ComparisonFieldByField fail.
const std::set<std::string> kPrivateCompared = {
    "ModuleTag16",  "ModuleTag32",  "ModelName",   "Version",       "PagesPerSheet",  "TwoUpFlags",
    "LayoutOrder",  "PosterFlags",  "SourceOption", "Rotate180",    "MarginFlags",    "ScaleFlags",
    "ScalePercent", "UserSizeUnit", "ResolutionX", "ResolutionY",   "OutputPaper",    "RenderDpiX",
    "RenderDpiY",   "PaperWidthDots", "PaperHeightDots", "Margins", "DocWidth",       "DocHeight",
    "DocMargins",   "MarginShift",  "Reserved356", "WatermarkIndex", "SelectMode",    "OptionBits",
    "BidiFlags",    "Reserved484",  "PrintFlags",  "UserWidth",     "UserLength"};

TEST_F(DevModeOpsTest, ComparisonFieldByField) {
  const Bytes base = Snapshot();
  for (const auto& f : devmode::kLayout) {
    // Only the first and last byte of a field are changed, which catches a comparison that starts
    // late or stops short. For a field one byte wide both are the same byte and the check simply
    // runs twice.
    for (size_t at : {f.offset, f.offset + f.width - 1}) {
      SCOPED_TRACE(std::string(f.name) + " byte " + std::to_string(at - f.offset));
      // A fresh copy for each byte keeps the two blocks different in exactly one place.
      Bytes other = base;
      // A printable change that keeps text fields terminated.
      other[at] = static_cast<uint8_t>(other[at] == 'Q' ? 'R' : 'Q');
      // The accessor takes a writable pointer, hence the cast. The comparisons must only read,
      // because base serves every later round.
      PropertyAccessor x(const_cast<uint8_t*>(base.data()), nullptr);
      PropertyAccessor y(other.data(), nullptr);
      const bool pub = kPublicCompared.count(f.name) != 0, priv = kPrivateCompared.count(f.name) != 0;
      // A text field compares up to its terminator: a change after it is
      // no difference.
      const bool text = f.width == 32;
      // With a text of 5 characters, index 5 is the terminator: changing it lengthens the text and
      // counts as a difference, while index 31 lies past it (5 < 31) and does not.
      const bool past_text = text && at > f.offset && std::strlen(reinterpret_cast<const char*>(base.data() + f.offset)) < at - f.offset;
      // Both comparisons return 1 for equal and 0 for different, the reverse of what memcmp users
      // expect.
      EXPECT_EQ(ComparePublic(x, y), pub && !past_text ? 0 : 1);
      EXPECT_EQ(ComparePrivate(x, y), priv && !past_text ? 0 : 1);
    }
  }
}

TEST_F(DevModeOpsTest, SettingsRecordAndCopiesAreNotCompared) {
  Bytes other = Snapshot();
  PropertyAccessor y(other.data(), nullptr);
  y.StoreCopies(7);
  y.StoreDuplex(2);
  y.StoreCollate(1);
  y.StoreDitherType(999);
  y.StoreSettingGamma(99);
  y.StoreBindingMargin(77);
  y.StoreWatermarkOn(1);
  y.StoreWatermarkSize(10);
  EXPECT_EQ(ComparePublic(acc(), y), 1);
  EXPECT_EQ(ComparePrivate(acc(), y), 1);
}

TEST_F(DevModeOpsTest, SameDevice) {
  struct {
    const char* what;
    std::function<void(PropertyAccessor&)> change;
    // The expected result of SameDevice. The model name is matched with regard to case, while the
    // device name does not count here although ComparePublic does look at it.
    int same;
  } cases[] = {
      {"nothing", [](PropertyAccessor&) {}, 1},
      {"dmSize", [](PropertyAccessor& p) { p.StoreDmSize(156); }, 0},
      {"dmDriverExtra", [](PropertyAccessor& p) { p.StoreDriverExtra(300); }, 0},
      {"model name", [](PropertyAccessor& p) { p.StoreModelName("ORVIK IJ-651"); }, 0},
      {"model name in another case", [](PropertyAccessor& p) { p.StoreModelName("orvik ij-650"); }, 0},
      {"version", [](PropertyAccessor& p) { p.StoreVersion(1023); }, 0},
      {"device name", [](PropertyAccessor& p) { p.StoreDeviceName("Another"); }, 1},
      {"copies", [](PropertyAccessor& p) { p.StoreCopies(5); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an unchanged copy, so its result depends on that one change alone.
    Bytes other = Snapshot();
    PropertyAccessor y(other.data(), nullptr);
    c.change(y);
    EXPECT_EQ(SameDevice(acc(), y), c.same);
  }
}

TEST_F(DevModeOpsTest, MergeOfTheSameDeviceTakesThePrivatePartButTheTagsStart) {
  Bytes other = Snapshot();
  PropertyAccessor y(other.data(), nullptr);
  // With no field bit set, nothing public is asked for by bit, so what arrives below comes from
  // the rule for the same device.
  y.StoreFields(0);
  y.StoreModuleTag16("DLLName16=Other.dll");
  y.StoreLayoutOrder(0x1234);
  y.StoreReserved356(77);
  y.StoreResolutionX(360);
  y.StoreResolutionY(180);
  // The two tags differ, yet the private part is still expected to be taken: the tag plays no part
  // in deciding that the devices are the same.
  acc().StoreModuleTag16("DLLName16=Mine.dll");
  MergeDevMode(acc(), other.data());
  // Bytes 148-155 ("DLLName1") are ours, the rest of the tag is the caller's.
  EXPECT_EQ(acc().ModuleTag16(), "DLLName16=Other.dll");
  EXPECT_EQ(acc().LayoutOrder(), 0x1234);
  EXPECT_EQ(acc().Reserved356(), 77);
  // The public resolution pair follows the caller's private ResolutionX and ResolutionY, even with
  // Fields at 0.
  EXPECT_EQ(acc().PrintQuality(), 360);
  EXPECT_EQ(acc().YResolution(), 180);
  // Both tags above begin with the same eight characters, so they cannot show whose start was
  // kept. Different letters at byte 148 can.
  Bytes mine = Snapshot();
  mine[148] = 'X';
  PropertyAccessor z(mine.data(), nullptr);
  Bytes caller2 = Snapshot();
  caller2[148] = 'Y';
  MergeDevMode(z, caller2.data());
  EXPECT_EQ(mine[148], 'X');
}

TEST_F(DevModeOpsTest, MergeOfTheColourFieldsByTheirOwnBits) {
  struct {
    const char* what;
    // The bits tested here are not the wingdi.h ones: there 0x02000000 is DM_MEDIATYPE and
    // 0x04000000 is DM_DITHERTYPE. Swapping in the standard constants would change what is tested.
    uint32_t fields;
    uint32_t caller_method;
    uint32_t expected;
  } cases[] = {
      {"method 2 stays 2", 0x02000000, 2, 2},
      {"method 1", 0x02000000, 1, 1},
      {"method 3 becomes 1", 0x02000000, 3, 1},
      {"method 0 leaves ours", 0x02000000, 0, 4},
      {"standard DM_ICMMETHOD bit alone", 0x00800000, 2, 4},
      {"no bit", 0, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDevMode();
    // No caller value in the table is 4, so a 4 after the merge means our method was left alone.
    // The reset before it removes the previous case's result.
    acc().StoreICMMethod(4);
    Bytes other = Snapshot();
    PropertyAccessor y(other.data(), nullptr);
    y.StoreFields(c.fields);
    y.StoreICMMethod(c.caller_method);
    MergeDevMode(acc(), other.data());
    EXPECT_EQ(acc().ICMMethod(), c.expected);
  }
  // Intent by 0x04000000 and dither type by 0x10000000, each only by its bit.
  ResetDevMode();
  acc().StoreICMIntent(1);
  acc().StoreDitherType(256);
  Bytes other = Snapshot();
  PropertyAccessor y(other.data(), nullptr);
  // Only the intent bit is set, so the caller's 3 replaces our 1 while its dither type 300 is
  // ignored and our 256 stays.
  y.StoreFields(0x04000000);
  y.StoreICMIntent(3);
  y.StoreDitherType(300);
  MergeDevMode(acc(), other.data());
  EXPECT_EQ(acc().ICMIntent(), 3u);
  EXPECT_EQ(acc().DitherType(), 256u);
}

TEST_F(DevModeOpsTest, MergeOfAnotherModelTakesOnlyTheFieldsNamed) {
  Bytes other = Snapshot();
  PropertyAccessor y(other.data(), nullptr);
  y.StoreModelName("Another Model");
  y.StoreLayoutOrder(0x55);
  y.StoreColor(1);
  y.StoreCopies(6);
  y.StoreOrientation(2);
  // Orientation (0x1), copies (0x100) and colour (0x800) are all asked for, but the different
  // model name means only the first two are taken.
  y.StoreFields(0x1 | 0x100 | 0x800);
  acc().StoreLayoutOrder(0);
  // The later colour check proves something only if our value differs from the caller's 1
  // beforehand.
  ASSERT_EQ(acc().Color(), 2);
  MergeDevMode(acc(), other.data());
  EXPECT_EQ(acc().LayoutOrder(), 0);
  EXPECT_EQ(acc().Color(), 2);  // DM_COLOR needs the same device
  EXPECT_EQ(acc().Copies(), 6);
  EXPECT_EQ(acc().Orientation(), 2);
  EXPECT_EQ(acc().ModelName(), model_.model);
}

TEST_F(DevModeOpsTest, MergeClearsTheRasterLibraryChoiceWithoutHvok) {
  acc().StoreSettingFlags66(0x21);
  // Taken after the store, so the caller's block holds 0x21 as well. The merge still drops 0x20
  // and keeps 0x01.
  Bytes other = Snapshot();
  PropertyAccessor y(other.data(), nullptr);
  y.StoreFields(0);
  MergeDevMode(acc(), other.data());
  EXPECT_EQ(acc().SettingFlags66(), 0x01);
}

TEST_F(DevModeOpsTest, DefaultsOfTheSampleModel) {
  Bytes dm(devmode::kSize, 0);
  PropertyAccessor a(dm.data(), dd_.get());
  ASSERT_TRUE(a.StoreDeviceName(model_.printer.c_str()));
  // The measurement setting has to be in place before SetDefaults, since the paper and the user
  // size unit depend on it. Where it cannot be set, the paper checks below are left out.
  if (CanSetMeasurement()) SetMeasurement("0");
  EXPECT_EQ(SetDefaults(a, model_.model.c_str()), 1);
  EXPECT_EQ(a.ModelName(), model_.model);
  EXPECT_EQ(a.DmSize(), 148);
  EXPECT_EQ(a.DriverExtra(), 350);
  // Source record 0 (the sheet feeder) has rule bit 0x100000.
  EXPECT_EQ(a.Fields(), 0x07809B0Fu);
  EXPECT_EQ(a.Orientation(), 1);
  EXPECT_EQ(a.Copies(), 1);
  EXPECT_EQ(a.DefaultSource(), 7);
  EXPECT_EQ(a.Version(), devmode::kPrivateVersion);
  EXPECT_EQ(a.WatermarkSize(), 50);
  EXPECT_EQ(a.WatermarkOn(), 0);
  EXPECT_EQ(a.ModuleTag16(), "DLLName16=OV650MDL.dll");
  EXPECT_EQ(a.ModuleTag32(), "DLLName32=QUILLENT.dll");
  EXPECT_EQ(a.ICMIntent(), 2u);
  // NoBidComm is 0 in the sample's model information file.
  EXPECT_EQ(a.BidiFlags(), 2);
  if (CanSetMeasurement()) {
    // Metric: A4, the first paper of region 1; the user size in 0.1 mm.
    EXPECT_EQ(a.PaperSize(), 9);
    EXPECT_EQ(a.UserSizeUnit(), 1);
    // Metric user sizes share the 0.1 mm unit of the paper size, so no conversion takes place.
    EXPECT_EQ(a.UserWidth(), a.PaperWidth());
    EXPECT_EQ(a.UserLength(), a.PaperLength());
  }
  // Settings record 0: halftone key 3 is halftone record 0 (base 256).
  int16_t selector = 0;
  // The lookup uses the mode index that SetDefaults stored, so the expected value follows the
  // model's data: a selector of 0 gives 256.
  dd_->ModeItem(3, &selector, a.SettingModeIndex());
  EXPECT_EQ(a.DitherType(), static_cast<uint32_t>(256 + selector));
}

TEST_F(DevModeOpsTest, DefaultsInTheInchRegion) {
  if (!CanSetMeasurement()) GTEST_SKIP() << "the machine's own WIN.INI is not written";
  SetMeasurement("1");
  Bytes dm(devmode::kSize, 0);
  PropertyAccessor a(dm.data(), dd_.get());
  ASSERT_TRUE(a.StoreDeviceName(model_.printer.c_str()));
  SetDefaults(a, model_.model.c_str());
  // Letter is the first paper of region 2: 8.5 x 11 in is 2159 x 2794 in
  // 0.1 mm; (2159 * 100 + 127) / 254 = 850, (2794 * 100 + 127) / 254 = 1100.
  EXPECT_EQ(a.PaperSize(), 1);
  // Unit 2 goes with hundredths of an inch, so 850 means 8.50 in. PaperWidth and PaperLength stay
  // in 0.1 mm in this region too, and adding 127, half of 254, rounds the conversion to the
  // nearest unit.
  EXPECT_EQ(a.UserSizeUnit(), 2);
  EXPECT_EQ(a.PaperWidth(), 2159);
  EXPECT_EQ(a.PaperLength(), 2794);
  EXPECT_EQ(a.UserWidth(), 850);
  EXPECT_EQ(a.UserLength(), 1100);
}

}  // namespace
}  // namespace quillent::testing
