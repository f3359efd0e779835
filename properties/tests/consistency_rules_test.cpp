// The consistency rules on the sample model, each from a state that
// triggers it and from one that does not. Sources: 0 sheet feeder (id 7,
// two-sided capable), 1 manual feed (id 4, one page per sheet), 2 roll paper
// (id 260, no two-sided printing and no scaling). Papers are fed by the
// sheet feeder and the manual feed except the envelopes (manual feed only).
#include <gtest/gtest.h>

#include <functional>

#include "accessor_fixture.h"
#include "records/device_data.h"

namespace quillent::testing {
namespace {

using namespace sample;

using Step = std::function<void(PropertyAccessor&)>;
// One row of a rule test. prepare builds the start state, apply runs the setters whose rules are
// tested, and check reads what they left. Run calls all three without a null check, so a row has
// to fill in each of them.
struct RuleCase {
  const char* what;
  Step prepare;  // plain stores
  Step apply;
  Step check;
};

class ConsistencyRules : public SampleModelTest {
 protected:
  // Resets the DEVMODE before each row, so that rows do not depend on one another and may be
  // reordered. One setter can set off the rules of another, so a row must also end without having
  // reached the accessor's depth guard.
  void Run(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
      SCOPED_TRACE(c.what);
      ResetDevMode();
      c.prepare(acc());
      c.apply(acc());
      c.check(acc());
      EXPECT_FALSE(acc().depth_guard_hit());
    }
  }
  // Gives source i other rule bits.
  void SetSourceRules(int i, uint32_t rules) {
    Reinstall([&](modeldata::ModelDescription& m) {
      devdata::PutU32(m.tables[devdata::dat::kSources][i].data(), devdata::source::kRules, rules);
    });
  }
};

// For rows that start from the reset state as it is. An empty std::function would throw
// std::bad_function_call when Run calls it, so a step that does nothing is needed.
Step none() {
  return [](PropertyAccessor&) {};
}

// Stores table index and paper id as a pair, since a paper is held in both: kA4 goes with 9,
// kUserSize with 256. Width and length stay as they were, so rows that depend on them store them
// separately.
void StorePaper(PropertyAccessor& a, int index) {
  a.StorePaperIndex(static_cast<int16_t>(index));
  a.StorePaperSize(kPaperIds[index]);
}

// The second argument of SetSourceById is 1 in these rows because with 0 the source's rules do not
// run. The reset state is on the sheet feeder with A4, so rows that end on the feeder first store
// the manual feed.
TEST_F(ConsistencyRules, SourceChange) {
  Run({
      {"a source without two-sided printing ends simplex and unscaled",
       [](PropertyAccessor& a) {
         a.StoreDuplex(2);
         a.StoreCollate(1);
         a.StoreScaleFlags(7);
       },
       [](PropertyAccessor& a) { a.SetSourceById(260, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.Duplex(), 1);
         EXPECT_EQ(a.ScaleFlags(), 0);
         EXPECT_EQ(a.ScalePercent(), 100);
         EXPECT_EQ(a.Collate(), 0) << "simplex clears collate";
       }},
      {"a source with two-sided printing keeps it",
       [](PropertyAccessor& a) {
         a.StoreDuplex(2);
         a.StoreScaleFlags(7);
       },
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.Duplex(), 2);
         EXPECT_EQ(a.ScaleFlags(), 7);
       }},
      {"the manual feed prints one page per sheet", [](PropertyAccessor& a) { a.StorePagesPerSheet(3); },
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), 1); }},
      {"the sheet feeder keeps N-up",
       [](PropertyAccessor& a) {
         // The value is a code and not a page count: 1 is one page per sheet, 2 is 2-up and 3 is
         // 4-up. Negative values are posters, from -1 for 2 x 2 to -3 for 4 x 4.
         a.StorePagesPerSheet(3);
         a.StoreDefaultSource(4);
         a.StoreSourceIndex(kManualFeed);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), 3); }},
      {"an envelope stays on the manual feed",
       [](PropertyAccessor& a) {
         StorePaper(a, kEnvelope10);
         a.StoreOutputPaper(20);
       },
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperIndex(), kEnvelope10);
         EXPECT_EQ(a.OutputPaper(), 20);
       }},
      {"a user size within the limits stays",
       [](PropertyAccessor& a) {
         StorePaper(a, kUserSize);
         a.StoreUserWidth(1000);
         a.StoreUserLength(1500);
         a.StoreDefaultSource(4);
         a.StoreSourceIndex(kManualFeed);
       },
       [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperSize(), 256);
         EXPECT_EQ(a.UserWidth(), 1000);
       }},
      {"photo paper sets the ink bit", [](PropertyAccessor& a) { StorePaper(a, kPhoto4x6); },
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); },
       [](PropertyAccessor& a) { EXPECT_TRUE(a.OptionBits() & 0x400); }},
      {"plain paper clears it", [](PropertyAccessor& a) { a.StoreOptionBits(0x400); },
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); },
       [](PropertyAccessor& a) { EXPECT_FALSE(a.OptionBits() & 0x400); }},
  });
}


