// The effect stages through the eleven calls: the chains they make with tone
// and noise, the same pixels however the image is cut into pieces and
// rendered in bands, and a failed build that is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "context.h"
#include "engine.h"
#include "photo_fixtures.h"
#include "pipeline.h"
#include "stages.h"

namespace photo {
namespace {

using testing::Format;
using testing::Picture;
using testing::Session;
using testing::Settings;

#if PHOTO_HAVE_CURVES

// A photograph the analysis accepts: gradient and noise.
Picture Photograph(int32_t w, int32_t h, uint32_t seed) {
  Picture p(Format(w, h, 2), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t base = 20 + (200 * (x + y)) / (w + h);
      auto noisy = [&](int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v + random() % 31 - 15, 1, 254)); };
      p.SetRgb(x, y, noisy(base + 20), noisy(base), noisy(base - 10));
    }
  return p;
}

// Tiles of the data library, made here: ids 1-3 by a rule of their own, id 4
// of random bytes. Each loaded tile's bytes stay in this table.
struct TileTable {
  std::vector<uint8_t> tile[5];
  TileTable() {
    std::mt19937 random(7);
    for (int id = 1; id <= 4; ++id) {
      tile[id].assign(TileBytes(id), 0);
      for (size_t i = kTileHeaderBytes; i < tile[id].size(); ++i)
        tile[id][i] = static_cast<uint8_t>(id == 4 ? random() : 150 + 30 * id + i % 7);
    }
  }
};
const TileTable& Tiles() {
  static const TileTable table;
  return table;
}
bool LoadTile(HMODULE, int id, TileSlot* slot) {
  const std::vector<uint8_t>& t = Tiles().tile[id];
  slot->data = t.data();
  slot->size = static_cast<uint32_t>(t.size());
  return true;
}
void ReleaseTile(TileSlot*) {}
const TileLoader kTileLoader{LoadTile, ReleaseTile};

// An engine with its tiles and a context set up for p at its own size,
// `height` the output's height the natural factor is taken from.
void Open(Session& session, const CorrectionSettings& s, const ImageFormat& in, int32_t height = 0) {
  ASSERT_EQ(CreateEngine(1, 1, &s, testing::FakeModule(), kTileLoader, &session.engine), 0);
  ASSERT_EQ(session.Create(), 0);
  ImageFormat out = in;
  if (height) out.height = height;
  ASSERT_EQ(session.Setup(0, in, out, 720), 0);
}

// The image put as random pieces and covering bands, rendered in bands of
// `band` lines cut into tiles of `tile` pixels; or put and rendered whole.
Picture Correct(Session& session, Picture& p, std::mt19937* cut, int32_t band, int32_t tile) {
  const int32_t w = p.format.width, h = p.format.height;
  std::vector<Picture> pieces;
  std::vector<std::pair<int32_t, int32_t>> places;
  if (cut) {
    for (int i = 0; i < 4; ++i) {
      const int32_t px = static_cast<int32_t>((*cut)() % w) - 2, py = static_cast<int32_t>((*cut)() % h) - 2;
      const int32_t pw = 1 + static_cast<int32_t>((*cut)() % w), ph = 1 + static_cast<int32_t>((*cut)() % h);
      Picture piece(Format(pw, ph, 2), 0);
      for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
          uint8_t rgb[3] = {9, 9, 9};
          if (px + x >= 0 && px + x < w && py + y >= 0 && py + y < h) p.Rgb(px + x, py + y, rgb);
          piece.SetRgb(x, y, rgb[0], rgb[1], rgb[2]);
        }
      pieces.push_back(std::move(piece));
      places.emplace_back(px, py);
    }
    const int32_t strip = 1 + static_cast<int32_t>((*cut)() % h);
    for (int32_t y0 = 0; y0 < h; y0 += strip) {
      const int32_t sh = std::min(strip, h - y0);
      Picture piece(Format(w, sh, 2), 0);
      for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < w; ++x) {
          uint8_t rgb[3];
          p.Rgb(x, y0 + y, rgb);
          piece.SetRgb(x, y, rgb[0], rgb[1], rgb[2]);
        }
      pieces.push_back(std::move(piece));
      places.emplace_back(0, y0);
    }
  }
  if (pieces.empty()) {
    EXPECT_EQ(CorrectionPutBand(session.context, 0, 0, &p.format, p.bits()), 0);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(
        CorrectionPutBand(session.context, places[i].first, places[i].second, &pieces[i].format, pieces[i].bits()), 0);
  }
  Picture out(p.format, 0);
  for (int32_t ty = 0; ty < h; ty += band)
    for (int32_t tx = 0; tx < w; tx += tile) {
      const int32_t cw = std::min(tile, w - tx), ch = std::min(band, h - ty);
      Picture part(Format(cw, ch, 2), 0);
      EXPECT_EQ(CorrectionRenderRect(session.context, tx, ty, cw, ch, &part.format, part.bits(), tx, ty), 0);
      EXPECT_TRUE(part.CanariesIntact());
      for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
          uint8_t rgb[3];
          part.Rgb(x, y, rgb);
          out.SetRgb(tx + x, ty + y, rgb[0], rgb[1], rgb[2]);
        }
    }
  EXPECT_EQ(CorrectionReleaseBands(session.context, -10, -10, w + 10, h + 10), 0);
  return out;
}

struct EffectCase {
  const char* name;
  CorrectionSettings settings;
  std::vector<const char*> chain;  // from the head to the store
};

