// Feeds arbitrary bytes as one string-table block of the user-interface
// library to the readers that take texts from it: LoadStringA itself (every
// id of the block, with little room and with enough), the spool manager's
// text buffer, and the property library's paper strings and names query for
// a property block whose paper is the input's id. The sample model
// (data/model) is installed once; its user-interface library's other blocks
// stay as they are. A text that ends past the room it was given, a length
// that disagrees with the text, a crash or a sanitizer report is a finding.
#include "string_tables_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device_data.h"
#include "device_queries.h"
#include "devmode_view.h"
#include "driver_items_link.h"
#include "fuzz_files.h"
#include "installer.h"
#include "model_description.h"
#include "paper_names.h"
#include "platform/testing.h"
#include "property_accessor.h"
#include "property_block.h"
#include "records/device_data.h"
#include "records/device_queries.h"
#include "resource_module.h"
#include "base/text_buffer.h"

namespace string_tables_fuzz {
namespace {

namespace res = platform::resources;

constexpr uint16_t kStringType = 6;  // RT_STRING
constexpr size_t kAt = 200;          // where the DEVMODE lies in the query's context
constexpr char kGuard = 'x';

struct Sample {
  platform::testing::ScopedWindowsRoot root;
  modeldata::ModelDescription model;
  std::unique_ptr<quillent::DeviceData> dd;
  std::unique_ptr<quillent::DriverItemsLink> items;
  std::string library;                 // the user-interface library's host file
  std::vector<res::Resource> sample;   // its resources as built
  bool ok = false;

  Sample() {
    root.InstallModule("Sorvenic.so");
    root.InstallModule("OV650UI.so");
    std::string error;
    if (!modeldata::LoadModelFile(SAMPLE_MODEL, &model, &error)) return;
    if (!modeldata::InstallModel(model, model.printer, &error)) return;
    dd = std::make_unique<quillent::DeviceData>(model.printer.c_str(), model.model.c_str(), 0);
    for (int store = 0; store < 4; ++store)
      if (dd->StoreLoaded(store) != 1) return;
    items = std::make_unique<quillent::DriverItemsLink>(model.printer.c_str(), model.model.c_str());
    library = root.system_dir() + "/" + items->Item(20) + ".so";
    std::vector<uint8_t> pack_bytes;
    bool found = false;
    res::Pack pack;
    if (!res::ReadElfSection(library, res::kSectionName, &pack_bytes, &found, &error) || !found) return;
    if (!res::ParsePack(pack_bytes, &pack, &error)) return;
    for (const res::PackEntry& e : pack.entries)
      sample.push_back(res::Resource{e.type, e.name,
                                     std::vector<uint8_t>(pack.bytes.begin() + e.offset,
                                                          pack.bytes.begin() + e.offset + e.size)});
    // The installed module links to the build's own file: the link goes,
    // so that the libraries written per input never reach the build.
    ok = !sample.empty() && std::remove(library.c_str()) == 0;
  }

  // The sample's resources with string block `block` replaced by `bytes`.
  std::vector<uint8_t> Library(uint16_t block, const std::vector<uint8_t>& bytes) const {
    std::vector<res::Resource> resources;
    for (const res::Resource& r : sample)
      if (!(r.type == res::ResourceId::Number(kStringType) && r.name == res::ResourceId::Number(block)))
        resources.push_back(r);
    resources.push_back(res::Resource{res::ResourceId::Number(kStringType), res::ResourceId::Number(block), bytes});
    return fuzz_files::ResourceModule(resources);
  }

