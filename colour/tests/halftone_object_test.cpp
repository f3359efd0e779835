/*
 * Drives a halftone object through its whole life: creation from a page set-up and one or two LUT
 * records, a chain of resources fed stage by stage, the halftoning calls, and deletion. Each
 * successful stage names the resource it wants next, and -1 ends the chain and leaves the object
 * ready; the helpers New, Feed and Stage check those numbers on the way. A failed stage ends the
 * object's use, so the refusal tests also feed it again and try to halftone with it. Table
 * contents are compared with values worked out by hand, and live block counts are compared to find
 * leaks.
 */
#include "halftone_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour_test_support.h"
#include "mem_block.h"
#include "mordavin.h"
#include "platform/testing.h"

namespace {

using colourdata::Bytes;
using mordavin::testing::LiveBlockCount;

// Resource numbers of the fixtures.
constexpr int kFirst = 500;
constexpr int kGrid = 700;
// The second stage picks one of these by resolution: the tests expect kMatrixEqual at 720 x 720,
// kMatrix1440 at 1440 x 720 and 2880 x 720, and kMatrixTall where y is twice x.
constexpr int kMatrixEqual = 711, kMatrixWide = 712, kMatrix1440 = 713, kMatrixTall = 714;
// Which table is asked for depends on the engine and the selector: one ink with selector 2 wants
// kDotsGrey, while one ink with selector 1 and the six-ink engine want kDotsOther.
constexpr int kDotsGrey = 620, kDotsOther = 621;

// Builds a set-up that HalftoneObjectNew accepts, for the tests to spoil one field at a time. The
// width of 400 gives the limit of 401 dots that later tests probe.
HalftoneSetup PageSetup(int bits, int print_kind, int x = 720, int y = 720) {
  HalftoneSetup s = colour_test::Halftone(1, print_kind == 0 ? 0 : 2, print_kind);
  s.bitsPerDot = bits;
  s.xDpi = x;
  s.yDpi = y;
  s.maxWidth = 400;
  return s;
}

// A LUT record as the colour-matching side hands it over: a grey (one ink)
// or six-ink grid of three points, black A = 250, a kind-2 dot-size block and
// a falling black curve.
struct Lut {
  // The record below is a copy taken out of this matcher, which is kept for as long as the copy is
  // in use.
  colour_test::MatcherPtr cm;
  LutRecord record;

  // Tests pass their own dot-size block to reach the other selector or a refusal; the default
  // suits both two-bit engines.
  explicit Lut(int inks, Bytes extra = colourdata::WriteDotSizeBlock(2, kDotsOther, kDotsGrey)) {
    colourdata::LutSpec spec;
    spec.points = 3;
    spec.channels = inks;
    spec.lutKind = inks == 6 ? 4 : 3;
    spec.blackA = 250;
    spec.blackB = 100;
    spec.breakpoints = {0, 128, 255};
    spec.extra = std::move(extra);
    if (inks == 1) spec.greyBlack = {255, 128, 0};  // grey pages keep black out of the table
    // The table of a one-ink LUT, and the last ink of a larger one, falls from white to black
    // along the diagonal: node (0,0,0) gives 255, (1,1,1) gives 255 - 3 x 255 / 6 = 128 and
    // (2,2,2) gives 0. The other inks get a x 40 + k, which tells them apart.
    spec.node = [inks](int a, int b, int c, int, int k) {
      return static_cast<uint8_t>(inks == 1 || k == inks - 1 ? 255 - (a + b + c) * 255 / 6 : a * 40 + k);
    };
    const HalftoneSetup h = colour_test::Halftone(1, inks == 1 ? 0 : 2, inks == 1 ? 0 : 3);
    cm = colour_test::ParsedMatcher(spec, colour_test::Colour(), h);
    record = *cm->lut;
    for (int i = 0; i < 256; ++i) record.blackCurve[i] = static_cast<uint8_t>(255 - i);
    // New expects this number back as the first resource to load; a record holding -1 here is
    // refused.
    record.firstHalftoneResource = kFirst;
  }
};

// The order matters: the first entry is the grid asked for after this list, and the other four are
// the alternatives for the resolution.
Bytes IdList() { return colourdata::WriteResourceIdList({kGrid, kMatrixEqual, kMatrixWide, kMatrix1440, kMatrixTall}); }
Bytes Matrix() {
  std::vector<uint16_t> v(64);
  // 37 is odd and so shares no factor with 64: the products modulo 64 take each value from 0 to 63
  // once (0, 37, 10, 47, ...), which makes a full set of thresholds.
  for (int i = 0; i < 64; ++i) v[i] = static_cast<uint16_t>((i * 37) % 64);
  return colourdata::WriteThresholdMatrix(8, 8, v);
}
Bytes Grid(int points = 32) { return colourdata::WriteGridDefinition(colourdata::EvenBreakpoints(points)); }
// Level i prints code 3 at i / 255.
Bytes DotSizes(int count = 256) {
  Bytes e(3 * static_cast<size_t>(count), 0);
  // Dividing by count - 1 stretches the ramp over a table of any length from two up: with 512
  // entries, level 256 gets 256 x 255 / 511 = 127 and level 511 gets 255. The other two bytes of
  // an entry stay 0.
  for (int i = 0; i < count; ++i) e[3 * i + 2] = static_cast<uint8_t>(i * 255 / (count - 1));
  return colourdata::WriteDotSizeTable(e);
}
// Stands in at the grid stage for engines that take nothing from the grid resource, and for calls
// that should fail whatever they are given.
Bytes Dummy() { return Bytes{0}; }

struct ObjectDeleter {
  // Runs for half-staged and failed objects as well, so deletion has to succeed from any stage a
  // test leaves behind.
  void operator()(HalftoneObject* h) const { EXPECT_EQ(mordavin::HalftoneObjectDelete(h), 0); }
};
using ObjectPtr = std::unique_ptr<HalftoneObject, ObjectDeleter>;

// A null second record lets the first serve both selectors. The checks here do not stop the test,
// so a failed creation can hand back an empty pointer.
ObjectPtr New(const HalftoneSetup& setup, const LutRecord& first, const LutRecord* second = nullptr) {
  const LutPair pair{&first, second};
  // -5 is not a number the tests expect, so a call that leaves next unwritten shows up.
  int next = -5;
  HalftoneObject* h = nullptr;
  EXPECT_EQ(mordavin::HalftoneObjectNew(&setup, &pair, 0, &next, &h), 0);
  EXPECT_EQ(next, kFirst);
  return ObjectPtr(h);
}

int32_t Feed(HalftoneObject* h, const Bytes& b, int* next) {
  return mordavin::HalftoneObjectSetResource(h, mordavin::ByteView(b.data(), b.size()), next);
}

// Every stage in order, expecting each `next`.
void Stage(HalftoneObject* h, const std::vector<std::pair<Bytes, int>>& steps) {
  // The steps are mostly temporaries that end with the calling statement, so whatever a test does
  // with the object afterwards runs without the resource bytes.
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "stage " << i + 1);
    int next = -5;
    // ASSERT_EQ leaves this helper but not the test that called it, which goes on to its own
    // checks.
    ASSERT_EQ(Feed(h, steps[i].first, &next), 0);
    EXPECT_EQ(next, steps[i].second);
  }
}

