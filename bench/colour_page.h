// A staged colour matcher and halftone object of the sample model, for the
// benchmarks that run the colour library's own objects.
#pragma once

#include "colour_matcher.h"
#include "halftone_object.h"
#include "sample_model.h"

namespace colour_bench {

// Builds a colour matcher and then a halftone object from the sample model, feeding each the
// resource it asks for through next until it wants no more. The matcher must come first, because
// the halftone object is given its lut. Any failure returns early with ok still false, so callers
// must test ok before using h or cm.
struct SamplePage {
  ColourMatcher* cm = nullptr;
  HalftoneObject* h = nullptr;
  bool ok = false;

  SamplePage(int print_kind, int x, int y, int bits, int max_width, int media_code = 1) {
    const auto resources = colourdata::BuildSampleModel();
    ColourSetup colour{};
    colour.mediaCode = media_code;
    colour.lutColourKind = print_kind == 0 ? 0 : 4;
    HalftoneSetup setup{};
    setup.kind = 1, setup.pixelKind = print_kind == 0 ? 0 : 2, setup.printKind = print_kind;
    setup.xDpi = x, setup.yDpi = y, setup.bitsPerDot = bits, setup.maxWidth = max_width;
    int next = 0;
    if (mordavin::ColourMatcherNew(&colour, &setup, &next, &cm) != 0) return;
    while (next != -1) {
      const auto& b = resources.at(next);
      if (mordavin::ColourMatcherSetResource(cm, mordavin::ByteView(b.data(), b.size()), &next) != 0) return;
    }
    const LutPair pair{cm->lut, nullptr};
    if (mordavin::HalftoneObjectNew(&setup, &pair, 0, &next, &h) != 0) return;
    while (next >= 0) {
      const auto& b = resources.at(next);
      if (mordavin::HalftoneObjectSetResource(h, mordavin::ByteView(b.data(), b.size()), &next) != 0) return;
    }
    ok = h->ready;
  }
  // The struct owns both objects, so a copy would delete them twice.
  SamplePage(const SamplePage&) = delete;
  SamplePage& operator=(const SamplePage&) = delete;
  ~SamplePage() {
    // Reverse order of creation: the halftone object was built on the matcher's lut.
    mordavin::HalftoneObjectDelete(h);
    mordavin::ColourMatcherDelete(cm);
  }
};

}  // namespace colour_bench
