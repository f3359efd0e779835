// The photo-correction pre-pass of the journal page source: which records
// become pieces, how pieces join into images, what the engine is asked and
// when, what lands in the band (the engine's own output where an image is
// corrected, the recorded pixels elsewhere), the use counts of the corrected
// images, and the same pixels in one band and in many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "band_cells.h"
#include "band_fakes.h"
#include "band_renderer.h"
#include "corrected_image.h"
#include "dib_helpers.h"
#include "dirty_rect.h"
#include "draw_command_writer.h"
#include "draw_objects.h"
#include "driver_items.h"
#include "engine_fixture.h"
#include "photo_prepass.h"
#include "property_binder.h"
#include "record_store.h"
#include "replay_exception.h"
#include "samples.h"
#include "sorvenic_store.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;
using testing::LinesPlanner;

// Draw, Unscaled and the page geometry in SetUp share this size, so a change here moves the sheet,
// the clips and the printable area together. The picture places in the tests are chosen to fit
// inside 96 x 72.
constexpr int32_t kSheetWidth = 96, kSheetHeight = 72;

// ---- images -------------------------------------------------------------------

// A photograph the engine's analysis accepts: a gradient with noise. Pixel
// (x, y) counts y from the top; rows are stored bottom-up unless top_down.
struct Photo {
  int32_t width, height;
  bool top_down = false;
  std::vector<uint8_t> bits;  // 24-bit rows, 4-byte aligned

  // Pixels are filled in picture order through At, so the same size and seed give the same picture
  // whether the rows are stored top-down or bottom-up; only their order in memory differs.
  Photo(int32_t w, int32_t h, uint32_t seed, bool down = false) : width(w), height(h), top_down(down) {
    bits.assign(static_cast<size_t>(Stride()) * h, 0);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The gradient runs from 20 at the top left to just under 220. In a 40 x 30 picture the
        // last pixel gives 20 + 200 * 68 / 70 = 214.
        const int32_t base = 20 + (200 * (x + y)) / (w + h);
        // The sum is unsigned and can wrap below zero: blue at the top left may be 10 + 0 - 15.
        // The conversion to int32_t brings back -5, which the clamp raises to 1.
        auto noisy = [&](int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v + random() % 31 - 15, 1, 254)); };
        uint8_t* p = At(x, y);
        p[0] = noisy(base - 10), p[1] = noisy(base), p[2] = noisy(base + 20);  // blue, green, red
      }
  }
  // Rounds the row up to a multiple of four bytes, as DIB rows require: 30 pixels take 90 bytes
  // and get a stride of 92, while 40 pixels take 120 and need no padding.
  int32_t Stride() const { return (3 * width + 3) & ~3; }
  int32_t Row(int32_t y) const { return top_down ? y : height - 1 - y; }
  uint8_t* At(int32_t x, int32_t y) { return bits.data() + static_cast<size_t>(Row(y)) * Stride() + 3 * x; }
  const uint8_t* At(int32_t x, int32_t y) const {
    return bits.data() + static_cast<size_t>(Row(y)) * Stride() + 3 * x;
  }
  // Rows [top, top + rows) of the picture as an image of their own.
  Photo Strip(int32_t top, int32_t rows) const {
    Photo s(*this);
    // The height must change before s.At is used, because bottom-up rows are counted from it. Row
    // 0 of a 12-row strip then lands in stored row 11, while the source row is still found from
    // the full picture's height.
    s.height = rows;
    s.bits.assign(static_cast<size_t>(Stride()) * rows, 0);
    // Copies 3 * width bytes and leaves the padding at zero. The caller keeps top + rows within
    // the picture, since nothing here checks it.
    for (int32_t y = 0; y < rows; ++y) std::memcpy(s.At(0, y), At(0, top + y), 3 * width);
    return s;
  }
  // A negative height in a DIB header marks rows stored top-down.
  std::vector<uint8_t> Info() const { return sw::DibInfo(width, top_down ? -height : height, 24); }
};

// Draws the picture one to one with the whole sheet as clip. Tests that need scaling, mirroring or
// a bad source rectangle start from this call and change its geometry afterwards. The sizes are
// cast to 16 bits, so pictures must stay small.
sw::StretchDIBitsCall Unscaled(const Photo& p, int16_t x, int16_t y) {
  sw::StretchDIBitsCall call;
  call.geometry.clip = {0, 0, kSheetWidth, kSheetHeight};
  call.geometry.dst_x = x, call.geometry.dst_y = y;
  call.geometry.dst_width = static_cast<int16_t>(p.width), call.geometry.dst_height = static_cast<int16_t>(p.height);
  call.geometry.src_width = static_cast<int16_t>(p.width), call.geometry.src_height = static_cast<int16_t>(p.height);
  call.info = p.Info();
  call.pixels.coding = sw::DibPixels::Coding::kRaw;
  call.pixels.raw = p.bits;
  return call;
}

// The clip is exactly the picture's place and the scan range covers all its rows, so the call asks
// for nothing outside the image. One test widens the clip to break that rule.
sw::SetDIBitsCall ToDevice(const Photo& p, int16_t x, int16_t y) {
  sw::SetDIBitsCall call;
  call.clip = {x, y, static_cast<int16_t>(x + p.width), static_cast<int16_t>(y + p.height)};
  call.x = x, call.y = y, call.first_scan = 0, call.scan_count = static_cast<uint16_t>(p.height);
  call.info = p.Info();
  call.pixels.coding = sw::DibPixels::Coding::kRaw;
  call.pixels.raw = p.bits;
  return call;
}

// ---- the engine, counted and steered ----------------------------------------------

// The library's engine behind counters; a hook may answer a call instead.
class CountingCalls : public CorrectionCalls {
 public:
  // A pointer and not a reference, so that the class stays assignable: a test starts a fresh count
  // with calls_ = CountingCalls{}.
  CorrectionCalls* real_ = &LibraryCorrectionCalls();
  CorrectionCalls& real() { return *real_; }
  int opens = 0, closes = 0, creates = 0, destroys = 0, setups = 0, analyses = 0, puts = 0, renders = 0,
      releases = 0, maps = 0, queries = 0;
  // By the width of the image set up, or of the piece analysed.
  std::function<int32_t(int32_t width)> setup_answer;
  // In both hooks a nonzero answer is returned in place of the engine's and the engine is not
  // called; zero lets the call through. The counters go up first, so turned-down calls are counted
  // too.
  std::function<int32_t(int32_t width)> analyse_answer;
  int32_t render_answer = 0;
  int outstanding = 0;  // pieces handed over and not yet released