TEST(HalftoneNew, RefusalsLeaveNoHandleAndNoMemory) {
  Lut grey(1), six(6);
  struct Case {
    const char* name;
    HalftoneSetup setup;
    bool pair, first_record;
    int flag;
    int32_t status;
  };
  // Takes the set-up by value, so a case can spoil one field without touching the others.
  auto with = [](HalftoneSetup s, auto change) {
    change(s);
    return s;
  };
  // Each case departs from an accepted call. A non-zero flag gives 515 and a missing pair or first
  // record 514; pixel and print kinds that do not fit, or a negative width, give 513; combinations
  // that no engine serves give 512.
  const Case cases[] = {
      {"non-zero flag", PageSetup(1, 0), true, true, 1, 515},
      {"no pair", PageSetup(1, 0), false, true, 0, 514},
      {"no first record", PageSetup(1, 0), true, false, 0, 514},
      {"kind 2", with(PageSetup(1, 0), [](HalftoneSetup& s) { s.kind = 2; }), true, true, 0, 513},
      {"print kind 1", with(PageSetup(1, 0), [](HalftoneSetup& s) { s.printKind = 1; }), true, true, 0, 513},
      {"print kind 3 with grey pixels", with(PageSetup(1, 3), [](HalftoneSetup& s) { s.pixelKind = 0; }), true, true, 0,
       513},
      {"print kind 0 with RGB pixels", with(PageSetup(1, 0), [](HalftoneSetup& s) { s.pixelKind = 1; }), true, true, 0,
       513},
      {"negative width", with(PageSetup(1, 0), [](HalftoneSetup& s) { s.maxWidth = -1; }), true, true, 0, 513},
      {"paired input without the tag", with(PageSetup(2, 0), [](HalftoneSetup& s) { s.replication = -1; }), true, true, 0,
       512},
      {"paired input, flag 2",
       with(PageSetup(2, 0, 360, 720),
            [](HalftoneSetup& s) { s.replication = -1, s.replicationTag = 0x300C8, s.replicationFlag = 2; }),
       true, true, 0, 512},
      {"paired input outside the 1:2 kernel",
       with(PageSetup(2, 0),
            [](HalftoneSetup& s) { s.replication = -1, s.replicationTag = 0x300C8, s.replicationFlag = 1; }),
       true, true, 0, 512},
      {"one bit, paired input", with(PageSetup(1, 0), [](HalftoneSetup& s) { s.replication = -1, s.replicationTag = 0x300C8; }),
       true, true, 0, 512},
      {"six inks in two bits from four-byte pixels", with(PageSetup(2, 3), [](HalftoneSetup& s) { s.pixelKind = 7; }),
       true, true, 0, 512},
      {"six inks in two bits, other input arrangement",
       with(PageSetup(2, 3), [](HalftoneSetup& s) { s.reserved2 = 1; }), true, true, 0, 512},
      {"six inks from four-byte pixels", with(PageSetup(1, 3), [](HalftoneSetup& s) { s.pixelKind = 3; }), true, true, 0,
       512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken after the LUTs are built, so the comparison below sees just the blocks this one call
    // made and kept.
    const int live = LiveBlockCount();
    // The record is chosen to suit the print kind, so that a wrong number of inks is not what gets
    // the case refused.
    const LutPair pair{c.first_record ? &(c.setup.printKind == 0 ? grey : six).record : nullptr, nullptr};
    int first = -5;
    HalftoneObject* h = reinterpret_cast<HalftoneObject*>(&first);  // anything but null
    EXPECT_EQ(mordavin::HalftoneObjectNew(&c.setup, c.pair ? &pair : nullptr, c.flag, &first, &h), c.status);
    EXPECT_EQ(h, nullptr) << "no handle to free twice";
    EXPECT_EQ(LiveBlockCount(), live);
  }
  HalftoneObject* h = nullptr;
  int first = 0;
  const LutPair pair{&grey.record, nullptr};
  EXPECT_EQ(mordavin::HalftoneObjectNew(nullptr, &pair, 0, &first, &h), 513);
  // An index record without halftone resources: the object could never be completed.
  LutRecord none = grey.record;
  // Changes a copy, so the shared grey record stays usable.
  none.firstHalftoneResource = -1;
  const LutPair none_pair{&none, nullptr};
  const HalftoneSetup s = PageSetup(1, 0);
  EXPECT_EQ(mordavin::HalftoneObjectNew(&s, &none_pair, 0, &first, &h), 768);
  EXPECT_EQ(h, nullptr);
}

// The engine follows from bits per dot, print kind and paired input. One bit gives mode 8 for one
// ink and for six; two bits with one ink give 6, or 3 when the input is paired. Mode 7, six inks
// in two bits, is checked with its stages below.
TEST(HalftoneNew, EngineModes) {
  Lut grey(1), six(6);
  struct Case {
    HalftoneSetup setup;
    int mode;
  } cases[] = {
      {PageSetup(1, 0), 8},
      {PageSetup(1, 3), 8},
      {PageSetup(2, 0), 6},
      {[] {
         HalftoneSetup s = PageSetup(2, 0, 360, 720);
         // Paired input needs all three fields together with the 1:2 resolution set above; the
         // refusal test breaks these conditions in turn.
         s.replication = -1, s.replicationTag = 0x300C8, s.replicationFlag = 1;
         return s;
       }(),
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ObjectPtr h = New(c.setup, c.setup.printKind == 0 ? grey.record : six.record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->engineMode, c.mode);
    EXPECT_EQ(h->setup.maxWidth, 401) << "W = maxWidth + 1";
    EXPECT_EQ(h->stage, 0);
  }
}

TEST(HalftoneStaging, EachModeAsksForItsResourcesInOrder) {
  Lut grey(1), six(6);
  {
    SCOPED_TRACE("one bit, one ink, 720 x 720");
    ObjectPtr h = New(PageSetup(1, 0), grey.record);
    // With one ink the grid stage accepts a dummy, since the record's own three-point grid is
    // used; the six-ink set-up below has to be given a real grid.
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrixEqual}, {Matrix(), -1}});
    EXPECT_TRUE(h->ready);
  }
  {
    SCOPED_TRACE("one bit, six inks, 1440 x 720, two records");
    ObjectPtr h = New(PageSetup(1, 3, 1440, 720), six.record, &six.record);
    Stage(h.get(), {{IdList(), kGrid}, {Grid(), kMatrix1440}, {Matrix(), -1}});
    // The record came with 3 points per axis; 32 is the size of the grid just fed, so the object's
    // LUT was resampled.
    EXPECT_EQ(h->lut[0].gridPoints[0], 32u);
    EXPECT_NE(h->grid[1], h->grid[0]) << "each record resampled on its own";
  }
  {
    SCOPED_TRACE("two bits, one ink, 360 x 720");
    ObjectPtr h = New(PageSetup(2, 0, 360, 720), grey.record);
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrixTall}, {Matrix(), kDotsGrey}, {DotSizes(), -1}});
    EXPECT_TRUE(h->ready);
    int next = 0;
    // Two-bit engines have a fourth stage for the dot sizes. A fifth call fails and leaves the
    // stage count at 5.
    EXPECT_EQ(Feed(h.get(), Dummy(), &next), 768) << "a call past the last stage";
    EXPECT_EQ(h->stage, 5);
  }
  {
    SCOPED_TRACE("two bits, print kind 0 with the dot-size selector 1: the other table");
    // The selector also changes the length of the table: this chain ends with 512 levels, where
    // the one above took 256.
    Lut other(1, colourdata::WriteDotSizeBlock(1, kDotsOther, kDotsGrey));
    ObjectPtr h = New(PageSetup(2, 0, 1440, 720), other.record);
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrix1440}, {Matrix(), kDotsOther}, {DotSizes(512), -1}});
  }
}

