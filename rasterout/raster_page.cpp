/*
 * Turns bands of pixels into halftoned printer lines and hands them to the sink. The constructor
 * fills the setup records, builds colour matchers and a halftone object from them, and picks a
 * pixel adapter. TakeBand then clips the inked area and walks the band by rows, or by columns when
 * the page is rotated. Lines go through the adapter and the halftone call, mostly in pairs, while
 * lines outside the ink are sent as blanks. A running line count, shared by both kinds of output,
 * tells the halftone call how far down the page it is.
 */
#include "raster_page.h"

#include <algorithm>
#include <cstring>

#include "raster_failure.h"

namespace brostain {

// Returns 1 when the job fits the numbered rule and 0 otherwise, also for an unknown rule number.
// The constructor takes the rule from the second setup word.
int SpecialModeFlag(int rule, int x, int y, int m, int o0, int o1, int bits, int print_kind) {
  switch (rule) {
    case 1: return x == 1440 && y == 720 && (m == 2 || m == 4 || m == 5 || m == 9) && o0 == 1 && o1 == 1;
    case 2: return x == 1440 && y == 720 && m == 24 && o0 == 1 && o1 == 0 && bits == 2;
    case 3:
      return print_kind != 0 && ((x == 720 && y == 720) || (x == 1440 && y == 720)) && m == 24 && o0 == 1 && o1 == 0;
  }
  return 0;
}

namespace {

// Only the low 16 bits of a library status count; the upper half is ignored.
bool Failed(int32_t status) { return (status & 0xFFFF) != 0; }

// The resource id of a chain's number, which comes from the model's own
// resources: the number + 100, summed wide so that a number near the top of
// the range cannot overflow; a sum that is no 16-bit id names no resource.
int ChainResourceId(int next) {
  const int64_t id = int64_t{next} + 100;
  // The highest number accepted is 65435, which gives id 65535.
  if (id < 0 || id > 0xFFFF) Fail(kColourFailure);
  return static_cast<int>(id);
}

}  // namespace

RasterPage::RasterPage(const PageParameters& p, bool rotated) : p_(p), rotated_(rotated) {
  try {
    const BandGeometry& g = *p_.geometry;
    // Two output lines of plane 0 are used, because one halftone call produces up to two lines.
    buffer_lines_[0] = g.Line(0, 0);
    buffer_lines_[1] = g.Line(0, 1);
    dot_bit_offset_ = p_.right_aligned ? g.pad_bits() : g.phase_bits();
    if (g.y_doubling() != 0 && g.y_doubling() != 1) Fail(kIllegalParameterFailure);
    // With doubling, one band line becomes two printed lines; TakeBand's blank lines and both line
    // walks depend on this.
    lines_per_band_line_ = g.y_doubling() ? 2 : 1;

    {
      HeldResource words(*p_.resources, 2001, 2000);
      if (!words) Fail(kLoadResourceFailure);
      const ResourceBytes& b = words.bytes();
      if (b.size < 2) Fail(kLoadResourceFailure);
      // The first word counts the words after it, of which at most five are used.
      const uint32_t n = ReadU16(b.data, 0);
      // The count must lie in the resource.
      if (2 + 2 * static_cast<uint64_t>(n) > b.size) Fail(kLoadResourceFailure);
      for (uint32_t i = 0; i < 5 && i < n; ++i) words_[i] = ReadU16(b.data, 2 + 2 * i);
    }
    // Print kind 0 always works with pixel kind 0, which is also what turns the enhancement off in
    // MakePixelAdapter.
    const int pixel_kind = p_.print_kind != 0 ? words_[0] : 0;
    plane_stride_ = p_.print_kind != 0 ? g.bytes_per_line() * 2 : 0;

    HalftoneSetup& h = halftone_setup_;
    h.kind = p_.page->halftone_kind;
    h.reserved1 = 0;
    h.pixelKind = pixel_kind;
    h.printKind = p_.print_kind;
    h.xDpi = g.x_out();
    h.yDpi = g.y_out();
    h.bitsPerDot = g.bits_per_dot();
    h.replication = g.x_sign();
    h.reserved2 = 0;
    // Rounded up to a multiple of 8: 1001 dots give 1008.
    h.maxWidth = (g.dots_per_line() + 7) & ~7;
    if (words_[2] == 1) {
      h.replicationFlag = (words_[3] & 1) && g.x_sign() == -1 ? 1 : 0;
      h.replicationTag = 0x300C8;
    }
    h.reserved3 = 0;

    ColourSetup& c = colour_setup_;
    c.reserved0 = 0;
    c.brightness = p_.page->adjust[0];
    c.contrast = p_.page->adjust[1];
    c.saturation = p_.page->adjust[2];
    c.offset1 = p_.page->adjust[3];
    c.offset2 = p_.page->adjust[4];
    c.offset3 = p_.page->adjust[5];
    c.specialMode = SpecialModeFlag(words_[1], g.x_out(), g.y_out(), p_.media, p_.option0, p_.option1,
                                    g.bits_per_dot(), p_.print_kind);
    c.mediaCode = p_.media;
    c.blackSelector = p_.page->reserved;
    BuildOptionList();
    if (p_.page->reserved != 0) Fail(kIllegalParameterFailure);

    adapter_ = MakePixelAdapter(pixel_kind, p_.pixel_kind, p_.enhance != 0);

    const int mode = p_.page->colour_mode;
    // Modes 10 and 11 use two lookup tables, built from kinds 2 and 0 or 2 and 5; other modes use
    // one, marked by -1.
    if (mode == 10) {
      BuildColourObjects(2, 0);
    } else if (mode == 11) {
      BuildColourObjects(2, 5);
    } else {
      BuildColourObjects(mode, -1);
    }
    // The option list points into the calibration tables, so they are released only after the
    // colour objects have been built.
    calibration_.ReleaseFiles();

    switch (p_.pixel_kind) {
      case 0: pixel_bytes_ = 1, selector_bytes_ = 0; break;
      case 1: case 2: pixel_bytes_ = 3, selector_bytes_ = 1; break;
      case 3: case 7: pixel_bytes_ = 4, selector_bytes_ = 4; break;
      default: Fail(kIllegalParameterFailure);
    }
    if (rotated_) {
      // One pixel more than the printable width leaves room for the white pixel that ends a
      // gathered column.
      const size_t n = static_cast<size_t>(p_.printable_width) + 1;
      for (auto& b : column_) {
        b = GlobalBytes(n * pixel_bytes_);
        if (!b) Fail(kMemoryAllocationFailure);
      }
      if (two_luts_) {
        for (auto& b : column_selectors_) {
          b = GlobalBytes(n);
          if (!b) Fail(kMemoryAllocationFailure);
        }
      }
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the library objects made so far
    // are deleted here.
    Free();
    throw;
  }
}

// Collects the optional settings as tagged pointers. The values live in members, not locals,
// because the list is read later, when BuildColourObjects passes the setup to the library.
void RasterPage::BuildOptionList() {
  const PageRecord& page = *p_.page;
  if (!page.ink_command && page.gamma == 0 && !page.calibration_key) {
    colour_setup_.options = nullptr;
    return;
  }
  int n = 0;
  if (page.gamma != 0) {
    gamma_ = page.gamma;
    options_.entries[n++] = {kOptionGamma, &gamma_};
  }
  if (page.calibration_key) {
    // The key is a 260-byte buffer; a copy with a terminator is read.
    char key[kCalibrationKeySize + 1] = {};
    std::memcpy(key, page.calibration_key, kCalibrationKeySize);
    calibration_.LoadFiles(key);
  }
  if (calibration_.tone()) options_.entries[n++] = {kOptionToneTable, calibration_.tone()};
  if (calibration_.calibration()) {
    options_.entries[n++] = {kOptionCalibration, calibration_.calibration()};
    // A loaded calibration replaces the page's ink command: the entry is still present, but with a
    // null pointer.
    options_.entries[n++] = {kOptionInkCommand, nullptr};
  } else if (page.ink_command) {
    const uint8_t code = page.ink_command[3];
    // Byte 3 of the command decides its length: 13 bytes for code 4, 10 for code 2, otherwise 12.
    const size_t length = code == 4 ? 13 : (code == 2 ? 10 : 12);
    std::memcpy(ink_command_, page.ink_command, length);
    options_.entries[n++] = {kOptionInkCommand, ink_command_};
  }
  options_.count = n;
  // The closing entry is not counted. At most four entries come before it: gamma, tone table,
  // calibration and ink command.
  options_.entries[n] = {0, nullptr};
  colour_setup_.options = reinterpret_cast<const SetupOptionList*>(&options_);
}

// Builds one matcher for each kind that is not negative, then a halftone object over their lookup
// tables. After creation the library may ask for resources one at a time through next, and each
// call that loads one also names the following one.
void RasterPage::BuildColourObjects(int kind0, int kind1) {
  const ColourBinding& cb = *p_.colour;
  const int kinds[2] = {kind0, kind1};
  two_luts_ = kind1 >= 0;
  const LutRecord* lut[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (kinds[i] < 0) break;
    const int k = kinds[i];
    colour_setup_.lutColourKind = (k == 2 || k == 4 || k == 5 || k == 6) ? k : 0;
    int next = -1;
    ColourMatcher* cm = nullptr;
    const int32_t s = cb.cm_new(&colour_setup_, &halftone_setup_, 0, &next, &cm);
    last_status_ = s & 0xFFFF;
    if (Failed(s)) Fail(kColourFailure);
    // Stored before the resources are loaded, so that Free deletes the matcher if a later step
    // throws. The check above keeps a handle from a failed call out of cm_.
    cm_[i] = cm;
    while (next != -1) {
      // The resource is held only for this pass of the loop, so its bytes are valid during the
      // call below and released after it.
      HeldResource res(*p_.resources, ChainResourceId(next), 2000);
      if (!res) Fail(kColourFailure);
      const int32_t r = cb.cm_set_resource_sized(cm, res.bytes().data, res.bytes().size, &next);
      last_status_ = r & 0xFFFF;
      if (Failed(r)) {
        calibration_.ShowStatus(r & 0xFFFF);
        Fail(kColourFailure);
      }
    }
    lut[i] = cb.cm_get_lut(cm);
    if (!lut[i]) Fail(kColourFailure);
  }
  // With a single kind the second table is null.
  luts_ = {lut[0], lut[1]};
  int next = -1;
  HalftoneObject* h = nullptr;
  const int32_t s = cb.halftone_new(&halftone_setup_, &luts_, 0, &next, &h);
  last_status_ = s & 0xFFFF;
  // The out handle counts only when the object was made.
  if (Failed(s)) Fail(kColourFailure);
  // Stored before its resources are loaded, for the same reason as the matchers.
  halftone_ = h;
  // Any negative number ends this chain, whereas the matcher chain above ends only at -1.
  while (next >= 0) {
    HeldResource res(*p_.resources, ChainResourceId(next), 2000);
    if (!res) Fail(kColourFailure);
    const int32_t r = cb.halftone_set_resource_sized(h, res.bytes().data, res.bytes().size, &next);
    last_status_ = r & 0xFFFF;
    if (Failed(r)) Fail(kColourFailure);
  }
}

// Serves both the destructor and a failed constructor. Handles are set to null once deleted, so
// running it again does nothing. The colour binding must still exist.
void RasterPage::Free() {
  const ColourBinding& cb = *p_.colour;
  // Every object is deleted, whatever an earlier delete answered.
  for (auto& cm : cm_) {
    if (cm) cb.cm_delete(cm);
    cm = nullptr;
  }
  if (halftone_) cb.halftone_delete(halftone_);
  halftone_ = nullptr;
  adapter_.reset();
  calibration_.ReleaseFiles();
}

RasterPage::~RasterPage() { Free(); }

// Sets where the span starts in the output lines. The bit position b is split into whole bytes and
// a phase in dots: with 2 bits per dot, x_offset_ 101 and a dot offset of 4, b is 206, which is
// byte 25 and phase 3.
void RasterPage::Place(int start, int count) {
  const BandGeometry& g = *p_.geometry;
  x_offset_ = g.ScaleX(start, 0);
  width_ = g.ScaleX(count, 1);
  const int b = x_offset_ * g.bits_per_dot() + dot_bit_offset_;
  bit_phase_ = (b & 7) / g.bits_per_dot();
  outputs_[0] = buffer_lines_[0] + b / 8;
  outputs_[1] = buffer_lines_[1] + b / 8;
}

bool RasterPage::HalftoneLines(int count) {
  // lines_sent_ gives the line position on the page, so this call must come before SendLines moves
  // it on.
  const int32_t s = p_.colour->halftone(halftone_, inputs_, outputs_, plane_stride_, bit_phase_, width_, x_offset_,
                                        count, lines_sent_, 0, 0);
  last_status_ = s & 0xFFFF;
  return !Failed(s);
}

bool RasterPage::SendLines(int n) {
  lines_sent_ += n;
  return p_.sink->Lines(n);
}

bool RasterPage::SendBlank(int n) {
  // Blank lines are counted as well, so the line position stays right for the next inked line.
  lines_sent_ += n;
  return p_.sink->BlankLines(n);
}

bool RasterPage::TakeBand(const RECT* inked, const BandPlane* colour, const BandPlane* selectors, const RECT* band) {
  if (!inked || !band || !colour || !colour->bits) return false;
  const int band_width = band->right - band->left, band_height = band->bottom - band->top;
  if (band_width < 0 || band_height < 0) return false;
  // On a rotated page each column of the band becomes a printed line.
  line_count_ = rotated_ ? band_width : band_height;
  colour_ = colour;
  // The inked rectangle, kept inside the band.
  left_ = std::max<int>(inked->left, 0);
  top_ = std::max<int>(inked->top, 0);
  right_ = std::min<int>(inked->right, band_width);
  bottom_ = std::min<int>(inked->bottom, band_height);
  if (!rotated_) {
    right_ = std::min(right_, p_.printable_width);
  } else if (band->bottom > p_.printable_width) {
    // Rotated lines start at the bottom row, so what exceeds the printable width is cut from the
    // top: with bottom 1000 and width 900, rows above 100 are dropped.
    top_ = std::max<int>(top_, band->bottom - p_.printable_width);
  }
  selectors_ = nullptr;
  if (two_luts_) {
    // With two lookup tables, 3-byte pixels need a separate selector plane; 4-byte pixels go
    // without one, and 1-byte pixels are refused.
    if (pixel_bytes_ == 3) {
      if (!selectors || !selectors->bits) return false;
      selectors_ = selectors;
    } else if (pixel_bytes_ != 4) {
      return false;
    }
  }
  // Moves the left edge down to an even pixel: 7 becomes 6.
  if (p_.geometry->x_sign() == -1) left_ &= ~1;
  // Nothing inked, also when clipping left nothing of the rectangle.
  if (right_ <= left_ || bottom_ <= top_) {
    for (int i = 0; i < lines_per_band_line_; ++i) {
      // Each pass sends the whole band height, so a doubled band goes out as two runs of blanks.
      if (!SendBlank(line_count_)) return false;
    }
    return true;
  }
  // The span may differ from that of the previous band, so old dots outside the new span are
  // cleared.
  std::memset(p_.geometry->buffer(), 0, p_.geometry->buffer_size());
  return rotated_ ? RotatedLines(*band) : NormalLines();
}

bool RasterPage::NormalLines() {
  const int count = right_ - left_;
  Place(left_, count);
  const bool up = p_.bottom_up != 0;
  const auto row_of = [&](int i) { return up ? line_count_ - 1 - i : i; };
  const auto line = [&](const BandPlane* plane, int bytes, int row) -> uint8_t* {
    return static_cast<uint8_t*>(plane->bits) + static_cast<ptrdiff_t>(row) * plane->stride +
           static_cast<ptrdiff_t>(bytes) * left_;
  };
  const auto valid = [&](int row) { return row >= top_ && row < bottom_; };
  const auto set_inputs = [&](int slot, int row) {
    uint8_t* c = line(colour_, pixel_bytes_, row);
    // Converts in the caller's own band memory, so a row must pass through here only once; a
    // second swap, for example, would undo the first.
    adapter_->Convert(c, count);
    inputs_[slot] = c;
    inputs_[2 + slot] = selectors_ ? line(selectors_, selector_bytes_, row) : nullptr;
  };
  if (lines_per_band_line_ == 2) {
    for (int i = 0; i < line_count_; ++i) {
      const int row = row_of(i);
      if (!valid(row)) {
        if (!SendBlank(2)) return false;
        continue;
      }
      set_inputs(0, row);
      // Both printed lines read the same converted row instead of converting it again.
      inputs_[1] = inputs_[0], inputs_[3] = inputs_[2];
      if (!HalftoneLines(2) || !SendLines(2)) return false;
    }
    return true;
  }
  int i = 0;
  for (; i + 1 < line_count_; i += 2) {
    const int r0 = row_of(i), r1 = row_of(i + 1);
    // A pair is blank only if both rows lie outside the ink. With top_ at 3, rows 2 and 3 are both
    // halftoned.
    if (!valid(r0) && !valid(r1)) {
      if (!SendBlank(2)) return false;
      continue;
    }
    set_inputs(0, r0);
    set_inputs(1, r1);
    if (!HalftoneLines(2) || !SendLines(2)) return false;
  }
  // An odd line count leaves one line over: 5 lines go out as two pairs and a single, whose second
  // inputs are null.
  if (i < line_count_) {
    const int row = row_of(i);
    if (!valid(row)) return SendBlank(1);
    set_inputs(0, row);
    inputs_[1] = nullptr, inputs_[3] = nullptr;
    if (!HalftoneLines(1) || !SendLines(1)) return false;
  }
  return true;
}

bool RasterPage::RotatedLines(const RECT& band) {
  // s is the distance from the band's bottom to the lowest inked row, which becomes the start of
  // the printed line.
  const int s = band.bottom - bottom_;
  const int count = bottom_ - top_;
  // Keeps the column and its closing pixel inside buffers sized for the printable width plus one.
  if (s < 0 || s + count > p_.printable_width) return false;
  Place(s, count);
  const bool up = p_.bottom_up != 0;
  const auto column_of = [&](int i) { return up ? line_count_ - 1 - i : i; };
  const auto valid = [&](int c) { return c >= left_ && c < right_; };
  // Column c into buffer slot: rows bottom - 1 up to top, then one white pixel.
  const auto gather = [&](int slot, int c) {
    uint8_t* out = column_[slot].data() + static_cast<size_t>(s) * pixel_bytes_;
    for (int r = bottom_ - 1; r >= top_; --r) {
      const uint8_t* px = static_cast<const uint8_t*>(colour_->bits) + static_cast<ptrdiff_t>(r) * colour_->stride +
                          static_cast<ptrdiff_t>(c) * pixel_bytes_;
      std::memcpy(out, px, pixel_bytes_);
      out += pixel_bytes_;
    }
    std::memset(out, 0xFF, pixel_bytes_);
    uint8_t* line = column_[slot].data() + static_cast<size_t>(s) * pixel_bytes_;
    // Works on the gathered copy, so unlike NormalLines this leaves the caller's band unchanged.
    adapter_->Convert(line, count);
    inputs_[slot] = line;
    inputs_[2 + slot] = nullptr;
    if (selectors_) {
      uint8_t* so = column_selectors_[slot].data() + s;
      for (int r = bottom_ - 1; r >= top_; --r) {
        *so++ = static_cast<const uint8_t*>(selectors_->bits)[static_cast<ptrdiff_t>(r) * selectors_->stride + c];
      }
      *so = 0xFF;
      // The selectors start at the same offset s as the pixels, so both inputs stay in step.
      inputs_[2 + slot] = column_selectors_[slot].data() + s;
    }
  };
  if (lines_per_band_line_ == 2) {
    for (int i = 0; i < line_count_; ++i) {
      const int c = column_of(i);
      if (!valid(c)) {
        if (!SendBlank(2)) return false;
        continue;
      }
      gather(0, c);
      inputs_[1] = inputs_[0], inputs_[3] = inputs_[2];
      if (!HalftoneLines(2) || !SendLines(2)) return false;
    }
    return true;
  }
  int i = 0;
  for (; i + 1 < line_count_; i += 2) {
    const int c0 = column_of(i), c1 = column_of(i + 1);
    if (!valid(c0) && !valid(c1)) {
      if (!SendBlank(2)) return false;
      continue;
    }
    gather(0, c0);
    // The second column needs its own buffer, because both columns are read by the one halftone
    // call below.
    gather(1, c1);
    if (!HalftoneLines(2) || !SendLines(2)) return false;
  }
  if (i < line_count_) {
    const int c = column_of(i);
    if (!valid(c)) return SendBlank(1);
    gather(0, c);
    inputs_[1] = nullptr, inputs_[3] = nullptr;
    if (!HalftoneLines(1) || !SendLines(1)) return false;
  }
  return true;
}

}  // namespace brostain
