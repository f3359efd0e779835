// Writes the seeds of the drawing-object fuzz corpus: the sample object file,
// the lines-and-text sheet's objects, and a file of pens of every style,
// brushes of every hatch and pattern brushes of one, eight and 24 bits.
// Usage: draw_objects_seeds <dir>
#include <cstdio>
#include <string>
#include <vector>

#include "draw_object_writer.h"
#include "fuzz_files.h"
#include "samples.h"

namespace {

namespace sw = spoolwriter;

std::vector<uint8_t> Bits(size_t n, uint8_t seed) {
  std::vector<uint8_t> bits(n);
  for (size_t i = 0; i < n; ++i) bits[i] = static_cast<uint8_t>(i * 37 + seed);
  return bits;
}

std::vector<uint8_t> EveryKind() {
  sw::DrawObjectWriter w;
  for (uint16_t style = 0; style <= 6; ++style) w.AddPen(style, static_cast<int16_t>(style % 3), 1, 0x00102030u * style);
  w.AddBrush(0, 0x00336699);
  w.AddBrush(1, 0);
  for (int16_t hatch = 0; hatch <= 5; ++hatch) w.AddBrush(2, 0x00008000, hatch, 0x00F0F0F0);
  w.AddPatternBrush(sw::BitmapHeader{0, 8, 8, 2, 1, 1}, Bits(16, 1));     // one bit, 8 x 8
  w.AddPatternBrush(sw::BitmapHeader{0, 16, 16, 2, 1, 1}, Bits(32, 2));   // one bit, 16 x 16
  w.AddPatternBrush(sw::BitmapHeader{0, 8, 8, 8, 1, 8}, Bits(64, 3));     // eight bits
  w.AddPatternBrush(sw::BitmapHeader{0, 8, 8, 24, 1, 24}, Bits(192, 4));  // 24 bits
  w.AddPatternBrush(sw::BitmapHeader{0, 3, 5, 2, 1, 1}, Bits(10, 5));     // an odd size
  return w.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_objects_seeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds = {
      {"sample.dof", sw::SampleDrawObjectFile()},
      {"lines-text.dof", sw::LinesAndTextSheet().objects},
      {"every-kind.dof", EveryKind()},
  };
  bool ok = true;
  for (const auto& [name, bytes] : seeds) ok &= fuzz_files::WriteSeed(dir + "/" + name, {}, bytes.data(), bytes.size());
  return ok ? 0 : 1;
}