// The rules that choose by the measurement region (WIN.INI "intl" "iMeasure": "1" inch, otherwise
// metric), in both regions where the test may set it and in the machine's own elsewhere.
struct Region {
  const char* measure;
  int16_t paper_id, index, width, length;  // the region's paper for the sheet feeder, 0.1 mm
  // The paper's size as the user size fields hold it: A4 stays 2100 x 2970 in unit 1, while
  // Letter's 2159 x 2794 becomes 850 x 1100 in unit 2.
  int16_t user_width, user_length, user_unit;
  // The binding unit has a code of its own: 0.1 mm is 1 here as for the user size, but 0.01 inch
  // is 0 here and 2 there.
  int16_t binding_unit, binding_low;
};
// A4: (2976*254+180)/360 = 2100, (4209*254+180)/360 = 2970. Letter: 2159 x 2794, in 0.01 inch
// (2159*100+127)/254 = 850 and (2794*100+127)/254 = 1100. The low end of the binding range on A4's
// 43/360-inch edge: (43*254+180)/360 = 30 (0.1 mm), (30*100+127)/254 = 12 (0.01 inch).
constexpr Region kMetric = {"0", 9, kA4, 2100, 2970, 2100, 2970, 1, 1, 30};
// The 12 belongs to A4's edge although the region's paper is Letter, because the binding row
// starts from the reset state and leaves the paper alone.
constexpr Region kInch = {"1", 1, kLetter, 2159, 2794, 850, 1100, 2, 0, 12};

