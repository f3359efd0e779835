/*
 * Checks three steps of ink calibration against a parsed colour matcher: applying tone curves to
 * its lookup table, picking a curve set out of a calibration table, and starting the ink
 * calibration from an option. Inputs are built from small specs or byte by byte, and curves mostly
 * hold constants, so an output byte tells which curve it came from. The calibration parser hands
 * back a block in the layout the tone curve step reads, two leading bytes and then 256 bytes per
 * curve, and the caller must release it. Live block counts around some calls show that nothing
 * stays allocated.
 */
#include "calibration.h"

#include <gtest/gtest.h>

#include <vector>

#include "black_density.h"
#include "colour_test_support.h"

namespace {

using colour_test::Colour;
using colour_test::Halftone;
using colour_test::NodeAt;
using colour_test::Options;
using colour_test::ParsedMatcher;
using colour_test::View;
using colourdata::Bytes;
using colourdata::LutSpec;

// Every node holds the same value in each channel, so a difference between channels after a call
// can come only from the curves.
LutSpec Flat(int channels, uint8_t value = 100) {
  LutSpec spec;
  spec.channels = channels;
  spec.node = [value](int, int, int, int, int) { return value; };
  return spec;
}

// A tag-528 table whose curve k is the constant 10 * (k + 1).
Bytes ConstantCurves(uint8_t code, int curves) {
  // Byte 0 carries the ink code and curve k starts at 2 + 256 k; byte 1 stays 0.
  Bytes t(2 + curves * 256);
  t[0] = code;
  for (int k = 0; k < curves; ++k)
    for (int v = 0; v < 256; ++v) t[2 + k * 256 + v] = static_cast<uint8_t>(10 * (k + 1));
  return t;
}

// The nodes' starting value does not matter here because the curves are constant: a result of 50
// is 10 * (4 + 1), hence curve 4.
TEST(ToneCurves, SixInksArePermuted) {
  auto cm = ParsedMatcher(Flat(6));
  ASSERT_EQ(mordavin::ApplyToneCurves(*cm, View(ConstantCurves(3, 6))), 0);
  // channels 0-5 take c1, c4, c2, c5, c3, c0
  EXPECT_EQ(std::vector<uint8_t>(NodeAt(*cm->lut, 1, 0, 1), NodeAt(*cm->lut, 1, 0, 1) + 6),
            (std::vector<uint8_t>{20, 50, 30, 60, 40, 10}));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(cm->lut->blackCurve[i], 10) << i;  // Li(c0(L(v))), L = Li = identity
}

TEST(ToneCurves, FourInksGoThroughTheLinearisation) {
  LutSpec spec = Flat(4, 128);
  // Makes the linearisation differ from identity, so that leaving out L or Li changes channel 0.
  spec.blackA = 300;
  auto cm = ParsedMatcher(spec);
  Bytes table(2 + 4 * 256);
  table[0] = 2;
  // Only curve 1 is inverted, so a channel that takes it stands out from those that take an
  // identity curve.
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v) table[2 + k * 256 + v] = static_cast<uint8_t>(k == 1 ? 255 - v : v);
  ASSERT_EQ(mordavin::ApplyToneCurves(*cm, View(table)), 0);
  // By hand with A = 300, B = 100 (L as the density correction): L(128) =
  // 86; c1 gives 255 - 86 = 169; L(190) = 168 and L(191) = 170, so Li(169)
  // = ((170 - 169) 190 + 191 (169 - 168)) / 2 = 190; L(127) = 85, so
  // Li(86) = (0 x 127 + 128 (86 - 85)) / 1 = 128.
  const uint8_t* node = NodeAt(*cm->lut, 0, 1, 0);
  EXPECT_EQ(node[0], 190);  // channel 0 through c1
  EXPECT_EQ(node[1], 128);  // channel 1 through c2 (identity)
  EXPECT_EQ(node[3], 128);  // channel 3 through c0
}

// The tests above show code 2 accepted with four inks and code 3 with six; these pairings cross
// them or use another count or code.
TEST(ToneCurves, InkCountMustMatch) {
  struct Case {
    int channels;
    uint8_t code;
  } cases[] = {{4, 3}, {6, 2}, {6, 5}, {5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " " << int{c.code});
    auto cm = ParsedMatcher(Flat(c.channels));
    EXPECT_EQ(mordavin::ApplyToneCurves(*cm, View(ConstantCurves(c.code, 6))), 512);
    // The curves supplied give only 10 to 60, so a 100 here shows that the refused table left this
    // channel alone.
    EXPECT_EQ(NodeAt(*cm->lut, 0, 0, 0)[0], 100);
  }
}

// Curve set s of six inks: curve k holds the constant 100 + 10 s + k.
Bytes Set(int s, int inks = 6) {
  // Raw curves without the two leading bytes. The tens digit names the set and the last digit the
  // curve: 113 is curve 3 of set 1.
  Bytes b(inks * 256);
  for (int k = 0; k < inks; ++k)
    for (int v = 0; v < 256; ++v) b[k * 256 + v] = static_cast<uint8_t>(100 + 10 * s + k);
  return b;
}

