// The consistency rules and the settings selection on variants of the sample
// model whose tables are not uniform: sources with single rule bits, papers
// a source feeds but does not accept (and the reverse), modes with their own
// flag bits, marks and selectors, mode options with their own feature rules,
// halftones and colour matching. Each case is built so that the rule it
// names decides the outcome. Expected values are worked out in the comments.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "accessor_fixture.h"
#include "installer.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

using namespace sample;
using Model = modeldata::ModelDescription;
using Step = std::function<void(PropertyAccessor&)>;

// Mode-option values by offset: rule C, A, B, D, allowed halftones, allowed
// colour matching. Record 2m is mode m in colour, 2m + 1 in monochrome.
enum OptionValue : size_t { kRuleC = 6, kRuleA = 8, kRuleB = 10, kRuleD = 12, kHalftones = 14, kMatching = 16 };

void SetOption(Model& m, int record, OptionValue at, int16_t v) {
  devdata::PutI16(m.tables[devdata::dat::kModeOptions][record].data(), at, v);
}
void SetModeFlags(Model& m, int mode, uint32_t flags) {
  devdata::PutU32(m.tables[devdata::dat::kModes][mode].data(), devdata::mode::kFlags, flags);
}
void SetModeI16(Model& m, int mode, size_t at, int16_t v) {
  devdata::PutI16(m.tables[devdata::dat::kModes][mode].data(), at, v);
}
void SetSourceRules(Model& m, int source, uint32_t rules) {
  devdata::PutU32(m.tables[devdata::dat::kSources][source].data(), devdata::source::kRules, rules);
}
void SetPaperMask(Model& m, int paper, uint16_t mask) {
  devdata::PutU16(m.tables[devdata::dat::kPapers][paper].data(), devdata::paper::kSourceMask, mask);
}

struct VariantCase {
  const char* what;
  std::function<void(Model&)> variant;  // the change to the sample model
  Step prepare;                         // plain stores
  Step apply;
  Step check;
};

class ModelVariants : public SampleModelTest {
 protected:
  void Run(const std::vector<VariantCase>& cases) {
    for (const VariantCase& c : cases) {
      SCOPED_TRACE(c.what);
      Reinstall(c.variant);
      if (CanSetMeasurement()) SetMeasurement("0");
      c.prepare(acc());
      c.apply(acc());
      c.check(acc());
      EXPECT_FALSE(acc().depth_guard_hit());
    }
  }
  // The paper the region rules choose: A4 in the metric region, Letter in
  // the inch region.
  static int16_t RegionPaper() { return PropertyAccessor::IsMetricRegion() ? 9 : 1; }
  // User paper 0 in use: its id, source mask and A4's size in 0.1 mm.
  void UserPaperInUse(int16_t id, uint16_t mask) {
    uint8_t rec[88] = {};
    devdata::PutI16(rec, devdata::paper::kId, id);
    devdata::PutI32(rec, devdata::paper::kWidth, 2100);
    devdata::PutI32(rec, devdata::paper::kLength, 2970);
    devdata::PutI16(rec, devdata::ucf::kPaperUnit, 1);
    devdata::PutU16(rec, devdata::ucf::kPaperSourceMask, mask);
    devdata::PutI16(rec, devdata::ucf::kPaperState, 2);
    ASSERT_EQ(dd_->SetUserItem(11, rec, 0), 1);
    const int16_t one = 1;
    ASSERT_EQ(dd_->SetUserItem(9, &one, 0), 1);
  }
};

auto none = [](auto&) {};
auto same = [](Model&) {};

void FromManualFeed(PropertyAccessor& a) {
  a.StoreDefaultSource(4);
  a.StoreSourceIndex(kManualFeed);
}
void StorePaper(PropertyAccessor& a, int index) {
  a.StorePaperIndex(static_cast<int16_t>(index));
  a.StorePaperSize(kPaperIds[index]);
}

