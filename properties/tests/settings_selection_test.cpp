// Settings selection on the sample model: the change kinds, the groups they
// pick from (A 0-11 by colour, media and quality; B 12-15 by colour, media
// and kind; C 16-17 by media and kind; user records from 18), custom
// settings (id 1000) and the mode search.
#include <gtest/gtest.h>

#include <functional>

#include "accessor_fixture.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

using namespace sample;

class SettingsSelection : public SampleModelTest {
 protected:
  // User settings record i: mode 1 in colour, named.
  void StoreUserRecord(int i, int16_t mode, const char* name) {
    uint8_t rec[86] = {};
    devdata::PutI16(rec, devdata::setting::kModeIndex, mode);
    devdata::PutI16(rec, devdata::setting::kColour, 1);
    devdata::PutI16(rec, devdata::setting::kHalftone, 3);
    devdata::PutI16(rec, devdata::setting::kFlags68, 2);
    devdata::PutText(rec, devdata::setting::kName, devdata::setting::kNameSize, name);
    ASSERT_EQ(dd_->SetUserItem(0, rec, i), 1);
  }
};

using Step = std::function<void(PropertyAccessor&)>;
struct KindCase {
  const char* what;
  Step prepare;
  int kind, value;
  int16_t id;           // setId afterwards
  const char* name;     // setName afterwards
  Step check;
};

TEST_F(SettingsSelection, ChangeKinds) {
  auto none = [](PropertyAccessor&) {};
  auto select0 = [](PropertyAccessor& a) { a.StoreSelectMode(0); };
  const KindCase cases[] = {
      {"quality 7 is quality 1", none, 2, 7, 0, "Plain Draft", none},
      {"quality 3", none, 2, 3, 2, "Plain Fine", none},
      {"quality 2 keeps the record", none, 2, 2, 1, "Plain Normal", none},
      {"quality 3 in monochrome", [](PropertyAccessor& a) { a.LoadSettingsRecord(4); }, 2, 3, 5, "Mono Fine", none},
      {"gamma 1 is 180", none, 13, 1, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingGamma(), 180); }},
      {"gamma 2 is 220", none, 13, 2, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingGamma(), 220); }},
      {"gamma 0 is 150", none, 13, 0, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingGamma(), 150); }},
      {"gamma 3 is refused", none, 13, 3, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingGamma(), 180); }},
      // Select mode 0, kind 3 below A+B+C: group B by kind n with colour 1 and media 0.
      {"preset by number: kind 2 on plain paper", select0, 3, 2, 13, "Plain Photo", none},
      {"preset by number: kind 1", select0, 3, 1, 12, "Text & Graphics", none},
      // No group B record of kind 7: group A by colour and media, custom settings.
      {"preset by number without a record", select0, 3, 7, 1000, "Plain Draft", none},
      // Select mode 2: group C by media 2 and kind 9; the option flag stays.
      {"group C by media and kind",
       [](PropertyAccessor& a) {
         a.StoreSelectMode(2);
         a.LoadSettingsRecord(8);
         a.StoreSettingOptionFlag(7);
       },
       3, 9, 16, "Photo Quality", [](PropertyAccessor& a) { EXPECT_EQ(a.SettingOptionFlag(), 7); }},
      // Media 2 on "Plain Photo" (kind 2): group B colour 1, media 2, kind 2.
      {"media of a preset", [](PropertyAccessor& a) {
         a.StoreSelectMode(0);
         a.LoadSettingsRecord(13);
       },
       5, 2, 15, "Best Photo", [](PropertyAccessor& a) { EXPECT_EQ(a.SettingModeIndex(), 5); }},
      {"colour matching 4: system colour matching",
       none, 7, 4, 1, "Plain Normal",
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingColourMode(), 1);
         EXPECT_EQ(a.ICMMethod(), 2u);
         EXPECT_EQ(a.ICMIntent(), 2u);
         EXPECT_EQ(a.DitherType(), 256u) << "halftone key 3 (base 256) + selector 0";
         EXPECT_EQ(a.MediaType(), 1u);
       }},
      {"colour matching 1", none, 7, 1, 1, "Plain Normal",
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingColourMode(), 2);
         EXPECT_EQ(a.ICMMethod(), 1u);
       }},
      {"colour matching 2", none, 7, 2, 1, "Plain Normal",
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingColourMode(), 4);
         EXPECT_EQ(a.SettingColourModeSub(), 3);
       }},
      {"halftone", none, 8, 1, 1, "Plain Normal", [](PropertyAccessor& a) { EXPECT_EQ(a.SettingHalftone(), 1); }},
      {"option A takes 16 bits, sign-extended", none, 9, 0x18000, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingOptionA(), -32768); }},
      {"option B", none, 10, 0x1FFFF, 1, "Plain Normal", [](PropertyAccessor& a) { EXPECT_EQ(a.SettingOptionB(), -1); }},
      {"option flag of the low 16 bits", none, 11, 0x10000, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingOptionFlag(), 0); }},
      {"option flag on", none, 11, 3, 1, "Plain Normal", [](PropertyAccessor& a) { EXPECT_EQ(a.SettingOptionFlag(), 1); }},
      {"colour matching sub-mode", none, 12, 5, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingColourModeSub(), 5); }},
      {"feature bit 3", none, 18, 1, 1, "Plain Normal",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingFeatureBits(), 0x8); }},
      // Kind 14 on: modes with flag bit 6 (0x40) in colour on plain paper: mode 0 (exact). Rules of its
      // colour option record (C 1, A 0, B 0): A/B with 2 sets bit 0 (x = 1) and clears bit 1; C sets bit 2.
      {"feature A on picks the high-speed mode", none, 14, 1, 1, "Plain Normal",
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingModeIndex(), 0);
         EXPECT_EQ(a.SettingFeatureBits(), 0x5);
         EXPECT_EQ(a.SettingFeatureBits2(), 0x1);
       }},
      // Kind 17 from mode 3 (flags 0xA2) on a media no mode has: nothing passes, and the search
      // falls back to mode 0, not to the current mode.
      {"mode flag search without a match takes mode 0",
       [](PropertyAccessor& a) {
         a.StoreSettingModeIndex(3);
         a.StoreSettingMediaIndex(9);
       },
       17, 0, 1, "Plain Normal", [](PropertyAccessor& a) { EXPECT_EQ(a.SettingModeIndex(), 0); }},
      {"kind 6 changes nothing", none, 6, 1, 1, "Plain Normal", none},
      {"kind 19 changes nothing", none, 19, 1, 1, "Plain Normal", none},
      {"a mode index outside the table resets to record 0",
       [](PropertyAccessor& a) {
         a.StoreSettingModeIndex(50);
         a.StoreSelectMode(0);
       },
       6, 0, 0, "Plain Draft", [](PropertyAccessor& a) { EXPECT_EQ(a.SelectMode(), 1); }},
      {"a negative mode index too", [](PropertyAccessor& a) { a.StoreSettingModeIndex(-3); }, 19, 0, 0, "Plain Draft",
       none},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDevMode();
    c.prepare(acc());
    const Bytes before = Snapshot();
    acc().ApplySettingChange(c.kind, c.value);
    EXPECT_EQ(acc().SettingId(), c.id);
    EXPECT_EQ(acc().SettingName(), c.name);
    c.check(acc());
    if (std::string(c.what).find("changes nothing") != std::string::npos) {
      EXPECT_EQ(Snapshot(), before);
    }
    EXPECT_FALSE(acc().depth_guard_hit());
  }
}

