// Feeds arbitrary bytes to the photo engine as a texture tile of its data
// library: the library is written as a module of the tiles the effect loads
// (the chosen one from the input, the others the library's own) and loaded as
// a data file, the engine opened with the texture effect that needs that
// tile, and a small photograph corrected whole through the engine's calls. A
// tile too short must be refused when the engine opens; a crash, a sanitizer
// report or an abort is a finding.
#include "photo_tiles_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "photo/correction.h"
#include "photo_tiles.h"
#include "platform/testing.h"
#include "resource_module.h"

namespace photo_tiles_fuzz {
namespace {

constexpr int32_t kWidth = 24, kHeight = 16;

platform::testing::ScopedWindowsRoot& Root() {
  static auto* root = new platform::testing::ScopedWindowsRoot();
  return *root;
}

int TileOf(int choice) { return choice == 0 ? 4 : 4 - choice; }

// A photograph the analysis accepts: a gradient with some grain, 24-bit rows.
std::vector<uint8_t> Photograph(int32_t stride) {
  std::vector<uint8_t> p(static_cast<size_t>(stride) * kHeight, 0);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t base = 20 + 200 * (x + y) / (kWidth + kHeight), grain = (x * 7 + y * 13) % 31 - 15;
      for (int c = 0; c < 3; ++c)
        p[static_cast<size_t>(y) * stride + 3 * x + c] =
            static_cast<uint8_t>(std::clamp(base + grain + 10 * (1 - c), 1, 254));
    }
  return p;
}

}  // namespace

int Run(const uint8_t* data, size_t size, Result* result) {
  auto& root = Root();
  if (size < 1) return 0;
  const int choice = data[0] % 4;
  using platform::resources::Resource;
  using platform::resources::ResourceId;
  // Only the tiles the effect loads: the layer keeps every pack it reads, so
  // that resource pointers outlive their modules, and the library changes
  // with every input.
  std::vector<Resource> tiles;
  for (int id = choice == 0 ? 4 : 1; id <= (choice == 0 ? 4 : 3); ++id)
    tiles.push_back(Resource{ResourceId::Number(photo::kCorrectionResourceType), ResourceId::Number(id),
                             id == TileOf(choice) ? std::vector<uint8_t>(data + 1, data + size) : photodata::MakeTile(id)});
  const std::vector<uint8_t> module = fuzz_files::ResourceModule(tiles);
  const std::string path = root.system_dir() + "/FuzzTiles.so";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(module.data(), 1, module.size(), f) == module.size();
  if (std::fclose(f) != 0 || !written) return 0;
  HMODULE library = LoadLibraryExA("C:\\WINDOWS\\SYSTEM32\\FuzzTiles.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (library == nullptr) std::abort();  // the file was written whole

  Result r;
  photo::CorrectionSettings s{};
  s.size = sizeof s;
  s.kind = 1;
  s.effect = choice == 0 ? 3 : 2;
  s.effect_level = 5;
  photo::CorrectionEngine* engine = nullptr;
  r.open = photo::CorrectionOpenEngine(1, 1, &s, &engine, library);
  if (r.open == 0) {
    photo::CorrectionContext* context = nullptr;
    const int32_t stride = (kWidth * 3 + 3) / 4 * 4;
    photo::ImageFormat in{kWidth, kHeight, 24, 2, stride, {0, 0, 0}};
    // The natural factor n at 720 dpi: the lines land at 720 h / H dpi, and
    // the factor is the least n (up to 3) that brings that to 240 dpi, so an
    // output 1, 4 or 8 times as high asks for factor 1, 2 or 3 (the effect
    // keeps the image's own size).
    static constexpr int32_t kTimesAsHigh[4] = {1, 1, 4, 8};
    photo::ImageFormat out = in;
    out.height = kHeight * kTimesAsHigh[choice];
    uint32_t resolution = 720u << 16;
    int32_t margins[4] = {}, factor = 0;
    std::vector<uint8_t> picture = Photograph(stride);
    r.render = photo::CorrectionCreateContext(engine, nullptr, &context);
    if (r.render == 0)
      r.render = photo::CorrectionSetupContext(context, 0, &in, &out, &resolution, 1, &margins[0], &margins[1],
                                               &margins[2], &margins[3], &factor, 0, 0);
    if (r.render == 0) r.render = photo::CorrectionAnalyzeBand(context, 0, 0, &in, picture.data(), 1);
    if (r.render == 0) r.render = photo::CorrectionPutBand(context, 0, 0, &in, picture.data());
    if (r.render == 0) {
      photo::ImageFormat whole{out.width, out.height, 24, 2, (out.width * 3 + 3) / 4 * 4, {0, 0, 0}};
      r.pixels.assign(static_cast<size_t>(whole.bytes_per_line) * whole.height, 0);
      r.render = photo::CorrectionRenderRect(context, 0, 0, whole.width, whole.height, &whole, r.pixels.data(), 0, 0);
      photo::CorrectionReleaseBands(context, 0, 0, whole.width, whole.height);
    }
    if (context != nullptr) photo::CorrectionDestroyContext(context);
    photo::CorrectionCloseEngine(engine);
  }
  FreeLibrary(library);
  // The next input's library is another file: this one's pack goes, so that
  // an input leaves nothing behind.
  platform::testing::DropResourcePacks();
  if (result != nullptr) *result = std::move(r);
  return 0;
}

std::vector<uint8_t> SoundInput(int choice) {
  return fuzz_files::Prefixed(static_cast<uint8_t>(choice), photodata::MakeTile(TileOf(choice)));
}

}  // namespace photo_tiles_fuzz

// The seed writer links both entries' sources without their entry points.
#ifndef FUZZ_SEEDS_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return photo_tiles_fuzz::Run(data, size, nullptr);
}
#endif
