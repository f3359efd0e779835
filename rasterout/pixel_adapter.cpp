/*
 * Converts a line of pixels in its own buffer, in a way that MakePixelAdapter picks from two pixel
 * kinds. The adapter keeps no state between lines except the enhancement switch, so one object
 * serves line after line. Where a conversion both enhances and reorders, the enhancement comes
 * first. Enhance blends through two lookup curves that are built once and shared, and it reports
 * bad arguments by a code that the adapters do not look at.
 */
#include "pixel_adapter.h"

#include <algorithm>

namespace brostain {
namespace {

// T2 and T3 of the enhancement as offsets by input level (T1 is the
// identity).
struct Curves {
  uint8_t t2[256], t3[256];
  Curves() {
    for (int i = 0; i < 256; ++i) {
      int o2 = 0;
      // Levels 1 to 4 drop to 0, so no entry wraps below 0; 0 and 255 stay fixed.
      if (i >= 1 && i <= 4) o2 = -i;
      else if (i >= 5 && i <= 44) o2 = -5;
      else if (i >= 45 && i <= 166) o2 = -6;
      else if (i >= 167 && i <= 191) o2 = -5;
      else if (i >= 192 && i <= 210) o2 = -4;
      else if (i >= 211 && i <= 226) o2 = -3;
      else if (i >= 227 && i <= 240) o2 = -2;
      else if (i >= 241 && i <= 254) o2 = -1;
      int o3 = 0;
      // The offset shrinks towards the top: 247 becomes 248 and higher levels stay, so no entry
      // passes 255.
      if (i >= 1 && i <= 21) o3 = 8;
      else if (i <= 44 && i >= 22) o3 = 9;
      else if (i >= 45 && i <= 73) o3 = 10;
      else if (i >= 74 && i <= 143) o3 = 11;
      else if (i >= 144 && i <= 166) o3 = 10;
      else if (i >= 167 && i <= 180) o3 = 9;
      else if (i >= 181 && i <= 192) o3 = 8;
      else if (i >= 193 && i <= 201) o3 = 7;
      else if (i >= 202 && i <= 210) o3 = 6;
      else if (i >= 211 && i <= 218) o3 = 5;
      else if (i >= 219 && i <= 226) o3 = 4;
      else if (i >= 227 && i <= 233) o3 = 3;
      else if (i >= 234 && i <= 240) o3 = 2;
      else if (i >= 241 && i <= 247) o3 = 1;
      t2[i] = static_cast<uint8_t>(i + o2);
      t3[i] = static_cast<uint8_t>(i + o3);
    }
  }
};

const Curves& TheCurves() {
  // Built on the first call and read-only afterwards.
  static const Curves c;
  return c;
}

class Plain : public PixelAdapter {
 public:
  using PixelAdapter::PixelAdapter;
  void Convert(uint8_t* p, int n) override {
    if (enhance_) Enhance(p, n);
  }
};

class Swap : public PixelAdapter {
 public:
  using PixelAdapter::PixelAdapter;
  void Convert(uint8_t* p, int n) override {
    // This must precede the swap, because Enhance weighs byte 2 against bytes 0 and 1.
    if (enhance_) Enhance(p, n);
    for (int i = 0; i < n; ++i) std::swap(p[3 * i], p[3 * i + 2]);
  }
};

class Grey : public PixelAdapter {
 public:
  using PixelAdapter::PixelAdapter;
  void Convert(uint8_t* p, int n) override {
    for (int i = 0; i < n; ++i) {
      const int b0 = p[4 * i], b1 = p[4 * i + 1], b2 = p[4 * i + 2];
      uint8_t g;
      if (b0 == 0 && b1 == 0 && b2 == 0) {
        g = 0;
      } else if (b0 == 255 && b1 == 255 && b2 == 255) {
        g = 255;
      } else {
        // The weights add up to 100: bytes 200, 100, 50 give 12450 / 100 = 124.
        g = static_cast<uint8_t>((30 * b0 + 59 * b1 + 11 * b2) / 100);
      }
      // The write position i never passes the read position 4 * i, so no unread pixel is
      // overwritten.
      p[i] = g;
    }
    // One white byte ends the grey line. For n of 1 or more it lands inside the space of the
    // 4-byte pixels.
    p[n] = 255;
  }
};

class Rotate : public PixelAdapter {
 public:
  using PixelAdapter::PixelAdapter;
  void Convert(uint8_t* p, int n) override {
    if (enhance_) Enhance(p, n);
    for (int i = 0; i < n; ++i) {
      uint8_t* q = p + 4 * i;
      const uint8_t b0 = q[0], b1 = q[1], b2 = q[2], b3 = q[3];
      q[0] = b3, q[1] = b0, q[2] = b1, q[3] = b2;
    }
  }
};

}  // namespace

int Enhance(uint8_t* pixels, int count) {
  if (!pixels) return 513;
  if (count <= 0) return 515;
  const Curves& c = TheCurves();
  for (int i = 0; i < count; ++i) {
    uint8_t* q = pixels + 3 * i;
    const int p0 = q[0], p1 = q[1], p2 = q[2];
    const int d = 2 * p2 - p1 - p0;
    int e[3] = {p0, p1, p2};
    // The upper limit keeps 256 - d from going negative. Bytes 100, 100, 150 give d = 100 and
    // blend to 104, 97, 150.
    if (d >= 1 && d <= 256) {
      e[2] = ((256 - d) * p2 + d * p2) >> 8;
      e[1] = ((256 - d) * p1 + d * c.t2[p1]) >> 8;
      e[0] = ((256 - d) * p0 + d * c.t3[p0]) >> 8;
    }
    const int m = (e[0] + e[1] + e[2]) / 3;
    // A negative k pulls each byte towards the mean m, more strongly in dark pixels: -48 at m =
    // 16, easing to -12 at 63. The example has m = 117 and ends as 104, 97, 149.
    const int k = m >= 64 ? -12 : (m >= 16 ? -768 / m : -48);
    for (int j = 0; j < 3; ++j) q[j] = static_cast<uint8_t>(std::clamp(e[j] + k * (e[j] - m) / 256, 0, 255));
  }
  return 0;
}

std::unique_ptr<PixelAdapter> MakePixelAdapter(int setup_pixel_kind, int band_pixel_kind, bool enhance) {
  const bool e = enhance && setup_pixel_kind != 0;
  if (setup_pixel_kind == 1 && band_pixel_kind == 2) return std::make_unique<Swap>(e);
  if (setup_pixel_kind == 0 && band_pixel_kind == 7) return std::make_unique<Grey>(e);
  if (setup_pixel_kind == 3 && band_pixel_kind == 7) return std::make_unique<Rotate>(e);
  return std::make_unique<Plain>(e);
}

}  // namespace brostain
