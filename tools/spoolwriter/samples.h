// Ready-made files for tests, the fuzzer's seeds and the demo: a
// drawing-command file with every record kind and both run codings, a
// drawing-object file with pens, brushes and a pattern brush, and corrupt
// drawing-command files, each broken in one way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "draw_command_writer.h"
#include "draw_object_writer.h"
#include "font_writer.h"

namespace spoolwriter {

// Deterministic test images with runs of every kind: rows repeat in part,
// so copies from above, fills and literals all occur.
Lines PatternLines(uint32_t bytes_per_line, uint32_t line_count, uint32_t seed);

// A 40-byte BITMAPINFOHEADER for a bottom-up DIB with no colour table.
std::vector<uint8_t> DibInfo(int32_t width, int32_t height, uint16_t bits_per_pixel);

// The point part of an output record: x, y, x, y ... as 16-bit values.
std::vector<uint8_t> Points(std::initializer_list<int16_t> xy);

std::vector<uint8_t> SampleDrawCommandFile();
std::vector<uint8_t> SampleDrawObjectFile();

// A sheet of lines and text with its own drawing objects: output records of
// every list style with pens, solid and hatched brushes, and text records in
// a proportional font, a fixed-pitch font with the short character table and
// a font of 16-bit codes, with opaque rectangles and character widths.
struct SampleSheet {
  std::vector<uint8_t> commands;
  std::vector<uint8_t> objects;
};
SampleSheet LinesAndTextSheet();
// The same text records over a font whose last glyph lies past its bytes:
// the records load, and drawing them fails.
std::vector<uint8_t> BadFontDrawCommandFile();

enum class Corruption {
  kBadSignature,          // "DX" instead of "DO"
  kBadVersion,            // "DO" with the object file's version 0x0300
  kShortHeader,           // 7 bytes
  kTruncatedTag,          // one byte of a tag at the end
  kTruncatedFixedPart,    // a state record cut inside its fixed part
  kTruncatedVariablePart, // a block transfer cut inside its pixels
  kSizePastEnd,           // an output record's point length beyond the file
  kWrappedBitBltSize,     // 62 + size wraps to 0
  kWrappedOutputSize,     // 36 + length wraps to 0
  kWrappedStateOutputSize,// 16 + length wraps to 0
  kWrappedDibSize,        // 34 + I + P wraps to a small size
  kWrappedStretchSize,    // 50 + I + P wraps to 0
  kWrappedTextSize,       // 81 + S + F + 2W wraps
  kNegativeWidthCount,    // W < 0 shrinks the text record
  kUnknownType,           // type 6
  kBadSubKindBlt,         // type 0, sub-kind 2
  kBadSubKindState0,      // type 1, sub-kind 0
  kBadSubKindState11,     // type 1, sub-kind 11
  kBadSubKindPixel,       // type 2, sub-kind 2
  kBadSubKindStretch,     // type 4, sub-kind 2
  kOverlongByteRun,       // a block transfer's fill run passes the last line
  kOverlongPixelRun,      // a DIB's fill run passes the last line
  kOverlongFontRun,       // a text record's font literal passes the last line
  kCopyOnFirstLineBytes,  // byte runs copy from above on line 0
  kCopyOnFirstLinePixels, // pixel runs copy from above on line 0
  kShortRunData,          // the runs end before the last line is complete
  kShortLiteral,          // a literal run longer than the bytes left
  kShortPixelPart,        // a DIB pixel part too small for its own fields
  kShortBitBltPixelPart,  // a block transfer's pixel part without its line counts
};

inline constexpr Corruption kAllCorruptions[] = {
    Corruption::kBadSignature,         Corruption::kBadVersion,
    Corruption::kShortHeader,          Corruption::kTruncatedTag,
    Corruption::kTruncatedFixedPart,   Corruption::kTruncatedVariablePart,
    Corruption::kSizePastEnd,          Corruption::kWrappedBitBltSize,
    Corruption::kWrappedOutputSize,    Corruption::kWrappedStateOutputSize,
    Corruption::kWrappedDibSize,       Corruption::kWrappedStretchSize,
    Corruption::kWrappedTextSize,      Corruption::kNegativeWidthCount,
    Corruption::kUnknownType,          Corruption::kBadSubKindBlt,
    Corruption::kBadSubKindState0,     Corruption::kBadSubKindState11,
    Corruption::kBadSubKindPixel,      Corruption::kBadSubKindStretch,
    Corruption::kOverlongByteRun,      Corruption::kOverlongPixelRun,
    Corruption::kOverlongFontRun,      Corruption::kCopyOnFirstLineBytes,
    Corruption::kCopyOnFirstLinePixels, Corruption::kShortRunData,
    Corruption::kShortLiteral,         Corruption::kShortPixelPart,
    Corruption::kShortBitBltPixelPart,
};

// A file name for the variant, e.g. "wrapped-bitblt-size".
const char* CorruptionName(Corruption c);
std::vector<uint8_t> CorruptDrawCommandFile(Corruption c);

}  // namespace spoolwriter