TEST_F(SettingsSelection, UserSettingsAndCustom) {
  auto& a = acc();
  a.StoreSelectMode(0);
  StoreUserRecord(2, 3, "Mine");
  // A user record by number: A+B+C + 2.
  a.ApplySettingChange(3, kSettingsAll + 2);
  EXPECT_EQ(a.SettingId(), kSettingsAll + 2);
  EXPECT_EQ(a.SettingName(), "Mine");
  EXPECT_EQ(a.SettingModeIndex(), 3);
  EXPECT_EQ(a.ResolutionX(), 1440) << "the record's mode sets the resolution";
  EXPECT_TRUE(a.IsUserSettings());
  // A user record beyond the file is refused: the settings stay.
  const Bytes before = Snapshot();
  a.ApplySettingChange(3, kSettingsAll + 16);
  EXPECT_EQ(Snapshot(), before);
  // Media 2 on user settings: the mode search on media 2 (no mode has media 2 with the mode's media-map
  // value 1, so the first mode reaching media 2 in colour is taken: mode 4) and the settings become custom.
  a.ApplySettingChange(5, 2);
  EXPECT_EQ(a.SettingId(), 1000);
  EXPECT_EQ(a.SettingModeIndex(), 4);
  EXPECT_EQ(a.SettingMediaIndex(), 2);
  EXPECT_EQ(a.ResolutionX(), 720);
  EXPECT_EQ(a.SettingModeOption(), 0) << "the mode search leaves the option value of the user record";
  // Custom settings in monochrome: the colour counterpart of mode 4 is mode 4 with its mono option (value 1).
  a.SetColor(1);
  EXPECT_EQ(a.SettingId(), 1000);
  EXPECT_EQ(a.SettingColour(), 0);
  EXPECT_EQ(a.SettingModeOption(), 1);
  EXPECT_EQ(a.SettingInkSet(), 3);
  // Select mode 0 re-selects from the colour and media as custom settings.
  a.SetColor(2);
  EXPECT_EQ(a.SettingColour(), 1);
  EXPECT_EQ(a.SettingModeOption(), 6);
  EXPECT_FALSE(a.depth_guard_hit());
}