TEST_F(ModelVariants, SourceRulesOneBitAtATime) {
  struct Case {
    uint32_t rule;
    uint16_t print_flags;  // of 0x1, 0x200, 0x2000, 0x4000
    bool watermark_off, rotation_off;
  };
  for (Case c : {Case{0x4000, 0x1, false, false}, {0x40000, 0x200, false, false}, {0x80000, 0x2000, false, false},
                 {0x400000, 0x4000, false, false}, {0x10000, 0, true, false}, {0x800000, 0, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "rule 0x" << std::hex << c.rule);
    Reinstall([&](Model& m) { SetSourceRules(m, kManualFeed, c.rule); });
    auto& a = acc();
    a.StoreWatermarkOn(1);
    a.StoreRotate180(1);
    a.SetSourceById(4, 1);
    EXPECT_EQ(a.PrintFlags() & 0x6201, c.print_flags);
    EXPECT_EQ(a.WatermarkOn(), c.watermark_off ? 0 : 1);
    EXPECT_EQ(a.Rotate180(), c.rotation_off ? 0 : 1);
  }
  // Print flag 0x1 turns 0x400 on (and 0x800, 0x1000 off) only with arg.
  for (int arg : {0, 1}) {
    SCOPED_TRACE(arg);
    Reinstall([](Model& m) { SetSourceRules(m, kManualFeed, 0x4000); });
    acc().StorePrintFlags(0x1800);
    acc().SetSourceById(4, arg);
    EXPECT_EQ(acc().PrintFlags() & 0x1C01, arg ? 0x401 : 0x1801);
  }
  // The margin rule from a start with both margin bits set and one without.
  struct Margin {
    uint32_t rule;
    int16_t start, after;
  };
  for (Margin c : {Margin{0x100, 2, 3}, {0x200, 3, 2}, {0x300, 3, 1}, {0x300, 2, 1}, {0x400, 3, 0}, {0x500, 3, 3}}) {
    SCOPED_TRACE(::testing::Message() << "margin rule 0x" << std::hex << c.rule << " from " << c.start);
    Reinstall([&](Model& m) { SetSourceRules(m, kManualFeed, c.rule); });
    acc().StoreMarginFlags(c.start);
    acc().SetSourceById(4, 1);
    EXPECT_EQ(acc().MarginFlags(), c.after);
  }
}

TEST_F(ModelVariants, SourceChange) {
  Run({
      // Kind 15 with an index beyond the three sources starts again at source 0.
      {"a source index beyond the table becomes source 0", same, FromManualFeed,
       [](PropertyAccessor& a) { a.SetSourceIndex(7, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SourceIndex(), 0);
         EXPECT_EQ(a.DefaultSource(), 7);
       }},
      // The sheet feeder's maximum is 8.5 x 14 in (2159 x 3556 in 0.1 mm).
      {"a user size wider than the source's maximum becomes the region's paper", same,
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         StorePaper(a, kUserSize);
         a.StoreUserWidth(2300);
         a.StoreUserLength(2970);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperSize(), RegionPaper()); }},
      {"a user size longer than the source's maximum too", same,
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         StorePaper(a, kUserSize);
         a.StoreUserWidth(2100);
         a.StoreUserLength(3600);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperSize(), RegionPaper()); }},
      // 4 x 5 in in 0.01 inch; the minimum 89 x 127 mm is (890*100+127)/254 = 350 and
      // (1270*100+127)/254 = 500 in that unit, so the size passes.
      {"a user size in 0.01 inch is checked in that unit", same,
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         StorePaper(a, kUserSize);
         a.StoreUserSizeUnit(2);
         a.StoreUserWidth(400);
         a.StoreUserLength(500);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperSize(), 256);
         EXPECT_EQ(a.UserWidth(), 400);
       }},
      // Executive with mask 0x1: fed by the sheet feeder (bit 0) but not accepted there (bit 1).
      {"a paper the source does not accept is replaced", [](Model& m) { SetPaperMask(m, kExecutive, 0x0001); },
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         StorePaper(a, kExecutive);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperSize(), RegionPaper());
         EXPECT_EQ(a.PaperIndex(), RegionPaper() == 9 ? kA4 : kLetter);
       }},
      // The roll paper (rule 0x2000) checks bit 2i (0x10) itself: A5 (0xF) lacks it, A4 (0x1F) has it.
      {"a source without two-sided printing checks the paper on its own bit", same,
       [](PropertyAccessor& a) { StorePaper(a, kA5); }, [](PropertyAccessor& a) { a.SetSourceById(260, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperSize(), RegionPaper()); }},
      // Executive with mask 0x2: accepted by the sheet feeder but not fed by it; the final check puts
      // paper record 0 in its place unless fit or percent scaling is on.
      {"a paper the source does not feed becomes paper record 0",
       [](Model& m) { SetPaperMask(m, kExecutive, 0x0002); },
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         StorePaper(a, kExecutive);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperIndex(), kLetter); }},
      {"with percent scaling it stays", [](Model& m) { SetPaperMask(m, kExecutive, 0x0002); },
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         StorePaper(a, kExecutive);
         a.StoreScaleFlags(9);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperIndex(), kExecutive); }},
      // Fit on, output paper Envelope #10 (not on the sheet feeder): the output paper becomes Letter,
      // the first paper with the feeder's bit, and the page is computed again on it: 8.5 in at 720 dpi.
      {"a replaced output paper is computed again", same,
       [](PropertyAccessor& a) {
         FromManualFeed(a);
         a.StoreScaleFlags(7);
         a.StoreOutputPaper(20);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.OutputPaper(), 1);
         EXPECT_EQ(a.PaperWidthDots(), 6120);
       }},
      {"the ink bit follows the mode's flag bit 9", [](Model& m) { SetModeFlags(m, 1, 0x0282); }, none,
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); },
       [](PropertyAccessor& a) { EXPECT_TRUE(a.OptionBits() & 0x400); }},
  });
}

