// The band path's parts: dot geometry, pixel adapters with the enhancement,
// and the engine session against the stand-in engine, whose dot stream
// records every call.
#include <gtest/gtest.h>

#include <string>

#include "band_geometry.h"
#include "engine_session.h"
#include "pixel_adapter.h"
#include "platform/testing.h"
#include "printer_data.h"
#include "raster_failure.h"
#include "support.h"

namespace brostain {
namespace {

using testing::Bytes;
using testing::Capture;

GeometryValues Values(int x_res, int x_out, int y_res = 720, int y_out = 720, int left = 0, int width = 100,
                      int bits = 1, int planes = 6) {
  return GeometryValues{planes, bits, left, width, x_res, y_res, x_out, y_out};
}

TEST(BandGeometry, ScalesAndLines) {
  const struct {
    const char* name;
    GeometryValues v;
    int factor, sign, doubling, phase, dots, bytes, pad;
  } cases[] = {
      // 720 -> 720: one dot per pixel; 100 dots of 1 bit: 13 bytes, 4 pad bits.
      {"Equal", Values(720, 720), 1, 0, 0, 0, 100, 13, 4},
      // 720 -> 1440: two dots per pixel, width 200.
      {"Double", Values(720, 1440), 2, 1, 0, 0, 200, 25, 0},
      // 1440 -> 720: two pixels per dot; an odd width rounds up: (101 + 1) / 2.
      {"Half", Values(1440, 720, 720, 720, 0, 101), 2, -1, 0, 0, 51, 7, 5},
      // Left offset 13 at 1:1: phase 13 & 7 = 5; dots 100 + 5; two bits: 210
      // bits, 27 bytes, 6 pad bits.
      {"PhaseTwoBits", Values(720, 720, 720, 720, 13, 100, 2), 1, 0, 0, 5, 105, 27, 6},
      // 360 lines to 720: every line twice.
      {"YDoubling", Values(360, 360, 360, 720), 1, 0, 1, 0, 100, 13, 4},
      // 180 -> 720: four dots per pixel; left 3 -> 12, phase 4.
      {"Quadruple", Values(180, 720, 720, 720, 3, 10), 4, 3, 0, 4, 44, 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BandGeometry g(c.v);
    EXPECT_EQ(g.x_factor(), c.factor);
    EXPECT_EQ(g.x_sign(), c.sign);
    EXPECT_EQ(g.y_doubling(), c.doubling);
    EXPECT_EQ(g.bit_phase(), c.phase);
    EXPECT_EQ(g.dots_per_line(), c.dots);
    EXPECT_EQ(g.bytes_per_line(), c.bytes);
    EXPECT_EQ(g.pad_bits(), c.pad);
    EXPECT_EQ(g.buffer_size(), static_cast<size_t>(c.bytes) * c.v.planes * 2);
    // Plane k of line i at (2k + i) x bytes per line.
    EXPECT_EQ(g.Line(2, 1) - g.buffer(), 5 * c.bytes);
  }
  // ScaleX with a negative sign: (v + end) / factor.
  BandGeometry half(Values(1440, 720));
  EXPECT_EQ(half.ScaleX(7, 0), 3);
  EXPECT_EQ(half.ScaleX(7, 1), 4);
  EXPECT_EQ(half.ScaleY(9), 9);
  EXPECT_EQ(BandGeometry(Values(360, 360, 360, 720)).ScaleY(9), 18);
}

TEST(BandGeometry, Refusals) {
  for (const GeometryValues& v : {Values(720, 720, 720, 720, 0, 0), Values(720, 720, 720, 720, 0, 100, 1, 0),
                                  Values(0, 720), Values(720, 720, 720, 720, 0, -4)}) {
    try {
      BandGeometry g(v);
      ADD_FAILURE() << "accepted";
    } catch (const RasterFailure& e) {
      EXPECT_STREQ(e.what(), "Illegal Parameter Exception");
    }
  }
}

TEST(PixelAdapters, Conversions) {
  // Swap: B,G,R to R,G,B.
  uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 9};
  MakePixelAdapter(1, 2, false)->Convert(bgr, 2);
  EXPECT_EQ(Bytes(bgr, bgr + 7), (Bytes{3, 2, 1, 6, 5, 4, 9}));
  // Grey: black and white exempt, else (30 b0 + 59 b1 + 11 b2) / 100, then 255.
  uint8_t px[] = {0, 0, 0, 7, 10, 20, 30, 7, 255, 255, 255, 7, 255, 255, 254, 7, 99};
  MakePixelAdapter(0, 7, true)->Convert(px, 4);
  // (300 + 1180 + 330) / 100 = 18; (7650 + 15045 + 2794) / 100 = 254.
  EXPECT_EQ(Bytes(px, px + 5), (Bytes{0, 18, 255, 254, 255}));
  // Rotate: (b0, b1, b2, b3) -> (b3, b0, b1, b2).
  uint8_t x[] = {1, 2, 3, 4, 5, 6, 7, 8};
  MakePixelAdapter(3, 7, false)->Convert(x, 2);
  EXPECT_EQ(Bytes(x, x + 8), (Bytes{4, 1, 2, 3, 8, 5, 6, 7}));
  // Plain: nothing.
  uint8_t g[] = {5, 6};
  MakePixelAdapter(0, 0, true)->Convert(g, 2);
  EXPECT_EQ(Bytes(g, g + 2), (Bytes{5, 6}));
}

TEST(PixelAdapters, Enhancement) {
  // (p0, p1, p2) -> result, worked by hand:
  const struct {
    uint8_t in[3], out[3];
  } cases[] = {
      // d = 2 x 100 - 100 - 100 = 0: no blend; m = 100 >= 64, k = -12:
      // e + (-12 x 0) / 256 = e.
      {{100, 100, 100}, {100, 100, 100}},
      // d = 2 x 200 - 100 - 50 = 250: e2 = (6 x 200 + 250 x 200) >> 8 = 200;
      // e1 = (6 x 100 + 250 x T2[100] = 94) >> 8 = (600 + 23500) >> 8 = 94;
      // e0 = (6 x 50 + 250 x T3[50] = 60) >> 8 = (300 + 15000) >> 8 = 59.
      // m = 353 / 3 = 117, k = -12: e0 59 - 12 x (-58) / 256 = 59 + 2 = 61;
      // e1 94 + 1 = 95 (-12 x -23 = 276, / 256 = 1); e2 200 - 12 x 83 / 256 = 200 - 3 = 197.
      {{50, 100, 200}, {61, 95, 197}},
      // d = 2 x 30 - 10 - 10 = 40: e2 = (216 x 30 + 40 x 30) >> 8 = 30;
      // e1 = (216 x 10 + 40 x T2[10] = 5) >> 8 = 2360 >> 8 = 9; e0 = (2160 + 40 x 18) >> 8 = 2880 >> 8 = 11.
      // m = 50 / 3 = 16, k = -768 / 16 = -48: e0 11 - 48 x (-5) / 256 = 11 + 0;
      // e1 9 + 48 x 7 / 256 = 9 + 1 = 10; e2 30 - 48 x 14 / 256 = 30 - 2 = 28.
      {{10, 10, 30}, {11, 10, 28}},
      // m < 16: k = -48; d = 2 x 3 - 2 - 1 = 3: e2 = (253 x 3 + 3 x 3) >> 8 = 3;
      // e1 = (253 x 2 + 3 x 0) >> 8 = 1; e0 = (253 + 3 x 9) >> 8 = 1. m = 5 / 3 = 1:
      // e0 1 - 0; e1 1 - 0; e2 3 - 48 x 2 / 256 = 3.
      {{1, 2, 3}, {1, 1, 3}},
  };
  for (const auto& c : cases) {
    uint8_t p[3] = {c.in[0], c.in[1], c.in[2]};
    EXPECT_EQ(Enhance(p, 1), 0);
    EXPECT_EQ(Bytes(p, p + 3), Bytes(c.out, c.out + 3)) << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]);
  }
  uint8_t p[3] = {};
  EXPECT_EQ(Enhance(nullptr, 1), 513);
  EXPECT_EQ(Enhance(p, 0), 515);
}

