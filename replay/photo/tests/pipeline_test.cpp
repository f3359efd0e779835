// The pipeline end to end through the eleven calls: with the band store
// alone in the chain, rendering places the input's pixels into the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "band_store.h"
#include "context.h"
#include "photo_fixtures.h"
#include "pipeline.h"
#include "platform/testing.h"

namespace photo {
namespace {

using testing::Format;
using testing::MakeReady;
using testing::PalettePicture;
using testing::Picture;
using testing::Session;

// Drives the correction calls from opening an engine to releasing the bands, and compares the
// rendered pixels with the input or with another rendering. The usual order is open, create, set
// up, analyse, put the pieces, render, release; the analysis decides whether the chain holds the
// band store alone or correction stages above it. Palette pictures are rejected there and must
// come out unchanged, while photographs are accepted and go through the longer chains. Pictures
// are compared by image coordinates, so layout, row order and line padding may differ between the
// two sides.
void ExpectSamePixels(const Picture& in, const Picture& out) {
  ASSERT_EQ(in.format.width, out.format.width);
  ASSERT_EQ(in.format.height, out.format.height);
  for (int32_t y = 0; y < in.format.height; ++y)
    for (int32_t x = 0; x < in.format.width; ++x) {
      uint8_t a[3], b[3];
      in.Rgb(x, y, a);
      out.Rgb(x, y, b);
      ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << "pixel " << x << "," << y;
    }
}

// Sixteen combinations: four layouts, each with both row orders on the input and on the output.
// The channel layout is the same on both sides, so what is converted here is the row order.
TEST(Pipeline, IdentityForEveryLayoutAndRowOrder) {
  for (uint32_t code : {1u, 2u, 4u, 8u})
    for (uint32_t in_order : {0u, kLayoutBottomUp})
      for (uint32_t out_order : {0u, kLayoutBottomUp}) {
        SCOPED_TRACE(::testing::Message() << "layout " << code << (in_order ? " bottom-up" : " top-down") << " into"
                                          << (out_order ? " bottom-up" : " top-down"));
        Picture in = PalettePicture(13, 7, code | in_order, code);
        Session session;
        const ImageFormat out_format = Format(13, 7, code | out_order);
        ASSERT_EQ(session.Open(testing::Settings(1, 0, -1)), 0);
        ASSERT_EQ(session.Create(), 0);
        ASSERT_EQ(session.Setup(0, in.format, out_format, 720), 0);
        ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &in.format, in.bits(), 1), 0);
        // The fill value shows which bytes the rendering left alone, both in the spare bytes
        // checked below and in the pixels it should have written.
        Picture out(out_format, 0x77);
        ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &in.format, in.bits()), 0);
        ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, 13, 7, &out.format, out.bits(), 0, 0), 0);
        ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 13, 7), 0);
        ExpectSamePixels(in, out);
        EXPECT_TRUE(out.CanariesIntact());
        if (code == 4 || code == 8) {
          // The fourth byte of every pixel keeps what the caller had there.
          const int32_t spare = code == 4 ? 0 : 3;
          for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x) ASSERT_EQ(out.bits()[out.Offset(x, y) + spare], 0x77);
        }
      }
}

// Reads the output as raw bytes instead of through Picture, so a wrong row order in the fixture's
// Offset could not hide the same mistake in the renderer.
TEST(Pipeline, BottomUpOutputStartsAtTheLastLineInMemory) {
  Picture in(Format(2, 3, 1), 0);
  for (int y = 0; y < 3; ++y) in.SetRgb(0, y, static_cast<uint8_t>(10 * (y + 1)), 0, 0);
  Session session;
  ASSERT_EQ(session.Open(testing::Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  // The line step of 6 is given because the default would pad two 24-bit pixels to 8 bytes. Three
  // lines then fill the 18 bytes of out, and the top line starts at (3 - 1) * 6 = 12.
  const ImageFormat f = Format(2, 3, 1 | kLayoutBottomUp, 6);
  ASSERT_EQ(session.Setup(0, in.format, f, 720), 0);
  ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &in.format, in.bits(), 1), 0);
  ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &in.format, in.bits()), 0);
  uint8_t out[18] = {};
  ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, 2, 3, &f, out, 0, 0), 0);
  EXPECT_EQ(out[12], 10);  // the image's top line
  EXPECT_EQ(out[6], 20);
  EXPECT_EQ(out[0], 30);
}

