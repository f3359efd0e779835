// Shared fixtures of the photo correction tests: images with canaries,
// settings, and an engine with a context ready to render.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine.h"
#include "memory.h"
#include "photo/correction.h"
#include "platform/testing.h"
#include "settings.h"

namespace photo::testing {

// Any non-null module serves an engine that loads no tiles.
inline HMODULE FakeModule() {
  static int module;
  return reinterpret_cast<HMODULE>(&module);
}

inline CorrectionSettings Settings(int32_t kind, int32_t tone, int32_t effect, int32_t level = 0, int32_t noise = 0,
                                   int32_t colours = 0) {
  CorrectionSettings s{};
  s.size = sizeof(CorrectionSettings);
  s.kind = kind;
  s.tone_mode = tone;
  s.effect = effect;
  s.effect_level = level;
  s.noise_filter = noise;
  s.memory_colours = colours;
  return s;
}

inline ImageFormat Format(int32_t w, int32_t h, uint32_t layout, int32_t bytes_per_line = 0) {
  const uint32_t code = layout & 0xFFFF;
  const int32_t bits = code == 4 || code == 8 ? 32 : 24;
  return ImageFormat{w, h, bits, layout, bytes_per_line ? bytes_per_line : (w * bits / 8 + 3) / 4 * 4, {0, 0, 0}};
}

inline uint32_t Dpi(uint32_t dpi) { return dpi << 16; }

// Pixels in memory with canary bytes before and after; the picture is drawn
// from a 16-colour palette, too few luminance levels for the analysis to
// accept, so a corrected context renders it through the band store alone.
struct Picture {
  static constexpr size_t kCanary = 64;
  ImageFormat format;
  std::vector<uint8_t> memory;

  Picture(ImageFormat f, uint8_t fill) : format(f), memory(Bytes() + 2 * kCanary, fill) {
    std::memset(memory.data(), 0xA5, kCanary);
    std::memset(memory.data() + kCanary + Bytes(), 0xA5, kCanary);
  }
  size_t Bytes() const { return static_cast<size_t>(format.bytes_per_line) * format.height; }
  uint8_t* bits() { return memory.data() + kCanary; }
  bool CanariesIntact() const {
    for (size_t i = 0; i < kCanary; ++i)
      if (memory[i] != 0xA5 || memory[kCanary + Bytes() + i] != 0xA5) return false;
    return true;
  }
  // Byte offset of pixel (x, y), y counted from the image's top line.
  size_t Offset(int32_t x, int32_t y) const {
    const int32_t row = (format.layout & kLayoutBottomUp) ? format.height - 1 - y : y;
    return static_cast<size_t>(row) * format.bytes_per_line + static_cast<size_t>(x) * (format.bits_per_pixel / 8);
  }
  // R, G, B of pixel (x, y) by the format's layout.
  void Rgb(int32_t x, int32_t y, uint8_t rgb[3]) const {
    const ChannelOffsets o = OffsetsFor(format.layout & 0xFFFF);
    const uint8_t* p = memory.data() + kCanary + Offset(x, y);
    rgb[0] = p[o.r], rgb[1] = p[o.g], rgb[2] = p[o.b];
  }
  void SetRgb(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    const ChannelOffsets o = OffsetsFor(format.layout & 0xFFFF);
    uint8_t* p = bits() + Offset(x, y);
    p[o.r] = r, p[o.g] = g, p[o.b] = b;
  }
};

inline Picture PalettePicture(int32_t w, int32_t h, uint32_t layout, uint32_t seed) {
  Picture p(Format(w, h, layout), 0x3C);
  std::mt19937 random(seed);
  uint8_t palette[16][3];
  for (auto& c : palette)
    for (uint8_t& v : c) v = static_cast<uint8_t>(random() % 200 + 20);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto& c = palette[random() % 16];
      p.SetRgb(x, y, c[0], c[1], c[2]);
    }
  return p;
}

// Engine and context set up for identity rendering of an image of `input`:
// correction on, so that the set-up goes on to the analysis, which rejects
// the palette picture.
struct Session {
  CorrectionEngine* engine = nullptr;
  CorrectionContext* context = nullptr;
  int32_t margins[4] = {-1, -1, -1, -1};
  int32_t factor = -1;
  ImageFormat output{};
  uint32_t resolution = 0;

  ~Session() {
    if (context) CorrectionDestroyContext(context);
    if (engine) CorrectionCloseEngine(engine);
  }
  int32_t Open(const CorrectionSettings& s, int32_t correction = 1, int32_t resize = 1) {
    return CorrectionOpenEngine(correction, resize, &s, &engine, FakeModule());
  }
  int32_t Create(const CorrectionSettings* s = nullptr) { return CorrectionCreateContext(engine, s, &context); }
  int32_t Setup(int32_t mode, const ImageFormat& in, ImageFormat out, uint32_t dpi, int32_t preview = 0) {
    output = out;
    resolution = Dpi(dpi);
    return CorrectionSetupContext(context, mode, &in, &output, &resolution, 1, &margins[0], &margins[1], &margins[2],
                                  &margins[3], &factor, mode == 1 ? 1 : 0, preview);
  }
};

}  // namespace photo::testing

namespace photo::testing {

// A context whose pipeline is built and holds the band store alone: set up
// with correction on, then the analysis rejects the picture.
inline void MakeReady(Session& s, const ImageFormat& image) {
  ASSERT_EQ(s.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(s.Create(), 0);
  ASSERT_EQ(s.Setup(0, image, image, 720), 0);
  ASSERT_EQ(CorrectionAnalyzeBand(s.context, 0, 0, nullptr, nullptr, 1), 0);
}

}  // namespace photo::testing