// An in-use user paper with the id of a paper record takes its place: the
// last step of the paper check.
TEST_F(ModelVariants, AnInUseUserPaperWithTheIdOfARecordIsTaken) {
  UserPaperInUse(5, 0x0003);
  FromManualFeed(acc());
  StorePaper(acc(), kLegal);
  acc().SetSourceById(7, 1);
  EXPECT_EQ(acc().PaperIndex(), 12);
  EXPECT_EQ(acc().PaperSize(), 5);
}

// The user paper search runs over 0 ... (paper index - paper count): the
// user paper the index names is found.
TEST_F(ModelVariants, TheUserPaperTheIndexNamesIsKept) {
  UserPaperInUse(768, 0x0003);
  FromManualFeed(acc());
  acc().StorePaperIndex(12);
  acc().StorePaperSize(768);
  acc().SetSourceById(7, 1);
  EXPECT_EQ(acc().PaperIndex(), 12);
}

TEST_F(ModelVariants, DuplexSourceRuleReadsTheOutputPaperToo) {
  struct Case {
    int16_t output;
    int16_t pages_before;
    int acted;
    int16_t pages;
  };
  // Envelope #10 (20) is of class 2, A5 (11) of class 0; the paper is A4
  // (class 0). The rule clears bit 8 itself: also where the page is one page
  // per sheet already, so that setting one page per sheet changes nothing.
  for (Case c : {Case{20, 3, 1, 1}, {11, 3, 0, 3}, {20, 1, 1, 1}, {11, 1, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "output " << c.output << ", pages " << c.pages_before);
    ResetDevMode();
    acc().StorePagesPerSheet(c.pages_before);
    acc().StoreTwoUpFlags(0x101);
    acc().StoreOutputPaper(c.output);
    EXPECT_EQ(acc().DuplexSourceRule(), c.acted);
    EXPECT_EQ(acc().PagesPerSheet(), c.pages);
    EXPECT_EQ(acc().TwoUpFlags(), c.acted ? 0x1 : 0x101);
  }
}

// A BMP file: the 14-byte file header and a 40-byte information header.
Bytes Picture(int32_t width, int32_t height) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  devdata::PutU32(b.data(), 14, 40);
  devdata::PutI32(b.data(), 18, width);
  devdata::PutI32(b.data(), 22, height);
  return b;
}

// Letter at 720 dpi: P = 7920 - 86 - 396 = 7438, Q = 6120 - 86 - 86 = 5948;
// a square picture (a = 100 >= 5948*100/7438 = 79): w = 5000, h =
// (5000*5948/7438)*100/100 = 3998; centred (position 5): d = 5000, e = 6002.
TEST_F(ModelVariants, APaperChangePlacesTheWatermarkAgain) {
  // The installation writes a new list only where none is.
  ASSERT_TRUE(DeleteFileA("C:\\WINDOWS\\OV650.wat"));
  Reinstall([](Model& m) {
    devdata::PutI32(m.watermarks[0].data(), devdata::wat::kPictureKind, 0);
    devdata::PutText(m.watermarks[0].data(), devdata::wat::kPath, devdata::wat::kPathSize, "C:\\WINDOWS\\mark.bmp");
  });
  ASSERT_TRUE(modeldata::WriteWindowsFile("C:\\WINDOWS\\mark.bmp", Picture(100, 100)));
  auto& a = acc();
  a.StoreWatermarkIndex(0);
  a.StoreWatermarkOn(1);
  const int32_t zero[4] = {};
  a.StoreWatermarkRect(zero);
  a.SetPaperById(1);
  int32_t r[4];
  a.WatermarkRect(r);
  EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}), (std::vector<int32_t>{5000, 3001, 10000, 6999}));
  EXPECT_EQ(a.WatermarkOn(), 1);
}

