// decode_printer_data [--framed] <printer data> <output folder>
//   Reads a printer-data stream (the raster-output library's commands around
//   the stand-in engine's dot records), writes one PNG per page
//   (page_<n>.png: white paper with every ink's dots) and prints each
//   page's size and dot count per plane.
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
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  std::vector<uint8_t> data;
  std::vector<int> controls;
  if (framed) {
    if (!rasterdecode::Unframe(bytes, &data, &controls, &error)) {
      std::fprintf(stderr, "decode_printer_data: %s\n", error.c_str());
      return 1;
    }
  } else {
    data = std::move(bytes);
  }
  rasterdecode::DecodedStream stream;
  if (!rasterdecode::DecodePrinterData(data, &stream, &error)) {
    std::fprintf(stderr, "decode_printer_data: %s\n", error.c_str());
    return 1;
  }
  for (size_t n = 0; n < stream.pages.size(); ++n) {
    const auto& page = stream.pages[n];
    const std::string path = std::string(argv[a + 1]) + "/page_" + std::to_string(n + 1) + ".png";
    if (page.width == 0 || page.height == 0 || !rasterdecode::WritePagePng(path, page)) {
      std::fprintf(stderr, "decode_printer_data: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("page %zu: %d x %d dots, %d planes", n + 1, page.width, page.height, page.planes);
    for (const auto& plane : page.dots) {
      size_t dots = 0;
      for (uint8_t v : plane) dots += v != 0;
      std::printf(" %zu", dots);
    }
    std::printf("\n");
  }
  return 0;
}