// Cuts an image into pieces and renders it in rectangles, both chosen at
// random; every way gives the same output. SEED re-runs one case.
TEST(Pipeline, OutputDoesNotDependOnTheCut) {
  // With SEED set, first and last are the same and the loop runs once; without it, seeds 1 to 40
  // are tried.
  const char* fixed = std::getenv("SEED");
  const unsigned first = fixed ? static_cast<unsigned>(std::atoi(fixed)) : 1;
  const unsigned last = fixed ? first : 40;
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE(::testing::Message() << "SEED=" << seed);
    std::mt19937 random(seed);
    const uint32_t code = std::array{1u, 2u, 4u, 8u}[random() % 4];
    const uint32_t order = random() % 2 ? kLayoutBottomUp : 0;
    const int32_t w = 1 + static_cast<int32_t>(random() % 40), h = 1 + static_cast<int32_t>(random() % 30);
    Picture whole = PalettePicture(w, h, code | order, seed);
    Session session;
    // The context is ready before a single pixel has been put, because MakeReady ends the analysis
    // with no band at all.
    MakeReady(session, whole.format);

    // Pieces: random rectangles, some reaching outside the image, each a
    // copy in the image's own row order; put until every pixel is covered
    // and then once more over the whole, in random order of overlap.
    std::vector<Picture> pieces;
    std::vector<std::pair<int32_t, int32_t>> places;
    const int32_t count = 1 + static_cast<int32_t>(random() % 6);
    for (int32_t i = 0; i < count; ++i) {
      // Positions run from -3 to w and from -3 to h, so a piece may stick out on any side, and one
      // placed at w or h lies wholly outside the image.
      const int32_t px = static_cast<int32_t>(random() % (w + 4)) - 3;
      const int32_t py = static_cast<int32_t>(random() % (h + 4)) - 3;
      const int32_t pw = 1 + static_cast<int32_t>(random() % (w + 3));
      const int32_t ph = 1 + static_cast<int32_t>(random() % (h + 3));
      Picture p(Format(pw, ph, code | order), 0);
      for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
          // Pixels outside the image get a colour of their own, which would show up in the output
          // if a piece were cut or shifted wrongly.
          uint8_t rgb[3] = {1, 2, 3};
          if (px + x >= 0 && px + x < w && py + y >= 0 && py + y < h) whole.Rgb(px + x, py + y, rgb);
          p.SetRgb(x, y, rgb[0], rgb[1], rgb[2]);
        }
      pieces.push_back(std::move(p));
      places.emplace_back(px, py);
    }
    // Strips that cover the image, put after the random pieces so they win.
    const int32_t strip = 1 + static_cast<int32_t>(random() % h);
    for (int32_t y0 = 0; y0 < h; y0 += strip) {
      // The last strip takes what is left: with h = 10 and a strip of 4 the heights are 4, 4 and
      // 2.
      const int32_t sh = std::min(strip, h - y0);
      Picture p(Format(w, sh, code | order), 0);
      for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < w; ++x) {
          uint8_t rgb[3];
          whole.Rgb(x, y0 + y, rgb);
          p.SetRgb(x, y, rgb[0], rgb[1], rgb[2]);
        }
      pieces.push_back(std::move(p));
      places.emplace_back(0, y0);
    }
    // Put only after the list is complete, so the pieces no longer move within the vector and
    // their buffers live until the rendering is done.
    for (size_t i = 0; i < pieces.size(); ++i)
      ASSERT_EQ(CorrectionPutBand(session.context, places[i].first, places[i].second, &pieces[i].format,
                                  pieces[i].bits()),
                0);

    // Render in tiles of a random size into one output picture.
    Picture out(Format(w, h, code | order), 0x11);
    const int32_t tw = 1 + static_cast<int32_t>(random() % w), th = 1 + static_cast<int32_t>(random() % h);
    for (int32_t ty = 0; ty < h; ty += th)
      for (int32_t tx = 0; tx < w; tx += tw) {
        // Tiles at the right and bottom edges are cut to the image, since a rectangle that goes
        // past it is refused with status 11.
        const int32_t cw = std::min(tw, w - tx), ch = std::min(th, h - ty);
        // Each tile has its own buffer with canaries, so a write outside a tile is caught here. In
        // one shared picture it would land on a neighbouring tile and could go unnoticed.
        Picture tile(Format(cw, ch, code | order), 0x11);
        ASSERT_EQ(CorrectionRenderRect(session.context, tx, ty, cw, ch, &tile.format, tile.bits(), tx, ty), 0);
        ASSERT_TRUE(tile.CanariesIntact());
        for (int32_t y = 0; y < ch; ++y)
          for (int32_t x = 0; x < cw; ++x) {
            uint8_t rgb[3];
            tile.Rgb(x, y, rgb);
            out.SetRgb(tx + x, ty + y, rgb[0], rgb[1], rgb[2]);
          }
      }
    ExpectSamePixels(whole, out);
    // The release starts outside the image, as some pieces do, and must leave the store without a
    // single piece.
    ASSERT_EQ(CorrectionReleaseBands(session.context, -10, -10, w + 10, h + 10), 0);
    EXPECT_EQ(session.context->store->pieces, 0);
  }
}

