// The records of a drawing-command file: types, sub-kinds, fixed parts and
// the class that each (type, sub-kind) pair becomes.
//
// Every record starts with a u16 tag: low byte the type, high byte the
// sub-kind. Sizes (all offsets from the record's start):
//
//   type/sub  record                         fixed  total
//   0/0       block transfer with source       62    62 + u32@40
//   0/1       block transfer without source    26    26
//   1/1       select pen, brush and state      22    22
//   1/2       deselect pen and brush            2     2
//   1/3,5     output with its own state        36    36 + u32@32
//   1/4,6-10  output with the selected state   16    16 + u32@12
//   2/0       pixel                            12    12
//   2/1       pixel rectangle                  16    16
//   3/any     DIB to device                    34    34 + u32@26 + u32@30
//   4/0       stretched DIB                    50    50 + u32@42 + u32@46
//   4/1       stretched DIB of an earlier 4/0  46    46
//   5/any     text                             81    81 + u32@67 + u32@71 + 2 * i16@79
//   255/any   end of records                    -     0
#pragma once

#include <array>
#include <cstdint>

namespace tessaril {

inline constexpr uint8_t kRecordTypeEnd = 255;
inline constexpr uint8_t kRecordTypeCount = 6;  // types 0-5

inline uint8_t TagType(uint16_t tag) { return static_cast<uint8_t>(tag & 0xFF); }
inline uint8_t TagSubKind(uint16_t tag) { return static_cast<uint8_t>(tag >> 8); }

// The index of a record class in the renderer's dispatch table.
enum class DrawRecordKind : int32_t {
  kBitBlt = 0,
  kPatBlt = 1,
  kOutput = 2,
  kSetState = 3,
  kClearState = 4,
  kStateOutput = 5,
  kPixel = 6,
  kPixelRect = 7,
  kSetDIBits = 8,
  kStretchDIBits = 9,
  kStretchDIBitsRef = 10,
  kExtTextOut = 11,
};

// Field offsets used by the readers.
namespace record_field {
inline constexpr uint32_t kBitBltPixelSize = 40;   // 0/0: size of the pixel part at 62
inline constexpr uint32_t kBitBltPixels = 62;
inline constexpr uint32_t kOutputPointSize = 32;   // 1/3, 1/5
inline constexpr uint32_t kStateOutputPointSize = 12;  // 1/4, 1/6-10
inline constexpr uint32_t kDibInfoSize = 26;       // 3: I, then P at 30
inline constexpr uint32_t kDibPixelSize = 30;
inline constexpr uint32_t kDibFixed = 34;
inline constexpr uint32_t kStretchInfoSize = 42;   // 4/0: I, then P at 46
inline constexpr uint32_t kStretchPixelSize = 46;
inline constexpr uint32_t kStretchFixed = 50;
inline constexpr uint32_t kStretchRefFixed = 46;
inline constexpr uint32_t kTextStringSize = 67;    // 5: S, F at 71, W at 79
inline constexpr uint32_t kTextFontSize = 71;
inline constexpr uint32_t kTextWidthCount = 79;
inline constexpr uint32_t kTextFixed = 81;
}  // namespace record_field

// Length of the fixed part of a record of the given type and sub-kind; 0 for
// the end mark. Unknown types and refused sub-kinds throw OutOfRange.
uint32_t RecordFixedSize(uint8_t type, uint8_t sub_kind);

// Chooses the record class for a type 0-5 by its sub-kind, as the record
// store does when it loads a record. A factory per type; each refuses the
// sub-kinds its type does not have with OutOfRange.
class RecordReaderTable {
 public:
  using Factory = DrawRecordKind (*)(uint8_t sub_kind);
  static const std::array<Factory, kRecordTypeCount>& Factories();
  // Types above 5 (the end mark included: it has no class) throw OutOfRange.
  static DrawRecordKind KindOf(uint8_t type, uint8_t sub_kind);
};

}  // namespace tessaril
