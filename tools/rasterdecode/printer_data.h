// Reader of a printer-data stream as the raster-output library writes it with
// the stand-in raster engine: the printer commands are stepped over, the
// engine's dot records become ink planes, one set per page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rasterdecode {

struct DecodedPage {
  int x_dpi = 0, y_dpi = 0, ink_set = 0, media = 0, options = 0, x_offset = 0;
  int bytes_per_line = 0, page_length = 0;
  int planes = 0, bits_per_dot = 1;
  int width = 0;   // dots per line in the engine's lines
  int height = 0;  // lines: the page length
  // planes x height x width dot values (0 .. 3), line by line.
  std::vector<std::vector<uint8_t>> dots;
  std::vector<std::string> calls;  // "open", "lines f n", "blank f n", "final f", "close"
  bool closed = false;  // false only in the last page of a refused stream
  int DotAt(int plane, int x, int y) const { return dots[plane][static_cast<size_t>(y) * width + x]; }
};

struct DecodedStream {
  std::vector<DecodedPage> pages;
  std::vector<int> controls;  // control packets of a framed stream
  int command_count = 0;      // printer commands stepped over
  int pages_opened = 0;       // pages begun, those handed on included
};

// The data of a framed stream with the framing removed; false when a piece
// runs past the end.
bool Unframe(const std::vector<uint8_t>& framed, std::vector<uint8_t>* data, std::vector<int>* controls,
             std::string* error);

// The printer's largest sheet: 13 in wide (the wide feeder's 13 x 19 in
// paper) and 44 in long (the manual feed's 8.5 x 44 in), at the page's own
// resolution; and the finest resolution a page may have.
constexpr int kLargestSheetWidthInches = 13, kLargestSheetLengthInches = 44;
constexpr int kFinestDpi = 2880;

// The dots (one byte each) one page may hold: above an A3 page in seven inks
// at 1440 x 720 dpi (1.4 G), and low enough that a damaged page cannot make
// the decoder ask for much more than that. The budget is per page: a page's
// dots are let go once it has been handed on.
constexpr uint64_t kMaxPageDots = uint64_t{1} << 31;

// Called with each page as soon as it is closed, and its number from 1;
// false (with a message) stops the decoding.
using PageHandler = std::function<bool(DecodedPage& page, int number, std::string* error)>;

// false with a message naming the page (or the page after which it comes)
// and the offset when the stream is not what the library and the stand-in
// engine write, when a page is larger than the printer's largest sheet, or
// when a page would hold more than max_dots dots. Each page is one open
// record, its lines and blank runs in order from line 0 and inside the page
// length, one final call at the page length and a close, with no printer
// command between them; a page that is still open at the end of the stream
// or at the next command is refused at its open record's offset. Without a
// handler, `out` holds the pages (on failure those read so far); with one,
// each closed page goes to it and is let go, so that only the page being
// read is held.
bool DecodePrinterData(const std::vector<uint8_t>& data, DecodedStream* out, std::string* error,
                       uint64_t max_dots = kMaxPageDots, const PageHandler& on_page = {});

// The page as an RGB image (3 bytes per pixel, width x height): white paper,
// every ink's dots laid over it.
std::vector<uint8_t> PageImage(const DecodedPage& page);

}  // namespace rasterdecode
