// decode_printer_data [--framed] <printer data> <output folder>
//   Reads a printer-data stream (the raster-output library's commands around
//   the stand-in engine's dot records), writes one PNG per page as soon as
//   the page ends (page_<n>.png: white paper with every ink's dots) and
//   prints each page's size and dot count per plane. A stream that goes
//   wrong is told with what was wrong and at which page; the pages before it
//   are written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "printer_data.h"
#include "printer_data_png.h"

int main(int argc, char** argv) {
  bool framed = false;
  int a = 1;
  if (a < argc && std::string(argv[a]) == "--framed") framed = true, ++a;
  if (argc - a != 2) {
    std::fprintf(stderr, "usage: decode_printer_data [--framed] <printer data> <output folder>\n");
    return 2;
  }
  std::ifstream in(argv[a], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "decode_printer_data: cannot read %s\n", argv[a]);
    return 1;
  }
  const std::string folder = argv[a + 1];
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string framing_error;
  std::vector<uint8_t> data;
  std::vector<int> controls;
  // A framing that goes wrong still lets the pages before it be read.
  if (framed) {
    if (!rasterdecode::Unframe(bytes, &data, &controls, &framing_error)) framing_error = "framing, " + framing_error;
  } else {
    data = std::move(bytes);
  }
  const auto write_page = [&](rasterdecode::DecodedPage& page, int number, std::string* why) {
    const std::string path = folder + "/page_" + std::to_string(number) + ".png";
    if (page.width == 0 || page.height == 0 || !rasterdecode::WritePagePng(path, page)) {
      *why = "cannot write " + path;
      return false;
    }
    std::printf("page %d: %d x %d dots, %d planes", number, page.width, page.height, page.planes);
    for (const auto& plane : page.dots) {
      size_t dots = 0;
      for (uint8_t v : plane) dots += v != 0;
      std::printf(" %zu", dots);
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
  };
  rasterdecode::DecodedStream stream;
  std::string error;
  const bool decoded =
      rasterdecode::DecodePrinterData(data, &stream, &error, rasterdecode::kMaxPageDots, write_page);
  if (!framing_error.empty()) {
    // The data stops where the framing broke: the page it broke in is the
    // one left open, else it broke after the last page.
    const int n = stream.pages_opened;
    const bool open = !stream.pages.empty() && !stream.pages.back().closed;
    const std::string where = n == 0 ? std::string() : (open ? ", in page " : ", after page ") + std::to_string(n);
    std::fprintf(stderr, "decode_printer_data: %s%s\n", framing_error.c_str(), where.c_str());
    return 1;
  }
  if (!decoded) {
    std::fprintf(stderr, "decode_printer_data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