const EffectCase kEffects[] = {
    {"tone alone", Settings(1, 0, -1), {"ToneStage", "BandStore"}},
    {"sharpness over tone and noise", Settings(1, 0, 0, 5, 1),
     {"SharpnessStage", "ToneStage", "NoiseFilterStage", "BandStore"}},
    {"sharpness over noise", Settings(1, -1, 0, 10, 1), {"SharpnessStage", "NoiseFilterStage", "BandStore"}},
    {"sharpness alone", Settings(1, -1, 0, 0), {"SharpnessStage", "BandStore"}},
    {"soft focus over tone", Settings(1, 0, 1, 0, 1), {"SoftFocusStage", "ToneStage", "BandStore"}},
    {"soft focus, level 10", Settings(1, -1, 1, 10), {"SoftFocusStage", "BandStore"}},
    {"texture by resolution over tone", Settings(1, 0, 2, 5, 1), {"TextureStage", "ToneStage", "BandStore"}},
    {"fixed texture", Settings(1, -1, 3, 10), {"TextureStage", "BandStore"}},
};

TEST(EffectPipeline, ChainsAndOutputIndependentOfTheCut) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed);
      std::mt19937 random(seed);
      const int32_t w = 12 + static_cast<int32_t>(random() % 40), h = 10 + static_cast<int32_t>(random() % 25);
      Picture p = Photograph(w, h, seed);
      Session session;
      Open(session, c.settings, p.format);
      ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &p.format, p.bits(), 1), 0);
      const PipelineHead* head = session.context->head;
      ASSERT_NE(head, nullptr);
      std::vector<const char*> chain;
      for (int32_t i = 0; i < head->chain_length; ++i) chain.push_back(head->chain[i].name);
      ASSERT_EQ(chain.size(), c.chain.size());
      for (size_t i = 0; i < chain.size(); ++i) EXPECT_STREQ(chain[i], c.chain[i]) << i;

      Picture whole = Correct(session, p, nullptr, h, w);
      EXPECT_NE(std::memcmp(whole.bits(), p.bits(), p.Bytes()), 0) << "the correction changed nothing";
      for (int trial = 0; trial < 4; ++trial) {
        const int32_t band = 1 + static_cast<int32_t>(random() % h), tile = 1 + static_cast<int32_t>(random() % w);
        SCOPED_TRACE(::testing::Message() << "bands of " << band << ", tiles of " << tile);
        Picture cut = Correct(session, p, &random, band, tile);
        ASSERT_EQ(std::memcmp(cut.bits(), whole.bits(), p.Bytes()), 0);
      }
    }
  }
}

// Each effect stage changes what the chain behind it delivers: the same
// photograph with and without the effect differs, and only the effect stage
// stands between the two.
TEST(EffectPipeline, EachEffectActsOnTheToneCorrectedImage) {
  Picture p = Photograph(40, 30, 9);
  Session plain;
  Open(plain, Settings(1, 0, -1), p.format);
  ASSERT_EQ(CorrectionAnalyzeBand(plain.context, 0, 0, &p.format, p.bits(), 1), 0);
  Picture toned = Correct(plain, p, nullptr, 30, 40);
  for (int32_t effect : {0, 1, 2, 3}) {
    SCOPED_TRACE(effect);
    Session session;
    Open(session, Settings(1, 0, effect, 5), p.format);
    ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &p.format, p.bits(), 1), 0);
    ASSERT_EQ(session.context->head->chain_length, 3);
    Picture out = Correct(session, p, nullptr, 30, 40);
    EXPECT_NE(std::memcmp(out.bits(), toned.bits(), p.Bytes()), 0);
  }
}

TEST(EffectPipeline, TextureByResolutionFollowsTheNaturalFactor) {
  // Tiles 1-3 hold 150 + 30 id + (i mod 7): over a photograph with no tone
  // stage each output pixel is its input plus the offset of that byte at
  // strength 40. A 20 x 10 image for an output 70 lines high at 720 dpi
  // has lines at 103 dpi: natural factor 3, so tile 1; at its own height,
  // factor 1 and tile 3.
  struct Case {
    int32_t output_height;
    int id;
  } const cases[] = {{70, 1}, {10, 3}, {30, 2}};
  uint8_t table[256];
  ContrastCurve(40, 187, table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_height);
    Picture p = Photograph(20, 10, 4);
    Session session;
    Open(session, Settings(1, -1, 2, 5), p.format, c.output_height);
    EXPECT_EQ(session.output.height, 10) << "the effect keeps the image at its size";
    ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &p.format, p.bits(), 1), 0);
    const Picture out = Correct(session, p, nullptr, 10, 20);
    const std::vector<uint8_t>& tile = Tiles().tile[c.id];
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const int32_t offset = (table[tile[kTileHeaderBytes + 128 * y + x]] - 220) >> 1;
        uint8_t in[3], got[3];
        p.Rgb(x, y, in);
        out.Rgb(x, y, got);
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(got[ch], std::clamp(in[ch] + offset, 0, 255)) << x << "," << y;
      }
  }
}

TEST(EffectPipeline, APipelineThatCannotBeBuiltIsReported) {
  // A context asking for a texture of an engine that holds none: the build
  // fails with the engine's missing-texture status, and nothing renders.
  Picture p = Photograph(24, 16, 5);
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  const CorrectionSettings texture = Settings(1, 0, 2, 0);
  ASSERT_EQ(session.Create(&texture), 0);
  ASSERT_EQ(session.Setup(0, p.format, p.format, 720), 0);
  EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &p.format, p.bits(), 1), kTextureMissing);
  EXPECT_EQ(session.context->head, nullptr);
  Picture out(p.format, 0);
  EXPECT_NE(CorrectionPutBand(session.context, 0, 0, &p.format, p.bits()), 0);
  EXPECT_NE(CorrectionRenderRect(session.context, 0, 0, 24, 16, &out.format, out.bits(), 0, 0), 0);
}

#endif

}  // namespace
}  // namespace photo
