// Writes the seeds of the driver-items stand-in's fuzz corpus in the entry's
// input format: a printer's library names and a list, and the same with a
// model's own items, as the set-up tools store them. Usage:
// driver_items_seeds <dir>
#include <cstdio>
#include <string>
#include <vector>

#include "driver_items_fuzz.h"
#include "fuzz_files.h"
#include "sorvenic.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  return fuzz_files::WriteSeed(path, {}, bytes.data(), bytes.size());
}

std::string Id(int id) { return std::to_string(id); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: driver_items_seeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> printer;
  items_fuzz::AppendValue(&printer, false, REG_SZ, Id(kItemPropertiesLibrary), std::string("QUILLENT\0", 9));
  items_fuzz::AppendValue(&printer, false, REG_SZ, Id(kItemColourLibrary), std::string("MORDAVIN\0", 9));
  items_fuzz::AppendValue(&printer, false, REG_MULTI_SZ, Id(kItemResourceModules),
                          std::string("RESA\0RESB\0RESC\0\0", 16));
  bool ok = Write(dir + "/printer_items", printer);
  std::vector<uint8_t> model = printer;
  items_fuzz::AppendValue(&model, true, REG_SZ, Id(kItemColourLibrary), std::string("MODELCOL\0", 9));
  items_fuzz::AppendValue(&model, true, REG_MULTI_SZ, Id(kItemResourceModules), std::string("MRES\0\0", 6));
  ok &= Write(dir + "/model_items", model);
  return ok ? 0 : 1;
}
