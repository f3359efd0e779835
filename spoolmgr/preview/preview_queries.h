// The values of a job's sheets that the print preview reads, derived from
// the sheets' replay options through the job controller: the resolution,
// the size and margins in dots of the higher resolution, the page geometry,
// the placements, the mirror and turn options, and the first sheet's texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preview/preview_side.h"

namespace varnokel {

inline constexpr int kPreviewTextSize = 260;
inline constexpr int kPlacementExtendedBytes = 244;
// In a kind-2 placement record: a poster tile's overlap, and its extent.
inline constexpr size_t kPlacementOverlapByte = 88;
inline constexpr size_t kPlacementExtentByte = 96;

// The replay options the preview reads.
namespace preview_option {
inline constexpr int kColour = 0;
inline constexpr int kGeometry = 2;
inline constexpr int kPlacements = 4;
inline constexpr int kWatermarkFlags = 14;
inline constexpr int kBandOrder = 17;  // 1 or 2: mirrored
inline constexpr int kWatermarkFile = 18;
inline constexpr int kOptionLibrary = 20;
inline constexpr int kUiLibrary = 21;
inline constexpr int kTurned = 22;
inline constexpr int kAutoRotated = 23;
inline constexpr int kCapability = 1000;
}  // namespace preview_option

class PreviewQueries {
 public:
  explicit PreviewQueries(JobController& controller) : side_(controller) {}
  explicit PreviewQueries(PreviewSide side) : side_(side) {}

  // Options 18, 20 and 21 of the job's first sheet into a 260-byte buffer
  // (always terminated); false when the option cannot be read.
  bool FirstSheetText(int option, char* out);
  // The larger of the sheet's x and y resolution; 0 when unreadable.
  int Resolution(int sheet);
  // Printable width and height, the one of the lower resolution scaled up
  // to the higher (value x higher / lower).
  bool SheetSize(int sheet, int32_t* width, int32_t* height);
  // Margins left, top, right, bottom, scaled the same way.
  bool SheetMargins(int sheet, int32_t margins[4]);
  // The 60-byte form of the page geometry as 15 words, when the library
  // gives at least 60 bytes.
  bool PageGeometry(int sheet, int32_t words[15]);
  // The placement records of the sheet in `kind` (1: 84 bytes each, 2: 244),
  // as many as the sheet has pages or tiles; kind 2 only when the library
  // says it serves that kind.
  bool Placements(int sheet, int kind, std::vector<uint8_t>* out);
  // 1 when option 0 is 2 (the sheet prints in black only).
  int IsMonochrome(int sheet);
  // 1 when option 17 is 1 or 2.
  int IsMirrored(int sheet);
  // Options 17, 22 (turned) and 23 (rotated automatically); 0 when unreadable.
  int OptionValue(int sheet, int option);
  // The second word of option 14 in its two-word form for the first sheet;
  // 1 when unreadable.
  int WatermarkOptionSecondWord();
  // The layout code of the page geometry (word 14); 0 when unreadable.
  int LayoutCode(int sheet);

 private:
  // Option 2's first eight words; false when unreadable.
  bool Geometry(int sheet, int32_t words[8]);

  PreviewSide side_;  // everything the preview asks of the job
};

// A text the controller copies out with its size protocol (a first call
// for the size, a second for the text): `get` is (buffer, &size).
template <class Get>
std::string ControllerText(Get get) {
  uint32_t size = 0;
  if (!get(nullptr, &size) || size == 0) return std::string();
  std::string text(size, '\0');
  if (!get(text.data(), &size)) return std::string();
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

// A little-endian 32-bit word of a record.
inline int32_t RecordWord(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                              static_cast<uint32_t>(bytes[offset + 2]) << 16 |
                              static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace varnokel
