// The page in dots for papers, resolutions, orientations, margins, N-up,
// poster, fit, percent and two-sided layouts of the sample model, each
// against values worked out by hand from the geometry's formulas. Sample
// papers in 1/360 inch: A4 2976 x 4209, A5 2098 x 2976, Letter 3060 x 3960,
// margins 43, 43, 43, 198; the sheet feeder prints 2974 wide.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "accessor_fixture.h"

namespace quillent::testing {
namespace {

using namespace sample;

class PageGeometryTest : public SampleModelTest {
 public:
  // Custom settings on mode m, so that the page resolution is m's.
  void UseMode(int m) {
    acc().StoreSettingId(1000);
    acc().StoreSettingModeIndex(static_cast<int16_t>(m));
  }
  void UsePaper(int16_t id, int index) {
    acc().StorePaperSize(id);
    acc().StorePaperIndex(static_cast<int16_t>(index));
    acc().StoreOutputPaper(id);
  }
};

struct Page {
  int res[2];
  int dpi[2];
  int extent[2];
  int paper[2];
  int margins[4];
  int doc[2];
  int doc_margins[4];
  int percent;
  int shift = 0;
  int binding[4] = {};
};

struct Row {
  const char* what;
  std::function<void(PageGeometryTest*, PropertyAccessor&)> setup;
  Page page;
};

TEST_F(PageGeometryTest, PagesInDots) {
  const Row rows[] = {
      // 720 dpi: A4 5952 x 8418, margins 86, 86, 86, 396; area 5780 x 7936; code 0:
      // v = min(720*5780/5780, 720*7936/7936) = 720, extent ((720*5780+360)/720, ...) = 5780 x 7936.
      {"A4 one page at 720 dpi", [](PageGeometryTest* t, PropertyAccessor&) { t->UseMode(1); },
       {{720, 720}, {720, 720}, {5780, 7936}, {5952, 8418}, {86, 86, 86, 396}, {5952, 8418}, {86, 86, 86, 396}, 100}},
      // 1440 x 720: A4 11904 x 8418, margins 172, 86, 172, 396, area 11560 x 7936;
      // v = min(1440*11560/11560, 720*7936/7936) = 720 for both axes; extent ((720*11560+720)/1440 = 5780, 7936);
      // draw size (720*11904/1440 = 5952, 8418), left (720*172+720)/1440 = 86, top 86,
      // right 5952-86-5780 = 86, bottom 8418-7936-86 = 396; percent max((720+72000)/1440 = 50, (360+72000)/720 = 100).
      {"A4 landscape at 1440 x 720 dpi",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(3);
         a.StoreOrientation(2);
       },
       {{1440, 720}, {720, 720}, {5780, 7936}, {11904, 8418}, {172, 86, 172, 396}, {5952, 8418}, {86, 86, 86, 396}, 100}},
      // Letter 4-up at 360 dpi (code 4): area 2974 x 3719, cell (1487, 1859), gap 360*20/360 = 20;
      // v = min(360*1467/2974 = 177, 360*1839/3719 = 178) = 177; extent ((177*2974+180)/360 = 1462,
      // (3719*177+180)/360 = 1829); draw size (177*3060/360 = 1504, 177*3960/360 = 1947), left and top
      // (177*43+180)/360 = 21, right 1504-21-1462 = 21, bottom 1947-1829-21 = 97. The 100 % pass zeroes the
      // document margins (3060 x 3960): min(360*1467/3060 = 172, 360*1839/3960 = 167) = 167,
      // percent (83 + 17700)/167 = 106. Cell 1487 less extent 1462 leaves more than the 20-dot gap.
      {"Letter 4-up at 360 dpi",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         t->UsePaper(1, kLetter);
         a.StorePagesPerSheet(3);
       },
       {{360, 360}, {177, 177}, {1462, 1829}, {3060, 3960}, {43, 43, 43, 198}, {1504, 1947}, {21, 21, 21, 97}, 106}},
      // 2-up A4 at 360 dpi: area 2890 x 3968 is tall, cell (3968/2, 2890) = (1984, 2890);
      // v = min(360*1964/2890 = 244, 360*2870/3968 = 260) = 244; extent ((244*2890+180)/360 = 1959,
      // (3968*244+180)/360 = 2689); draw (244*2976/360 = 2017, 244*4209/360 = 2852), left/top
      // (244*43+180)/360 = 29, right 2017-29-1959 = 29, bottom 2852-2689-29 = 134; 100 % pass on
      // 2976 x 4209: min(360*1964/2976 = 237, 360*2870/4209 = 245) = 237, percent (118+24400)/237 = 103.
      {"A4 2-up at 360 dpi",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StorePagesPerSheet(2);
       },
       {{360, 360}, {244, 244}, {1959, 2689}, {2976, 4209}, {43, 43, 43, 198}, {2017, 2852}, {29, 29, 29, 134}, 103}},
      // 2 x 2 poster with a 720 x 720 mode: computed at 360 dpi; area 2890 x 3968, n = 1, h = 0:
      // v = min(360*2*2890/2890, 360*2*3968/3968) = 720; extent (720*2890/360 = 5780, 7936);
      // draw (5952, 8418), left/top (720*43+180)/360 = 86, right 86, bottom 8418-7936-86 = 396.
      {"A4 2 x 2 poster of a 720 dpi mode",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(1);
         a.StorePagesPerSheet(-1);
       },
       {{360, 360}, {720, 720}, {5780, 7936}, {2976, 4209}, {43, 43, 43, 198}, {5952, 8418}, {86, 86, 86, 396}, 100}},
      // Poster flags 0xB: d = 20, e = 142, h = 1*(142+40) = 182; v = min(360*5598/2890 = 697,
      // 360*7754/3968 = 703) = 697; extent (697*2890/360 = 5595, 697*3968/360 = 7682);
      // draw (697*2976/360 = 5761, 697*4209/360 = 8149), left/top (697*43+180)/360 = 83,
      // right 5761-83-5595 = 83, bottom 8149-7682-83 = 384; percent (348+69700)/697 = 100.
      {"2 x 2 poster with cut margin and overlap",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StorePagesPerSheet(-1);
         a.StorePosterFlags(0xB);
       },
       {{360, 360}, {697, 697}, {5595, 7682}, {2976, 4209}, {43, 43, 43, 198}, {5761, 8149}, {83, 83, 83, 384}, 100}},
      // Flags 0xF add k = 98: h = 182 + 2*98*2 = 574; v = min(360*5206/2890 = 648, 360*7362/3968 = 667) = 648;
      // extent (648*2890/360 = 5202, 648*3968/360 = 7142); draw (648*2976/360 = 5356, 648*4209/360 = 7576),
      // left/top (648*43+180)/360 = 77, right 5356-77-5202 = 77, bottom 7576-7142-77 = 357.
      {"2 x 2 poster with the further margin",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StorePagesPerSheet(-1);
         a.StorePosterFlags(0xF);
       },
       {{360, 360}, {648, 648}, {5202, 7142}, {2976, 4209}, {43, 43, 43, 198}, {5356, 7576}, {77, 77, 77, 357}, 100}},
      // A5 fit onto A4 at 720 dpi (code 1): document margins 0, Ad = 4196 x 5952, Ao = 5780 x 7936;
      // v = min(720*5780/4196 = 991, 720*7936/5952 = 960) = 960; extent ((960*4196+360)/720 = 5595,
      // (960*5952+360)/720 = 7936); draw (960*4196/720 = 5594, 7936), margins 0 (right max(0, 5594-5595));
      // percent (360 + 96000)/720 = 133.
      {"A5 fitted to A4 at 720 dpi",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(1);
         t->UsePaper(11, kA5);
         a.StoreOutputPaper(9);
         a.StoreScaleFlags(7);
       },
       {{720, 720}, {960, 960}, {5595, 7936}, {5952, 8418}, {86, 86, 86, 396}, {5594, 7936}, {0, 0, 0, 0}, 133}},
      // 50 % at 720 dpi (code 2): document margins 0, draw dpi (50*720+50)/100 = 360, extent
      // ((5952*360+360)/720 = 2976, (8418*360+360)/720 = 4209); draw size 2976 x 4209; the percent stays.
      {"A4 at 50 percent",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(1);
         a.StoreScaleFlags(9);
         a.StoreScalePercent(50);
       },
       {{720, 720}, {360, 360}, {2976, 4209}, {5952, 8418}, {86, 86, 86, 396}, {2976, 4209}, {0, 0, 0, 0}, 50}},
      // User size 220 x 297 mm: (2200*360+127)/254 = 3118, (2970*360+127)/254 = 4209; the printable width
      // 2974 < 3118-86 gives right = 3118-43-2974 = 101; equal margins: shift 101-43 = 58, left = right = 101,
      // top = bottom = 198; area 2916 x 3813 at 360 dpi.
      {"user size wider than the source prints, equal margins",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         t->UsePaper(256, kUserSize);
         a.StoreUserWidth(2200);
         a.StoreMarginFlags(1);
       },
       {{360, 360}, {360, 360}, {2916, 3813}, {3118, 4209}, {101, 198, 101, 198}, {3118, 4209}, {101, 198, 101, 198},
        100, 58}},
      // Turned by 180 degrees: top and bottom swap, the area stays 2890 x 3968.
      {"A4 turned at 360 dpi",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StoreRotate180(1);
       },
       {{360, 360}, {360, 360}, {2890, 3968}, {2976, 4209}, {43, 198, 43, 43}, {2976, 4209}, {43, 198, 43, 43}, 100}},
      // Two-sided, binding margin 10 mm on the top edge: 100*360/254 = 141 > 43, so the top becomes 141
      // with 98 added; area 2890 x 3870 (code 16: v = 360).
      {"A4 two-sided with a 10 mm binding margin at the top",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StoreDuplex(2);
         a.StoreBindingEdge(2);
         a.StoreBindingUnit(1);
         a.StoreBindingMargin(100);
       },
       {{360, 360}, {360, 360}, {2890, 3870}, {2976, 4209}, {43, 141, 43, 198}, {2976, 4209}, {43, 141, 43, 198}, 100,
        0, {0, 98, 0, 0}}},
      // Folded (code 32): the output paper's margins are equal (43, 198, 43, 198), Ao = 2890 x 3813,
      // Ad = 2890 x 3968; b = 141; half 3813/2 = 1906, short 2890: v = min(360*1765/2890 = 219,
      // 360*2749/3968 = 249) = 219; extent ((219*2890+180)/360 = 1758, (3968*219+180)/360 = 2414);
      // draw (219*2976/360 = 1810, 219*4209/360 = 2560), left/top (219*43+180)/360 = 26, right
      // 1810-26-1758 = 26, bottom 2560-2414-26 = 120; 100 % pass (document margins 0, 2976 x 4209):
      // min(360*1765/2976 = 213, 360*2749/4209 = 235) = 213, percent (106+21900)/213 = 103.
      {"A4 folded two-sided",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StoreDuplex(2);
         a.StoreFolded(1);
         a.StoreBindingUnit(1);
         a.StoreBindingMargin(100);
       },
       {{360, 360}, {219, 219}, {1758, 2414}, {2976, 4209}, {43, 198, 43, 198}, {1810, 2560}, {26, 26, 26, 120}, 103}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResetDevMode();
    r.setup(this, acc());
    acc().RecalcGeometry(1);
    const PropertyAccessor& a = acc();
    const Page& p = r.page;
    EXPECT_EQ(a.ResolutionX(), p.res[0]);
    EXPECT_EQ(a.ResolutionY(), p.res[1]);
    EXPECT_EQ(a.RenderDpiX(), p.dpi[0]);
    EXPECT_EQ(a.RenderDpiY(), p.dpi[1]);
    EXPECT_EQ(a.RenderExtentX(), p.extent[0]);
    EXPECT_EQ(a.RenderExtentY(), p.extent[1]);
    EXPECT_EQ(a.PaperWidthDots(), p.paper[0]);
    EXPECT_EQ(a.PaperHeightDots(), p.paper[1]);
    int32_t m[4], dm[4], b[4];
    a.Margins(m);
    a.DocMargins(dm);
    a.BindingAdd(b);
    EXPECT_EQ((std::array<int32_t, 4>{m[0], m[1], m[2], m[3]}),
              (std::array<int32_t, 4>{p.margins[0], p.margins[1], p.margins[2], p.margins[3]}));
    EXPECT_EQ(a.DocWidth(), p.doc[0]);
    EXPECT_EQ(a.DocHeight(), p.doc[1]);
    EXPECT_EQ((std::array<int32_t, 4>{dm[0], dm[1], dm[2], dm[3]}),
              (std::array<int32_t, 4>{p.doc_margins[0], p.doc_margins[1], p.doc_margins[2], p.doc_margins[3]}));
    EXPECT_EQ((std::array<int32_t, 4>{b[0], b[1], b[2], b[3]}),
              (std::array<int32_t, 4>{p.binding[0], p.binding[1], p.binding[2], p.binding[3]}));
    EXPECT_EQ(a.MarginShift(), p.shift);
    EXPECT_EQ(a.ScalePercent(), p.percent);
  }
}