// A4 at 720 dpi turned to landscape: P = drvDocWidth - left - right = 5952 -
// 86 - 86 = 5780, Q = drvDocHeight - top - bottom = 8418 - 86 - 396 = 7936;
// a = 100 < 7936*100/5780 = 137: w = 100*(5000*5780/7936)/100 = 3641, h =
// 5000; centred: d = 6359, e = 5000.
TEST_F(ModelVariants, AnOrientationChangePlacesTheWatermarkAgain) {
  ASSERT_TRUE(DeleteFileA("C:\\WINDOWS\\OV650.wat"));
  Reinstall([](Model& m) {
    devdata::PutI32(m.watermarks[0].data(), devdata::wat::kPictureKind, 0);
    devdata::PutText(m.watermarks[0].data(), devdata::wat::kPath, devdata::wat::kPathSize, "C:\\WINDOWS\\mark.bmp");
  });
  ASSERT_TRUE(modeldata::WriteWindowsFile("C:\\WINDOWS\\mark.bmp", Picture(100, 100)));
  auto& a = acc();
  a.StoreWatermarkIndex(0);
  a.StoreWatermarkOn(1);
  const int32_t zero[4] = {};
  a.StoreWatermarkRect(zero);
  a.SetOrientation(2);
  int32_t r[4];
  a.WatermarkRect(r);
  EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}), (std::vector<int32_t>{6359, 2500, 10000, 7500}));
  EXPECT_EQ(a.WatermarkOn(), 1);
}

TEST_F(ModelVariants, APaperChangeSetsAFoldedPageUpAgain) {
  auto& a = acc();
  a.StoreDuplex(2);
  a.StoreFolded(1);
  a.StorePagesPerSheet(3);
  a.SetPaperById(11);
  EXPECT_EQ(a.PagesPerSheet(), 1);
  EXPECT_EQ(a.Folded() & 1, 1);
}

TEST_F(ModelVariants, PosterLimitsAtEachEdge) {
  // L = (length*360+127)/254 in 1/360 inch: 5779 -> 8191, 5780 -> 8192, 7706 -> 10922, 7707 -> 10923,
  // 11559 -> 16383, 11560 -> 16384. The width (2100 -> 2977) stays below every edge.
  struct Case {
    int16_t width, length;
    int limit;
  };
  for (Case c : {Case{2100, 5779, -3}, {2100, 5780, -2}, {2100, 7706, -2}, {2100, 7707, -1}, {2100, 11559, -1},
                 {2100, 11560, 1}, {5780, 2100, -2}, {7707, 2100, -1}, {11560, 2100, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length));
    acc().StorePagesPerSheet(-1);
    acc().StorePaperWidth(c.width);
    acc().StorePaperLength(c.length);
    EXPECT_EQ(acc().PosterLimit(), c.limit);
  }
  acc().StorePagesPerSheet(0);
  EXPECT_EQ(acc().PosterLimit(), -3) << "not a poster";
}

TEST_F(ModelVariants, PosterSteps) {
  Run({
      {"a 4 x 4 poster with limit -2 steps to 3 x 3", same,
       [](PropertyAccessor& a) {
         a.StorePagesPerSheet(-3);
         a.StorePaperLength(7706);
       },
       [](PropertyAccessor& a) { a.SetScaleMode(8); }, [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), -2); }},
      {"a 3 x 3 poster with limit -2 stays", same,
       [](PropertyAccessor& a) {
         a.StorePagesPerSheet(-2);
         a.StorePaperLength(7706);
       },
       [](PropertyAccessor& a) { a.SetScaleMode(8); }, [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), -2); }},
      {"from N-up a poster starts at 2 x 2", same, [](PropertyAccessor& a) { a.StorePagesPerSheet(3); },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(-3); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), -1); }},
      {"from a poster the size is taken", same, [](PropertyAccessor& a) { a.StorePagesPerSheet(-1); },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(-3); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), -3); }},
  });
}

TEST_F(ModelVariants, ScaleModeAndTwoSided) {
  Run({
      // Old flags 9 (bit 0 with percent): the region paper is not chosen.
      {"fit after percent scaling keeps the output paper", same,
       [](PropertyAccessor& a) {
         a.StoreScaleFlags(9);
         a.StoreOutputPaper(11);
       },
       [](PropertyAccessor& a) { a.SetScaleMode(2); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.OutputPaper(), 11);
         EXPECT_EQ(a.ScaleFlags(), 7);
       }},
      // The roll paper has no two-sided printing: SetDuplex stores 1 whatever it is asked.
      {"two-sided on the roll paper stays simplex", same,
       [](PropertyAccessor& a) {
         a.StoreDefaultSource(260);
         a.StoreSourceIndex(kRollPaper);
         a.StoreScaleFlags(7);
       },
       [](PropertyAccessor& a) { a.SetDuplex(2); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.Duplex(), 1);
         EXPECT_EQ(a.ScaleFlags(), 0);
         EXPECT_EQ(a.Collate(), 0);
       }},
      // Back to simplex the margin is clamped with the low end of the two-sided range: A4's 43/360-inch
      // edge gives (43*254+180)/360 = 30 (0.1 mm).
      {"simplex clamps the binding margin", same,
       [](PropertyAccessor& a) {
         a.StoreDuplex(2);
         a.StoreBindingUnit(1);
         a.StoreBindingMargin(10);
       },
       [](PropertyAccessor& a) { a.SetDuplex(1); }, [](PropertyAccessor& a) { EXPECT_EQ(a.BindingMargin(), 30); }},
  });
}

