// Reader of a printer-data stream as the raster-output library writes it with
// the stand-in raster engine: the printer commands are stepped over, the
// engine's dot records become ink planes, one set per page.
#pragma once

#include <cstdint>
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
};

// The data of a framed stream with the framing removed; false when a piece
// runs past the end.
bool Unframe(const std::vector<uint8_t>& framed, std::vector<uint8_t>* data, std::vector<int>* controls,
             std::string* error);

// The dots (one byte each) all pages of a stream may hold together: far above
// any job the printer takes (an A3 page in seven inks at 720 dpi is 0.7 G),
// and low enough that a damaged stream cannot make the decoder ask for
// gigabytes.
constexpr uint64_t kMaxStreamDots = uint64_t{1} << 30;

// false with a message naming the offset when the stream is not what the
// library and the stand-in engine write, or when its pages would hold more
// than max_dots dots. Each page is one open record, its lines and blank runs
// in order from line 0 and inside the page length, one final call at the page
// length and a close, with no printer command between them; a page that is
// still open at the end of the stream or at the next command is refused at
// its open record's offset. On failure `out` holds the pages read so far.
bool DecodePrinterData(const std::vector<uint8_t>& data, DecodedStream* out, std::string* error,
                       uint64_t max_dots = kMaxStreamDots);

// The page as an RGB image (3 bytes per pixel, width x height): white paper,
// every ink's dots laid over it.
std::vector<uint8_t> PageImage(const DecodedPage& page);

}  // namespace rasterdecode
