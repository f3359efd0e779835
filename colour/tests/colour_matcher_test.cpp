// The colour-matching object through its exports: the staged resource chain,
// its statuses, and allocation failures at every block.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "colour_test_support.h"
#include "mordavin.h"
#include "platform/testing.h"

namespace {

using colour_test::Colour;
using colour_test::Halftone;
using colour_test::NodeAt;
using colour_test::Options;
using colourdata::Bytes;
using colourdata::IndexEntry;
using colourdata::IndexSpec;
using colourdata::LutSpec;

IndexSpec BaseIndex(std::vector<IndexEntry> entries) {
  IndexSpec spec;
  spec.entries = std::move(entries);
  spec.listA = {"K0", "K1", "K2", "K3"};
  spec.listB = {"PLAIN", "PHOTO"};
  spec.listC = {"C0", "C1", "C2", "C3", "C4", "C5", "C6"};
  spec.selection = "C0";
  return spec;
}

IndexEntry Entry(int first, int second, const char* a = "K1", const char* c = "C0", int x = 720) {
  IndexEntry e;
  e.first = first;
  e.second = second;
  e.a = a;
  e.b = "PHOTO";
  e.xDpi = x;
  e.yDpi = 720;
  e.c = c;
  e.bitsPerDot = 2;
  return e;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The resources of one model by number, and a caller that feeds them.
struct Model {
  std::map<int, Bytes> resources;
  std::vector<int> asked;

  // Runs the chain; returns the first non-zero status (or 0) and leaves the
  // handle in *cm for the caller to delete.
  int32_t Run(const ColourSetup& colour, const HalftoneSetup& halftone, ColourMatcher** cm) {
    int next = -7;
    *cm = nullptr;
    int32_t status = CmNew(&colour, &halftone, 0, &next, cm);
    EXPECT_EQ(next, 0) << "CmNew always asks for resource 0";
    if (status != 0) return status;
    while (next != -1) {
      asked.push_back(next);
      auto it = resources.find(next);
      if (it == resources.end()) return -1000 - next;
      status = CmSetResourceSized(*cm, it->second.data(), static_cast<uint32_t>(it->second.size()), &next);
      if (status != 0) return status;
    }
    return 0;
  }
};

LutSpec Flat6() {
  LutSpec spec;
  spec.points = 3;
  spec.channels = 6;
  spec.node = [](int, int, int, int, int) { return uint8_t{100}; };
  return spec;
}

ColourSetup PhotoColour(const SetupOptionList* options = nullptr) {
  ColourSetup colour = Colour();
  colour.mediaCode = 1;
  colour.options = options;
  return colour;
}

Bytes InkCommand(std::vector<uint8_t> values) {
  Bytes b(values.size() + 6);
  b[0] = 'C', b[1] = 'W', b[2] = ':', b[3] = 4;
  std::copy(values.begin(), values.end(), b.begin() + 4);
  b[values.size() + 4] = 0xFE;
  b[values.size() + 5] = 0xFF;
  return b;
}

// Curve c of the curve resource maps v to v + c - 10.
Bytes CurveResource(int curves) {
  Bytes b(curves * 256);
  for (int c = 0; c < curves; ++c)
    for (int v = 0; v < 256; ++v) b[c * 256 + v] = static_cast<uint8_t>(std::clamp(v + c - 10, 0, 255));
  return b;
}

Model CalibratedModel() {
  Model m;
  m.resources[0] = AsBytes(colourdata::WriteIndexText(BaseIndex({Entry(1005, 300)})));
  m.resources[1005] = colourdata::WriteLutResource(Flat6());
  // code 4 maps ink i to row 5 - i; another code's record comes first
  m.resources[980] = {2, 0, 1, 2, 3, 4, 5, 0xFE, 4, 5, 4, 3, 2, 1, 0, 0xFE, 0xFF};
  m.resources[990] = {50, 50, 50, 50, 50, 50};  // mode 1, reference 50 for every ink
  m.resources[1900] = AsBytes(colourdata::WriteIndexText(BaseIndex({Entry(1950, 0)})));
  m.resources[1950] = CurveResource(37);
  return m;
}

struct Deleter {
  ColourMatcher* cm = nullptr;
  ~Deleter() {
    if (cm) {
      EXPECT_EQ(CmDelete(cm), 0);
    }
  }
};

TEST(ColourMatcher, FullChainWithPerInkCalibration) {
  const Bytes command = InkCommand({50, 52, 54, 56, 58, 60});
  Options options;
  options.Add(kOptionInkCommand, command.data());
  Model m = CalibratedModel();
  Deleter d;
  ASSERT_EQ(m.Run(PhotoColour(options.list()), Halftone(), &d.cm), 0);
  EXPECT_EQ(m.asked, (std::vector<int>{0, 1005, 980, 990, 1900, 1950}));
  const LutRecord* lut = CmGetLut(d.cm);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->lutNumber, 1005);
  EXPECT_EQ(lut->firstHalftoneResource, 300);
  EXPECT_EQ(lut->channels, 6u);
  // Ink i (value 50 + 2i, reference 50) takes curve (2i - 30 + 50) / 2 = 10 + i,
  // which adds i, into row 5 - i: channel k of every node gains 5 - k.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(NodeAt(*lut, 1, 2, 0)[k], 100 + 5 - k) << k;
  EXPECT_EQ(d.cm->calibration, nullptr);
}

// With more than seven channels the last one is no ink of the command: a
// table of seven channels takes seven ink values, one of eight also seven
// and one of nine eight, and a channel past the inks keeps every node's
// value. Of n inks, ink i (50 + 2i, reference 50; ink 2 is 4 off, beyond the
// tolerance, so every ink keeps its own) takes curve (2i - 30 + 50) / 2 =
// 10 + i, which adds i, into row n - 1 - i: channel k < n gains n - 1 - k.
TEST(ColourMatcher, CalibrationOfSevenChannelsAndMore) {
  const struct {
    int channels, inks;
  } cases[] = {{7, 7}, {8, 7}, {9, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels");
    std::vector<uint8_t> values, reference(static_cast<size_t>(c.inks), 50);
    Bytes map = {4};
    for (int i = 0; i < c.inks; ++i) {
      values.push_back(static_cast<uint8_t>(50 + 2 * i));
      map.push_back(static_cast<uint8_t>(c.inks - 1 - i));
    }
    map.insert(map.end(), {0xFE, 0xFF});
    const Bytes command = InkCommand(values);
    Options options;
    options.Add(kOptionInkCommand, command.data());
    Model m = CalibratedModel();
    LutSpec spec = Flat6();
    spec.channels = c.channels;
    m.resources[1005] = colourdata::WriteLutResource(spec);
    m.resources[980] = map;
    m.resources[990] = reference;
    Deleter d;
    ASSERT_EQ(m.Run(PhotoColour(options.list()), Halftone(), &d.cm), 0);
    EXPECT_EQ(m.asked, (std::vector<int>{0, 1005, 980, 990, 1900, 1950}));
    const LutRecord* lut = CmGetLut(d.cm);
    ASSERT_EQ(lut->channels, static_cast<uint32_t>(c.channels));
    for (int k = 0; k < c.channels; ++k) {
      const int expected = k < c.inks ? 100 + c.inks - 1 - k : 100;
      EXPECT_EQ(NodeAt(*lut, 1, 2, 0)[k], expected) << k;
      EXPECT_EQ(NodeAt(*lut, 2, 0, 1)[k], expected) << k;
    }
  }
}

TEST(ColourMatcher, CalibrationCurveChoiceByMode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> current;
    Bytes reference;
    int gain;  // curve - 10
  } cases[] = {
      {"mode 1 within tolerance uses the reference: curve 10", {51, 52, 50, 49, 48, 50}, {50, 50, 50, 50, 50, 50}, 0},
      {"mode 2 equal values: curve 18", {50, 50, 50, 50, 50, 50}, {2, 50, 50, 50, 50, 50, 50}, 8},
      {"mode 2 far below: curve 0", {30, 30, 30, 30, 30, 30}, {2, 70, 70, 70, 70, 70, 70}, -10},
      {"mode 1 far above: curve 20 at most", {70, 70, 70, 70, 70, 70}, {30, 30, 30, 30, 30, 30}, 10},
      {"mode 2 far above: curve 36 at most", {70, 70, 70, 70, 70, 70}, {2, 30, 30, 30, 30, 30, 30}, 26},
      // One ink 2 from its reference (below the tolerance of 3): all take the
      // reference, curve 10; without that ink 0 would take (2 + 20) / 2 = 11.
      {"mode 1, one ink 2 off: still within", {52, 50, 50, 50, 50, 50}, {50, 50, 50, 50, 50, 50}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes command = InkCommand(c.current);
    Options options;
    options.Add(kOptionInkCommand, command.data());
    Model m = CalibratedModel();
    m.resources[990] = c.reference;
    Deleter d;
    ASSERT_EQ(m.Run(PhotoColour(options.list()), Halftone(), &d.cm), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(NodeAt(*CmGetLut(d.cm), 0, 0, 1)[k], 100 + c.gain) << k;
  }
}

// The tolerance is exclusive: an ink exactly 3 from its reference in mode 1
// keeps its own value, so ink 0 takes curve (3 - 30 + 50) / 2 = 11 (gain 1,
// into row 5 by the channel map) and the others curve 10.
TEST(ColourMatcher, CalibrationValueExactlyAtTheTolerance) {
  const Bytes command = InkCommand({53, 50, 50, 50, 50, 50});
  Options options;
  options.Add(kOptionInkCommand, command.data());
  Model m = CalibratedModel();
  Deleter d;
  ASSERT_EQ(m.Run(PhotoColour(options.list()), Halftone(), &d.cm), 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(NodeAt(*CmGetLut(d.cm), 0, 0, 1)[k], 100 + (k == 5 ? 1 : 0)) << k;
}

TEST(ColourMatcher, StatusesOfTheChain) {
  const Bytes command = InkCommand({50, 50, 50, 50, 50, 50});
  const Bytes tone = [] {
    Bytes t(2 + 6 * 256, 7);
    t[0] = 3;
    return t;
  }();
  colourdata::CalibrationSpec bad_calibration;
  bad_calibration.flag256 = 0;
  const colour_test::FileBlock rejected(colourdata::WriteCalibrationTable(bad_calibration));
  const colour_test::FileBlock tone_block(tone);
  // A calibration file whose matching record names curve set 200000: far past
  // the one set the file holds.
  colourdata::CalibrationSpec far_set;
  far_set.entries = {{200000, "PHOTO", 720, 720, 0, 2}};
  far_set.media = {"PLAIN", "PHOTO"};
  far_set.sets = {Bytes(6 * 256, 9)};
  const colour_test::FileBlock far_set_file(colourdata::WriteCalibrationTable(far_set));
  // A sound calibration file, but in plain memory: its size is not known.
  colourdata::CalibrationSpec sound = far_set;
  sound.entries[0].set = 0;
  const Bytes loose_calibration = colourdata::WriteCalibrationTable(sound);
  // A tone file whose "TUNA" header puts the tables past the block's end.
  Bytes tone_past(104 + 768, 0);
  std::memcpy(tone_past.data(), "TUNA", 4);
  tone_past[100] = 105;  // one byte too far
  const colour_test::FileBlock tone_past_file(tone_past);
  struct Case {
    const char* name;
    std::function<void(Model&)> change;
    std::vector<std::pair<int32_t, const void*>> options;
    int32_t status;
    std::vector<int> asked;
  } cases[] = {
      {"no matching index record", [](Model& m) {
         m.resources[0] = AsBytes(colourdata::WriteIndexText(BaseIndex({Entry(1005, 300, "K2")})));
       }, {}, 768, {0}},
      {"last matching record wins", [](Model& m) {
         m.resources[0] = AsBytes(colourdata::WriteIndexText(
             BaseIndex({Entry(1004, 200), Entry(1005, 300), Entry(1006, 400, "K1", "C0", 1440)})));
       }, {}, 0, {0, 1005}},
      {"no option list: no calibration", [](Model&) {}, {}, 0, {0, 1005}},
      {"tone table stops the chain despite an ink command", [](Model&) {}, {{kOptionToneCurves, tone_block.data()},
                                                                           {kOptionInkCommand, command.data()}},
       0, {0, 1005}},
      {"tone curves and a calibration table: the tone curves alone", [](Model&) {},
       {{kOptionToneCurves, tone_block.data()}, {kOptionCalibration, rejected.data()}}, 0, {0, 1005}},
      {"rejected calibration table", [](Model&) {}, {{kOptionCalibration, rejected.data()}, {kOptionInkCommand, nullptr}},
       1025, {0, 1005}},
      {"calibration curve set past the file", [](Model&) {}, {{kOptionCalibration, far_set_file.data()},
                                                            {kOptionInkCommand, nullptr}},
       1026, {0, 1005}},
      {"calibration bytes not in a memory block", [](Model&) {}, {{kOptionCalibration, loose_calibration.data()},
                                                                 {kOptionInkCommand, nullptr}},
       1026, {0, 1005}},
      {"tone tables past the tone file", [](Model&) {}, {{kOptionToneTable, tone_past_file.data()}}, 768, {0, 1005}},
      {"channel map beyond the inks", [](Model& m) { m.resources[980] = {4, 0, 1, 2, 3, 4, 6, 0xFE, 0xFF}; },
       {{kOptionInkCommand, command.data()}}, 768, {0, 1005, 980}},
      {"calibration index without a match", [](Model& m) {
         m.resources[1900] = AsBytes(colourdata::WriteIndexText(BaseIndex({Entry(1950, 0, "K3")})));
       }, {{kOptionInkCommand, command.data()}}, 768, {0, 1005, 980, 990, 1900}},
      {"unusable LUT resource", [](Model& m) { m.resources[1005][72] = 65; }, {}, 768, {0, 1005}},
      {"LUT resource cut short", [](Model& m) { m.resources[1005].resize(80); }, {}, 768, {0, 1005}},
      {"index text cut before its lists", [](Model& m) {
         const std::string t(m.resources[0].begin(), m.resources[0].end());
         m.resources[0].resize(t.find("/\r\n"));
       }, {}, 768, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    for (const auto& [tag, value] : c.options) options.Add(tag, value);
    Model m = CalibratedModel();
    c.change(m);
    const int live = mordavin::testing::LiveBlockCount();
    {
      Deleter d;
      EXPECT_EQ(m.Run(PhotoColour(c.options.empty() ? nullptr : options.list()), Halftone(), &d.cm), c.status);
      EXPECT_EQ(m.asked, c.asked);
      if (c.status == 0 && c.options.size() == 2 && c.options[0].first == kOptionToneCurves) {
        EXPECT_EQ(NodeAt(*CmGetLut(d.cm), 0, 0, 0)[0], 7);
      }
      if (d.cm && c.status != 0) {
        int next = 5;
        EXPECT_EQ(CmSetResourceSized(d.cm, m.resources[0].data(), 4, &next), 768) << "no call after a failure";
      }
    }
    EXPECT_EQ(mordavin::testing::LiveBlockCount(), live);
  }
}

TEST(ColourMatcher, SetUpRulesOfCmNew) {
  struct Case {
    const char* name;
    int kind, colour_kind, selector;
    int32_t kind_after, colour_kind_after;
    int16_t index_kind;
  } cases[] = {
      {"plain", 1, 5, 0, 1, 5, 5},
      {"kind 0 is kind 3 with colour kind 2", 0, 5, 0, 3, 2, 4},
      {"colour kind 2 matches as 4", 1, 2, 0, 1, 2, 4},
      {"selector 1 forces 4", 1, 6, 1, 1, 6, 4},
      {"selector 4 forces 0", 1, 2, 4, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourSetup colour = Colour(c.colour_kind);
    colour.blackSelector = c.selector;
    HalftoneSetup halftone = Halftone(c.kind);
    int next = -3;
    ColourMatcher* cm = nullptr;
    ASSERT_EQ(CmNew(&colour, &halftone, 0, &next, &cm), 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(cm->halftone.kind, c.kind_after);
    EXPECT_EQ(cm->colour.lutColourKind, c.colour_kind_after);
    EXPECT_EQ(cm->indexColourKind, c.index_kind);
    EXPECT_EQ(cm->state, 1);
    EXPECT_EQ(CmDelete(cm), 0);
  }
  int next = -3;
  ColourMatcher* cm = nullptr;
  const HalftoneSetup halftone = Halftone();
  EXPECT_EQ(CmNew(nullptr, &halftone, 0, &next, &cm), 513);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(CmDelete(nullptr), 0);
  EXPECT_EQ(CmGetLut(nullptr), nullptr);
}

TEST(ColourMatcher, GreyPagesTakeTheSelectionAsColourKindFromVersion301) {
  for (const char* version : {"300", "301"}) {
    SCOPED_TRACE(version);
    IndexSpec spec = BaseIndex({Entry(1005, 300, "K1", "C0"), Entry(1006, 301, "K1", "C5")});
    spec.versionText = version;
    spec.selection = "C5";
    ColourSetup colour = PhotoColour();
    HalftoneSetup grey = Halftone(1, 0, 0);
    int next = 0;
    ColourMatcher* cm = nullptr;
    ASSERT_EQ(CmNew(&colour, &grey, 0, &next, &cm), 0);
    const std::string text = colourdata::WriteIndexText(spec);  // ends in NUL: the unsized call stops there
    ASSERT_EQ(CmSetResource(cm, text.c_str(), &next), 0);
    EXPECT_EQ(next, std::string(version) == "301" ? 1006 : 1005);
    EXPECT_EQ(CmDelete(cm), 0);
  }
}

#ifndef _WIN32  // fault injection and captured boxes exist only in our own layer
// Every block of the chain fails once in turn: the failing call answers 257
// after one "Alloc" box, and deleting the object leaves nothing behind.
TEST(ColourMatcher, AllocationFailureAtEveryBlock) {
  const Bytes command = InkCommand({50, 52, 54, 56, 58, 60});
  Options options;
  options.Add(kOptionInkCommand, command.data());
  const int live = mordavin::testing::LiveBlockCount();
  int blocks = 0;
  {
    // Count the allocations of a whole chain.
    Model m = CalibratedModel();
    platform::testing::ScopedMessageBoxCapture boxes;
    for (int nth = 1;; ++nth) {
      platform::testing::FailAllocation(nth);
      Deleter d;
      const int32_t status = m.Run(PhotoColour(options.list()), Halftone(), &d.cm);
      platform::testing::ClearFailures();
      m.asked.clear();
      if (status == 0) break;
      SCOPED_TRACE(nth);
      EXPECT_EQ(status, 257);
      // A chain that fails for another reason would never reach its end.
      if (status != 257) break;
      EXPECT_EQ(boxes.boxes().size(), static_cast<size_t>(nth));
      blocks = nth;
    }
  }
  EXPECT_GE(blocks, 8) << "object, record, index scratch, table, work blocks, calibration";
  EXPECT_EQ(mordavin::testing::LiveBlockCount(), live);
}
#endif

}  // namespace
