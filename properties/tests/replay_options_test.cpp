// Replay options over the sample model: each option's size, what a short
// buffer gets (nothing), the kinds, and the value for set-ups whose expected
// words are worked out by hand from the fields set.
#include <cstring>
#include <functional>
#include <vector>

#include "block_fixture.h"
#include "driver_items_link.h"
#include "placements.h"
#include "platform/testing.h"
#include "replay_options.h"
#include "installer.h"

namespace quillent::testing {
namespace {

constexpr uint8_t kCanary = 0xAB;

// One row of the option table. The set-up runs after Start, so a row names only what differs from
// the common page. The size must be four times the number of expected words; Check asserts this.
struct OptionCase {
  const char* name;
  int option;
  int kind;
  int size;  // the answer, and the bytes written
  std::function<void()> setup;
  std::vector<int32_t> words;  // expected value
  std::vector<int32_t> in = {};  // the buffer's words on entry (capability query)
};

class ReplayOptionsTest : public BlockTest {
 protected:
  // The page every case starts from: 5952 x 8418 dots at 720 dpi with
  // margins 42, 42, 42, 198: printable 5868 x 8178, portrait, one page.
  void Start() {
    ResetDevMode();
    // These ints are fields of the block beside the DEVMODE, so they are cleared one by one; a
    // back-side flag left by the previous case would change the margins in the next geometry.
    block().sheet_flag6 = block().sheet_flag7 = block().sheet_flag8 = 0;
    block().auto_rotated = block().config_result = 0;
    SetPage(720, 720, 5952, 8418, 42, 42, 42, 198);
    acc().StoreOrientation(1);
    acc().StorePagesPerSheet(1);
    acc().StoreRotate180(0);
    acc().StorePrintFlags(0);
    acc().StoreSettingFeatureBits(0);
    acc().StoreSettingColourMode(0);
    acc().StoreSettingColourModeSub(0);
    acc().StoreSettingValue48(0);
  }

