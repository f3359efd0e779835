#include "band_fakes.h"

namespace tessaril::testing {

std::string SpanText(BandSpan s) { return std::to_string(s.first) + ".." + std::to_string(s.last); }

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace tessaril::testing
