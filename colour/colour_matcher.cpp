/*
 * Drives the colour matcher through a chain of resources, each call taking the bytes of one and
 * naming the next in *next. ColourMatcherNew copies the set-up and leaves the object waiting for
 * an index text. ColourMatcherSetResource then matches that text to find the LUT number, takes the
 * LUT, and hands later resources to the ink calibration until *next is -1. State, failure and the
 * LutRecord all live in the ColourMatcher, which ColourMatcherDelete takes apart.
 */
#include "colour_matcher.h"

#include <cstring>

#include "calibration.h"
#include "index_text.h"
#include "lut_rebuild.h"
#include "mem_block.h"
#include "setup_option.h"

namespace mordavin {
namespace {

ChannelOrder OrderOfPixelKind(int32_t pixel_kind) {
  switch (pixel_kind) {
    case 1: return {3, 0, 1, 2};
    case 2: return {3, 2, 1, 0};
    case 3: return {4, 1, 2, 3};
    case 7: return {4, 0, 1, 2};
    default: return kOrderXrgb;
  }
}

// Tone curves of tag 528, or the calibration table of tag 544 made into them.
// Both come from files: every read is bounded by the block that holds them.
int32_t ApplyPageTables(ColourMatcher& cm, const void* tone, const void* calibration) {
  // Tone curves win when both tables are present; the calibration table is then not even parsed.
  if (tone != nullptr) return ApplyToneCurves(cm, OptionBytes(tone));
  uint8_t* table = nullptr;
  if (const int32_t s = ParseCalibrationTable(cm, OptionBytes(calibration), &table); s != 0) return s;
  const int32_t status = ApplyToneCurves(cm, ByteView(table, 2 + 6 * 256));
  const int32_t freed = ReleaseBlock(table);
  // The table is released even when applying it failed, and that first error is the one reported.
  return status != 0 ? status : freed;
}

int32_t TakeLut(ColourMatcher& cm, ByteView bytes, int* next) {
  if (const int32_t s = ParseLutResource(cm, bytes); s != 0) return s;
  // The rebuild steps run with this fixed order; the page's own pixel order is put in place only
  // after they succeed.
  cm.order = kOrderXrgb;
  if (const int32_t s = RunRebuildSteps(cm, nullptr); s != 0) return s;
  cm.order = OrderOfPixelKind(cm.halftone.pixelKind);
  const SetupOptionList* options = cm.colour.options;
  const void* tone = options ? FindSetupOption(kOptionToneCurves, options) : nullptr;
  const void* calibration = options ? FindSetupOption(kOptionCalibration, options) : nullptr;
  // A table from the page's options takes the place of the ink calibration, so the chain ends here
  // without asking for another resource.
  if (tone != nullptr || calibration != nullptr) {
    *next = -1;
    return ApplyPageTables(cm, tone, calibration);
  }
  return StartInkCalibration(cm, next);
}

}  // namespace

// The version, caFlag and selection of a text that parses stay in the object even if no record
// matches; *first and *second are written only on a match.
int32_t MatchIndex(ColourMatcher& cm, ByteView text, int32_t* first, int32_t* second) {
  IndexText* parsed = nullptr;
  if (const int32_t s = NewObject(&parsed, false); s != 0) return s;
  int32_t status = ParseIndexText(text, parsed);
  if (status == 0) {
    cm.version = parsed->version;
    cm.caFlag = parsed->caFlag;
    cm.selection = static_cast<int16_t>(parsed->selection);
    if (cm.halftone.pixelKind == 0) {
      cm.indexColourKind = static_cast<int16_t>(parsed->version > 300 ? parsed->selection : 0);
    }
    const IndexQuery query{cm.halftone.kind,      cm.indexColourKind, cm.colour.mediaCode, cm.colour.specialMode,
                           cm.halftone.xDpi,      cm.halftone.yDpi,   cm.halftone.bitsPerDot};
    const IndexRecord* match = MatchIndexRecord(*parsed, query);
    // A first number of 0 reads as no match, as the index format has it.
    if (match == nullptr || match->first == 0) {
      status = 768;
    } else {
      *first = match->first;
      *second = match->second;
    }
  }
  ReleaseBlock(parsed);
  return status;
}

// *out is written only on success, and a failed second allocation releases the first block.
int32_t ColourMatcherNew(const ColourSetup* colour, const HalftoneSetup* halftone, int* next, ColourMatcher** out) {
  if (next == nullptr) return 513;
  *next = 0;
  if (colour == nullptr || halftone == nullptr || out == nullptr) return 513;
  ColourMatcher* cm = nullptr;
  if (const int32_t s = NewObject(&cm, true); s != 0) return s;
  cm->block = cm;
  LutRecord* lut = nullptr;
  if (const int32_t s = NewObject(&lut, true); s != 0) {
    ReleaseBlock(cm);
    return s;
  }
  lut->ownBlock = lut;
  cm->lut = lut;
  cm->colour = *colour;
  cm->halftone = *halftone;
  if (cm->halftone.kind == 0) {
    cm->halftone.kind = 3;
    cm->colour.lutColourKind = 2;
  }
  // Example: halftone kind 0 has set lutColourKind to 2, which becomes 4 here, or 0 when
  // blackSelector is 4. Only the local value changes; lutColourKind keeps its 2.
  int32_t kind = cm->colour.lutColourKind;
  if (kind == 2) kind = 4;
  if (cm->colour.blackSelector == 1) kind = 4;
  if (cm->colour.blackSelector == 4) kind = 0;
  cm->indexColourKind = static_cast<int16_t>(kind);
  cm->version = 200;
  cm->order = kOrderXrgb;
  cm->state = 1;
  *out = cm;
  return 0;
}

// The state moves on before the step's work is done, so a failed step cannot be repeated: the
// failed flag refuses every later call.
int32_t ColourMatcherSetResource(ColourMatcher* cm, ByteView bytes, int* next) {
  if (cm == nullptr || next == nullptr) return 513;
  // Calls after the end of the chain or after a failure are refused.
  if (cm->finished || cm->failed || bytes.data == nullptr) return 768;
  int32_t status = 0;
  switch (cm->state) {
    case 0:
      cm->state = 1;
      *next = 0;
      return 0;
    case 1: {
      cm->state = 2;
      int32_t first = 0, second = 0;
      status = MatchIndex(*cm, bytes, &first, &second);
      if (status == 0) {
        cm->indexFirst = first;
        cm->indexSecond = second;
        cm->lut->lutNumber = first;
        cm->lut->firstHalftoneResource = second;
        // Integer division drops the last three digits: 12345 gives 12000.
        cm->calibrationBase = first / 1000 * 1000;
        *next = first;
      } else {
        *next = 0;
      }
      break;
    }
    case 2:
      cm->state = 3;
      status = TakeLut(*cm, bytes, next);
      break;
    default:
      ++cm->state;
      status = InkCalibrationStep(*cm, bytes, next);
      break;
  }
  if (status != 0) {
    cm->failed = true;
    EndInkCalibration(*cm);
  } else if (*next == -1) {
    cm->finished = true;
  }
  return status;
}

// The first release that fails ends the deletion with its status. Pointers are cleared as their
// blocks go, so an early return leaves no freed address behind in the object. The LutRecord and
// the matcher go last because they hold the addresses of the other blocks.
int32_t ColourMatcherDelete(ColourMatcher* cm) {
  if (cm == nullptr) return 0;
  if (const int32_t s = EndInkCalibration(*cm); s != 0) return s;
  LutRecord* lut = cm->lut;
  if (lut != nullptr) {
    if (const int32_t s = ReleaseBlock(lut->tableBlock); s != 0) return s;
    lut->table = nullptr, lut->tableBlock = nullptr;
    if (const int32_t s = ReleaseBlock(lut->extraBlock); s != 0) return s;
    lut->extra = nullptr, lut->extraBlock = nullptr;
  }
  if (const int32_t s = ReleaseBlock(cm->blackTable); s != 0) return s;
  cm->blackTable = nullptr;
  if (lut != nullptr) {
    if (const int32_t s = ReleaseBlock(lut->ownBlock); s != 0) return s;
    cm->lut = nullptr;
  }
  return ReleaseBlock(cm->block);
}

}  // namespace mordavin