TEST(Pipeline, ChainOfAnUncorrectedImageIsTheStoreAlone) {
  Session session;
  MakeReady(session, Format(5, 5, 2));
  const PipelineHead* head = session.context->head;
  ASSERT_EQ(head->chain_length, 1);
  EXPECT_STREQ(head->chain[0].name, "BandStore");
  EXPECT_EQ(head->chain[0].lines, 1);
  EXPECT_EQ(head->chain[0].value_lines, 1);
  // MakeReady opens the engine with correction on; it is the analysis that turned it off for this
  // context.
  EXPECT_EQ(session.context->correction_on, 0);
}

TEST(Pipeline, MapRectIsTheIdentityAtTheImagesSize) {
  Session session;
  MakeReady(session, Format(50, 40, 2));
  for (int32_t direction : {0, 1}) {
    SCOPED_TRACE(direction);
    // The corners are inclusive, so (49, 39) is the last pixel of the 50 x 40 image. With no stage
    // that looks at neighbours, both directions must return the rectangle as it was.
    int32_t x0 = 3, y0 = 4, x1 = 49, y1 = 39;
    ASSERT_EQ(CorrectionMapRect(session.context, direction, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(std::tuple(x0, y0, x1, y1), std::tuple(3, 4, 49, 39));
  }
}

TEST(Pipeline, RenderRefusesWhatLiesOutsideTheImage) {
  Session session;
  MakeReady(session, Format(10, 8, 2));
  Picture in = PalettePicture(10, 8, 2, 5);
  ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &in.format, in.bits()), 0);
  // The size comes from the format and the position from x and y: width 2 at x = 9 would need
  // column 10 of an image whose last column is 9. Ten 24-bit pixels take 30 bytes, so a line step
  // of 29 is too short.
  struct Case {
    const char* name;
    ImageFormat format;
    int32_t x, y;
    int32_t expected;
  } const cases[] = {
      {"whole", Format(10, 8, 2), 0, 0, 0},
      {"last pixel", Format(1, 1, 2), 9, 7, 0},
      {"past the right", Format(2, 1, 2), 9, 0, 11},
      {"past the bottom", Format(1, 2, 2), 0, 7, 11},
      {"left of the image", Format(1, 1, 2), -1, 0, 11},
      {"above the image", Format(1, 1, 2), 0, -1, 11},
      {"no width", Format(0, 1, 2), 0, 0, 11},
      {"no height", Format(1, 0, 2), 0, 0, 11},
      {"lines shorter than their pixels", Format(10, 8, 2, 29), 0, 0, 11},
      {"negative line step", Format(10, 8, 2, -32), 0, 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(4096, 0);
    // The first four numbers are zero in every case, even those that succeed, so they do not
    // decide what is accepted.
    EXPECT_EQ(CorrectionRenderRect(session.context, 0, 0, 0, 0, &c.format, out.data(), c.x, c.y), c.expected);
  }
}

// A photograph the analysis accepts: gradient and noise.
Picture Photograph(int32_t w, int32_t h, uint32_t seed) {
  Picture p(Format(w, h, 2), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Runs along the diagonal from 20 to at most 219. With the offset of 20 for red and noise of
      // up to 15 the highest value is 254, still inside the clamp.
      const int32_t base = 20 + (200 * (x + y)) / (w + h);
      // The sum with random() is unsigned, and the explicit int32_t turns it back into a signed
      // number before the clamp. The lowest case, 10 + 0 - 15, thus becomes -5 and then 1 instead
      // of a huge value that would end up as 254.
      auto noisy = [&](int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v + random() % 31 - 15, 1, 254)); };
      p.SetRgb(x, y, noisy(base + 20), noisy(base), noisy(base - 10));
    }
  return p;
}

