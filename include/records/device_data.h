// The device data of a printer model and the user's files beside it:
//   the settings blob ("CFG_DATA"): 16-byte header + 86-byte settings records
//   the device-tables blob ("DAT_DATA"): 32-byte header + seven tables
//   the user file (.ucf): version word, user settings records, user papers
//   the watermark file (.wat): 18-byte header + 816-byte watermark records
// All of them are packed little-endian. The properties library reads them and
// the model-data tools write them, both through these byte offsets and the
// helpers at the end (never by casting raw bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devdata {

inline constexpr uint16_t kVersion = 1024;

// Settings blob header.
namespace cfg {
inline constexpr size_t kVersion = 0;     // u16, 1024
inline constexpr size_t kCountA = 2;      // u16 group A records
inline constexpr size_t kCountB = 4;      // u16 group B records
inline constexpr size_t kCountC = 6;      // u16 group C records
inline constexpr size_t kUserSettings = 8;  // u16 records of the .ucf's first table
inline constexpr size_t kUserPapers = 10;   // u16 records of the .ucf's second table
inline constexpr size_t kHeaderSize = 16;   // 12-15 reserved
}  // namespace cfg

// Settings record (86 bytes; also DEVMODE bytes 392-477 and the .ucf's first table).
namespace setting {
inline constexpr size_t kSize = 86;
inline constexpr size_t kId = 0;
inline constexpr size_t kKind = 2;
inline constexpr size_t kQuality = 4;
inline constexpr size_t kValue6 = 6;
inline constexpr size_t kModeIndex = 8;
inline constexpr size_t kMediaIndex = 10;
inline constexpr size_t kResolutionMode = 12;
inline constexpr size_t kColour = 14;
inline constexpr size_t kModeOption = 16;
inline constexpr size_t kInkSet = 18;
inline constexpr size_t kHalftone = 20;
inline constexpr size_t kColourMode = 22;
inline constexpr size_t kColourModeSub = 24;
inline constexpr size_t kAdjust0 = 26;
inline constexpr size_t kGamma = 28;
inline constexpr size_t kOptionA = 30;   // i32
inline constexpr size_t kOptionB = 34;   // i32
inline constexpr size_t kOptionC = 38;   // i32
inline constexpr size_t kOptionFlag = 42;  // i32
inline constexpr size_t kValue46 = 46;
inline constexpr size_t kValue48 = 48;
inline constexpr size_t kAdjust = 50;    // 12 bytes
inline constexpr size_t kFeatureBits = 62;
inline constexpr size_t kFeatureBits2 = 64;
inline constexpr size_t kFlags66 = 66;
inline constexpr size_t kFlags68 = 68;   // also the state of a user settings record
inline constexpr size_t kName = 70;      // char[16]
inline constexpr size_t kNameSize = 16;
inline constexpr int16_t kStateInUse = 2;
}  // namespace setting

// Device-tables blob header.
namespace dat {
inline constexpr size_t kVersion = 2;       // u16, 1024
inline constexpr size_t kFeatures = 4;      // u16
inline constexpr size_t kValue6 = 6;        // u16
inline constexpr size_t kCounts = 8;        // seven u16 counts, table order
inline constexpr size_t kValue28 = 28;      // u32
inline constexpr size_t kHeaderSize = 32;
inline constexpr int kTableCount = 7;
// Record sizes of the seven tables, in blob order.
inline constexpr size_t kRecordSize[kTableCount] = {52, 28, 2, 10, 6, 26, 22};
enum Table : int { kPapers, kSources, kMediaMap, kMedia, kHalftones, kModes, kModeOptions };
// The table block holds the seven tables and this many spare bytes; its size
// is a signed 16-bit value.
inline constexpr size_t kSpareBytes = 140;
inline constexpr size_t kMaxTableBlock = 32767;
}  // namespace dat

// Paper record (52 bytes; sizes and margins in 1/360 inch).
namespace paper {
inline constexpr size_t kSize = 52;
inline constexpr size_t kId = 0;
inline constexpr size_t kWidth = 2;        // i32
inline constexpr size_t kLength = 6;       // i32
inline constexpr size_t kMargins = 10;     // i32 x4 left, top, right, bottom
inline constexpr size_t kExtMargins = 26;  // i32 x4
inline constexpr size_t kRegion = 42;
inline constexpr size_t kSourceMask = 44;  // u16
inline constexpr size_t kFlags = 46;       // u16
inline constexpr size_t kClass = 48;
inline constexpr int16_t kUserDefined = 256;
}  // namespace paper

