// The accessor's setters on the sample model: for each value, the fields
// that change (follow-ups included) and the values they take; the derived
// queries and the binding margin.
#include <gtest/gtest.h>

#include <functional>

#include "accessor_fixture.h"
#include "printer_data.h"
#include "records/devmode.h"

namespace quillent::testing {
namespace {

using namespace sample;

// Checks a PropertyAccessor by comparing snapshots of the DEVMODE taken before and after a call,
// so a follow-up that stores one field too many fails just as a missing one does. The Store calls
// put plain values in place without follow-ups, and the Set calls are what the setter table tests.
// The later tests read the derived queries straight after such stores. Within one test the stored
// values carry over from block to block, so the order of the stores matters there. Two of the
// tests also write outside the DEVMODE, to the printer data and to the user records, to feed the
// queries that read them.
class AccessorSetters : public SampleModelTest {};

// One row of the setter table. The loop runs prepare, takes a snapshot, runs apply, compares with
// a second snapshot and ends with check, so whatever prepare stores is not counted as a change.
struct SetterCase {
  const char* what;
  std::function<void(PropertyAccessor&)> prepare;  // plain stores before the snapshot
  std::function<void(PropertyAccessor&)> apply;
  // Compared as one whole string: a name missing, a name too many or a name out of order fails the
  // row. An empty string demands that no field changes.
  const char* changed;                             // field names in layout order
  std::function<void(PropertyAccessor&)> check;
};

// Each row starts from a reset DEVMODE, so a row must bring its own special state in prepare and
// can't build on the row before it. To add a follow-up to a setter, extend the list of changed
// fields in each row that triggers it.
TEST_F(AccessorSetters, FieldsThatEachSetterChanges) {
  auto none = [](PropertyAccessor&) {};
  const SetterCase cases[] = {
      {"orientation 3 is refused", none, [](PropertyAccessor& a) { a.SetOrientation(3); }, "", none},
      {"orientation 1 again: tall page, nothing to arrange", none,
       [](PropertyAccessor& a) { a.SetOrientation(1); }, "", none},
      {"landscape, one page per sheet", none, [](PropertyAccessor& a) { a.SetOrientation(2); }, "Orientation",
       none},
      {"landscape on a 2-up page: the wide page is arranged 2", [](PropertyAccessor& a) { a.StorePagesPerSheet(2); },
       [](PropertyAccessor& a) { a.SetOrientation(2); }, "Orientation TwoUpFlags",
       [](PropertyAccessor& a) { EXPECT_EQ(a.TwoUpFlags(), 2); }},
      // Letter 3060 x 3960/360 in: (3060*254+180)/360 = 2159, (3960*254+180)/360 = 2794 (0.1 mm);
      // at 720 dpi 6120 x 7920 dots, area (6120-86-86, 7920-86-396) = 5948 x 7438.
      {"paper Letter", none, [](PropertyAccessor& a) { a.SetPaperById(1); },
       "PaperSize PaperLength PaperWidth OutputPaper RenderExtentY RenderExtentX PaperWidthDots PaperHeightDots "
       "DocWidth DocHeight PaperIndex",
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.PaperIndex(), kLetter);
         EXPECT_EQ(a.PaperWidth(), 2159);
         EXPECT_EQ(a.PaperLength(), 2794);
         // Without scaling the output paper is tied to the document paper, so id 1 arrives here
         // through a follow-up. The row that calls SetOutputPaper(1) shows the other direction: it
         // changes nothing, because the paper itself is still the old one.
         EXPECT_EQ(a.OutputPaper(), 1);
         EXPECT_EQ(a.PaperWidthDots(), 6120);
         // The render extent is the paper in dots less both margins: 6120 - 86 - 86 = 5948. A
         // change to the margins must therefore move this field too.
         EXPECT_EQ(a.RenderExtentX(), 5948);
         EXPECT_EQ(a.RenderExtentY(), 7438);
       }},
      {"paper index 0 is Letter too", none, [](PropertyAccessor& a) { a.SetPaperIndex(kLetter); },
       "PaperSize PaperLength PaperWidth OutputPaper RenderExtentY RenderExtentX PaperWidthDots PaperHeightDots "
       "DocWidth DocHeight PaperIndex",
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperSize(), 1); }},
      {"an envelope is not fed by the sheet feeder: its first paper (Letter)", none,
       [](PropertyAccessor& a) { a.SetPaperById(20); },
       "PaperSize PaperLength PaperWidth OutputPaper RenderExtentY RenderExtentX PaperWidthDots PaperHeightDots "
       "DocWidth DocHeight PaperIndex",
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperSize(), 1); }},
      {"an unknown paper id becomes paper record 0", none, [](PropertyAccessor& a) { a.SetPaperById(999); },
       "PaperSize PaperLength PaperWidth OutputPaper RenderExtentY RenderExtentX PaperWidthDots PaperHeightDots "
       "DocWidth DocHeight PaperIndex",
       [](PropertyAccessor& a) { EXPECT_EQ(a.PaperIndex(), 0); }},
      {"document paper only", none, [](PropertyAccessor& a) { a.SetDocumentPaperSize(1); }, "PaperSize", none},
      {"output paper without scaling follows the paper", none, [](PropertyAccessor& a) { a.SetOutputPaper(1); }, "",
       none},
      // Monochrome: group A by colour 0, media 0, quality 2 of record 1 gives record 4 "Mono Normal".
      {"monochrome", none, [](PropertyAccessor& a) { a.SetColor(1); },
       "Color setId setColour setInkSet setName",
       [](PropertyAccessor& a) {
         // Media and quality take part in the search for the new record, so they come out equal
         // and are missing from the list of changed fields. The colour, ink set, id and name are
         // what differs between records 1 and 4.
         EXPECT_EQ(a.SettingId(), 4);
         EXPECT_EQ(a.SettingInkSet(), 3);
         EXPECT_EQ(a.SettingName(), "Mono Normal");
       }},
      {"manual feed: A4 allowed there, nothing else moves", none,
       [](PropertyAccessor& a) { a.SetSourceById(4, 1); }, "DefaultSource SourceIndex",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SourceIndex(), kManualFeed); }},
      {"manual feed by index", none, [](PropertyAccessor& a) { a.SetSourceIndex(kManualFeed, 1); },
       "DefaultSource SourceIndex", [](PropertyAccessor& a) { EXPECT_EQ(a.DefaultSource(), 4); }},
      {"the same source index does nothing", none, [](PropertyAccessor& a) { a.SetSourceIndex(kSheetFeeder, 1); }, "",
       none},
      {"an unknown source id becomes source 0",
       [](PropertyAccessor& a) {
         // Starts from the manual feed so that the fall back to source 0 is visible. From the
         // sheet feeder, the id and index would already have their final values and the list of
         // changes would be empty.
         a.StoreDefaultSource(4);
         a.StoreSourceIndex(kManualFeed);
       },
       [](PropertyAccessor& a) { a.SetSourceById(999, 1); }, "DefaultSource SourceIndex",
       [](PropertyAccessor& a) {
         // The id and the index name the same source in two ways. The setter has to store both, or
         // queries that go by the id would disagree with those that go by the index.
         EXPECT_EQ(a.DefaultSource(), 7);
         EXPECT_EQ(a.SourceIndex(), 0);
       }},
      // 4-up at 720 dpi: code 4 (worked out in the geometry tests).
      {"4-up", none, [](PropertyAccessor& a) { a.SetPagesPerSheet(3); },
       "PagesPerSheet ScalePercent RenderExtentY RenderExtentX RenderDpiX RenderDpiY DocWidth DocHeight DocMargins",
       none},
      {"a poster from one page starts at 2 x 2", none, [](PropertyAccessor& a) { a.SetPagesPerSheet(-3); },
       // Two sheets at 360 dpi draw the page at 720 dpi: the drawing resolution and sizes stay.
       "PrintQuality YResolution PagesPerSheet ResolutionX ResolutionY PaperWidthDots PaperHeightDots Margins "
       "setResolutionMode",
       [](PropertyAccessor& a) {
         // The setter was asked for -3 but stores -1: coming from one page per sheet, a poster
         // begins at its smallest form, whatever poster size was asked for here.
         EXPECT_EQ(a.PagesPerSheet(), -1);
         // The printing resolution halves while the page is drawn across two sheets in each
         // direction, 2 x 360 = 720. That is why PrintQuality, YResolution and the paper's dots
         // change but RenderDpiX and the render extents don't.
         EXPECT_EQ(a.ResolutionX(), 360) << "the 720 dpi poster is computed at 360 dpi";
         EXPECT_EQ(a.SettingResolutionMode(), 3) << "selector 0 becomes 3";
       }},
      {"the same layout does nothing", none, [](PropertyAccessor& a) { a.SetPagesPerSheet(1); }, "", none},
      // Select mode 0: the colour step makes custom settings with the colour counterpart of mode 1 (mode 1).
      {"select mode 0", none, [](PropertyAccessor& a) { a.SetSelectMode(0); }, "SelectMode setId",
       [](PropertyAccessor& a) { EXPECT_EQ(a.SettingId(), 1000); }},
      // Fit: flags 2 -> 6, output paper rule sets bit 0 -> 7; doc margins 0, Ad 5952 x 8418, Ao 5780 x 7936:
      // v = min(720*5780/5952 = 699, 720*7936/8418 = 678) = 678; percent (360 + 678*100)/720 = 94.
      {"fit to the output paper", none, [](PropertyAccessor& a) { a.SetScaleFlags(2); },
       "ScaleFlags ScalePercent RenderExtentY RenderExtentX RenderDpiX RenderDpiY DocWidth DocHeight DocMargins",
       [](PropertyAccessor& a) {
         EXPECT_EQ(a.ScaleFlags(), 7);
         // The smaller value has to win. At 699 the width would fit, but the height would come to
         // 8418 * 699 / 720 = 8172 dots, more than the 7936 available.
         EXPECT_EQ(a.RenderDpiX(), 678);
         // Adding 360, half of 720, before the division rounds to the nearest percent: 67800 / 720
         // is 94.17, so 94 is stored.
         EXPECT_EQ(a.ScalePercent(), 94);
       }},
      // Equal margins: top and bottom both 198/360 in = 396 dots; area y 8418 - 792 = 7626.
      {"equal margins", none, [](PropertyAccessor& a) { a.SetMarginFlags(1); },
       "MarginFlags RenderExtentY Margins DocMargins", [](PropertyAccessor& a) {
         // Entries 1 and 3 are the vertical pair. They were 86 and 396 before the call, and the
         // smaller one is raised to the larger, which is why the area shrinks from 8418 - 86 - 396
         // = 7936 to 7626 dots.
         int32_t m[4];
         a.Margins(m);
         EXPECT_EQ(m[1], 396);
         EXPECT_EQ(m[3], 396);
         EXPECT_EQ(a.RenderExtentY(), 7626);
       }},
      {"turned by 180 degrees: top and bottom margins swap", none, [](PropertyAccessor& a) { a.SetRotate180(1); },
       "Rotate180 Margins DocMargins", [](PropertyAccessor& a) {
         // Swapping 86 and 396 leaves their sum at 482 dots, so the printable height stays 7936
         // and RenderExtentY is rightly absent from the changed fields.
         int32_t m[4];
         a.Margins(m);
         EXPECT_EQ(m[1], 396);
         EXPECT_EQ(m[3], 86);
       }},
      // Print flag 0x200: 71/360 in wider, no side margins: (2976+71)*2 = 6094 dots.
      {"print flag 0x200", none, [](PropertyAccessor& a) { a.SetPrintFlags(0x200); },
       "RenderExtentX PaperWidthDots Margins DocWidth DocMargins PrintFlags", [](PropertyAccessor& a) {
         // The paper width and the render width come out equal because the side margins are gone.
         // Before the call they were 2976 * 2 = 5952 and 5952 - 86 - 86 = 5780.
         EXPECT_EQ(a.PaperWidthDots(), 6094);
         EXPECT_EQ(a.RenderExtentX(), 6094);
       }},
      {"poster flags on one page change no geometry", none, [](PropertyAccessor& a) { a.SetPosterFlags(0xF); },
       "PosterFlags", none},
      {"two-sided long edge: collate on, source option off, binding edge 2",
       [](PropertyAccessor& a) { a.StoreSourceOption(1); }, [](PropertyAccessor& a) { a.SetDuplex(2); },
       "Duplex Collate SourceOption BindingEdge", [](PropertyAccessor& a) {
         EXPECT_EQ(a.Collate(), 1);
         EXPECT_EQ(a.BindingEdge(), 2);
         // The row stores 1 beforehand so that the switch to 0 shows up as a change in the
         // snapshot.
         EXPECT_EQ(a.SourceOption(), 0);
       }},
      {"duplex 5 on a simplex page stores 1: nothing changes", none, [](PropertyAccessor& a) { a.SetDuplex(5); }, "",
       none},
      {"duplex 5 on a two-sided page goes back to simplex",
       [](PropertyAccessor& a) {
         // Plain stores set a two-sided, collated page without running the follow-ups of
         // SetDuplex. The changed fields then show that going back to simplex also resets the
         // collation, but leaves the binding edge alone.
         a.StoreDuplex(2);
         a.StoreCollate(1);
       },
       [](PropertyAccessor& a) { a.SetDuplex(5); }, "Duplex Collate",
       [](PropertyAccessor& a) { EXPECT_EQ(a.Duplex(), 1); }},
      {"collate 2 is refused", none, [](PropertyAccessor& a) { a.SetCollate(2); }, "", none},
      {"collate 1", none, [](PropertyAccessor& a) { a.SetCollate(1); }, "Collate", none},
      {"settings record 8 replaces the settings", none,
       [](PropertyAccessor& a) {
         uint8_t rec[86];
         // ASSERT_EQ leaves just this lambda when it fails. ReplaceSettings is then skipped, so
         // the unfilled buffer isn't stored, and the loop goes on to report the missing changes.
         ASSERT_EQ(a.device_data()->SettingsItem(21, rec, 8), 1);
         a.ReplaceSettings(rec);
       },
       "setId setModeIndex setMediaIndex setModeOption setName", [](PropertyAccessor& a) {
         EXPECT_EQ(a.SettingModeIndex(), 4);
         EXPECT_EQ(a.SettingModeOption(), 6);
         // Replacing the settings touches the settings fields alone. The DEVMODE's own colour
         // keeps its value and isn't in the list of changed fields.
         EXPECT_EQ(a.Color(), 2);
       }},
      // 254 (0.1 mm) = (254*100+127)/254 = 100 (0.01 in), inside the inch range (12, 118).
      {"binding margin in inches", none, [](PropertyAccessor& a) { EXPECT_EQ(a.SetBindingMarginInch(254), 100); },
       "BindingMargin BindingUnit", [](PropertyAccessor& a) {
         // The setter returns the converted value before clamping. Here both are 100, but the
         // metric row gets 508 back while 300 is stored, so a caller that needs the stored margin
         // has to read it again.
         EXPECT_EQ(a.BindingMargin(), 100);
         EXPECT_EQ(a.BindingUnit(), 0);
       }},
      // 200 (0.01 in) = (200*254+50)/100 = 508 (0.1 mm), above the metric range (30, 300).
      {"binding margin in millimetres, clamped", none,
       [](PropertyAccessor& a) { EXPECT_EQ(a.SetBindingMarginMetric(200), 508); }, "BindingMargin",
       [](PropertyAccessor& a) { EXPECT_EQ(a.BindingMargin(), 300); }},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDevMode();
    c.prepare(acc());
    // Taken after prepare and before apply. If it moved above prepare, the plain stores would be
    // reported as changes made by the setter.
    const Bytes before = Snapshot();
    c.apply(acc());
    EXPECT_EQ(Join(ChangedFields(before, Snapshot())), c.changed);
    // Runs after the second snapshot, so nothing that check does can affect the comparison.
    c.check(acc());
    EXPECT_FALSE(acc().depth_guard_hit());
  }
}

