// Writes the seeds of the watermark-picture and overlay fuzz corpora: every
// sound picture of bmp_files.h, and overlay inputs with solid and dashed
// frames, decorations, pictures from a file and from the data library, and
// placement counts of two pages and of a negative count.
// Usage: picture_seeds <picture dir> <overlay dir>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "fuzz_files.h"
#include "overlay_fuzz.h"

namespace {

std::vector<uint8_t> Picture(const std::string& name) {
  for (auto& [n, bytes] : fuzz_files::SoundPictures())
    if (n == name) return bytes;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture_seeds <picture dir> <overlay dir>\n");
    return 2;
  }
  bool ok = true;
  for (const auto& [name, bytes] : fuzz_files::SoundPictures())
    ok &= fuzz_files::WriteSeed(std::string(argv[1]) + "/" + name, {}, bytes.data(), bytes.size());

  using overlay_fuzz::Entry;
  using overlay_fuzz::Parts;
  const int32_t frame[4] = {2, 2, 40, 30}, none[4] = {}, solid[4] = {1, 1, 1, 1}, dashed[4] = {2, 2, 2, 2};
  const int32_t mark[4] = {4, 4, 44, 28}, decoration[4] = {10, 4, 40, 14};
  std::vector<std::pair<const char*, Parts>> seeds;
  Parts p;
  p.flags = 0;
  p.entries = Entry(frame, solid, mark, 0, none);
  seeds.emplace_back("solid_frame", p);
  p.x_resolution = p.y_resolution = 72;  // dashes of 12 pixels
  p.entries = Entry(frame, dashed, mark, 2 | 4 | 8, decoration);
  seeds.emplace_back("dashed_frame_and_decoration", p);
  p.entries.insert(p.entries.end(), p.entries.begin(), p.entries.end());
  p.count = 2;
  seeds.emplace_back("two_pages", p);
  p.count = -2;
  seeds.emplace_back("negative_count", p);
  p.count = 1;
  p.flags = 1;
  p.entries = Entry(none, none, mark, 0, none);
  p.picture = Picture("info_8bit");
  seeds.emplace_back("file_picture_8bit", p);
  p.flags = 1 | 8;
  p.picture = Picture("info_24bit");
  seeds.emplace_back("file_picture_24bit_lightened", p);
  p.flags = 1 | 2;
  p.picture = Picture("info_1bit");
  seeds.emplace_back("resource_picture_1bit", p);
  p.picture = Picture("core_8bit");
  seeds.emplace_back("resource_picture_core", p);
  for (const auto& [name, parts] : seeds) {
    const std::vector<uint8_t> input = overlay_fuzz::Input(parts);
    ok &= fuzz_files::WriteSeed(std::string(argv[2]) + "/" + name, {}, input.data(), input.size());
  }
  return ok ? 0 : 1;
}
