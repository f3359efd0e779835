// The sample model's colour resources pass through the whole chain to
// finished LUTs with plausible colours, and data/colour holds what the
// generator writes.
#include "sample_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "colour_test_support.h"
#include "halftone_object.h"
#include "interpolate.h"
#include "mordavin.h"

namespace {

using colour_test::Colour;
using colour_test::Halftone;
using colour_test::Options;

// One page set-up and what its chain must end in: the fields up to bits go into the two set-ups,
// while inks, lut and halftone are only compared with the finished LUT.
struct Page {
  const char* name;
  int colour_kind, pixel_kind, print_kind, media, x, y, bits;
  uint32_t inks;
  int lut, halftone;
};

class SampleModel : public testing::TestWithParam<Page> {};

TEST_P(SampleModel, ChainEndsInAFinishedLut) {
  const Page& p = GetParam();
  const auto resources = colourdata::BuildSampleModel();
  const uint8_t command[] = {'C', 'W', ':', 4, 48, 52, 50, 50, 49, 51, 0xFE, 0xFF};
  Options options;
  options.Add(kOptionInkCommand, command);
  ColourSetup colour = Colour(p.colour_kind);
  colour.mediaCode = p.media;
  colour.options = options.list();
  HalftoneSetup halftone = Halftone(1, p.pixel_kind, p.print_kind);
  halftone.xDpi = p.x, halftone.yDpi = p.y, halftone.bitsPerDot = p.bits;
  // CmNew writes the first resource number wanted to next, and each CmSetResourceSized takes that
  // resource and writes the following one, until -1 says the LUT is finished. The numbers are kept
  // in the order asked.
  int next = 0;
  ColourMatcher* cm = nullptr;
  ASSERT_EQ(CmNew(&colour, &halftone, 0, &next, &cm), 0);
  std::vector<int> asked;
  while (next != -1) {
    asked.push_back(next);
    auto it = resources.find(next);
    ASSERT_NE(it, resources.end()) << next;
    ASSERT_EQ(CmSetResourceSized(cm, it->second.data(), static_cast<uint32_t>(it->second.size()), &next), 0) << next;
  }
  // Only six-ink pages have their whole order of requests pinned; the other pages are checked by
  // the LUT they end in.
  if (p.inks == 6) {
    EXPECT_EQ(asked, (std::vector<int>{0, p.lut, 980, 990, 1900, 1950}));
  }
  const LutRecord* lut = CmGetLut(cm);
  EXPECT_EQ(lut->lutNumber, p.lut);
  EXPECT_EQ(lut->firstHalftoneResource, p.halftone);
  // An ASSERT, since the checks below index the six-byte pixel buffers by p.inks.
  ASSERT_EQ(lut->channels, p.inks);
  const mordavin::GridView grid = mordavin::ViewOf(*lut);
  uint8_t white[6], black[6], cyan[6], grey[6];
  mordavin::InterpolatePixel(grid, 255, 255, 255, white);
  mordavin::InterpolatePixel(grid, 0, 0, 0, black);
  mordavin::InterpolatePixel(grid, 0, 255, 255, cyan);
  mordavin::InterpolatePixel(grid, 128, 128, 128, grey);
  // Black is the last channel: 5 of six inks, 3 of four, and 0 on a grey page, where it is the
  // only one.
  const int k = static_cast<int>(p.inks) - 1;
  for (uint32_t i = 0; i < p.inks; ++i) EXPECT_EQ(white[i], 0) << "white paper takes no ink " << i;
  EXPECT_GT(black[k], 200) << "black is mostly black ink";
  // A grey page is left out because its channel 0 is black. Six inks share cyan between channels 0
  // and 1, so their sum is what must be high.
  if (p.inks > 1) {
    EXPECT_GT(cyan[0] + (p.inks == 6 ? cyan[1] : 0), 200) << "cyan comes from the cyan inks";
    EXPECT_LT(cyan[k], 10);
    EXPECT_GT(grey[k], 0);
  }
  // The curve is indexed by lightness: entry 255 is white and gives no ink, entry 0 is black.
  EXPECT_EQ(lut->blackCurve[255], 0);
  EXPECT_GT(lut->blackCurve[0], 200);
  EXPECT_EQ(CmDelete(cm), 0);
}

// The LUT number follows the inks (1002 for six, 1001 for four, 1003 for one), and the first
// halftone resource follows resolution and bits: 520 for both one-bit pages at 720x720, 550 for
// two bits there. The names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, SampleModel,
    testing::Values(Page{"photo_six_inks_720", 4, 1, 3, 1, 720, 720, 2, 6, 1002, 550},
                    Page{"vivid_six_inks_1440", 5, 3, 3, 2, 1440, 720, 1, 6, 1002, 530},
                    Page{"rebuilt_colour_kind_2", 2, 7, 3, 0, 360, 360, 2, 6, 1002, 540},
                    Page{"grey_page", 0, 0, 0, 0, 720, 720, 1, 1, 1003, 520},
                    Page{"four_inks_plain", 0, 1, 3, 0, 720, 720, 1, 4, 1001, 520}),
    [](const testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

// The whole page set-up: the colour chain, then the halftone object with the
// sample model's halftone resources, then a grey ramp from white to black.
struct HalftonePage {
  const char* name;
  int pixel_kind, print_kind, x, y, bits;
  // The engine mode expected of the halftone object, which also decides how many resources it asks
  // for.
  int mode;
};

class SampleHalftone : public testing::TestWithParam<HalftonePage> {};

TEST_P(SampleHalftone, ARampFromWhiteToBlackPrintsMoreInkAsItDarkens) {
  const HalftonePage& p = GetParam();
  const auto resources = colourdata::BuildSampleModel();
  auto sized = [&](int n) -> const colourdata::Bytes& {
    auto it = resources.find(n);
    EXPECT_NE(it, resources.end()) << n;
    return it->second;
  };
  ColourSetup colour = Colour(p.print_kind == 0 ? 0 : 4);
  colour.mediaCode = 1;
  HalftoneSetup setup = Halftone(1, p.pixel_kind, p.print_kind);
  setup.xDpi = p.x, setup.yDpi = p.y, setup.bitsPerDot = p.bits;
  constexpr int kWidth = 1600;
  setup.maxWidth = kWidth;
  int next = 0;
  ColourMatcher* cm = nullptr;
  ASSERT_EQ(CmNew(&colour, &setup, 0, &next, &cm), 0);
  while (next != -1) {
    const auto& b = sized(next);
    ASSERT_EQ(CmSetResourceSized(cm, b.data(), static_cast<uint32_t>(b.size()), &next), 0) << next;
  }
  // The LUT comes from cm, so cm is kept until h has been deleted at the end.
  const LutPair pair{CmGetLut(cm), nullptr};
  HalftoneObject* h = nullptr;
  ASSERT_EQ(HalftoneNew(&setup, &pair, 0, &next, &h), 0);
  std::vector<int> asked;
  // Any negative number ends this loop, not just -1 as in the colour chain.
  while (next >= 0) {
    asked.push_back(next);
    const auto& b = sized(next);
    ASSERT_EQ(HalftoneSetResourceSized(h, b.data(), static_cast<uint32_t>(b.size()), &next), 0) << next;
  }
  // Mode 8, which the one-bit pages use, asks for three resources; modes 6 and 7, the two-bit
  // ones, ask for four.
  EXPECT_EQ(asked.size(), p.mode == 8 ? 3u : 4u);
  EXPECT_EQ(h->engineMode, p.mode);

  const int bpp = p.pixel_kind == 0 ? 1 : 3;
  std::vector<uint8_t> ramp;
  // White paper for the first 32 dots, so that no engine's spread reaches
  // the first eight from inked dots; then the ramp down to black.
  constexpr int kWhite = 32;
  for (int x = 0; x < kWidth; ++x) {
    // Dot 32 gives 255 and dot 1599 gives 255 - 1567 * 255 / 1567 = 0. The division rounds down,
    // so the level first drops to 254 at dot 39.
    const int level = x < kWhite ? 255 : 255 - (x - kWhite) * 255 / (kWidth - 1 - kWhite);
    ramp.insert(ramp.end(), bpp, static_cast<uint8_t>(level));
  }
  const int planes = p.print_kind == 0 ? 1 : 6;
  const int stride = (kWidth * p.bits + 7) / 8;
  // Room for two lines, each holding its planes one after another: 2 * 6 * 400 = 4800 bytes for
  // six inks at two bits.
  std::vector<uint8_t> out(2 * planes * stride);
  int quarter[4] = {};
  int white_dots = 0, black_dots = 0;
  // 32 calls of two lines each, both fed the same ramp. Every call reuses out, so its dots are
  // counted before the next one.
  for (int line = 0; line < 64; line += 2) {
    const uint8_t* inputs[4] = {ramp.data(), ramp.data()};
    uint8_t* outputs[2] = {out.data(), out.data() + planes * stride};
    ASSERT_EQ(Halftone(h, inputs, outputs, stride, 0, kWidth, 0, 2, line, 0, 0), 0);
    // Ink per quarter of the ramp: the code of every dot, a light ink's dot
    // (planes 4 and 5 of six inks) as a third of a dark one.
    for (int l = 0; l < 2; ++l) {
      for (int x = 0; x < kWidth; ++x) {
        int inked = 0;
        for (int plane = 0; plane < planes; ++plane) {
          const uint8_t byte = out[(l * planes + plane) * stride + x * p.bits / 8];
          // Dots are packed from the high bit down. At two bits, dot 5 starts at bit 10, so it is
          // in byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
          const int code = (byte >> (8 - p.bits - (x * p.bits) % 8)) & ((1 << p.bits) - 1);
          quarter[4 * x / kWidth] += code * (plane >= 4 ? 1 : 3);
          // Codes are ORed over the planes, so a dot counts once below however many inks fall on
          // it.
          inked |= code;
        }
        if (x < 8) white_dots += inked != 0;
        if (x >= kWidth - 8) black_dots += inked != 0;
      }
    }
  }
  EXPECT_EQ(white_dots, 0) << "white paper takes no ink";
  EXPECT_LT(quarter[0], quarter[1]);
  EXPECT_LT(quarter[1], quarter[2]);
  EXPECT_LT(quarter[2], quarter[3]);
  // At least 461 of the 512 dots must be inked, not all of them, because the last eight levels run
  // from 2 to 0 and only the final dot is fully black.
  EXPECT_GT(black_dots, 64 * 8 * 9 / 10) << "black is nearly all ink";
  EXPECT_EQ(HalftoneDelete(h), 0);
  EXPECT_EQ(CmDelete(cm), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SampleHalftone,
    testing::Values(HalftonePage{"grey_one_bit_720", 0, 0, 720, 720, 1, 8},
                    HalftonePage{"grey_one_bit_1440x720", 0, 0, 1440, 720, 1, 8},
                    HalftonePage{"grey_two_bits_720", 0, 0, 720, 720, 2, 6},
                    HalftonePage{"grey_two_bits_1440x720", 0, 0, 1440, 720, 2, 6},
                    HalftonePage{"six_inks_one_bit_720", 2, 3, 720, 720, 1, 8},
                    HalftonePage{"six_inks_one_bit_360", 1, 3, 360, 360, 1, 8},
                    HalftonePage{"six_inks_two_bits_720", 2, 3, 720, 720, 2, 7},
                    HalftonePage{"six_inks_two_bits_1440x720", 2, 3, 1440, 720, 2, 7},
                    HalftonePage{"six_inks_two_bits_360", 1, 3, 360, 360, 2, 7}),
    [](const testing::TestParamInfo<HalftonePage>& info) { return std::string(info.param.name); });

// Goes through what the generator makes, so a file in the directory that it does not make goes
// unnoticed. A missing file ends the test; differing ones are each reported under their number.
TEST(SampleModelData, CheckedInFilesMatchTheGenerator) {
  const auto resources = colourdata::BuildSampleModel();
  for (const auto& [number, bytes] : resources) {
    SCOPED_TRACE(number);
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../../data/colour/colour_" + std::to_string(number) + ".bin",
                     std::ios::binary);
    ASSERT_TRUE(in) << "run make_colour_data data/colour";
    const colourdata::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, bytes);
  }
  // Read in binary, so the script must match to the byte, line endings included.
  std::ifstream script(std::string(TEST_SOURCE_DIR) + "/../../data/colour/colour_resources.rc", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, colourdata::SampleModelScript(resources));
}

}  // namespace
