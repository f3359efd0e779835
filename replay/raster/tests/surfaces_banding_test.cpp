// The resolution-converting and the tag-plane surface drawn in bands give
// exactly the pixels (and tags) of the same sheet drawn as one band, with
// the scenes of the fixed-resolution banding test.
#include "banding_scenes.h"
#include "raster/resampled_surface.h"
#include "raster/tagged_surface.h"

namespace raster::testing {
namespace {

struct Kind {
  const char* name;
  int16_t type;
  int16_t bpp;  // 24, or 0 for grey colours on the resampled surface
  uint16_t journal, device;
  bool tags;
};

// The sheet (device pixels; and the tag plane after it) drawn through bands
// of band_size lines, or columns when vertical; 0 draws it as one band.
std::vector<uint8_t> Draw(const Kind& kind, const Scene& scene, int band_size, bool vertical, bool fast,
                          const Inputs& in) {
  const int bw = band_size == 0 || !vertical ? kSheetWidth : band_size;
  const int bh = band_size == 0 || vertical ? kSheetHeight : band_size;
  const size_t stride = StrideOf(24, bw), tag_stride = StrideOf(8, bw);
  std::vector<uint8_t> buffer(stride * bh), tag_buffer(tag_stride * bh);
  std::vector<uint8_t> sheet(3 * kSheetWidth * kSheetHeight, 0), tags(kSheetWidth * kSheetHeight, 0);
  SurfaceFormat format{kind.type, kind.bpp, kind.journal, bw, bh, kind.device};
  const RECT zero{0, 0, 0, 0};
  PmpHandle* h = PmpCreate(&format, &zero, BandBuffer{buffer.data(), buffer.size()},
                           kind.tags ? BandBuffer{tag_buffer.data(), tag_buffer.size()} : BandBuffer{},
                           RasterOptions{fast});
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return sheet;
  const int step = vertical ? bw : bh, extent = vertical ? kSheetWidth : kSheetHeight;
  for (int at = 0; at < extent; at += step) {
    const int end = std::min(at + step, extent);
    const RECT band = vertical ? RECT{at, 0, end, kSheetHeight} : RECT{0, at, kSheetWidth, end};
    PmpControl(h, kPmpEscSetBandRect, &band, nullptr);
    PmpControl(h, kPmpEscClearBand, nullptr, nullptr);
    scene(h, in);
    for (int y = band.top; y < band.bottom; ++y) {
      std::memcpy(sheet.data() + (y * kSheetWidth + band.left) * 3, buffer.data() + (y - band.top) * stride,
                  static_cast<size_t>(band.right - band.left) * 3);
      std::memcpy(tags.data() + y * kSheetWidth + band.left, tag_buffer.data() + (y - band.top) * tag_stride,
                  static_cast<size_t>(band.right - band.left));
    }
  }
  PmpDelete(h);
  if (kind.tags) sheet.insert(sheet.end(), tags.begin(), tags.end());
  return sheet;
}

std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t colour = 3 * kSheetWidth * kSheetHeight;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i])
      return i < colour ? "colour at column " + std::to_string(i / 3 % kSheetWidth) + ", row " +
                              std::to_string(i / 3 / kSheetWidth)
                        : "tag at column " + std::to_string((i - colour) % kSheetWidth) + ", row " +
                              std::to_string((i - colour) / kSheetWidth);
  return "";
}

// A scene that starts with an image, so that the tag rules run.
Scene AfterAnImage(Scene then) {
  return [then](PmpHandle* h, const Inputs& in) {
    const DrawMode dm = MakeDrawMode();
    SetOffset(h, 0, 0);
    PmpStretchDIBits(h, 0, 1, 2, 40, 50, 0, 0, 7, 5, in.rgb24.Bits(), in.rgb24.Info(), 0, kSrcCopy, nullptr, &dm,
                     &kWideClip);
    then(h, in);
  };
}

TEST(SurfacesBandingTest, BandsGiveTheOneBandPixels) {
  const Inputs in;
  const Kind kinds[] = {
      {"720 -> 360", kFormatConverting, 24, 720, 360, false},
      {"360 -> 720", kFormatConverting, 24, 360, 720, false},
      {"600 -> 360, grey", kFormatConverting, 0, 600, 360, false},
      {"360 -> 1440", kFormatConverting, 24, 360, 1440, false},
      {"tag plane", kFormatFixed, 24, 720, 720, true},
  };
  const struct {
    const char* name;
    Scene scene;
  } scenes[] = {
      {"patterns", PatternFills()},
      {"sources", Sources()},
      {"stretches", Stretches(false)},
      {"stretches through bitblt", Stretches(true)},
      {"darkening and set bits", Darken()},
      {"pixels", Pixels()},
      {"lines", Lines()},
      {"text", Texts()},
      {"patterns after an image", AfterAnImage(PatternFills())},
      {"sources after an image", AfterAnImage(Sources())},
      {"stretches after an image", AfterAnImage(Stretches(true))},
      {"pixels after an image", AfterAnImage(Pixels())},
      {"lines after an image", AfterAnImage(Lines())},
      {"text after an image", AfterAnImage(Texts())},
      {"images ending inside, text after them", ImagesThenText()},
  };
  const int sizes[] = {1, 7, 9, 13, 32};
  for (const auto& kind : kinds) {
    for (const auto& sc : scenes) {
      for (bool fast : {true, false}) {
        const std::vector<uint8_t> whole = Draw(kind, sc.scene, 0, false, fast, in);
        for (bool vertical : {false, true}) {
          for (int size : sizes) {
            SCOPED_TRACE(::testing::Message() << kind.name << ", " << sc.name << ", " << (fast ? "fast" : "generic")
                                              << ", " << (vertical ? "columns " : "lines ") << size);
            const std::vector<uint8_t> banded = Draw(kind, sc.scene, size, vertical, fast, in);
            EXPECT_TRUE(banded == whole) << FirstDifference(banded, whole);
          }
        }
      }
    }
  }
}

