// Every follow-up chain ends and leaves a fixed point; DEVMODEs of random
// bytes (as a damaged property file brings them) go through every getter and
// setter without a crash, with and without device data.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "accessor_fixture.h"

namespace quillent::testing {
namespace {

using namespace sample;

struct Call {
  std::string name;
  std::function<void(PropertyAccessor&)> apply;
};

// Every setter with follow-ups on the values the sample model knows, and on
// values it does not.
std::vector<Call> AllCalls(DeviceData* dd) {
  std::vector<Call> calls;
  auto add = [&](std::string name, std::function<void(PropertyAccessor&)> f) { calls.push_back({name, f}); };
  for (int v : {-1, 0, 1, 2, 3}) add("SetOrientation " + std::to_string(v), [v](auto& a) { a.SetOrientation(v); });
  std::vector<int> papers(std::begin(kPaperIds), std::end(kPaperIds));
  for (int v : {0, 768, 787, 999, -1}) papers.push_back(v);
  for (int v : papers) {
    add("SetPaperById " + std::to_string(v), [v](auto& a) { a.SetPaperById(v); });
    add("SetOutputPaper " + std::to_string(v), [v](auto& a) { a.SetOutputPaper(v); });
  }
  for (int v : {0, 1, 2}) add("SetColor " + std::to_string(v), [v](auto& a) { a.SetColor(v); });
  for (int id : {7, 4, 260, 999})
    for (int arg : {0, 1, 2})
      add("SetSourceById " + std::to_string(id) + "," + std::to_string(arg), [id, arg](auto& a) { a.SetSourceById(id, arg); });
  for (int i : {-1, 0, 1, 2, 3})
    for (int arg : {0, 1})
      add("SetSourceIndex " + std::to_string(i) + "," + std::to_string(arg), [i, arg](auto& a) { a.SetSourceIndex(i, arg); });
  for (int i : {-1, 0, 3, 6, 8, 9, 11, 12, 31, 32, 40})
    add("SetPaperIndex " + std::to_string(i), [i](auto& a) { a.SetPaperIndex(i); });
  for (int v : {-4, -3, -2, -1, 0, 1, 2, 3, 4})
    add("SetPagesPerSheet " + std::to_string(v), [v](auto& a) { a.SetPagesPerSheet(v); });
  for (int v : {0, 1, 2, 3}) add("SetSelectMode " + std::to_string(v), [v](auto& a) { a.SetSelectMode(v); });
  for (int v : {0, 1, 2, 3, 6, 7, 8, 9, 0xF})
    add("SetScaleFlags " + std::to_string(v), [v](auto& a) { a.SetScaleFlags(v); });
  for (int v : {2, 8, 0xFFF0}) add("SetScaleMode " + std::to_string(v), [v](auto& a) { a.SetScaleMode(v); });
  for (int v : {0, 0xB, 0xF}) add("SetPosterFlags " + std::to_string(v), [v](auto& a) { a.SetPosterFlags(v); });
  for (int v : {0, 1, 2, 3}) add("SetMarginFlags " + std::to_string(v), [v](auto& a) { a.SetMarginFlags(v); });
  for (int v : {0, 1}) add("SetRotate180 " + std::to_string(v), [v](auto& a) { a.SetRotate180(v); });
  for (int v : {0, 0x1, 0x200, 0x2000, 0x4000, 0x8000})
    add("SetPrintFlags " + std::to_string(v), [v](auto& a) { a.SetPrintFlags(v); });
  for (int v : {1, 2, 3, 5}) add("SetDuplex " + std::to_string(v), [v](auto& a) { a.SetDuplex(v); });
  for (int v : {0, 1, 2}) add("SetCollate " + std::to_string(v), [v](auto& a) { a.SetCollate(v); });
  for (int v : {0, 100, 500}) {
    add("SetBindingMarginInch " + std::to_string(v), [v](auto& a) { a.SetBindingMarginInch(v); });
    add("SetBindingMarginMetric " + std::to_string(v), [v](auto& a) { a.SetBindingMarginMetric(v); });
  }
  for (int i = 0; i < kSettingsAll; ++i) {
    add("ReplaceSettings " + std::to_string(i), [i, dd](auto& a) {
      uint8_t rec[86] = {};
      if (dd) dd->SettingsItem(21, rec, i);
      a.ReplaceSettings(rec);
    });
  }
  for (int kind = 1; kind <= 19; ++kind)
    for (int v : {0, 1, 2, 3, 4, 7, 9, kSettingsAll + 2, kSettingsAll + 40})
      add("ApplySettingChange " + std::to_string(kind) + "," + std::to_string(v),
          [kind, v](auto& a) { a.ApplySettingChange(kind, v); });
  add("CheckWatermark", [](auto& a) { a.CheckWatermark(); });
  add("RecalcGeometryAndFit", [](auto& a) { a.RecalcGeometryAndFit(); });
  return calls;
}

struct Start {
  const char* name;
  std::function<void(PropertyAccessor&)> prepare;
};

const Start kStarts[] = {
    {"new job", [](auto&) {}},
    {"two-sided", [](auto& a) { a.SetDuplex(2); }},
    {"folded", [](auto& a) {
       a.SetDuplex(2);
       a.StoreFolded(1);
       a.FoldedSetup();
     }},
    {"4-up", [](auto& a) { a.SetPagesPerSheet(3); }},
    {"3 x 3 poster", [](auto& a) {
       a.SetPagesPerSheet(-1);
       a.SetPagesPerSheet(-2);
     }},
    {"fit", [](auto& a) { a.SetScaleFlags(2); }},
    {"manual feed", [](auto& a) { a.SetSourceById(4, 1); }},
    {"roll paper", [](auto& a) { a.SetSourceById(260, 1); }},
    {"select mode 0", [](auto& a) { a.SetSelectMode(0); }},
    {"landscape 2-up", [](auto& a) {
       a.SetOrientation(2);
       a.SetPagesPerSheet(2);
     }},
};

class FollowUpChains : public SampleModelTest {};

// The fixed points: after a setter has run, the same call again finds
// nothing to change. The one exception is by design: a change from one page
// or N-up to any poster starts with the 2 x 2 poster, so asking for 3 x 3 or
// 4 x 4 takes two calls.
TEST_F(FollowUpChains, EveryCallEndsAndASecondCallChangesNothing) {
  const std::vector<Call> calls = AllCalls(dd_.get());
  for (const Start& s : kStarts) {
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.name);
      ResetDevMode();
      s.prepare(acc());
      ASSERT_FALSE(acc().depth_guard_hit());
      c.apply(acc());
      EXPECT_FALSE(acc().depth_guard_hit());
      EXPECT_LT(acc().max_depth_seen(), PropertyAccessor::kMaxFollowUpDepth);
      const Bytes once = Snapshot();
      const bool poster_start = c.name.rfind("SetPagesPerSheet -", 0) == 0 && acc().PagesPerSheet() == -1 &&
                                c.name != "SetPagesPerSheet -1";
      c.apply(acc());
      if (!poster_start) {
        EXPECT_EQ(Join(ChangedFields(once, Snapshot())), "");
      }
    }
  }
}

