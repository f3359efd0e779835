// Feeds arbitrary bytes to the replay engine's page overlays: the header and
// entries become the answers of a stand-in print-properties library (the
// placement list, page geometry, band type and watermark options) and the
// rest the watermark picture, written as the BMP file the watermark names
// and as the type-16000 resource of the photo-correction data library. The
// placement list is read, the overlays of its first pages are built as a
// sheet builds them and every item is drawn into a small colour band. Only
// the replay engine's own exceptions are accepted; any other exception, a
// crash or a sanitizer report is a finding.
#include "overlay_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "draw_command_check.h"
#include "driver_items.h"
#include "fuzz_files.h"
#include "overlay_answers.h"
#include "overlay_source.h"
#include "placement_list.h"
#include "platform/testing.h"
#include "property_binder.h"
#include "replay_exception.h"
#include "resource_module.h"
#include "sorvenic_store.h"

namespace overlay_fuzz {
namespace {

namespace rx = tessaril::ReplayException;
namespace res = platform::resources;

constexpr char kPrinter[] = "Overlay Printer";
constexpr char kDataLibrary[] = "FuzzMarks";

int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Setup {
  platform::testing::ScopedWindowsRoot root;
  OverlayAnswers answers;
  fuzz_files::ScratchFile picture{"overlay-fuzz-", ".bmp"};
  std::unique_ptr<tessaril::DriverItems> items;
  std::unique_ptr<tessaril::PropertyLibraryBinder> binder;
  std::string library;  // the data library's host file
  int properties = 0;   // what the handle points at; the stand-in reads nothing of it

  Setup() {
    root.InstallModule("Sorvenic.so");
    root.InstallModule("OverlayOptions.so");
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<void*>(&answers));
#ifdef _WIN32
    _putenv_s(kOverlayAnswersVariable, text);
#else
    ::setenv(kOverlayAnswersVariable, text, 1);
#endif
    sorvenic::SetItem(kPrinter, kItemPropertiesLibrary, "OverlayOptions");
    sorvenic::SetItem(kPrinter, kItemPhotoData, kDataLibrary);
    library = root.system_dir() + "/" + kDataLibrary + ".so";
    items = std::make_unique<tessaril::DriverItems>(kPrinter);
    binder = std::make_unique<tessaril::PropertyLibraryBinder>(*items);
  }
  HGLOBAL Properties() { return reinterpret_cast<HGLOBAL>(&properties); }
};

Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int Run(const uint8_t* data, size_t size, Result* result) {
  if (size < kHeaderSize) return 0;
  Setup& s = TheSetup();
  const uint8_t flags = data[0];
  const size_t entry_bytes = std::min<size_t>(size - kHeaderSize, static_cast<size_t>(data[20] | data[21] << 8));
  const uint8_t* entries = data + kHeaderSize;
  const std::vector<uint8_t> picture(entries + entry_bytes, data + size);
  const uint16_t resource = static_cast<uint16_t>(data[12] | data[13] << 8);

  OverlayAnswers& a = s.answers;
  a = OverlayAnswers{};
  static constexpr int32_t kBands[4] = {1, 2, 257, 0};
  a.band_type = kBands[data[1] % 4];
  a.placement_count = static_cast<int8_t>(data[2]);
  a.placement_kind = data[3] % 3;
  a.geometry[0] = I32(data + 4);
  a.geometry[1] = I32(data + 8);
  a.geometry[2] = 48, a.geometry[3] = 32;
  std::memcpy(a.placements, entries, std::min(entry_bytes, sizeof(a.placements)));
  a.watermark_on = flags & 1;
  a.watermark[0] = 1;
  const int32_t kind = (flags & 2) ? 2 : (flags & 8) ? 1 : 0;
  std::memcpy(a.watermark + tessaril::WatermarkBlock::kResourceId, &resource, 2);
  std::memcpy(a.watermark + tessaril::WatermarkBlock::kPictureKind, &kind, 4);
  std::memcpy(a.watermark + tessaril::WatermarkBlock::kColour, data + 16, 4);
  std::memcpy(a.watermark + tessaril::WatermarkBlock::kDensity, data + 14, 2);
  const std::string& picture_path = s.picture.Write(picture.data(), picture.size());
  std::memcpy(a.watermark + tessaril::WatermarkBlock::kPath, picture_path.data(),
              std::min<size_t>(picture_path.size(), tessaril::WatermarkBlock::kPathMax - 1));
  // The data library holds the picture under the id the watermark names.
  if (!WriteHostFile(s.library, fuzz_files::ResourceModule({res::Resource{
                                    res::ResourceId::Number(tessaril::kWatermarkResourceType),
                                    res::ResourceId::Number(resource ? resource : 1), picture}})))
    return 0;

  Result r;
  std::unique_ptr<tessaril::PlacementList> list;
  try {
    list = std::make_unique<tessaril::PlacementList>(s.Properties(), *s.binder);
    r.list = true;
  } catch (const rx::RepExp&) {
    // a count or kind the list refuses
  }
  const int pages = list ? static_cast<int>(std::min<size_t>(list->count(), kMostPages)) : 0;
  for (int page = 0; page < pages; ++page) {
    tessaril::OverlayPageSource source(list.get(), static_cast<size_t>(page), s.items.get());
    try {
      source.PreparePage(s.Properties(), s.binder.get(), (flags & 4) ? 1 : 0);
    } catch (const rx::RepExp&) {
      if (source.RecordCount() != 0) std::abort();  // nothing of a failed preparation is drawn
      continue;
    }
    ++r.prepared;
    r.items += source.RecordCount();
    for (uint32_t i = 0; i < source.RecordCount(); ++i)
      if (source.RecordType(i) == 0x0004) ++r.pictures;
    r.drawn += tessaril::CheckSourceDrawing(source);
    source.ReleasePage();
  }
  // The data library goes with the sources: its pack goes too, so that an
  // input leaves nothing behind (the next input's library is another file).
  platform::testing::DropResourcePacks();
  if (result != nullptr) *result = r;
  return 0;
}

std::vector<uint8_t> Input(const Parts& p) {
  std::vector<uint8_t> b(kHeaderSize, 0);
  b[0] = p.flags;
  b[1] = p.band;
  b[2] = static_cast<uint8_t>(p.count);
  b[3] = p.kind;
  Put(b, 4, static_cast<uint32_t>(p.x_resolution), 4);
  Put(b, 8, static_cast<uint32_t>(p.y_resolution), 4);
  Put(b, 12, p.resource, 2);
  Put(b, 14, static_cast<uint16_t>(p.density), 2);
  Put(b, 16, p.colour, 4);
  Put(b, 20, p.entries.size(), 2);
  b.insert(b.end(), p.entries.begin(), p.entries.end());
  b.insert(b.end(), p.picture.begin(), p.picture.end());
  return b;
}

std::vector<uint8_t> Entry(const int32_t frame[4], const int32_t styles[4], const int32_t watermark[4],
                           uint32_t decoration_flags, const int32_t decoration[4]) {
  std::vector<uint8_t> e(OverlayAnswers::kEntrySize, 0);
  const int32_t page[4] = {0, 0, 48, 32};
  for (int i = 0; i < 4; ++i) {
    Put(e, 12 + 4 * i, static_cast<uint32_t>(page[i]), 4);
    Put(e, 28 + 4 * i, static_cast<uint32_t>(frame[i]), 4);
    Put(e, 44 + 4 * i, static_cast<uint32_t>(styles[i]), 4);
    Put(e, 60 + 4 * i, static_cast<uint32_t>(watermark[i]), 4);
    Put(e, 88 + 4 * i, static_cast<uint32_t>(decoration[i]), 4);
  }
  Put(e, 76, 48, 4);
  Put(e, 80, 32, 4);
  Put(e, 84, decoration_flags, 4);
  return e;
}

}  // namespace overlay_fuzz

// The seed writer links the entry's source without its entry point.
#ifndef FUZZ_SEEDS_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return overlay_fuzz::Run(data, size, nullptr);
}
#endif