// A4 at 720 dpi with percent scaling at 400: the page is drawn at
// (400*720+50)/100 = 2880 dpi, 8418*4 = 33672 dots high, beyond 32767. The
// rule takes min(400*32767/33672, 400*32767/23808) = 389 percent. The
// poster (2 x 2 at 360 dpi) gives the same: 2880*4209/360 = 33672.
TEST_F(ModelVariants, LargePagesInTheFollowUps) {
  auto large = [](PropertyAccessor& a) {
    a.StoreScaleFlags(9);
    a.StoreScalePercent(400);
    a.RecalcGeometry(1);
    ASSERT_GT(a.DocHeight(), 32767);
  };
  auto check = [](PropertyAccessor& a) {
    EXPECT_EQ(a.ScalePercent(), 389);
    EXPECT_LE(a.DocHeight(), 32767);
  };
  Run({
      {"back to one page per sheet", same,
       [&](PropertyAccessor& a) {
         large(a);
         a.StorePagesPerSheet(2);
       },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(1); }, check},
      {"to a poster", same, large, [](PropertyAccessor& a) { a.SetPagesPerSheet(-1); }, check},
      {"change kind 17", same, large, [](PropertyAccessor& a) { a.ApplySettingChange(17, 0); }, check},
      {"change kind 3 to another record", same,
       [&](PropertyAccessor& a) {
         a.StoreSelectMode(0);
         large(a);
       },
       [](PropertyAccessor& a) { a.ApplySettingChange(3, 1); },
       [&](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingId(), 12) << "group B: colour 1, media 0, kind 1";
         check(a);
       }},
  });
}

TEST_F(ModelVariants, FeatureKinds) {
  Run({
      // Kind 15 on from mode 1: modes with flag bit 0 in colour on media 0: mode 0 (0x41), exact. Rule
      // A/B with 2 on option 0 (A 0, B 0): bits 0 and 1 clear; bit 2 stays on.
      {"kind 15 on takes the mode with flag bit 0", same, none,
       [](PropertyAccessor& a) { a.ApplySettingChange(15, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingModeIndex(), 0);
         EXPECT_EQ(a.SettingFeatureBits(), 0x4);
       }},
      {"kind 15 off takes the mode with flag bit 1", same,
       [](PropertyAccessor& a) {
         a.LoadSettingsRecord(0);
         a.StoreSettingFeatureBits(0x4);
       },
       [](PropertyAccessor& a) { a.ApplySettingChange(15, 0); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingModeIndex(), 1);
         EXPECT_EQ(a.SettingFeatureBits() & 0x4, 0);
       }},
      // Mode 0 with flag bit 4 (0x51): kind 16 on finds it; A/B with 2: x = 2 clears bit 0, y = 1 sets bit 1.
      {"kind 16 on takes the mode with flag bit 4", [](Model& m) { SetModeFlags(m, 0, 0x51); }, none,
       [](PropertyAccessor& a) { a.ApplySettingChange(16, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingModeIndex(), 0);
         EXPECT_EQ(a.SettingFeatureBits(), 0x2);
         EXPECT_EQ(a.SettingFeatureBits2(), 0x2);
       }},
      {"kind 16 off marks a mode with flag bit 10", [](Model& m) { SetModeFlags(m, 1, 0x482); },
       [](PropertyAccessor& a) { a.StoreSettingFeatureBits(0x2); },
       [](PropertyAccessor& a) { a.ApplySettingChange(16, 0); },
       [](PropertyAccessor& a) {
         int16_t mark = 0;
         ASSERT_EQ(a.device_data()->ModeItem(2, &mark, 1), 1);
         EXPECT_EQ(mark, 1);
         EXPECT_EQ(a.SettingFeatureBits() & 0x2, 0);
       }},
      {"kind 16 off leaves a mode without it", same, none, [](PropertyAccessor& a) { a.ApplySettingChange(16, 0); },
       [](PropertyAccessor& a) {
         int16_t mark = -1;
         ASSERT_EQ(a.device_data()->ModeItem(2, &mark, 1), 1);
         EXPECT_EQ(mark, 0);
       }},
      // Modes 2 and 3 share media 1, map 1 and flag bit 7; mode 3 carries mark 1. Kind 17 from
      // "Inkjet Normal" (mode 2) searches with mark 1 when on, 0 when off.
      {"kind 17 on takes the marked mode",
       [](Model& m) { SetModeI16(m, 3, devdata::mode::kMark, 1); },
       [](PropertyAccessor& a) { a.LoadSettingsRecord(6); }, [](PropertyAccessor& a) { a.ApplySettingChange(17, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingModeIndex(), 3); }},
      {"kind 17 off the unmarked one", [](Model& m) { SetModeI16(m, 3, devdata::mode::kMark, 1); },
       [](PropertyAccessor& a) { a.LoadSettingsRecord(6); }, [](PropertyAccessor& a) { a.ApplySettingChange(17, 0); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingModeIndex(), 2); }},
      // Kind 14 on finds mode 0; rule C 3 with argument 1 leaves bit 2 as it was.
      {"kind 14 with rule C 3 keeps bit 2", [](Model& m) { SetOption(m, 0, kRuleC, 3); },
       [](PropertyAccessor& a) { a.StoreSettingFeatureBits(0x4); },
       [](PropertyAccessor& a) { a.ApplySettingChange(14, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingFeatureBits(), 0x5); }},
  });
}