// Mode 7: four stages, the LUTs resampled onto the 64-point grid, the
// block threshold and dot-code tables made; the set-ups its kernels cannot
// serve fail at the stage that finds out.
TEST(HalftoneStaging, SixInksInTwoBits) {
  Lut six(6), four(4);
  {
    SCOPED_TRACE("720 x 720, one record");
    ObjectPtr h = New(PageSetup(2, 3), six.record);
    EXPECT_EQ(h->engineMode, 7);
    // The grid stage gets a dummy here too: the 64 points checked below are the engine's own
    // choice, not read from a resource.
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrixEqual}, {Matrix(), kDotsOther}, {DotSizes(512), -1}});
    EXPECT_TRUE(h->ready);
    EXPECT_EQ(h->lut[0].gridPoints[0], 64u);
    EXPECT_EQ(h->grid[1], h->grid[0]) << "one record serves both selectors";
    EXPECT_EQ(h->levels->sixInkThreshold[0], 105);
    EXPECT_EQ(h->levels->sixInkThreshold[255], 650);
    EXPECT_EQ(h->rowCount, 12);
    EXPECT_EQ(h->whiteLine[0], 255) << "white paper in colour bytes";
    int next = 0;
    EXPECT_EQ(Feed(h.get(), Dummy(), &next), 768) << "a fifth call";
    EXPECT_EQ(h->stage, 5);
  }
  {
    SCOPED_TRACE("replication 7: copied twice ahead, then spread over four");
    HalftoneSetup s = PageSetup(2, 3, 1440, 720);
    // A replication of r gives r + 1 dots per pixel. 7 therefore means eight dots, split into two
    // copies made ahead and an engine step of four, which is stored as 3: 2 x (3 + 1) = 8.
    s.replication = 7;
    ObjectPtr h = New(s, six.record, &six.record);
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrix1440}, {Matrix(), kDotsOther}, {DotSizes(512), -1}});
    EXPECT_EQ(h->setup.replication, 3);
    EXPECT_EQ(h->preReplication, 2);
    // The block thresholds of x = 2y: the stage passes x, then y.
    EXPECT_EQ(h->levels->sixInkThreshold[9], 215);
    EXPECT_EQ(h->levels->sixInkThreshold[17], 208);
    EXPECT_NE(h->colourPre[1], nullptr);
    EXPECT_NE(h->grid[1], h->grid[0]);
  }
  {
    SCOPED_TRACE("ink amounts: the white line holds no ink");
    HalftoneSetup s = PageSetup(2, 3, 720, 1440);
    s.pixelKind = 6;
    ObjectPtr h = New(s, six.record);
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrixTall}, {Matrix(), kDotsOther}, {DotSizes(512), -1}});
    EXPECT_EQ(h->whiteLine[0], 0);
    // The last byte of the line: six inks of W = 401 dots each, so the white value has to cover
    // all of them.
    EXPECT_EQ(h->whiteLine[6 * 401 - 1], 0);
    // 720 x 1440 takes the 2x = y thresholds, not those of x = 2y.
    EXPECT_EQ(h->levels->sixInkThreshold[6], 255);
    EXPECT_EQ(h->levels->sixInkThreshold[11], 169);
  }
  // failing_stage counts from 1. The stages before it have to succeed, which pins down where each
  // unsuitable set-up is noticed.
  struct Case {
    const char* name;
    HalftoneSetup setup;
    const LutRecord* record;
    int failing_stage;
    int32_t status;
  };
  HalftoneSetup rep2 = PageSetup(2, 3);
  // Creation accepts this value, and the refusal comes with the first resource.
  rep2.replication = 2;
  const Case cases[] = {
      {"replication 2", rep2, &six.record, 1, 512},
      {"four-ink record", PageSetup(2, 3), &four.record, 2, 512},
      {"3:1 has no block thresholds", PageSetup(2, 3, 2160, 720), &six.record, 3, 512},
      {"a dot-size table of 256 levels", PageSetup(2, 3), &six.record, 4, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectPtr h = New(c.setup, *c.record);
    // The last table has 256 levels, which is wrong for this engine; just the case that fails at
    // stage 4 gets as far as feeding it.
    const Bytes steps[] = {IdList(), Dummy(), Matrix(), DotSizes(256)};
    for (int i = 0; i < c.failing_stage; ++i) {
      int next = 0;
      const int32_t s = Feed(h.get(), steps[i], &next);
      if (i + 1 < c.failing_stage) {
        ASSERT_EQ(s, 0) << "stage " << i + 1;
      } else {
        EXPECT_EQ(s, c.status);
      }
    }
    EXPECT_FALSE(h->ready);
  }
}

