// The job and page set-up records of the sample model, field by field
// against values worked out by hand from the set-up of each case.
#include <cstring>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "installer.h"
#include "platform/testing.h"
#include "printer_data.h"
#include "setup_structs.h"

namespace quillent::testing {
namespace {

// Fills job and page set-up records from a known DEVMODE and block state and compares the fields
// with hand-worked numbers. Start lays down the baseline, each case then changes a few values, and
// Job or Fill builds the record. The helpers that reinstall the model call Start themselves, so
// they must run before a case makes its own changes. Job records live on the stack, while page
// records go through CreateSetupStruct and DestroySetupStruct because they carry two separate
// buffers. The last tests cover that creation, destruction and failed allocation.
const HGLOBAL kAnyHandle = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(1));

class SetupRecordsTest : public BlockTest {
 protected:
  // Mode 1 ("Plain normal", 720 x 720, mode flags 0x82), A4 from the sheet
  // feeder: paper 5952 x 8418 dots, margins 40, 42, 60, 198 (printable
  // 5852 x 8178), colour, simplex, one page, two copies.
  void Start() {
    ResetDevMode();
    // Clears seven consecutive 32-bit fields beginning at auto_rotated, so this relies on their
    // being adjacent in the block. Without it the sheet state of one case would carry over into
    // the next.
    std::memset(&block().auto_rotated, 0, 7 * sizeof(int32_t));
    // The margins go in as left, top, right, bottom: 5952 - 40 - 60 = 5852 and 8418 - 42 - 198 =
    // 8178 give the printable area.
    SetPage(720, 720, 5952, 8418, 40, 42, 60, 198);
    PropertyAccessor& a = acc();
    a.StoreSettingModeIndex(1);
    a.StoreSettingModeOption(1);
    a.StoreSettingResolutionMode(0);
    a.StoreSettingFeatureBits(0);
    a.StoreSettingFeatureBits2(0);
    a.StoreSettingColourMode(0);
    a.StoreSettingColourModeSub(0);
    a.StoreSettingHalftone(3);
    a.StoreSettingGamma(0);
    // Method 2 would hand colour matching to the system and zero the page record's adjustments, so
    // the baseline uses 1.
    a.StoreICMMethod(1);
    a.StorePrintFlags(0);
    a.StoreMarginFlags(0);
    a.StoreOptionBits(0);
    a.StoreDuplex(1);
    a.StorePagesPerSheet(1);
    a.StoreRotate180(0);
    a.StoreOrientation(1);
    a.StoreCopies(2);
    a.StoreDefaultSource(7);
    a.StoreSourceIndex(sample::kSheetFeeder);
    a.StorePaperSize(9);
    a.StoreOutputPaper(9);
    a.StorePaperLength(2970);
    a.StoreMarginShift(0);
    const int32_t none[4] = {};
    a.StoreBindingAdd(none);
  }
  JobRecord Job() {
    JobRecord r;
    // The pattern makes a field that FillJobRecord leaves unwritten show up as 0x5A bytes.
    // Starting from zeros would hide it wherever the expected value is 0, as with the reserved
    // field.
    std::memset(&r, 0x5A, sizeof(r));
    FillJobRecord(block(), acc(), &r);
    return r;
  }
  // The media record of mode 1 (media 0): its code and flags.
  void SetMedia(int16_t code, int16_t flags) {
    // The record is edited in the model description, before the installation that DeviceData reads
    // from.
    Reinstall([&](modeldata::ModelDescription& m) {
      devdata::PutI16(m.tables[devdata::dat::kMedia][0].data(), devdata::media::kValue2, code);
      devdata::PutI16(m.tables[devdata::dat::kMedia][0].data(), devdata::media::kValue6, flags);
    });
    // The block holds a plain pointer to the device data, so it has to be set again from dd_ after
    // the reinstall. Start comes last, which means callers apply their own fields after this
    // helper.
    block().device_data = dd_.get();
    Start();
  }
  // The default flags are those mode 1 has in the baseline, so a caller that passes only the ink
  // word leaves the mode as it was.
  void SetInkWord(uint16_t word, uint32_t mode1_flags = 0x82) {
    Reinstall([&](modeldata::ModelDescription& m) {
      m.value6 = word;
      devdata::PutU32(m.tables[devdata::dat::kModes][1].data(), devdata::mode::kFlags, mode1_flags);
    });
    block().device_data = dd_.get();
    Start();
  }
  // The printer's cached configuration reply.
  void WriteCache(const Bytes& cache) {
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
    ASSERT_EQ(WritePrinterData(model_.printer.c_str(), "OVCNF3Data", REG_BINARY, cache.data(),
                               static_cast<DWORD>(cache.size())),
              ERROR_SUCCESS);
  }
};

TEST_F(SetupRecordsTest, JobRecordOfAPlainSheet) {
  Start();
  const JobRecord r = Job();
  // The unary plus makes a temporary copy of the field. The test macros take their arguments by
  // reference, and a reference cannot bind to a field of a packed struct.
  EXPECT_EQ(+r.version, 1);
  EXPECT_EQ(+r.pixel_kind, 2);
  EXPECT_EQ(+r.print_kind, 0);  // mode option 1
  EXPECT_EQ(+r.resolution_x, 720);
  EXPECT_EQ(+r.resolution_y, 720);
  EXPECT_EQ(+r.output_resolution_x, 720);
  EXPECT_EQ(+r.output_resolution_y, 720);
  EXPECT_EQ(+r.paper_width, 5952);
  EXPECT_EQ(+r.paper_height, 8418);
  EXPECT_EQ(+r.printable_width, 5852);
  EXPECT_EQ(+r.printable_height, 8178);
  EXPECT_EQ(+r.printable_width2, 5852);
  EXPECT_EQ(+r.printable_height_full, 8178);
  EXPECT_EQ(+r.left_offset, 0);
  // Without margin flag 0x2 this is the top margin as it stands; the next test sets the flag and
  // gets 84 from the same 42.
  EXPECT_EQ(+r.top_offset, 42);
  EXPECT_EQ(+r.bits_per_dot, 1);
  EXPECT_EQ(+r.copies, 2);
  EXPECT_EQ(+r.option_bits, 0);
  EXPECT_EQ(+r.job_flags, 0);
  EXPECT_EQ(+r.reserved, 0);
  EXPECT_EQ(+r.paper_source, 7);
  EXPECT_EQ(+r.paper_id, 9);
  // The ink word 0x0006 has no 0x400: no configuration value.
  EXPECT_EQ(+r.config_value, -1);
}

TEST_F(SetupRecordsTest, JobRecordOfTheBackOfATwoSidedSheetWithExtensions) {
  Start();
  PropertyAccessor& a = acc();
  // Print flags, margin flags, duplex and sheet flags are all set together here, so the expected
  // values below are sums of several separate effects.
  a.StorePrintFlags(0x4000 | 0x1);
  a.StoreMarginFlags(0x2);
  a.StoreDuplex(2);
  a.StoreBindingEdge(2);
  const int32_t add[4] = {30, 0, 0, 0};
  a.StoreBindingAdd(add);
  a.StoreMarginShift(5);
  a.StoreOptionBits(0x5);
  block().sheet_flag6 = 1;
  block().sheet_flag7 = 3;
  const JobRecord r = Job();
  // X = (720 * 50 + 127) / 254 = 142, Y = (720 * 80 + 127) / 254 = 227.
  EXPECT_EQ(+r.paper_width, 5952 - 142);
  // Adding 127, half of 254, rounds to the nearest dot: 57727 / 254 = 227.3, so 227 dots come off
  // and 8191 remain.
  EXPECT_EQ(+r.paper_height, 8418 - 227);
  // Only the paper width loses the 142 dots; both printable widths stay at their full value.
  EXPECT_EQ(+r.printable_width, 5852);
  EXPECT_EQ(+r.printable_width2, 5852);
  // (720 * 156 + 180) / 360 = 312, then Y.
  EXPECT_EQ(+r.printable_height, 8178 - 312 - 227);
  // This field keeps the height before any reduction, while printable_height drops to 7639.
  EXPECT_EQ(+r.printable_height_full, 8178);
  // Back side: right margin + left addition - left margin + shift.
  EXPECT_EQ(+r.left_offset, 60 + 30 - 40 + 5);
  // (720 * 42 + 180) / 360 = 84.
  EXPECT_EQ(+r.top_offset, 84);
  // 0x1, 0x10010, option bits 0 and 2 (0x2, 0x8), margin flag (0x10), the
  // back side turned (portrait, binding edge 2: 0x180), two-sided 0x1000,
  // 0x200, 0x2000, 0x4000, 0x8000.
  EXPECT_EQ(+r.job_flags, 0x1 | 0x10010 | 0x2 | 0x8 | 0x180 | 0x1000 | 0x200 | 0x2000 | 0x4000 | 0x8000);
}

TEST_F(SetupRecordsTest, PrintableHeightOfPaper269IsNotReduced) {
  Start();
  acc().StoreMarginFlags(0x2);
  // The margin flag stays set throughout, so the paper id alone decides whether the 312 dots come
  // off. Print flags are 0 here, which is why the 227 dots of the previous test do not appear.
  acc().StorePaperSize(269);
  EXPECT_EQ(+Job().printable_height, 8178);
  acc().StorePaperSize(9);
  EXPECT_EQ(+Job().printable_height, 8178 - 312);
}

TEST_F(SetupRecordsTest, UserSizeNarrowing) {
  // H = 142, T = (720 * 42 + 180) / 360 = 84. Letter is 3060 / 360 inch:
  // 6120 dots. A printable width of 6212 is within T of 6120 + 142.
  struct {
    const char* what;
    int32_t paper_w, printable_w, expected_paper, expected_printable;
  } cases[] = {
      {"no paper near", 5952, 5852, 5952 - 142 - 155, 5852 - 155},
      {"Letter matches", 6312, 6212, 6312 - 142, 6212},
      {"Letter at the edge of the tolerance", 6446, 6346, 6446 - 142, 6346},
      {"Letter just outside", 6447, 6347, 6447 - 142 - 155, 6347 - 155},
  };
  // Worked through, the tolerance is inclusive: 6346 - (6120 + 142) = 84 equals T and counts as
  // Letter, while 6347 gives 85 and loses a further 155 dots from both widths.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    // Only the paper width is stored. The printable width follows from the side margins, for
    // example 6446 - 40 - 60 = 6346.
    acc().StorePaperWidthDots(c.paper_w);
    acc().StorePrintFlags(0x200);
    acc().StorePaperSize(256);
    const JobRecord r = Job();
    EXPECT_EQ(+r.paper_width, c.expected_paper);
    EXPECT_EQ(+r.printable_width, c.expected_printable);
    EXPECT_EQ(+r.printable_width2, c.expected_printable);
    EXPECT_EQ(+r.job_flags, 0x400);
  }
  // Not a user size: nothing narrowed.
  Start();
  // The flag is set but the paper is still 9, so the flag alone does not narrow; the cases above
  // had paper 256 as well.
  acc().StorePrintFlags(0x200);
  EXPECT_EQ(+Job().printable_width, 5852);
}

