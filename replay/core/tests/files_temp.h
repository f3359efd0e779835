// A private temporary folder for the file tests; files are written with the
// spool writers and opened by their host path.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "byte_sink.h"

namespace tessaril::testing {

// Creates a uniquely named folder under the system's temporary directory on construction and
// deletes it with its contents on destruction, so a path from Write or PathOf is good only while
// the object lives.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tessaril-files-";
    name += info ? info->name() : "x";
    // A parameterised test has a name such as Transition/0, whose slash would otherwise split the
    // folder name into nested folders.
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() /
           (name + "-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    spoolwriter::SaveFile(path, bytes);
    return path;
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace tessaril::testing