colourdata::CalibrationSpec TwoSets() {
  colourdata::CalibrationSpec spec;
  // The two records differ only in 720 against 1440, and both name PHOTO, entry 1 of the media
  // list; tests that want a match therefore set the media code to 1.
  spec.entries = {{1, "PHOTO", 720, 720, 0, 2}, {1, "PHOTO", 1440, 720, 0, 2}};
  spec.media = {"PLAIN", "PHOTO"};
  spec.sets = {Set(0), Set(1)};
  return spec;
}

std::vector<uint8_t> CurveStarts(const uint8_t* table, int curves) {
  std::vector<uint8_t> v;
  for (int k = 0; k < curves; ++k) v.push_back(table[2 + k * 256]);
  return v;
}

TEST(CalibrationTable, MatchesARecordAndReordersTheCurves) {
  ColourSetup colour = Colour();
  colour.mediaCode = 1;
  auto cm = ParsedMatcher(Flat(6), colour);
  const Bytes table = colourdata::WriteCalibrationTable(TwoSets());
  uint8_t* out = nullptr;
  ASSERT_EQ(mordavin::ParseCalibrationTable(*cm, View(table), &out), 0);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 1);
  // set 1: c0 = d3, c1 = d0, c2 = d1, c3 = d2, c4 = d4, c5 = d5
  EXPECT_EQ(CurveStarts(out, 6), (std::vector<uint8_t>{113, 110, 111, 112, 114, 115}));
  EXPECT_EQ(mordavin::ReleaseBlock(out), 0);
}