// A stage that fails, and every call after it.
TEST(HalftoneStaging, BadResourcesAndShortChains) {
  struct Case {
    const char* name;
    int bits;
    std::vector<Bytes> resources;  // the last one fails
    int32_t status;
  };
  // The thirty bytes of the first case are fifteen two-byte entries with no end marker among them.
  // An empty list fails too, and a list holding nothing but the grid passes the first stage and
  // fails when the matrix has to be chosen.
  const Case cases[] = {
      {"no end marker in 15 entries", 1,
       {colourdata::Bytes(30, 1)}, 768},
      {"end marker at entry 0: the chain would end at once", 1, {colourdata::WriteResourceIdList({})}, 768},
      {"no alternative for the resolution", 1, {colourdata::WriteResourceIdList({kGrid}), Dummy()}, 768},
      {"matrix width not a power of two", 1, {IdList(), Dummy(), colourdata::WriteThresholdMatrix(3, 2, {1, 2, 3, 4, 5, 6})},
       768},
      {"matrix shorter than its size", 1, {IdList(), Dummy(), Bytes{8, 8, 0, 0, 1, 0}}, 768},
      {"dot-size table smaller than its entries", 2,
       {IdList(), Dummy(), Matrix(), [] {
          Bytes t = DotSizes();
          // The size is stored low byte first: 40 + 3 x 256 = 808, two bytes short of the 810
          // needed for 256 entries.
          t[0] = 40, t[1] = 3, t[2] = 0, t[3] = 0;  // 808 < 3 x 256 + 42
          return t;
        }()},
       768},
      {"dot-size table with a sum of 256", 2,
       {IdList(), Dummy(), Matrix(), [] {
          Bytes t = DotSizes();
          // Entry 10 starts 32 bytes into the table plus 3 bytes for each entry before it. Its
          // amounts now add up to 200 + 56 + 0 = 256, one more than the 255 that a level can share
          // out.
          t[32 + 3 * 10] = 200, t[32 + 3 * 10 + 1] = 56, t[32 + 3 * 10 + 2] = 0;
          return t;
        }()},
       768},
      {"dot-size table of 300 entries", 2, {IdList(), Dummy(), Matrix(), DotSizes(300)}, 768},
  };
  Lut grey(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectPtr h = New(PageSetup(c.bits, 0), grey.record);
    int next = 0;
    // The resources before the last have to be accepted, or the failure would come from the wrong
    // stage.
    for (size_t i = 0; i + 1 < c.resources.size(); ++i) ASSERT_EQ(Feed(h.get(), c.resources[i], &next), 0) << i;
    EXPECT_EQ(Feed(h.get(), c.resources.back(), &next), c.status);
    EXPECT_FALSE(h->ready);
    // The matrix is a well-formed one that other chains accept, so the refusal comes from the
    // earlier failure and not from the bytes.
    EXPECT_EQ(Feed(h.get(), Matrix(), &next), 768) << "nothing more after a failure";
    const uint8_t in[8] = {};
    // The buffers are large enough for one line of 8 dots, which leaves the state of the object as
    // the reason for the refusal.
    const uint8_t* inputs[4] = {in, in};
    uint8_t out[8];
    uint8_t* outputs[2] = {out, out};
    EXPECT_EQ(Halftone(h.get(), inputs, outputs, 0, 0, 8, 0, 1, 0, 0, 0), 768) << "an unfinished object halftones nothing";
  }
}