TEST_F(SetupRecordsTest, PaperIdForThePrinter) {
  struct {
    int16_t output_paper, length;
    int32_t id;
  } cases[] = {{9, 2970, 9}, {800, 2970, 256}, {800, 1500, 768}, {768, 1000, 768},
               {868, 1600, 256}, {869, 1000, 869}, {256, 1501, 256}, {256, 1400, 768}};
  // The length picks the id for user sizes: 1500 still gives 768 and 1501 gives 256. Output papers
  // 800 and 868 follow that rule, while 9 and 869 pass through unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output_paper);
    Start();
    acc().StoreOutputPaper(c.output_paper);
    acc().StorePaperLength(c.length);
    EXPECT_EQ(+Job().paper_id, c.id);
  }
}

TEST_F(SetupRecordsTest, MediaCode) {
  struct {
    int16_t code, flags;
    int16_t output_paper;
    uint16_t print_flags;
    int32_t media;
  } cases[] = {
      {5, 0x3, 263, 0x1, 5},    // other codes pass unchanged
      {2, 0x0, 263, 0x1, 2},
      {2, 0x2, 263, 0x0, 15},   // roll paper ids
      {2, 0x2, 264, 0x0, 15},
      {2, 0x2, 9, 0x0, 2},
      {2, 0x1, 9, 0x1, 9},      // continuous paper
      {2, 0x3, 263, 0x1, 9},
      {2, 0x1, 9, 0x0, 2},      // 5952 + 8418 is not above 24 x 720
  };
  // Only code 2 is ever replaced. Media flag 0x2 with a roll paper id gives 15, and media flag 0x1
  // with print flag 0x1 gives 9; when both apply, as in the case with flags 0x3, 9 wins.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.flags << " " << c.output_paper << " " << c.print_flags);
    // SetMedia has to come first because it ends in Start, which would overwrite the output paper
    // and print flags stored below.
    SetMedia(c.code, c.flags);
    acc().StoreOutputPaper(c.output_paper);
    acc().StorePrintFlags(c.print_flags);
    EXPECT_EQ(+Job().media_code, c.media);
  }
  // A large sheet: 12000 + 6000 > 24 x 720.
  SetMedia(2, 0x1);
  // Print flag 0x1 is clear after SetMedia, so the size alone must trigger the replacement: 18000
  // is above 17280, where the baseline sheet's 14370 was not.
  acc().StorePaperWidthDots(12000);
  acc().StorePaperHeightDots(6000);
  EXPECT_EQ(+Job().media_code, 9);
}

