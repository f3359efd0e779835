// A decoded page as a PNG file (libpng): white paper with every ink's dots.
#pragma once

#include <string>

#include "printer_data.h"

namespace rasterdecode {

bool WritePagePng(const std::string& path, const DecodedPage& page);

}  // namespace rasterdecode