// Source record (28 bytes; sizes in 0.1 mm).
namespace source {
inline constexpr size_t kSize = 28;
inline constexpr size_t kId = 0;
inline constexpr size_t kRules = 2;        // u32
inline constexpr size_t kMaxSize = 6;      // i32 x2
inline constexpr size_t kMinSize = 14;     // i32 x2
inline constexpr size_t kPrintable = 22;   // i32, 1/360 inch
inline constexpr size_t kValue26 = 26;
}  // namespace source

namespace media {
inline constexpr size_t kSize = 10;
inline constexpr size_t kValue = 0;
inline constexpr size_t kValue2 = 2;
inline constexpr size_t kValue6 = 6;
inline constexpr size_t kValue8 = 8;
}  // namespace media

namespace halftone {
inline constexpr size_t kSize = 6;
inline constexpr size_t kBase = 0;
inline constexpr size_t kKey = 2;
inline constexpr size_t kValue4 = 4;
}  // namespace halftone

namespace mode {
inline constexpr size_t kSize = 26;
inline constexpr size_t kMediaIndex = 2;
inline constexpr size_t kMediaMapIndex = 4;
inline constexpr size_t kMark = 6;
inline constexpr size_t kSelector = 8;
inline constexpr size_t kFlags = 10;       // u32
inline constexpr size_t kValue14 = 14;
inline constexpr size_t kValue16 = 16;
inline constexpr size_t kOptionColour = 18;
inline constexpr size_t kOptionMono = 20;
inline constexpr size_t kResolutionX = 22;
inline constexpr size_t kResolutionY = 24;
}  // namespace mode

namespace modeoption {
inline constexpr size_t kSize = 22;
inline constexpr size_t kModeIndex = 0;
inline constexpr size_t kColour = 2;
inline constexpr size_t kValue = 4;
inline constexpr size_t kValues = 6;       // i16 x7 at 6 ... 18
inline constexpr size_t kFlags = 20;       // u16
}  // namespace modeoption

// User file (.ucf): the counts come from the settings blob.
namespace ucf {
inline constexpr size_t kVersion = 0;      // u16
inline constexpr size_t kHeaderSize = 2;
inline constexpr size_t kPaperSize = 88;
inline constexpr size_t kPaperUnit = 42;   // 1 = 0.1 mm, otherwise 0.01 inch
inline constexpr size_t kPaperSourceMask = 44;
inline constexpr size_t kPaperValue46 = 46;
inline constexpr size_t kPaperClass = 48;
inline constexpr size_t kPaperValue52 = 52;
inline constexpr size_t kPaperState = 54;
inline constexpr size_t kPaperName = 56;   // char[32]
inline constexpr size_t kPaperNameSize = 32;
inline constexpr int16_t kFirstPaperId = 768;
inline constexpr int16_t kStateInUse = 2;
inline constexpr int16_t kStateNew = 3;
}  // namespace ucf

// Watermark file (.wat).
namespace wat {
inline constexpr size_t kVersion = 2;      // u32
inline constexpr size_t kFixed = 6;        // u32 B
inline constexpr size_t kUser = 10;        // u32 A
inline constexpr size_t kRoom = 14;        // u32 C
inline constexpr size_t kHeaderSize = 18;
inline constexpr size_t kRecordSize = 816;
inline constexpr size_t kValue2 = 2;       // i32
inline constexpr size_t kPictureKind = 6;  // i32, 2 = picture resource
inline constexpr size_t kName = 10;        // char[32]
inline constexpr size_t kNameSize = 32;
inline constexpr size_t kPlacement = 90;
inline constexpr size_t kOn = 92;
inline constexpr size_t kRect = 94;        // i32 x4
inline constexpr size_t kSizePercent = 266;
inline constexpr size_t kValue276 = 276;   // i32
inline constexpr size_t kValue280 = 280;
inline constexpr size_t kPath = 282;       // char[260]
inline constexpr size_t kPath2 = 550;      // char[260]
inline constexpr size_t kPathSize = 260;
inline constexpr int32_t kPictureResource = 2;
}  // namespace wat

// Little-endian fields at byte offsets.
inline uint16_t GetU16(const uint8_t* p, size_t at) {
  return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}
inline int16_t GetI16(const uint8_t* p, size_t at) { return static_cast<int16_t>(GetU16(p, at)); }
inline uint32_t GetU32(const uint8_t* p, size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* p, size_t at) { return static_cast<int32_t>(GetU32(p, at)); }
inline void PutU16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* p, size_t at, int16_t v) { PutU16(p, at, static_cast<uint16_t>(v)); }
inline void PutU32(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, size_t at, int32_t v) { PutU32(p, at, static_cast<uint32_t>(v)); }
// A fixed-size text field: at most size - 1 characters, the rest zero.
inline void PutText(uint8_t* p, size_t at, size_t size, const char* text) {
  std::memset(p + at, 0, size);
  size_t n = text ? std::strlen(text) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(p + at, text, n);
}

}  // namespace devdata
