// Shared fixtures of the colour tests: set-ups, a colour-matching object made
// straight from a LUT resource, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "colour_matcher.h"
#include "colour_resource_writer.h"
#include "mem_block.h"
#include "platform/win32.h"

namespace colour_test {

inline HalftoneSetup Halftone(int kind = 1, int pixel_kind = 1, int print_kind = 3) {
  HalftoneSetup h{};
  h.kind = kind;
  h.pixelKind = pixel_kind;
  h.printKind = print_kind;
  h.xDpi = 720;
  h.yDpi = 720;
  h.bitsPerDot = 2;
  h.maxWidth = 4800;
  return h;
}

inline ColourSetup Colour(int colour_kind = 0) {
  ColourSetup c{};
  c.lutColourKind = colour_kind;
  return c;
}

// Deletes the object at the end of a test.
struct MatcherDeleter {
  void operator()(ColourMatcher* cm) const { EXPECT_EQ(mordavin::ColourMatcherDelete(cm), 0); }
};
using MatcherPtr = std::unique_ptr<ColourMatcher, MatcherDeleter>;

inline MatcherPtr NewMatcher(const ColourSetup& colour, const HalftoneSetup& halftone) {
  int next = -5;
  ColourMatcher* cm = nullptr;
  EXPECT_EQ(mordavin::ColourMatcherNew(&colour, &halftone, &next, &cm), 0);
  EXPECT_EQ(next, 0);
  return MatcherPtr(cm);
}

// A matcher in the state right after its LUT resource was parsed.
inline MatcherPtr ParsedMatcher(const colourdata::LutSpec& spec, const ColourSetup& colour = Colour(),
                                const HalftoneSetup& halftone = Halftone()) {
  MatcherPtr cm = NewMatcher(colour, halftone);
  const colourdata::Bytes bytes = colourdata::WriteLutResource(spec);
  EXPECT_EQ(mordavin::ParseLutResource(*cm, mordavin::ByteView(bytes.data(), bytes.size())), 0);
  return cm;
}

inline const uint8_t* NodeAt(const LutRecord& lut, int a, int b, int c) {
  return lut.table + ((static_cast<size_t>(a) * lut.gridPoints[1] + b) * lut.gridPoints[2] + c) * lut.channels;
}

inline mordavin::ByteView View(const std::string& s) { return mordavin::ByteView(s.data(), s.size()); }
inline mordavin::ByteView View(const std::vector<uint8_t>& v) { return mordavin::ByteView(v.data(), v.size()); }

// The bytes of a file as the page hands them over: in a global-memory block
// of exactly their size, whose end bounds every read.
class FileBlock {
 public:
  explicit FileBlock(const std::vector<uint8_t>& bytes) {
    handle_ = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (handle_ != nullptr && !bytes.empty()) std::memcpy(handle_, bytes.data(), bytes.size());
  }
  explicit FileBlock(const std::string& text) : FileBlock(std::vector<uint8_t>(text.begin(), text.end())) {}
  FileBlock(const FileBlock&) = delete;
  FileBlock& operator=(const FileBlock&) = delete;
  ~FileBlock() { GlobalFree(handle_); }
  const void* data() const { return handle_; }

 private:
  HGLOBAL handle_ = nullptr;
};

// An option list of up to four entries.
struct Options {
  int32_t count = 0;
  SetupOption entries[5] = {};
  void Add(int32_t tag, const void* value) { entries[count++] = SetupOption{tag, value}; }
  const SetupOptionList* list() const { return reinterpret_cast<const SetupOptionList*>(this); }
};
static_assert(offsetof(Options, entries) == offsetof(SetupOptionList, entries));

// Identity-ish node values: channel k of node (a, b, c) on an n-point grid.
inline uint8_t Ramp(int a, int b, int c, int k, int n) {
  const int v = (k % 3 == 0 ? a : (k % 3 == 1 ? b : c)) * 255 / (n - 1);
  return static_cast<uint8_t>(k >= 3 ? 255 - v : v);
}

}  // namespace colour_test