TEST_F(SetupRecordsTest, PrintKindAndOptionBits) {
  struct {
    int16_t mode_option;
    int32_t kind;
  } kinds[] = {{1, 0}, {3, 2}, {6, 3}, {7, 4}, {2, 1}, {0, 1}, {-1, 1}};
  // Mode options 1, 3, 6 and 7 have their own print kinds; the others tried, 0 and -1 among them,
  // fall back to kind 1.
  for (const auto& k : kinds) {
    Start();
    acc().StoreSettingModeOption(k.mode_option);
    EXPECT_EQ(+Job().print_kind, k.kind) << k.mode_option;
  }
  Start();
  acc().StoreSettingFeatureBits(0xF);
  // The record's option bits come from the setting's feature bits and keep only the lowest three,
  // so 0xF becomes 0x7. The value given to StoreOptionBits goes into job_flags instead.
  EXPECT_EQ(+Job().option_bits, 0x7);
  acc().StoreColor(1);
  EXPECT_EQ(+Job().pixel_kind, 0);
}

TEST_F(SetupRecordsTest, ConfigurationValueFromTheCache) {
  // Ink word bit 0x400 makes the job record look at the cached reply; without it the value stays
  // -1 as in the plain sheet.
  SetInkWord(0x0400 | 0x6);
  Bytes cache(112, 0);
  // The 32-bit word at offset 64 says whether the 16-bit value at 68 counts. Clearing it below
  // gives -1 although 0x1234 is still there.
  devdata::PutI32(cache.data(), 64, 1);
  devdata::PutI16(cache.data(), 68, 0x1234);
  WriteCache(cache);
  EXPECT_EQ(+Job().config_value, 0x1234);
  devdata::PutI32(cache.data(), 64, 0);
  WriteCache(cache);
  // Nothing is reset between the writes, so the changed result shows that each fill reads the
  // cache again.
  EXPECT_EQ(+Job().config_value, -1);
  // A cached value of another size is not the configuration record.
  devdata::PutI32(cache.data(), 64, 1);
  // Cutting the reply to 100 bytes leaves offsets 64 to 69 intact, so the size alone causes the
  // -1.
  cache.resize(100);
  WriteCache(cache);
  EXPECT_EQ(+Job().config_value, -1);
}

