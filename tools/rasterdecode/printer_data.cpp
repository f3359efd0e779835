/*
 * Turns a printer-data byte stream into pages of dots, and a page of dots into RGB pixels. Framed
 * input goes through Unframe first, which joins the pieces into the plain stream that
 * DecodePrinterData walks with a single offset. Between pages it steps over printer commands;
 * inside a page it accepts only engine records, in the order open, lines or blanks, final, close.
 * The open record sizes the planes, lines records fill them, and the close record ends the page or
 * hands it to the caller. Failures return false with a message, and what was read before them
 * stays in the outputs. PageImage then mixes a page's planes into colour.
 */
#include "printer_data.h"

#include <cstring>

namespace rasterdecode {
namespace {

// Little-endian, with no bounds check: callers make sure the bytes are there first. The top byte
// is widened before its shift because 0x80 or more shifted by 24 does not fit a signed int.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }

// The number of dot planes for an ink set. 0 means an unknown set, which the open record's range
// check refuses.
int PlanesOf(int ink_set) {
  switch (ink_set) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 3;
    case 3: return 6;
    case 7: return 7;
  }
  return 0;
}

// Widens each factor before multiplying, since a product such as 6 * 30000 * 30000 = 5.4 billion
// does not fit 32 bits.
uint64_t DotsOf(int planes, int width, int height) {
  return static_cast<uint64_t>(planes) * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

// Returns false so that a caller can report and leave in one statement. DecodePrinterData hides
// this one behind its own Error, which adds the page.
bool Error(std::string* error, size_t at, const std::string& what) {
  *error = "offset " + std::to_string(at) + ": " + what;
  return false;
}

}  // namespace

// Appends to data and controls without clearing them. After a failure they still hold every piece
// and control word before the broken one, so the caller can decode that much.
bool Unframe(const std::vector<uint8_t>& in, std::vector<uint8_t>* data, std::vector<int>* controls,
             std::string* error) {
  size_t i = 0;
  while (i < in.size()) {
    if (i + 2 > in.size()) return Error(error, i, "cut piece header");
    const uint16_t h = U16(in, i);
    i += 2;
    // A zero header is not an empty piece: it announces one 16-bit control word, which is kept out
    // of the data.
    if (h == 0) {
      if (i + 2 > in.size()) return Error(error, i, "cut control packet");
      controls->push_back(U16(in, i));
      i += 2;
      continue;
    }
    // The low 15 bits are the length and the top bit is ignored, so header 0x8003 is followed by 3
    // bytes of data.
    const size_t n = h & 0x7FFF;
    if (i + n > in.size()) return Error(error, i, "piece runs past the end");
    data->insert(data->end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + n));
    i += n;
  }
  return true;
}