  int32_t QueryNeeds(uint32_t* l, int32_t* ok, int32_t* a, int32_t* c, int32_t* v, int32_t f, int32_t b, int32_t r,
                     const photo::CorrectionSettings* s) override {
    ++queries;
    return real().QueryNeeds(l, ok, a, c, v, f, b, r, s);
  }
  int32_t OpenEngine(int32_t a, int32_t b, const photo::CorrectionSettings* s, photo::CorrectionEngine** e,
                     HMODULE m) override {
    ++opens;
    return real().OpenEngine(a, b, s, e, m);
  }
  int32_t CloseEngine(photo::CorrectionEngine* e) override {
    ++closes;
    return real().CloseEngine(e);
  }
  int32_t CreateContext(photo::CorrectionEngine* e, const photo::CorrectionSettings* s,
                        photo::CorrectionContext** c) override {
    ++creates;
    return real().CreateContext(e, s, c);
  }
  int32_t SetupContext(photo::CorrectionContext* c, int32_t k, const photo::ImageFormat* in, photo::ImageFormat* out,
                       uint32_t* r, int32_t a, int32_t* o1, int32_t* o2, int32_t* o3, int32_t* o4, int32_t* rec,
                       int32_t f1, int32_t f2) override {
    ++setups;
    if (setup_answer)
      if (const int32_t answer = setup_answer(in ? in->width : 0); answer != 0) return answer;
    return real().SetupContext(c, k, in, out, r, a, o1, o2, o3, o4, rec, f1, f2);
  }
  int32_t AnalyzeBand(photo::CorrectionContext* c, int32_t x, int32_t y, const photo::ImageFormat* f, const void* p,
                      int32_t last) override {
    ++analyses;
    if (analyse_answer)
      if (const int32_t answer = analyse_answer(f ? f->width : 0); answer != 0) return answer;
    return real().AnalyzeBand(c, x, y, f, p, last);
  }
  int32_t MapRect(photo::CorrectionContext* c, int32_t d, int32_t* x0, int32_t* y0, int32_t* x1,
                  int32_t* y1) override {
    ++maps;
    return real().MapRect(c, d, x0, y0, x1, y1);
  }
  int32_t PutBand(photo::CorrectionContext* c, int32_t x, int32_t y, const photo::ImageFormat* f,
                  const void* p) override {
    ++puts;
    // Counted before the engine answers, so a piece whose hand-over fails is still expected to be
    // released.
    ++outstanding;
    return real().PutBand(c, x, y, f, p);
  }
  int32_t RenderRect(photo::CorrectionContext* c, int32_t x, int32_t y, int32_t w, int32_t h,
                     const photo::ImageFormat* f, void* d, int32_t dx, int32_t dy) override {
    ++renders;
    if (render_answer) return render_answer;
    return real().RenderRect(c, x, y, w, h, f, d, dx, dy);
  }
  int32_t ReleaseBands(photo::CorrectionContext* c, int32_t l, int32_t t, int32_t r, int32_t b) override {
    ++releases;
    // A release clears the count whatever rectangle it names. A zero at the end of a test
    // therefore means that a release followed the last hand-over, not that each piece was named.
    outstanding = 0;
    return real().ReleaseBands(c, l, t, r, b);
  }
  int32_t DestroyContext(photo::CorrectionContext* c) override {
    ++destroys;
    return real().DestroyContext(c);
  }
};

// The settings the fixture's option 13 gives: kind 1, automatic tone, no
// effect, no noise filter, seventh value 1.
constexpr int32_t kPhotoValues[9] = {1, 0, -1, 0, 0, 0, 1, 0, 0};

// Fields without a value here stay zero through the initialiser, and v[7] and v[8] are not passed
// on. SetUp puts the same nine values into the page options, so the expected pictures and the
// source under test start from equal settings.
photo::CorrectionSettings SettingsOf(const int32_t v[9]) {
  photo::CorrectionSettings s{};
  s.size = 52;
  s.kind = v[0], s.tone_mode = v[1], s.effect = v[2], s.effect_level = v[3], s.noise_filter = v[4];
  s.memory_colours = v[5];
  s.unused[0] = v[6];
  return s;
}

// What the engine makes of one picture handed over as strips: analysed and
// rendered directly, as one whole image of the strips' places. The result
// has the picture's rows in its own order.
struct StripOf {
  // Not owned: the strips must outlive the EngineOutput call.
  const Photo* photo;
  int32_t y;  // place in the picture
};
// Calls the engine directly and not through CountingCalls, so building an expected picture leaves
// the test's counters alone. The layout is taken from the whole picture, so the strips must store
// their rows in the same order, as those made by Strip do. The strips must also be split as the
// source splits them, because they are handed over one by one.
Photo EngineOutput(const Photo& whole, const std::vector<StripOf>& strips, const int32_t values[9]) {
  const photo::CorrectionSettings s = SettingsOf(values);
  // Only the address matters: it stands in as a module handle that is not null.
  static int module;
  photo::CorrectionEngine* engine = nullptr;
  photo::CorrectionContext* context = nullptr;
  Photo out = whole;
  const uint32_t layout = photo::kLayoutBgr | (whole.top_down ? 0 : photo::kLayoutBottomUp);
  EXPECT_EQ(photo::CorrectionOpenEngine(1, 1, &s, &engine, reinterpret_cast<HMODULE>(&module)), 0);
  EXPECT_EQ(photo::CorrectionCreateContext(engine, &s, &context), 0);
  // Both formats describe the whole picture and leave at 0 the field where the strip formats below
  // carry their stride, since no pixels go with this call.
  photo::ImageFormat in{whole.width, whole.height, 24, layout, 0, {0, 0, 0}}, output = in;
  uint32_t r = 720u << 16;
  int32_t o[5];
  EXPECT_EQ(photo::CorrectionSetupContext(context, 1, &in, &output, &r, 1, &o[0], &o[1], &o[2], &o[3], &o[4], 1, 0),
            0);
  for (size_t i = 0; i < strips.size(); ++i) {
    const Photo& p = *strips[i].photo;
    const photo::ImageFormat f{p.width, p.height, 24, layout, p.Stride(), {0, 0, 0}};
    // The last argument marks the end of the analysis: with two strips it is false for i = 0 and
    // true for i = 1. The strips are handed over for rendering in a second loop, after the
    // analysis of the whole picture is complete.
    EXPECT_EQ(photo::CorrectionAnalyzeBand(context, 0, strips[i].y, &f, p.bits.data(), i + 1 == strips.size()), 0);
  }
  for (const StripOf& strip : strips) {
    const Photo& p = *strip.photo;
    const photo::ImageFormat f{p.width, p.height, 24, layout, p.Stride(), {0, 0, 0}};
    EXPECT_EQ(photo::CorrectionPutBand(context, 0, strip.y, &f, p.bits.data()), 0);
  }
  const photo::ImageFormat f{whole.width, whole.height, 24, layout, whole.Stride(), {0, 0, 0}};
  EXPECT_EQ(photo::CorrectionRenderRect(context, 0, 0, whole.width, whole.height, &f, out.bits.data(), 0, 0), 0);
  photo::CorrectionDestroyContext(context);
  photo::CorrectionCloseEngine(engine);
  return out;
}