TEST_F(PageGeometryTest, PosterResolutionSelectors) {
  // The 720 x 720 poster rule maps selectors 1, 0, 5, 7 and leaves the others at 720 dpi.
  struct Case {
    int16_t selector, mapped, res;
  };
  for (Case c : {Case{0, 3, 360}, {1, 4, 360}, {5, 2, 360}, {7, 8, 360}, {2, 2, 720}}) {
    SCOPED_TRACE(c.selector);
    ResetDevMode();
    auto& a = acc();
    a.StorePagesPerSheet(-1);
    a.StoreSettingId(1000);
    a.StoreSettingModeIndex(1);
    // The selector comes from the mode; this mode's is 0, so the rule is checked on the stored value.
    a.StorePrintQuality(720);
    a.StoreYResolution(720);
    a.StoreSettingResolutionMode(c.selector);
    a.StoreSettingId(1000);
    // Without the mode's selector (no device tables): the stored selector and resolution count.
    PropertyAccessor bare(dm_.data(), nullptr);
    bare.RecalcGeometry(1);
    EXPECT_EQ(bare.SettingResolutionMode(), c.mapped);
    EXPECT_EQ(bare.ResolutionX(), c.res);
  }
}

TEST_F(PageGeometryTest, PercentScalingIsNeverRecomputed) {
  auto& a = acc();
  a.StoreScaleFlags(9);
  for (int16_t p : {37, 100, 250}) {
    a.StoreScalePercent(p);
    a.RecalcGeometry(1);
    EXPECT_EQ(a.ScalePercent(), p);
    a.StorePagesPerSheet(3);
    a.RecalcGeometry(1);
    EXPECT_EQ(a.ScalePercent(), p);
    a.StorePagesPerSheet(1);
  }
}

