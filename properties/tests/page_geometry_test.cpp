// The page in dots for papers, resolutions, orientations, margins, N-up,
// poster, fit, percent and two-sided layouts of the sample model, each
// against values worked out by hand from the geometry's formulas. Sample
// papers in 1/360 inch: A4 2976 x 4209, A5 2098 x 2976, Letter 3060 x 3960,
// margins 43, 43, 43, 198; the sheet feeder prints 2974 wide.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "accessor_fixture.h"
#include "installer.h"
#include "records/device_data.h"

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
      // Print flag 0x4000 (printing beyond the edges) at 360 dpi. Document A4 2976 x 4209 with sides
      // (2976 - (3047*4209 + 4322/2)/4322)/2 = (2976 - 2967)/2 = 4 and no top or bottom; output paper
      // 71 and 113 larger (3047 x 4322) without margins. Ad = 2968 x 4209, Ao = 3047 x 4322;
      // v = max((360*3047+1484)/2968 = 370, (360*4322+2104)/4209 = 370) = 370; extent (370*2968/360 = 3050,
      // 370*4209/360 = 4325); draw (370*2976/360 = 3058, 4325), left (370*4+180)/360 = 4, top 0,
      // right 3058-4-3050 = 4, bottom 0; percent (180+37000)/360 = 103.
      {"A4 beyond the edges",
       [](PageGeometryTest* t, PropertyAccessor& a) {
         t->UseMode(0);
         a.StorePrintFlags(0x4000);
       },
       {{360, 360}, {370, 370}, {3050, 4325}, {3047, 4322}, {0, 0, 0, 0}, {3058, 4325}, {4, 0, 4, 0}, 103}},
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