// The whole sequence with the nth allocation failing; 0 and the render when
// nothing failed.
int32_t RunSequence(Picture& in, const CorrectionSettings& s, Picture* result) {
  CorrectionEngine* engine = nullptr;
  CorrectionContext* context = nullptr;
  // From here each step runs only while status is 0, so the first failure is what the function
  // returns, whatever the clean-up does.
  int32_t status = CorrectionOpenEngine(1, 1, &s, &engine, testing::FakeModule());
  ImageFormat out = in.format;
  uint32_t r = testing::Dpi(720);
  int32_t m[4], f;
  const int32_t w = in.format.width, h = in.format.height;
  if (status == 0) status = CorrectionCreateContext(engine, nullptr, &context);
  if (status == 0)
    status = CorrectionSetupContext(context, 0, &in.format, &out, &r, 1, &m[0], &m[1], &m[2], &m[3], &f, 0, 0);
  // The same band is analysed twice, first with the last argument 0 and then with 1, so the
  // sequence also covers an analysis that is continued.
  if (status == 0) status = CorrectionAnalyzeBand(context, 0, 0, &in.format, in.bits(), 0);
  if (status == 0) status = CorrectionAnalyzeBand(context, 0, 0, &in.format, in.bits(), 1);
  for (int i = 0; status == 0 && i < 300; ++i)  // past one node block
    status = CorrectionPutBand(context, 0, 0, &in.format, in.bits());
  if (status == 0) status = CorrectionRenderRect(context, 0, 0, w, h, &result->format, result->bits(), 0, 0);
  // The clean-up runs after a failure too, for whatever was created by then, and the context goes
  // before the engine it was created from. Both calls must succeed even on a context that was only
  // partly set up.
  if (context) {
    EXPECT_EQ(CorrectionDestroyContext(context), 0);
  }
  if (engine) {
    EXPECT_EQ(CorrectionCloseEngine(engine), 0);
  }
  return status;
}

// Every allocation of the whole sequence fails once in turn: the call that
// meets it answers 7, and once everything is destroyed nothing is left.
TEST(Pipeline, AllocationFailureAtEachBlock) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  // Taken before anything is opened. Each run, failed or not, must come back to this count, so a
  // block leaked on an error path is tied to the nth that caused it.
  const size_t baseline = LiveBlockCount();
  struct Case {
    const char* name;
    Picture picture;
    CorrectionSettings settings;
  } cases[] = {{"turned down", PalettePicture(9, 6, 2, 11), testing::Settings(1, 0, -1)},
               {"corrected and filtered", Photograph(40, 30, 4), testing::Settings(1, 0, -1, 0, 1)},
               {"sharpened", Photograph(40, 30, 4), testing::Settings(1, 0, 0, 5, 1)},
               {"soft focus", Photograph(40, 30, 4), testing::Settings(1, 0, 1, 10)}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorrectionSettings s = c.settings;
    Picture reference(c.picture.format, 0);
    // The reference is rendered with no failure requested, which also proves that the sequence
    // works for these settings.
    ASSERT_EQ(RunSequence(c.picture, s, &reference), 0);
    bool completed = false;
    // The number of allocations need not be known: nth grows until it lies beyond the last one,
    // and that run returns 0 and ends the loop. If a sequence makes 30 allocations, runs 1 to 30
    // fail and run 31 completes.
    for (unsigned nth = 1; !completed; ++nth) {
      SCOPED_TRACE(nth);
      // Keeps the loop finite should the sequence never succeed.
      ASSERT_LT(nth, 400u);
      Picture result(c.picture.format, 0);
      platform::testing::FailAllocation(nth);
      const int32_t status = RunSequence(c.picture, s, &result);
      // Cleared at once, so a failure that was not reached cannot hit the checks or the next run.
      platform::testing::ClearFailures();
      if (status == 0) {
        completed = true;
        // Compares whole lines with their padding, which works because both pictures were filled
        // with 0.
        EXPECT_EQ(std::memcmp(result.bits(), reference.bits(), reference.Bytes()), 0);
      } else {
        EXPECT_EQ(status, 7);
      }
      EXPECT_EQ(LiveBlockCount(), baseline);
    }
  }
}

#if PHOTO_HAVE_CURVES
// The expected chain is listed from the output end down to the band store. An entry's lines are
// what the stage before it in the list needs at once: 9 below the noise filter or soft focus, 5
// below sharpness, 1 below tone.
struct ChainCase {
  const char* name;
  CorrectionSettings settings;
  std::vector<ChainEntry> chain;
};

// A photograph the analysis accepts, set up at its own size and analysed.
void Analyse(Session& session, Picture& p, const CorrectionSettings& s) {
  ASSERT_EQ(session.Open(s), 0);
  ASSERT_EQ(session.Create(), 0);
  ASSERT_EQ(session.Setup(0, p.format, p.format, 720), 0);
  ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &p.format, p.bits(), 1), 0);
}

