// Writers of the colour library's resource formats: index texts, LUT
// resources, calibration tables and the per-ink calibration resources. Used by
// the sample-model generator and by the colour library's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace colourdata {

using Bytes = std::vector<uint8_t>;

struct IndexEntry {
  int first = 0;
  int second = 0;
  std::string a, b;       // halftone-kind name, media name
  int xDpi = 720, yDpi = 720;
  std::string c;          // colour-kind name
  int specialMode = 0;
  int bitsPerDot = 1;
};

struct IndexSpec {
  std::string versionText = "300";   // what follows the "//" of the header
  std::vector<IndexEntry> entries;
  std::vector<std::string> listA;    // halftone kinds
  std::string baseToken;             // optional numeric base before the media names
  std::vector<std::string> listB;    // media
  std::vector<std::string> listC;    // colour kinds
  std::string selection;             // a list-3 name or "CA..."
};

// CR LF lines: header, one comment line, the records, the '/' line, the lists.
std::string WriteIndexText(const IndexSpec& spec);

struct LutSpec {
  int type = 0;             // byte 15: 50/51 black data, 128 fourth axis
  int lutKind = 3;          // byte 24
  int points = 2;           // on each of the first three axes
  int fourthPoints = 1;     // type 128 only
  int channels = 4;
  int16_t blackA = 100, blackB = 100;
  int16_t further[3] = {0, 0, 0};
  int16_t header[4] = {0, 0, 0, 0};
  uint8_t gridAdjust[11] = {};   // bytes 32..39 in [0..7], bytes 42..44 in [8..10]
  std::vector<uint8_t> breakpoints;  // empty: spread evenly from 0 to 255
  // Node value of channel k at grid indices (a, b, c) and fourth-axis point l.
  std::function<uint8_t(int a, int b, int c, int l, int k)> node;
  std::vector<uint8_t> greyBlack;    // after the table, when non-empty
  std::vector<uint8_t> blackTable;   // after the grey room: channels x points
  std::vector<uint8_t> tone51;       // 256 bytes after the black table
  std::vector<uint8_t> extra;        // extra block, placed at the end
};

Bytes WriteLutResource(const LutSpec& spec);
std::vector<uint8_t> EvenBreakpoints(int points);

struct CalibrationEntry {
  int set = 0;
  std::string media;
  int xDpi = 720, yDpi = 720;
  int specialMode = 0;
  int bitsPerDot = 1;
};

struct CalibrationSpec {
  bool tuna = true;
  int versionByte96 = 2, kind264 = 2, flag256 = 1;
  std::string version = "200";
  std::vector<CalibrationEntry> entries;
  std::vector<std::string> media;
  // Curve sets: inks x 256 bytes each, in storage order d0, d1, ...
  std::vector<Bytes> sets;
};

Bytes WriteCalibrationTable(const CalibrationSpec& spec);

// Halftone resources.
// Up to 15 16-bit numbers, then the end marker 0xFFFF.
Bytes WriteResourceIdList(const std::vector<uint16_t>& ids);
// Width and height (256 is written as 255), two unread bytes, the values row by row.
Bytes WriteThresholdMatrix(int width, int height, const std::vector<uint16_t>& values);
// 16-bit count, then the breakpoints.
Bytes WriteGridDefinition(const std::vector<uint8_t>& breakpoints);
// The 32-byte header and count entries of three bytes (amounts of dot codes
// 1, 2 and 3); size 0 writes the smallest valid size field.
Bytes WriteDotSizeTable(const std::vector<uint8_t>& entries, uint32_t size = 0);
// The LUT's extra block of kind 2: the dot-size table numbers for pages of
// print kind 0 (used when `selector` is 2) and for every other page.
Bytes WriteDotSizeBlock(uint16_t selector, uint16_t other_table, uint16_t grey_table);

}  // namespace colourdata
