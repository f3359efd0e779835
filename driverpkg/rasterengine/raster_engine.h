// The stand-in raster engine's output: a dot stream of records, each a
// two-letter tag and little-endian fields, written through the write
// callback of the output block (see README.md).
#pragma once

#include <cstdint>

namespace rasterengine {

// Record tags.
inline constexpr char kOpenTag[] = "RP";    // page opened
inline constexpr char kLinesTag[] = "RL";   // dot lines
inline constexpr char kBlankTag[] = "RB";   // blank lines
inline constexpr char kFinalTag[] = "RF";   // the page's final call
inline constexpr char kCloseTag[] = "RC";   // page closed

// Sizes of the fixed parts of the records, tag included.
inline constexpr int kOpenSize = 2 + 10 * 4 + 2;
inline constexpr int kLinesHeadSize = 2 + 4 + 4 + 1 + 1;
inline constexpr int kBlankSize = 2 + 4 + 4;
inline constexpr int kFinalSize = 2 + 4;
inline constexpr int kCloseSize = 2;

// Planes of an ink-set code: 0 -> 1, 1 -> 4, 2 -> 3, 3 -> 6, 7 -> 7; 0 for
// any other code.
int PlanesOfInkSet(int ink_set);

// Failure injection, by the test hook the module exports (ordinal 520):
// what 1 = open, 2 = line calls (data, blank and final), 3 = close; the
// nth call from now (1 = the next) answers 0. what 0 clears everything.
enum FailWhat { kFailNothing = 0, kFailOpen = 1, kFailLines = 2, kFailClose = 3 };

}  // namespace rasterengine