namespace quillent::testing {
namespace {

// Watermark pictures: a BMP file header and its information header.
Bytes Bitmap(uint32_t header_size, int32_t width, int32_t height) {
  Bytes b(14 + 40, 0);
  b[0] = 'B';
  b[1] = 'M';
  devdata::PutU32(b.data(), 14, header_size);
  if (header_size == 12) {
    devdata::PutU16(b.data(), 18, static_cast<uint16_t>(width));
    devdata::PutU16(b.data(), 20, static_cast<uint16_t>(height));
  } else {
    devdata::PutI32(b.data(), 18, width);
    devdata::PutI32(b.data(), 22, height);
  }
  return b;
}

class Watermarks : public SampleModelTest {
 protected:
  void SetUp() override {
    SampleModelTest::SetUp();
    // Watermark 0 as a picture file (the installation writes a new list only where none is).
    ASSERT_TRUE(DeleteFileA("C:\\WINDOWS\\OV650.wat"));
    Reinstall([](modeldata::ModelDescription& m) {
      devdata::PutI32(m.watermarks[0].data(), devdata::wat::kPictureKind, 0);
      devdata::PutText(m.watermarks[0].data(), devdata::wat::kPath, devdata::wat::kPathSize, "C:\\WINDOWS\\mark.bmp");
      devdata::PutI16(m.watermarks[0].data(), devdata::wat::kOn, 1);
    });
  }
  void WritePicture(const Bytes& b) {
    ASSERT_TRUE(modeldata::WriteWindowsFile("C:\\WINDOWS\\mark.bmp", b));
  }
  // A page area of w x h dots (no margins).
  void Area(int32_t w, int32_t h) {
    acc().StoreDocWidth(w);
    acc().StoreDocHeight(h);
    const int32_t zero[4] = {};
    acc().StoreDocMargins(zero);
  }
};

TEST_F(Watermarks, AspectOfThePicture) {
  struct Case {
    const char* what;
    Bytes file;
    bool ok;
    int16_t aspect;
  };
  Bytes short_file = Bitmap(40, 10, 10);
  short_file.resize(30);
  Bytes not_bmp = Bitmap(40, 10, 10);
  not_bmp[0] = 'X';
  for (const Case& c : {Case{"square", Bitmap(40, 300, 300), true, 100}, Case{"bottom-up 2:1", Bitmap(40, 200, -100), true, 200},
                        Case{"core header 1:2", Bitmap(12, 50, 100), true, 50},
                        Case{"no height", Bitmap(40, 50, 0), false, 0}, Case{"short file", short_file, false, 0},
                        Case{"not a bitmap", not_bmp, false, 0}}) {
    SCOPED_TRACE(c.what);
    WritePicture(c.file);
    auto& a = acc();
    a.StoreWatermarkIndex(0);
    a.StoreWatermarkOn(1);
    a.StoreWatermarkAspectValue(0);
    EXPECT_EQ(a.WatermarkAspect(), c.ok);
    EXPECT_EQ(a.WatermarkOn(), c.ok ? 1 : 0);
    EXPECT_EQ(a.WatermarkAspectValue(), c.aspect);
  }
  // A picture of the user-interface library that is not there.
  acc().StoreWatermarkIndex(1);
  acc().StoreWatermarkOn(1);
  EXPECT_FALSE(acc().WatermarkAspect());
  EXPECT_EQ(acc().WatermarkOn(), 0);
}

TEST_F(Watermarks, Placement) {
  WritePicture(Bitmap(40, 300, 300));
  auto& a = acc();
  a.StoreWatermarkIndex(0);
  a.StoreWatermarkOn(1);
  // Size 50 on a square picture, portrait area 8 x 10 in (2880 x 3600 dots): P = 3600, Q = 2880;
  // a = 100 is not below Q*100/P = 80: w = 5000, h = (5000*2880/3600)*100/100 = 4000; d = 5000, e = 6000.
  Area(2880, 3600);
  a.StoreWatermarkSize(50);
  struct Case {
    int16_t position;
    std::array<int32_t, 4> rect;
  };
  const int32_t current[4] = {1000, 1000, 3000, 3000};
  for (Case c : {Case{1, {0, 0, 5000, 4000}}, {2, {2500, 0, 7500, 4000}}, {3, {5000, 0, 10000, 4000}},
                 {4, {0, 3000, 5000, 7000}}, {5, {5000, 3000, 10000, 7000}}, {6, {0, 6000, 5000, 10000}},
                 {7, {2500, 6000, 7500, 10000}}, {8, {5000, 6000, 10000, 10000}},
                 // 9 keeps the centre (2000, 2000) of the current rectangle.
                 {9, {-500, 0, 4500, 4000}}, {0, {2500, 3000, 7500, 7000}}}) {
    SCOPED_TRACE(c.position);
    a.StoreWatermarkRect(current);
    a.StoreWatermarkPosition(c.position);
    a.PlaceWatermark();
    int32_t r[4];
    a.WatermarkRect(r);
    EXPECT_EQ((std::array<int32_t, 4>{r[0], r[1], r[2], r[3]}), c.rect);
  }
  // Size 40 on 1800 x 3600: Q*100/P = 50 <= 100: w = 4000, h = (4000*1800/3600)*100/100 = 2000.
  Area(1800, 3600);
  a.StoreWatermarkSize(40);
  a.StoreWatermarkPosition(5);
  a.PlaceWatermark();
  int32_t r[4];
  a.WatermarkRect(r);
  EXPECT_EQ((std::array<int32_t, 4>{r[0], r[1], r[2], r[3]}), (std::array<int32_t, 4>{6000, 4000, 10000, 6000}));
  // A 2:1 picture in landscape on 3600 x 2880: P = 3600, Q = 2880, a = 200 >= 80: w = 5000,
  // h = (5000*2880/3600)*100/200 = 2000.
  WritePicture(Bitmap(40, 200, 100));
  a.StoreOrientation(2);
  Area(3600, 2880);
  a.StoreWatermarkSize(50);
  a.StoreWatermarkPosition(1);
  a.PlaceWatermark();
  a.WatermarkRect(r);
  EXPECT_EQ((std::array<int32_t, 4>{r[0], r[1], r[2], r[3]}), (std::array<int32_t, 4>{0, 0, 5000, 2000}));
  // A page without area leaves the rectangle.
  Area(0, 0);
  a.StoreWatermarkPosition(8);
  a.PlaceWatermark();
  int32_t same[4];
  a.WatermarkRect(same);
  EXPECT_EQ(same[2], 5000);
}

TEST_F(Watermarks, Check) {
  auto& a = acc();
  struct Case {
    const char* what;
    int16_t index, on;
    int16_t on_after;
    bool selected;  // the record's fields were loaded
  };
  // The list holds 4 fixed watermarks and room for 16 (T = 4, B + C = 20).
  for (const Case& c : {Case{"off stays off", 2, 0, 0, false},
                        Case{"a listed watermark is selected again", 2, 1, 1, true},
                        Case{"the last listed one", 3, 1, 1, true},
                        Case{"the index at the count changes nothing", 4, 1, 1, false},
                        Case{"one beyond the count", 5, 1, 0, false}, Case{"beyond the room", 30, 1, 0, false},
                        Case{"negative", -1, 1, 0, false}}) {
    SCOPED_TRACE(c.what);
    a.StoreWatermarkIndex(c.index);
    a.StoreWatermarkOn(c.on);
    a.StoreWatermarkSize(77);
    a.StoreWatermarkPosition(9);
    a.CheckWatermark();
    EXPECT_EQ(a.WatermarkOn(), c.on_after);
    EXPECT_EQ(a.WatermarkIndex(), c.index);
    EXPECT_EQ(a.WatermarkSize(), c.selected ? 50 : 77) << "selecting loads the record's fields";
    EXPECT_EQ(a.WatermarkPosition(), c.selected ? 5 : 9);
  }
}

}  // namespace
}  // namespace quillent::testing
