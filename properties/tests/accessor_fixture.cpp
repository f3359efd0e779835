/*
 * Builds the state the accessor tests start from and reports what a call did to it. Set-up loads
 * and installs the sample model, opens its device data and lays a DEVMODE over a byte vector,
 * which the accessor edits in place through a raw pointer. A test copies those bytes before and
 * after a call; comparing the copies gives the names of the fields that differ, joined into one
 * string for an assertion.
 */
#include "accessor_fixture.h"

#include <fstream>

#include "installer.h"
#include "records/devmode.h"

namespace quillent::testing {

void SampleModelTest::SetUp() {
  root_.InstallModule("Sorvenic.so");
  root_.InstallModule("OV650MDL.so");
  std::string error;
  ASSERT_TRUE(modeldata::LoadModelFile(SAMPLE_MODEL, &model_, &error)) << error;
  ASSERT_TRUE(modeldata::InstallModel(model_, model_.printer, &error)) << error;
  dd_ = std::make_unique<DeviceData>(model_.printer.c_str(), model_.model.c_str(), 0);
  for (int store = 0; store < 4; ++store) ASSERT_EQ(dd_->StoreLoaded(store), 1) << store;
  ResetDevMode();
}

// The change is made to a copy, so model_ stays the plain sample and a second call does not build
// on the first. The accessor goes before the device data because it holds a raw pointer to it.
void SampleModelTest::Reinstall(const std::function<void(modeldata::ModelDescription&)>& change) {
  acc_.reset();
  dd_.reset();
  modeldata::ModelDescription m = model_;
  change(m);
  std::string error;
  ASSERT_TRUE(modeldata::InstallModel(m, m.printer, &error)) << error;
  dd_ = std::make_unique<DeviceData>(m.printer.c_str(), m.model.c_str(), 0);
  ResetDevMode();
}

void SampleModelTest::TearDown() {
  acc_.reset();
  dd_.reset();
}

// Ids and table indexes are stored separately and must agree: paper id 9 is kPaperIds[kA4], source
// id 7 is kSourceIds[kSheetFeeder]. Sizes are in tenths of a millimetre, so 2100 x 2970 is 210 x
// 297 mm.
void SampleModelTest::ResetDevMode() {
  dm_.assign(devmode::kSize, 0);
  acc_ = std::make_unique<PropertyAccessor>(dm_.data(), dd_.get());
  PropertyAccessor& a = *acc_;
  ASSERT_TRUE(a.StoreDeviceName(model_.printer.c_str()));
  ASSERT_TRUE(a.StoreModelName(model_.model.c_str()));
  a.StoreDmSize(148);
  a.StoreDriverExtra(350);
  a.StoreFields(0x07809B0F);
  a.StoreVersion(devmode::kPrivateVersion);
  a.StoreOrientation(1);
  a.StorePaperSize(9);
  a.StorePaperIndex(sample::kA4);
  a.StorePaperWidth(2100);
  a.StorePaperLength(2970);
  a.StoreCopies(1);
  a.StoreDefaultSource(7);
  a.StoreSourceIndex(sample::kSheetFeeder);
  a.StoreColor(2);
  a.StoreDuplex(1);
  a.StorePagesPerSheet(1);
  a.StoreScalePercent(100);
  a.StoreUserSizeUnit(1);
  a.StoreUserWidth(2100);
  a.StoreUserLength(2970);
  a.StoreOutputPaper(9);
  a.StoreWatermarkSize(50);
  a.StoreWatermarkPosition(5);
  a.StoreBindingUnit(1);
  a.StoreBindingMargin(30);
  a.StoreSelectMode(1);
  // These last steps come after the plain stores because they work from the fields already in
  // place.
  ASSERT_EQ(a.LoadSettingsRecord(1), 1);
  a.ApplyModeFromSettings();
  a.SetupResolution();
}

bool SampleModelTest::CanSetMeasurement() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

// Replaces the whole WIN.INI; the temporary stream closes at the end of the statement, so the text
// is written before a test reads it.
void SampleModelTest::SetMeasurement(const char* value) {
  std::ofstream(root_.host_root() + "/c/WINDOWS/win.ini", std::ios::binary)
      << "[intl]\r\niMeasure=" << value << "\r\n";
}

namespace {
struct SettingSpan {
  size_t offset, width;
  const char* name;
};
// Offsets count from the start of the settings record. The spans adjoin without gaps up to 70 + 16
// = 86 bytes, so a change at byte 31 is reported as setOptionA.
constexpr SettingSpan kSettingFields[] = {
    {0, 2, "setId"}, {2, 2, "setKind"}, {4, 2, "setQuality"}, {6, 2, "setValue6"}, {8, 2, "setModeIndex"},
    {10, 2, "setMediaIndex"}, {12, 2, "setResolutionMode"}, {14, 2, "setColour"}, {16, 2, "setModeOption"},
    {18, 2, "setInkSet"}, {20, 2, "setHalftone"}, {22, 2, "setColourMode"}, {24, 2, "setColourModeSub"},
    {26, 2, "setAdjust0"}, {28, 2, "setGamma"}, {30, 4, "setOptionA"}, {34, 4, "setOptionB"},
    {38, 4, "setOptionC"}, {42, 4, "setOptionFlag"}, {46, 2, "setValue46"}, {48, 2, "setValue48"},
    {50, 12, "setAdjust"}, {62, 2, "setFeatureBits"}, {64, 2, "setFeatureBits2"}, {66, 2, "setFlags66"},
    {68, 2, "setFlags68"}, {70, 16, "setName"},
};
// Unchecked: at + n must lie within both vectors.
bool Differs(const Bytes& a, const Bytes& b, size_t at, size_t n) {
  for (size_t i = at; i < at + n; ++i)
    if (a[i] != b[i]) return true;
  return false;
}
}  // namespace

// Names come in layout order; equal snapshots give an empty list, which Join turns into "".
std::vector<std::string> ChangedFields(const Bytes& before, const Bytes& after) {
  std::vector<std::string> names;
  for (const auto& f : devmode::kLayout) {
    if (f.offset == devmode::kSettings) {
      for (const auto& s : kSettingFields)
        if (Differs(before, after, f.offset + s.offset, s.width)) names.push_back(s.name);
    } else if (Differs(before, after, f.offset, f.width)) {
      names.push_back(f.name);
    }
  }
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

}  // namespace quillent::testing