// --- Page record ------------------------------------------------------------

class PageRecordTest : public SetupRecordsTest {
 protected:
  void SetAdjust(const int16_t v[6]) {
    // The six adjustments are consecutive 16-bit values inside the DEVMODE's setting part, written
    // straight into its bytes.
    for (int i = 0; i < 6; ++i)
      devdata::PutI16(acc().bytes(), devmode::Setting(devdata::setting::kAdjust) + 2 * static_cast<size_t>(i), v[i]);
  }
  // A fresh record through CreateSetupStruct, filled.
  PageRecord* Fill() {
    // Each call destroys the previous record, so a pointer from an earlier Fill must not be used
    // after the next one. The new record starts with both buffers allocated, and filling it
    // releases those that do not apply.
    if (record_) DestroySetupStruct(kAnyHandle, kStructPage, record_);
    record_ = static_cast<PageRecord*>(CreateSetupStruct(kAnyHandle, kStructPage));
    EXPECT_NE(record_, nullptr);
    FillPageRecord(block(), acc(), record_);
    return record_;
  }
  // The record goes before the base fixture is torn down, and a failed destroy counts as a test
  // failure.
  void TearDown() override {
    if (record_) {
      EXPECT_EQ(DestroySetupStruct(kAnyHandle, kStructPage, record_), 1);
    }
    record_ = nullptr;
    SetupRecordsTest::TearDown();
  }
  PageRecord* record_ = nullptr;
};