TEST_F(AccessorSetters, LayoutTypesWithoutAFollowUpChangeNothing) {
  // Sets up a landscape 2-up page with plain stores, which leaves the arrangement undone. A
  // follow-up that ran by mistake would then have something to change; on a page with nothing to
  // arrange this test could pass without proving anything.
  acc().StorePagesPerSheet(2);
  acc().StoreOrientation(2);
  for (int type : {1, 2, 3, 4, 5, 6, 10, -1}) {
    const Bytes before = Snapshot();
    acc().RecalcLayout(type, 1);
    EXPECT_EQ(Snapshot(), before) << type;
  }
  // The counterpart to the loop: on the same page type 0 does arrange the two pages, which shows
  // that the unchanged snapshots above weren't caused by a state with no work to do.
  acc().RecalcLayout(0, 0);
  EXPECT_EQ(acc().TwoUpFlags(), 2) << "type 0 is the orientation follow-up";
}

// Each loader has to check its index before it copies. The return value tells the caller whether
// the record exists, and the DEVMODE has to stay whole when it doesn't.
TEST_F(AccessorSetters, RecordCopiesRefuseIndexesOutsideTheirTables) {
  struct Case {
    const char* what;
    std::function<int(PropertyAccessor&, int)> load;
    // For the user settings and the watermark tables the two indexes are neighbours, 15 and 16 or
    // 3 and 4, so a limit that is off by one fails on one side or the other.
    int good, bad;
  };
  const Case cases[] = {
      {"settings", [](PropertyAccessor& a, int i) { return a.LoadSettingsRecord(i); }, 17, kSettingsAll + 16},
      {"user settings", [](PropertyAccessor& a, int i) { return a.LoadUserSettingsRecord(i); }, 15, 16},
      {"mode selector", [](PropertyAccessor& a, int i) { return a.SetModeFromTable(i); }, 7, kModes},
      {"watermark size", [](PropertyAccessor& a, int i) { return a.LoadWatermarkSize(i); }, 3, 4},
      {"watermark rectangle", [](PropertyAccessor& a, int i) { return a.LoadWatermarkRect(i); }, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Besides the first index past the end, these are -1 and the two ends of the 16-bit range.
    // They catch a check that tests the upper limit alone, or an offset that is worked out before
    // the check.
    for (int bad : {c.bad, -1, 32767, -32768}) {
      const Bytes before = Snapshot();
      EXPECT_EQ(c.load(acc(), bad), 0) << bad;
      EXPECT_EQ(Snapshot(), before);
    }
    // A good index must succeed, or a loader that refuses everything would pass. Its stores aren't
    // undone, which does no harm because each later attempt takes its own snapshot first.
    EXPECT_EQ(c.load(acc(), c.good), 1);
  }
}

TEST_F(AccessorSetters, DerivedQueries) {
  auto& a = acc();
  struct Tall {
    int16_t width, length, orientation;
    bool tall;
  };
  // On paper, tall means the width is at most the length in orientation 1 and greater than the
  // length in orientation 2. The square rows fix the tie: 2000 x 2000 counts as tall in
  // orientation 1 and not in orientation 2.
  for (Tall t : {Tall{2100, 2970, 1, true}, {2100, 2970, 2, false}, {2970, 2100, 2, true}, {2970, 2100, 1, false},
                 {2000, 2000, 1, true}, {2000, 2000, 2, false}}) {
    SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.length) + " o" + std::to_string(t.orientation));
    a.StorePaperWidth(t.width);
    a.StorePaperLength(t.length);
    a.StoreOrientation(t.orientation);
    EXPECT_EQ(a.IsTallPage(), t.tall);
  }
  struct Source {
    int16_t id;
    uint32_t mask;
  };
  // The last row has an id that is in no source record. It gets mask 0x1, the same as id 7, in
  // line with the fall back to source 0 in SetSourceById.
  for (Source s : {Source{7, 0x1}, {4, 0x4}, {260, 0x10}, {999, 0x1}}) {
    a.StoreDefaultSource(s.id);
    EXPECT_EQ(a.SourceMaskOfCurrentSource(), s.mask) << s.id;
  }
  // The loop ends on the unknown id 999. The sheet feeder is put back because the paper list
  // further down depends on the current source.
  a.StoreDefaultSource(7);
  // Two-sided forms.
  struct Duplex {
    int16_t duplex;
    uint8_t folded;
    bool two, plain, folded_two;
  };
  // Being folded counts just on a two-sided page, as {1, 1} shows. On forms 2 and 3 exactly one of
  // plain and folded holds, and form 4 isn't two-sided at all.
  for (Duplex d : {Duplex{1, 0, false, false, false}, {1, 1, false, false, false}, {2, 0, true, true, false},
                   {3, 1, true, false, true}, {4, 0, false, false, false}}) {
    a.StoreDuplex(d.duplex);
    a.StoreFolded(d.folded);
    EXPECT_EQ(a.IsTwoSided(), d.two) << d.duplex;
    EXPECT_EQ(a.IsPlainTwoSided(), d.plain) << d.duplex;
    EXPECT_EQ(a.IsFoldedTwoSided(), d.folded_two) << d.duplex;
  }
  a.StoreDuplex(1);
  a.StoreFolded(0);
  // Settings kinds: table records below 18, custom 1000 and user records above.
  a.StoreSettingId(17);
  EXPECT_FALSE(a.IsUserSettings());
  a.StoreSettingId(18);
  EXPECT_TRUE(a.IsUserSettings());
  a.StoreSettingId(5);
  EXPECT_EQ(a.CurrentModeIndex(), 1) << "record 5 names mode 1";
  a.StoreSettingId(1000);
  // Mode 6 stays in the DEVMODE for the checks that follow. It differs from the modes named by the
  // records, so the result tells which of the two places was read.
  a.StoreSettingModeIndex(6);
  EXPECT_EQ(a.CurrentModeIndex(), 6) << "custom settings name their own mode";
  a.StoreSettingId(18 + 15);
  // The id less 18 gives the user record: 33 is record 15, the last one. Its mode 0 is used even
  // though the record is empty, and the 6 in the DEVMODE is ignored.
  EXPECT_EQ(a.CurrentModeIndex(), 0) << "user record 15 (empty) names mode 0";
  a.StoreSettingId(18 + 16);
  EXPECT_EQ(a.CurrentModeIndex(), 6) << "a user record beyond the file: the DEVMODE's own mode";
  a.StoreColor(2);
  // The id is still 34, so the mode comes from the DEVMODE's field, and the colour then picks
  // between the two options of mode 6.
  EXPECT_EQ(a.CurrentModeOption(), 12) << "mode 6 in colour";
  a.StoreColor(1);
  EXPECT_EQ(a.CurrentModeOption(), 13);
  // Lists of the sheet feeder: every paper but the two envelopes.
  int16_t ids[16] = {};
  EXPECT_EQ(a.ListPaperIdsForSource(ids), 10);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[9], 256);
  // A null buffer asks for the count alone, so a caller can find the size it needs before it
  // provides an array.
  EXPECT_EQ(a.ListPaperIdsForSource(nullptr), 10);
  EXPECT_EQ(a.ListSourceIds(ids), 2) << "the optional roll paper is left out";
  EXPECT_EQ(ids[1], 4);
  EXPECT_EQ(a.CountPapers(12, 0x4, 0), 12) << "the manual feed takes every paper";
  int32_t limits[2] = {};
  EXPECT_EQ(a.SizeLimits(3, limits), 1);
  EXPECT_EQ(limits[0], 890);
  EXPECT_EQ(limits[1], 1270);
  // The item has seven characters, so eight bytes hold it and its terminator with nothing to
  // spare.
  char item[8];
  EXPECT_EQ(a.DriverItemString(nullptr, 20, item, sizeof(item)), 1);
  EXPECT_STREQ(item, "OV650UI");
  // One byte short. The call fails and leaves an empty string, not a cut one, so a caller that
  // ignores the result still has a terminated buffer.
  char small[7];
  EXPECT_EQ(a.DriverItemString(nullptr, 20, small, sizeof(small)), 0) << "an item longer than the buffer";
  EXPECT_STREQ(small, "");
}

