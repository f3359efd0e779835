// The sample model installs into a fresh Windows tree and loads without a
// box, and its tables hold together.
#include <gtest/gtest.h>

#include <set>

#include "device_data.h"
#include "fixture.h"
#include "installer.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

// Puts the sample model into a scoped Windows root before each test, then opens it through
// DeviceData by printer and model name and checks what comes back. SetUp registers the two
// modules, loads the description into model_ and installs from it; a failed load or install ends
// the set-up. Two tests look at the installed result and at a reinstall over edited user data, and
// the last walks the tables and checks their cross-references. root_ is declared first, so it
// outlives the other members.
class SampleModelInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Sorvenic.so");
    root_.InstallModule("OV650MDL.so");
    std::string error;
    ASSERT_TRUE(modeldata::LoadModelFile(SAMPLE_MODEL, &model_, &error)) << error;
    ASSERT_TRUE(modeldata::InstallModel(model_, model_.printer, &error)) << error;
  }
  platform::testing::ScopedWindowsRoot root_;
  platform::testing::ScopedMessageBoxCapture boxes_;
  modeldata::ModelDescription model_;
};

TEST_F(SampleModelInstall, InstallsAndLoadsWithoutABox) {
  DeviceData dd(model_.printer.c_str(), model_.model.c_str(), 0);
  // Reporting the text of each captured box shows which message came up, where a bare count would
  // not.
  for (const auto& box : boxes_.boxes()) ADD_FAILURE() << box.text;
  for (int store = 0; store < 4; ++store) EXPECT_EQ(dd.StoreLoaded(store), 1) << store;
  int16_t n = 0;
  dd.WatermarkItem(1, &n, 0);
  EXPECT_EQ(n, 4) << "the preset watermarks";
  dd.UserItem(3, &n, 19);
  EXPECT_EQ(n, 768 + 19);
  char vif[64] = {};
  GetPrivateProfileStringA("InkInfo", "NumInk", "", vif, sizeof(vif), "C:\\WINDOWS\\SYSTEM32\\OV650.VIF");
  EXPECT_STREQ(vif, "6");
}

TEST_F(SampleModelInstall, AReinstallKeepsTheUsersFiles) {
  {
    // The inner scope destroys this object before the reinstall, so the name read at the end comes
    // through a new DeviceData and not from memory. Item 13 writes the name that item 10 reads.
    DeviceData dd(model_.printer.c_str(), model_.model.c_str(), 0);
    ASSERT_EQ(dd.SetUserItem(13, "My paper", 0), 1);
    ASSERT_EQ(dd.SaveStore(0), 1);
  }
  std::string error;
  ASSERT_TRUE(modeldata::InstallModel(model_, model_.printer, &error)) << error;
  DeviceData dd(model_.printer.c_str(), model_.model.c_str(), 0);
  char name[33];
  dd.UserItem(10, name, 0);
  EXPECT_STREQ(name, "My paper");
}

// Every index a table holds points into the table it names, the modes use
// the resolutions the colour library has tables for, and the settings name
// the halftone and print kinds the raster output accepts.
TEST_F(SampleModelInstall, TablesHoldTogether) {
  DeviceData dd(model_.printer.c_str(), model_.model.c_str(), 0);
  int16_t counts[7];
  for (int t = 0; t < 7; ++t) ASSERT_EQ(dd.HeaderItem(10 + t, &counts[t]), 1);
  const int papers = counts[0], sources = counts[1], map = counts[2], media = counts[3], modes = counts[5],
            options = counts[6];
  std::set<int> paper_ids;
  bool user_size = false;
  for (int i = 0; i < papers; ++i) {
    int16_t id, mask;
    int32_t size[2], margins[4];
    dd.PaperItem(0, &id, i);
    dd.PaperItem(6, &mask, i);
    dd.PaperItem(3, size, i);
    dd.PaperItem(4, margins, i);
    SCOPED_TRACE(id);
    EXPECT_TRUE(paper_ids.insert(id).second) << "paper ids are unique";
    user_size |= id == 256;
    // The mask has two bits per source and 0x5555 keeps the lower bit of each pair. With 3 sources
    // the limit is (1 << 6) - 1 = 0x3F, so the bits tested are 0x15.
    EXPECT_NE(mask & 0x5555 & ((1 << (2 * sources)) - 1), 0) << "fed by some source";
    EXPECT_GT(size[0], margins[0] + margins[2]);
    EXPECT_GT(size[1], margins[1] + margins[3]);
  }
  EXPECT_TRUE(user_size);
  int16_t region = 0;
  int metric = 0, inch = 0;
  for (int i = 0; i < papers; ++i) {
    dd.PaperItem(1, &region, i);
    metric += region == 1;
    inch += region == 2;
  }
  EXPECT_EQ(metric, 1);
  EXPECT_EQ(inch, 1);
  const std::set<std::pair<int, int>> resolutions = {{360, 360}, {720, 720}, {1440, 720}};
  for (int m = 0; m < modes; ++m) {
    SCOPED_TRACE("mode " + std::to_string(m));
    int16_t v[8];
    for (int item = 0; item < 8; ++item) dd.ModeItem(item, &v[item], m);
    EXPECT_LT(v[0], media);
    EXPECT_LT(v[1], map);
    EXPECT_LT(v[4], modes);
    EXPECT_LT(v[5], modes);
    EXPECT_LT(v[6], options);
    EXPECT_LT(v[7], options);
    int16_t option_mode;
    // The link has to work both ways: the option row a mode names in item 6 must name that same
    // mode in its own item 0.
    dd.ModeOptionItem(0, &option_mode, v[6]);
    EXPECT_EQ(option_mode, m);
    int32_t res = 0;
    dd.ModeItem(8, &res, m);
    // Item 8 packs both resolutions into 32 bits, X in the low half and Y in the high half:
    // 0x02D005A0 is 1440 x 720.
    EXPECT_TRUE(resolutions.count({res & 0xFFFF, res >> 16}));
  }
  int16_t all = 0;
  dd.SettingsItem(6, &all, 0);
  for (int s = 0; s < all; ++s) {
    SCOPED_TRACE("setting " + std::to_string(s));
    uint8_t rec[86];
    dd.SettingsItem(21, rec, s);
    EXPECT_EQ(devdata::GetI16(rec, devdata::setting::kId), s);
    const int mode = devdata::GetI16(rec, devdata::setting::kModeIndex);
    EXPECT_LT(mode, modes);
    int16_t mode_media;
    dd.ModeItem(0, &mode_media, mode);
    // A setting repeats the media index of its mode, so changing one in the model means changing
    // the other.
    EXPECT_EQ(devdata::GetI16(rec, devdata::setting::kMediaIndex), mode_media);
    EXPECT_EQ(devdata::GetI16(rec, devdata::setting::kHalftone), 3) << "halftone kind 1";
    const int16_t kind = devdata::GetI16(rec, devdata::setting::kModeOption);
    EXPECT_TRUE(kind == 1 || kind == 6) << "print kinds 0 and 3";
    char name[17];
    dd.SettingsItem(16, name, s);
    EXPECT_GT(std::strlen(name), 0u);
  }
}

}  // namespace
}  // namespace quillent::testing