// ---------------------------------------------------------------------------
// The session against the stand-in engine.

#ifdef _WIN32
constexpr const char* kEngineFile = "OV650RE.dll";
#else
constexpr const char* kEngineFile = "OV650RE.so";
#endif

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule(kEngineFile);
    engine_ = std::make_unique<EngineBinding>("OV650RE.DLL");
    fail_at_ = BoundAs<void (*)(int, int)>(GetProcAddress(engine_->Module(1), "RasterEngineFailAt"));
    ASSERT_NE(fail_at_, nullptr);
    fail_at_(0, 0);
  }
  void TearDown() override { fail_at_(0, 0); }

  EngineParameters Parameters(const BandGeometry& g, SpoolOutStream& s) {
    EngineParameters p{};
    p.printable_width = 100, p.printable_height = 40, p.alt_width = 100, p.alt_height = 44;
    p.media = 2;
    p.configuration = -1;
    p.stream = &s;
    p.write = &SpoolOutStream::EngineWriteCallback;
    p.engine = engine_.get();
    p.geometry = &g;
    return p;
  }

  std::vector<std::string> Calls(const Capture& cap) {
    rasterdecode::DecodedStream d;
    std::string error;
    EXPECT_TRUE(rasterdecode::DecodePrinterData(cap.All(), &d, &error)) << error;
    return d.pages.empty() ? std::vector<std::string>{} : d.pages[0].calls;
  }

  platform::testing::ScopedWindowsRoot root_;
  std::unique_ptr<EngineBinding> engine_;
  void (*fail_at_)(int, int) = nullptr;
};

