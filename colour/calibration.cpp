/*
 * Bends a colour matcher's lookup table to ink curves in two ways, both rewriting its nodes in
 * place. In the first, ParseCalibrationTable picks the curve set that fits the matcher's
 * resolution, media and mode, and packs it into a block with the layout ApplyToneCurves reads. The
 * second runs in steps: StartInkCalibration checks the ink command and names a first resource,
 * then InkCalibrationStep takes one resource per call and names the next, until that is -1. Its
 * state hangs on the matcher as cm.calibration between calls, and the nodes change only once the
 * last step has succeeded.
 */
#include "calibration.h"

#include <cstdlib>
#include <cstring>

#include "black_density.h"
#include "mem_block.h"
#include "setup_option.h"
#include "text_reader.h"

namespace mordavin {

// The table is a code byte, a second byte not read here, then 256 bytes per ink with black first.
// All checks, the density model's included, come before the first write, so an error leaves the
// lookup table as it was.
int32_t ApplyToneCurves(ColourMatcher& cm, ByteView table) {
  LutRecord& lut = *cm.lut;
  if (!table.Has(0, 1)) return 512;
  const uint8_t code = table.U8(0);
  const uint32_t inks = code == 3 ? 6 : (code == 2 ? 4 : 0);
  if (inks == 0 || lut.channels != inks) return 512;
  if (!table.Has(2, inks * 256)) return 512;
  const uint8_t* c = table.data + 2;  // c0 (black), c1, ...
  auto curve = [&](int k, int v) { return c[k * 256 + v]; };
  BlackDensityCurves dens;
  if (const int32_t s = BuildBlackDensity(lut.blackA, lut.blackB, &dens); s != 0) return s;
  const uint8_t* L = dens.linear;
  const uint8_t* Li = dens.inverse;
  size_t nodes = static_cast<size_t>(lut.gridPoints[0]) * lut.gridPoints[1] * lut.gridPoints[2] * lut.fourthPoints;
  uint8_t* node = lut.table;
  if (inks == 6) {
    static constexpr int kCurveOf[6] = {1, 4, 2, 5, 3, 0};
    for (size_t n = 0; n < nodes; ++n, node += 6) {
      for (int k = 0; k < 6; ++k) node[k] = curve(kCurveOf[k], node[k]);
    }
  } else {
    static constexpr int kCurveOf[4] = {1, 2, 3, 0};
    for (size_t n = 0; n < nodes; ++n, node += 4) {
      // With four inks the curve works on the linearised scale: L takes the level there and Li
      // brings the result back. The six-ink branch applies its curves to the stored levels
      // directly.
      for (int k = 0; k < 4; ++k) node[k] = Li[curve(kCurveOf[k], L[node[k]])];
    }
  }
  for (int i = 0; i < 256; ++i) lut.blackCurve[i] = Li[curve(0, L[lut.blackCurve[i]])];
  return 0;
}

namespace {

struct CalibrationRecord {
  int32_t set, media, xDpi, yDpi, specialMode, bitsPerDot;
};
constexpr int kMaxCalibrationRecords = 100;
constexpr int kMaxMediaNames = 64;
constexpr size_t kMaxMediaName = 49;

}  // namespace

// Answers a new block through out, written only on success and then the caller's to release. Text
// without the TUNA header is read from offset 0.
int32_t ParseCalibrationTable(const ColourMatcher& cm, ByteView table, uint8_t** out) {
  size_t text_offset = 0;
  if (table.Has(0, 4) && std::memcmp(table.data, "TUNA", 4) == 0) {
    if (!table.Has(0, 266)) return 1026;
    if (table.U8(96) != 2) return 1026;
    const uint16_t kind = table.U16Le(264);
    if (kind != 2 && kind != 3) return 1026;
    if (table.U8(256) != 1) return 1025;
    text_offset = table.U32Le(100);
    if (!table.Has(text_offset, 0)) return 1026;
  }
  const ByteView text = table.Sub(text_offset);
  TextReader reader(text);
  if (!reader.SkipPastMarker()) return 1026;
  const int32_t version = ParseNumber(Tokens(reader.ReadLine()).Next());
  reader.ReadLine();

  CalibrationRecord records[kMaxCalibrationRecords];
  std::string_view media_names[kMaxCalibrationRecords];
  int count = 0;
  for (;;) {
    if (reader.at_end()) return 1026;
    Tokens tokens(reader.ReadLine());
    std::string_view first = tokens.Next();
    if (!first.empty() && first[0] == '/') break;
    // Tested before the record is stored, so a 101st record refuses the table instead of running
    // past the arrays.
    if (count == kMaxCalibrationRecords) return 1026;
    CalibrationRecord& r = records[count];
    r.set = ParseNumber(first);
    media_names[count] = tokens.Next();
    r.xDpi = ParseNumber(tokens.Next());
    r.yDpi = ParseNumber(tokens.Next());
    r.specialMode = ParseNumber(tokens.Next());
    // Only version 200 has this column; other versions count as 1 bit per dot and so match no
    // other depth.
    r.bitsPerDot = version == 200 ? ParseNumber(tokens.Next()) : 1;
    ++count;
  }
  std::string_view names[kMaxMediaNames];
  int name_count = 0;
  {
    // A name's position on this line is its media code, so the order of the names matters.
    Tokens tokens(reader.ReadLine());
    for (std::string_view t = tokens.Next(); !t.empty(); t = tokens.Next()) {
      if (name_count == kMaxMediaNames || t.size() > kMaxMediaName) return 1026;
      names[name_count++] = t;
    }
  }
  // Set 0 stands when no record matches, so unknown settings get the first curve set and no error.
  // When several match, the last one wins.
  int32_t set = 0;
  for (int i = 0; i < count; ++i) {
    int32_t media = 0;  // the last equal entry counts; a name not found is 0
    for (int k = 0; k < name_count; ++k) {
      if (names[k] == media_names[i]) media = k;
    }
    const CalibrationRecord& r = records[i];
    if (r.xDpi == cm.halftone.xDpi && r.yDpi == cm.halftone.yDpi && media == cm.colour.mediaCode &&
        r.specialMode == cm.colour.specialMode && r.bitsPerDot == cm.halftone.bitsPerDot) {
      set = r.set;
    }
  }

  // The curves begin after the line holding the third "//" of the text, past
  // exactly one line terminator, so a first curve value of 10 or 13 is data.
  TextReader marks(text);
  for (int i = 0; i < 3; ++i) {
    if (!marks.SkipPastMarker()) return 1026;
  }
  size_t pos = marks.position();
  while (text.Has(pos, 1) && text.U8(pos) != '\r' && text.U8(pos) != '\n') ++pos;
  if (text.Has(pos, 1) && text.U8(pos) == '\r') ++pos;
  if (text.Has(pos, 1) && text.U8(pos) == '\n') ++pos;
  const uint32_t inks = cm.lut->channels;
  if (set < 0 || inks < 4 || inks > 16) return 1026;
  // The curve set's place in 64 bits: a large set number must not wrap on a
  // 32-bit build into a place inside the file.
  const uint64_t curves_offset = pos + uint64_t{static_cast<uint32_t>(set)} * inks * 256;
  // The sum is compared in 64 bits before it is narrowed. With 4 inks, set 2 starts 2 * 4 * 256 =
  // 2048 bytes past pos and needs 1024 bytes from there.
  if (curves_offset > text.size || !text.Has(static_cast<size_t>(curves_offset), size_t{inks} * 256)) return 1026;
  const uint8_t* d = text.data + curves_offset;

  void* block = nullptr;
  if (const int32_t s = NewBlock(2 + 6 * 256, true, &block); s != 0) return s;
  uint8_t* result = static_cast<uint8_t*>(block);
  result[0] = inks == 6 ? 3 : 2;
  result[1] = 1;
  // This reordering and kCurveOf in ApplyToneCurves belong together: with four inks, file curve 0
  // becomes c1, which channel 0 then uses. Changing one table alone would give inks each other's
  // curves.
  static constexpr int kFromCurve[6] = {3, 0, 1, 2, 4, 5};  // c0 = d3, c1 = d0, ...
  const int curves = inks == 6 ? 6 : 4;
  for (int k = 0; k < curves; ++k) std::memcpy(result + 2 + k * 256, d + kFromCurve[k] * 256, 256);
  *out = result;
  return 0;
}

// Does nothing when no calibration is open. The pointer is cleared only if the release succeeded.
int32_t EndInkCalibration(ColourMatcher& cm) {
  if (cm.calibration == nullptr) return 0;
  const int32_t status = ReleaseBlock(cm.calibration->block);
  if (status == 0) cm.calibration = nullptr;
  return status;
}

int32_t StartInkCalibration(ColourMatcher& cm, int* next) {
  *next = -1;
  const SetupOptionList* options = cm.colour.options;
  if (options == nullptr) return 0;
  const uint8_t* command = static_cast<const uint8_t*>(FindSetupOption(kOptionInkCommand, options));
  if (command == nullptr) return 0;
  InkCalibration* cal = nullptr;
  if (const int32_t s = NewObject(&cal, true); s != 0) return s;
  // The object is its own block, so releasing the block in EndInkCalibration frees the whole
  // state.
  cal->block = cal;
  const int32_t ch = static_cast<int32_t>(cm.lut->channels);
  // Above 7 channels the last one is not counted as an ink and keeps its node values: 8 channels
  // give 7 inks.
  cal->inks = ch > 7 ? ch - 1 : ch;
  cal->colour = cm.colour;
  cal->halftone = cm.halftone;
  cal->cm = &cm;
  for (int i = 0; i < 20; ++i) cal->channelMap[i] = static_cast<uint8_t>(i);
  // Rows no ink maps to stay the identity.
  for (int r = 0; r < cal->inks; ++r) {
    for (int v = 0; v < 256; ++v) cal->table[r * 256 + v] = static_cast<uint8_t>(v);
  }
  cm.calibration = cal;
  // "CW:" code, one value per ink in 30..70, then FE FF. The command is read
  // in order and stops at the first byte that does not fit.
  bool usable = command[0] == 'C' && command[1] == 'W' && command[2] == ':';
  for (int i = 0; usable && i < cal->inks; ++i) {
    const uint8_t v = command[4 + i];
    usable = v >= 30 && v <= 70;
  }
  usable = usable && command[4 + cal->inks] == 0xFE && command[5 + cal->inks] == 0xFF;
  // An unusable command is not an error: the state is dropped and next stays -1, so printing goes
  // on uncalibrated.
  if (!usable) return EndInkCalibration(cm);
  cal->code = command[3];
  std::memcpy(cal->current, command + 4, cal->inks);
  cal->stage = 1;
  *next = 980;
  return 0;
}

namespace {

// Resource 980: records ended by FE, the list by FF; the record of the ink
// command's code gives the channel map.
int32_t ReadChannelMap(InkCalibration& cal, ByteView res) {
  // A record is its code, then one table row per ink, so 4 inks need 5 bytes before FE. If no
  // record has the code, the identity map from the start stays.
  size_t pos = 0;
  while (res.Has(pos, 1) && res.U8(pos) != 0xFF) {
    const size_t start = pos;
    while (res.Has(pos, 1) && res.U8(pos) != 0xFE) ++pos;
    if (!res.Has(pos, 1)) return 768;  // a record without its end
    if (res.U8(start) == cal.code) {
      if (pos - start < static_cast<size_t>(cal.inks) + 1) return 768;
      for (int i = 0; i < cal.inks; ++i) {
        const uint8_t row = res.U8(start + 1 + i);
        if (row >= cal.inks) return 768;  // the map names a row of the table
        cal.channelMap[i] = row;
      }
    }
    ++pos;
  }
  return res.Has(pos, 1) ? 0 : 768;
}

int32_t ReadCurves(InkCalibration& cal, ByteView res) {
  const bool mode2 = cal.mode == 2;
  const int step = mode2 ? 1 : 2, offset = mode2 ? 32 : 30, largest = mode2 ? 36 : 20, tolerance = mode2 ? 0 : 3;
  bool within = true;
  for (int i = 0; i < cal.inks; ++i) {
    // In mode 2 the tolerance is 0, which every difference reaches, so the values are never
    // snapped to the reference. Otherwise all inks must lie within 2 of it; one ink further off
    // keeps every ink's own value.
    if (std::abs(cal.current[i] - cal.reference[i]) >= tolerance) within = false;
  }
  if (within) std::memcpy(cal.current, cal.reference, cal.inks);
  for (int i = 0; i < cal.inks; ++i) {
    // No difference picks the middle curve: (0 - 30 + 50) / 2 = 10 of 0..20, or in mode 2 (0 - 32
    // + 50) / 1 = 18 of 0..36. A value 6 above the reference gives curve 13 in the first case.
    // Results outside the range are clamped to its ends.
    int h = (cal.current[i] - cal.reference[i] - offset + 50) / step;
    if (h < 0) h = 0;
    const int curve = h < largest ? h : largest;
    if (!res.Has(static_cast<size_t>(curve) * 256, 256)) return 768;
    std::memcpy(cal.table + cal.channelMap[i] * 256, res.data + curve * 256, 256);
  }
  return 0;
}

void ApplyInkCurves(ColourMatcher& cm, const InkCalibration& cal) {
  LutRecord& lut = *cm.lut;
  const size_t nodes =
      static_cast<size_t>(lut.gridPoints[0]) * lut.gridPoints[1] * lut.gridPoints[2] * lut.fourthPoints;
  uint8_t* node = lut.table;
  // Steps by all channels but changes only the inks. The levels are overwritten, so a second run
  // would apply the curves twice.
  for (size_t n = 0; n < nodes; ++n, node += lut.channels) {
    for (int k = 0; k < cal.inks; ++k) node[k] = cal.table[k * 256 + node[k]];
  }
}

}  // namespace

// Check the status before next, which may already be set when a step fails. Any failure closes the
// calibration, and a further call then answers 768.
int32_t InkCalibrationStep(ColourMatcher& cm, ByteView res, int* next) {
  InkCalibration* cal = cm.calibration;
  if (cal == nullptr) return 768;
  int32_t status = 0;
  switch (cal->stage) {
    case 1:  // resource 980
      status = ReadChannelMap(*cal, res);
      *next = 990;
      break;
    case 2:  // resource 990
      if (!res.Has(0, 1)) {
        status = 768;
        break;
      }
      // Reference values lie in 30..70, so a first byte outside that range can only be a mode; a
      // first byte of 50 is already the first ink's reference.
      if (res.U8(0) < 30 || res.U8(0) > 70) {
        cal->mode = res.U8(0);
        res = res.Sub(1);
      } else {
        cal->mode = 1;
      }
      if (!res.Has(0, cal->inks)) {
        status = 768;
        break;
      }
      std::memcpy(cal->reference, res.data, cal->inks);
      *next = cm.calibrationBase + 900;
      break;
    case 3: {  // the calibration index text
      // The match uses the settings saved at the start, whatever the matcher has held since.
      cm.colour = cal->colour;
      cm.halftone = cal->halftone;
      cm.indexColourKind = 0;
      int32_t first = 0, second = 0;
      status = MatchIndex(cm, res, &first, &second);
      *next = first;
      break;
    }
    case 4:  // the curve resource
      status = ReadCurves(*cal, res);
      *next = -1;
      break;
    default:
      status = 768;
      break;
  }
  if (status != 0) {
    EndInkCalibration(cm);
    return status;
  }
  ++cal->stage;
  // An index match of -1 also ends here, before any curve was read; the table is still the
  // identity, so the nodes keep their levels.
  if (*next == -1) {
    ApplyInkCurves(cm, *cal);
    return EndInkCalibration(cm);
  }
  return 0;
}

}  // namespace mordavin