TEST_F(ConsistencyRules, RegionPapers) {
  std::vector<Region> regions;
  if (CanSetMeasurement())
    regions = {kMetric, kInch};
  else
    regions = {PropertyAccessor::IsMetricRegion() ? kMetric : kInch};
  // The region is set before Run because the rules look it up as they run. The rows capture r by
  // reference, which holds because Run is done with them within the same turn of the loop.
  for (const Region& r : regions) {
    SCOPED_TRACE(std::string("iMeasure ") + r.measure);
    if (CanSetMeasurement()) SetMeasurement(r.measure);
    Run({
        // Envelope #10 is not accepted on the sheet feeder: the paper check takes the region's paper
        // among those the feeder accepts; the output paper becomes the feeder's first paper.
        {"an envelope on the sheet feeder becomes the region's paper",
         [](PropertyAccessor& a) {
           StorePaper(a, kEnvelope10);
           a.StoreOutputPaper(20);
           a.StoreDefaultSource(4);
           a.StoreSourceIndex(kManualFeed);
         },
         [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
         [&r](PropertyAccessor& a) {
           EXPECT_EQ(a.PaperIndex(), r.index);
           EXPECT_EQ(a.PaperSize(), r.paper_id);
           EXPECT_EQ(a.PaperWidth(), r.width);
           EXPECT_EQ(a.PaperLength(), r.length);
           EXPECT_EQ(a.OutputPaper(), 1) << "the first paper of the sheet feeder";
         }},
        // 100 x 100 mm is below the sheet feeder's minimum of 89 x 127 mm.
        {"a user size below the source's minimum becomes the region's paper",
         [](PropertyAccessor& a) {
           StorePaper(a, kUserSize);
           a.StoreUserWidth(1000);
           // Only the length is too small: 100 mm passes the 89 mm for the width but misses the
           // 127 mm for the length. One side out of range is enough to replace the paper.
           a.StoreUserLength(1000);
           a.StoreDefaultSource(4);
           a.StoreSourceIndex(kManualFeed);
         },
         [](PropertyAccessor& a) { a.SetSourceById(7, 1); },
         [&r](PropertyAccessor& a) {
           EXPECT_EQ(a.PaperSize(), r.paper_id);
           EXPECT_EQ(a.PaperIndex(), r.index);
           EXPECT_EQ(a.UserWidth(), r.user_width);
           EXPECT_EQ(a.UserLength(), r.user_length);
           EXPECT_EQ(a.UserSizeUnit(), r.user_unit);
         }},
        {"fit with an output paper already chosen takes the region's paper",
         [](PropertyAccessor& a) {
           a.StoreScaleFlags(1);
           a.StoreOutputPaper(11);
         },
         [](PropertyAccessor& a) { a.SetScaleMode(2); },
         [&r](PropertyAccessor& a) { EXPECT_EQ(a.OutputPaper(), r.paper_id); }},
        // A margin outside the range: the unit of the region and the low end of the range in it.
        {"a binding margin outside its range is reset in the region's unit",
         [](PropertyAccessor& a) {
           a.StoreBindingUnit(0);
           // 500 in unit 0 is 5.00 inches. The metric region ends with 30 in unit 1 and the inch
           // region with 12 in unit 0, so a margin that is too large goes to the low end of the
           // range and not to the nearest limit.
           a.StoreBindingMargin(500);
         },
         [](PropertyAccessor& a) { a.SetDuplex(2); },
         [&r](PropertyAccessor& a) {
           EXPECT_EQ(a.BindingUnit(), r.binding_unit);
           EXPECT_EQ(a.BindingMargin(), r.binding_low);
         }},
    });
  }
  if (!CanSetMeasurement()) return;
  // Any other value is the metric region for the units but chooses no region paper.
  SetMeasurement("x");
  EXPECT_EQ(PropertyAccessor::RegionOfMeasurement(), 0);
  EXPECT_EQ(PropertyAccessor::IsMetricRegion(), 1);
  ResetDevMode();
  // The same start as in the row for fit above, with flags 1 and output paper 11. There the
  // region's paper replaced it with 9 or 1; with no region paper to choose it has to stay 11.
  acc().StoreScaleFlags(1);
  acc().StoreOutputPaper(11);
  acc().SetScaleMode(2);
  EXPECT_EQ(acc().OutputPaper(), 11);
}

// B5's record given A4's id: both carry the sheet feeder's bits, and the
// checks take the last record with the id.
TEST_F(ConsistencyRules, ThePaperChecksTakeTheLastRecordWithTheId) {
  Reinstall([](modeldata::ModelDescription& m) {
    devdata::PutI16(m.tables[devdata::dat::kPapers][kB5].data(), devdata::paper::kId, 9);
  });
  ResetDevMode();
  acc().StoreDefaultSource(4);
  acc().StoreSourceIndex(kManualFeed);
  // The state starts on the first of the two records with id 9, so ending on kB5 shows that the
  // check searched by id again and did not keep the stored index.
  StorePaper(acc(), kA4);
  acc().SetSourceById(7, 1);
  EXPECT_EQ(acc().PaperIndex(), kB5) << "source change";
  EXPECT_EQ(acc().PaperSize(), 9);

  // Moving to Letter takes the index off kB5, so the second check cannot pass on what the first
  // one left.
  StorePaper(acc(), kLetter);
  acc().SetPaperById(9);
  EXPECT_EQ(acc().PaperIndex(), kB5) << "paper change";
}

TEST_F(ConsistencyRules, SourceRuleFields) {
  // The rule word has four bits for each setting: bits 0 to 3 for collate, 4 to 7 for the source
  // option, 8 to 11 for the margin flags. For the first two, value 1 switches on and 2 switches
  // off with arg 1 but not with arg 2, while 3 (on) and 4 (off) still act with arg 2. So rule 0x2
  // takes collate from 1 to 0 under arg 1 and leaves it 1 under arg 2.
  struct Case {
    uint32_t rules;
    int arg;
    int16_t collate, option, margin_flags;
  };
  // Start: collate 0 -> rules 1 and 3 set it; start 1 for rules 2 and 4. Option starts 0 / 1 likewise.
  for (Case c : {Case{0x1, 1, 1, 0, 0}, {0x1, 2, 0, 0, 0}, {0x3, 2, 1, 0, 0}, {0x2, 1, 0, 1, 0}, {0x2, 2, 1, 1, 0},
                 {0x4, 2, 0, 1, 0}, {0x10, 1, 0, 1, 0}, {0x10, 2, 0, 0, 0}, {0x30, 2, 0, 1, 0}, {0x20, 1, 1, 0, 0},
                 {0x20, 2, 1, 1, 0}, {0x40, 2, 1, 0, 0}, {0x100, 1, 0, 0, 1}, {0x200, 1, 0, 0, 2},
                 {0x300, 1, 0, 0, 1}, {0x400, 1, 0, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.rules << " arg " << c.arg);
    SetSourceRules(kManualFeed, c.rules);
    auto& a = acc();
    // Rules that switch off start from 1, since from 0 they would show no change. Both fields get
    // the same start, so the one the rule does not name must keep it: rule 0x2 with arg 1 ends
    // with collate 0 and the option still 1.
    const bool starts_on = (c.rules & 0xF) == 2 || (c.rules & 0xF) == 4 || (c.rules & 0xF0) == 0x20 ||
                           (c.rules & 0xF0) == 0x40;
    a.StoreCollate(starts_on ? 1 : 0);
    a.StoreSourceOption(starts_on ? 1 : 0);
    // The margin rules also start where they have something to change. From 3, rule 0x200 clears
    // bit 0 and leaves 2, and 0x400 clears both bits; from 0, rules 0x100 and 0x300 set bit 0.
    a.StoreMarginFlags((c.rules & 0xF00) == 0x200 ? 3 : (c.rules & 0xF00) == 0x400 ? 3 : 0);
    a.SetSourceById(4, c.arg);
    EXPECT_EQ(a.Collate(), c.collate);
    EXPECT_EQ(a.SourceOption(), c.option);
    EXPECT_EQ(a.MarginFlags(), c.margin_flags);
  }
  // Without arg the rules do not run at all.
  SetSourceRules(kManualFeed, 0x3);
  // Rule 3 sets collate even with arg 2 in the cases above, so a collate that stays 0 here is due
  // to the argument 0 alone.
  acc().SetSourceById(4, 0);
  EXPECT_EQ(acc().Collate(), 0);

  // Rule bit 0x1000 with arg: one page per sheet and the source option off;
  // without arg it leaves both.
  for (int arg : {1, 2, 0}) {
    SCOPED_TRACE(::testing::Message() << "rule 0x1000, arg " << arg);
    ResetDevMode();
    SetSourceRules(kManualFeed, 0x1000);
    acc().StorePagesPerSheet(3);
    acc().StoreSourceOption(1);
    acc().SetSourceById(4, arg);
    EXPECT_EQ(acc().PagesPerSheet(), arg ? 1 : 3);
    EXPECT_EQ(acc().SourceOption(), arg ? 0 : 1);
  }
}

TEST_F(ConsistencyRules, SourcePrintFlags) {
  // 0x4000 -> 0x1 (and with arg 0x400 on, 0x800/0x1000 off), 0x40000 -> 0x200, 0x80000 -> 0x2000,
  // 0x400000 -> 0x4000; 0x10000 switches the watermark off.
  SetSourceRules(kManualFeed, 0x4D4000);
  auto& a = acc();
  // The rule word is 0x400000 + 0x80000 + 0x40000 + 0x10000 + 0x4000. Starting from 0x1800 makes
  // the loss of 0x800 and 0x1000 visible, and the flags end as 0x6601.
  a.StorePrintFlags(0x1800);
  a.StoreWatermarkOn(1);
  a.SetSourceById(4, 1);
  EXPECT_EQ(a.PrintFlags(), 0x1 | 0x200 | 0x2000 | 0x4000 | 0x400);
  EXPECT_EQ(a.WatermarkOn(), 0);
  EXPECT_TRUE(a.OptionBits() & 0x400) << "print flag 0x1 sets the ink bit";
  // Back on the sheet feeder the flags go.
  a.SetSourceById(7, 1);
  // Of 0x6601 only the bits tied to the source's rules go, which are 0x1, 0x200, 0x2000 and
  // 0x4000. The 0x400 stays on after the source that brought it has been left.
  EXPECT_EQ(a.PrintFlags(), 0x400);
}

TEST_F(ConsistencyRules, PaperChange) {
  Run({
      {"a class 2 paper forbids N-up", [](PropertyAccessor& a) { a.StorePagesPerSheet(3); },
       [](PropertyAccessor& a) { a.SetPaperById(43); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperIndex(), kPostcard);
         EXPECT_EQ(a.PagesPerSheet(), 1);
       }},
      {"plain paper keeps it", [](PropertyAccessor& a) { a.StorePagesPerSheet(3); },
       [](PropertyAccessor& a) { a.SetPaperById(1); }, [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), 3); }},
      // 31 x 44 in: L = (11176*360+127)/254 = 15840, W = 11160: both <= 16383 gives -1.
      {"a 3 x 3 poster on 31 x 44 in is limited to 2 x 2",
       [](PropertyAccessor& a) {
         a.StorePagesPerSheet(-2);
         a.StoreUserWidth(7874);
         a.StoreUserLength(11176);
       },
       [](PropertyAccessor& a) { a.SetPaperById(256); },
       [](PropertyAccessor& a) {
         // Choosing id 256 takes the stored user size over as the paper size. The poster limit has
         // to come from this new size, since A4 would have let the 3 x 3 poster stay.
         EXPECT_EQ(a.PaperLength(), 11176);
         // 16383 and 10922 are the longest sides whose double and triple stay within 32767. Here 2
         // x 15840 = 31680 fits and 3 x 15840 = 47520 does not, which leaves 2 x 2, code -1.
         EXPECT_EQ(a.PosterLimit(), -1);
         EXPECT_EQ(a.PagesPerSheet(), -1);
       }},
      {"a 4 x 4 poster on A4 stays", [](PropertyAccessor& a) { a.StorePagesPerSheet(-3); },
       [](PropertyAccessor& a) { a.SetPaperById(9); }, [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), -3); }},
      {"with fit on, the output paper stays", [](PropertyAccessor& a) { a.StoreScaleFlags(7); },
       [](PropertyAccessor& a) { a.SetPaperById(11); }, [](PropertyAccessor& a) { EXPECT_EQ(a.OutputPaper(), 9); }},
      {"an output paper the source does not feed is replaced",
       [](PropertyAccessor& a) {
         a.StoreScaleFlags(7);
         // With flags 7 the output paper is separate from the paper and stays 9 in the row above
         // while the paper becomes 11. Paper 27 fails the source check, and its replacement is the
         // feeder's first paper, not the new paper 11.
         a.StoreOutputPaper(27);
       },
       [](PropertyAccessor& a) { a.SetPaperById(11); }, [](PropertyAccessor& a) { EXPECT_EQ(a.OutputPaper(), 1); }},
  });
}

