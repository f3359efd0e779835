// Files of the fuzz corpora as the corpus tests and seed writers handle them:
// a whole file, every file of a folder (none when it does not exist), a seed
// written whole, and the scratch file a fuzz entry rewrites for every input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz_files {

using Bytes = std::vector<uint8_t>;

inline Bytes Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<Bytes> Files(const std::filesystem::path& dir) {
  std::vector<Bytes> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(Load(entry.path()));
  return files;
}

// An entry's input: its choice byte, then the body.
template <class Body>
Bytes Prefixed(uint8_t choice, const Body& body) {
  Bytes input(1 + body.size(), choice);
  std::copy(body.begin(), body.end(), input.begin() + 1);
  return input;
}

// `head` then `body`; false when the file cannot be written whole.
inline bool WriteSeed(const std::string& path, const Bytes& head, const void* body, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  ok = ok && std::fwrite(body, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// One scratch file in the temporary folder, named `prefix`, a random number
// and `suffix`, removed with the object.
class ScratchFile {
 public:
  ScratchFile(const char* prefix, const char* suffix)
      : path_((std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()) + suffix))
                  .string()) {}
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // The file's path; a file that cannot be written whole stops the run.
  const std::string& Write(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path_;
  }

 private:
  std::string path_;
};

// `count` copies of seeds chosen at random (seeded, so every run is the
// same), each with one to `most_flips` random bytes past its first `keep`
// (the entry's control bytes), handed to `run`; then every stored input of
// `regressions`, as it is.
template <class Run>
void RunMutationsAndRegressions(const std::vector<Bytes>& seeds, int count, int most_flips, size_t keep,
                                const std::filesystem::path& regressions, Run run) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < count && !seeds.empty(); ++i) {
    Bytes bytes = seeds[rng() % seeds.size()];
    if (bytes.size() <= keep) continue;
    const int flips = 1 + static_cast<int>(rng() % static_cast<unsigned>(most_flips));
    for (int f = 0; f < flips; ++f) bytes[keep + rng() % (bytes.size() - keep)] = static_cast<uint8_t>(rng());
    run(bytes);
  }
  for (const Bytes& input : Files(regressions)) run(input);
}

// What an entry that reports into a result gave for one input.
template <class Result, class Entry>
Result Outcome(Entry entry, const Bytes& input) {
  Result r;
  entry(input.data(), input.size(), &r);
  return r;
}

// Every seed cut to `cuts` + 1 lengths spread from its first `keep` bytes to
// its whole, then the mutations and stored regressions as above.
template <class Run>
void RunCutsMutationsAndRegressions(const std::vector<Bytes>& seeds, size_t cuts, int count, int most_flips,
                                    size_t keep, const std::filesystem::path& regressions, Run run) {
  for (const Bytes& seed : seeds) {
    if (seed.size() < keep) continue;
    for (size_t k = 0; k <= cuts; ++k)
      run(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(keep + (seed.size() - keep) * k / cuts)));
  }
  RunMutationsAndRegressions(seeds, count, most_flips, keep, regressions, run);
}

}  // namespace fuzz_files