// Random bytes: a seeded generator, so that a failure repeats.
class RandomDevModes : public SampleModelTest {};

// Runs every getter and states what each must answer whatever the bytes:
// results within their range, text within its field, and the DEVMODE left
// as it was (the getters only read).
void ExerciseGetters(PropertyAccessor& a, bool with_tables) {
  const Bytes before(a.bytes(), a.bytes() + devmode::kSize);
  EXPECT_EQ(a.IsTwoSided(), a.Duplex() == 2 || a.Duplex() == 3);
  EXPECT_EQ(a.IsPlainTwoSided() + a.IsFoldedTwoSided(), a.IsTwoSided() ? 1 : 0);
  a.IsUserSettings();
  EXPECT_EQ(a.IsUserPaper(), a.UserPaperIndex() >= 0);
  a.OutputPaperRank();
  a.IsTallPage();
  for (int k = 0; k < 20; ++k) a.CurrentSourceItem(k);
  a.CurrentModeOption();
  a.CurrentModeIndex();
  const uint32_t mask = a.SourceMaskOfCurrentSource();
  if (with_tables) {
    EXPECT_TRUE(mask == 0x1 || mask == 0x4 || mask == 0x10) << mask << ": bit 2i of one of the three sources";
  } else {
    EXPECT_EQ(mask, 1u) << "no source table";
  }
  int16_t ids[64];
  const int sources = a.ListSourceIds(ids);
  EXPECT_TRUE(sources >= 0 && sources <= (with_tables ? 3 : 0)) << sources;
  const int papers = a.ListPaperIdsForSource(ids);
  EXPECT_TRUE(papers >= 0 && papers <= (with_tables ? 12 + 20 : 0)) << papers;
  for (int i = 0; i < papers; ++i) EXPECT_NE(ids[i], 0) << "every listed paper has an id";
  EXPECT_LE(a.ListPaperIdsForSource(nullptr), 12);
  EXPECT_LE(a.CountPapers(40, 0xFFFF, 1), with_tables ? 12 + 20 : 0);
  int32_t pair[2];
  EXPECT_EQ(a.SizeLimits(2, pair), 1);
  EXPECT_EQ(a.SizeLimits(3, pair), 1);
  const BindingLimits r = a.BindingRange();
  EXPECT_LE(r.low, r.high);
  EXPECT_GE(r.low, 0);
  const int classes[2] = {a.PaperClassOfCurrentPaper(), a.PaperClassOfOutputPaper()};
  for (int c : classes) EXPECT_TRUE(c == 0 || c == 2) << c << ": the sample papers are of class 0 or 2";
  EXPECT_EQ(a.LayoutCode() & ~0x3F, 0);
  const int limit = a.PosterLimit();
  EXPECT_TRUE(limit == -3 || limit == -2 || limit == -1 || limit == 1) << limit;
  PageGeometry g;
  a.ComputeGeometry(&g);
  a.PaperMargins(a.PaperSize(), 0);
  a.PaperMargins(a.OutputPaper(), 1);
  int32_t size[2], m[4];
  a.PaperSizeById(a.PaperSize(), 1, size);
  a.PaperWithoutDeviceData(size, m);
  a.BindingMarginDots360();
  EXPECT_LE(a.DeviceName().size(), 32u);
  EXPECT_LE(a.ModelName().size(), 32u);
  EXPECT_LE(a.FormName().size(), 32u);
  EXPECT_LE(a.SettingName().size(), 16u);
  EXPECT_EQ(Bytes(a.bytes(), a.bytes() + devmode::kSize), before) << "a getter wrote into the DEVMODE";
  // The picture check may switch the watermark off and store the aspect,
  // and nothing else.
  a.WatermarkAspect();
  Bytes after(a.bytes(), a.bytes() + devmode::kSize);
  for (size_t at : {devmode::kWatermarkOn, devmode::kWatermarkAspect})
    for (size_t i = at; i < at + 2; ++i) after[i] = before[i];
  EXPECT_EQ(after, before) << "the aspect check wrote beyond its two fields";
}

