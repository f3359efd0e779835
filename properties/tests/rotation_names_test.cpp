// The automatic rotation per paper and orientation, and the paper names from
// the sample model's user-interface resource library.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "auto_rotate.h"
#include "block_fixture.h"
#include "paper_names.h"
#include "printer_data.h"

namespace quillent::testing {
namespace {

// Checks how a page is turned automatically and how papers, sources and media are named. All tests
// work on a block and an accessor from the BlockTest fixture, and table rows reset the job's
// settings before they store their own values. DoAutoRotate changes the settings through the
// block, saves the ids from before the turn and returns whether it turned the page. The naming
// tests set the same saved ids by hand, because GetPaperString names the paper from before the
// turn once auto_rotated is set. A last fixture leaves the resource library out to see the lookup
// fail.
class AutoRotateTest : public BlockTest {
 protected:
  // A page of w x h dots at 720 dpi without margins, document the same,
  // drawn at 720 dpi; the two flags that ask for the rotation.
  void Page(int32_t w, int32_t h, int16_t orientation) {
    ResetDevMode();
    // Clears 28 bytes from auto_rotated on, so a result stored by an earlier case does not carry
    // over. This relies on seven int32 values lying next to each other from that field.
    std::memset(&block().auto_rotated, 0, 7 * sizeof(int32_t));
    SetPage(720, 720, w, h, 0, 0, 0, 0);
    acc().StoreRenderDpiX(720);
    acc().StoreRenderDpiY(720);
    acc().StoreDocWidth(w);
    acc().StoreDocHeight(h);
    const int32_t zero[4] = {};
    acc().StoreDocMargins(zero);
    acc().StoreOrientation(orientation);
    acc().StorePrintFlags(0x100 | 0x2000);
    acc().StoreSettingFeatureBits(0);
    acc().StoreRotate180(0);
    acc().StoreOutputPaper(9);
    acc().StorePaperSize(9);
    acc().StoreUserSizeUnit(1);
    // DoAutoRotate receives only the block, so it has to find the settings stored above through
    // this pointer.
    block().accessor = &acc();
  }
};

TEST_F(AutoRotateTest, LeftAsItIs) {
  // The sheet feeder prints 8.26 in wide: (720 x L + 180) / 360 dots.
  int32_t limit = 0;
  // Must stop the test on failure: with limit 0, longest would be 0 and the last row a page of
  // 4000 x 1, left alone for being wider than high and not for its length.
  ASSERT_TRUE(dd_->SourceItem(4, &limit, sample::kSheetFeeder));
  const int32_t longest = (720 * limit + 180) / 360;
  // Each row breaks one condition and meets the others, so the result 0 has a single cause. The
  // last row is just one dot over the limit.
  struct {
    const char* what;
    int32_t w, h;
    uint16_t flags;
  } cases[] = {
      {"not asked for", 4000, 5000, 0x100},
      {"asked without 0x100", 4000, 5000, 0x2000},
      {"wider than high", 5000, 4000, 0x2100},
      {"longer than the source prints across", 4000, longest + 1, 0x2100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page(c.w, c.h, 1);
    acc().StorePrintFlags(c.flags);
    // Taken after the last store, so a difference can only come from DoAutoRotate. A page that is
    // not turned must leave the settings exactly as they were.
    const Bytes before = Snapshot();
    EXPECT_EQ(DoAutoRotate(&block()), 0);
    EXPECT_EQ(Snapshot(), before);
    // The unary plus passes a temporary value; EXPECT_EQ binds references, which a packed field
    // would not allow.
    EXPECT_EQ(+block().paper_before_rotation, 0);
    EXPECT_EQ(+block().size_before_rotation, 0);
  }
}

TEST_F(AutoRotateTest, TurnedPerOrientationAndFeatureBit) {
  // 4000 x 5000 dots at 720 dpi: (360 + 5000 x 254) / 720 = 1764 and
  // (360 + 4000 x 254) / 720 = 1411 in 0.1 mm, exchanged at the end.
  struct {
    const char* what;
    int16_t orientation;
    uint16_t feature_bits;
    int16_t unit;
    int16_t new_orientation;
    // Portrait expects 0 and landscape 1; feature bit 3 (0x8) inverts this, so portrait with the
    // bit gives 1 and landscape with it gives 0.
    uint16_t rotate180;
    int16_t user_w, user_l;
  } cases[] = {
      {"portrait", 1, 0, 1, 2, 0, 1764, 1411},
      {"portrait, feature bit 3", 1, 0x8, 1, 2, 1, 1764, 1411},
      {"landscape", 2, 0, 1, 1, 1, 1764, 1411},
      {"landscape, feature bit 3", 2, 0x8, 1, 1, 0, 1764, 1411},
      // In 0.01 inch: (360 + 5000 x 100) / 720 = 694, (360 + 4000 x 100) / 720 = 556.
      {"portrait, inch unit", 1, 0, 2, 2, 0, 694, 556},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page(4000, 5000, c.orientation);
    acc().StoreSettingFeatureBits(c.feature_bits);
    acc().StoreUserSizeUnit(c.unit);
    // Two different ids, unlike the 9 and 9 from Page, so that exchanging the two saved values
    // would show.
    acc().StoreOutputPaper(13);
    acc().StorePaperSize(11);
    EXPECT_EQ(DoAutoRotate(&block()), 1);
    EXPECT_EQ(+block().paper_before_rotation, 13);
    EXPECT_EQ(+block().size_before_rotation, 11);
    // Both ids become 256, the user-defined size, since the turned page is described by its
    // measurements from here on.
    EXPECT_EQ(acc().PaperSize(), 256);
    EXPECT_EQ(acc().OutputPaper(), 256);
    EXPECT_EQ(acc().Orientation(), c.new_orientation);
    EXPECT_EQ(acc().Rotate180(), c.rotate180);
    // The paper's length and width stay in 0.1 mm in every row, also in the inch row, where the
    // user size reads 694 x 556.
    EXPECT_EQ(acc().PaperLength(), 1411);
    EXPECT_EQ(acc().PaperWidth(), 1764);
    EXPECT_EQ(acc().UserWidth(), c.user_w);
    EXPECT_EQ(acc().UserLength(), c.user_l);
  }
}

TEST_F(AutoRotateTest, MarginsTurnWithThePage) {
  // Four different margins on both quadruples. A page that is not turned
  // upside down keeps its margins until the quarter turn:
  // (left, top, right, bottom) := (bottom, left, top, right).
  Page(4000, 5000, 1);
  // All values differ within and between the quadruples, so a wrong order or a mix-up of paper and
  // document margins shows. The bottom margin 40 moves to the left: 10, 20, 30, 40 becomes 40, 10,
  // 20, 30.
  const int32_t out[4] = {10, 20, 30, 40}, doc[4] = {1, 2, 3, 4};
  acc().StoreMargins(out);
  acc().StoreDocMargins(doc);
  ASSERT_EQ(DoAutoRotate(&block()), 1);
  ASSERT_EQ(acc().Rotate180(), 0);
  int32_t m[4];
  acc().Margins(m);
  EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{40, 10, 20, 30}));
  acc().DocMargins(m);
  EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{4, 1, 2, 3}));

  // A page turned upside down as well: the half turn recomputes the page,
  // whose margins come from the user-defined size's extended margins (the
  // rotation asks for 0x2000): 10, 20, 30, 40 in 1/360 inch, 20, 40, 60, 80
  // dots at 720 dpi, stored upside down as (60, 80, 20, 40). Top and bottom
  // are exchanged, (60, 40, 20, 80), then the quarter turn gives
  // (80, 60, 40, 20), for the document's margins as for the paper's.
  Reinstall([](modeldata::ModelDescription& md) {
    for (auto& rec : md.tables[devdata::dat::kPapers]) {
      // Only the user-defined record matters, because the turned page takes id 256. The loop below
      // writes 10, 20, 30, 40 into its four consecutive int32 margins.
      if (devdata::GetI16(rec.data(), devdata::paper::kId) != devdata::paper::kUserDefined) continue;
      for (int e = 0; e < 4; ++e) devdata::PutI32(rec.data(), devdata::paper::kExtMargins + 4 * e, 10 * (e + 1));
    }
  });
  // The block keeps its own pointer to the device data; it is set again so that the rotation reads
  // the model changed by Reinstall.
  block().device_data = dd_.get();
  // The two ways to get the half turn: landscape without feature bit 3, and portrait with it.
  for (const auto& [orientation, feature_bits] : {std::pair<int16_t, uint16_t>{2, 0}, {1, 0x8}}) {
    SCOPED_TRACE(orientation);
    Page(4000, 5000, orientation);
    acc().StoreSettingFeatureBits(feature_bits);
    // These margins must not survive the half turn. If they were merely reordered, the results
    // would hold 10 to 40 and 1 to 4 instead of the recomputed 20 to 80.
    acc().StoreMargins(out);
    acc().StoreDocMargins(doc);
    ASSERT_EQ(DoAutoRotate(&block()), 1);
    ASSERT_EQ(acc().Rotate180(), 1);
    acc().Margins(m);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{80, 60, 40, 20}));
    acc().DocMargins(m);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{80, 60, 40, 20}));
  }
}

