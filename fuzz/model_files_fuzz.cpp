// Feeds arbitrary bytes to the property library's readers of a model's files
// beside its device data: the watermark picture's header, read from a picture
// file (watermark 0) or from a resource of the user-interface library
// (watermark 1), and the model information file. The sample model
// (data/model) is installed once; byte 0 chooses the file the rest replaces:
// the picture file, the picture resource (in a library of that one resource),
// the library file itself, or the model information file. The watermark's
// aspect and the model information are then asked as a caller asks them.
// Only the library's own answers are accepted: a crash, a sanitizer report or
// an abort is a finding.
#include "model_files_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device_data.h"
#include "device_queries.h"
#include "devmode_view.h"
#include "fuzz_files.h"
#include "driver_items_link.h"
#include "installer.h"
#include "model_description.h"
#include "platform/testing.h"
#include "platform/windows_tree.h"
#include "property_accessor.h"
#include "records/device_data.h"
#include "records/device_queries.h"
#include "resource_module.h"
#include "windows_file.h"

namespace model_files_fuzz {
namespace {

constexpr char kPicture[] = "C:\\WINDOWS\\mark.bmp";
constexpr size_t kAt = 200;  // where the DEVMODE lies in the caller's context

struct Sample {
  platform::testing::ScopedWindowsRoot root;
  modeldata::ModelDescription model;
  std::unique_ptr<quillent::DeviceData> dd;
  std::string library;  // the user-interface library's host file
  std::string info;     // the model information file
  std::vector<uint8_t> picture, info_text;  // sound ones
  std::vector<uint8_t> sound_library;       // the library with the sound picture
  // The files an input replaced, to be written sound again for the next
  // input that does not replace them (all three at the first input).
  bool stale[kKinds] = {true, true, true, true};
  bool ok = false;

  Sample() {
    root.InstallModule("Sorvenic.so");
    std::string error;
    if (!modeldata::LoadModelFile(SAMPLE_MODEL, &model, &error) || model.watermarks.size() < 2) return;
    devdata::PutI32(model.watermarks[0].data(), devdata::wat::kPictureKind, 0);
    devdata::PutText(model.watermarks[0].data(), devdata::wat::kPath, devdata::wat::kPathSize, kPicture);
    devdata::PutI32(model.watermarks[1].data(), devdata::wat::kPictureKind, devdata::wat::kPictureResource);
    if (!modeldata::InstallModel(model, model.printer, &error)) return;
    dd = std::make_unique<quillent::DeviceData>(model.printer.c_str(), model.model.c_str(), 0);
    for (int store = 0; store < 4; ++store)
      if (dd->StoreLoaded(store) != 1) return;
    std::vector<uint8_t> dm = DevMode();
    quillent::PropertyAccessor a(dm.data(), dd.get());
    char item[MAX_PATH] = {};
    if (!a.DriverItemString(nullptr, 20, item, sizeof item)) return;
    library = root.system_dir() + "/" + item + ".so";
    info = quillent::CompanionPath(quillent::CompanionFile::kModelInfo, model.printer.c_str(), model.model.c_str());
    picture.assign(14 + 40, 0);
    picture[0] = 'B', picture[1] = 'M';
    devdata::PutU32(picture.data(), 14, 40);
    devdata::PutI32(picture.data(), 18, 300);
    devdata::PutI32(picture.data(), 22, 200);
    // The information file as the installation wrote it.
    std::FILE* f = std::fopen(platform::ToHostPath(info).c_str(), "rb");
    if (f == nullptr) return;
    for (int c; (c = std::fgetc(f)) != EOF;) info_text.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    sound_library = Library(picture);
    ok = !info_text.empty();
  }

  // The user-interface library with one resource, watermark 1's picture.
  static std::vector<uint8_t> Library(const std::vector<uint8_t>& picture) {
    using platform::resources::Resource;
    using platform::resources::ResourceId;
    return fuzz_files::ResourceModule({Resource{ResourceId::Number(16000), ResourceId::Number(16002), picture}});
  }

