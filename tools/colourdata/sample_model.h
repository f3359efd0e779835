// The sample model's colour resources, generated from a small documented
// colour model (see README.md): an RGB to ink separation with grey-component
// replacement and, for six inks, a smooth split into dark and light inks.
#pragma once

#include <map>
#include <string>

#include "colour_resource_writer.h"

namespace colourdata {

// Resource number (the colour library's number; the resource id is n + 100)
// to its bytes.
std::map<int, Bytes> BuildSampleModel();

// Ink amounts 0..255 for an RGB colour, in the LUT's channel order:
// four inks C, M, Y, K; six inks C, c, M, m, Y, K (lower case: light ink).
void SeparateColour(int r, int g, int b, int inks, uint8_t* out);

// The resource script that lists every resource as type 2000, id n + 100,
// from files named colour_<n>.bin beside it.
std::string SampleModelScript(const std::map<int, Bytes>& resources);

}  // namespace colourdata
