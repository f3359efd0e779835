// The DEVMODE view against the layout of the driver's DEVMODE: every field
// at its offset and width, little-endian, and the text fields bounded.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devmode_view.h"

namespace quillent::testing {
namespace {

// The layout written out once more from the record's description, so that
// a wrong offset in the header cannot agree with itself.
const std::map<std::string, std::pair<size_t, size_t>> kExpected = {
    {"DeviceName", {0, 32}}, {"SpecVersion", {32, 2}}, {"DriverVersion", {34, 2}}, {"DmSize", {36, 2}},
    {"DriverExtra", {38, 2}}, {"Fields", {40, 4}}, {"Orientation", {44, 2}}, {"PaperSize", {46, 2}},
    {"PaperLength", {48, 2}}, {"PaperWidth", {50, 2}}, {"Scale", {52, 2}}, {"Copies", {54, 2}},
    {"DefaultSource", {56, 2}}, {"PrintQuality", {58, 2}}, {"Color", {60, 2}}, {"Duplex", {62, 2}},
    {"YResolution", {64, 2}}, {"TTOption", {66, 2}}, {"Collate", {68, 2}}, {"FormName", {70, 32}},
    {"LogPixels", {102, 2}}, {"BitsPerPel", {104, 4}}, {"PelsWidth", {108, 4}}, {"PelsHeight", {112, 4}},
    {"DisplayFlags", {116, 4}}, {"DisplayFrequency", {120, 4}}, {"ICMMethod", {124, 4}}, {"ICMIntent", {128, 4}},
    {"MediaType", {132, 4}}, {"DitherType", {136, 4}}, {"Reserved1", {140, 4}}, {"Reserved2", {144, 4}},
    {"ModuleTag16", {148, 32}}, {"ModuleTag32", {180, 32}}, {"ModelName", {212, 32}}, {"Version", {244, 2}},
    {"PagesPerSheet", {246, 2}}, {"TwoUpFlags", {248, 2}}, {"LayoutOrder", {250, 4}}, {"PosterFlags", {254, 4}},
    {"SourceOption", {258, 2}}, {"Rotate180", {260, 2}}, {"MarginFlags", {262, 2}}, {"ScaleFlags", {264, 2}},
    {"ScalePercent", {266, 2}}, {"UserSizeUnit", {268, 2}}, {"ResolutionX", {270, 2}}, {"ResolutionY", {272, 2}},
    {"OutputPaper", {274, 2}}, {"RenderExtentY", {276, 4}}, {"RenderExtentX", {280, 4}}, {"RenderDpiX", {284, 2}},
    {"RenderDpiY", {286, 2}}, {"PaperWidthDots", {288, 4}}, {"PaperHeightDots", {292, 4}}, {"Margins", {296, 16}},
    {"BindingAdd", {312, 16}}, {"DocWidth", {328, 4}}, {"DocHeight", {332, 4}}, {"DocMargins", {336, 16}},
    {"MarginShift", {352, 4}}, {"Reserved356", {356, 4}}, {"WatermarkIndex", {360, 2}},
    {"WatermarkPosition", {362, 2}}, {"WatermarkOn", {364, 2}}, {"WatermarkSize", {366, 2}},
    {"WatermarkRect", {368, 16}}, {"WatermarkAspectValue", {384, 2}}, {"PaperIndex", {386, 2}},
    {"SourceIndex", {388, 2}}, {"SelectMode", {390, 2}}, {"OptionBits", {478, 2}}, {"BidiFlags", {480, 2}},
    {"PrintFlags", {482, 2}}, {"Reserved484", {484, 2}}, {"UserWidth", {486, 2}}, {"UserLength", {488, 2}},
    {"Folded", {490, 1}}, {"Reserved491", {491, 1}}, {"BindingEdge", {492, 2}}, {"BindingMargin", {494, 2}},
    {"BindingUnit", {496, 2}},
    // The settings record at 392 (record offset + 392).
    {"SettingId", {392, 2}}, {"SettingKind", {394, 2}}, {"SettingQuality", {396, 2}}, {"SettingValue6", {398, 2}},
    {"SettingModeIndex", {400, 2}}, {"SettingMediaIndex", {402, 2}}, {"SettingResolutionMode", {404, 2}},
    {"SettingColour", {406, 2}}, {"SettingModeOption", {408, 2}}, {"SettingInkSet", {410, 2}},
    {"SettingHalftone", {412, 2}}, {"SettingColourMode", {414, 2}}, {"SettingColourModeSub", {416, 2}},
    {"SettingAdjust0", {418, 2}}, {"SettingGamma", {420, 2}}, {"SettingOptionA", {422, 4}},
    {"SettingOptionB", {426, 4}}, {"SettingOptionC", {430, 4}}, {"SettingOptionFlag", {434, 4}},
    {"SettingValue46", {438, 2}}, {"SettingValue48", {440, 2}}, {"SettingAdjust", {442, 12}},
    {"SettingFeatureBits", {454, 2}}, {"SettingFeatureBits2", {456, 2}}, {"SettingFlags66", {458, 2}},
    {"SettingFlags68", {460, 2}}, {"SettingName", {462, 16}},
};

// Which bytes a store touched, and what they hold.
std::vector<size_t> ChangedBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  // The two buffers must be equally long, since b is indexed by the size of a. A byte rewritten
  // with the value it already had does not count as changed, so callers check the stored value
  // separately.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

// Checks one store from two sides: the field's own bytes must hold the value, and no byte outside
// the field may differ from the earlier snapshot. The expected offset and width come from
// kExpected; the width passed in is the size of the accessor's type.
void ExpectStoredAt(const std::string& name, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                    uint64_t value, size_t width) {
  SCOPED_TRACE(name);
  const auto it = kExpected.find(name);
  ASSERT_NE(it, kExpected.end());
  ASSERT_EQ(it->second.second, width);
  const size_t at = it->second.first;
  // The lowest byte comes first: 0xFFFE in a field of width 2 must be FE at the offset and FF one
  // byte later.
  for (size_t i = 0; i < width; ++i) EXPECT_EQ(after[at + i], static_cast<uint8_t>(value >> (8 * i))) << i;
  for (size_t i : ChangedBytes(before, after)) EXPECT_TRUE(i >= at && i < at + width) << "byte " << i;
}

TEST(DevModeView, EveryNumberFieldAtItsOffsetLittleEndian) {
  // With a filler other than zero, a store that is too wide and clears the bytes behind its field
  // is noticed.
  std::vector<uint8_t> dm(devmode::kSize, 0xA5);
  // The view works on the vector's own storage, so dm may be changed in place but must not be
  // resized or replaced while v is in use.
  DevModeView v(dm.data());
  // Counts the fields and is also part of each stored value, so consecutive fields of a list get
  // different numbers: the first int16_t field gets -2, the next -3.
  int seen = 0;
  std::set<std::string> covered;
// The offset argument is unused, as the expected offset comes from kExpected. The value goes
// through the unsigned type of the same width, so -2 as int16_t reaches the check as 0xFFFE. The
// value expression contains seen and is evaluated more than once, so the increment has to stay
// behind its last use.
#define CHECK_FIELD(Name, at, Type, value)              \
  {                                                     \
    const auto before = dm;                             \
    v.Store##Name(static_cast<Type>(value));            \
    ExpectStoredAt(#Name, before, dm, static_cast<uint64_t>(static_cast<std::make_unsigned_t<Type>>(value)), sizeof(Type)); \
    EXPECT_EQ(v.Name(), static_cast<Type>(value)) << #Name; \
    ++seen;                                             \
    covered.insert(#Name);                              \
  }
#define I16(Name, at) CHECK_FIELD(Name, at, int16_t, -2 - seen)
#define U16(Name, at) CHECK_FIELD(Name, at, uint16_t, 0x8100 + seen)
#define I32(Name, at) CHECK_FIELD(Name, at, int32_t, -0x01020304 - seen)
#define U32(Name, at) CHECK_FIELD(Name, at, uint32_t, 0x80706050u + seen)
#define U8(Name, at) CHECK_FIELD(Name, at, uint8_t, 0x10 + seen)
  // Each list macro of the header expands the macro handed to it once per field, so a field added
  // to a list is checked here without further code, provided kExpected has it too.
  QUILLENT_DEVMODE_I16(I16)
  QUILLENT_DEVMODE_U16(U16)
  QUILLENT_DEVMODE_I32(I32)
  QUILLENT_DEVMODE_U32(U32)
  QUILLENT_DEVMODE_U8(U8)
#undef I16
#undef U16
#undef I32
#undef U32
#undef U8
#undef CHECK_FIELD
  const auto before = dm;
  const int32_t quad[4] = {1, -2, 0x7FFFFFFF, INT32_MIN};
  int32_t back[4] = {};
// Here n is the number of elements and may be below 4. SettingAdjust is 12 bytes wide, so its
// three elements lie at 442, 446 and 450; a fourth would land on SettingFeatureBits at 454 and be
// reported as a change outside the field. The bytes are read with GetI32 before the view's own
// getter, so store and getter cannot hide a shared wrong offset.
#define N(Name, at, n)                                                                              \
  {                                                                                                 \
    const auto b0 = dm;                                                                             \
    v.Store##Name(quad);                                                                            \
    const auto it = kExpected.find(#Name);                                                          \
    ASSERT_NE(it, kExpected.end()) << #Name;                                                        \
    EXPECT_EQ(it->second.second, 4u * n) << #Name;                                                  \
    for (size_t i : ChangedBytes(b0, dm)) EXPECT_TRUE(i >= it->second.first && i < it->second.first + 4 * n) << #Name; \
    for (int k = 0; k < n; ++k)                                                                     \
      EXPECT_EQ(devdata::GetI32(dm.data(), it->second.first + 4 * k), quad[k]) << #Name << k;      \
    v.Name(back);                                                                                   \
    for (int k = 0; k < n; ++k) EXPECT_EQ(back[k], quad[k]) << #Name;                               \
    covered.insert(#Name);                                                                          \
  }
  QUILLENT_DEVMODE_I32N(N)
#undef N
  (void)before;
  // Every field but the text fields (next test) has a typed getter and store.
  const std::set<std::string> texts = {"DeviceName", "FormName", "ModuleTag16", "ModuleTag32", "ModelName",
                                       "SettingName"};
  // This goes from the table to the accessors. The other direction, an accessor the table lacks,
  // already fails at the lookups above.
  for (const auto& [name, span] : kExpected)
    if (!texts.count(name)) {
      EXPECT_TRUE(covered.count(name)) << name << " has no typed access";
    }
}

TEST(DevModeView, LayoutTableMatchesTheRecord) {
  for (const auto& f : devmode::kLayout) {
    // kExpected has no entry for the settings record as a whole, only for its single fields from
    // SettingId at 392 onwards, so the lookup would fail.
    if (f.offset == devmode::kSettings) continue;
    std::string name = f.name;
    // The table's name for this field differs from the accessor's; without the change the lookup
    // finds nothing and the assertion ends the test.
    if (name == "WatermarkAspect") name = "WatermarkAspectValue";
    SCOPED_TRACE(name);
    const auto it = kExpected.find(name);
    ASSERT_NE(it, kExpected.end());
    EXPECT_EQ(it->second.first, f.offset);
    EXPECT_EQ(it->second.second, f.width);
  }
}

// The steps of a case build on each other: the unterminated read needs the field before its first
// store, and the refusal is judged by the text stored just before it.
TEST(DevModeView, TextFieldsAreBoundedBothWays) {
  std::vector<uint8_t> dm(devmode::kSize, 0);
  DevModeView v(dm.data());
  struct Case {
    const char* field;
    size_t at, size;
    std::function<std::string()> get;
    std::function<bool(const char*)> store;
  };
  const Case cases[] = {
      {"DeviceName", 0, 32, [&] { return v.DeviceName(); }, [&](const char* t) { return v.StoreDeviceName(t); }},
      {"FormName", 70, 32, [&] { return v.FormName(); }, [&](const char* t) { return v.StoreFormName(t); }},
      {"ModuleTag16", 148, 32, [&] { return v.ModuleTag16(); }, [&](const char* t) { return v.StoreModuleTag16(t); }},
      {"ModuleTag32", 180, 32, [&] { return v.ModuleTag32(); }, [&](const char* t) { return v.StoreModuleTag32(t); }},
      {"ModelName", 212, 32, [&] { return v.ModelName(); }, [&](const char* t) { return v.StoreModelName(t); }},
      {"SettingName", 462, 16, [&] { return v.SettingName(); }, [&](const char* t) { return v.StoreSettingName(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::fill(dm.begin(), dm.end(), 'x');  // no terminator anywhere
    EXPECT_EQ(c.get(), std::string(c.size, 'x')) << "an unterminated field ends at its last byte";
    // One byte is needed for the terminator: 31 characters fit a field of 32 bytes and 15 a field
    // of 16, while 32 or 16 are one too many.
    const std::string fits(c.size - 1, 's'), too_long(c.size, 'l');
    EXPECT_TRUE(c.store(fits.c_str()));
    EXPECT_FALSE(c.store(too_long.c_str())) << "a text longer than the field is refused";
    EXPECT_EQ(c.get(), fits) << "and leaves the field as it was";
    EXPECT_EQ(dm[c.at + c.size - 1], 0);
    EXPECT_EQ(dm[c.at + c.size], 'x') << "the next field is untouched";
    // DeviceName starts at 0 and has no byte before it; at - 1 would wrap around to a huge index.
    EXPECT_EQ(c.at == 0 ? 'x' : dm[c.at - 1], 'x') << "the field before too";
    EXPECT_TRUE(c.store(""));
    EXPECT_EQ(c.get(), "");
  }
}

}  // namespace
}  // namespace quillent::testing
