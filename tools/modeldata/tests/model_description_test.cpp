// The readable model description: units, records, and errors by line.
#include <gtest/gtest.h>

#include "model_description.h"
#include "records/device_data.h"

namespace modeldata {
namespace {

using namespace devdata;

// Bare numbers pass through unchanged, while mm and in values are converted to the unit that the
// target field stores.
TEST(ModelDescription, SizesWithUnitsBecomeTheFieldsUnit) {
  ModelDescription m;
  std::string error;
  ASSERT_TRUE(ParseModel("model name=M\n"
                         "paper id=9 size=210mm,297mm margins=3mm,0.5in,42,0 sources=0x15 # A4\n"
                         "source id=7 max=8.5in,356mm min=89mm,1270 printable=8.26in\n"
                         "setting group=B id=4 name=\"Two words\" adjust=1,2,3,4,5,-6\n",
                         &m, &error))
      << error;
  ASSERT_EQ(m.tables[dat::kPapers].size(), 1u);
  const uint8_t* p = m.tables[dat::kPapers][0].data();
  EXPECT_EQ(GetI32(p, paper::kWidth), 2976);   // 210 mm at 1/360 inch
  EXPECT_EQ(GetI32(p, paper::kLength), 4209);
  // 3 mm is 3 / 25.4 * 360 = 42.52, so 43 shows that the conversion rounds to nearest rather than
  // cutting off; the bare 42 below needs no conversion.
  EXPECT_EQ(GetI32(p, paper::kMargins), 43);
  EXPECT_EQ(GetI32(p, paper::kMargins + 4), 180);
  EXPECT_EQ(GetI32(p, paper::kMargins + 8), 42);
  EXPECT_EQ(GetU16(p, paper::kSourceMask), 0x15);
  const uint8_t* s = m.tables[dat::kSources][0].data();
  // Source limits are stored in another unit than paper sizes: 8.5 in is 215.9 mm, hence 2159.
  EXPECT_EQ(GetI32(s, source::kMaxSize), 2159);  // 0.1 mm
  EXPECT_EQ(GetI32(s, source::kMaxSize + 4), 3560);
  EXPECT_EQ(GetI32(s, source::kMinSize + 4), 1270);
  // This field is not in 0.1 mm like the limits above it: 8.26 * 360 = 2973.6, rounded to 2974.
  EXPECT_EQ(GetI32(s, source::kPrintable), 2974);
  // The group letter picks the slot of the settings array, so B lands in slot 1.
  ASSERT_EQ(m.settings[1].size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.settings[1][0].data() + setting::kName)), "Two words");
  // Byte offset 10 is the sixth 16-bit value; a negative one checks that the sign survives.
  EXPECT_EQ(GetI16(m.settings[1][0].data(), setting::kAdjust + 10), -6);
}

TEST(ModelDescription, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"paper id=1\n", "no model line"},
      {"model name=M\npaper id=1 colour=3\n", "line 2: unknown field 'colour' of paper"},
      {"model name=M\n\npaper size=1\n", "line 3: size takes 2 value(s)"},
      {"model name=M\nmode res=360,abc\n", "line 2: bad number 'abc' for res"},
      {"model name=M\nmedia value=70000\n", "line 2: value does not fit 16 bits"},
      {"model name=M\nsetting id=1\n", "line 2: setting needs group=A, B or C"},
      {"model name=M\nsetting group=A name=\"Far too long a name\"\n", "line 2: text too long for name"},
      {"model name=M\nwidget x=1\n", "line 2: unknown line 'widget'"},
      {"model name=\"M\n", "line 1: unterminated string"},
      {"model name=M\nmode flags=3mm\n", "line 2: bad number '3mm' for flags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModelDescription m;
    std::string error;
    EXPECT_FALSE(ParseModel(c.text, &m, &error));
    EXPECT_EQ(error, c.error);
  }
}

// The generator is deterministic and the blobs follow their layouts.
TEST(ModelDescription, SampleModelBlobs) {
  ModelDescription m;
  std::string error;
  ASSERT_TRUE(LoadModelFile(SAMPLE_MODEL, &m, &error)) << error;
  const Bytes cfg = BuildSettingsBlob(m), dat = BuildTablesBlob(m);
  // Parsed afresh instead of copied from m, so equal blobs cover loading as well as building.
  ModelDescription again;
  ASSERT_TRUE(LoadModelFile(SAMPLE_MODEL, &again, &error));
  EXPECT_EQ(BuildSettingsBlob(again), cfg);
  EXPECT_EQ(BuildTablesBlob(again), dat);
  EXPECT_EQ(GetU16(cfg.data(), cfg::kVersion), 1024);
  const size_t records = GetU16(cfg.data(), cfg::kCountA) + GetU16(cfg.data(), cfg::kCountB) +
                         GetU16(cfg.data(), cfg::kCountC);
  EXPECT_EQ(cfg.size(), cfg::kHeaderSize + 86 * records);
  size_t tables = 0;
  // Each count is 16 bits wide, hence the step of 2; a table adds its count times its own record
  // size.
  for (int t = 0; t < 7; ++t) tables += GetU16(dat.data(), dat::kCounts + 2 * t) * dat::kRecordSize[t];
  EXPECT_EQ(dat.size(), dat::kHeaderSize + tables);
  EXPECT_LE(tables + dat::kSpareBytes, dat::kMaxTableBlock);
  const Bytes ucf = BuildUserFile(m);
  EXPECT_EQ(ucf.size(), 2u + 86 * m.user_settings + 88 * m.user_papers);
  const Bytes wat = BuildWatermarkFile(m);
  EXPECT_EQ(GetU32(wat.data(), wat::kFixed), m.watermarks.size());
  EXPECT_EQ(wat.size(), wat::kHeaderSize + 816 * m.watermarks.size());
}

}  // namespace
}  // namespace modeldata