  std::vector<uint8_t> DevMode() const {
    std::vector<uint8_t> dm(devmode::kSize, 0);
    quillent::DevModeView v(dm.data());
    v.StoreDeviceName(model.printer.c_str());
    v.StoreModelName(model.model.c_str());
    v.StoreDmSize(148);
    v.StoreDriverExtra(350);
    v.StoreVersion(devmode::kPrivateVersion);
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

}  // namespace

int Run(const uint8_t* data, size_t size, Result* result) {
  Sample& s = TheSample();
  if (!s.ok || size < 1) return 0;
  const int kind = data[0] % kKinds;
  const std::vector<uint8_t> body(data + 1, data + size);
  // The file chosen from the input is written, and a file the input before
  // replaced is written sound again (a 3:2 picture, the library with it as
  // watermark 1's): the others are as they were.
  const bool library_replaced = kind == kInterfaceModule || kind == kPictureResource;
  const bool library_stale = s.stale[kInterfaceModule] || s.stale[kPictureResource];
  bool written = true;
  if (kind == kPictureFile || s.stale[kPictureFile]) {
    const std::vector<uint8_t>& picture = kind == kPictureFile ? body : s.picture;
    written = written && fuzz_files::WriteWindowsFile(kPicture, picture.data(), picture.size());
  }
  if (library_replaced || library_stale) {
    written = written && WriteHostFile(s.library, kind == kInterfaceModule   ? body
                                                  : kind == kPictureResource ? s.Library(body)
                                                                             : s.sound_library);
  }
  if (kind == kModelInfoFile || s.stale[kModelInfoFile]) {
    const std::vector<uint8_t>& info_text = kind == kModelInfoFile ? body : s.info_text;
    written = written && fuzz_files::WriteWindowsFile(s.info.c_str(), info_text.data(), info_text.size());
  }
  for (int k = 0; k < kKinds; ++k) s.stale[k] = !written || k == kind;
  if (!written) return 0;

  Result r;
  std::vector<uint8_t> dm = s.DevMode();
  {
    platform::testing::ScopedMessageBoxCapture boxes;
    quillent::PropertyAccessor a(dm.data(), s.dd.get());
    a.StoreWatermarkIndex(kind == kPictureFile ? 0 : 1);
    a.StoreWatermarkOn(1);
    r.aspect = a.WatermarkAspect();
    r.aspect_value = a.WatermarkAspectValue();
    if (!r.aspect && a.WatermarkOn() != 0) std::abort();  // a picture it cannot read is turned off
  }
  std::vector<uint8_t> context(kAt + devmode::kSize, 0);
  devdata::PutI16(context.data(), quillent::kContextDevModeOffset, static_cast<int16_t>(kAt));
  std::memcpy(context.data() + ovdd::kContextModelName, s.model.model.c_str(), s.model.model.size() + 1);
  std::memcpy(context.data() + kAt, dm.data(), dm.size());
  char revision[40];
  std::memset(revision, 'x', sizeof revision);
  ovdd::ModelInfo info{};
  info.revision = revision;
  if (quillent::QueryData(context.data(), ovdd::kModelInfo, &info) == 0) {
    // The revision ends inside its 32 bytes.
    if (std::memchr(revision, '\0', 32) == nullptr || revision[32] != 'x') std::abort();
    r.ink_count = info.ink_count;
    std::memcpy(r.revision, revision, 32);
  }
  // No module of the library is loaded any more: its pack goes, so that an
  // input leaves nothing behind.
  platform::testing::DropResourcePacks();
  if (result != nullptr) *result = r;
  return 0;
}

std::vector<uint8_t> SoundInput(int kind) {
  Sample& s = TheSample();
  return fuzz_files::Prefixed(static_cast<uint8_t>(kind), kind == kInterfaceModule ? s.Library(s.picture)
                                                         : kind == kModelInfoFile ? s.info_text
                                                                                  : s.picture);
}

}  // namespace model_files_fuzz

// The seed writer links both entries' sources without their entry points.
#ifndef FUZZ_SEEDS_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return model_files_fuzz::Run(data, size, nullptr);
}
#endif