TEST(HalftoneStaging, RecordsTheTablesCannotUse) {
  Lut grey(1), six(6), four(4);
  int next = 0;
  {
    // A block of kind 1 (04 00 00 00 FE FF) and none at all (kind 0) are
    // refused at the first stage by both two-bit engines, the single-ink
    // one and the six-ink one (mode 7).
    SCOPED_TRACE("two bits without a dot-size block of kind 2");
    for (const int inks : {1, 6}) {
      for (const Bytes& block : {Bytes{4, 0, 0, 0, 0xFE, 0xFF}, Bytes{}}) {
        SCOPED_TRACE(testing::Message() << inks << " inks, a block of " << block.size() << " bytes");
        Lut lut(inks, block);
        ObjectPtr h = New(PageSetup(2, inks == 1 ? 0 : 3), lut.record);
        // Creation does not look at the block: the engine is chosen as usual, and the refusal
        // waits for the first resource.
        ASSERT_EQ(h->engineMode, inks == 1 ? 6 : 7);
        EXPECT_EQ(Feed(h.get(), IdList(), &next), 768);
        EXPECT_FALSE(h->ready);
      }
    }
  }
  {
    SCOPED_TRACE("a six-ink grid of 33 points");
    ObjectPtr h = New(PageSetup(1, 3), six.record);
    ASSERT_EQ(Feed(h.get(), IdList(), &next), 0);
    // One point more than the 32 that the other tests feed with success.
    EXPECT_EQ(Feed(h.get(), Grid(33), &next), 768);
  }
  {
    SCOPED_TRACE("six-ink grid from a four-ink record");
    // Creation lets the mismatch through, because the number of inks is compared when the grid is
    // resampled.
    ObjectPtr h = New(PageSetup(1, 3), four.record);
    ASSERT_EQ(Feed(h.get(), IdList(), &next), 0);
    EXPECT_EQ(Feed(h.get(), Grid(), &next), 512);
  }
  {
    SCOPED_TRACE("a record without a table of its own");
    LutRecord borrowed = six.record;
    // Changes the copy alone; six.record is left as it was.
    borrowed.tableBlock = nullptr;
    ObjectPtr h = New(PageSetup(1, 3), borrowed);
    ASSERT_EQ(Feed(h.get(), IdList(), &next), 0);
    EXPECT_EQ(Feed(h.get(), Grid(), &next), 513);
  }
  {
    SCOPED_TRACE("a grey record whose grid is broken");
    LutRecord broken = grey.record;
    // The grid comes from the record, not from the resource, so the dummy of the second stage is
    // enough to bring the fault out.
    broken.gridPoints[1] = 90;
    ObjectPtr h = New(PageSetup(1, 0), broken);
    ASSERT_EQ(Feed(h.get(), IdList(), &next), 0);
    EXPECT_EQ(Feed(h.get(), Dummy(), &next), 768);
  }
  {
    SCOPED_TRACE("one bit with a dot code the limits do not know");
    LutRecord odd = grey.record;
    // The limits depend on the dot code, for which the fixture's record has 250. They are worked
    // out at the matrix stage, so the two stages before it still pass.
    odd.blackA = 300;
    ObjectPtr h = New(PageSetup(1, 0), odd);
    ASSERT_EQ(Feed(h.get(), IdList(), &next), 0);
    ASSERT_EQ(Feed(h.get(), Dummy(), &next), 0);
    EXPECT_EQ(Feed(h.get(), Matrix(), &next), 768);
  }
  {
    SCOPED_TRACE("a resolution pair the limits do not cover");
    // The matrix choice accepts this pair at the second stage; it is the limits, made at the
    // third, that have no entry for it.
    ObjectPtr h = New(PageSetup(2, 0, 1080, 720), grey.record);
    ASSERT_EQ(Feed(h.get(), IdList(), &next), 0);
    ASSERT_EQ(Feed(h.get(), Dummy(), &next), 0);
    EXPECT_EQ(Feed(h.get(), Matrix(), &next), 513);
  }
}

