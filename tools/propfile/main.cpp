// propwriter: writes print-property files.
//
//   propwriter wrap <devmode file> <out> [offset]
//       the 498 bytes of a DEVMODE file in a property file
//   propwriter defaults <printer> <model> <out> [colour|mono]
//       the model's default DEVMODE for the printer, from the device data
//       installed in the Windows tree that PLATFORM_WINDOWS_ROOT names
//       (tools/modeldata's install_model puts it there)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "device_data.h"
#include "devmode_ops.h"
#include "property_accessor.h"
#include "property_file_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: propwriter wrap <devmode file> <out> [offset]\n"
               "       propwriter defaults <printer> <model> <out> [colour|mono]\n");
  return 2;
}

int Wrap(const char* in, const char* out, const char* offset) {
  std::ifstream f(in, std::ios::binary);
  propfile::Bytes devmode((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (devmode.size() != propfile::kDevModeSize) {
    std::fprintf(stderr, "propwriter: %s is not a %zu-byte DEVMODE\n", in, propfile::kDevModeSize);
    return 1;
  }
  propfile::Header h;
  if (offset) {
    const long v = std::strtol(offset, nullptr, 10);
    if (v < 0 || v > 65535) return Usage();
    h.offset = static_cast<uint16_t>(v);
  }
  return propfile::WriteBytes(out, propfile::PropertyFileBytes(devmode, h)) ? 0 : 1;
}

int Defaults(const char* printer, const char* model, const char* out, const char* colour) {
  quillent::DeviceData dd(printer, model, 0);
  for (int store = 0; store < 4; ++store) {
    if (!dd.StoreLoaded(store)) {
      std::fprintf(stderr, "propwriter: the device data of %s / %s is not installed (store %d)\n", printer, model,
                   store);
      return 1;
    }
  }
  propfile::Bytes devmode(propfile::kDevModeSize, 0);
  quillent::PropertyAccessor acc(devmode.data(), &dd);
  if (!acc.StoreDeviceName(printer)) return Usage();
  quillent::SetDefaults(acc, model);
  if (colour && std::strcmp(colour, "mono") == 0) acc.SetColor(1);
  return propfile::WriteBytes(out, propfile::PropertyFileBytes(devmode)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "wrap") == 0) return Wrap(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
  if (argc >= 5 && std::strcmp(argv[1], "defaults") == 0)
    return Defaults(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : nullptr);
  return Usage();
}