TEST_F(Session, TopSkipGoesLineByLine) {
  BandGeometry g(Values(720, 720));
  Capture cap;
  SpoolOutStream s(false, &Capture::Callback, &cap);
  EngineParameters p = Parameters(g, s);
  p.top_skip_lines = 5;
  {
    EngineSession session(p);
    ASSERT_TRUE(session.Open());
    for (int pair = 0; pair < 5; ++pair) ASSERT_TRUE(session.Lines(2));
    ASSERT_TRUE(session.BlankLines(3));
    ASSERT_TRUE(session.Close());
    EXPECT_FALSE(session.open());
  }
  s.Flush();
  // Lines 0-4 blank one by one, line 5 alone, then pairs; the final call
  // names the page length (40).
  EXPECT_EQ(Calls(cap), (std::vector<std::string>{"open", "blank 0 1", "blank 1 1", "blank 2 1", "blank 3 1",
                                                  "blank 4 1", "lines 5 1", "lines 6 2", "lines 8 2", "blank 10 3",
                                                  "final 40", "close"}));
}

TEST_F(Session, OpenRecordAndPlaneSpacing) {
  // Left offset 13 at 1:1: x offset 13 & ~7 = 8 (engine bit clear: ScaleY).
  BandGeometry g(Values(720, 720, 720, 720, 13, 30));
  Capture cap;
  SpoolOutStream s(false, &Capture::Callback, &cap);
  EngineParameters p = Parameters(g, s);
  p.option0 = 1, p.reduced = 0, p.option1 = 1, p.continuous = 1;
  // Every plane of buffer line 0 gets its own byte value.
  for (int k = 0; k < 6; ++k) std::memset(g.Line(k, 0), 0x10 + k, g.bytes_per_line());
  {
    EngineSession session(p);
    EXPECT_EQ(session.options(), 0x51 | 0x200);
    EXPECT_EQ(session.ink_set(), 3);
    EXPECT_EQ(session.media(), 3);
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(session.Lines(1));
    ASSERT_TRUE(session.Close());
  }
  s.Flush();
  rasterdecode::DecodedStream d;
  std::string error;
  ASSERT_TRUE(rasterdecode::DecodePrinterData(cap.All(), &d, &error)) << error;
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& page = d.pages[0];
  EXPECT_EQ(page.x_offset, 8);
  EXPECT_EQ(page.bytes_per_line, g.bytes_per_line());
  EXPECT_EQ(page.page_length, 40);
  EXPECT_EQ(page.planes, 6);
  // Byte 0x10 + k = bits 0001 0kkk: plane k's dot 3 is set, dot 0 clear.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(page.DotAt(k, 8 + 3, 0), 1) << k;
    EXPECT_EQ(page.DotAt(k, 8 + 0, 0), 0) << k;
    EXPECT_EQ(page.DotAt(k, 8 + 7, 0), (0x10 + k) & 1) << k;
  }
}

