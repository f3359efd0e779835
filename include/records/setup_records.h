// The two set-up records the properties library makes for the raster-output
// library: the job record (geometry, resolutions, media, copies and job flags
// of a document) and the page record (the colour set-up of a page, with two
// owned buffers). The replay engine's output port asks for them through
// CreateStruct / GetStruct / DestroyStruct and hands them on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Which record CreateStruct, GetStruct and DestroyStruct work on; any other
// value is refused.
enum StructKind : int32_t {
  kStructPage = 0,
  kStructJob = 1,
};

inline constexpr uint16_t kSetupRecordVersion = 1;

#pragma pack(push, 1)

// 92 bytes, packed little-endian, zero-filled when created. Holds no pointer,
// so the layout is the same on every build.
struct JobRecord {
  uint16_t version;              //  0: 1
  int32_t pixel_kind;            //  2: 0 monochrome, 2 colour
  int32_t print_kind;            //  6: from the mode option
  int32_t resolution_x;          // 10: page resolution
  int32_t resolution_y;          // 14
  int32_t output_resolution_x;   // 18: after the resolution scale / 720 rule
  int32_t output_resolution_y;   // 22
  int32_t paper_width;           // 26: dots, less the side extension
  int32_t paper_height;          // 30: dots, less the bottom extension
  int32_t printable_width;       // 34
  int32_t printable_height;      // 38: reduced for printing
  int32_t printable_width2;      // 42: printable width again
  int32_t printable_height_full; // 46: unreduced
  int32_t left_offset;           // 50: dots
  int32_t top_offset;            // 54: dots
  int32_t media_code;            // 58
  int32_t bits_per_dot;          // 62: 1 or 2
  int32_t copies;                // 66
  int32_t option_bits;           // 70
  int32_t job_flags;             // 74
  int32_t reserved;              // 78: 0
  int32_t paper_source;          // 82
  int32_t paper_id;              // 86: paper id for the printer
  int16_t config_value;          // 90: printer configuration value, -1 when none
};

// 54 bytes on a 32-bit build, zero-filled when created. The two buffers are
// separately allocated and owned by the record; DestroyStruct frees them. The
// pointers are native, so on a 64-bit build the record is 62 bytes; a size
// word is compared with sizeof(PageRecord) of the build at hand.
struct PageRecord {
  uint16_t version;            //  0: 1
  int32_t colour_mode;         //  2: colour mode code
  int32_t quarter_turn;        //  6: 1 when the page is drawn turned a quarter turn
  int32_t halftone_kind;       // 10
  int32_t adjust[6];           // 14..34: colour adjustments 1 to 6
  int32_t gamma;               // 38: 150 by default
  int32_t reserved;            // 42: 0
  uint8_t* ink_command;        // 46: kInkCommandSize bytes, or null when the model has none
  char* calibration_key;       // 50: kCalibrationKeySize bytes, or null when the key does not exist
};

#pragma pack(pop)

// "CW:", a code byte, one byte per ink, 0xFE 0xFF, NUL-padded.
inline constexpr size_t kInkCommandSize = 32;
// A NUL-terminated registry path under HKEY_LOCAL_MACHINE.
inline constexpr size_t kCalibrationKeySize = 260;

static_assert(sizeof(JobRecord) == 92);
static_assert(offsetof(JobRecord, pixel_kind) == 2);
static_assert(offsetof(JobRecord, print_kind) == 6);
static_assert(offsetof(JobRecord, resolution_x) == 10);
static_assert(offsetof(JobRecord, resolution_y) == 14);
static_assert(offsetof(JobRecord, output_resolution_x) == 18);
static_assert(offsetof(JobRecord, output_resolution_y) == 22);
static_assert(offsetof(JobRecord, paper_width) == 26);
static_assert(offsetof(JobRecord, paper_height) == 30);
static_assert(offsetof(JobRecord, printable_width) == 34);
static_assert(offsetof(JobRecord, printable_height) == 38);
static_assert(offsetof(JobRecord, printable_width2) == 42);
static_assert(offsetof(JobRecord, printable_height_full) == 46);
static_assert(offsetof(JobRecord, left_offset) == 50);
static_assert(offsetof(JobRecord, top_offset) == 54);
static_assert(offsetof(JobRecord, media_code) == 58);
static_assert(offsetof(JobRecord, bits_per_dot) == 62);
static_assert(offsetof(JobRecord, copies) == 66);
static_assert(offsetof(JobRecord, option_bits) == 70);
static_assert(offsetof(JobRecord, job_flags) == 74);
static_assert(offsetof(JobRecord, reserved) == 78);
static_assert(offsetof(JobRecord, paper_source) == 82);
static_assert(offsetof(JobRecord, paper_id) == 86);
static_assert(offsetof(JobRecord, config_value) == 90);

static_assert(offsetof(PageRecord, colour_mode) == 2);
static_assert(offsetof(PageRecord, quarter_turn) == 6);
static_assert(offsetof(PageRecord, halftone_kind) == 10);
static_assert(offsetof(PageRecord, adjust) == 14);
static_assert(offsetof(PageRecord, gamma) == 38);
static_assert(offsetof(PageRecord, reserved) == 42);
static_assert(offsetof(PageRecord, ink_command) == 46);
static_assert(offsetof(PageRecord, calibration_key) == 46 + sizeof(void*));
static_assert(sizeof(PageRecord) == 46 + 2 * sizeof(void*));
// The 32-bit layout (the i686 build): 54 bytes, the key pointer at 50.
static_assert(sizeof(void*) != 4 || sizeof(PageRecord) == 54);
static_assert(sizeof(void*) != 4 || offsetof(PageRecord, calibration_key) == 50);