// Each case departs in a single field from a setup that would match. A miss is not an error: the
// call still answers 0 and delivers set 0.
TEST(CalibrationTable, NoMatchSelectsSetZero) {
  struct Case {
    const char* name;
    int media, special, bits;
    std::string version;
  } cases[] = {
      {"other media", 0, 0, 2, "200"},
      {"special mode differs", 1, 1, 2, "200"},
      {"bits per dot differ", 1, 0, 1, "200"},
      {"version 300 counts one bit per dot", 1, 0, 2, "300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourSetup colour = Colour();
    colour.mediaCode = c.media;
    colour.specialMode = c.special;
    HalftoneSetup halftone = Halftone();
    halftone.bitsPerDot = c.bits;
    auto cm = ParsedMatcher(Flat(6), colour, halftone);
    colourdata::CalibrationSpec spec = TwoSets();
    spec.version = c.version;
    uint8_t* out = nullptr;
    ASSERT_EQ(mordavin::ParseCalibrationTable(*cm, View(colourdata::WriteCalibrationTable(spec)), &out), 0);
    // The first output curve is d3 of the chosen set, so 103 means set 0 and 113 would mean set 1.
    EXPECT_EQ(out[2], 103);
    mordavin::ReleaseBlock(out);
  }
  // With version 300 the records carry no bits per dot and match one bit.
  HalftoneSetup one_bit = Halftone();
  one_bit.bitsPerDot = 1;
  ColourSetup colour = Colour();
  colour.mediaCode = 1;
  auto cm = ParsedMatcher(Flat(6), colour, one_bit);
  colourdata::CalibrationSpec spec = TwoSets();
  spec.version = "300";
  uint8_t* out = nullptr;
  ASSERT_EQ(mordavin::ParseCalibrationTable(*cm, View(colourdata::WriteCalibrationTable(spec)), &out), 0);
  EXPECT_EQ(out[2], 113);
  mordavin::ReleaseBlock(out);
}

// Without the header the three header fields are not checked, so zeros pass. The last case spoils
// two fields at once to fix which status wins.
TEST(CalibrationTable, HeaderChecks) {
  struct Case {
    const char* name;
    bool tuna;
    int byte96, kind264, flag256;
    int32_t expected;
  } cases[] = {
      {"no header: text from byte 0", false, 0, 0, 0, 0},
      {"header", true, 2, 2, 1, 0},
      {"kind 3", true, 2, 3, 1, 0},
      {"byte 96 not 2", true, 1, 2, 1, 1026},
      {"kind 4", true, 2, 4, 1, 1026},
      {"flag not 1", true, 2, 2, 0, 1025},
      {"both wrong: the header word first", true, 3, 2, 0, 1026},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    colourdata::CalibrationSpec spec = TwoSets();
    spec.tuna = c.tuna;
    spec.versionByte96 = c.byte96;
    spec.kind264 = c.kind264;
    spec.flag256 = c.flag256;
    auto cm = ParsedMatcher(Flat(6));
    uint8_t* out = nullptr;
    // Counted after the matcher is built, so its own blocks do not enter the comparison.
    const int live = mordavin::testing::LiveBlockCount();
    EXPECT_EQ(mordavin::ParseCalibrationTable(*cm, View(colourdata::WriteCalibrationTable(spec)), &out), c.expected);
    if (out) {
      EXPECT_EQ(mordavin::ReleaseBlock(out), 0);
    }
    EXPECT_EQ(mordavin::testing::LiveBlockCount(), live);
  }
}

// 10 and 13 are line feed and carriage return. A parser that skipped every line break before the
// curves would swallow such a first byte and shift all the curves by one; 7 is the ordinary value
// for comparison.
TEST(CalibrationTable, CurvesBeginAfterExactlyOneLineBreak) {
  for (uint8_t first : {uint8_t{10}, uint8_t{13}, uint8_t{7}}) {
    SCOPED_TRACE(int{first});
    colourdata::CalibrationSpec spec = TwoSets();
    spec.sets[0][0] = first;  // the very first curve byte
    auto cm = ParsedMatcher(Flat(6));
    uint8_t* out = nullptr;
    ASSERT_EQ(mordavin::ParseCalibrationTable(*cm, View(colourdata::WriteCalibrationTable(spec)), &out), 0);
    EXPECT_EQ(out[2 + 256], first) << "c1 = d0 starts with the first curve byte";
    EXPECT_EQ(out[2 + 256 + 1], 100);
    mordavin::ReleaseBlock(out);
  }
}

// The damaged offset has FF in its two low bytes, at least 65535, while the two sets hold only 2 x
// 6 x 256 = 3072 curve bytes.
TEST(CalibrationTable, RefusesTablesShorterThanTheyClaim) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"header cut short", [](Bytes& b) { b.resize(200); }},
      {"text offset beyond the end", [](Bytes& b) { b[100] = 0xFF, b[101] = 0xFF; }},
      {"curve set beyond the end", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"no third marker", [](Bytes& b) {
         const std::string t(b.begin(), b.end());
         b.resize(t.find("// curves"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourSetup colour = Colour();
    colour.mediaCode = 1;  // matches set 1, the last one
    auto cm = ParsedMatcher(Flat(6), colour);
    // Built anew for each case, since the spoiling function edits the table in place.
    Bytes table = colourdata::WriteCalibrationTable(TwoSets());
    c.spoil(table);
    uint8_t* out = nullptr;
    EXPECT_EQ(mordavin::ParseCalibrationTable(*cm, View(table), &out), 1026);
  }
}

// The ink command: "CW:", the code byte, one value per ink, FE FF.
Bytes InkCommand(uint8_t code, const std::vector<uint8_t>& values) {
  // Three letters, the code and the two end bytes make the 6 extra: six inks give 12 bytes, with
  // the values at 4 to 9 and FE FF at 10 and 11.
  Bytes b(values.size() + 6);
  b[0] = 'C', b[1] = 'W', b[2] = ':', b[3] = code;
  std::copy(values.begin(), values.end(), b.begin() + 4);
  b[values.size() + 4] = 0xFE;
  b[values.size() + 5] = 0xFF;
  return b;
}

// Ink values from 30 to 70 inclusive are accepted. A command that cannot be used is no failure:
// the status stays 0 and only the next step tells, 980 when started and -1 when not.
TEST(InkCalibration, StartNeedsAUsableInkCommand) {
  const Bytes good = InkCommand(4, {50, 50, 50, 50, 50, 50});
  struct Case {
    const char* name;
    Bytes command;
    int next;
  } cases[] = {
      {"usable", good, 980},
      {"ink value 71", InkCommand(4, {50, 50, 71, 50, 50, 50}), -1},
      {"ink value 29", InkCommand(4, {29, 50, 50, 50, 50, 50}), -1},
      {"bounds 30 and 70", InkCommand(4, {30, 70, 30, 70, 30, 70}), 980},
      {"not CW:", Bytes{'C', 'X', ':', 4, 50, 50, 50, 50, 50, 50, 0xFE, 0xFF}, -1},
      {"no FE FF", Bytes{'C', 'W', ':', 4, 50, 50, 50, 50, 50, 50, 0xFF, 0xFE}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    // The list keeps the pointer and no length, so the command bytes and the options object must
    // outlive the matcher's use of them.
    options.Add(kOptionInkCommand, c.command.data());
    ColourSetup colour = Colour();
    colour.options = options.list();
    auto cm = ParsedMatcher(Flat(6), colour);
    const int live = mordavin::testing::LiveBlockCount();
    // 0 is neither of the expected answers, so the check also proves that the call writes the
    // value.
    int next = 0;
    EXPECT_EQ(mordavin::StartInkCalibration(*cm, &next), 0);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(cm->calibration != nullptr, c.next == 980);
    // Ending must answer 0 even where the start made no calibration object.
    EXPECT_EQ(mordavin::EndInkCalibration(*cm), 0);
    // A count below the earlier one passes too; only a block left over fails.
    EXPECT_LE(mordavin::testing::LiveBlockCount(), live);
  }
  auto cm = ParsedMatcher(Flat(6));  // no option list at all
  int next = 0;
  EXPECT_EQ(mordavin::StartInkCalibration(*cm, &next), 0);
  EXPECT_EQ(next, -1);
}

}  // namespace
