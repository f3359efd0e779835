// The resource compiler: a resource script (see README.md) to a resource
// pack (platform/kernel32/resource_pack.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "resource_pack.h"

namespace rescomp {

// Reads a file named by the script; false when it cannot.
using FileReader = std::function<bool(const std::string& path, std::vector<uint8_t>* data)>;

struct Result {
  std::vector<platform::resources::Resource> resources;
  std::vector<std::string> files_read;  // for the build's dependency file
};

// Compiles `script`; file names are relative to `base_dir`. On failure,
// `error` reads "<source>:<line>: <message>".
bool Compile(const std::string& script, const std::string& source_name, const std::string& base_dir,
             const FileReader& read_file, Result* result, std::string* error);

bool ReadFile(const std::string& path, std::vector<uint8_t>* data);

}  // namespace rescomp