// Equal margins of 10 and 30 (1/360 in) print 30 on both sides with a shift of 20; the paper without
// device data takes its size from the public fields.
TEST_F(PageGeometryTest, MarginRulesAndThePaperWithoutDeviceData) {
  uint8_t rec[88] = {};
  ASSERT_EQ(dd_->UserItem(12, rec, 0), 1);
  devdata::PutI32(rec, 2, 2100);
  devdata::PutI32(rec, 6, 2970);
  const int32_t margins[4] = {10, 40, 30, 50};
  for (int e = 0; e < 4; ++e) devdata::PutI32(rec, 10 + 4 * e, margins[e]);
  devdata::PutI16(rec, 42, 1);
  devdata::PutI16(rec, 54, 2);
  ASSERT_EQ(dd_->SetUserItem(11, rec, 0), 1);
  const int16_t one = 1;
  ASSERT_EQ(dd_->SetUserItem(9, &one, 0), 1);
  auto& a = acc();
  a.StoreMarginFlags(1);
  PaperMarginSet s = a.PaperMargins(768, 0);
  EXPECT_EQ(s.margins[0], 30);
  EXPECT_EQ(s.margins[2], 30);
  EXPECT_EQ(s.shift, 20);
  EXPECT_EQ(s.margins[1], 50);
  EXPECT_EQ(s.margins[3], 50);
  // Scaling with one page per sheet: the document paper has no margins.
  a.StoreScaleFlags(9);
  s = a.PaperMargins(9, 0);
  EXPECT_EQ(s.margins[0] + s.margins[1] + s.margins[2] + s.margins[3] + s.shift, 0);
  // 2100 x 2970 (0.1 mm): length on x (2970*360+127)/254 = 4209, width on y (2100*360+127)/254 = 2976.
  int32_t size[2], m[4];
  a.StoreRotate180(1);
  a.PaperWithoutDeviceData(size, m);
  EXPECT_EQ(size[0], 4209);
  EXPECT_EQ(size[1], 2976);
  EXPECT_EQ((std::array<int32_t, 4>{m[0], m[1], m[2], m[3]}), (std::array<int32_t, 4>{42, 198, 42, 198}));
}

TEST_F(PageGeometryTest, LargePagesAreScaledDown) {
  // A 44-inch user size fitted at 720 dpi: the drawn page would exceed 32767 dots.
  auto& a = acc();
  a.StorePaperSize(256);
  a.StorePaperIndex(kUserSize);
  a.StoreUserLength(11176);
  a.StoreOutputPaper(256);
  a.StoreScaleFlags(9);
  a.StoreScalePercent(100);
  a.RecalcGeometry(1);
  // 44 in at 720 dpi = 31680 dots: fits; at 200 % it does not.
  EXPECT_EQ(a.LargePageRule(), 0);
  a.StoreScalePercent(200);
  a.RecalcGeometry(1);
  ASSERT_GT(a.DocHeight(), 32767);
  const int h = a.DocHeight(), w = a.DocWidth();
  const int expected = std::min(200 * 32767 / h, 200 * 32767 / w);
  EXPECT_EQ(a.LargePageRule(), expected);
  EXPECT_EQ(a.ScalePercent(), expected);
  EXPECT_LE(a.DocHeight(), 32767);
}

}  // namespace
}  // namespace quillent::testing