TEST_F(PageRecordTest, ColourSetUp) {
  // The six values all differ, so two adjustments stored in the wrong order would show.
  const int16_t adjust[6] = {10, -20, 30, -40, 50, -60};
  struct Case {
    const char* what;
    std::function<void(PropertyAccessor&)> setup;
    int32_t colour_mode, gamma;
    int32_t adjust[6];
  };
  // System colour matching and colour modes 2 to 4 zero all six adjustments; monochrome and
  // sub-mode 3 keep just the first two. Where tested, print flag 0x8000 turns colour mode 0 into 5
  // and 10 into 11. Gamma is 150 unless the setting has its own, except 220 in mode 3.
  const Case cases[] = {
      {"colour, mode 0, sub-mode 0", [](PropertyAccessor&) {}, 10, 150, {10, -20, 30, -40, 50, -60}},
      {"own gamma", [](PropertyAccessor& a) { a.StoreSettingGamma(200); }, 10, 200, {10, -20, 30, -40, 50, -60}},
      {"sub-mode 3", [](PropertyAccessor& a) { a.StoreSettingColourModeSub(3); }, 4, 150, {10, -20, 0, 0, 0, 0}},
      {"sub-mode 5", [](PropertyAccessor& a) { a.StoreSettingColourModeSub(5); }, 11, 150, {10, -20, 30, -40, 50, -60}},
      {"sub-mode 1", [](PropertyAccessor& a) { a.StoreSettingColourModeSub(1); }, 0, 150, {10, -20, 30, -40, 50, -60}},
      {"sub-mode 2", [](PropertyAccessor& a) { a.StoreSettingColourModeSub(2); }, 2, 150, {10, -20, 30, -40, 50, -60}},
      {"sub-mode 7", [](PropertyAccessor& a) { a.StoreSettingColourModeSub(7); }, 5, 150, {10, -20, 30, -40, 50, -60}},
      {"monochrome", [](PropertyAccessor& a) { a.StoreColor(1); }, 0, 150, {10, -20, 0, 0, 0, 0}},
      {"monochrome, flag 0x8000", [](PropertyAccessor& a) { a.StoreColor(1); a.StorePrintFlags(0x8000); }, 5, 150,
       {10, -20, 0, 0, 0, 0}},
      {"colour matching by the system", [](PropertyAccessor& a) { a.StoreICMMethod(2); }, 0, 150, {}},
      {"colour matching by the system, flag 0x8000",
       [](PropertyAccessor& a) { a.StoreICMMethod(2); a.StorePrintFlags(0x8000); }, 5, 150, {}},
      {"mode 2", [](PropertyAccessor& a) { a.StoreSettingColourMode(2); }, 10, 150, {}},
      {"mode 2, flag 0x8000", [](PropertyAccessor& a) { a.StoreSettingColourMode(2); a.StorePrintFlags(0x8000); },
       11, 150, {}},
      {"mode 3", [](PropertyAccessor& a) { a.StoreSettingColourMode(3); }, 0, 220, {}},
      {"mode 4", [](PropertyAccessor& a) { a.StoreSettingColourMode(4); }, 4, 150, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    SetAdjust(adjust);
    // The case's change must follow Start and SetAdjust, which would otherwise overwrite it.
    c.setup(acc());
    const PageRecord* r = Fill();
    EXPECT_EQ(+r->version, 1);
    EXPECT_EQ(+r->colour_mode, c.colour_mode);
    EXPECT_EQ(+r->gamma, c.gamma);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(+r->adjust[i], c.adjust[i]) << "adjustment " << i + 1;
    EXPECT_EQ(+r->reserved, 0);
    EXPECT_EQ(+r->quarter_turn, 0);
    EXPECT_EQ(+r->halftone_kind, 1);  // key 3
  }
}

TEST_F(PageRecordTest, HalftoneKindAndQuarterTurn) {
  // Pairs of stored key and resulting kind. The mapping is not in order, and -1, which is no valid
  // key, gives the same kind as key 3.
  const int16_t keys[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {-1, 1}};
  for (const auto& k : keys) {
    Start();
    acc().StoreSettingHalftone(k[0]);
    EXPECT_EQ(+Fill()->halftone_kind, k[1]) << k[0];
  }
  Start();
  acc().StoreOrientation(2);
  EXPECT_EQ(+Fill()->quarter_turn, 1);
}

TEST_F(PageRecordTest, NoInkCommandWithoutInkBit) {
  Start();
  const PageRecord* r = Fill();
  // CreateSetupStruct allocates this buffer, so a null here means that the fill released it: the
  // sample's ink word 0x0006 lacks bit 0x100.
  EXPECT_EQ(+r->ink_command, nullptr);
}

TEST_F(PageRecordTest, InkCommand) {
  struct Case {
    const char* what;
    uint16_t ink_word;
    uint32_t mode_flags;
    int cache;  // 0 none, 1 ink-valid cache, 2 cache with the valid flag clear
    std::vector<uint8_t> bytes;
  };
  // Builds the expected 32 bytes: three letters, a code, one byte per ink, then 0xFE and 0xFF,
  // with zeros to the end. Four inks take 4 + 4 + 2 = 10 bytes, and fifteen take 21.
  auto cw = [](uint8_t code, const std::vector<uint8_t>& inks) {
    std::vector<uint8_t> b(32, 0);
    b[0] = 'C';
    b[1] = 'W';
    b[2] = ':';
    b[3] = code;
    size_t at = 4;
    for (uint8_t ink : inks) b[at++] = ink;
    b[at++] = 0xFE;
    b[at] = 0xFF;
    return b;
  };
  // The low digit of the ink word is the ink count, so 0x0106 asks for six. Counts 4, 6 and 7 have
  // codes 2, 3 and 4; the other counts tried, 5 and 15, use code 1. An ink without a usable cache
  // entry gets 0x32.
  const Case cases[] = {
      {"four inks, no cache", 0x0104, 0x82, 0, cw(2, {0x32, 0x32, 0x32, 0x32})},
      {"six inks", 0x0106, 0x82, 0, cw(3, std::vector<uint8_t>(6, 0x32))},
      {"seven inks", 0x0107, 0x82, 0, cw(4, std::vector<uint8_t>(7, 0x32))},
      {"five inks", 0x0105, 0x82, 0, cw(1, std::vector<uint8_t>(5, 0x32))},
      {"four inks from the cache", 0x0104, 0x82, 1, cw(2, {0x10, 0x11, 0x12, 0x13})},
      {"cache not valid", 0x0104, 0x82, 2, cw(2, {0x32, 0x32, 0x32, 0x32})},
      // The second list needs ink word bit 0x4000 and mode flag 22.
      {"second list", 0x4104, 0x82 | (1u << 22), 1, cw(2, {0x40, 0x41, 0x42, 0x43})},
      {"second list without the mode flag", 0x4104, 0x82, 1, cw(2, {0x10, 0x11, 0x12, 0x13})},
      // The cache's lists hold ten inks: the rest keep the default.
      {"fifteen inks", 0x010F, 0x82, 1,
       cw(1, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x32, 0x32, 0x32, 0x32, 0x32})},
      {"fifteen inks, second list", 0x410F, 0x82 | (1u << 22), 1,
       cw(1, {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x32, 0x32, 0x32, 0x32, 0x32})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetInkWord(c.ink_word, c.mode_flags);
    if (c.cache) {
      // The 0xEE filling makes a read from the wrong offset visible in the command.
      Bytes cache(112, 0xEE);
      devdata::PutI32(cache.data(), 0, c.cache == 1 ? 1 : 0);
      for (int k = 0; k < 10; ++k) {
        // The two lists start at offsets 8 and 72, and the second ends exactly at byte 112. The
        // high part 0x7700 checks that just the low byte is used: 0x7710 appears as 0x10.
        devdata::PutI32(cache.data(), 8 + 4 * static_cast<size_t>(k), 0x7700 + 0x10 + k);
        devdata::PutI32(cache.data(), 72 + 4 * static_cast<size_t>(k), 0x7700 + 0x40 + k);
      }
      WriteCache(cache);
    }
    const PageRecord* r = Fill();
    // This must stop the test on null, since the next line reads 32 bytes through the pointer.
    ASSERT_NE(+r->ink_command, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r->ink_command, r->ink_command + 32), c.bytes);
  }
}