TEST_F(AccessorSetters, OptionalSourcesFollowThePrintersReply) {
  auto& a = acc();
  Bytes reply(112, 0);
  // The 32-bit word at byte 60 of the stored reply tells whether the optional source is there. The
  // same accessor gives a new answer after each write below, so the value is read again on each
  // query.
  devdata::PutI32(reply.data(), 60, 1);
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "OVCNF3Data", REG_BINARY, reply.data(), 112), ERROR_SUCCESS);
  EXPECT_TRUE(a.PrinterHasOptionalSources());
  int16_t ids[4];
  EXPECT_EQ(a.ListSourceIds(ids), 3);
  // Just the value 1 counts as present; 2 is read as absent, so this is not a test for nonzero.
  devdata::PutI32(reply.data(), 60, 2);
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "OVCNF3Data", REG_BINARY, reply.data(), 112), ERROR_SUCCESS);
  EXPECT_FALSE(a.PrinterHasOptionalSources());
  // The word takes bytes 60 to 63, so a reply of 40 bytes doesn't contain it and the source has to
  // count as absent.
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "OVCNF3Data", REG_BINARY, reply.data(), 40), ERROR_SUCCESS);
  EXPECT_FALSE(a.PrinterHasOptionalSources()) << "a reply too short for the word";
}