  void Check(const OptionCase& c) {
    SCOPED_TRACE(c.name);
    Start();
    c.setup();
    // Size query: nothing written.
    EXPECT_EQ(Get(c.option, c.kind, nullptr, 0), c.size);
    // A buffer one byte short: the size, nothing written.
    std::vector<uint8_t> buf(static_cast<size_t>(c.size) + 16, kCanary);
    // Option 1000 reads its question from the buffer, so the input goes in before the copy for
    // comparison is made; the short call must leave these words alone too.
    if (!c.in.empty()) std::memcpy(buf.data(), c.in.data(), 4 * c.in.size());
    const std::vector<uint8_t> before = buf;
    EXPECT_EQ(Get(c.option, c.kind, buf.data(), c.size - 1), c.size);
    EXPECT_EQ(buf, before) << "short buffer written";
    // The whole value, and not a byte more.
    EXPECT_EQ(Get(c.option, c.kind, buf.data(), c.size), c.size);
    // Guards the loop below: with more words than the size allows it would read past the answer,
    // and with fewer it would leave part of the answer unchecked.
    ASSERT_EQ(static_cast<int>(c.words.size()) * 4, c.size);
    for (size_t i = 0; i < c.words.size(); ++i) {
      int32_t v;
      std::memcpy(&v, buf.data() + 4 * i, 4);
      EXPECT_EQ(v, c.words[i]) << "word " << i;
    }
    for (size_t i = static_cast<size_t>(c.size); i < buf.size(); ++i) ASSERT_EQ(buf[i], kCanary) << "byte " << i;
  }
};

TEST_F(ReplayOptionsTest, OptionTable) {
  auto A = [&]() -> PropertyAccessor& { return acc(); };
  // The sheet feeder's printable width (1/360 inch) and longest length
  // (0.1 mm) for the source limits of the extended geometry.
  int32_t feeder_width = 0, feeder_max[2] = {};
  ASSERT_TRUE(dd_->SourceItem(4, &feeder_width, sample::kSheetFeeder));
  ASSERT_TRUE(dd_->SourceItem(2, feeder_max, sample::kSheetFeeder));
  const int32_t limit_x = (static_cast<int16_t>(feeder_width & 0xFFFF) * 720 + 180) / 360;
  // The length is in tenths of a millimetre, 254 to the inch, and half the divisor is added to
  // round. A length of 2970 gives (2138400 + 127) / 254 = 8419 dots, where plain division would
  // stop at 8418.
  const int32_t limit_y = (720 * feeder_max[1] + 127) / 254;
  const auto none = [] {};

  // The columns are option, kind, size, set-up, expected words and, for option 1000, the words
  // going in. Values that could be confused are kept apart: three geometry rows use 1440 by 720
  // dpi so that an exchange of the two directions shows, and the capability rows put 99 in the
  // answer word so that even an answer of 0 must have been written.
  const OptionCase cases[] = {
      {"band type: colour, mode 0, sub-mode 5", 0, 1, 4, [&] { A().StoreSettingColourModeSub(5); }, {257}},
      {"band type: colour, mode 2", 0, 1, 4, [&] { A().StoreSettingColourMode(2); }, {257}},
      {"band type: colour, mode 1", 0, 1, 4, [&] { A().StoreSettingColourMode(1); }, {1}},
      {"band type: monochrome", 0, 1, 4, [&] { A().StoreColor(1); }, {2}},
      // Portrait, one page, tall: turn code 5.
      {"rotation: portrait", 1, 1, 4, none, {0}},
      // Landscape: turn code 4.
      {"rotation: landscape", 1, 1, 4, [&] { A().StoreOrientation(2); }, {2}},
      // Portrait turned half way: turn code 13.
      {"rotation: half turn", 1, 1, 4, [&] { A().StoreRotate180(1); }, {1}},
      {"geometry, standard", 2, 1, 32, [&] { A().StoreResolutionX(1440); },
       {1440, 720, 5868, 8178, 42, 42, 42, 198}},
      // Landscape on a tall sheet: a quarter turn exchanges every pair and
      // gives the margins from the top.
      {"geometry, quarter turn", 2, 1, 32, [&] { A().StoreResolutionX(1440); A().StoreOrientation(2); },
       {720, 1440, 8178, 5868, 42, 42, 198, 42}},
      // The back of a sheet: the first edge with a binding addition (top)
      // exchanges its margin with the opposite one.
      {"geometry, back side", 2, 1, 32,
       [&] {
         A().StoreResolutionX(1440);
         // The second entry is the top edge. With the back-side flag set, top 42 and bottom 198
         // change places, giving 42, 198, 42, 42; the 30 itself is not added to the margins
         // reported.
         const int32_t add[4] = {0, 30, 0, 0};
         A().StoreBindingAdd(add);
         block().sheet_flag6 = 1;
       },
       {1440, 720, 5868, 8178, 42, 198, 42, 42}},
      // Extensions at 720 dpi: e = 36254 / 508 = 71, a = 21727 / 254 = 85,
      // b = 36127 / 254 = 142; paper path 5.
      {"geometry, extended", 2, 2, 60, [&] { A().StorePrintFlags(0x4000); },
       {720, 720, 5868, 8178, 42, 42, 42, 198, limit_x, limit_y, 71, 85, 71, 142, 5}},
      {"pages per sheet", 3, 1, 4, [&] { A().StorePagesPerSheet(3); }, {4}},
      {"option bits", 5, 1, 4, [&] { A().StoreOptionBits(0x0103); }, {256}},
      {"copies", 7, 1, 4, [&] { A().StoreCopies(3); }, {3}},
      {"collate", 8, 1, 4, [&] { A().StoreCollate(1); }, {1}},
      {"source option", 9, 1, 4, [&] { A().StoreSourceOption(1); }, {1}},
      {"bidi bit 1", 10, 1, 4, [&] { A().StoreBidiFlags(0x7); }, {2}},
      {"bidi bit 2", 11, 1, 4, [&] { A().StoreBidiFlags(0x7); }, {4}},
      {"image correction by mode", 12, 1, 4, [&] { A().StoreSettingColourMode(2); }, {1}},
      {"image correction by flag", 12, 1, 4, [&] { A().StoreSettingValue48(1); }, {1}},
      {"image correction off", 12, 1, 4, none, {0}},
      {"photo correction, standard", 13, 1, 24,
       [&] {
         // This value and the last one come back without sign, 0xFFFE as 65534 and 0x8001 as
         // 32769, while option B keeps its -2. Option C is rescaled: 4 gives 15 here and 0 gives
         // -5 in the next row, which fits five times the value minus five.
         A().StoreSettingAdjust0(static_cast<int16_t>(0xFFFE));
         A().StoreSettingOptionA(3);
         A().StoreSettingOptionB(-2);
         A().StoreSettingOptionC(4);
         A().StoreSettingOptionFlag(1);
         A().StoreSettingValue46(static_cast<int16_t>(0x8001));
       },
       {65534, 3, -2, 15, 1, 32769}},
      {"photo correction, extended", 13, 2, 36,
       [&] {
         A().StoreSettingAdjust0(7);
         A().StoreSettingOptionA(3);
         A().StoreSettingOptionB(-2);
         A().StoreSettingOptionC(0);
         A().StoreSettingOptionFlag(0);
         A().StoreSettingValue46(9);
       },
       {7, 3, -2, -5, 0, 9, 1, 0, 0}},
      {"photo correction, automatic", 13, 2, 36,
       [&] {
         A().StoreSettingAdjust0(2);
         A().StoreSettingValue48(1);
       },
       {2, -1, -1, 2, 0, 0, 1, 1, 0}},
      {"watermark flags, standard", 14, 1, 4, [&] { A().StoreWatermarkOn(1); }, {1}},
      // The sample model's feature bit 9 is clear.
      {"watermark flags, extended", 14, 2, 8, [&] { A().StoreWatermarkOn(1); }, {1, 1}},
      {"continuous paper", 16, 1, 4, [&] { A().StorePrintFlags(0x1); }, {1}},
      {"flip: none", 17, 1, 4, none, {0}},
      {"flip: half turn", 17, 1, 4, [&] { A().StoreRotate180(1); }, {3}},
      {"flip: half turn, inverted", 17, 1, 4, [&] { A().StoreRotate180(1); A().StoreSettingFeatureBits(0x8); }, {2}},
      {"flip: inverted only", 17, 1, 4, [&] { A().StoreSettingFeatureBits(0x8); }, {1}},
      // Six inks; 2880 x 3960 dots doubled both ways: 6 x 5760 x 7920 / 8.
      {"page size in bytes", 19, 1, 4,
       [&] {
         SetPage(720, 720, 2880, 3960, 0, 0, 0, 0);
         // Mode 3 doubles 2880 to 5760 and 3960 to 7920, and six inks at one bit a dot give
         // 273715200 bits or 34214400 bytes.
         A().StoreSettingResolutionMode(3);
       },
       {34214400}},
      // 30000 x 30000 dots at mode 8: 6 x 240000 x 60000 / 8 is beyond 32 bits.
      {"page size beyond 4 GB", 19, 1, 4,
       [&] {
         SetPage(720, 720, 30000, 30000, 0, 0, 0, 0);
         // Mode 8 multiplies the width by eight and the height by two, which makes 10800000000
         // bytes, over the 4294967295 that 32 bits can hold. The answer is then -1, not the low
         // part of the product.
         A().StoreSettingResolutionMode(8);
       },
       {-1}},
      {"quarter turn: portrait", 22, 1, 4, none, {0}},
      {"quarter turn: landscape", 22, 1, 4, [&] { A().StoreOrientation(2); }, {1}},
      {"auto-rotated", 23, 1, 4, [&] { block().auto_rotated = 1; }, {1}},
      {"sheet paper", 24, 1, 4, none, {1}},
      {"sheet paper, continuous", 24, 1, 4, [&] { A().StorePrintFlags(0x1); }, {0}},
      {"paper identity", 25, 1, 16,
       [&] {
         A().StoreOutputPaper(-2);
         A().StorePaperSize(9);
         A().StoreDefaultSource(7);
         A().StoreMediaType(257);
       },
       {-2, 9, 7, 257}},
      {"paper identity, auto-rotated", 25, 1, 16,
       [&] {
         A().StoreOutputPaper(256);
         A().StorePaperSize(256);
         A().StoreDefaultSource(4);
         A().StoreMediaType(1);
         // The first two words now come from the block, 13 and 11, and the 256 stored twice above
         // is passed over; source and media still come from the DEVMODE.
         block().auto_rotated = 1;
         block().paper_before_rotation = 13;
         block().size_before_rotation = 11;
       },
       {13, 11, 4, 1}},
      {"two-sided", 26, 1, 4, [&] { A().StoreDuplex(2); }, {1}},
      {"two-sided folded", 26, 1, 4, [&] { A().StoreDuplex(3); A().StoreFolded(1); }, {3}},
      {"one-sided, folded bit", 26, 1, 4, [&] { A().StoreDuplex(1); A().StoreFolded(1); }, {0}},
      {"configuration result", 27, 1, 4, [&] { block().config_result = 7; }, {7}},
      {"raster library", 28, 1, 4, [&] { A().StoreSettingFlags66(0x21); }, {1}},
      {"capability of 6", 1000, 1, 8, none, {6, 1}, {6, 99}},
      {"capability of 4", 1000, 1, 8, none, {4, 2}, {4, 99}},
      {"capability of 14", 1000, 1, 8, none, {14, 2}, {14, 99}},
      {"capability of 28", 1000, 1, 8, none, {28, 0}, {28, 99}},
      {"capability of 46", 1000, 1, 8, none, {46, 0}, {46, 99}},
  };
  for (const OptionCase& c : cases) Check(c);
}

TEST_F(ReplayOptionsTest, OptionsNotServedWriteNothing) {
  Start();
  // Option 28 has a value in kind 1, yet kinds 0 and 2 get the same -1 as an unknown option.
  // Geometry differs and answers a size of 0, so a caller meets two forms of refusal.
  struct {
    int option, kind;
  } cases[] = {{6, 1}, {29, 1}, {999, 1}, {1001, 1}, {-1, 1}, {28, 2}, {28, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::vector<uint8_t> buf(64, kCanary);
    EXPECT_EQ(Get(c.option, c.kind, buf.data(), 64), -1);
    EXPECT_EQ(buf, std::vector<uint8_t>(64, kCanary));
  }
  // Geometry in a kind it has no form for: size 0, nothing written.
  std::vector<uint8_t> buf(64, kCanary);
  EXPECT_EQ(Get(2, 3, buf.data(), 64), 0);
  EXPECT_EQ(Get(2, 0, buf.data(), 64), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(64, kCanary));
}

// The rows fix which rule wins. Source 4 gives 3 even with 0x4000 set; 0x4000 gives 5 over 0x1;
// 0x1 gives 2 over 0x200. Adding 0x400 turns the 2 of 0x1 into 1, and over that 0x200 wins again
// with 4. With no rule the code is 0.
TEST_F(ReplayOptionsTest, PaperPathCodeTakesTheLastRuleThatApplies) {
  struct {
    uint16_t flags;
    int16_t source;
    int32_t code;
  } cases[] = {
      {0, 7, 0},          {0x1, 7, 2},          {0x1 | 0x400, 7, 1}, {0x2000, 7, 1},      {0x200, 7, 4},
      {0x200 | 0x1, 7, 2}, {0x200 | 0x1 | 0x400, 7, 4}, {0x4000 | 0x1, 7, 5}, {0x4000, 4, 3}, {0, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << std::hex << c.flags << " source " << std::dec << c.source);
    Start();
    acc().StorePrintFlags(c.flags);
    acc().StoreDefaultSource(c.source);
    int32_t g[15] = {};
    ASSERT_EQ(Get(2, 2, g, sizeof(g)), 60);
    EXPECT_EQ(g[14], c.code);
  }
}

// Layouts 1 to 4 double the count at each step: 1, 2, 4, 8. Layouts -1 to -4 are squares of one
// more than the number without its sign, returned as a negative count: -2 gives 3 x 3, so -9. The
// two rows with duplex 2 or 3 and the fold bit give 2 pages, though their layouts alone would give
// 4 and -9.
TEST_F(ReplayOptionsTest, PagesPerSheetFromTheLayoutWord) {
  struct {
    int16_t layout;
    int16_t duplex;
    uint8_t folded;
    int32_t pages;
  } cases[] = {
      {1, 1, 0, 1},   {2, 1, 0, 2},   {3, 1, 0, 4},   {4, 1, 0, 8},   {-1, 1, 0, -4}, {-2, 1, 0, -9},
      {-3, 1, 0, -16}, {-4, 1, 0, -25}, {0, 1, 0, 0},  {3, 2, 1, 2},   {-2, 3, 1, 2},  {3, 2, 0, 4},
      // Values no layout has: one page, never a shift or square that overflows.
      {5, 1, 0, 1},   {40, 1, 0, 1},  {32767, 1, 0, 1}, {-5, 1, 0, 1}, {-32768, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " duplex " << c.duplex);
    Start();
    acc().StorePagesPerSheet(c.layout);
    acc().StoreDuplex(c.duplex);
    acc().StoreFolded(c.folded);
    EXPECT_EQ(GetInt(3), c.pages);
    // The placements' size follows the page count.
    EXPECT_EQ(Get(4, 1, nullptr, 0), c.pages * 84);
    // A placement takes 84 bytes in kind 1 and 244 in kind 2, and the sign goes through: 8 pages
    // need 672 or 1952 bytes, layout -1 answers -336 or -976, and layout 0 answers 0.
    EXPECT_EQ(Get(4, 2, nullptr, 0), c.pages * 244);
  }
}

TEST_F(ReplayOptionsTest, PathsOfTheWatermarkFileAndLibraries) {
  Start();
  char windows[MAX_PATH] = {}, system[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string w = std::string(windows) + "\\", s = std::string(system) + "\\";
  struct {
    int option;
    std::string path;
  } cases[] = {{18, w + "OV650.wat"}, {20, s + "OV650OPT.dll"}, {21, s + "OV650UI.dll"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::vector<char> buf(300, 'x');
    EXPECT_EQ(Get(c.option, 1, nullptr, 0), 260);
    // The size asked for is 260 whatever the length of the path, so a buffer just long enough for
    // the text is still too short.
    EXPECT_EQ(Get(c.option, 1, buf.data(), 259), 260);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(Get(c.option, 1, buf.data(), 260), 260);
    EXPECT_EQ(std::string(buf.data()), c.path);
    EXPECT_EQ(buf[260], 'x');
  }
}

TEST_F(ReplayOptionsTest, LibraryPathIsEmptyWhenItsItemIsMissing) {
  Start();
  // A block whose items cannot be opened reads every item as missing.
  delete block().driver_items;
  block().driver_items = nullptr;
  char buf[260];
  std::memset(buf, 'x', sizeof(buf));
  // A missing item is not reported as an error: the answer is still 260, and only the empty string
  // tells.
  EXPECT_EQ(Get(20, 1, buf, 260), 260);
  EXPECT_STREQ(buf, "");
}

class SelectedWatermarkTest : public ReplayOptionsTest {
 protected:
  // The answer is four bytes of on flag plus 810 of the record. Eight bytes more are kept behind
  // it to catch an overrun and are cut off before the caller compares.
  std::vector<uint8_t> Option15() {
    std::vector<uint8_t> out(814 + 8, kCanary);
    EXPECT_EQ(Get(15, 1, out.data(), 814), 814);
    for (size_t i = 814; i < out.size(); ++i) EXPECT_EQ(out[i], kCanary);
    out.resize(814);
    return out;
  }
};

TEST_F(SelectedWatermarkTest, OnFlagAndTheRecordsFirst810Bytes) {
  Start();
  acc().StoreWatermarkIndex(1);
  acc().StoreWatermarkOn(1);
  const uint8_t* rec = dd_->watermarks()->Record(1);
  ASSERT_NE(rec, nullptr);
  const std::vector<uint8_t> out = Option15();
  EXPECT_EQ(devdata::GetI32(out.data(), 0), 1);
  EXPECT_EQ(std::memcmp(out.data() + 4, rec, 810), 0);
  // DRAFT's colour value 0x808080 is handed on for a colour job.
  EXPECT_EQ(out[280], 0x80);
  EXPECT_EQ(out[281], 0x80);
  EXPECT_EQ(out[282], 0x80);
}

TEST_F(SelectedWatermarkTest, MonochromeJobGetsNoColourBytes) {
  Start();
  acc().StoreColor(1);
  acc().StoreWatermarkIndex(1);
  const uint8_t* rec = dd_->watermarks()->Record(1);
  const std::vector<uint8_t> out = Option15();
  EXPECT_EQ(out[280], 0);
  EXPECT_EQ(out[281], 0);
  EXPECT_EQ(out[282], 0);
  // The two comparisons cover what lies around the three cleared bytes: 276 before them, and 810 -
  // 279 = 531 after them, the latter starting at 4 + 279 = 283.
  EXPECT_EQ(std::memcmp(out.data() + 4, rec, 276), 0);
  EXPECT_EQ(std::memcmp(out.data() + 283, rec + 279, 810 - 279), 0);
}

TEST_F(SelectedWatermarkTest, IndexOutsideTheListHandsOutNoWatermark) {
  for (int16_t index : {int16_t{-1}, int16_t{4 + 16}, int16_t{4000}, int16_t{-32768}}) {
    SCOPED_TRACE(index);
    Start();
    acc().StoreWatermarkIndex(index);
    acc().StoreWatermarkOn(1);
    const std::vector<uint8_t> out = Option15();
    // The flag is answered as 0 although 1 was stored, and the index comes back as -1 whatever was
    // stored; the rest of the form is zero, so nothing of a record gets out.
    EXPECT_EQ(devdata::GetI32(out.data(), 0), 0);
    EXPECT_EQ(devdata::GetI16(out.data(), 4), -1);
    for (size_t i = 6; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

TEST_F(ReplayOptionsTest, PosterPlacementSizeIsNegative) {
  Start();
  acc().StorePagesPerSheet(-2);
  EXPECT_EQ(Get(4, 1, nullptr, 0), -756);
  EXPECT_EQ(Get(4, 2, nullptr, 0), -9 * 244);
}

// --- Set_ReplayOption ----------------------------------------------------------

class SetReplayOptionTest : public ReplayOptionsTest {
 protected:
  // No length goes with the pointer, so the caller answers for its size: one int for the options
  // set through SetInt, 814 bytes for option 4.
  int Set(int option, const void* in) { return SetReplayOption(block(), acc(), option, in); }
  int SetInt(int option, int32_t v) { return Set(option, &v); }
};

TEST_F(SetReplayOptionTest, OptionBitsAndSheetInts) {
  Start();
  acc().StoreOptionBits(0x0100);
  // 3 is odd and sets 0x0001; the later 2 is even and clears it, although its second bit is set.
  // Option 1 works on 0x0002 instead. The 0x0100 stored at the start has to survive each step.
  EXPECT_EQ(SetInt(0, 3), 4);  // bit 0 of the value
  EXPECT_EQ(acc().OptionBits(), 0x0101);
  EXPECT_EQ(SetInt(1, 1), 4);
  EXPECT_EQ(acc().OptionBits(), 0x0103);
  EXPECT_EQ(SetInt(0, 2), 4);
  EXPECT_EQ(acc().OptionBits(), 0x0102);
  EXPECT_EQ(Set(1, nullptr), 4);
  EXPECT_EQ(acc().OptionBits(), 0x0102);

  EXPECT_EQ(SetInt(7, 2), 4);
  EXPECT_EQ(+block().sheet_flag7, 2);
  EXPECT_EQ(SetInt(8, 1), 4);
  EXPECT_EQ(+block().sheet_flag8, 1);
  EXPECT_EQ(Set(8, nullptr), 4);
  EXPECT_EQ(+block().sheet_flag8, 1);
}

TEST_F(SetReplayOptionTest, BackSideFlagOnlyForAKnownDuplexValue) {
  struct {
    int16_t duplex;
    int32_t expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}};
  // The answer is 4 in each row, so the caller does not learn that the flag was passed over for
  // duplex 0 or 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duplex);
    Start();
    acc().StoreDuplex(c.duplex);
    EXPECT_EQ(SetInt(6, 1), 4);
    EXPECT_EQ(+block().sheet_flag6, c.expected);
  }
}

TEST_F(SetReplayOptionTest, OptionsNotServed) {
  Start();
  for (int option : {3, 5, 9, 15, 1000, -1}) EXPECT_EQ(SetInt(option, 1), -1) << option;
}

TEST_F(SetReplayOptionTest, MonochromeConversion) {
  // Refused: option bit 10, a colour mode other than 0, an auto-rotated block.
  const std::function<void()> refusals[] = {
      [&] { acc().StoreOptionBits(0x400); },
      [&] { acc().StoreSettingColourMode(1); },
      [&] { block().auto_rotated = 1; },
  };
  for (const auto& refuse : refusals) {
    Start();
    refuse();
    // Taken after the refusing condition is in place, so a difference could only come from the
    // call.
    const Bytes before = Snapshot();
    EXPECT_EQ(SetInt(2, 1), -1);
    EXPECT_EQ(Snapshot(), before);
  }
  // Already monochrome: 4 and no change.
  Start();
  acc().StoreColor(1);
  const Bytes mono = Snapshot();
  EXPECT_EQ(SetInt(2, 1), 4);
  EXPECT_EQ(Snapshot(), mono);
  // Colour: merged back as monochrome, custom settings in select mode 0.
  Start();
  // The conversion is reached only from a colour job, so the reset DEVMODE must be one.
  ASSERT_EQ(acc().Color(), 2);
  EXPECT_EQ(SetInt(2, 1), 4);
  EXPECT_EQ(acc().Color(), 1);
  EXPECT_EQ(acc().SettingId(), PropertyAccessor::kCustomSettings);
  EXPECT_EQ(acc().SelectMode(), 0);
}

class WriteWatermarkTest : public SetReplayOptionTest {
 protected:
  // The 814-byte form: on flag, then record `index` of the list with a new
  // name.
  std::vector<uint8_t> Form(int32_t on, int16_t index, const char* name) {
    std::vector<uint8_t> in(814, 0);
    devdata::PutI32(in.data(), 0, on);
    const uint8_t* rec = dd_->watermarks()->Record(index < 0 ? 0 : index);
    if (rec) std::memcpy(in.data() + 4, rec, 810);
    // Written after the record is copied in, because the copy would overwrite it; the same holds
    // for the picture kind, path and name below.
    devdata::PutI16(in.data(), 4, index);
    // A picture file, so that the placement can read its aspect.
    devdata::PutI32(in.data(), 4 + devdata::wat::kPictureKind, 0);
    devdata::PutText(in.data() + 4, devdata::wat::kPath, devdata::wat::kPathSize, "C:\\WINDOWS\\mark.bmp");
    // The field is zeroed first because only the letters are copied: a longer old name would
    // otherwise leave its tail behind the new one, and the zeros serve as terminator. The name
    // must be shorter than kNameSize.
    std::memset(in.data() + 4 + devdata::wat::kName, 0, devdata::wat::kNameSize);
    std::memcpy(in.data() + 4 + devdata::wat::kName, name, std::strlen(name));
    return in;
  }
  std::string NameInFile(int index) {
    // A new DeviceData reads the list again, so the name comes from the saved file and not from
    // the copy that dd_ holds in memory.
    DeviceData fresh(model_.printer.c_str(), model_.model.c_str(), 0);
    char name[33] = {};
    fresh.WatermarkItem(6, name, index);
    return name;
  }
};

TEST_F(WriteWatermarkTest, StoresTheRecordSelectsItAndSavesTheFile) {
  Start();
  // A 200 x 100 picture.
  Bytes bmp(14 + 40, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  // A bitmap without pixels: the info header starts at byte 14 with its own size, 40, followed by
  // the width at 18 and the height at 22.
  devdata::PutU32(bmp.data(), 14, 40);
  devdata::PutI32(bmp.data(), 18, 200);
  devdata::PutI32(bmp.data(), 22, 100);
  ASSERT_TRUE(modeldata::WriteWindowsFile("C:\\WINDOWS\\mark.bmp", bmp));
  const std::vector<uint8_t> in = Form(1, 2, "SECRET");
  EXPECT_EQ(Set(4, in.data()), 814);
  EXPECT_EQ(acc().WatermarkIndex(), 2);
  EXPECT_EQ(acc().WatermarkOn(), 1);
  EXPECT_EQ(NameInFile(2), "SECRET");
  EXPECT_EQ(std::memcmp(dd_->watermarks()->Record(2), in.data() + 4, 810), 0);

  // An on flag of 0 does not hold back the store: the record is still written and selected, and
  // only the mark is switched off.
  EXPECT_EQ(Set(4, Form(0, 3, "LATER").data()), 814);
  EXPECT_EQ(acc().WatermarkIndex(), 3);
  EXPECT_EQ(acc().WatermarkOn(), 0);
  EXPECT_EQ(NameInFile(3), "LATER");
}

TEST_F(WriteWatermarkTest, IndexOutsideTheListWritesNothingAndSwitchesOff) {
  for (int16_t index : {int16_t{-1}, int16_t{20}, int16_t{32767}}) {
    SCOPED_TRACE(index);
    Start();
    // Index 1 and the on state are set beforehand, so both effects show: the flag drops to 0 while
    // the selection stays at 1. The answer is still 814, as for a record that was stored.
    acc().StoreWatermarkIndex(1);
    acc().StoreWatermarkOn(1);
    const std::vector<uint8_t> before(dd_->watermarks()->Record(0), dd_->watermarks()->Record(0) + 816);
    EXPECT_EQ(Set(4, Form(1, index, "EVIL").data()), 814);
    EXPECT_EQ(acc().WatermarkOn(), 0);
    EXPECT_EQ(acc().WatermarkIndex(), 1);
    EXPECT_EQ(std::vector<uint8_t>(dd_->watermarks()->Record(0), dd_->watermarks()->Record(0) + 816), before);
    for (int i = 0; i < 4; ++i) EXPECT_NE(NameInFile(i), "EVIL");
  }
}

TEST_F(WriteWatermarkTest, FileThatCannotBeSavedIsReported) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs the platform layer's fault injection";
  Start();
  platform::testing::FailCall("WriteFile", ERROR_DISK_FULL);
  EXPECT_EQ(Set(4, Form(1, 2, "SECRET").data()), -1);
  // Cleared before the file is read again, so the look at the name does not run with the fault
  // armed.
  platform::testing::ClearFailures();
  EXPECT_NE(NameInFile(2), "SECRET");
}

TEST_F(SetReplayOptionTest, NullValueChangesNothing) {
  for (int option : {0, 2, 4, 6, 7}) {
    SCOPED_TRACE(option);
    Start();
    // With duplex 2 a back-side flag would be accepted, and the page from Start is a colour job
    // that option 2 would convert; unchanged values therefore show that a null is not taken for a
    // value.
    acc().StoreDuplex(2);
    const Bytes before = Snapshot();
    EXPECT_EQ(Set(option, nullptr), option == 4 ? 814 : 4);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(+block().sheet_flag6, 0);
    EXPECT_EQ(+block().sheet_flag7, 0);
  }
}

}  // namespace
}  // namespace quillent::testing