// What a setter must leave true on any DEVMODE once it has run with the
// sample model's tables ("" when nothing is stated for the call).
std::string Postcondition(const std::string& name, PropertyAccessor& a, const Bytes& before) {
  auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  auto arg = [&] { return std::stoi(name.substr(name.find(' ') + 1)); };
  const PropertyAccessor was(const_cast<uint8_t*>(before.data()), nullptr);
  if (starts("SetSourceById ") || starts("SetSourceIndex ")) {
    const int i = a.SourceIndex();
    if (i < 0 || i >= 3) return "source index " + std::to_string(i) + " outside the table";
    // Only a changed index runs the follow-up.
    if (starts("SetSourceIndex ") && arg() == was.SourceIndex()) return "";
    if (a.DefaultSource() != kSourceIds[i]) return "source id does not match its index";
  }
  // A paper change checks the paper against the current source; with an
  // index outside the source table there is nothing to check it against
  // (the bounded queries then take the user-size record).
  if ((starts("SetPaperById ") || starts("SetPaperIndex ")) && a.SourceIndex() >= 0 && a.SourceIndex() < 3) {
    const int i = a.PaperIndex();
    if (i < 0 || i >= 12 + 20) return "paper index " + std::to_string(i) + " outside the tables";
    if (i < 12 && a.PaperSize() != kPaperIds[i]) return "paper id does not match its index";
  }
  if (starts("SetOrientation ")) {
    const int v = arg();
    if ((v == 1 || v == 2) ? a.Orientation() != v : a.Orientation() != was.Orientation())
      return "orientation " + std::to_string(a.Orientation());
  }
  if (starts("SetCollate ")) {
    const int v = arg();
    if ((v == 0 || v == 1) ? a.Collate() != v : a.Collate() != was.Collate()) return "collate";
  }
  if (starts("SetDuplex ")) {
    const int d = a.Duplex();
    if (!(d == 1 || d == 2 || d == 3) && !(d == arg() && was.Duplex() == d)) return "duplex " + std::to_string(d);
  }
  if (starts("SetBindingMargin")) {
    const BindingLimits r = a.BindingRange();
    if (a.BindingMargin() < r.low || a.BindingMargin() > r.high) return "binding margin outside its range";
  }
  if (starts("ApplySettingChange ") || starts("ReplaceSettings ")) {
    const int mode = a.SettingModeIndex();
    if (mode < 0 || mode >= kModes) return "mode index " + std::to_string(mode) + " outside the table";
  }
  return "";
}

