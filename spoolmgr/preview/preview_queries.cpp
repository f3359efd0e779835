/*
 * Reads a sheet's replay options through the controller and turns the raw answers into numbers for
 * the preview. Geometry and PageGeometry fetch option 2 in its 32-byte and 60-byte forms;
 * resolution, size, margins and layout code come from those words, so a short answer makes the
 * derived query fail or give 0. Nothing is cached: a query asks again when called, and calls may
 * come in any order.
 */
#include "preview/preview_queries.h"

#include <algorithm>
#include <cstring>

#include "controller/sheet_record.h"

namespace varnokel {
namespace {

constexpr int kGeometryBytes = 32;
constexpr int kGeometryExtendedBytes = 60;

// A lower resolution of 0 or less leaves the value unscaled, which also avoids a division by zero.
int32_t Scale(int32_t value, int32_t higher, int32_t lower) {
  if (lower <= 0) return value;
  // Multiplied in 64 bits because dots times resolution can pass 32 bits; 2400 with higher 600 and
  // lower 300 gives 4800.
  const int64_t v = int64_t{value} * higher / lower;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

bool PreviewQueries::FirstSheetText(int option, char* out) {
  char text[kPreviewTextSize] = {};
  // On failure `out` is left untouched, so the caller's earlier content stays.
  if (side_.GetSheetOption(0, option, 1, text, sizeof(text)) < 0) return false;
  text[sizeof(text) - 1] = '\0';
  std::memcpy(out, text, sizeof(text));
  return true;
}

bool PreviewQueries::Geometry(int sheet, int32_t words[8]) {
  uint8_t bytes[kGeometryBytes] = {};
  if (side_.GetSheetOption(sheet, preview_option::kGeometry, 1, bytes, sizeof(bytes)) < kGeometryBytes) return false;
  const std::vector<uint8_t> v(bytes, bytes + sizeof(bytes));
  for (int i = 0; i < 8; ++i) words[i] = RecordWord(v, static_cast<size_t>(i) * 4);
  return true;
}

int PreviewQueries::Resolution(int sheet) {
  int32_t g[8];
  return Geometry(sheet, g) ? std::max(g[0], g[1]) : 0;
}

bool PreviewQueries::SheetSize(int sheet, int32_t* width, int32_t* height) {
  int32_t g[8];
  if (!Geometry(sheet, g)) return false;
  // Words 300, 600, 2400, 6600 give higher 600: the width becomes 2400 x 600 / 300 = 4800 and the
  // height stays 6600.
  const int32_t higher = std::max(g[0], g[1]);
  *width = g[0] < higher ? Scale(g[2], higher, g[0]) : g[2];
  *height = g[1] < higher ? Scale(g[3], higher, g[1]) : g[3];
  return true;
}

bool PreviewQueries::SheetMargins(int sheet, int32_t margins[4]) {
  int32_t g[8];
  if (!Geometry(sheet, g)) return false;
  const int32_t higher = std::max(g[0], g[1]);
  for (int i = 0; i < 4; ++i) {
    const int32_t resolution = (i % 2 == 0) ? g[0] : g[1];  // left and right run along x
    margins[i] = resolution < higher ? Scale(g[4 + i], higher, resolution) : g[4 + i];
  }
  return true;
}

bool PreviewQueries::PageGeometry(int sheet, int32_t words[15]) {
  uint8_t bytes[kGeometryExtendedBytes] = {};
  if (side_.GetSheetOption(sheet, preview_option::kGeometry, 2, bytes, sizeof(bytes)) < kGeometryExtendedBytes)
    return false;
  const std::vector<uint8_t> v(bytes, bytes + sizeof(bytes));
  for (int i = 0; i < 15; ++i) words[i] = RecordWord(v, static_cast<size_t>(i) * 4);
  return true;
}

int PreviewQueries::LayoutCode(int sheet) {
  int32_t f[15];
  return PageGeometry(sheet, f) ? f[14] : 0;
}

bool PreviewQueries::Placements(int sheet, int kind, std::vector<uint8_t>* out) {
  if (kind >= 2) {
    // The library must say first that it serves the kind asked for.
    uint8_t query[8] = {preview_option::kPlacements, 0, 0, 0, static_cast<uint8_t>(kind), 0, 0, 0};
    // The same 8 bytes carry question and answer: the option and kind go in, and the second word
    // that comes back is the highest kind accepted here.
    if (side_.GetSheetOption(sheet, preview_option::kCapability, 1, query, sizeof(query)) < 8) return false;
    const std::vector<uint8_t> answer(query, query + sizeof(query));
    if (RecordWord(answer, 4) < kind) return false;
  }
  const int record = kind >= 2 ? kPlacementExtendedBytes : kPlacementBytes;
  // Room for kMaxTiles records is zeroed first, so records the library does not fill read as
  // zeros.
  out->assign(static_cast<size_t>(record) * kMaxTiles, 0);
  // The size answered is negative for a poster; only -1 means not served.
  return side_.GetSheetOption(sheet, preview_option::kPlacements, kind, out->data(), static_cast<int>(out->size())) !=
         -1;
}

int PreviewQueries::IsMonochrome(int sheet) { return OptionValue(sheet, preview_option::kColour) == 2 ? 1 : 0; }

int PreviewQueries::IsMirrored(int sheet) {
  const int v = OptionValue(sheet, preview_option::kBandOrder);
  return v == 1 || v == 2 ? 1 : 0;
}

int PreviewQueries::OptionValue(int sheet, int option) {
  int32_t v = 0;
  // An unreadable option and a stored 0 look the same to the caller.
  return side_.GetSheetOption(sheet, option, 1, &v, sizeof(v)) >= 4 ? v : 0;
}

int PreviewQueries::WatermarkOptionSecondWord() {
  int32_t v[2] = {0, 0};
  return side_.GetSheetOption(0, preview_option::kWatermarkFlags, 2, v, sizeof(v)) >= 8 ? v[1] : 1;
}

}  // namespace varnokel