// ---- the fixture ------------------------------------------------------------------

class PrepassTest : public testing::EngineFixture {
 protected:
  // The binder is built from the driver items, so they come first. A test may change the page
  // options up to its call of Prepare, which is when they take effect.
  void SetUp() override {
    EngineFixture::SetUp();
    items_ = std::make_unique<DriverItems>(testing::kPrinter);
    binder_ = std::make_unique<PropertyLibraryBinder>(*items_);
    auto& p = state_.quillent.page;
    p.served = true;
    p.correction_on = 1;
    std::copy(std::begin(kPhotoValues), std::end(kPhotoValues), p.photo);
    p.geometry[0] = p.geometry[1] = 720;
    p.geometry[2] = kSheetWidth, p.geometry[3] = kSheetHeight;
  }
  // Reverse order of use: the source holds a pointer to the driver items and the binder a
  // reference to them, so both go before items_, and the base fixture is taken down last.
  void TearDown() override {
    source_.reset();
    binder_.reset();
    items_.reset();
    EngineFixture::TearDown();
  }

  // An opaque handle made from the address of an int. It is not global memory, so it can be passed
  // along and compared but not locked.
  HGLOBAL Properties() { return reinterpret_cast<HGLOBAL>(&properties_); }
  // Writes the commands recorded so far to a file and opens that, so records must be added before
  // this call. The counters are put in after opening and before any Prepare, so the engine calls
  // of the preparation are already counted. A second Open replaces the earlier source.
  JournalPageSource& Open() {
    source_ = std::make_unique<JournalPageSource>(nullptr, folder_->Write("sheet.dcf", commands_.bytes()).c_str(),
                                                  items_.get());
    source_->Open();
    source_->prepass().set_calls(&calls_);
    return *source_;
  }
  void Prepare(int flag = 0) { source_->PreparePage(Properties(), binder_.get(), flag); }

  // The sheet drawn band by band with the library's raster engine: rows of
  // 3 x width bytes, blue, green, red.
  std::vector<uint8_t> Draw(int direction, int32_t lines) {
    const IntPair size{kSheetWidth, kSheetHeight}, res{360, 360};
    LinesPlanner planner(lines);
    planner.Init(direction, &size, &res, &res);
    DrawObjectReader objects(object_path_.c_str());
    ColorBandRenderer renderer;
    renderer.Begin(&objects, &planner);
    DirtyRectTracker tracker(planner);
    BandCellSet cells(planner);
    const PagePlacement placement{0, 0, 0, 0, size.x, size.y};
    cells.Bucket(*source_, placement, tracker);
    const BandHeader& h = *renderer.BufferHeader(0);
    const size_t stride = BandRowBytes(h);
    // Each band overwrites its part of the 0x77 fill. A gap between bands keeps the fill, so a
    // picture lying there does not match.
    std::vector<uint8_t> sheet(3 * size_t(size.x) * size.y, 0x77);
    renderer.MarkFirstBand();
    // Bucketing has gone over the whole page by now. Rewind, and one Advance at the end of each
    // turn, keep the cells in step with band i; leaving one out would pair a band with another
    // band's records.
    cells.Rewind();
    PageSource* sources[] = {source_.get()};
    BandCellSet* sets[] = {&cells};
    for (int32_t i = 0; i < planner.BandCount(); ++i) {
      const RECT band = planner.BandRect(i);
      renderer.ClearBand();
      renderer.RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
      const uint8_t* bits = renderer.BufferBits(0);
      // The band buffer starts at the band's own corner and has its own stride, so rows count from
      // band.top and columns from band.left. A column band from 32 to 64 copies 96 bytes per row
      // to byte (y * 96 + 32) * 3 of the sheet.
      for (int32_t y = band.top; y < band.bottom; ++y)
        std::copy_n(bits + (y - band.top) * stride, 3 * (band.right - band.left),
                    sheet.begin() + (size_t(y) * size.x + band.left) * 3);
      cells.Advance();
    }
    return sheet;
  }
  std::vector<uint8_t> DrawOneBand() { return Draw(0, kSheetHeight); }

  static const uint8_t* Pixel(const std::vector<uint8_t>& sheet, int32_t x, int32_t y) {
    return &sheet[(size_t(y) * kSheetWidth + x) * 3];
  }
  // Whether the sheet shows `photo` at (x, y), byte for byte.
  static ::testing::AssertionResult Shows(const std::vector<uint8_t>& sheet, const Photo& photo, int32_t x0,
                                          int32_t y0) {
    // Compares the three colour bytes through At, so the picture's row order and padding play no
    // part, and stops at the first difference. The picture must lie wholly on the sheet, as Pixel
    // does no range check.
    for (int32_t y = 0; y < photo.height; ++y)
      for (int32_t x = 0; x < photo.width; ++x)
        if (std::memcmp(Pixel(sheet, x0 + x, y0 + y), photo.At(x, y), 3) != 0)
          return ::testing::AssertionFailure() << "differs at picture pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
  }
  // The number of pieces that hold a corrected image at this moment. It rises when records are
  // loaded and should be back at zero once their last use is unloaded.
  int CorrectedCount() const {
    int n = 0;
    for (const ImagePiece& p : source_->prepass().pieces()) n += p.corrected != nullptr;
    return n;
  }

