// Index texts: records that name, for a combination of halftone kind, media,
// resolution, colour kind, special mode and bits per dot, the LUT resource and
// the first halftone resource to use.
#pragma once

#include <cstdint>
#include <string_view>

#include "byte_view.h"

namespace mordavin {

constexpr int kMaxIndexRecords = 200;
constexpr int kMaxListA = 12, kMaxNameA = 11;
constexpr int kMaxListB = 64, kMaxNameB = 49;
constexpr int kMaxListC = 12, kMaxNameC = 11;

struct IndexRecord {
  int32_t first;   // resource to ask for next
  int32_t second;  // first halftone resource (0 in the text becomes -1)
  int32_t a, b, c; // positions of the names in lists 1, 2 (plus base) and 3
  int32_t xDpi, yDpi, specialMode, bitsPerDot;
};

// The parse of one index text; lives in a memory block while it is used.
struct IndexText {
  int32_t version;         // 200 unless a number above '2' follows the "//"
  int32_t caFlag;          // the selection line began with "CA"
  int32_t selection;       // position of the selection name in list 3
  int32_t count;
  IndexRecord records[kMaxIndexRecords];
  std::string_view names[kMaxIndexRecords][3];  // scratch: names A, B, C into the text
};

// Parses the text into *out: 0, or 768 when the text is beyond what the
// format holds (no "//", more than 200 records, a list longer than its
// entries or names allow).
int32_t ParseIndexText(ByteView text, IndexText* out);

struct IndexQuery {
  int32_t kind;           // halftone kind: list-1 position
  int32_t colourKind;     // index colour kind: list-3 position
  int32_t mediaCode;      // list-2 position plus base
  int32_t specialMode;
  int32_t xDpi, yDpi;
  int32_t bitsPerDot;     // compared from version 300 on
};

// The last record that matches, or null.
const IndexRecord* MatchIndexRecord(const IndexText& text, const IndexQuery& query);

}  // namespace mordavin
