// A page: its colour set-up in the colour library (one or two colour-matching
// objects and the halftone object, fed the resources they ask for), and the
// band path that clips, converts, halftones and sends every band's lines.
#pragma once

#include <cstdint>
#include <memory>

#include "band_geometry.h"
#include "calibration_files.h"
#include "engine_session.h"
#include "module_binders.h"
#include "pixel_adapter.h"
#include "records/colour_records.h"
#include "records/raster_job.h"
#include "records/setup_records.h"

namespace brostain {

// What InitPage hands the page.
struct PageParameters {
  int pixel_kind;       // the band's pixels (job record offset 2)
  int print_kind;
  int printable_width, printable_height;
  int media;
  int option0, option1;
  int right_aligned;    // job flag 7
  int bottom_up;        // job flag 8
  const BandGeometry* geometry;
  const PageRecord* page;
  const ColourBinding* colour;
  const ResourceSource* resources;
  RasterSink* sink;
  int enhance;          // job flag 17
};

// The special-mode flag of the colour set-up, from set-up word B.
int SpecialModeFlag(int rule, int x_out, int y_out, int media, int o0, int o1, int bits_per_dot, int print_kind);

class RasterPage {
 public:
  // The colour set-up; "Illegal Parameter Exception", "Load Resource
  // Exception", "VOK Exception" or "Memory Allocation Exception" on failure,
  // with everything made so far released.
  RasterPage(const PageParameters& p, bool rotated);
  ~RasterPage();
  RasterPage(const RasterPage&) = delete;
  RasterPage& operator=(const RasterPage&) = delete;

  // One band; false on any failure (the lines sent so far stay sent).
  bool TakeBand(const RECT* inked, const BandPlane* colour, const BandPlane* selectors, const RECT* band);

  // For tests: what the page set up.
  const HalftoneSetup& halftone_setup() const { return halftone_setup_; }
  const ColourSetup& colour_setup() const { return colour_setup_; }
  int setup_word(int i) const { return words_[i]; }
  bool two_luts() const { return two_luts_; }
  int lines_sent() const { return lines_sent_; }
  int last_colour_status() const { return last_status_; }

 private:
  void BuildOptionList();
  void BuildColourObjects(int kind0, int kind1);
  void Place(int start, int count);
  bool HalftoneLines(int count);
  bool SendLines(int n);
  bool SendBlank(int n);
  bool NormalLines();
  bool RotatedLines(const RECT& band);
  void Free();

  PageParameters p_;
  bool rotated_;
  int words_[5] = {};
  HalftoneSetup halftone_setup_{};
  ColourSetup colour_setup_{};
  // The option list: count, up to four entries and the tag-0 end.
  struct {
    int32_t count;
    SetupOption entries[5];
  } options_{};
  int32_t gamma_ = 0;
  uint8_t ink_command_[kInkCommandSize] = {};  // the copied bytes, zero after them
  CalibrationFiles calibration_;
  bool two_luts_ = false;
  ColourMatcher* cm_[2] = {nullptr, nullptr};
  LutPair luts_{};
  HalftoneObject* halftone_ = nullptr;
  int last_status_ = 0;
  std::unique_ptr<PixelAdapter> adapter_;

  int lines_per_band_line_ = 1;
  int plane_stride_ = 0;
  int dot_bit_offset_ = 0;
  int pixel_bytes_ = 0, selector_bytes_ = 0;
  uint8_t* buffer_lines_[2] = {};
  const uint8_t* inputs_[4] = {};
  uint8_t* outputs_[2] = {};
  int bit_phase_ = 0, width_ = 0, x_offset_ = 0;
  int lines_sent_ = 0;
  // The current band.
  const BandPlane* colour_ = nullptr;
  const BandPlane* selectors_ = nullptr;
  int line_count_ = 0, left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  // The rotated variant's column buffers.
  GlobalBytes column_[2], column_selectors_[2];
};

}  // namespace brostain