// Custom settings, media 1 (kind 5): the mode search takes mode 2 (the first
// mode on media 1; its media-map value 1 is not the current mode's 0), then
// mode 2's flags (bit 7 clears bit 0), rule A/B with 1, rule C with 0 and
// rule D on option record 4 (mode 2 in colour).
TEST_F(ModelVariants, FeatureRulesOfTheMediaSearch) {
  struct Case {
    int16_t c, a, b, d;
    uint16_t start, bits, bits2;
  };
  // A 3 / B 2 give x = 2 / y = 2 (clear); A 0 / B 0 give 1 (set); A 1, B 4 set; A 2, B 5 clear.
  // C 0 (argument 0) and 1 set bit 2, 3 and 2 clear it; D 1 sets bit 3, 2 clears it.
  for (Case k : {Case{2, 3, 2, 0, 0x0, 0x0, 0x0}, {0, 0, 0, 1, 0x0, 0xF, 0x3}, {3, 1, 4, 2, 0xC, 0x3, 0x3},
                 {1, 2, 5, 0, 0x3, 0x4, 0x0}}) {
    SCOPED_TRACE(::testing::Message() << "C " << k.c << " A " << k.a << " B " << k.b << " D " << k.d);
    Reinstall([&](Model& m) {
      SetOption(m, 4, kRuleC, k.c);
      SetOption(m, 4, kRuleA, k.a);
      SetOption(m, 4, kRuleB, k.b);
      SetOption(m, 4, kRuleD, k.d);
    });
    auto& a = acc();
    a.StoreSelectMode(0);
    a.StoreSettingId(1000);
    a.StoreSettingFeatureBits(k.start);
    a.StoreSettingFeatureBits2(k.start & 3);
    a.ApplySettingChange(5, 1);
    EXPECT_EQ(a.SettingModeIndex(), 2);
    EXPECT_EQ(a.SettingFeatureBits(), k.bits);
    EXPECT_EQ(a.SettingFeatureBits2(), k.bits2);
  }
}