// The tables of the last stages against values worked out by hand.
TEST(HalftoneStaging, TablesOfTheBiLevelEngine) {
  Lut grey(1);
  ObjectPtr h = New(PageSetup(1, 0), grey.record);
  Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrixEqual}, {Matrix(), -1}});
  // 720 x 720, dot code 250: P = 32, 9, 4, 2.
  EXPECT_EQ(std::vector<int32_t>(h->diffusionLimits, h->diffusionLimits + 4), (std::vector<int32_t>{32, 9, 4, 2}));
  // D[0] = (255 x 100 + (255^2 x 150 + 1) / 255) / 100 = (25500 + 38250) / 100 = 637; D[255] = 255.
  EXPECT_EQ(h->levels->density[0], 637);
  EXPECT_EQ(h->levels->density[255], 255);
  // T[128] = (2 x 128 + 128) / 3 = 128, times ((D - 255) / 3 + 255) / 255 with
  // D[128] = (25500 + (127^2 x 150 + 1) / 255) / 100 = (25500 + 9487) / 100 = 349,
  // so 128 x 286 / 255 = 143, plus (2540 - 20 x 127) / 128 = 0.
  EXPECT_EQ(h->levels->density[128], 349);
  EXPECT_EQ(h->levels->threshold[128], 143);
  EXPECT_EQ(h->levels->threshold[0], 128);
  // The grey diagonal: nodes (0,0,0) 255, (1,1,1) 128, (2,2,2) 0 over breakpoints 0, 128, 255.
  EXPECT_EQ(h->diagonalCurve[0], 255);
  // Halfway through the first cell: 255 - 127 x 64 / 128 = 191.5, which the cast cuts to 191.
  // Rounding to nearest would give 192.
  EXPECT_EQ(h->diagonalCurve[64], static_cast<uint8_t>(255 - 127.0 * 64 / 128));
  // Level 128 is itself a breakpoint, so the node value comes through unchanged.
  EXPECT_EQ(h->diagonalCurve[128], 128);
  EXPECT_EQ(h->diagonalCurve[255], 0);
  // Grid steps over 0, 128, 255: level 64 lies in cell 0 with weight (128 - 64) x 255 / 128 = 127.
  EXPECT_EQ(h->levels->gridStep[64].cell, 0);
  // The weight measures the distance to the upper breakpoint, so it is the share of the lower
  // node; 127.5 is cut to 127.
  EXPECT_EQ(h->levels->gridStep[64].weight, 127);
  EXPECT_EQ(h->matrixCells, 64);
}

TEST(HalftoneStaging, ThresholdsOfTheTwoBitEngineByResolution) {
  Lut grey(1);
  struct Case {
    int x, y;
    std::vector<std::pair<int, int>> entries;
  } cases[] = {
      // Below 1440 dpi: T[1] = 30; T[2] = 25 + (2540 - 20) / 128 = 44 is above 38, so nothing is raised.
      {720, 720, {{0, 128}, {1, 30}, {2, 44}, {3, 47}, {255, 128}}},
      {1440, 720, {{0, 128}, {1, 29}, {4, 38}, {8, 43}, {12, 49}, {16, 54}, {128, 125}, {248, 208}, {255, 215}}},
      {2880, 720, {{0, 128}, {1, 30}, {8, 50}, {64, 119}, {240, 191}, {255, 193}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ObjectPtr h = New(PageSetup(2, 0, c.x, c.y), grey.record);
    // Both resolutions with x greater than y in this table, 1440 and 2880, take the same matrix.
    const int matrix = c.x == c.y ? kMatrixEqual : kMatrix1440;
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), matrix}, {Matrix(), kDotsGrey}, {DotSizes(), -1}});
    for (const auto& [k, t] : c.entries) EXPECT_EQ(h->levels->threshold[k], t) << k;
    if (c.x == 1440) {
      // Between the listed entries 80 (97), 96 (106) and 112 (116) the table
      // lies on the straight lines, rounded to the nearest with halves up:
      // entry k is 97 + (9 (k - 80) x 2 + 16) / 32 up to 96, then 106 +
      // (10 (k - 96) x 2 + 16) / 32 (entry 88: 97 + 160 / 32 = 102; entry
      // 105: 106 + 196 / 32 = 112).
      const int between[] = {98,  98,  99,  99,  100, 100, 101, 102, 102, 103, 103, 104, 104, 105, 105, 106,
                             107, 107, 108, 109, 109, 110, 110, 111, 112, 112, 113, 114, 114, 115, 115};
      // The array starts at entry 81, hence the offset. Entry 81 is 97 + (9 x 1 x 2 + 16) / 32 =
      // 97 + 34 / 32 = 98.
      for (int k = 81; k <= 111; ++k) EXPECT_EQ(h->levels->threshold[k], between[k - 81]) << k;
    }
    // The square resolution is left out because its table falls again at the end: 185 at level
    // 240, but 128 at 255. The loop starts at 2 because entry 0 is 128 and entry 1 drops to about
    // 30.
    if (c.x != c.y) {
      for (int k = 2; k < 256; ++k) EXPECT_GE(h->levels->threshold[k], h->levels->threshold[k - 1]) << k;
    }
    // Conditional amounts of level 255 (code 3 only): {0, 0, 255}.
    EXPECT_EQ(h->levels->dotCodes[255][2], 255);
    EXPECT_EQ(h->levels->dotCodes[255][1], 0);
  }
}

