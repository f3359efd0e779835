// Writes the photo-correction data library's texture tiles into a folder:
//   make_photo_tiles data/photo
#include <cstdio>
#include <string>

#include "photo_tiles.h"

// Exits with 2 for wrong usage and 1 at the first tile that cannot be written; earlier tiles stay
// in the folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_photo_tiles <folder>\n");
    return 2;
  }
  for (int id = 1; id <= 4; ++id) {
    const std::string path = std::string(argv[1]) + "/tile" + std::to_string(id) + ".bmp";
    const auto bytes = photodata::MakeTile(id);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Closing is checked too, since buffered bytes may be written only then.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "make_photo_tiles: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