// Bit 0 of the flags is on whenever scaling is. Mode 2 ends as flags 7, fit with bits 0 to 2, and
// mode 8 as flags 9, percent with bits 0 and 3. Fit and percent exclude each other, so 0xE, which
// asks for both, ends as 7.
TEST_F(ConsistencyRules, ScaleMode) {
  Run({
      // 8.5 x 46 in: L = (11684*360+127)/254 = 16560 > 16383, limit 1.
      {"a 2 x 2 poster on a 46-inch paper becomes one page per sheet",
       [](PropertyAccessor& a) {
         a.StorePagesPerSheet(-1);
         a.StorePaperWidth(2159);
         a.StorePaperLength(11684);
       },
       [](PropertyAccessor& a) { a.SetScaleMode(2); },
       [](PropertyAccessor& a) {
         // A poster of -1 steps to 1, because the codes have no 0 between them.
         EXPECT_EQ(a.PagesPerSheet(), 1);
         EXPECT_EQ(a.ScaleFlags(), 7);
       }},
      {"a 4 x 4 poster on 31 x 31 in steps down to 3 x 3",
       [](PropertyAccessor& a) {
         // Three sides of 11160 make 33480, beyond 32767, while two make 22320. The rule therefore
         // steps down twice and stops at -1, the 2 x 2 poster, not after the first step.
         a.StorePagesPerSheet(-3);
         a.StorePaperWidth(7874);
         a.StorePaperLength(7874);  // 11160/360 in on both sides: above 10922, limit -1
       },
       [](PropertyAccessor& a) { a.SetScaleMode(8); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), -1) << "-3 to -2 to -1"; }},
      {"a poster on A4 keeps its size", [](PropertyAccessor& a) { a.StorePagesPerSheet(-3); },
       [](PropertyAccessor& a) { a.SetScaleMode(8); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PagesPerSheet(), -3);
         EXPECT_EQ(a.ScaleFlags(), 9);
       }},
      {"flags with bit 3 lose bits 1 and 2", none(), [](PropertyAccessor& a) { a.SetScaleFlags(0xE); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.ScaleFlags(), 7) << "bit 1 wins: 0xE -> 6, then bit 0"; }},
      {"percent flags", none(), [](PropertyAccessor& a) { a.SetScaleFlags(8); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.ScaleFlags(), 9); }},
      {"scaling off puts a paper the source does not feed back to the output paper",
       [](PropertyAccessor& a) {
         a.StoreScaleFlags(7);
         StorePaper(a, kEnvelope10);
       },
       [](PropertyAccessor& a) { a.SetScaleFlags(0); },
       [](PropertyAccessor& a) {
         // Without scaling the paper and the output paper have to be the same. The paper decides
         // if the source feeds it, like A5 in the next row; otherwise the output paper does, here
         // the 9 of the reset state.
         EXPECT_EQ(a.PaperSize(), 9);
         EXPECT_EQ(a.OutputPaper(), 9);
         EXPECT_EQ(a.ScaleFlags(), 0);
         EXPECT_EQ(a.ScalePercent(), 100);
       }},
      {"scaling off keeps a paper the source feeds",
       [](PropertyAccessor& a) {
         a.StoreScaleFlags(7);
         StorePaper(a, kA5);
       },
       [](PropertyAccessor& a) { a.SetScaleFlags(0); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperSize(), 11);
         EXPECT_EQ(a.OutputPaper(), 11);
       }},
  });
}