TEST_F(Session, XOffsetByTheEngineBit) {
  // Left offset 13: with the engine bit clear the offset is scaled as the
  // lines are (ScaleY), with it set as the dots are (ScaleX); then down to a
  // multiple of 8. The page length is the printable height (40) in output
  // lines.
  const struct {
    const char* name;
    GeometryValues v;
    int engine_bit, x_offset, page_length;
  } cases[] = {
      // 360 lines to 720: ScaleY(13) = 26 -> 24; ScaleX(13) = 13 -> 8.
      {"YDoublingBitClear", Values(720, 720, 360, 720, 13, 30), 0, 24, 80},
      {"YDoublingBitSet", Values(720, 720, 360, 720, 13, 30), 1, 8, 80},
      // 720 to 1440 dots: ScaleY(13) = 13 -> 8; ScaleX(13) = 26 -> 24.
      {"XDoublingBitClear", Values(720, 1440, 720, 720, 13, 30), 0, 8, 40},
      {"XDoublingBitSet", Values(720, 1440, 720, 720, 13, 30), 1, 24, 40},
      // 1440 to 720 dots: ScaleX(13, 0) = 13 / 2 = 6 -> 0.
      {"XHalvingBitSet", Values(1440, 720, 720, 720, 13, 30), 1, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BandGeometry g(c.v);
    Capture cap;
    SpoolOutStream s(false, &Capture::Callback, &cap);
    EngineParameters p = Parameters(g, s);
    p.engine_bit = c.engine_bit;
    {
      EngineSession session(p);
      EXPECT_EQ(session.x_offset(), c.x_offset);
      ASSERT_TRUE(session.Open());
      ASSERT_TRUE(session.Close());
    }
    s.Flush();
    rasterdecode::DecodedStream d;
    std::string error;
    ASSERT_TRUE(rasterdecode::DecodePrinterData(cap.All(), &d, &error)) << error;
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].x_offset, c.x_offset);
    EXPECT_EQ(d.pages[0].page_length, c.page_length);
  }
}

TEST(EngineCodes, OptionsInkSetsAndMedia) {
  const struct {
    int reduced, o0, o1, right, cont, f16, bits, expected;
  } options[] = {{1, 1, 0, 0, 0, 0, 1, 0x60}, {1, 1, 1, 0, 0, 0, 1, 0x61}, {0, 1, 0, 0, 0, 0, 1, 0x50},
                 {0, 1, 1, 0, 0, 0, 1, 0x51}, {0, 0, 1, 0, 0, 0, 1, 0x40}, {0, 0, 0, 1, 0, 0, 2, 0xC4},
                 {0, 0, 0, 0, 1, 1, 1, 0x640}};
  for (const auto& c : options) {
    EngineParameters p{};
    p.reduced = c.reduced, p.option0 = c.o0, p.option1 = c.o1, p.right_aligned = c.right, p.continuous = c.cont;
    p.flag16 = c.f16;
    EXPECT_EQ(EngineOptions(p, c.bits), c.expected);
  }
  const std::pair<int, int> inks[] = {{1, 0}, {4, 1}, {3, 2}, {6, 3}, {7, 7}};
  for (auto [planes, code] : inks) EXPECT_EQ(EngineInkSet(planes), code);
  EXPECT_THROW(EngineInkSet(5), RasterFailure);
  const std::pair<int, int> media[] = {{0, 0}, {1, 2}, {3, 1}, {6, 7}, {9, 3}, {13, 15}, {18, 17}, {23, 16},
                                       {27, 25}, {30, 0}, {33, 40}, {35, 27}, {46, 39}, {47, 42}, {50, 45}};
  for (auto [m, code] : media) EXPECT_EQ(EngineMedia(m), code) << m;
  for (int m : {7, 10, 12, 19, 20, 21, 22, 51, -1}) EXPECT_THROW(EngineMedia(m), RasterFailure) << m;
}

TEST_F(Session, EngineRefusals) {
  BandGeometry g(Values(720, 720));
  Capture cap;
  SpoolOutStream s(false, &Capture::Callback, &cap);
  const EngineParameters p = Parameters(g, s);
  {
    fail_at_(1, 1);
    EngineSession session(p);
    EXPECT_FALSE(session.Open());
    EXPECT_FALSE(session.open());
    EXPECT_FALSE(session.Lines(2)) << "lines without an open engine";
  }
  {
    EngineSession session(p);
    ASSERT_TRUE(session.Open());
    fail_at_(2, 2);
    EXPECT_TRUE(session.BlankLines(4));
    EXPECT_FALSE(session.Lines(2));
    // The final call refused: the session stays open.
    fail_at_(2, 1);
    EXPECT_FALSE(session.Close());
    EXPECT_TRUE(session.open());
    // The close itself refused: a failure, but the handle is not used again.
    fail_at_(3, 1);
    EXPECT_FALSE(session.Close());
    EXPECT_FALSE(session.open());
    EXPECT_FALSE(session.BlankLines(1));
  }
  // A refusing callback fails the call that writes.
  {
    SpoolOutStream unbuffered(false, &Capture::Callback, &cap);
    EngineParameters q = p;
    q.stream = &unbuffered;
    EngineSession session(q);
    ASSERT_TRUE(session.Open());  // buffered, not yet sent
    unbuffered.Discard();
    EXPECT_FALSE(session.BlankLines(1));
  }
}

}  // namespace
}  // namespace brostain