TEST_F(AutoRotateTest, OptionTwentyFiveReportsThePaperFromBefore) {
  Page(4000, 5000, 1);
  acc().StoreOutputPaper(13);
  acc().StorePaperSize(13);
  // The caller stores the result in auto_rotated before the options are read.
  block().auto_rotated = DoAutoRotate(&block());
  ASSERT_EQ(+block().auto_rotated, 1);
  int32_t id[4] = {};
  ASSERT_EQ(Get(25, 1, id, sizeof(id)), 16);
  // The current ids are 256 after the turn, so 13 can only come from the values saved before it.
  // The call fills four int32 (16 bytes), of which the first two are checked.
  EXPECT_EQ(id[0], 13);
  EXPECT_EQ(id[1], 13);
  EXPECT_EQ(GetInt(23), 1);
}

class PaperNamesTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    // The names come from this module, so it has to be installed before the first lookup.
    root_.InstallModule("OV650UI.so");
    Reset();
  }
  void Reset() {
    ResetDevMode();
    std::memset(&block().auto_rotated, 0, 7 * sizeof(int32_t));
  }
  // Returns the name, or a negative result as text such as "<-1>", so one string comparison covers
  // success and failure. The buffer is filled with 'x' to reveal writes at the capacity limit;
  // capacity must stay below 300, because the byte at that index is read.
  std::string Name(int type, int capacity = 260, int* result = nullptr) {
    std::vector<char> buf(300, 'x');
    const int n = GetPaperString(block(), acc(), type, buf.data(), capacity);
    if (result) *result = n;
    if (n < 0) return "<" + std::to_string(n) + ">";
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    EXPECT_EQ(buf[static_cast<size_t>(capacity)], 'x');
    return buf.data();
  }
};