// The colour counterpart of custom settings (mode 2 in colour, option record
// 4) with its allowed halftones and colour matching.
TEST_F(ModelVariants, HalftoneAndColourMatchingFallBacks) {
  struct Case {
    const char* what;
    int16_t halftones, matching;
    int16_t halftone, colour_mode;
    int16_t halftone_after, colour_mode_after;
    uint32_t icm_after;
  };
  // Allowed halftones: bit 3 key 0, bit 1 key 1, bit 2 key 2, bit 0 key 3; the first allowed of 3, 1,
  // 2, 0 replaces a key that is not. Colour matching 1 needs bit 2 with halftone 0, bit 3 with 3, bit 4
  // with 1 or bit 5 with 2; colour matching 2 needs bit 1.
  const Case cases[] = {
      {"keys 3 and 1 allowed: 0 becomes 3", 0x03, 0x3E, 0, 0, 3, 0, 1},
      {"key 2 alone: 0 becomes 2", 0x04, 0x3E, 0, 0, 2, 0, 1},
      {"keys 1 and 2: 3 becomes 1", 0x06, 0x3E, 3, 0, 1, 0, 1},
      {"an allowed key stays", 0x0F, 0x3E, 2, 0, 2, 0, 1},
      {"matching 1 with halftone 3 and bit 3", 0x0F, 0x08, 3, 1, 3, 1, 2},
      {"matching 1 with halftone 3 without bit 3", 0x0F, 0x34, 3, 1, 3, 0, 1},
      {"matching 1 with halftone 1 and bit 4", 0x0F, 0x10, 1, 1, 1, 1, 2},
      {"matching 2 without bit 1", 0x0F, 0x3C, 3, 2, 3, 0, 1},
      {"matching 2 with bit 1", 0x0F, 0x02, 3, 2, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reinstall([&](Model& m) {
      SetOption(m, 4, kHalftones, c.halftones);
      SetOption(m, 4, kMatching, c.matching);
    });
    auto& a = acc();
    a.StoreSelectMode(0);
    a.StoreSettingId(1000);
    a.StoreSettingModeIndex(2);
    a.StoreSettingColour(0);
    a.StoreSettingHalftone(c.halftone);
    a.StoreSettingColourMode(c.colour_mode);
    a.StoreSettingColourModeSub(3);
    a.ApplySettingChange(1, 0);  // colour follows dmColor 2: the colour counterpart
    EXPECT_EQ(a.SettingModeIndex(), 2);
    EXPECT_EQ(a.SettingHalftone(), c.halftone_after);
    EXPECT_EQ(a.SettingColourMode(), c.colour_mode_after);
    EXPECT_EQ(a.ICMMethod(), c.icm_after);
    if (c.colour_mode_after != c.colour_mode) {
      EXPECT_EQ(a.SettingColourModeSub(), 0) << "the sub-mode rule";
    }
  }
}

// The colour counterpart's feature rules on option record 4 and mode 2's
// flags: rule A 1 / 2 sets / clears bit 0, rule B 1 or 4 / 3 or 5 bit 1,
// flag bit 4 / 5 then sets / clears bit 1; rule C 1 / 2 bit 2, flag bit 0 / 1
// then sets / clears it; the second word takes bits 0 and 1.
TEST_F(ModelVariants, FeatureRulesOfTheColourCounterpart) {
  struct Case {
    int16_t a, b, c;
    uint32_t flags;
    uint16_t start, bits, bits2;
  };
  for (Case k : {Case{1, 0, 0, 0x80, 0x0, 0x1, 0x1}, {2, 1, 0, 0x80, 0x1, 0x2, 0x2}, {0, 3, 1, 0x80, 0x2, 0x4, 0x0},
                 {0, 0, 2, 0x81, 0x0, 0x4, 0x0}, {0, 0, 0, 0x92, 0x4, 0x2, 0x2}, {0, 4, 0, 0xA0, 0x0, 0x0, 0x0},
                 {0, 5, 0, 0x90, 0x2, 0x2, 0x2}}) {
    SCOPED_TRACE(::testing::Message() << "A " << k.a << " B " << k.b << " C " << k.c << " flags 0x" << std::hex
                                      << k.flags);
    Reinstall([&](Model& m) {
      SetOption(m, 4, kRuleA, k.a);
      SetOption(m, 4, kRuleB, k.b);
      SetOption(m, 4, kRuleC, k.c);
      SetModeFlags(m, 2, k.flags);
    });
    auto& a = acc();
    a.StoreSelectMode(0);
    a.StoreSettingId(1000);
    a.StoreSettingModeIndex(2);
    a.StoreSettingColour(0);
    a.StoreSettingFeatureBits(k.start);
    a.StoreSettingFeatureBits2(0);
    a.ApplySettingChange(1, 0);
    EXPECT_EQ(a.SettingFeatureBits(), k.bits);
    EXPECT_EQ(a.SettingFeatureBits2(), k.bits2);
  }
}

// The media search's mode feature bits alone (option record 4 with rule A 4
// and rule B 6, which set nothing; rule C 2 clears bit 2): flag bit 4 / 5
// sets / clears bit 1, bit 6 / 7 sets / clears bit 0.
TEST_F(ModelVariants, ModeFeatureBitsOfTheMediaSearch) {
  struct Case {
    uint32_t flags;
    uint16_t start, bits;
  };
  for (Case k : {Case{0x42, 0x0, 0x1}, {0x12, 0x0, 0x2}, {0x22, 0x2, 0x0}, {0x82, 0x1, 0x0}, {0x02, 0x3, 0x3}}) {
    SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << k.flags);
    Reinstall([&](Model& m) {
      SetOption(m, 4, kRuleA, 4);
      SetOption(m, 4, kRuleB, 6);
      SetModeFlags(m, 2, k.flags);
    });
    auto& a = acc();
    a.StoreSelectMode(0);
    a.StoreSettingId(1000);
    a.StoreSettingFeatureBits(k.start);
    a.ApplySettingChange(5, 1);
    EXPECT_EQ(a.SettingModeIndex(), 2);
    EXPECT_EQ(a.SettingFeatureBits(), k.bits);
  }
}