// The two-bit engines' density table has A = B = 100: D[k] = (255 x 100 +
// ((255 - k)^2 x 0 + 1) / 255) / 100 = 255 at every level, so the single-ink
// thresholds keep their factor ((255 - 255) / 3 + 255) / 255 = 1. A B of 99
// would give D[k] = 252 from k = 137 on and lower those thresholds by one.
TEST(HalftoneStaging, DensityTableOfTheTwoBitEngines) {
  Lut grey(1), six(6);
  // Mode 3 is included because it builds its thresholds from the same density table; the expected
  // values are those of mode 6.
  HalftoneSetup paired = PageSetup(2, 0, 360, 720);
  paired.replication = -1, paired.replicationTag = 0x300C8, paired.replicationFlag = 1;
  struct Case {
    const char* name;
    HalftoneSetup setup;
    int mode, matrix, dots, dot_levels;
    // Level and threshold after the last stage; none for the six-ink engine,
    // whose thresholds do not come from D.
    std::vector<std::pair<int, int>> thresholds;
  } cases[] = {
      // T[150]: (2 x 150 + 128) / 3 = 142, n = 2540 - 20 x 149 = -440, -440 / 128 = -3: 139.
      // T[200]: (2 x 200 + 128) / 3 = 176, n = 2540 - 20 x 199 = -1440, -1440 / 128 = -11: 165.
      // T[240]: (2 x 240 + 128) / 3 = 202, n = 2540 - 20 x 239 = -2240, -2240 / 128 = -17: 185.
      {"one ink", PageSetup(2, 0), 6, kMatrixEqual, kDotsGrey, 256, {{150, 139}, {200, 165}, {240, 185}}},
      {"one ink, paired input", paired, 3, kMatrixTall, kDotsGrey, 256, {{150, 139}, {200, 165}, {240, 185}}},
      {"six inks", PageSetup(2, 3), 7, kMatrixEqual, kDotsOther, 512, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectPtr h = New(c.setup, c.setup.printKind == 0 ? grey.record : six.record);
    ASSERT_EQ(h->engineMode, c.mode);
    // The six-ink engine needs 512 dot-size levels where the single-ink ones take 256, so the
    // count is part of the case.
    Stage(h.get(), {{IdList(), kGrid}, {Dummy(), c.matrix}, {Matrix(), c.dots}, {DotSizes(c.dot_levels), -1}});
    // Level 137 is in the list because, as worked out above, a B of 99 would show from there on.
    for (int k : {0, 1, 64, 128, 137, 150, 200, 254, 255}) EXPECT_EQ(h->levels->density[k], 255) << k;
    for (const auto& [k, t] : c.thresholds) EXPECT_EQ(h->levels->threshold[k], t) << k;
  }
}

// Gives each test a finished one-bit object that accepts up to 401 dots, so that a refusal can
// come just from the arguments of the call.
class HalftoneArguments : public testing::Test {
 protected:
  void SetUp() override {
    h_ = New(PageSetup(1, 0), grey_.record);
    Stage(h_.get(), {{IdList(), kGrid}, {Dummy(), kMatrixEqual}, {Matrix(), -1}});
  }
  Lut grey_{1};
  // Declared after grey_, so it is destroyed first, while the LUT it was made from still exists.
  ObjectPtr h_;
};

TEST_F(HalftoneArguments, WidthsOffsetsCountsAndPointers) {
  // At one bit per dot the widest call, 401 dots, fills 51 bytes, so 64 are enough. The pattern
  // 0xAA marks bytes that have not been written.
  std::vector<uint8_t> in(500, 0), out0(64, 0xAA), out1(64, 0xAA);
  const uint8_t* inputs[4] = {in.data(), in.data()};
  uint8_t* outputs[2] = {out0.data(), out1.data()};
  const uint8_t* no_second[4] = {in.data(), nullptr};
  uint8_t* no_second_out[2] = {out0.data(), nullptr};
  struct Case {
    const char* name;
    const uint8_t* const* in;
    uint8_t* const* out;
    // Width and offset are limited by their sum: 401 + 0 and 1 + 400 pass, 401 + 1 does not.
    // 0x7FFFFFF0 + 100 is more than an int can hold, so that case would slip through a check that
    // simply added the two. With no lines the arrays are not needed and may be null.
    int phase, width, x0, lines, extension;
    int32_t status;
  } cases[] = {
      {"to W exactly", inputs, outputs, 0, 401, 0, 2, 0, 0},
      {"one past W", inputs, outputs, 0, 401, 1, 2, 0, 518},
      {"offset to W", inputs, outputs, 0, 1, 400, 1, 0, 0},
      {"negative offset", inputs, outputs, 0, 8, -1, 1, 0, 518},
      {"negative width", inputs, outputs, 0, -8, 16, 1, 0, 518},
      {"width overflowing with the offset", inputs, outputs, 0, 0x7FFFFFF0, 100, 1, 0, 518},
      {"bit phase 8", inputs, outputs, 8, 8, 0, 1, 0, 518},
      {"bit phase -1", inputs, outputs, -1, 8, 0, 1, 0, 518},
      {"no lines", nullptr, nullptr, 0, 8, 0, 0, 0, 0},
      {"three lines", inputs, outputs, 0, 8, 0, 3, 0, 512},
      {"negative line count", inputs, outputs, 0, 8, 0, -1, 0, 512},
      {"no input array", nullptr, outputs, 0, 8, 0, 1, 0, 514},
      {"no second input", no_second, outputs, 0, 8, 0, 2, 0, 514},
      {"one line needs no second input", no_second, no_second_out, 0, 8, 0, 1, 0, 0},
      {"no output array", inputs, nullptr, 0, 8, 0, 1, 0, 515},
      {"no second output", inputs, no_second_out, 0, 8, 0, 2, 0, 515},
      {"extension value", inputs, outputs, 0, 8, 0, 1, 1, 523},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that succeed write to the buffer, so the pattern has to be put back for the next one.
    std::fill(out0.begin(), out0.end(), 0xAA);
    EXPECT_EQ(Halftone(h_.get(), c.in, c.out, 0, c.phase, c.width, c.x0, c.lines, 3, 0, c.extension), c.status);
    // A call for zero lines succeeds but, like a refusal, must leave the output alone.
    if (c.status != 0 || c.lines == 0) {
      EXPECT_EQ(out0, std::vector<uint8_t>(64, 0xAA)) << "nothing written";
    }
  }
  EXPECT_EQ(Halftone(nullptr, inputs, outputs, 0, 0, 8, 0, 1, 0, 0, 0), 513);
  // Line numbers: any, negative ones too, as long as the second line's exists.
  EXPECT_EQ(Halftone(h_.get(), inputs, outputs, 0, 0, 8, 0, 2, -7, 0, 0), 0);
  EXPECT_EQ(Halftone(h_.get(), inputs, outputs, 0, 0, 8, 0, 1, INT32_MAX, 0, 0), 0);
  // The second line would be number INT32_MAX + 1, which an int32_t cannot hold; the single line
  // at INT32_MAX above still passes.
  EXPECT_EQ(Halftone(h_.get(), inputs, outputs, 0, 0, 8, 0, 2, INT32_MAX, 0, 0), 518);
}

TEST(HalftoneReplication, PixelsRepeatBeforeTheEngine) {
  // replication 3: the engine repeats each pixel over two dots and the
  // pre-replication line doubles it again, four dots per pixel.
  Lut grey(1);
  HalftoneSetup s = PageSetup(2, 0);
  s.replication = 3;
  ObjectPtr h = New(s, grey.record);
  Stage(h.get(), {{IdList(), kGrid}, {Dummy(), kMatrixEqual}, {Matrix(), kDotsGrey}, {DotSizes(), -1}});
  EXPECT_EQ(h->setup.replication, 1);
  EXPECT_EQ(h->preReplication, 2);
  const uint8_t in[3] = {0, 255, 0};  // full ink, white, full ink
  const uint8_t* inputs[4] = {in};
  // Twelve dots of two bits fill three bytes. The fourth is there to show that nothing is written
  // past them.
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  uint8_t* outputs[2] = {out};
  // The width counts dots, not pixels: 3 pixels x 4 dots = 12.
  ASSERT_EQ(Halftone(h.get(), inputs, outputs, 0, 0, 12, 0, 1, 0, 0, 0), 0);
  // four code-3 dots, four white, four code-3
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xAA}));
}