// The binding margin's range comes from the output paper's edge margin.
TEST_F(AccessorSetters, BindingRange) {
  auto& a = acc();
  // A user paper with half-inch margins (180/360 in) as the output paper.
  uint8_t rec[88] = {};
  // The record is read first and then changed in place, so the fields not set below keep the
  // values the model gave them.
  ASSERT_EQ(dd_->UserItem(12, rec, 0), 1);
  devdata::PutI32(rec, 2, 2100);
  devdata::PutI32(rec, 6, 2970);
  // Four 32-bit edge margins in a row, at bytes 10, 14, 18 and 22.
  for (int e = 0; e < 4; ++e) devdata::PutI32(rec, 10 + 4 * e, 180);
  devdata::PutI16(rec, 42, 1);
  devdata::PutU16(rec, 44, 0x1F);
  devdata::PutI16(rec, 54, 2);
  ASSERT_EQ(dd_->SetUserItem(11, rec, 0), 1);
  const int16_t one = 1;
  ASSERT_EQ(dd_->SetUserItem(9, &one, 0), 1);
  struct Case {
    const char* what;
    int16_t output_paper, unit, duplex;
    uint8_t folded;
    // The low end follows the output paper, while the high end is fixed at 300 (0.1 mm), or
    // (300*100+127)/254 = 118 (0.01 in). A folded page doesn't use the paper's own margin: with
    // paper 768 it gets 30 and 12, not 127 and 50.
    int low, high;
  };
  // 180/360 in: (180*254+180)/360 = 127 (0.1 mm), (127*100+127)/254 = 50 (0.01 in).
  // A4's 43/360 in: (43*254+180)/360 = 30; (30*100+127)/254 = 12.
  for (const Case& c : {Case{"half-inch margin, metric", 768, 1, 1, 0, 127, 300},
                        Case{"half-inch margin, inch", 768, 0, 1, 0, 50, 118},
                        Case{"A4, metric", 9, 1, 2, 0, 30, 300}, Case{"A4, inch", 9, 0, 2, 0, 12, 118},
                        Case{"folded, metric", 768, 1, 2, 1, 30, 300}, Case{"folded, inch", 768, 0, 2, 1, 12, 118}}) {
    SCOPED_TRACE(c.what);
    a.StoreOutputPaper(c.output_paper);
    a.StoreBindingUnit(c.unit);
    a.StoreDuplex(c.duplex);
    a.StoreFolded(c.folded);
    const BindingLimits r = a.BindingRange();
    EXPECT_EQ(r.low, c.low);
    EXPECT_EQ(r.high, c.high);
  }
  // Clamping: below the range to its low end, above it to its high end.
  a.StoreOutputPaper(768);
  // The last row above left an inch unit and a folded page. These stores bring back the metric,
  // simplex case, whose range is 127 to 300.
  a.StoreBindingUnit(1);
  a.StoreDuplex(1);
  a.StoreFolded(0);
  // -1 goes to the high end and not to the low one, so a negative margin is treated like a very
  // large value. The 200 lies inside the range and is stored as it is.
  for (auto [x, stored] : {std::pair{100, 127}, {200, 200}, {400, 300}, {-1, 300}}) {
    a.ClampBindingMargin(x);
    EXPECT_EQ(a.BindingMargin(), stored) << x;
  }
}

}  // namespace
}  // namespace quillent::testing