// Monochrome custom settings: the colour step sets colour matching off and
// the sub-mode by the print flag before the counterpart's rules.
TEST_F(ModelVariants, MonochromeTurnsColourMatchingOff) {
  auto& a = acc();
  a.StoreSelectMode(0);
  a.StoreSettingId(1000);
  a.StoreSettingModeIndex(2);
  a.StoreSettingColour(1);
  a.StoreColor(1);
  a.StoreSettingColourMode(1);
  a.StoreSettingColourModeSub(3);
  a.ApplySettingChange(1, 0);
  EXPECT_EQ(a.SettingColour(), 0);
  EXPECT_EQ(a.SettingColourMode(), 0);
  EXPECT_EQ(a.SettingColourModeSub(), 0);
  EXPECT_EQ(a.SettingModeOption(), 1) << "mode 2's monochrome option";
}

TEST_F(ModelVariants, ColourMatchingKindsAndTheFieldsThatFollowTheMode) {
  Run({
      {"kind 7 with 0 resets sub-mode 3", same,
       [](PropertyAccessor& a) {
         a.StoreSettingColourMode(0);
         a.StoreSettingColourModeSub(3);
         a.StoreICMMethod(0);
       },
       [](PropertyAccessor& a) { a.ApplySettingChange(7, 0); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingColourModeSub(), 0);
         EXPECT_EQ(a.ICMMethod(), 1u);
       }},
      {"kind 7 with 1 turns colour on", same, [](PropertyAccessor& a) { a.LoadSettingsRecord(4); },
       [](PropertyAccessor& a) { a.ApplySettingChange(7, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingColour(), 1);
         EXPECT_EQ(a.SettingColourMode(), 2);
       }},
      // Mode 1 with resolution selector 2: the dither type is halftone key 3's base 256 + 2.
      {"the dither type adds the mode's selector", [](Model& m) { SetModeI16(m, 1, devdata::mode::kSelector, 2); },
       none, [](PropertyAccessor& a) { a.ApplySettingChange(7, 4); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.DitherType(), 258u); }},
      {"colour matching off follows dmFields", same,
       [](PropertyAccessor& a) { a.StoreFields(0x07809B0F & ~0x02000000u); },
       [](PropertyAccessor& a) { a.ApplyModeFromSettings(); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.ICMMethod(), 0u); }},
      // Select mode 1, media 2 from "Plain Fine" (quality 3): the media choice skips the quality key,
      // so the first record on colour 1 and media 2 is taken ("Photo Normal", quality 2).
      {"a media choice in group A ignores the quality", same, [](PropertyAccessor& a) { a.LoadSettingsRecord(2); },
       [](PropertyAccessor& a) { a.ApplySettingChange(5, 2); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingName(), "Photo Normal"); }},
  });
}

TEST_F(ModelVariants, FindModeScoresTheMediaMapValue) {
  // Media 1 in colour: modes 2 and 3 have it, both with media-map value 1; asking for value 0 scores
  // 3 at most, so no exact match: the first such mode (2) with result 1.
  auto& a = acc();
  a.StoreSettingColour(1);
  EXPECT_EQ(a.FindMode(0xF3, 0, 1, 0, -1, 7), 1);
  EXPECT_EQ(a.SettingModeIndex(), 2);
  EXPECT_EQ(a.FindMode(0xF3, 0, 1, 1, -1, 7), 0);
  EXPECT_EQ(a.SettingModeIndex(), 2);
}

// Modes with flag bit 18 are left out of the search on source 259.
TEST_F(ModelVariants, Source259SkipsModesWithFlagBit18) {
  Reinstall([](Model& m) { SetModeFlags(m, 0, 0x40041); });
  auto& a = acc();
  a.StoreSettingColour(1);
  a.StoreDefaultSource(259);
  EXPECT_EQ(a.FindMode(0xF3, 0, 0, 0, 0, 7), 0);
  EXPECT_EQ(a.SettingModeIndex(), 1) << "mode 0 is skipped";
  a.StoreDefaultSource(7);
  EXPECT_EQ(a.FindMode(0xF3, 0, 0, 0, 0, 7), 0);
  EXPECT_EQ(a.SettingModeIndex(), 0);
}

}  // namespace
}  // namespace quillent::testing