  std::unique_ptr<DriverItems> items_;
  std::unique_ptr<PropertyLibraryBinder> binder_;
  int properties_ = 0;
  sw::DrawCommandWriter commands_;
  // Declared before source_, which is given its address, so the counters outlive the source even
  // if members are destroyed without TearDown.
  CountingCalls calls_;
  std::unique_ptr<JournalPageSource> source_;
};

// ---- which records are pieces ----------------------------------------------------

TEST_F(PrepassTest, OnlyImageRecordsTheEngineCanTakeArePieces) {
  const Photo photo(8, 6, 1);
  commands_.PixelRect(0, 0, 5, 5, 13, 0);                          // 0: not an image
  commands_.StretchDIBits(Unscaled(photo, 0, 0));                  // 1: piece
  sw::StretchDIBitsCall inverted = Unscaled(photo, 20, 0);
  inverted.geometry.rop = 0x00660046;                              // 2: not a source copy
  commands_.StretchDIBits(inverted);
  sw::SetDIBitsCall runs = ToDevice(photo, 40, 0);                 // 3: 8 bits, run-length coded
  runs.info = sw::DibInfo(8, 6, 8);
  runs.info[16] = 1;  // compression 1
  // A 40-byte header and a full 8-bit colour table of 256 entries with four bytes each. With the
  // table complete, the coding is what sets this record apart and not a short header.
  runs.info.resize(40 + 1024, 0);
  commands_.SetDIBits(runs);
  commands_.SetDIBits(ToDevice(photo, 60, 0));                     // 4: piece
  sw::SetDIBitsCall outside = ToDevice(photo, 60, 20);             // 5: its clip reaches past its image
  // 20 columns wide, while the picture has 8.
  outside.clip = {60, 20, 80, 26};
  commands_.SetDIBits(outside);
  sw::StretchDIBitsCall beyond = Unscaled(photo, 0, 40);           // 6: its source reaches past its image
  // Source rows 2 to 8 are asked of a picture with 6 rows.
  beyond.geometry.src_y = 2;
  commands_.StretchDIBits(beyond);
  Open();
  Prepare();
  std::vector<uint32_t> records;
  for (const ImagePiece& p : source_->prepass().pieces()) records.push_back(p.record);
  EXPECT_EQ(records, (std::vector<uint32_t>{1, 4}));
  // Pieces are collected without their pixels; the store converts to 24 bits.
  EXPECT_TRUE(source_->store().conversion());
  EXPECT_EQ(source_->GetReadFlags(), 0u);
}

TEST_F(PrepassTest, CorrectionOffPreparesNothingAndDrawsTheRecordedPixels) {
  const Photo photo(40, 30, 2);
  commands_.StretchDIBits(Unscaled(photo, 10, 20));
  Open();
  // Switched off after opening and before Prepare, which shows that the option is read at
  // preparation.
  state_.quillent.page.correction_on = 0;
  Prepare();
  EXPECT_EQ(calls_.queries + calls_.opens, 0);
  EXPECT_FALSE(source_->prepass().active());
  EXPECT_FALSE(source_->store().conversion());
  EXPECT_TRUE(Shows(DrawOneBand(), photo, 10, 20));
}

// ---- correction on and off --------------------------------------------------------

struct OnOffCase {
  const char* name;
  bool stretched;
  bool top_down;
};

class PrepassOnOffTest : public PrepassTest, public ::testing::WithParamInterface<OnOffCase> {};

TEST_P(PrepassOnOffTest, CorrectedPixelsAreTheEnginesOwnOutput) {
  const OnOffCase c = GetParam();
  const Photo photo(40, 30, 3, c.top_down);
  const int16_t x = 30, y = 25;
  // Gives the sheet something to draw outside the picture, which starts at (30, 25), so the
  // comparison of the surroundings below covers more than blank paper.
  commands_.PixelRect(2, 2, 12, 12, 13, 0x0000FF);
  if (c.stretched) {
    commands_.StretchDIBits(Unscaled(photo, x, y));
  } else {
    commands_.SetDIBits(ToDevice(photo, x, y));
  }
  Open();
  // The same open source is prepared twice, first without and then with correction. The first
  // drawing gives the reference for the surroundings, and the second preparation has to notice
  // that the option changed.
  state_.quillent.page.correction_on = 0;
  Prepare();
  const auto off = DrawOneBand();
  ASSERT_TRUE(Shows(off, photo, x, y));

  state_.quillent.page.correction_on = 1;
  Prepare();
  ASSERT_TRUE(source_->prepass().active());
  const auto on = DrawOneBand();
  const Photo expected = EngineOutput(photo, {{&photo, 0}}, kPhotoValues);
  // Guards the two checks below: if correction changed nothing, a source that drew the recorded
  // pixels would pass as well.
  ASSERT_NE(expected.bits, photo.bits) << "the engine left the picture as it was";
  EXPECT_TRUE(Shows(on, expected, x, y));
  EXPECT_FALSE(Shows(on, photo, x, y));
  // Outside the picture the sheet is the same.
  for (int32_t py = 0; py < kSheetHeight; ++py)
    for (int32_t px = 0; px < kSheetWidth; ++px) {
      if (px >= x && px < x + photo.width && py >= y && py < y + photo.height) continue;
      ASSERT_EQ(std::memcmp(Pixel(on, px, py), Pixel(off, px, py), 3), 0) << px << "," << py;
    }
  // The last unload deleted the corrected image.
  EXPECT_EQ(CorrectedCount(), 0);
  EXPECT_EQ(calls_.outstanding, 0);
}

