// The records of the device-data queries and settings (OVDD_GetData,
// OVDD_GetRange, OVDD_SetData), as a caller outside the system lays them out:
// packed little-endian. Records without a pointer are the same on every
// build. Records with a pointer (a caller's list or text buffer) hold a native
// pointer: on a 32-bit build their sizes and offsets are the ones callers
// know, checked below; a size word is compared with sizeof of the record on
// the build at hand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovdd {

// Data ids.
enum DataId : int {
  kCopies = 10,
  kOrientation = 20,
  kPage = 30,
  kSource = 40,
  kColour = 50,
  kMedia = 60,
  kQuality = 70,
  kMarginFlag = 80,
  kPhotoQuality = 200,
  kColourMode = 201,
  kPageRecord = 203,
  kMarginFlags = 204,
  kExtensionFlags = 205,
  kSettingsRecord = 206,
  kSourceOption = 210,
  kCorrection = 211,
  kColourOption = 212,
  kNames = 213,
  kSettingsSelection = 214,
  kAutoCorrection = 215,
  kRasterLibrary = 216,
  kModelInfo = 217,
};

// Result codes.
inline constexpr int kOk = 0;
inline constexpr int kUnknownId = -1;
inline constexpr int kBadRecord = -2;
inline constexpr int kNoDeviceData = -7;

// Kinds of the names and paths record (id 213).
enum NameKind : int32_t { kPaperName = 1, kSourceName = 2, kMediaName = 3, kHelpPath = 4, kSpoolPath = 5 };

#pragma pack(push, 1)

// GetData 203 (0.1 mm): header {1, 36}.
struct PageValues {
  int32_t version;
  int32_t size;
  int32_t width, length, printable_width, printable_length, left, top, paper;
};
// SetData 203 (0.1 mm): header {1, 20}.
struct PageSelection {
  int32_t version;
  int32_t size;
  int32_t width, length;
  int16_t paper;
  int16_t reserved;
};
// Ids 204 and 205: header {1, 12}.
struct FlagsRecord {
  int32_t version;
  int32_t size;
  int32_t flags;
};
// Id 206: header {1024, sizeof, 86} and the caller's 86-byte settings record.
struct SettingsRecordRef {
  int32_t version;
  int32_t size;
  int32_t record_size;
  const uint8_t* record;
};
// Id 211: the correction values GetData hands out: {count, 28, a, b, c, d, e}.
struct CorrectionValues {
  int32_t count;
  int32_t size;
  int32_t a, b, c, d;
  int32_t e;
};
// SetData 211 takes {i32 count, i32 size, i32 a, b, c, d, i16 e}: 26 bytes,
// read by these offsets.
namespace correction {
constexpr size_t kCount = 0;
constexpr size_t kSize = 4;
constexpr size_t kHeaderSize = 8;
constexpr size_t kA = 8;  // a, b, c, d: four i32
constexpr size_t kE = 24;
constexpr size_t kRecordSize = 26;
}  // namespace correction
// GetData 213: a name or path into the caller's buffer.
struct NameRequest {
  int32_t version;
  int32_t size;
  int32_t size_out;  // written: the buffer the kind needs (128 or 260)
  int32_t kind;
  int32_t id;
  char* buffer;
};
// Id 214: header {1, at least 20}.
struct SettingsSelection {
  int32_t version;
  int32_t size;
  int32_t colour;  // setColour + 1
  int32_t media;   // media value
  int32_t kind;    // setKind
};
// GetData 217: the model information file's values.
struct ModelInfo {
  int32_t version;
  int32_t category;
  int32_t ink_count;
  int32_t ink_kind;
  int32_t cartridge_kind;
  char* revision;  // 32 characters and a NUL, or null
  uint8_t reserved[20];
};

// GetRange 30: sizes in 0.1 mm of the user-defined size for the current source.
struct PageRange {
  int16_t max_width, max_length, min_width, min_length;
  int16_t count;
  int16_t* list;
};
// GetRange 203: header {1, sizeof}.
struct PageRangeRecord {
  int32_t version;
  int32_t size;
  int32_t max_width, max_length, min_width, min_length;
  int32_t count;
  int16_t* list;
};
// GetRange 40, 60 and 201.
struct ValueList {
  int16_t count;
  int16_t two;
  int16_t* list;
};
// GetRange 200.
struct PhotoMediaList {
  int16_t count;
  int16_t two;
  int16_t zero[2];
  int16_t* list;
};
// GetRange 214.
struct SelectionMediaList {
  int32_t version;
  int32_t size;
  int32_t colour;  // a: setColour + 1
  int32_t kind;    // b: setKind
  int32_t count;   // written
  int32_t two;     // written
  int16_t* list;
};

#pragma pack(pop)

static_assert(sizeof(PageValues) == 36);
static_assert(sizeof(PageSelection) == 20);
static_assert(sizeof(FlagsRecord) == 12);
static_assert(sizeof(CorrectionValues) == 28);
static_assert(sizeof(SettingsSelection) == 20);
static_assert(offsetof(PageRange, list) == 10);
static_assert(offsetof(PageRangeRecord, list) == 28);
static_assert(offsetof(ValueList, list) == 4);
static_assert(offsetof(PhotoMediaList, list) == 8);
static_assert(offsetof(SelectionMediaList, list) == 24);
static_assert(offsetof(NameRequest, buffer) == 20);
static_assert(offsetof(ModelInfo, revision) == 20);
static_assert(sizeof(void*) != 4 || sizeof(SettingsRecordRef) == 16);
static_assert(sizeof(void*) != 4 || sizeof(NameRequest) == 24);
static_assert(sizeof(void*) != 4 || sizeof(ModelInfo) == 44);
static_assert(sizeof(void*) != 4 || sizeof(PageRangeRecord) == 32);
static_assert(sizeof(void*) != 4 || sizeof(SelectionMediaList) == 28);

// The caller's context: a signed 16-bit offset from the context's start to a
// DEVMODE inside it at byte 122, the NUL-terminated model name at byte 128.
inline constexpr size_t kContextDevModeOffset = 122;
inline constexpr size_t kContextModelName = 128;

}  // namespace ovdd