TEST_F(RandomDevModes, EveryGetterAndSetterSurvivesGarbage) {
  std::mt19937 rng(20261215);
  const std::vector<Call> calls = AllCalls(dd_.get());
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 24; ++round) {
    Bytes garbage(devmode::kSize);
    for (auto& b : garbage) b = static_cast<uint8_t>(byte(rng));
    // Half the rounds keep the printer's names, so that the driver items and
    // the printer's registry data are reached; small numbers reach the tables.
    if (round % 2 == 0) {
      PropertyAccessor names(garbage.data(), nullptr);
      names.StoreDeviceName(model_.printer.c_str());
      names.StoreModelName(model_.model.c_str());
      for (size_t at : {devmode::kPaperIndex, devmode::kSourceIndex, devmode::kSelectMode,
                        devmode::Setting(devdata::setting::kModeIndex), devmode::Setting(devdata::setting::kId),
                        devmode::kWatermarkIndex})
        devdata::PutI16(garbage.data(), at, static_cast<int16_t>(byte(rng) % 40 - 4));
    }
    for (DeviceData* dd : {dd_.get(), static_cast<DeviceData*>(nullptr)}) {
      SCOPED_TRACE("round " + std::to_string(round) + (dd ? "" : " without device data"));
      Bytes dm = garbage;
      PropertyAccessor a(dm.data(), dd);
      ExerciseGetters(a, dd != nullptr);
      for (size_t i = 0; i < calls.size(); i += 1 + static_cast<size_t>(byte(rng) % 3)) {
        SCOPED_TRACE(calls[i].name);
        dm = garbage;
        PropertyAccessor each(dm.data(), dd);
        calls[i].apply(each);
        if (dd) {
          EXPECT_EQ(Postcondition(calls[i].name, each, garbage), "");
        }
        ExerciseGetters(each, dd != nullptr);
        EXPECT_FALSE(each.depth_guard_hit());
      }
    }
  }
}

}  // namespace
}  // namespace quillent::testing
