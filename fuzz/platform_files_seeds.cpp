// Writes the seeds of the Win32 layer's file readers: the sample model
// installed into a scratch Windows tree, then its profile files (the model's
// information file among them) and the registry's file copied out.
// Usage: platform_files_seeds <model file> <profile dir> <registry dir>
#include <cstdio>
#include <filesystem>
#include <string>

#include "installer.h"
#include "model_description.h"
#include "platform/testing.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: platform_files_seeds <model file> <profile dir> <registry dir>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  platform::testing::ScopedWindowsRoot root;
  modeldata::ModelDescription model;
  std::string error;
  if (!modeldata::LoadModelFile(argv[1], &model, &error) || !modeldata::InstallModel(model, model.printer, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  int profiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root.host_root(), ec)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.is_regular_file() || (ext != ".vif" && ext != ".ini")) continue;
    fs::copy_file(entry.path(), fs::path(argv[2]) / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    profiles += !ec;
  }
  fs::copy_file(fs::path(root.host_root()) / "registry.reg", fs::path(argv[3]) / "sample_model.reg",
                fs::copy_options::overwrite_existing, ec);
  return profiles > 0 && !ec ? 0 : 1;
}