TEST_F(PageRecordTest, CalibrationKeyOnlyWhenItExists) {
  Start();
  EXPECT_EQ(+Fill()->calibration_key, nullptr);
  const char kKey[] = "SOFTWARE\\ORVIK\\PRINTER\\ZRC\\IJ650\\XXXXXXXXXXXXXXXXXX";
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kKey, &h), ERROR_SUCCESS);
  // Closing the handle does not remove the key, so the second Fill finds it and keeps its path in
  // the record.
  RegCloseKey(h);
  const PageRecord* r = Fill();
  ASSERT_NE(+r->calibration_key, nullptr);
  EXPECT_STREQ(r->calibration_key, kKey);
}

TEST_F(PageRecordTest, RecordFilledTwiceKeepsWhatItFreed) {
  Start();
  PageRecord* r = Fill();
  EXPECT_EQ(+r->ink_command, nullptr);
  EXPECT_EQ(+r->calibration_key, nullptr);
  // Calls FillPageRecord directly because Fill would start with a new record. The buffers were
  // already released by the first pass, so this one has to cope with null pointers and leave them
  // null. TearDown still owns the record.
  FillPageRecord(block(), acc(), r);
  EXPECT_EQ(+r->ink_command, nullptr);
  EXPECT_EQ(+r->colour_mode, 10);
}