// Appends pages to out. Without on_page they all stay there; with it, each closed page is passed
// on and removed, so out->pages holds at most the page that is open or failed.
bool DecodePrinterData(const std::vector<uint8_t>& d, DecodedStream* out, std::string* error, uint64_t max_dots,
                       const PageHandler& on_page) {
  size_t i = 0;
  // Points into out->pages, and is null between pages. Adding a page may move the vector's
  // elements, which is harmless because a page is added only while this is null.
  DecodedPage* page = nullptr;
  // The open page's state: where its open record starts (for the error of a
  // page that never closes), the next line the engine must be given, and
  // whether its final call came.
  size_t page_at = 0;
  uint64_t next_line = 0;
  bool finished = false;
  // Every message says where: in which page, or after which.
  const auto Error = [&](std::string* message, size_t at, const std::string& what) {
    const int n = out->pages_opened;
    const std::string where = page ? "page " + std::to_string(n) + ", "
                              : n > 0 ? "after page " + std::to_string(n) + ", "
                                      : std::string();
    *message = where + "offset " + std::to_string(at) + ": " + what;
    return false;
  };
  const auto need = [&](size_t n) { return i + n <= d.size(); };
  // A lines or blank record of count lines from first: the engine takes
  // every line of its page once, in order, and nothing after the final call.
  const auto take_lines = [&](uint32_t first, uint32_t count) {
    if (finished) return Error(error, i, "lines after the page's final call");
    if (first != next_line) {
      return Error(error, i, "lines out of order: line " + std::to_string(next_line) + " expected");
    }
    // Summed in 64 bits, so that a first line near the top of the 32-bit range cannot wrap round
    // and pass as a small number.
    if (uint64_t{first} + count > static_cast<uint64_t>(page->page_length)) {
      return Error(error, i, "lines past the page");
    }
    next_line = uint64_t{first} + count;
    return true;
  };
  while (i < d.size()) {
    const uint8_t b = d[i];
    // Between a page's open and close records only the engine writes: a
    // printer command there means the page was never closed.
    if (page && b != 'R') return Error(error, page_at, "page never closed");
    if (b == 0x00 || b == 0x0A || b == 0x0C) {
      ++i;
      continue;
    }
    if (b == 0x1B) {
      if (!need(2)) return Error(error, i, "cut command");
      const uint8_t c = d[i + 1];
      ++out->command_count;
      if (c == '@') {
        i += 2;
      } else if (c == 'U' || c == 0x19 || c == 'r' || c == '+') {
        if (!need(3)) return Error(error, i, "cut command");
        i += 3;
      } else if (c == 0x00) {
        if (!need(4)) return Error(error, i, "cut command");
        i += 4;
      } else if (c == 0x01) {
        // The transport switch: two text lines.
        size_t lines = 0;
        // The text has no length field, so its end is found by counting two line feeds. If they
        // never come, i has reached the end of the data and that is the offset reported.
        i += 2;
        while (i < d.size() && lines < 2) {
          if (d[i++] == 0x0A) ++lines;
        }
        if (lines < 2) return Error(error, i, "cut transport switch");
      } else if (c == '(') {
        if (!need(5)) return Error(error, i, "cut command");
        const uint8_t letter = d[i + 2];
        // The 16-bit length follows the letter and counts only the bytes after this 5-byte head: a
        // length of 8 makes a command of 13 bytes.
        const size_t n = U16(d, i + 3);
        if (!need(5 + n)) return Error(error, i, "command runs past the end");
        i += 5 + n;
        if (letter == 'R') {
          // The remote block: two-letter commands up to the remote-off ESC.
          while (true) {
            if (!need(1)) return Error(error, i, "remote block without end");
            // The ESC is left unread, so the outer loop takes it as the start of the next command.
            if (d[i] == 0x1B) break;
            if (!need(4)) return Error(error, i, "cut remote command");
            const size_t m = U16(d, i + 2);
            if (!need(4 + m)) return Error(error, i, "remote command runs past the end");
            i += 4 + m;
            ++out->command_count;
          }
        }
      } else {
        return Error(error, i, "unknown command ESC " + std::to_string(c));
      }
      continue;
    }
    if (b != 'R' || !need(2)) return Error(error, i, "unexpected byte " + std::to_string(b));
    const uint8_t tag = d[i + 1];
    if (tag == 'P') {
      if (page) return Error(error, page_at, "page never closed");
      // Eight 32-bit fields follow the two tag bytes and end at byte 34; the remaining 10 bytes
      // are stepped over unread.
      if (!need(44)) return Error(error, i, "cut open record");
      out->pages.emplace_back();
      page = &out->pages.back();
      // Counted and made current before the checks below, so that a refused open record is
      // reported under its own page number.
      ++out->pages_opened;
      page->x_dpi = static_cast<int>(U32(d, i + 2));
      page->y_dpi = static_cast<int>(U32(d, i + 6));
      page->ink_set = static_cast<int>(U32(d, i + 10));
      page->media = static_cast<int>(U32(d, i + 14));
      page->options = static_cast<int>(U32(d, i + 18));
      page->x_offset = static_cast<int32_t>(U32(d, i + 22));
      page->bytes_per_line = static_cast<int>(U32(d, i + 26));
      page->page_length = static_cast<int>(U32(d, i + 30));
      page->planes = PlanesOf(page->ink_set);
      page->bits_per_dot = (page->options & 0x80) ? 2 : 1;
      // The 2^20 limits also keep the width sum below within an int. Fields of 2^31 or more arrive
      // here as negative numbers and are refused too.
      if (page->planes == 0 || page->bytes_per_line <= 0 || page->bytes_per_line > (1 << 20) ||
          page->page_length < 0 || page->page_length > (1 << 20) || page->x_offset < 0 ||
          page->x_offset > (1 << 20) || page->x_dpi <= 0 || page->x_dpi > kFinestDpi || page->y_dpi <= 0 ||
          page->y_dpi > kFinestDpi) {
        return Error(error, i, "open record out of range");
      }
      // The offset is already in dots, while the line is in bytes. With an offset of 10 and 100
      // bytes per line the width is 810 at 1 bit per dot and 410 at 2 bits.
      page->width = page->x_offset + page->bytes_per_line * 8 / page->bits_per_dot;
      page->height = page->page_length;
      if (page->width > kLargestSheetWidthInches * page->x_dpi ||
          page->height > kLargestSheetLengthInches * page->y_dpi) {
        return Error(error, i,
                     std::to_string(page->width) + " x " + std::to_string(page->height) + " dots at " +
                         std::to_string(page->x_dpi) + " x " + std::to_string(page->y_dpi) +
                         " dpi: larger than the printer's largest sheet (" +
                         std::to_string(kLargestSheetWidthInches) + " x " + std::to_string(kLargestSheetLengthInches) +
                         " in)");
      }
      const uint64_t dots = DotsOf(page->planes, page->width, page->height);
      // Checked before the planes are made. Each dot takes a whole byte in memory, so this limit
      // also bounds the page's size in bytes.
      if (dots > max_dots) {
        return Error(error, i, std::to_string(dots) + " dots: more than a page may hold (" + std::to_string(max_dots) + ")");
      }
      // Each plane made in place: filling from one made plane would hold a
      // copy of it as well.
      page->dots.resize(static_cast<size_t>(page->planes));
      // resize fills with zeros, so lines that are blank or never given need no writing later.
      for (auto& p : page->dots) p.resize(static_cast<size_t>(page->width) * page->height);
      page->calls.push_back("open");
      page_at = i;
      next_line = 0;
      finished = false;
      i += 44;
      continue;
    }
    if (!page) return Error(error, i, "engine record before the page's open record");
    if (tag == 'L') {
      if (!need(12)) return Error(error, i, "cut lines record");
      const uint32_t first = U32(d, i + 2), count = U32(d, i + 6);
      const int planes = d[i + 10], bits = d[i + 11];
      if (planes != page->planes || bits != page->bits_per_dot || count < 1 || count > 2) {
        return Error(error, i, "lines record unlike its page");
      }
      const size_t bpl = static_cast<size_t>(page->bytes_per_line);
      if (!need(12 + count * planes * bpl)) return Error(error, i, "lines record runs past the end");
      // Has to pass before any dot is stored: it is what keeps first + j below the page length,
      // and so the row pointer inside its plane.
      if (!take_lines(first, count)) return false;
      size_t at = i + 12;
      const int dots = page->bytes_per_line * 8 / bits;
      for (uint32_t j = 0; j < count; ++j) {
        // The data holds all planes of one line before the next line, bytes_per_line bytes each,
        // so at moves on with the plane.
        for (int k = 0; k < planes; ++k, at += bpl) {
          uint8_t* row = page->dots[k].data() + static_cast<size_t>(first + j) * page->width + page->x_offset;
          for (int x = 0; x < dots; ++x) {
            const uint8_t byte = d[at + static_cast<size_t>(x * bits / 8)];
            // Dots are packed from the top bit down. At 2 bits per dot the byte 0x1B gives 0, 1,
            // 2, 3.
            row[x] = bits == 1 ? (byte >> (7 - (x & 7))) & 1 : (byte >> (6 - 2 * (x & 3))) & 3;
          }
        }
      }
      page->calls.push_back("lines " + std::to_string(first) + " " + std::to_string(count));
      i = at;
    } else if (tag == 'B') {
      if (!need(10)) return Error(error, i, "cut blank record");
      const uint32_t first = U32(d, i + 2), count = U32(d, i + 6);
      // A blank record stores nothing and only moves next_line on. Unlike a lines record, it may
      // cover any number of lines that still fits the page.
      if (!take_lines(first, count)) return false;
      page->calls.push_back("blank " + std::to_string(first) + " " + std::to_string(count));
      i += 10;
    } else if (tag == 'F') {
      if (!need(6)) return Error(error, i, "cut final record");
      if (finished) return Error(error, i, "second final call");
      // The final call names the page length, whatever lines were given.
      const uint32_t last = U32(d, i + 2);
      if (last != static_cast<uint32_t>(page->page_length)) return Error(error, i, "final call not at the page length");
      finished = true;
      page->calls.push_back("final " + std::to_string(last));
      i += 6;
    } else if (tag == 'C') {
      if (!finished) return Error(error, i, "page closed before its final call");
      page->calls.push_back("close");
      page->closed = true;
      i += 2;
      if (on_page) {
        // Handed on and let go: only the page being read is held.
        std::string why;
        const bool taken = on_page(*page, out->pages_opened, &why);
        // This destroys the page, so the pointer is cleared before the error is built; the message
        // then reads "after page" and the number. The offset is i - 2 because i has already passed
        // the close record.
        out->pages.pop_back();
        page = nullptr;
        if (!taken) return Error(error, i - 2, why);
      }
      page = nullptr;
    } else {
      return Error(error, i, "unknown engine record");
    }
  }
  // The data ended inside a page. The offset given is that of its open record, not the end of the
  // data.
  if (page) return Error(error, page_at, "page never closed");
  return true;
}

