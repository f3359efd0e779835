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

void ExerciseGetters(PropertyAccessor& a) {
  a.IsTwoSided();
  a.IsPlainTwoSided();
  a.IsFoldedTwoSided();
  a.IsUserSettings();
  a.IsUserPaper();
  a.UserPaperIndex();
  a.OutputPaperRank();
  a.IsTallPage();
  for (int k = 0; k < 20; ++k) a.CurrentSourceItem(k);
  a.CurrentModeOption();
  a.CurrentModeIndex();
  a.SourceMaskOfCurrentSource();
  int16_t ids[64];
  a.ListSourceIds(ids);
  a.ListPaperIdsForSource(ids);
  a.ListPaperIdsForSource(nullptr);
  a.CountPapers(40, 0xFFFF, 1);
  int32_t pair[2];
  a.SizeLimits(2, pair);
  a.SizeLimits(3, pair);
  a.BindingRange();
  a.PaperClassOfCurrentPaper();
  a.PaperClassOfOutputPaper();
  a.LayoutCode();
  a.PosterLimit();
  PageGeometry g;
  a.ComputeGeometry(&g);
  a.PaperMargins(a.PaperSize(), 0);
  a.PaperMargins(a.OutputPaper(), 1);
  int32_t size[2], m[4];
  a.PaperSizeById(a.PaperSize(), 1, size);
  a.PaperWithoutDeviceData(size, m);
  a.BindingMarginDots360();
  a.DeviceName();
  a.ModelName();
  a.FormName();
  a.SettingName();
  a.WatermarkAspect();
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
      ExerciseGetters(a);
      for (size_t i = 0; i < calls.size(); i += 1 + static_cast<size_t>(byte(rng) % 3)) {
        dm = garbage;
        PropertyAccessor each(dm.data(), dd);
        calls[i].apply(each);
        ExerciseGetters(each);
        EXPECT_FALSE(each.depth_guard_hit()) << calls[i].name;
      }
    }
  }
}

}  // namespace
}  // namespace quillent::testing