// The comparison above shows something only if the scenes draw colour and
// tags of both values.
TEST(SurfacesBandingTest, ScenesDrawOnBothSurfaces) {
  const Inputs in;
  const Kind resampled{"360 -> 720", kFormatConverting, 24, 360, 720, false};
  const std::vector<uint8_t> sheet = Draw(resampled, Stretches(false), 0, false, true, in);
  EXPECT_LT(std::count(sheet.begin(), sheet.end(), 0xFF), static_cast<long>(sheet.size() / 2));
  const Kind tagged{"tag plane", kFormatFixed, 24, 720, 720, true};
  const std::vector<uint8_t> with_tags = Draw(tagged, AfterAnImage(Sources()), 0, false, true, in);
  const auto tags_begin = with_tags.begin() + 3 * kSheetWidth * kSheetHeight;
  EXPECT_GT(std::count(tags_begin, with_tags.end(), kTagImage), 50);
  EXPECT_GT(std::count(tags_begin, with_tags.end(), kTagNonImage), 50);
  // Lines and text draw on both, and opaque text cells leave tag 0.
  for (const Scene& scene : {Lines(), Texts()}) {
    const std::vector<uint8_t> converted = Draw(resampled, scene, 0, false, true, in);
    EXPECT_GT(std::count_if(converted.begin(), converted.end(), [](uint8_t v) { return v != 0xFF; }), 500);
    const std::vector<uint8_t> tagged_sheet = Draw(tagged, AfterAnImage(scene), 0, false, true, in);
    const auto begin = tagged_sheet.begin() + 3 * kSheetWidth * kSheetHeight;
    EXPECT_GT(std::count(begin, tagged_sheet.end(), kTagNonImage), 200);
  }
  const std::vector<uint8_t> text_tags = Draw(tagged, AfterAnImage(Texts()), 0, false, true, in);
  EXPECT_GT(std::count(text_tags.begin() + 3 * kSheetWidth * kSheetHeight, text_tags.end(), 0), 50);
}

// The scene of images that end inside the sheet, by hand: tags where the
// colour is painted, and opaque cells tagged 0 only after the images.
TEST(SurfacesBandingTest, ImagesThenTextTagWhatIsPainted) {
  const Inputs in;
  const Kind tagged{"tag plane", kFormatFixed, 24, 720, 720, true};
  for (int size : {0, 7}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> sheet = Draw(tagged, ImagesThenText(), size, false, true, in);
    auto tag = [&](int x, int y) { return sheet[3 * kSheetWidth * kSheetHeight + y * kSheetWidth + x]; };
    auto painted = [&](int x, int y) {
      const uint8_t* p = &sheet[3 * (y * kSheetWidth + x)];
      return p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF;
    };
    // The copy whose source rows run -2..7 of 0..5 paints destination rows
    // 7-20 of 2-25: bottom-up source row 7.75 - 0.375 y lies in 0..5 from
    // y = 7.33 to 20.67, edges rounded to 7 and 21.
    for (int y = 2; y < 26; ++y) {
      EXPECT_EQ(painted(30, y), y >= 7 && y < 21) << y;
      EXPECT_EQ(tag(30, y), painted(30, y) ? kTagImage : kTagNonImage) << y;
    }
    // The extent-only call's opaque rectangle and the null pen's fill, both
    // over the first image: their colour, and tag 1.
    EXPECT_EQ(tag(5, 4), kTagNonImage);
    EXPECT_EQ(sheet[3 * (4 * kSheetWidth + 5) + 2], 0xF0);
    EXPECT_EQ(tag(13, 6), kTagNonImage);
    EXPECT_EQ(sheet[3 * (6 * kSheetWidth + 13) + 2], 0xFF);  // the pen's red
    EXPECT_EQ(sheet[3 * (6 * kSheetWidth + 13)], 0x00);
    EXPECT_EQ(tag(17, 6), kTagImage);
    // Cell backgrounds: 0 in "after" (rows 30-36), none in "early".
    int after = 0, early = 0;
    for (int x = 0; x < kSheetWidth; ++x)
      for (int y = 30; y < 37; ++y) after += tag(x, y) == 0, early += tag(x, y + 14) == 0;
    EXPECT_GT(after, 20);
    EXPECT_EQ(early, 0);
  }
}

}  // namespace
}  // namespace raster::testing