// User settings in colour on plain paper turned to monochrome: the colour
// step loads the first group-B record of colour 0 and media 0, "Mono Text".
TEST_F(SettingsSelection, ColourOnUserSettingsTakesGroupB) {
  auto& a = acc();
  a.StoreSelectMode(0);
  StoreUserRecord(2, 1, "Mine");
  a.ApplySettingChange(3, kSettingsAll + 2);
  ASSERT_EQ(a.SettingId(), kSettingsAll + 2);
  ASSERT_EQ(a.SettingMediaIndex(), 0);
  a.SetColor(1);
  EXPECT_EQ(a.SettingId(), 14);
  EXPECT_EQ(a.SettingName(), "Mono Text");
  EXPECT_EQ(a.SettingColour(), 0);
  EXPECT_FALSE(a.depth_guard_hit());
}

TEST_F(SettingsSelection, FindMode) {
  auto& a = acc();
  struct Case {
    const char* what;
    int16_t colour;
    uint32_t mask, bits;
    int media, map, mark, fallback;
    int result, mode;
  };
  for (const Case& c : {
           // Record 0 (mode 0 in colour) fails the colour; record 1 (mode 0 in mono) matches all and stops the
           // search although record 3 (mode 1 in mono) would match too.
           Case{"exact match on the second record", 0, 0xF3, 0, 0, 0, 0, 7, 0, 0},
           Case{"exact match on the first", 1, 0xF3, 0, 2, 2, 0, 7, 0, 4},
           // No mode has mark 5: the first to score 4 (all but the mark) is taken.
           Case{"best candidate without the mark", 1, 0xF3, 0, 1, 1, 5, 7, 1, 2},
           // Media 9 exists nowhere: the first colour match (score 2) is taken.
           Case{"best candidate by colour", 1, 0xF3, 0, 9, 0, -1, 7, 1, 0},
           Case{"any media and map", 1, 0xF3, 0, -1, -1, -1, 7, 0, 0},
           // With bits only modes with flag 0x20 pass (3, 5, 6); media 1 leaves mode 3.
           Case{"flag bits narrow the search", 1, 0x30, 0x20, 1, 1, 0, 7, 0, 3},
           Case{"nothing passes: the fallback", 1, 0x30, 0x10, 1, 1, 0, 7, 1, 7},
       }) {
    SCOPED_TRACE(c.what);
    a.StoreSettingColour(c.colour);
    a.StoreSettingModeIndex(99);
    EXPECT_EQ(a.FindMode(c.mask, c.bits, c.media, c.map, c.mark, c.fallback), c.result);
    EXPECT_EQ(a.SettingModeIndex(), c.mode);
  }
}

TEST_F(SettingsSelection, GroupCAndSelectModeTwo) {
  auto& a = acc();
  a.LoadSettingsRecord(16);  // "Photo Quality", media 2, kind 9
  a.StoreSelectMode(2);
  // Re-select (kind 4): group C by media only.
  a.ApplySettingChange(4, 0);
  EXPECT_EQ(a.SettingName(), "Photo Quality");
  // Monochrome in select mode 2 switches to select mode 1 (group A).
  a.SetColor(1);
  EXPECT_EQ(a.SelectMode(), 1);
  EXPECT_EQ(a.SettingColour(), 0);
  EXPECT_EQ(a.SettingName(), "Mono Draft") << "group A: colour 0 first";
  // Media 3 in group C: "Glossy Quality".
  a.StoreSelectMode(2);
  a.ApplySettingChange(5, 3);
  EXPECT_EQ(a.SettingName(), "Glossy Quality");
  // Media 4 has no group C record: group A colour 1 media 4 ("Transparency"), custom.
  a.ApplySettingChange(5, 4);
  EXPECT_EQ(a.SettingId(), 1000);
  EXPECT_EQ(a.SettingName(), "Transparency");
}

}  // namespace
}  // namespace quillent::testing
