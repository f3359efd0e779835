// Feeds arbitrary bytes to the colour library's staged resource readers as a
// page meets them: the colour matcher's chain (index text, LUT resource, ink
// calibration resources) and then the halftone object's (resource id lists,
// threshold matrix, grid definition, dot-size block and table), each resource
// in a global-memory block of exactly its size. Byte 0 chooses one of the
// sample model's page set-ups, bytes 1-2 (little-endian) the resource number
// the rest replaces; every other resource is the sample model's own. A page
// whose chain completes halftones a short ramp. The readers must fail with
// their status, never read past a block.
#include "colour_resources_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

#include "colour_fuzz_support.h"
#include "colour_matcher.h"
#include "halftone_object.h"
#include "sample_model.h"

namespace colour_fuzz {
namespace {

struct Page {
  int colour_kind, pixel_kind, print_kind, media, x, y, bits;
  bool ink_command;
};

// The sample model's pages: one-bit, two-bit and six-ink engines, the LUT
// rebuilt for colour kind 2, and the ink calibration asked by an ink command.
constexpr Page kPages[] = {
    {0, 0, 0, 1, 720, 720, 1, false},  {0, 0, 0, 1, 1440, 720, 1, false}, {0, 0, 0, 1, 720, 720, 2, false},
    {4, 2, 3, 1, 720, 720, 1, false},  {4, 1, 3, 1, 360, 360, 1, false},  {4, 2, 3, 1, 720, 720, 2, true},
    {4, 2, 3, 1, 1440, 720, 2, false}, {5, 2, 3, 2, 1440, 720, 1, true},  {2, 1, 3, 0, 360, 360, 2, false},
    {0, 2, 3, 0, 720, 720, 1, false},
};
static_assert(std::size(kPages) == kResourcePages);
constexpr int kWidth = 48;

const std::map<int, colourdata::Bytes>& SampleResources() {
  static const auto* resources = new std::map<int, colourdata::Bytes>(colourdata::BuildSampleModel());
  return *resources;
}

// One resource in a block of exactly its size; an empty input is a block of
// one zero byte that says nothing, as a reader never sees a null resource
// (the byte is not the input's: an empty body ends where the input does).
constexpr uint8_t kNothing[1] = {0};
struct Resource {
  explicit Resource(const uint8_t* bytes, size_t size)
      : block(size == 0 ? kNothing : bytes, size == 0 ? 1 : size), size(size) {}
  mordavin::ByteView view() const { return mordavin::ByteView(block.data(), size); }
  FileBlock block;
  size_t size;
};

}  // namespace

int RunResourceChain(const uint8_t* data, size_t size, ChainResult* result) {
  ChainResult r;
  if (size < 3) return 0;
  const int page = data[0] % kResourcePages;
  const Page& p = kPages[page];
  const int replaced = data[1] | (data[2] << 8);
  const uint8_t* body = data + 3;
  const size_t body_size = size - 3;
  const auto& resources = SampleResources();
  auto feed = [&](int number, auto&& set) -> int32_t {
    r.asked.push_back(number);
    if (number == replaced) {
      r.replaced = true;
      Resource res(body, body_size);
      return res.block.ok() ? set(res.view()) : -1;
    }
    const auto it = resources.find(number);
    // A number the model lacks ends the chain as a missing resource would.
    if (it == resources.end()) return -1;
    Resource res(it->second.data(), it->second.size());
    return res.block.ok() ? set(res.view()) : -1;
  };

  const uint8_t command[] = {'C', 'W', ':', 4, 48, 52, 50, 50, 49, 51, 0xFE, 0xFF};
  OptionList options;
  if (p.ink_command) options.Add(kOptionInkCommand, command);
  ColourSetup colour{};
  colour.lutColourKind = p.colour_kind;
  colour.mediaCode = p.media;
  colour.options = options.list();
  HalftoneSetup setup{};
  setup.kind = 1;
  setup.pixelKind = p.pixel_kind;
  setup.printKind = p.print_kind;
  setup.xDpi = p.x, setup.yDpi = p.y, setup.bitsPerDot = p.bits;
  setup.maxWidth = kWidth;

  int next = 0;
  ColourMatcher* cm = nullptr;
  if (mordavin::ColourMatcherNew(&colour, &setup, &next, &cm) != 0) return 0;
  int32_t status = 0;
  for (int steps = 0; next != -1 && status == 0 && steps < 32; ++steps) {
    status = feed(next, [&](mordavin::ByteView b) { return mordavin::ColourMatcherSetResource(cm, b, &next); });
  }
  if (status == 0 && next == -1) r.matcher_done = true;
  if (r.matcher_done && page != kMatcherOnlyPage) {
    const LutPair pair{cm->lut, nullptr};
    HalftoneObject* h = nullptr;
    status = mordavin::HalftoneObjectNew(&setup, &pair, 0, &next, &h);
    if (status == 0) {
      r.engine_mode = h->engineMode;
      for (int steps = 0; next >= 0 && status == 0 && steps < 32; ++steps) {
        status = feed(next, [&](mordavin::ByteView b) { return mordavin::HalftoneObjectSetResource(h, b, &next); });
      }
      if (status == 0 && h->ready) {
        r.halftone_done = true;
        const int bpp = p.pixel_kind == 0 ? 1 : 3;
        std::vector<uint8_t> ramp(static_cast<size_t>(bpp) * kWidth);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(255 - i * 255 / ramp.size());
        const int32_t stride = (kWidth * p.bits + 7) / 8;
        std::vector<uint8_t> out(2 * 6 * static_cast<size_t>(stride));
        const uint8_t* inputs[4] = {ramp.data(), ramp.data(), nullptr, nullptr};
        uint8_t* outputs[2] = {out.data(), out.data() + 6 * stride};
        for (int line = 0; line < 4; line += 2) {
          const mordavin::HalftoneLines lines{inputs, outputs, stride, 0, kWidth, 0, 2, line, 0};
          r.lines_status = mordavin::HalftoneObjectLines(h, lines);
        }
      }
      mordavin::HalftoneObjectDelete(h);
    }
  }
  mordavin::ColourMatcherDelete(cm);
  r.status = status;
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace colour_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return colour_fuzz::RunResourceChain(data, size, nullptr);
}
