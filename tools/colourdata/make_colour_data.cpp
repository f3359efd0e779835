// Writes the sample model's colour resources and their resource script:
//   make_colour_data <output folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "sample_model.h"

// Returns 2 for wrong usage, 1 when a write fails and 0 on success. The output folder must exist,
// since opening a stream does not create it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_colour_data <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto resources = colourdata::BuildSampleModel();
  for (const auto& [number, bytes] : resources) {
    const std::string path = dir + "/colour_" + std::to_string(number) + ".bin";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // The script comes last, so a resource write error ends the run before it. It is built from the
  // same map, which keeps its file names in step.
  std::ofstream script(dir + "/colour_resources.rc", std::ios::binary);
  script << colourdata::SampleModelScript(resources);
  return script ? 0 : 1;
}