TEST_F(PaperNamesTest, Types) {
  struct Case {
    const char* what;
    std::function<void(PropertyAccessor&, PropertyBlock&)> setup;
    // Types 0 and 4 name the job's paper, 1 and 5 the paper printed on, with 4 and 5 shortened; 3
    // names the media. Type 2 lists the sources and has its own test.
    int type;
    std::string name;
  };
  const Case cases[] = {
      {"job's paper", [](PropertyAccessor&, PropertyBlock&) {}, 0, "A4 210 x 297 mm"},
      {"job's paper, shortened", [](PropertyAccessor&, PropertyBlock&) {}, 4, "A4"},
      {"printed on: the job's paper", [](PropertyAccessor&, PropertyBlock&) {}, 1, "A4 210 x 297 mm"},
      {"printed on, auto-rotated",
       [](PropertyAccessor&, PropertyBlock& b) {
         // Without scaling the name follows size_before_rotation; with scaling, as two rows
         // further down, it follows paper_before_rotation.
         b.auto_rotated = 1;
         b.size_before_rotation = 11;
       },
       1, "A5 148 x 210 mm"},
      {"printed on, scaled to the output paper",
       [](PropertyAccessor& a, PropertyBlock&) {
         a.StoreScaleFlags(0x2);
         a.StoreOutputPaper(13);
       },
       5, "B5 (JIS)"},
      {"printed on, scaled, auto-rotated",
       [](PropertyAccessor& a, PropertyBlock& b) {
         a.StoreScaleFlags(0x8);
         b.auto_rotated = 1;
         b.paper_before_rotation = 257;
       },
       1, "Photo 4 x 6 in"},
      {"photo paper shortened", [](PropertyAccessor& a, PropertyBlock&) { a.StoreScaleFlags(0x2); a.StoreOutputPaper(257); },
       5, "Photo"},
      // Ids 768 to 780 keep their whole name.
      {"id 770 whole", [](PropertyAccessor& a, PropertyBlock&) { a.StorePaperSize(770); }, 4, "Custom 5 x 7"},
      {"an id without a name", [](PropertyAccessor& a, PropertyBlock&) { a.StorePaperSize(99); }, 0, ""},
      // Mode 1 names media 0, whose name number is 0.
      {"media", [](PropertyAccessor&, PropertyBlock&) {}, 3, "Plain paper"},
      {"another type", [](PropertyAccessor&, PropertyBlock&) {}, 6, "<-1>"},
      {"a negative type", [](PropertyAccessor&, PropertyBlock&) {}, -1, "<-1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset must come before setup, since a row stores only what differs from the defaults.
    Reset();
    c.setup(acc(), block());
    EXPECT_EQ(Name(c.type), c.name);
  }
}

TEST_F(PaperNamesTest, NameIsCutToTheCallersBuffer) {
  int n = 0;
  // Capacity counts the NUL: 5 leaves room for four characters, and the result is the shortened
  // length.
  EXPECT_EQ(Name(0, 5, &n), "A4 2");
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Name(0, 1, &n), "");
  std::vector<char> buf(8, 'x');
  // Capacity 0 returns the full length, 15 for "A4 210 x 297 mm", and writes nothing, not even a
  // NUL. The result is then no count of characters written.
  EXPECT_EQ(GetPaperString(block(), acc(), 0, buf.data(), 0), 15);
  EXPECT_EQ(buf, std::vector<char>(8, 'x'));
}