INSTANTIATE_TEST_SUITE_P(Records, PrepassOnOffTest,
                         ::testing::Values(OnOffCase{"stretched", true, false},
                                           OnOffCase{"stretched_top_down", true, true},
                                           OnOffCase{"to_device", false, false},
                                           OnOffCase{"to_device_top_down", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrepassTest, APictureDrawnAgainByReferenceIsCorrectedThereToo) {
  const Photo photo(30, 20, 16);
  // The second record carries geometry and the place of the first record, but no pixels. The two
  // places, (2, 2) to (32, 22) and (50, 40) to (80, 60), do not touch, so each becomes an image of
  // its own and is expected to match a correction of the picture alone.
  const sw::StretchDIBitsCall first = Unscaled(photo, 2, 2);
  const uint32_t at = commands_.StretchDIBits(first);
  sw::StretchGeometry again = first.geometry;
  again.dst_x = 50, again.dst_y = 40;
  commands_.StretchDIBitsRef(again, at);
  Open();
  Prepare();
  ASSERT_EQ(source_->prepass().pieces().size(), 2u);
  ASSERT_EQ(source_->prepass().images().size(), 2u);
  // Bands of five lines in direction 1 make both records cross several bands, so the checks on
  // counts and on the store below also cover repeated loads and unloads.
  const auto sheet = Draw(1, 5);
  const Photo expected = EngineOutput(photo, {{&photo, 0}}, kPhotoValues);
  EXPECT_TRUE(Shows(sheet, expected, 2, 2));
  EXPECT_TRUE(Shows(sheet, expected, 50, 40));
  EXPECT_EQ(CorrectedCount(), 0);
  EXPECT_FALSE(source_->store().IsLoaded(0));
}

// ---- joining ----------------------------------------------------------------------------

TEST_F(PrepassTest, TwoStripsTouchingTopToBottomAreCorrectedAsOnePicture) {
  const Photo photo(40, 30, 4);
  const Photo upper = photo.Strip(0, 12), lower = photo.Strip(12, 18);
  commands_.StretchDIBits(Unscaled(upper, 20, 10));
  // Placed at 10 + 12, so the strips share an edge with no gap. In the joined image the lower
  // piece takes source rows 12 to 30.
  commands_.StretchDIBits(Unscaled(lower, 20, 22));
  Open();
  Prepare();
  const auto& images = source_->prepass().images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].whole);
  EXPECT_EQ(images[0].joined_width, 40);
  EXPECT_EQ(images[0].joined_height, 30);
  EXPECT_EQ(images[0].flags, kJoinTopToBottom);
  EXPECT_EQ(images[0].count, 2);
  const auto& pieces = source_->prepass().pieces();
  EXPECT_EQ(pieces[1].y0, 12);
  EXPECT_EQ(pieces[1].y1, 30);
  const Photo expected = EngineOutput(photo, {{&upper, 0}, {&lower, 12}}, kPhotoValues);
  EXPECT_TRUE(Shows(DrawOneBand(), expected, 20, 10));
}

TEST_F(PrepassTest, StripsOfDifferentScalesAreCorrectedOneByOne) {
  const Photo photo(40, 30, 5);
  const Photo upper = photo.Strip(0, 10), lower = photo.Strip(10, 20);
  commands_.StretchDIBits(Unscaled(upper, 20, 10));
  sw::StretchDIBitsCall wider = Unscaled(lower, 20, 20);
  wider.geometry.dst_width = 48;  // 20 % wider
  commands_.StretchDIBits(wider);
  Open();
  Prepare();
  const auto& images = source_->prepass().images();
  // The edges still touch, so the strips join into one image, but the scale difference keeps it
  // from being whole. Joining and being whole are separate questions.
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].flags & kJoinScaleFar);
  EXPECT_FALSE(images[0].whole);
  // Not whole: no effect and no noise filter for its pieces.
  EXPECT_EQ(images[0].settings.effect, -1);
  EXPECT_EQ(images[0].settings.noise_filter, 0);
  EXPECT_EQ(images[0].count, 2);
  // Each piece is rendered from its own pixels.
  DrawOneBand();
  // No rectangle is mapped from the sheet into a joined picture here, and the two pieces take one
  // render call each. The drawing must come first, because rendering happens when records are
  // loaded and not in Prepare.
  EXPECT_EQ(calls_.maps, 0);
  EXPECT_EQ(calls_.renders, 2);
}

struct JoinCase {
  const char* name;
  RECT a, b;
  int32_t a_source_width, b_source_width;  // heights equal the rectangles'
  bool joins;
  uint32_t flags;
  // In source pixels, not sheet pixels. The sizes add up along the join less the overlap, so 20
  // and 20 with 10 shared give 30. Across the join the larger counts: the misaligned pair stays 10
  // high although its rectangle spans 12.
  int32_t joined_width, joined_height;
};