TEST_F(ConsistencyRules, TwoSided) {
  Run({
      {"simplex clears the folded bit, equal margins and collate",
       [](PropertyAccessor& a) {
         a.StoreDuplex(2);
         a.StoreFolded(1);
         a.StoreMarginFlags(3);
         a.StoreCollate(1);
       },
       [](PropertyAccessor& a) { a.SetDuplex(1); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.Folded(), 0);
         // Only bit 0, the equal margins, depends on two-sided printing; bit 1 survives, so 3
         // becomes 2.
         EXPECT_EQ(a.MarginFlags(), 2);
         EXPECT_EQ(a.Collate(), 0);
       }},
      {"short edge: binding edge 1 stays 1", [](PropertyAccessor& a) { a.StoreBindingEdge(1); },
       [](PropertyAccessor& a) { a.SetDuplex(3); }, [](PropertyAccessor& a) { EXPECT_EQ(a.BindingEdge(), 1); }},
      {"short edge: binding edge 2 becomes 0", [](PropertyAccessor& a) { a.StoreBindingEdge(2); },
       [](PropertyAccessor& a) { a.SetDuplex(3); }, [](PropertyAccessor& a) { EXPECT_EQ(a.BindingEdge(), 0); }},
      {"a poster becomes one page per sheet", [](PropertyAccessor& a) { a.StorePagesPerSheet(-2); },
       [](PropertyAccessor& a) { a.SetDuplex(2); }, [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), 1); }},
      {"a binding margin inside its range stays",
       [](PropertyAccessor& a) {
         a.StoreBindingUnit(0);
         a.StoreBindingMargin(50);
       },
       [](PropertyAccessor& a) { a.SetDuplex(2); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.BindingUnit(), 0);
         EXPECT_EQ(a.BindingMargin(), 50);
       }},
      {"two-sided turns the page back", [](PropertyAccessor& a) { a.StoreRotate180(1); },
       [](PropertyAccessor& a) { a.SetDuplex(2); }, [](PropertyAccessor& a) { EXPECT_EQ(a.Rotate180(), 0); }},
      // Folded on a tall page with edge 2: edge 0 and duplex 3, and the margin
      // goes to the low end of the folded range (30 in 0.1 mm), although 100
      // lies inside it.
      {"folded on a tall page binds on edge 0",
       [](PropertyAccessor& a) {
         a.StoreDuplex(2);
         a.StoreFolded(1);
         a.StoreBindingEdge(2);
         a.StoreBindingUnit(1);
         a.StoreBindingMargin(100);
       },
       [](PropertyAccessor& a) { a.FoldedSetup(); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.BindingEdge(), 0);
         EXPECT_EQ(a.Duplex(), 3);
         EXPECT_EQ(a.BindingMargin(), 30);
       }},
      // Landscape: the page is wide, edge 0 becomes 2 with duplex 2; the orientation follow-up runs it.
      {"folded, turned to landscape, binds on edge 2",
       [](PropertyAccessor& a) {
         // Starts from what the tall page ended with, edge 0 and duplex 3, so that turning the
         // page has to change both values together.
         a.StoreDuplex(3);
         a.StoreFolded(1);
         a.StoreBindingEdge(0);
         a.StorePagesPerSheet(3);
       },
       [](PropertyAccessor& a) { a.SetOrientation(2); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.BindingEdge(), 2);
         EXPECT_EQ(a.Duplex(), 2);
         EXPECT_EQ(a.PagesPerSheet(), 1) << "folded prints one page per sheet";
       }},
      {"plain two-sided on landscape has no folded set-up", [](PropertyAccessor& a) { a.StoreDuplex(2); },
       [](PropertyAccessor& a) { a.SetOrientation(2); }, [](PropertyAccessor& a) { EXPECT_EQ(a.Folded(), 0); }},
  });
}

