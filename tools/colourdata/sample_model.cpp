#include "sample_model.h"

#include <algorithm>
#include <cmath>

namespace colourdata {
namespace {

constexpr int kGridPoints = 17;

// Resource numbers of the sample model.
constexpr int kIndex = 0;
constexpr int kLutFourInks = 1001;
constexpr int kLutSixInks = 1002;
constexpr int kLutGrey = 1003;
constexpr int kChannelMaps = 980;
constexpr int kReferences = 990;
constexpr int kCalibrationIndex = 1900;  // calibration base 1000 + 900
constexpr int kCalibrationCurves = 1950;
// Halftone resources: the id lists that the index names (one bit at 360, 720
// and 1440 x 720 dpi, then two bits), the six-ink grid, the threshold matrix
// and the dot-size tables of two-bit printing.
constexpr int kFirstHalftone = 510;
constexpr int kSixInkGrid = 600;
constexpr int kThresholdMatrix = 610;
constexpr int kDotSizesGrey = 620;
constexpr int kDotSizesSixInks = 621;
constexpr int kMatrixSide = 64;

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0)); }

// Share of the grey component taken by black: none below 25 % grey, all of it
// from 85 % on, a smooth step between.
double BlackShare(double grey) {
  const double t = Clamp01((grey - 0.25) / 0.60);
  return t * t * (3 - 2 * t);
}

// A light ink carries a colour alone up to 30 % and hands over to the dark
// ink smoothly up to 70 %, where it is back to a third.
void SplitLight(double amount, double* dark, double* light) {
  const double t = Clamp01((amount - 0.30) / 0.40);
  const double s = t * t * (3 - 2 * t);
  *light = Clamp01(amount / 0.30) * (1.0 - 0.67 * s);
  *dark = Clamp01(std::pow(Clamp01((amount - 0.15) / 0.85), 1.3));
}

double SmoothStep(double t) {
  t = Clamp01(t);
  return t * t * (3 - 2 * t);
}

// Amounts of the small, medium and large dot (codes 1, 2, 3) for a coverage
// of `total` out of 255 at relative level t: small dots alone in the
// highlights, medium dots from 15 % on, large dots from 45 % on, each taking
// over smoothly from the one below.
void SplitDots(double t, int total, uint8_t* out) {
  const double large = SmoothStep((t - 0.45) / 0.55);
  const double medium = SmoothStep((t - 0.15) / 0.45) * (1 - large);
  const int c = static_cast<int>(std::lround(total * large));
  const int b = std::min(total - c, static_cast<int>(std::lround(total * medium)));
  out[0] = static_cast<uint8_t>(total - b - c);
  out[1] = static_cast<uint8_t>(b);
  out[2] = static_cast<uint8_t>(c);
}

Bytes DotSizes(int count) {
  Bytes entries(3 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / (count - 1);
    SplitDots(t, static_cast<int>(std::lround(t * 255)), &entries[3 * static_cast<size_t>(i)]);
  }
  return WriteDotSizeTable(entries);
}

// 0 .. side^2 - 1 in a shuffled order (a fixed linear congruential sequence
// drives the shuffle), so that the engines' threshold jitter has no pattern.
Bytes ThresholdMatrix(int side) {
  std::vector<uint16_t> v(static_cast<size_t>(side) * side);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
  uint32_t state = 1;
  for (size_t i = v.size() - 1; i > 0; --i) {
    state = state * 1103515245u + 12345u;
    std::swap(v[i], v[(state >> 8) % (i + 1)]);
  }
  return WriteThresholdMatrix(side, side, v);
}

}  // namespace

void SeparateColour(int r, int g, int b, int inks, uint8_t* out) {
  const double c = 1.0 - r / 255.0, m = 1.0 - g / 255.0, y = 1.0 - b / 255.0;
  const double grey = std::min({c, m, y});
  const double k = grey * BlackShare(grey);
  // Grey-component replacement: black takes k off every colour ink; the
  // colour inks keep a little under black for depth.
  const double under = 0.35 * k;
  auto colour = [&](double v) { return Clamp01((v - k) / (1.0 - k + 1e-9) * (1.0 - k) + under); };
  // Dot gain of the paper: inks print darker than their amount.
  auto gain = [](double v) { return std::pow(v, 1.15); };
  const double cc = gain(colour(c)), mm = gain(colour(m)), yy = gain(colour(y)), kk = gain(k);
  if (inks == 4) {
    out[0] = ToByte(cc), out[1] = ToByte(mm), out[2] = ToByte(yy), out[3] = ToByte(kk);
    return;
  }
  if (inks == 1) {
    out[0] = ToByte(gain(1.0 - (0.30 * r + 0.59 * g + 0.11 * b) / 255.0));
    return;
  }
  double dc, lc, dm, lm;
  SplitLight(cc, &dc, &lc);
  SplitLight(mm, &dm, &lm);
  out[0] = ToByte(dc), out[1] = ToByte(lc), out[2] = ToByte(dm), out[3] = ToByte(lm);
  out[4] = ToByte(yy), out[5] = ToByte(kk);
}

