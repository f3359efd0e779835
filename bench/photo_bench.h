// Set-up shared by the photo correction benchmarks: a 24-bit image in lines
// padded to four bytes, the settings of an ordinary photograph, and an engine
// with its context set up for the image at 720 dpi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "photo/correction.h"

namespace photo_bench {

struct Image {
  Image(int32_t w, int32_t h)
      : width(w), height(h), stride((3 * w + 3) / 4 * 4), bytes(static_cast<size_t>(stride) * h) {}

  uint8_t* Line(int32_t y) { return bytes.data() + static_cast<size_t>(y) * stride; }
  // The format of `lines` lines of the image, in its own layout.
  photo::ImageFormat Format(int32_t lines) const { return {width, lines, 24, photo::kLayoutBgr, stride, {}}; }

  int32_t width, height, stride;
  std::vector<uint8_t> bytes;
};

// Correction on, ordinary tone, no effect.
inline photo::CorrectionSettings PhotoSettings() {
  photo::CorrectionSettings s{};
  s.size = sizeof s;
  s.kind = 1;
  s.tone_mode = 0;
  s.effect = -1;
  return s;
}

// An engine and a context set up for the whole image, output the same size;
// both closed when it goes.
struct Session {
  Session(const photo::CorrectionSettings& settings, const Image& image) {
    static int module;
    photo::CorrectionOpenEngine(1, 1, &settings, &engine, reinterpret_cast<HMODULE>(&module));
    photo::CorrectionCreateContext(engine, nullptr, &context);
    photo::ImageFormat in = image.Format(image.height);
    photo::ImageFormat out = in;
    uint32_t resolution = 720u << 16;
    int32_t m[4], factor;
    photo::CorrectionSetupContext(context, 0, &in, &out, &resolution, 1, &m[0], &m[1], &m[2], &m[3], &factor, 0, 0);
  }
  ~Session() {
    photo::CorrectionDestroyContext(context);
    photo::CorrectionCloseEngine(engine);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  photo::CorrectionEngine* engine = nullptr;
  photo::CorrectionContext* context = nullptr;
};

}  // namespace photo_bench