TEST_F(PaperNamesTest, SourceNames) {
  // Source name numbers 0, 1, 2; the roll paper (rule bit 0x8000) is an
  // optional source, listed only when the printer reports its optional
  // sources.
  Reinstall([](modeldata::ModelDescription& m) {
    for (int i = 0; i < 3; ++i)
      devdata::PutI16(m.tables[devdata::dat::kSources][static_cast<size_t>(i)].data(), devdata::source::kValue26,
                      static_cast<int16_t>(i));
  });
  block().device_data = dd_.get();
  Reset();
  // A null buffer asks only for the number of sources.
  EXPECT_EQ(GetPaperString(block(), acc(), 2, nullptr, 0), 2);
  std::vector<char> buf(100, 'x');
  EXPECT_EQ(GetPaperString(block(), acc(), 2, buf.data(), 100), 2);
  EXPECT_STREQ(buf.data(), "Sheet feeder");
  EXPECT_STREQ(buf.data() + 24, "Manual feed");
  EXPECT_EQ(buf[48], 'x');

  Bytes cache(112, 0);
  // The value 1 at offset 60 of this printer data makes the optional source count, so the next
  // listing grows from 2 to 3 names.
  devdata::PutI32(cache.data(), 60, 1);
  ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "OVCNF3Data", REG_BINARY, cache.data(), 112), ERROR_SUCCESS);
  std::fill(buf.begin(), buf.end(), 'x');
  EXPECT_EQ(GetPaperString(block(), acc(), 2, buf.data(), 100), 3);
  // At most 23 characters and a NUL in each 24-byte slot.
  EXPECT_STREQ(buf.data() + 48, "Roll paper (optional un");
  EXPECT_EQ(buf[72], 'x');
  // A buffer of two slots gets two names, and nothing past it.
  std::fill(buf.begin(), buf.end(), 'x');
  // Only whole slots are used: 71 / 24 = 2, one byte short of a third.
  EXPECT_EQ(GetPaperString(block(), acc(), 2, buf.data(), 71), 2);
  EXPECT_EQ(buf[48], 'x');
  // 23 / 24 = 0 slots gives -1, unlike the null buffer. The 'S' checked next is left from the
  // previous listing, so nothing was written.
  EXPECT_EQ(GetPaperString(block(), acc(), 2, buf.data(), 23), -1);
  EXPECT_EQ(buf[0], 'S');
}