std::map<int, Bytes> BuildSampleModel() {
  std::map<int, Bytes> res;
  // The index: LUTs by ink set; the halftone resources start at 510 (360 dpi),
  // 520 (720 dpi) and 530 (1440 x 720) for one bit, 540/550/560 for two.
  IndexSpec index;
  // From version 301 on a grey page matches the colour kind that the
  // selection line names, so grey pages and colour kind 0 have tables of
  // their own.
  index.versionText = "301 sample model colour index";
  index.listA = {"NONE", "DIFFUSE"};
  index.listB = {"PLAIN", "PHOTO", "GLOSSY", "MATTE"};
  index.listC = {"STANDARD", "C1", "C2", "C3", "PHOTO", "VIVID", "NATURAL", "GREY"};
  index.selection = "GREY";
  const struct {
    int x, y, first_halftone;
  } resolutions[] = {{360, 360, 510}, {720, 720, 520}, {1440, 720, 530}};
  for (const auto& r : resolutions) {
    for (int bits : {1, 2}) {
      const int halftone = r.first_halftone + (bits == 2 ? 30 : 0);
      for (const std::string& media : index.listB) {
        for (const char* kind : {"PHOTO", "VIVID", "NATURAL"}) {
          index.entries.push_back({kLutSixInks, halftone, "DIFFUSE", media, r.x, r.y, kind, 0, bits});
        }
        index.entries.push_back({kLutGrey, halftone, "DIFFUSE", media, r.x, r.y, "GREY", 0, bits});
      }
    }
  }
  // Colour kind 0 on colour pages: the four-ink table.
  for (const auto& r : resolutions) {
    index.entries.push_back({kLutFourInks, r.first_halftone, "DIFFUSE", "PLAIN", r.x, r.y, "STANDARD", 0, 1});
  }
  const std::string text = WriteIndexText(index);
  res[kIndex] = Bytes(text.begin(), text.end());

  for (const auto& [number, inks] : {std::pair{kLutFourInks, 4}, std::pair{kLutSixInks, 6}, std::pair{kLutGrey, 1}}) {
    LutSpec lut;
    lut.type = 0;
    lut.lutKind = inks == 6 ? 4 : 3;
    lut.points = kGridPoints;
    lut.channels = inks;
    lut.blackA = 250;  // the black ink is 2.5 times as dense in the shadows
    lut.blackB = 100;
    const std::vector<uint8_t> bp = EvenBreakpoints(kGridPoints);
    // A copy: clang before 16 cannot capture a structured binding.
    const int channels = inks;
    lut.node = [bp, channels](int a, int b, int c, int, int k) {
      uint8_t out[6];
      SeparateColour(bp[a], bp[b], bp[c], channels, out);
      return out[k];
    };
    // Grey-axis black of pages that keep the black curve out of the table.
    for (int i = 0; i < kGridPoints; ++i) {
      uint8_t out[6];
      SeparateColour(bp[i], bp[i], bp[i], inks, out);
      lut.greyBlack.push_back(out[inks - 1]);
    }
    // The dot-size tables of two-bit printing: 256 levels for grey pages,
    // 512 for six inks.
    lut.extra = WriteDotSizeBlock(2, kDotSizesSixInks, kDotSizesGrey);
    res[number] = WriteLutResource(lut);
  }

  // Every halftone id list: the six-ink grid first (the other engines fetch
  // it without reading it), then the threshold matrix for every resolution.
  for (int i = 0; i < 6; ++i) {
    const uint16_t m = kThresholdMatrix;
    res[kFirstHalftone + 10 * i] = WriteResourceIdList({kSixInkGrid, m, m, m, m});
  }
  res[kSixInkGrid] = WriteGridDefinition(EvenBreakpoints(32));
  res[kThresholdMatrix] = ThresholdMatrix(kMatrixSide);
  res[kDotSizesGrey] = DotSizes(256);
  res[kDotSizesSixInks] = DotSizes(512);

  // Per-ink calibration: identity channel maps for the ink-command codes 2 and
  // 4, mode 1 with reference 50 for every ink, a calibration index naming the
  // curve resource, and 37 curves scaling the ink by 2 % per step around 10.
  res[kChannelMaps] = {2, 0, 1, 2, 3, 4, 5, 0xFE, 4, 0, 1, 2, 3, 4, 5, 0xFE, 0xFF};
  res[kReferences] = {50, 50, 50, 50, 50, 50};
  // The calibration index is matched with colour kind 0 (grey pages: the
  // selection's kind), so it lists the curves for those two.
  IndexSpec cal = index;
  cal.entries.clear();
  for (const auto& r : resolutions) {
    for (int bits : {1, 2}) {
      for (const std::string& media : index.listB) {
        for (const char* kind : {"STANDARD", "GREY"}) {
          cal.entries.push_back({kCalibrationCurves, 0, "DIFFUSE", media, r.x, r.y, kind, 0, bits});
        }
      }
    }
  }
  const std::string cal_text = WriteIndexText(cal);
  res[kCalibrationIndex] = Bytes(cal_text.begin(), cal_text.end());
  Bytes curves(37 * 256);
  for (int c = 0; c < 37; ++c) {
    const double scale = 1.0 + (c - 10) * 0.02;
    for (int v = 0; v < 256; ++v) curves[c * 256 + v] = static_cast<uint8_t>(std::clamp(std::lround(v * scale), 0L, 255L));
  }
  res[kCalibrationCurves] = curves;
  return res;
}

std::string SampleModelScript(const std::map<int, Bytes>& resources) {
  std::string s = "// The sample model's colour resources: type 2000, id = number + 100.\n";
  s += "// Generated by tools/colourdata (make_colour_data); do not edit.\n";
  for (const auto& [number, bytes] : resources) {
    s += std::to_string(number + 100) + " 2000 \"colour_" + std::to_string(number) + ".bin\"\n";
  }
  return s;
}

}  // namespace colourdata
