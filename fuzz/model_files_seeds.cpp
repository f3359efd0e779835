// Writes the seeds of the model-files and texture-tile fuzz corpora: each
// sound input of the entry (the sample model's own file of each kind, the
// data library's own tile of each texture) after its choice byte.
// Usage: model_files_seeds <model files dir> [<photo tiles dir>]
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "model_files_fuzz.h"
#ifdef WITH_PHOTO_TILES
#include "photo_tiles_fuzz.h"
#endif

namespace {

using SoundInput = std::vector<uint8_t> (*)(int);

bool WriteAll(const std::string& dir, SoundInput sound, const std::vector<const char*>& names) {
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto input = sound(static_cast<int>(i));
    ok &= input.size() > 1 && fuzz_files::WriteSeed(dir + "/" + names[i], {}, input.data(), input.size());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: model_files_seeds <model files dir> [<photo tiles dir>]\n");
    return 2;
  }
  bool ok = WriteAll(argv[1], model_files_fuzz::SoundInput,
                     {"picture_file", "picture_resource", "interface_library", "model_info"});
#ifdef WITH_PHOTO_TILES
  if (argc == 3)
    ok &= WriteAll(argv[2], photo_tiles_fuzz::SoundInput,
                   {"fixed_texture_tile4", "factor1_tile3", "factor2_tile2", "factor3_tile1"});
#endif
  return ok ? 0 : 1;
}