TEST_F(ConsistencyRules, LayoutRules) {
  Run({
      {"4-up on the manual feed is refused", [](PropertyAccessor& a) {
         a.StoreDefaultSource(4);
         a.StoreSourceIndex(kManualFeed);
       },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(3); }, [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), 1); }},
      {"4-up on the sheet feeder", none(), [](PropertyAccessor& a) { a.SetPagesPerSheet(3); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.PagesPerSheet(), 3); }},
      // A4 (class 0) printed on Envelope #10 (class 2): the output paper's class decides.
      {"4-up onto an envelope is refused",
       [](PropertyAccessor& a) {
         a.StoreScaleFlags(7);
         a.StoreOutputPaper(20);
         // Stored to show that a refused layout is cleaned up like a chosen single page: bit 8 of
         // the 2-up flags must not outlive it.
         a.StoreTwoUpFlags(0x100);
       },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(3); },
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PagesPerSheet(), 1);
         EXPECT_EQ(a.TwoUpFlags(), 0);
       }},
      {"2-up on a tall page is arranged 0, on a wide one 2", none(),
       [](PropertyAccessor& a) {
         // The arrangement is chosen while SetPagesPerSheet(2) runs, from the page's shape at that
         // moment. Going back to 1 in between makes the second 2 a change again, now on a page
         // that is wide.
         a.SetPagesPerSheet(2);
         EXPECT_EQ(a.TwoUpFlags(), 0);
         a.SetPagesPerSheet(1);
         a.StoreOrientation(2);
         a.SetPagesPerSheet(2);
       },
       [](PropertyAccessor& a) { EXPECT_EQ(a.TwoUpFlags(), 2); }},
      {"back to one page clears the layout",
       [](PropertyAccessor& a) {
         a.StorePagesPerSheet(2);
         a.StoreTwoUpFlags(0x102);
         a.StoreLayoutOrder(3);
         a.StorePosterFlags(0xF);
       },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(1); },
       [](PropertyAccessor& a) {
         // Leaving 2-up clears the arrangement in the low bits as well as bit 8, so 0x102 becomes
         // 0. Leaving 4-up, as in the next row, clears bit 8 alone and 0x101 becomes 1.
         EXPECT_EQ(a.TwoUpFlags(), 0);
         EXPECT_EQ(a.LayoutOrder(), 0);
         EXPECT_EQ(a.PosterFlags(), 0);
       }},
      // From 4-up with arrangement 1: only bit 8 goes.
      {"one page per sheet clears bit 8 of the 2-up flags",
       [](PropertyAccessor& a) {
         a.StorePagesPerSheet(3);
         a.StoreTwoUpFlags(0x101);
       },
       [](PropertyAccessor& a) { a.SetPagesPerSheet(1); },
       [](PropertyAccessor& a) { EXPECT_EQ(a.TwoUpFlags(), 0x1); }},
  });
}

}  // namespace
}  // namespace quillent::testing