// An image of a single piece as it is before joining, with its joined and largest sizes equal to
// its own source size. The source height follows the rectangle, so the cases vary the scale
// through the width.
JoinedImage ImageAt(const RECT& r, int32_t source_width) {
  JoinedImage i;
  i.format = 24;
  i.rect = r;
  i.source_width = source_width;
  i.source_height = r.bottom - r.top;
  i.destination_width = r.right - r.left;
  i.destination_height = r.bottom - r.top;
  i.joined_width = i.max_width = source_width;
  i.joined_height = i.max_height = i.source_height;
  return i;
}

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, JoinsByTheEdgesTheyShare) {
  const JoinCase c = GetParam();
  JoinedImage a = ImageAt(c.a, c.a_source_width);
  const JoinedImage b = ImageAt(c.b, c.b_source_width);
  ASSERT_EQ(JoinImages(a, b), c.joins);
  // Cases that do not join carry zeros in the remaining fields, which are placeholders and not
  // expected values.
  if (!c.joins) return;
  EXPECT_EQ(a.flags, c.flags);
  EXPECT_EQ(a.joined_width, c.joined_width);
  EXPECT_EQ(a.joined_height, c.joined_height);
  // The rectangle grows to enclose both images. In the overlapping case the left edge comes from
  // the second image, 0 and not 10.
  EXPECT_EQ(a.rect.left, std::min(c.a.left, c.b.left));
  EXPECT_EQ(a.rect.bottom, std::max(c.a.bottom, c.b.bottom));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinTest,
    ::testing::Values(
        JoinCase{"top_to_bottom", {0, 0, 40, 10}, {0, 10, 40, 30}, 40, 40, true, kJoinTopToBottom, 40, 30},
        JoinCase{"side_by_side", {0, 0, 20, 10}, {20, 0, 50, 10}, 20, 30, true, kJoinSideBySide, 50, 10},
        JoinCase{"side_by_side_misaligned", {0, 0, 20, 10}, {20, 2, 50, 12}, 20, 30, true,
                 kJoinSideBySide | kJoinMisaligned, 50, 10},
        JoinCase{"overlapping_side_by_side", {10, 0, 30, 10}, {0, 0, 20, 10}, 20, 20, true, kJoinSideBySide, 30,
                 10},
        JoinCase{"apart", {0, 0, 20, 10}, {21, 0, 40, 10}, 20, 19, false, 0, 0, 0},
        // 40 wide drawn from 40 and from 32 pixels: 25 % apart.
        JoinCase{"scales_far_apart", {0, 0, 40, 10}, {0, 10, 40, 20}, 40, 32, true, kJoinTopToBottom | kJoinScaleFar,
                 40, 20},
        // From 40 and from 38: about 5 % apart.
        JoinCase{"scales_near", {0, 0, 40, 10}, {0, 10, 40, 20}, 40, 38, true, kJoinTopToBottom | kJoinScaleNear, 40,
                 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinAllTest, ImagesThatDoNotJoinCleanlyAreNotWhole) {
  // A gap-free column of three strips, and beside it a misaligned one.
  std::vector<JoinedImage> images{ImageAt({0, 0, 40, 10}, 40), ImageAt({0, 10, 40, 20}, 40),
                                  ImageAt({0, 20, 40, 30}, 40), ImageAt({60, 0, 80, 10}, 20),
                                  ImageAt({80, 3, 90, 13}, 10)};
  // Five images become two. The column ends at x = 40 and the pair begins at 60, so they stay
  // apart; within the pair the second image sits three rows lower, which still joins but costs it
  // being whole.
  const auto out = JoinAll(images);
  ASSERT_EQ(out.size(), 2u);
  // The backward pass leaves the images in reverse order.
  const JoinedImage& column = out[1].rect.left == 0 ? out[1] : out[0];
  // The two results are told apart by their left edge, so the checks do not depend on the order
  // JoinAll leaves.
  const JoinedImage& pair = out[1].rect.left == 0 ? out[0] : out[1];
  EXPECT_TRUE(column.whole);
  EXPECT_EQ(column.joined_height, 30);
  EXPECT_FALSE(pair.whole);
  EXPECT_EQ(pair.settings.effect, -1);
}

// ---- the engine's calls ------------------------------------------------------------------

TEST_F(PrepassTest, PreparingAgainWithTheSameSettingsAsksTheEngineNothing) {
  const Photo photo(40, 30, 6);
  commands_.StretchDIBits(Unscaled(photo, 10, 10));
  Open();
  Prepare();
  Prepare();
  EXPECT_EQ(calls_.queries, 1);
  EXPECT_EQ(calls_.opens, 1);
  EXPECT_EQ(calls_.analyses, 1);
  // Another flag is another preparation.
  Prepare(1);
  // The second engine is open and the first is closed with its context destroyed, so a new
  // preparation does not leave the old one behind.
  EXPECT_EQ(calls_.opens, 2);
  EXPECT_EQ(calls_.closes, 1);
  EXPECT_EQ(calls_.destroys, 1);
}

TEST_F(PrepassTest, AnImageTheEngineTurnsDownIsDrawnAsRecordedAndTheOthersCorrected) {
  // The widths differ because the hooks recognise a picture by its width, and the places are apart
  // so that the two do not join. A joined image would be turned down or corrected as one.
  const Photo first(30, 20, 7), second(32, 20, 8);
  commands_.StretchDIBits(Unscaled(first, 0, 0));
  commands_.StretchDIBits(Unscaled(second, 50, 40));
  // 18 from the set-up and 20 from the analysis mean that the engine declines the picture: it
  // falls back to its recorded pixels and nothing is thrown. Other nonzero answers, such as 7 and
  // 15 in the next test, are errors.
  for (int32_t answer : {18, 20}) {
    SCOPED_TRACE(answer);
    // Clears the counts and the hook of the previous round. The object keeps its address, so the
    // earlier source must already be gone, which the reset at the end of the loop sees to.
    calls_ = CountingCalls{};
    if (answer == 18) {
      calls_.setup_answer = [](int32_t width) { return width == 30 ? 18 : 0; };
    } else {
      calls_.analyse_answer = [](int32_t width) { return width == 30 ? 20 : 0; };
    }
    Open();
    Prepare();
    const auto sheet = DrawOneBand();
    EXPECT_TRUE(Shows(sheet, first, 0, 0));
    EXPECT_TRUE(Shows(sheet, EngineOutput(second, {{&second, 0}}, kPhotoValues), 50, 40));
    source_.reset();
  }
}

TEST_F(PrepassTest, AFailingEngineCallIsAKfeErrorAndReleasesWhatItWasGiven) {
  const Photo photo(40, 30, 9);
  commands_.StretchDIBits(Unscaled(photo, 10, 10));
  Open();
  Prepare();
  // Set after a good preparation, so the failure comes while a record is loaded, when its pixels
  // have already been handed to the engine. The load must undo all of that: the piece released, no
  // corrected image kept and the record not left in the store.
  calls_.render_answer = 7;
  EXPECT_THROW(source_->LoadRecord(0), rx::KfeError);
  EXPECT_GT(calls_.puts, 0);
  EXPECT_EQ(calls_.outstanding, 0);
  EXPECT_EQ(CorrectedCount(), 0);
  EXPECT_FALSE(source_->store().IsLoaded(0));
  // The set-up itself failing leaves the source without correction, and the
  // next preparation starts again.
  calls_.render_answer = 0;
  calls_.setup_answer = [](int32_t) { return 15; };
  // A changed setting forces a real preparation. With the old values Prepare would find itself up
  // to date and return without reaching the set-up hook.
  state_.quillent.page.photo[3] = 5;
  EXPECT_THROW(Prepare(), rx::KfeError);
  EXPECT_FALSE(source_->prepass().active());
  EXPECT_FALSE(source_->store().conversion());
  // Covers both engines: the one from the first preparation and the one whose set-up failed.
  EXPECT_EQ(calls_.closes, calls_.opens);
  calls_.setup_answer = nullptr;
  // The settings are those of the failed attempt. A failure must not be remembered as a finished
  // preparation, or this call would do nothing and leave the source without correction.
  Prepare();
  EXPECT_TRUE(source_->prepass().active());
}

TEST_F(PrepassTest, OptionBlocksAndTheDataLibraryAreCheckedBeforeUse) {
  const Photo photo(40, 30, 10);
  commands_.StretchDIBits(Unscaled(photo, 10, 10));
  Open();
  state_.quillent.page.photo_size = 24;  // the short form: the values are not there
  EXPECT_THROW(Prepare(), rx::DocPropError);
  // The block is refused before the engine is asked what it needs.
  EXPECT_EQ(calls_.queries, 0);
  state_.quillent.page.photo_size = 36;
  // Driver items are read when they are opened.
  sorvenic::SetItem(testing::kPrinter, kItemPhotoData, "NotInstalled");
  // Source and binder go before the items they refer to are replaced, and everything is then built
  // again in the order of SetUp.
  source_.reset();
  binder_.reset();
  items_ = std::make_unique<DriverItems>(testing::kPrinter);
  binder_ = std::make_unique<PropertyLibraryBinder>(*items_);
  Open();
  EXPECT_THROW(Prepare(), rx::InvalidHandle);
  EXPECT_FALSE(source_->prepass().active());
  EXPECT_FALSE(source_->store().conversion());
  // Neither attempt got as far as opening an engine.
  EXPECT_EQ(calls_.opens, 0);
}

TEST_F(PrepassTest, APieceWhosePixelsAreCutShortIsRefusedAsOutOfRange) {
  const Photo photo(40, 30, 11);
  sw::StretchDIBitsCall call = Unscaled(photo, 10, 10);
  // The header still promises 30 rows of 120 bytes, but 1800 of the 3600 bytes remain, enough for
  // 15 rows.
  call.pixels.raw.resize(call.pixels.raw.size() / 2);
  commands_.StretchDIBits(call);
  Open();
  // Preparation already fails, before any drawing, because the analysis needs the pixels. The
  // source must be left without correction and with no piece held by the engine.
  EXPECT_THROW(Prepare(), rx::OutOfRange);
  EXPECT_FALSE(source_->prepass().active());
  EXPECT_EQ(calls_.outstanding, 0);
}

// ---- use counts ---------------------------------------------------------------------------

TEST_F(PrepassTest, EachPieceIsCorrectedOnceHoweverManyBandsItCrosses) {
  const Photo photo(40, 30, 12);
  const Photo upper = photo.Strip(0, 15), lower = photo.Strip(15, 15);
  commands_.StretchDIBits(Unscaled(upper, 20, 10));
  commands_.StretchDIBits(Unscaled(lower, 20, 25));
  Open();
  Prepare();
  const auto one = DrawOneBand();
  EXPECT_EQ(calls_.renders, 2);
  // The first drawing has dropped its corrected images, so the second has to render them again and
  // is counted on its own. In bands of three rows the upper piece, rows 10 to 24, crosses six
  // bands and is still rendered once.
  calls_.renders = 0;
  const auto many = Draw(0, 3);
  EXPECT_EQ(calls_.renders, 2);
  EXPECT_EQ(one, many);
  EXPECT_EQ(CorrectedCount(), 0);
}

TEST_F(PrepassTest, ClosingTheSourceDropsEveryUseLeftByAFailedBand) {
  const Photo photo(40, 30, 13);
  commands_.StretchDIBits(Unscaled(photo, 10, 10));
  commands_.StretchDIBits(Unscaled(photo, 10, 10));  // the same picture again
  Open();
  Prepare();
  // A band that failed after loading: its records were never unloaded.
  EXPECT_EQ(source_->LoadRecord(0), 1);
  EXPECT_EQ(source_->LoadRecord(0), 2);
  EXPECT_EQ(source_->LoadRecord(1), 1);
  // Takes record 0 from two uses to one, so its corrected image must stay, and record 1 still has
  // its own: two in all.
  source_->UnloadRecord(0);
  EXPECT_EQ(CorrectedCount(), 2);
  source_->Close();
  EXPECT_EQ(CorrectedCount(), 0);
  EXPECT_FALSE(source_->prepass().active());
  EXPECT_EQ(calls_.closes, 1);
  // Compared with each other and not with a number, so the check holds however many contexts the
  // preparation made.
  EXPECT_EQ(calls_.destroys, calls_.creates);
  // Opened and prepared again, the first load counts from one.
  source_->Open();
  Prepare();
  EXPECT_EQ(source_->LoadRecord(0), 1);
  source_->UnloadRecord(0);
  EXPECT_EQ(CorrectedCount(), 0);
}

// ---- banding ---------------------------------------------------------------------------------

struct BandCase {
  // Directions 0 and 1 cut the sheet into bands of rows, 2 and 3 into bands of columns; lines
  // counts rows or columns accordingly.
  int direction;
  int32_t lines;
};

class PrepassBandsTest : public PrepassTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(PrepassBandsTest, ManyBandsGiveTheOneBandPixels) {
  const BandCase c = GetParam();
  const Photo photo(40, 30, 14), other(20, 16, 15, true);
  const Photo upper = photo.Strip(0, 13), lower = photo.Strip(13, 17);
  commands_.PixelRect(0, 0, 95, 3, 13, 0x00FF00);
  commands_.StretchDIBits(Unscaled(upper, 5, 8));
  // 8 + 13 = 21, so the strips touch and join. The other two records stand clear of them and of
  // each other, so the sheet mixes a joined image with single ones.
  commands_.StretchDIBits(Unscaled(lower, 5, 21));
  commands_.SetDIBits(ToDevice(other, 60, 30));
  // Enlarged and mirrored: corrected piece by piece.
  sw::StretchDIBitsCall mirrored = Unscaled(other, 90, 50);
  // A negative width draws leftwards from x = 90, mirrored. The 20 x 16 picture becomes 28 x 20
  // and still fits on the sheet.
  mirrored.geometry.dst_width = -28;
  mirrored.geometry.dst_height = 20;
  commands_.StretchDIBits(mirrored);
  Open();
  Prepare();
  const bool columns = c.direction >= 2;
  // One band holds the entire sheet: 96 columns where bands are columns, 72 rows where they are
  // rows. The reference uses the same direction as the drawing it is compared with.
  const auto expected = Draw(c.direction, columns ? kSheetWidth : kSheetHeight);
  const auto got = Draw(c.direction, c.lines);
  ASSERT_EQ(got.size(), expected.size());
  // Walks the sheet by pixel so that a failure names its place: byte 1500 is pixel 500, which is x
  // 20, y 5.
  for (size_t i = 0; i < got.size(); i += 3)
    ASSERT_EQ(std::memcmp(&got[i], &expected[i], 3), 0)
        << "x " << (i / 3) % kSheetWidth << " y " << (i / 3) / kSheetWidth;
  // Two drawings without correction would also agree, so the strip must differ from what was
  // recorded.
  EXPECT_FALSE(Shows(got, upper, 5, 8));  // corrected
  EXPECT_EQ(CorrectedCount(), 0);
}

// Twelve cases. One line is the smallest band; 7 divides neither 72 nor 96, so the sheet does not
// split into equal bands; 32 divides the 96 columns but not the 72 rows.
std::vector<BandCase> BandCases() {
  std::vector<BandCase> out;
  for (int direction = 0; direction < 4; ++direction)
    for (int32_t lines : {1, 7, 32}) out.push_back(BandCase{direction, lines});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Bands, PrepassBandsTest, ::testing::ValuesIn(BandCases()), [](const auto& info) {
  return "dir" + std::to_string(info.param.direction) + "_lines" + std::to_string(info.param.lines);
});

// ---- windows of a merged image --------------------------------------------------------------

// A merged picture drawn in bands makes only a window of its corrected rows
// at a time; however small the windows and whichever way the bands go, the
// sheet is the one band's, which makes each piece's whole block at once.
struct WindowCase {
  const char* name;
  int16_t dst_height;  // of the 40 x 30 picture; negative: upside down
  bool strips;         // two strips joined, or one piece
  bool top_down;       // rows stored top-down
  int direction;
  int32_t lines;
  int32_t window_rows;
};

class PrepassWindowsTest : public PrepassTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PrepassWindowsTest, BandsDrawnFromWindowsGiveTheWholeBlocksPixels) {
  const WindowCase c = GetParam();
  const Photo photo(40, 30, 16, c.top_down);
  // Leaves room for the tallest shape: 3 + 66 = 69 of the 72 rows.
  const int16_t top = 3;
  commands_.PixelRect(0, 0, 95, 2, 13, 0x00FF00);
  int pieces = 1;
  if (c.strips) {
    // Strips placed as the picture's rows scale.
    const Photo upper = photo.Strip(0, 11), lower = photo.Strip(11, 19);
    // Divides the drawn height as the 30 rows are divided. For 66 that is 11 * 66 / 30 = 24, and
    // the lower strip takes the other 42. Giving it the remainder, not a rounded share, keeps the
    // strips touching and the total exact.
    const int16_t split = static_cast<int16_t>(11 * c.dst_height / 30);
    sw::StretchDIBitsCall a = Unscaled(upper, 6, top), b = Unscaled(lower, 6, static_cast<int16_t>(top + split));
    a.geometry.dst_height = split;
    b.geometry.dst_height = static_cast<int16_t>(c.dst_height - split);
    commands_.StretchDIBits(a);
    commands_.StretchDIBits(b);
    pieces = 2;
  } else {
    sw::StretchDIBitsCall a = Unscaled(photo, 6, top);
    a.geometry.dst_height = c.dst_height;
    // A negative height draws upwards, so the start moves to the bottom edge: for -45 it is 3 + 45
    // = 48, and the picture again covers the sheet from row 3 down.
    if (c.dst_height < 0) a.geometry.dst_y = static_cast<int16_t>(top - c.dst_height);
    commands_.StretchDIBits(a);
  }
  Open();
  Prepare();
  ASSERT_EQ(source_->prepass().images().size(), 1u);
  // Windows are made for whole images, so a shape that failed to join would test a different path
  // without notice.
  ASSERT_TRUE(source_->prepass().images()[0].whole);
  const bool columns = c.direction >= 2;
  const auto expected = Draw(c.direction, columns ? kSheetWidth : kSheetHeight);
  EXPECT_EQ(calls_.renders, pieces) << "one band: each piece's whole block at once";
  // Set only after the reference is drawn, so the reference comes from whole blocks. The render
  // count is cleared as well, to count the windowed drawing alone.
  source_->prepass().set_window_rows(c.window_rows);
  calls_.renders = 0;
  const auto got = Draw(c.direction, c.lines);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i += 3)
    ASSERT_EQ(std::memcmp(&got[i], &expected[i], 3), 0)
        << "x " << (i / 3) % kSheetWidth << " y " << (i / 3) / kSheetWidth;
  EXPECT_FALSE(Shows(got, photo, 6, top)) << "corrected";
  // Bands across the rows, fewer than the picture's, make several windows.
  const int32_t h = c.dst_height < 0 ? -c.dst_height : c.dst_height;
  // With bands under half the drawn height, one window per piece cannot serve the drawing. The
  // picture reduced to 17 rows gives a limit of 8, so bands of 1 and 5 lines are checked and 16
  // are not. Column bands are left out, as each runs through all the picture's rows.
  if (!columns && c.lines < h / 2) {
    EXPECT_GT(calls_.renders, pieces);
  }
  EXPECT_EQ(CorrectedCount(), 0);
  EXPECT_EQ(calls_.outstanding, 0);
}

