// Reader of a model's readable raster-output description (data/rasterout)
// and writer of its resources: the model tables (type 3000) and the colour
// set-up words (type 2000, id 2001).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rasterdata {

using Bytes = std::vector<uint8_t>;
// (type, id) -> bytes.
using ResourceMap = std::map<std::pair<int, int>, Bytes>;

// Words as the tables hold them: signed 16-bit little-endian.
Bytes Words(const std::vector<int>& words);

// Parses the description text; false with a message naming the line.
bool BuildRasterTables(const std::string& text, ResourceMap* out, std::string* error);
bool LoadRasterFile(const std::string& path, ResourceMap* out, std::string* error);

// The resource script listing every resource from files raster_<type>_<id>.bin.
std::string RasterScript(const ResourceMap& resources, const std::string& source_name);
std::string ResourceFileName(int type, int id);

}  // namespace rasterdata