// The name ends before the first space that has a digit right after it. "Envelope #10" stays whole
// because '#' precedes the digit, "X  5" keeps its first space, and "End " has no digit to cut at.
TEST_F(PaperNamesTest, ShorteningRule) {
  struct {
    const char* name;
    // Ids 767 and 781 lie just outside the range 768 to 780 that keeps the whole name.
    int id;
    const char* shortened;
  } cases[] = {
      {"Photo 4 x 6 in", 257, "Photo"}, {"Photo 4 x 6 in", 770, "Photo 4 x 6 in"}, {"Photo 4 x 6 in", 768, "Photo 4 x 6 in"},
      {"Photo 4 x 6 in", 780, "Photo 4 x 6 in"}, {"Photo 4 x 6 in", 767, "Photo"},
      {"Photo 4 x 6 in", 781, "Photo"}, {"Letter", 1, "Letter"},                    {"Envelope #10", 20, "Envelope #10"},
      {"A 4", 9, "A"},                  {"X  5", 9, "X "},                          {"Trailing 9", 9, "Trailing"},
      {"End ", 9, "End "},              {"", 9, ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.name);
    // Works in place, hence the writable copy of the literal.
    ShortenPaperName(buf, c.id);
    EXPECT_STREQ(buf, c.shortened) << c.name << " / " << c.id;
  }
}

// Installs no resource library, which PaperNamesTest does in its SetUp, so loading it fails here.
class PaperNamesWithoutLibraryTest : public BlockTest {};

TEST_F(PaperNamesWithoutLibraryTest, MissingLibraryShowsItsBox) {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string path = std::string(system) + "\\OV650UI.DLL";
  // Has to exist before the calls, so that it records their message boxes.
  platform::testing::ScopedMessageBoxCapture boxes;
  char buf[260];
  EXPECT_EQ(GetPaperString(block(), acc(), 0, buf, 260), -1);
  EXPECT_EQ(GetPaperString(block(), acc(), 5, buf, 260), -1);
  const auto shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Load Error");
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // error number after it open.
  EXPECT_EQ(shown[0].text.rfind(path + " Error Code # = ", 0), 0u) << shown[0].text;
  EXPECT_EQ(shown[0].type, MB_OK);
  EXPECT_EQ(shown[1].caption, "UI RC 32 DLL:Load Error");
  EXPECT_EQ(shown[1].text.rfind("_FILE_ " + path + " Error Code # = ", 0), 0u) << shown[1].text;
}

}  // namespace
}  // namespace quillent::testing