// Gives three bytes per dot, R, G, B, row by row from the top. Each plane must hold width * height
// dots, as DecodePrinterData makes them.
std::vector<uint8_t> PageImage(const DecodedPage& page) {
  // Transmittance of each ink in R, G, B (percent), by ink set.
  struct Ink {
    int r, g, b;
  };
  static const Ink kCyan{0, 100, 100}, kLightCyan{60, 100, 100}, kMagenta{100, 0, 100}, kLightMagenta{100, 60, 100},
      kYellow{100, 100, 0}, kBlack{0, 0, 0}, kGrey{50, 50, 50};
  std::vector<Ink> inks;
  // The order of the inks is the order of the planes, since plane k is mixed with inks[k] below.
  switch (page.planes) {
    case 1: inks = {kBlack}; break;
    case 3: inks = {kCyan, kMagenta, kYellow}; break;
    case 4: inks = {kCyan, kMagenta, kYellow, kBlack}; break;
    case 6: inks = {kCyan, kMagenta, kYellow, kBlack, kLightCyan, kLightMagenta}; break;
    default: inks = {kCyan, kMagenta, kYellow, kBlack, kLightCyan, kLightMagenta, kGrey}; break;
  }
  const int levels = page.bits_per_dot == 2 ? 3 : 1;
  std::vector<uint8_t> rgb(static_cast<size_t>(page.width) * page.height * 3);
  for (size_t p = 0; p < static_cast<size_t>(page.width) * page.height; ++p) {
    double r = 1, g = 1, b = 1;
    for (int k = 0; k < page.planes; ++k) {
      const double a = static_cast<double>(page.dots[k][p]) / levels;
      if (a == 0) continue;
      // Each ink multiplies the light left by the others, scaled by its dot level. Light cyan at
      // level 1 of 3 leaves 1 - 1/3 * 0.4 = 0.867 of the red, stored as 221, and all of the green
      // and blue.
      r *= 1 - a * (1 - inks[k].r / 100.0);
      g *= 1 - a * (1 - inks[k].g / 100.0);
      b *= 1 - a * (1 - inks[k].b / 100.0);
    }
    rgb[3 * p] = static_cast<uint8_t>(r * 255 + 0.5);
    rgb[3 * p + 1] = static_cast<uint8_t>(g * 255 + 0.5);
    rgb[3 * p + 2] = static_cast<uint8_t>(b * 255 + 0.5);
  }
  return rgb;
}

}  // namespace rasterdecode