  std::vector<uint8_t> DevMode(uint16_t id) const {
    std::vector<uint8_t> dm(devmode::kSize, 0);
    quillent::DevModeView v(dm.data());
    v.StoreDeviceName(model.printer.c_str());
    v.StoreModelName(model.model.c_str());
    v.StoreDmSize(148);
    v.StoreDriverExtra(350);
    v.StoreVersion(devmode::kPrivateVersion);
    v.StorePaperSize(static_cast<int16_t>(id));
    v.StoreOutputPaper(static_cast<int16_t>(id));
    return dm;
  }
};

Sample& TheSample() {
  static Sample* sample = new Sample();
  return *sample;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A text of `n` characters written into `room` bytes ends inside them, and
// nothing past them is touched. (A string may hold NUL units of its own, so
// the text can end before its length.)
void CheckText(const std::vector<char>& buffer, int n, size_t room) {
  if (n < 0 || (room > 0 && static_cast<size_t>(n) >= room)) std::abort();
  if (room > 0 && buffer[static_cast<size_t>(n)] != '\0') std::abort();
  for (size_t i = room; i < buffer.size(); ++i)
    if (buffer[i] != kGuard) std::abort();
}

}  // namespace

int Run(const uint8_t* data, size_t size, Result* result) {
  Sample& s = TheSample();
  if (!s.ok || size < 2) return 0;
  const uint16_t id = static_cast<uint16_t>(data[0] | data[1] << 8);
  const uint16_t block = static_cast<uint16_t>((id >> 4) + 1);
  if (!WriteHostFile(s.library, s.Library(block, std::vector<uint8_t>(data + 2, data + size)))) return 0;
  Result r;
  r.ran = true;
  platform::testing::ScopedMessageBoxCapture boxes;

  // LoadStringA and the spool manager's text buffer, over every id of the block.
  const std::string path = "C:\\WINDOWS\\SYSTEM32\\" + s.items->Item(20) + ".DLL";
  if (HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    for (UINT k = 0; k < 16; ++k) {
      const UINT each = (block - 1u) * 16u + k;
      std::vector<char> whole;
      for (const size_t room : {size_t{1}, size_t{2}, size_t{7}, size_t{128}, size_t{256}}) {
        std::vector<char> buffer(room + 8, kGuard);
        const int n = LoadStringA(m, each, buffer.data(), static_cast<int>(room));
        CheckText(buffer, n, room);
        if (room == 256) r.loaded[k] = n, whole = buffer;
      }
      // The spool manager's texts hold what the loader gave.
      varnokel::TextBuffer text(m, each);
      if (std::strcmp(text.c_str(), whole.data()) != 0) std::abort();
      varnokel::TextBuffer grown;
      if (grown.LoadString(m, each) != r.loaded[k] || std::strcmp(grown.c_str(), text.c_str()) != 0) std::abort();
    }
    FreeLibrary(m);
  }

  // The property library's paper strings for a block whose paper is the id.
  std::vector<uint8_t> dm = s.DevMode(id);
  quillent::PropertyBlock b;
  std::memset(&b, 0, sizeof b);
  std::memcpy(b.devmode, dm.data(), dm.size());
  b.device_data = s.dd.get();
  b.driver_items = s.items.get();
  {
    quillent::PropertyAccessor a(b.devmode, s.dd.get());
    b.accessor = &a;
    for (int type = 0; type <= 5; ++type) {
      for (const int room : {5, 24, 260}) {
        std::vector<char> buffer(static_cast<size_t>(room) + 8, kGuard);
        const int n = quillent::GetPaperString(b, a, type, buffer.data(), room);
        if (type == 2) {
          // Whole 24-byte slots only, each name ending inside its own.
          for (size_t i = static_cast<size_t>(room) / 24 * 24; i < buffer.size(); ++i)
            if (buffer[i] != kGuard) std::abort();
        } else if (n >= 0) {
          CheckText(buffer, n, static_cast<size_t>(room));
        }
        if (room == 260) r.paper_string[type] = n;
        if (room == 260 && type == 0 && n >= 0) std::memcpy(r.paper_name, buffer.data(), std::min(n, 128));
      }
    }
    quillent::GetPaperString(b, a, 2, nullptr, 0);
    b.accessor = nullptr;
  }
  b.device_data = nullptr;
  b.driver_items = nullptr;

  // The names query: paper, source and media names of the id.
  std::vector<uint8_t> context(kAt + devmode::kSize, 0);
  devdata::PutI16(context.data(), quillent::kContextDevModeOffset, static_cast<int16_t>(kAt));
  std::memcpy(context.data() + ovdd::kContextModelName, s.model.model.c_str(), s.model.model.size() + 1);
  std::memcpy(context.data() + kAt, dm.data(), dm.size());
  for (int kind = ovdd::kPaperName; kind <= ovdd::kMediaName; ++kind) {
    std::vector<char> buffer(128 + 8, kGuard);
    ovdd::NameRequest q = {1, 24, -1, kind, id, buffer.data()};
    r.query[kind - 1] = quillent::QueryData(context.data(), ovdd::kNames, &q);
    if (r.query[kind - 1] == ovdd::kOk) CheckText(buffer, static_cast<int>(std::strlen(buffer.data())), 128);
  }
  // No module of the library is loaded any more: its pack goes, so that an
  // input leaves nothing behind (the next input's library is another file).
  platform::testing::DropResourcePacks();
  if (result != nullptr) *result = r;
  return 0;
}

std::vector<uint8_t> SoundInput(uint16_t id) {
  Sample& s = TheSample();
  std::vector<uint8_t> input{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  const uint16_t block = static_cast<uint16_t>((id >> 4) + 1);
  for (const res::Resource& r : s.sample)
    if (r.type == res::ResourceId::Number(kStringType) && r.name == res::ResourceId::Number(block))
      input.insert(input.end(), r.data.begin(), r.data.end());
  return input;
}

}  // namespace string_tables_fuzz

// The seed writer links the entry's source without its entry point.
#ifndef FUZZ_SEEDS_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return string_tables_fuzz::Run(data, size, nullptr);
}
#endif