// 6 shapes, 4 directions, 3 band sizes and 2 window sizes make 144 cases. The upside-down shapes
// are single pieces, since the strips in the test are placed downwards from the top.
std::vector<WindowCase> WindowCases() {
  std::vector<WindowCase> out;
  const struct {
    const char* name;
    int16_t height;
    bool strips, top_down;
  } shapes[] = {{"unscaled", 30, true, false},     {"enlarged", 66, true, false},
                {"reduced", 17, true, false},      {"top_down_enlarged", 51, true, true},
                {"upside_down", -45, false, false}, {"top_down_upside_down", -37, false, true}};
  for (const auto& shape : shapes)
    for (int direction = 0; direction < 4; ++direction)
      for (int32_t lines : {1, 5, 16})
        for (int32_t rows : {1, 4})
          out.push_back(WindowCase{shape.name, shape.height, shape.strips, shape.top_down, direction, lines, rows});
  return out;
}

// Test names must be unique within a suite, so the name takes in each value that BandCases-style
// loops vary: shape, direction, lines and window rows.
INSTANTIATE_TEST_SUITE_P(Windows, PrepassWindowsTest, ::testing::ValuesIn(WindowCases()), [](const auto& info) {
  const WindowCase& c = info.param;
  return std::string(c.name) + "_dir" + std::to_string(c.direction) + "_lines" + std::to_string(c.lines) +
         "_rows" + std::to_string(c.window_rows);
});

}  // namespace
}  // namespace tessaril
