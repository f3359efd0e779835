// make_raster_data <description> <output folder>
//   Writes the model tables and colour set-up words of the description, the
//   colour library's resources of the sample model (tools/colourdata), each
//   as raster_<type>_<id>.bin, and the resource script raster.rc that lists
//   them. Deterministic.
#include <cstdio>
#include <fstream>
#include <string>

#include "raster_tables.h"
#include "sample_model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_raster_data <description> <output folder>\n");
    return 2;
  }
  rasterdata::ResourceMap resources;
  std::string error;
  if (!rasterdata::LoadRasterFile(argv[1], &resources, &error)) {
    std::fprintf(stderr, "make_raster_data: %s\n", error.c_str());
    return 1;
  }
  for (const auto& [number, bytes] : colourdata::BuildSampleModel()) {
    if (!resources.emplace(std::pair{2000, number + 100}, bytes).second) {
      std::fprintf(stderr, "make_raster_data: colour resource %d clashes with the description\n", number + 100);
      return 1;
    }
  }
  const std::string dir = argv[2];
  for (const auto& [key, bytes] : resources) {
    std::ofstream out(dir + "/" + rasterdata::ResourceFileName(key.first, key.second), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_raster_data: cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  std::string name = argv[1];
  name = name.substr(name.find_last_of("/\\") + 1);
  const std::string script = rasterdata::RasterScript(resources, name);
  std::ofstream rc(dir + "/raster.rc", std::ios::binary);
  rc << script;
  return rc ? 0 : 1;
}
