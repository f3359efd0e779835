// What the colour readers' fuzz entries share: a file's bytes in a
// global-memory block of exactly their size, a small option list, and a
// colour-matching object whose LUT is a small table of 4 or 6 inks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour_matcher.h"
#include "lut_rebuild.h"
#include "mem_block.h"
#include "platform/win32.h"

namespace colour_fuzz {

class FileBlock {
 public:
  FileBlock(const uint8_t* bytes, size_t size) {
    handle_ = GlobalAlloc(GMEM_FIXED, size);
    if (handle_ != nullptr && size > 0) std::memcpy(handle_, bytes, size);
  }
  FileBlock(const FileBlock&) = delete;
  FileBlock& operator=(const FileBlock&) = delete;
  ~FileBlock() { GlobalFree(handle_); }
  bool ok() const { return handle_ != nullptr; }
  const void* data() const { return handle_; }

 private:
  HGLOBAL handle_ = nullptr;
};

struct OptionList {
  int32_t count = 0;
  SetupOption entries[4] = {};
  void Add(int32_t tag, const void* value) { entries[count++] = SetupOption{tag, value}; }
  const SetupOptionList* list() const { return reinterpret_cast<const SetupOptionList*>(this); }
};

// A matcher with a 2 x 2 x 2 table of `inks` channels, black parameters that
// make the density curves usable, and a set-up that a calibration record of
// 720 x 720 dpi, media 1, two bits per dot matches.
class Matcher {
 public:
  explicit Matcher(int inks) {
    ColourSetup colour{};
    colour.mediaCode = 1;
    HalftoneSetup halftone{};
    halftone.kind = 1;
    halftone.pixelKind = 1;
    halftone.xDpi = 720;
    halftone.yDpi = 720;
    halftone.bitsPerDot = 2;
    int next = 0;
    if (mordavin::ColourMatcherNew(&colour, &halftone, &next, &cm_) != 0) return;
    LutRecord& lut = *cm_->lut;
    lut.lutKind = 3;
    lut.channels = static_cast<uint32_t>(inks);
    lut.blackA = 150;
    lut.blackB = 100;
    lut.gridPoints[0] = lut.gridPoints[1] = lut.gridPoints[2] = 2;
    lut.fourthPoints = 1;
    for (int a = 0; a < 3; ++a) lut.breakpoints[a][0] = 0, lut.breakpoints[a][1] = 255;
    void* table = nullptr;
    if (mordavin::NewBlock(static_cast<uint32_t>(8 * inks), true, &table) != 0) return;
    lut.table = static_cast<uint8_t*>(table);
    lut.tableBlock = table;
    for (int i = 0; i < 8 * inks; ++i) lut.table[i] = static_cast<uint8_t>(i * 29);
    for (int i = 0; i < 256; ++i) lut.blackCurve[i] = static_cast<uint8_t>(i);
    ok_ = true;
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;
  ~Matcher() {
    if (cm_ != nullptr) mordavin::ColourMatcherDelete(cm_);
  }
  bool ok() const { return ok_; }
  ColourMatcher& get() { return *cm_; }

 private:
  ColourMatcher* cm_ = nullptr;
  bool ok_ = false;
};

}  // namespace colour_fuzz
