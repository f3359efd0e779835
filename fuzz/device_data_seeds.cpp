// Writes the seeds of the device-data fuzz corpus: each store of the sample
// model (settings blob, device-tables blob, user file, watermark file) after
// its store byte. Usage: device_data_seeds <model file> <dir>
#include <cstdio>
#include <string>

#include "device_data_fuzz.h"
#include "fuzz_files.h"
#include "model_description.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: device_data_seeds <model file> <dir>\n");
    return 2;
  }
  modeldata::ModelDescription model;
  std::string error;
  if (!modeldata::LoadModelFile(argv[1], &model, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const struct {
    device_fuzz::Store store;
    const char* name;
    modeldata::Bytes bytes;
  } seeds[] = {
      {device_fuzz::kSettingsBlob, "settings_blob", modeldata::BuildSettingsBlob(model)},
      {device_fuzz::kTablesBlob, "tables_blob", modeldata::BuildTablesBlob(model)},
      {device_fuzz::kUserFile, "user_file", modeldata::BuildUserFile(model)},
      {device_fuzz::kWatermarkFile, "watermark_file", modeldata::BuildWatermarkFile(model)},
  };
  bool ok = true;
  for (const auto& seed : seeds)
    ok &= fuzz_files::WriteSeed(std::string(argv[2]) + "/" + seed.name, {seed.store}, seed.bytes.data(),
                                seed.bytes.size());
  return ok ? 0 : 1;
}
