// Writes the seeds of the colour resource chain's fuzz corpus: for every
// resource of the sample model that a sample page asks for, the first page
// that asks for it, and the first page of every other halftone engine that
// asks for it too (the engines read different parts of a resource: the LUT's
// dot-size block, the matrix stage's tables), the resource's number and its
// bytes, as the fuzz entry reads them. Usage: colour_resource_seeds <dir>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "colour_resources_fuzz.h"
#include "fuzz_files.h"
#include "sample_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: colour_resource_seeds <dir>\n");
    return 2;
  }
  const auto resources = colourdata::BuildSampleModel();
  std::set<std::pair<int, int>> written;  // {engine mode, number}
  bool ok = true;
  for (int page = 0; page < colour_fuzz::kResourcePages; ++page) {
    // 0xFFFF is no resource's number: the chain runs on the model alone.
    const uint8_t control[3] = {static_cast<uint8_t>(page), 0xFF, 0xFF};
    colour_fuzz::ChainResult chain;
    colour_fuzz::RunResourceChain(control, sizeof control, &chain);
    if (!(page == colour_fuzz::kMatcherOnlyPage ? chain.matcher_done : chain.halftone_done)) {
      std::fprintf(stderr, "page %d: the sample chain does not complete (%d)\n", page, chain.status);
      ok = false;
    }
    for (int number : chain.asked) {
      if (!written.insert({chain.engine_mode, number}).second) continue;
      const auto& bytes = resources.at(number);
      const std::string path = std::string(argv[1]) + "/page" + std::to_string(page) + "_" + std::to_string(number);
      const fuzz_files::Bytes head = {static_cast<uint8_t>(page), static_cast<uint8_t>(number & 0xFF),
                                      static_cast<uint8_t>(number >> 8)};
      ok &= fuzz_files::WriteSeed(path, head, bytes.data(), bytes.size());
    }
  }
  return ok ? 0 : 1;
}