// Line counts depend on the direct neighbour and do not add up along the chain: with sharpness
// over noise, the noise filter keeps 5 lines and the store 9, not 13. Tone or effect -1 leaves
// that stage out, while an effect level of 0 still builds it.
TEST(Pipeline, ChainsOfACorrectedImage) {
  const ChainCase cases[] = {
      {"tone", testing::Settings(1, 0, -1), {{"ToneStage", 1, 0}, {"BandStore", 1, 1}}},
      {"tone and noise", testing::Settings(1, 2, -1, 0, 1),
       {{"ToneStage", 1, 0}, {"NoiseFilterStage", 1, 0}, {"BandStore", 9, 1}}},
      {"noise alone", testing::Settings(1, -1, -1, 0, 1), {{"NoiseFilterStage", 1, 0}, {"BandStore", 9, 1}}},
      {"monochrome drops the noise filter", testing::Settings(1, 4, -1, 0, 1), {{"ToneStage", 1, 0}, {"BandStore", 1, 1}}},
      {"sharpness over tone", testing::Settings(1, 0, 0, 5), {{"SharpnessStage", 1, 0}, {"ToneStage", 5, 0}, {"BandStore", 1, 1}}},
      {"sharpness over noise", testing::Settings(1, -1, 0, 5, 1),
       {{"SharpnessStage", 1, 0}, {"NoiseFilterStage", 5, 0}, {"BandStore", 9, 1}}},
      {"sharpness alone", testing::Settings(1, -1, 0, 0), {{"SharpnessStage", 1, 0}, {"BandStore", 5, 1}}},
      {"soft focus drops the noise filter", testing::Settings(1, 0, 1, 5, 1),
       {{"SoftFocusStage", 1, 0}, {"ToneStage", 9, 0}, {"BandStore", 1, 1}}},
      {"soft focus alone", testing::Settings(1, -1, 1, 0), {{"SoftFocusStage", 1, 0}, {"BandStore", 9, 1}}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p = Photograph(48, 32, 6);
    Session session;
    Analyse(session, p, c.settings);
    const PipelineHead* head = session.context->head;
    // The length is asserted first because the loop below indexes the real chain by the expected
    // one.
    ASSERT_EQ(head->chain_length, static_cast<int32_t>(c.chain.size()));
    for (size_t i = 0; i < c.chain.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_STREQ(head->chain[i].name, c.chain[i].name);
      EXPECT_EQ(head->chain[i].lines, c.chain[i].lines);
      EXPECT_EQ(head->chain[i].value_lines, c.chain[i].value_lines);
    }
  }
}

// Corrected and filtered, the output still does not depend on the cut.
TEST(Pipeline, CorrectedOutputDoesNotDependOnTheCut) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const int32_t w = 20 + static_cast<int32_t>(random() % 30), h = 12 + static_cast<int32_t>(random() % 20);
    Picture p = Photograph(w, h, seed);
    Session session;
    Analyse(session, p, testing::Settings(1, 0, -1, 0, 1));
    // Tone, noise filter and store. If the analysis rejected the picture, the chain would be the
    // store alone and the comparison below would prove nothing about the filter.
    ASSERT_EQ(session.context->head->chain_length, 3);
    // The image is put once as a whole, so the neighbours a small tile needs for filtering are in
    // the store even though they lie outside the tile.
    ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &p.format, p.bits()), 0);
    Picture whole(p.format, 0);
    ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, w, h, &whole.format, whole.bits(), 0, 0), 0);
    // The output must differ from the input, or tiles that were merely copied would pass as well.
    EXPECT_NE(std::memcmp(whole.bits(), p.bits(), p.Bytes()), 0);
    const int32_t tw = 1 + static_cast<int32_t>(random() % w), th = 1 + static_cast<int32_t>(random() % h);
    for (int32_t ty = 0; ty < h; ty += th)
      for (int32_t tx = 0; tx < w; tx += tw) {
        const int32_t cw = std::min(tw, w - tx), ch = std::min(th, h - ty);
        Picture tile(Format(cw, ch, 2), 0);
        // A tile may be as small as one pixel, and its filtered value must still equal the one
        // from the full rendering.
        ASSERT_EQ(CorrectionRenderRect(session.context, tx, ty, cw, ch, &tile.format, tile.bits(), tx, ty), 0);
        for (int32_t y = 0; y < ch; ++y)
          for (int32_t x = 0; x < cw; ++x) {
            uint8_t a[3], b[3];
            tile.Rgb(x, y, a);
            whole.Rgb(tx + x, ty + y, b);
            ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << tx + x << "," << ty + y;
          }
      }
  }
}
#endif

}  // namespace
}  // namespace photo
