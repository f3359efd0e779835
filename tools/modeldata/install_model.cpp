// install_model <model file> [printer name]
//   Installs the model into the Windows tree named by PLATFORM_WINDOWS_ROOT
//   (on Windows: the machine itself) for the printer (default: the model
//   file's printer). The modules themselves are copied by the caller.
#include <cstdio>
#include <string>

#include "installer.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: install_model <model file> [printer name]\n");
    return 2;
  }
  modeldata::ModelDescription m;
  std::string error;
  if (!modeldata::LoadModelFile(argv[1], &m, &error)) {
    std::fprintf(stderr, "install_model: %s\n", error.c_str());
    return 1;
  }
  const std::string printer = argc == 3 ? argv[2] : m.printer;
  if (!modeldata::InstallModel(m, printer, &error)) {
    std::fprintf(stderr, "install_model: %s\n", error.c_str());
    return 1;
  }
  std::printf("installed %s for printer %s\n", m.model.c_str(), printer.c_str());
  return 0;
}