TEST_F(SetupRecordsTest, CreateAndDestroy) {
  EXPECT_EQ(CreateSetupStruct(nullptr, kStructJob), nullptr);
  EXPECT_EQ(CreateSetupStruct(kAnyHandle, 2), nullptr);
  EXPECT_EQ(CreateSetupStruct(kAnyHandle, -1), nullptr);
  auto* job = static_cast<JobRecord*>(CreateSetupStruct(kAnyHandle, kStructJob));
  ASSERT_NE(job, nullptr);
  // A job record is 92 bytes and arrives zeroed, so a caller may rely on zero in fields it has not
  // filled.
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(job), reinterpret_cast<uint8_t*>(job) + 92),
            std::vector<uint8_t>(92, 0));
  auto* page = static_cast<PageRecord*>(CreateSetupStruct(kAnyHandle, kStructPage));
  ASSERT_NE(page, nullptr);
  ASSERT_NE(+page->ink_command, nullptr);
  ASSERT_NE(+page->calibration_key, nullptr);
  EXPECT_EQ(+page->version, 0);
  EXPECT_EQ(std::vector<uint8_t>(page->ink_command, page->ink_command + 32), std::vector<uint8_t>(32, 0));
  // Records are movable blocks, locked for their whole life.
  EXPECT_EQ(GlobalFlags(GlobalHandle(job)) & GMEM_LOCKCOUNT, 1u);
  // A refused call returns 0 and leaves the record alone, so job can still be used below.
  EXPECT_EQ(DestroySetupStruct(nullptr, kStructJob, job), 0);
  EXPECT_EQ(DestroySetupStruct(kAnyHandle, kStructJob, nullptr), 0);
  EXPECT_EQ(DestroySetupStruct(kAnyHandle, 5, job), 1);  // frees nothing
  // The job record is still allocated here, because the unknown kind above returned 1 without
  // touching it; this is its one real release.
  EXPECT_EQ(DestroySetupStruct(kAnyHandle, kStructJob, job), 1);
  EXPECT_EQ(DestroySetupStruct(kAnyHandle, kStructPage, page), 1);
}

TEST_F(SetupRecordsTest, FailedAllocationLeavesNothing) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs the platform layer's fault injection";
  // A page record comes with two buffers, so its creation can fail at the first, second or third
  // allocation; each time the caller gets null and no partly built record.
  for (unsigned nth : {1u, 2u, 3u}) {
    platform::testing::FailAllocation(nth);
    EXPECT_EQ(CreateSetupStruct(kAnyHandle, kStructPage), nullptr) << nth;
    // Failures are cleared in each round so that a pending one cannot reach allocations outside
    // the call being tested.
    platform::testing::ClearFailures();
  }
}

}  // namespace
}  // namespace quillent::testing
