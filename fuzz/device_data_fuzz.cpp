// Feeds arbitrary bytes to the property library's readers of a model's device
// data as the property block loads it: the settings blob and the device-tables
// blob (chunked values of the printer's registry data), the user file (.ucf)
// and the watermark file (.wat). Byte 0 chooses the store the rest replaces;
// the others are the sample model's (data/model), installed once. Every
// numbered query is then asked of every table, over indexes inside, at and
// past each table's end and negative ones. Only the library's own failures
// (a box, a store left unloaded, a query that answers 0) are accepted.
#include "device_data_fuzz.h"

#include <cstring>
#include <string>

#include "device_data.h"
#include "driver_items_link.h"
#include "installer.h"
#include "model_description.h"
#include "platform/testing.h"

namespace device_fuzz {
namespace {

struct Sample {
  platform::testing::ScopedWindowsRoot root;
  modeldata::ModelDescription model;
  modeldata::Bytes blobs[4];
  std::string user_path, watermark_path;
  // The stores an input replaced, to be written sound again for the next
  // input that does not replace them (all four at the first input).
  bool stale[4] = {true, true, true, true};
  bool ok = false;

  Sample() {
    root.InstallModule("Sorvenic.so");
    std::string error;
    if (!modeldata::LoadModelFile(SAMPLE_MODEL, &model, &error)) return;
    if (!modeldata::InstallModel(model, model.printer, &error)) return;
    blobs[kSettingsBlob] = modeldata::BuildSettingsBlob(model);
    blobs[kTablesBlob] = modeldata::BuildTablesBlob(model);
    blobs[kUserFile] = modeldata::BuildUserFile(model);
    blobs[kWatermarkFile] = modeldata::BuildWatermarkFile(model);
    const char* p = model.printer.c_str();
    const char* m = model.model.c_str();
    user_path = quillent::CompanionPath(quillent::CompanionFile::kUserFile, p, m);
    watermark_path = quillent::CompanionPath(quillent::CompanionFile::kWatermarkFile, p, m);
    ok = !user_path.empty() && !watermark_path.empty();
  }
};

Sample& TheSample() {
  static Sample* sample = new Sample();
  return *sample;
}

}  // namespace

int RunDeviceData(const uint8_t* data, size_t size, DeviceResult* result) {
  Sample& s = TheSample();
  if (!s.ok || size < 1) return 0;
  const int which = data[0] % 4;
  const modeldata::Bytes input(data + 1, data + size);
  auto store = [&](int k) -> const modeldata::Bytes& { return k == which ? input : s.blobs[k]; };
  const std::string& printer = s.model.printer;
  // The store chosen from the input is written, and one the input before
  // replaced is written sound again; the others are as they were (each
  // registry value written rewrites the registry's file).
  auto write = [&](int k) {
    if (k != which && !s.stale[k]) return true;
    switch (k) {
      case kSettingsBlob: return modeldata::WriteChunked(printer, "CFG_DATA", store(k));
      case kTablesBlob: return modeldata::WriteChunked(printer, "DAT_DATA", store(k));
      case kUserFile: return modeldata::WriteWindowsFile(s.user_path, store(k));
      default: return modeldata::WriteWindowsFile(s.watermark_path, store(k));
    }
  };
  bool written = true;
  for (int k = 0; k < 4; ++k) written = write(k) && written;
  for (int k = 0; k < 4; ++k) s.stale[k] = !written || k == which;
  if (!written) return 0;

  DeviceResult r;
  {
    // Each input's boxes are its own.
    platform::testing::ScopedMessageBoxCapture boxes;
    quillent::DeviceData dd(printer.c_str(), s.model.model.c_str(), data[0] / 4 % 3);
    for (int k = 0; k < 4; ++k) r.loaded[k] = dd.StoreLoaded(k);
    // Room for any answer: a record, a name, a path or a pointer.
    alignas(8) uint8_t out[1024];
    using Query = int (quillent::DeviceData::*)(int, void*, int) const;
    static constexpr Query kIndexed[] = {
        &quillent::DeviceData::SettingsItem, &quillent::DeviceData::PaperItem,
        &quillent::DeviceData::SourceItem,   &quillent::DeviceData::MediaMapItem,
        &quillent::DeviceData::MediaItem,    &quillent::DeviceData::HalftoneItem,
        &quillent::DeviceData::ModeItem,     &quillent::DeviceData::ModeOptionItem,
        &quillent::DeviceData::UserItem,     &quillent::DeviceData::WatermarkItem,
    };
    for (int item = 0; item < 48; ++item) {
      std::memset(out, 0, sizeof out);
      r.answered += dd.HeaderItem(item, out) != 0;
      for (Query q : kIndexed) {
        for (int index : {-1, 0, 1, 2, 5, 19, 20, 63, 64, 255, 256, 1000, 32767, 65535, 0x7FFFFFFF}) {
          std::memset(out, 0, sizeof out);
          r.answered += (dd.*q)(item, out, index) != 0;
        }
      }
    }
    r.boxes = static_cast<int>(boxes.boxes().size());
  }
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace device_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return device_fuzz::RunDeviceData(data, size, nullptr);
}
