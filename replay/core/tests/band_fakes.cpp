/*
 * Turns surface calls into text lines in one log, so tests can check their order by comparing
 * strings. Nothing is drawn, and the results come from fields the test sets beforehand.
 */
#include "band_fakes.h"

namespace tessaril::testing {

raster::PmpHandle* RecordingSurfaceEngine::Create(const raster::SurfaceFormat& f, const RECT& band,
                                                  raster::BandBuffer b, raster::BandBuffer tag) {
  // Counted, stored and logged before the refusal is decided, so a refused call leaves its traces
  // too.
  ++creates;
  format = f;
  buffer = b;
  tag_plane = tag;
  // The colour case logs "Create(1,24 600->600 4961x33 band 0,0,0,0 buffer 491172)"; the tag part
  // appears only when tag.data is non-null.
  raster.calls.push_back("Create(" + std::to_string(f.type) + "," + std::to_string(f.bits_per_pixel) + " " +
                         std::to_string(f.journal_resolution) + "->" + std::to_string(f.device_resolution) + " " +
                         std::to_string(f.width) + "x" + std::to_string(f.height) + " band " + RectText(band) +
                         " buffer " + std::to_string(b.size) + (tag.data ? " tag " + std::to_string(tag.size) : "") +
                         ")");
  // The handle is a member of this object, so Delete has nothing to free.
  return refuse_create ? nullptr : &handle_;
}

void RecordingSurfaceEngine::Delete(raster::PmpHandle*) {
  ++deletes;
  raster.calls.push_back("Delete");
}

uint16_t RecordingSurfaceEngine::Control(raster::PmpHandle*, uint16_t escape, const void* input, void*) {
  switch (escape) {
    case raster::kPmpEscSetBandRect:
      raster.calls.push_back("SetBandRect(" + RectText(*static_cast<const RECT*>(input)) + ")");
      break;
    case raster::kPmpEscSetOffset: {
      // Two consecutive int32_t values, x then y; input must not be null here.
      const auto* xy = static_cast<const int32_t*>(input);
      raster.calls.push_back("SetOffset(" + std::to_string(xy[0]) + "," + std::to_string(xy[1]) + ")");
      break;
    }
    case raster::kPmpEscClearBand:
      raster.calls.push_back("ClearBand");
      break;
    case raster::kPmpEscImageBefore:
      raster.calls.push_back("ImageBefore(" + std::to_string(*static_cast<const int32_t*>(input)) + ")");
      break;
    default:
      raster.calls.push_back("Control(" + std::to_string(escape) + ")");
  }
  // A zero answer makes ClearBand and RenderBand throw PmpError, with the call already logged.
  return control_answer;
}

// An empty range reads "-1..-1".
std::string SpanText(BandSpan s) { return std::to_string(s.first) + ".." + std::to_string(s.last); }

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace tessaril::testing