TEST(HalftoneDelete, FreesEveryTable) {
  const int live = LiveBlockCount();
  {
    Lut six(6);
    const int with_lut = LiveBlockCount();
    ObjectPtr h = New(PageSetup(1, 3), six.record);
    Stage(h.get(), {{IdList(), kGrid}, {Grid(), kMatrixEqual}, {Matrix(), -1}});
    // Shows that the counter does see the object's blocks; without this the equality after the
    // scope could hold for nothing.
    EXPECT_GT(LiveBlockCount(), with_lut);
  }
  EXPECT_EQ(LiveBlockCount(), live);
  EXPECT_EQ(HalftoneDelete(nullptr), 0);
}

TEST(HalftoneStaging, AllocationFailuresAreReportedAndNothingLeaks) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  Lut grey(1);
  const std::vector<std::pair<Bytes, int>> steps = {
      {IdList(), kGrid}, {Dummy(), kMatrixEqual}, {Matrix(), kDotsGrey}, {DotSizes(), -1}};
  // Fail the first allocation of each stage in turn.
  for (size_t failing = 0; failing < steps.size(); ++failing) {
    SCOPED_TRACE(failing + 1);
    // Counted afresh for each failing stage, before the object exists, so a leak is pinned to the
    // stage that caused it.
    const int live = LiveBlockCount();
    {
      ObjectPtr h = New(PageSetup(2, 0), grey.record);
      int next = 0;
      for (size_t i = 0; i < steps.size(); ++i) {
        if (i == failing) {
          platform::testing::FailAllocation(1);
          const int32_t status = Feed(h.get(), steps[i].first, &next);
          // The fourth stage does not use up the armed failure, which would otherwise strike the
          // next object's creation.
          platform::testing::ClearFailures();
          // The last stage allocates nothing.
          EXPECT_EQ(status, failing == 3 ? 0 : 257);
          // The object is left half built, and the end of this scope deletes it before the blocks
          // are counted.
          break;
        }
        ASSERT_EQ(Feed(h.get(), steps[i].first, &next), 0);
      }
    }
    EXPECT_EQ(LiveBlockCount(), live);
  }
}

}  // namespace
