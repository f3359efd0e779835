// Print and bitmap documents through the exports, with the properties and
// raster-output stand-ins answering the sheet's options and recording every
// band, the progress host recording every progress call, and the spool
// channel stand-in capturing the document.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "channel_store.h"
#include "draw_command_writer.h"
#include "engine_fixture.h"
#include "print_document.h"
#include "status.h"

namespace tessaril::testing {
namespace {

namespace sw = spoolwriter;

// Windows ternary raster operations that use neither a pattern nor a source. Blackness and
// whiteness overwrite, while inversion depends on what is already there and so reveals a record
// that is drawn twice or left out.
constexpr uint32_t kBlackness = 0x00000042;
constexpr uint32_t kWhiteness = 0x00FF0062;
constexpr uint32_t kDstInvert = 0x00550009;

sw::PatBltCall Blt(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t rop = kBlackness) {
  sw::PatBltCall c;
  c.x = x, c.y = y, c.width = w, c.height = h, c.rop3 = rop;
  return c;
}

// RECT has no comparison of its own. EXPECT_EQ would not find this one either, since RECT belongs
// to the global namespace and this operator does not, so the tests write EXPECT_TRUE(a == b) and
// print with Text.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Runs a test's function inside the raster stand-in's BandOut.
void OnBandOut(void* arg, int call) { (*static_cast<std::function<void(int)>*>(arg))(call); }

// A 1000 x 400 sheet at 360 dpi with one placement covering it.
class Documents : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // looked for here before its state is used.
    if (HasFatalFailure()) return;
    FakeQuillent& q = state_.quillent;
    q.serve_sheet = true;
    q.own_placements = true;
    q.placement_count = 1;
    SetPlacement(0, 0, 0);
    job_ = CreateJob();
    ASSERT_NE(job_, nullptr);
  }
  void TearDown() override {
    // Closes each source that Open recorded. A test that closes one itself must take it out of
    // sources_, or it would be closed twice.
    for (HREPLAYSOURCE s : sources_) ReplayCloseJournal(s);
    if (job_) ReplayCloseJob(job_);
    // The hook's argument points at on_band_, a member of this fixture, so the hook is taken off
    // before the base class tears down.
    state_.brostain.on_band_out = nullptr;
    EngineFixture::TearDown();
  }
  // Entry i: the page's origin on the sheet, the whole sheet as its clip.
  void SetPlacement(int i, int32_t x, int32_t y) {
    int32_t* words = state_.quillent.placements[i];
    // Words 1 and 2 are the origin; words 3 to 6 are the clip as left, top, right and bottom.
    words[1] = x, words[2] = y;
    words[3] = 0, words[4] = 0, words[5] = 1000, words[6] = 400;
  }
  HREPLAYSOURCE Open(const sw::DrawCommandWriter& sheet) {
    // The number of sources opened so far goes into the file name, so two sheets of one test do
    // not overwrite each other.
    const std::string path = folder_->PathOf("sheet" + std::to_string(sources_.size()) + ".dcf");
    sheet.Save(path);
    HREPLAYSOURCE source = ReplayOpenJournal(job_, path.c_str());
    EXPECT_NE(source, nullptr);
    sources_.push_back(source);
    return source;
  }
  // A sheet with a record in the top band and one in the bottom band of
  // 160-line bands.
  HREPLAYSOURCE TwoRecordSheet() {
    sw::DrawCommandWriter sheet;
    sheet.PatBlt(Blt(100, 10, 50, 20));
    sheet.PatBlt(Blt(800, 350, 10, 10));
    sheet.End();
    return Open(sheet);
  }
  bool CreatePrint(uint32_t flags = 0) {
    const ReplayDocInfo info{sizeof(ReplayDocInfo), "Sheet", nullptr, "RAW", flags};
    return ReplayCreateDoc(job_, &properties_, kReplayPrintDocument, &info, nullptr) == 1;
  }
  void OnBand(std::function<void(int)> f) {
    on_band_ = std::move(f);
    state_.brostain.on_band_out = &OnBandOut;
    state_.brostain.on_band_out_arg = &on_band_;
  }
  // Looks behind the opaque handle at the job's own document, which is null when none could be
  // created or after it was closed.
  ReplayDocument* document() const { return static_cast<ReplayJob*>(job_)->document(); }
  // Copies the calls logged so far. Tests set the logged count to 0 just before a draw, so that
  // index 0 is the draw's first call.
  std::vector<FakeProgress::Call> Progress() const {
    return std::vector<FakeProgress::Call>(state_.progress.log, state_.progress.log + state_.progress.logged);
  }

  // Only its address is used, as the handle of the properties.
  int properties_ = 0;
  HREPLAYJOB job_ = nullptr;
  std::vector<HREPLAYSOURCE> sources_;
  std::function<void(int)> on_band_;
};

struct DirectionCase {
  const char* name;
  int32_t quarter_turn;
  int32_t flip;
  // In the order in which they are drawn, in sheet coordinates.
  RECT bands[3];
  // Relative to the band's own corner and not to the sheet.
  RECT inked[3];
  // The same for each band of a case, even a narrower one: (1000 + 1) * 3 = 3003 is padded to
  // 3004, and (352 + 1) * 3 = 1059 to 1060.
  int32_t stride;
};

void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class PrintDirections : public Documents, public ::testing::WithParamInterface<DirectionCase> {};

// Colour bands of a 1000-pixel wide sheet: 160 lines ((0x80000 - 500 -
// 0x20000 - 1) / 3000 + 1 = 131, rounded up to 32); of a 400-pixel high
// sheet under a quarter turn: 352 columns ((0x80000 - 1400 - 0x20000 - 1) /
// 1200 + 1 = 327, rounded up). Rows of the band buffer are one pixel wider
// than the band, 3 bytes a pixel, padded to 4.
TEST_P(PrintDirections, BandsComeInTheirOrderWithProgressBeforeEach) {
  const DirectionCase& c = GetParam();
  state_.quillent.quarter_turn = c.quarter_turn;
  state_.quillent.flip = c.flip;
  // Two bytes for the page start and two for each band make the progress counts 0, 2, 4, 6 and 8
  // below, and the captured document "ppbbbbbb".
  state_.brostain.page_send = "pp";
  state_.brostain.band_send = "bb";
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint()) << ReplayGetLastStatus(engine_);
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1) << ReplayGetLastStatus(engine_);
  // Drops what was logged before the draw, so that the list below can be compared from its first
  // entry.
  state_.progress.logged = 0;
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1) << ReplayGetLastStatus(engine_);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);

  // Must hold before the loop, which reads three entries of the log.
  ASSERT_EQ(state_.brostain.band_logged, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FakeBrostain::BandCall& b = state_.brostain.band_calls[i];
    EXPECT_TRUE(b.band == c.bands[i]) << Text(b.band);
    EXPECT_TRUE(b.inked == c.inked[i]) << Text(b.inked);
    EXPECT_EQ(b.stride1, c.stride);
    EXPECT_TRUE(b.bits1);
    EXPECT_FALSE(b.plane2) << "a colour band has no tag plane";
  }
  // Start, before each band (the page's bytes so far), after the loop, last.
  const std::vector<FakeProgress::Call> expected = {{{0, 1}, {0, 3}, 0}, {{0, 1}, {0, 3}, 2}, {{0, 1}, {1, 3}, 4},
                                                    {{0, 1}, {2, 3}, 6}, {{0, 1}, {3, 3}, 8}, {{1, 1}, {0, 3}, 8}};
  const auto progress = Progress();
  ASSERT_EQ(progress.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(progress[k].sheet[0], expected[k].sheet[0]);
    EXPECT_EQ(progress[k].sheet[1], expected[k].sheet[1]);
    EXPECT_EQ(progress[k].band[0], expected[k].band[0]);
    EXPECT_EQ(progress[k].band[1], expected[k].band[1]);
    EXPECT_EQ(progress[k].bytes, expected[k].bytes);
  }
  ASSERT_EQ(state_.brostain.ends_logged, 1);
  EXPECT_EQ(uint32_t{state_.brostain.ends[0].abort}, 0u);
  EXPECT_EQ(ReplayPostDrawSheet(job_), 1);
  EXPECT_EQ(ReplayCloseDoc(job_), 1);
  // Read after the document is closed, so the capture is complete. The order of its bytes shows
  // that the page start went out before the bands.
  const auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 1u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(hadrumel::ReadDocumentBytes(docs[0], &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ppbbbbbb");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintDirections,
    ::testing::Values(
        DirectionCase{"TopDown",
                      0,
                      0,
                      {{0, 0, 1000, 160}, {0, 160, 1000, 320}, {0, 320, 1000, 400}},
                      {{100, 10, 150, 30}, {0, 0, 0, 0}, {800, 30, 810, 40}},
                      3004},
        // Bit 1 of the flip code reverses the order: the bottom strip first.
        DirectionCase{"BottomUp",
                      0,
                      2,
                      {{0, 320, 1000, 400}, {0, 160, 1000, 320}, {0, 0, 1000, 160}},
                      {{800, 30, 810, 40}, {0, 0, 0, 0}, {100, 10, 150, 30}},
                      3004},
        // A quarter turn with the reversed order: right to left.
        DirectionCase{"RightToLeft",
                      1,
                      3,
                      {{704, 0, 1000, 400}, {352, 0, 704, 400}, {0, 0, 352, 400}},
                      {{96, 350, 106, 360}, {0, 0, 0, 0}, {100, 10, 150, 30}},
                      1060}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Documents, AStopDuringTheLastBandAbortsThePageAndReturnsZero) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  OnBand([&](int call) {
    // Call numbers start at 0, so this is the third and last band. No band is left to skip, and
    // the draw must still notice the stop after its loop.
    if (call == 2) ReplaySetJob(job_, kReplayJobStop);
  });
  state_.progress.logged = 0;
  // An arbitrary status set beforehand. Reading OK afterwards shows that the draw cleared it and
  // that a stop is not reported as an error.
  SetThreadStatus(77);
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
  EXPECT_EQ(state_.brostain.band_logged, 3);
  ASSERT_EQ(state_.brostain.ends_logged, 1);
  EXPECT_EQ(uint32_t{state_.brostain.ends[0].abort}, 1u);
  const auto progress = Progress();
  // Start, one before each of three bands, one after the loop and the last one: a stopped page
  // still sends the closing calls.
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress[4].band[0], 3) << "all three bands were done";
  EXPECT_EQ(progress[5].sheet[0], 1);
  // The next sheet runs again.
  OnBand([](int) {});
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  // The log of page ends goes on across draws, so the second page is entry 1.
  EXPECT_EQ(uint32_t{state_.brostain.ends[1].abort}, 0u);
}

TEST_F(Documents, AStopBetweenBandsLeavesTheRestUndrawn) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  OnBand([&](int call) {
    // The stop arrives while band 0 is being output. That band is finished, the progress call for
    // band 1 still comes, and only then does the loop see the stop, which is why five calls are
    // expected below.
    if (call == 0) ReplaySetJob(job_, kReplayJobStop);
  });
  state_.progress.logged = 0;
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  EXPECT_EQ(state_.brostain.band_logged, 1);
  EXPECT_EQ(uint32_t{state_.brostain.ends[0].abort}, 1u);
  const auto progress = Progress();
  ASSERT_EQ(progress.size(), 5u) << "start, bands 0 and 1, after, last";
  // The call after the loop reports the bands really done, one of three.
  EXPECT_EQ(progress[3].band[0], 1);
}

TEST_F(Documents, APauseFromAnotherThreadHoldsTheNextBandUntilResumed) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  // Atomic because the second thread writes it while the hook reads it.
  std::atomic<bool> resumed{false};
  bool resumed_before_band_1 = false;
  std::thread other;
  OnBand([&](int call) {
    if (call == 0) {
      // The pause comes before the thread starts. In the other order the resume could arrive first
      // and leave the loop waiting for good.
      ReplaySetJob(job_, kReplayJobPause);
      other = std::thread([&] {
        // Gives the loop time to reach the pause. Without the wait the resume could come before
        // band 1 was due, and the test would pass without any holding.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set before the resume call, so if the pause holds, band 1 cannot run while this is still
        // false.
        resumed = true;
        ReplaySetJob(job_, kReplayJobResume);
      });
    }
    if (call == 1) resumed_before_band_1 = resumed.load();
  });
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  // A std::thread destroyed while joinable ends the program, and its lambda refers to locals of
  // this test.
  other.join();
  EXPECT_TRUE(resumed_before_band_1);
  EXPECT_EQ(state_.brostain.band_logged, 3);
  EXPECT_EQ(uint32_t{state_.brostain.ends[0].abort}, 0u);
}

TEST_F(Documents, AStopWhilePausedWakesTheLoopWhichAborts) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  std::thread other;
  OnBand([&](int call) {
    if (call != 0) return;
    ReplaySetJob(job_, kReplayJobPause);
    other = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // No resume follows, so the stop itself must wake the waiting loop. If it only set a flag,
      // the draw below would not return.
      ReplaySetJob(job_, kReplayJobStop);
    });
  });
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  other.join();
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
  EXPECT_EQ(state_.brostain.band_logged, 1);
  EXPECT_EQ(uint32_t{state_.brostain.ends[0].abort}, 1u);
}

TEST_F(Documents, TwoSourcesUseThePlacementsFromTheSelectedIndex) {
  FakeQuillent& q = state_.quillent;
  q.placement_count = 4;
  SetPlacement(0, 0, 5000);  // off the sheet: nothing of a source placed there is drawn
  SetPlacement(1, 0, 5000);
  SetPlacement(2, 0, 0);
  SetPlacement(3, 0, 200);
  sw::DrawCommandWriter sheet;
  sheet.PatBlt(Blt(100, 10, 50, 20));
  sheet.End();
  HREPLAYSOURCE sources[] = {Open(sheet), Open(sheet)};
  ASSERT_TRUE(CreatePrint());
  // Index 3 with two sources needs entries 3 and 4, but the four placements end at entry 3, so the
  // sheet is refused before anything is drawn.
  const SheetSelect bad{12, 1, 3};
  EXPECT_EQ(ReplayPreDrawSheet(job_, sources, 2, &bad), 0) << "placements 3 and 4 of four";
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  const SheetSelect select{12, 1, 2};
  ASSERT_EQ(ReplayPreDrawSheet(job_, sources, 2, &select), 1);
  // Source k uses entry index + k, here 2 and 3. Two overlays are in use, although the placement
  // list holds all four entries.
  EXPECT_EQ(document()->placement_index(), 2u);
  EXPECT_EQ(document()->overlay_count(), 2u);
  ASSERT_EQ(document()->overlay_placements().size(), 4u);
  EXPECT_EQ(document()->overlay_placements()[3].right, 1000) << "overlays cover the printable size";
  EXPECT_EQ(document()->overlay_placements()[3].bottom, 400);
  ASSERT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  ASSERT_EQ(state_.brostain.band_logged, 3);
  EXPECT_TRUE(state_.brostain.band_calls[0].inked == (RECT{100, 10, 150, 30})) << "source 0 at placement 2";
  EXPECT_TRUE(state_.brostain.band_calls[1].inked == (RECT{100, 50, 150, 70})) << "source 1 at placement 3";
  EXPECT_TRUE(state_.brostain.band_calls[2].inked == (RECT{0, 0, 0, 0}));
  ASSERT_EQ(ReplayPostDrawSheet(job_), 1);
  // Finishing the sheet lets go of its overlays, and the same sources can then be prepared again
  // with another index.
  EXPECT_EQ(document()->overlay_count(), 0u);
  // Without bit 0 the index is 0, whatever the word says.
  const SheetSelect unflagged{12, 0, 2};
  ASSERT_EQ(ReplayPreDrawSheet(job_, sources, 2, &unflagged), 1);
  EXPECT_EQ(document()->placement_index(), 0u);
  // Restarts the log, so that the loop below reads the bands of this draw and not those of the
  // first.
  state_.brostain.band_logged = 0;
  ASSERT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(state_.brostain.band_calls[i].inked == (RECT{0, 0, 0, 0})) << i;
}

// The overlay of source k reads placement entry (index + k): the frame of
// entry 2 for the first source, of entry 3 for the second.
TEST_F(Documents, EachOverlayDrawsTheFrameOfItsSourcesEntry) {
  FakeQuillent& q = state_.quillent;
  q.placement_count = 4;
  for (int i = 0; i < 4; ++i) SetPlacement(i, 0, 0);
  auto frame = [&](int i, int32_t left, int32_t top) {
    // Byte 28 is word 7 and byte 44 is word 11, as the entry is indexed in 4-byte words.
    int32_t* words = q.placements[i];  // frame at byte 28, edge styles at 44
    words[7] = left, words[8] = top, words[9] = left + 10, words[10] = top + 10;
    words[11] = 1;  // its left side, solid
  };
  // A decoy. If the overlays started one entry too early, ink at column 60 would widen the
  // rectangle checked below.
  frame(1, 60, 60);
  frame(2, 10, 10);
  frame(3, 30, 20);
  sw::DrawCommandWriter sheet;
  sheet.End();
  HREPLAYSOURCE sources[] = {Open(sheet), Open(sheet)};
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 1, 2};
  ASSERT_EQ(ReplayPreDrawSheet(job_, sources, 2, &select), 1);
  ASSERT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  // The sheets are empty, so the ink comes from the frames alone. The two one-pixel lines together
  // span columns 10 to 30 and rows 10 to 29, and the right and bottom edges are exclusive.
  ASSERT_GT(state_.brostain.band_logged, 0);
  // Column 10, rows 10-19, and column 30, rows 20-29.
  EXPECT_TRUE(state_.brostain.band_calls[0].inked == (RECT{10, 10, 31, 30}));
}

TEST_F(Documents, ATaggedBandCarriesItsTagPlane) {
  // With this band type the call carries a second plane beside the pixels, which the colour bands
  // above must not have.
  state_.quillent.band_type = 257;
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  ASSERT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  ASSERT_GT(state_.brostain.band_logged, 0);
  EXPECT_TRUE(state_.brostain.band_calls[0].plane2);
  EXPECT_EQ(state_.brostain.band_calls[0].stride2, 1004) << "one byte a pixel, 1001 pixels, padded";
}

TEST_F(Documents, UnknownBandTypesAndMissingGeometryMakeNoDocument) {
  state_.quillent.band_type = 3;
  EXPECT_FALSE(CreatePrint());
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  EXPECT_EQ(document(), nullptr);
  // Back to a type that is accepted, so the second refusal can come only from the geometry.
  state_.quillent.band_type = 1;
  state_.quillent.fail_geometry = true;
  EXPECT_FALSE(CreatePrint());
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  EXPECT_EQ(document(), nullptr);
  EXPECT_TRUE(hadrumel::ReadChannelDocuments(kPrinter).empty()) << "the channel is not opened before the set-up";
}

TEST_F(Documents, APageWhoseEndCannotBeWrittenIsNotReportedAsPrinted) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  // Set after the sheet is prepared. The bands themselves succeed, and the failed page end alone
  // must turn the result into 0.
  state_.brostain.terminate_result = -15;
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
}

TEST_F(Documents, ABandFailureAbortsThePageAndKeepsItsStatus) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  state_.brostain.band_out_result = -10;
  state_.brostain.terminate_result = -15;  // the abort fails as well
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  // The failing call is logged too, so a count of 1 means that no further band was tried. The page
  // is still ended once, as aborted.
  EXPECT_EQ(state_.brostain.band_logged, 1);
  ASSERT_EQ(state_.brostain.ends_logged, 1);
  EXPECT_EQ(uint32_t{state_.brostain.ends[0].abort}, 1u);
}

TEST_F(Documents, AFailedChannelEndIsReportedByCloseDoc) {
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 4, ERROR_WRITE_FAULT), ERROR_SUCCESS);
  ASSERT_TRUE(CreatePrint());
  // Cleared first, so that the status read below must come from closing the document.
  SetThreadStatus(kStatusOk);
  EXPECT_EQ(ReplayCloseDoc(job_), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  EXPECT_EQ(document(), nullptr) << "the document goes all the same";
  // The raster job is ended even though the channel reports a failure; an early return would leave
  // it open.
  EXPECT_EQ(state_.brostain.destroy_calls, 1);
  const auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended) << "closing the channel ended it";
  hadrumel::RemoveChannelPrinter(kPrinter);
  // A lost job end likewise.
  ASSERT_TRUE(CreatePrint());
  // Here the channel works and ending the raster job fails, which must make the close return 0 as
  // well.
  state_.brostain.destroy_result = -15;
  EXPECT_EQ(ReplayCloseDoc(job_), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
}

TEST_F(Documents, AFailedResetLeavesADocumentThatClosesSafely) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  EXPECT_EQ(ReplayResetDoc(job_, &properties_), 1);
  EXPECT_EQ(state_.brostain.reset_calls, 1);
  // Stays set to the end of the test, so the later reset fails for the same reason.
  state_.quillent.fail_geometry = true;
  EXPECT_EQ(ReplayResetDoc(job_, &properties_), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  const SheetSelect select{12, 0, 0};
  // After the failed reset the document still exists, but preparing and drawing return 0. Closing
  // still works and returns 1.
  EXPECT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 0);
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  EXPECT_EQ(ReplayResetDoc(job_, &properties_), 0);
  EXPECT_EQ(ReplayCloseDoc(job_), 1);
  // Whichever of the reset and the close ends the raster job, the other must not end it again.
  EXPECT_EQ(state_.brostain.destroy_calls, 1) << "the raster job was ended once";
  const auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended);
}

TEST_F(Documents, ClosingASourceOfAPreparedSheetEndsTheSheetFirst) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreatePrint());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  EXPECT_EQ(ReplayCloseJournal(source), 1);
  // The handle is already closed, and TearDown would otherwise close it a second time.
  sources_.clear();
  EXPECT_EQ(document()->overlay_count(), 0u);
  // The sheet now has no sources: it is drawn blank.
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  ASSERT_EQ(state_.brostain.band_logged, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(state_.brostain.band_calls[i].inked == (RECT{0, 0, 0, 0})) << i;
}

// Bitmap documents: 32-line bands.
class BitmapDocuments : public Documents {
 protected:
  bool CreateBitmap(uint16_t resolution = 360) {
    const BitmapDocSize size{8, 0, resolution};
    // Starts from an empty target with only its size filled in, so the values a test reads
    // afterwards were written by the call.
    target_ = BitmapDocTarget{};
    target_.size = 24;
    return ReplayCreateDoc(job_, &properties_, kReplayBitmapDocument, &size, &target_) == 1;
  }
  // Draws the window into a bitmap of its size, first filled with 0x77.
  std::vector<uint8_t> Draw(RECT window, int& result) {
    const int32_t w = window.right - window.left, h = window.bottom - window.top;
    // Rows are padded to 4 bytes: 25 pixels make 75 bytes, stored as 76. The value 0x77 is neither
    // black nor white, so bytes the draw left alone can be told apart.
    std::vector<uint8_t> bits(static_cast<size_t>((w * 3 + 3) & ~3) * h, 0x77);
    // The last two members are the columns and rows at the right and bottom that must not be used,
    // none here.
    const BitmapDrawTarget target{40, 0, w, h, window.left, window.top, window.right, window.bottom, 0, 0};
    result = ReplayDrawSheet(job_, &target, bits.data());
    return bits;
  }
  BitmapDocTarget target_{};
};

TEST_F(BitmapDocuments, TheTargetIsFilledFromTheGeometry) {
  // Half of the sheet's 360 dpi. The distance to the last pixel is scaled and 1 is added: 999
  // gives 500 and a width of 501, 399 gives 200 and a height of 201. Six bands of 32 lines cover
  // 192, so a seventh is needed.
  ASSERT_TRUE(CreateBitmap(180)) << ReplayGetLastStatus(engine_);
  EXPECT_EQ(int32_t{target_.printable_width}, 1000);
  EXPECT_EQ(int32_t{target_.printable_height}, 400);
  EXPECT_EQ(uint16_t{target_.journal_x_resolution}, 360);
  // MulDiv rounds halves away from zero: 999 / 2 = 499.5 -> 500, 399 / 2 -> 200.
  EXPECT_EQ(int32_t{target_.bitmap_width}, 501);
  EXPECT_EQ(int32_t{target_.bitmap_height}, 201);
  EXPECT_EQ(uint16_t{target_.resolution}, 180);
  ASSERT_NE(document()->planner(), nullptr);
  EXPECT_EQ(document()->planner()->BandCount(), 7) << "201 lines in bands of 32";
}

TEST_F(BitmapDocuments, AWindowInsideOneBandDrawsOnlyThere) {
  sw::DrawCommandWriter sheet;
  sheet.PatBlt(Blt(10, 35, 10, 10));
  sheet.End();
  HREPLAYSOURCE source = Open(sheet);
  ASSERT_TRUE(CreateBitmap());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  state_.progress.logged = 0;
  int result = -1;
  // Rows 40-49 lie in band 1 (rows 32-63).
  const std::vector<uint8_t> bits = Draw(RECT{5, 40, 30, 50}, result);
  EXPECT_EQ(result, 1);
  const size_t stride = 76;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 25; ++x) {
      // The record covers columns 10 to 19 and rows 35 to 44 of the sheet. With the window
      // starting at (5, 40), that is columns 5 to 14 and rows 0 to 4 of the bitmap.
      const bool black = y < 5 && x >= 5 && x < 15;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(bits[y * stride + x * 3 + k], black ? 0x00 : 0xFF) << x << "," << y;
    }
    EXPECT_EQ(bits[y * stride + 75], 0x77) << "the row's padding is the caller's";
  }
  // 13 bands; no printer data, so every byte count is 0.
  const auto progress = Progress();
  // Start, 13 bands, after the loop and last. 400 lines make 12.5 bands, so 13, and each is
  // reported although the window touches only one.
  ASSERT_EQ(progress.size(), 16u);
  for (const auto& p : progress) EXPECT_EQ(p.bytes, 0);
  EXPECT_EQ(progress[14].band[0], 13);
  EXPECT_EQ(progress[15].sheet[0], 1);
}

class BitmapMirroring : public BitmapDocuments, public ::testing::WithParamInterface<int> {};

// Flip codes 1 and 2 mirror each row; 0 and 3 do not.
TEST_P(BitmapMirroring, FlipCodesOneAndTwoReverseEachRow) {
  const int flip = GetParam();
  const bool mirrored = flip == 1 || flip == 2;
  state_.quillent.flip = flip;
  sw::DrawCommandWriter sheet;
  sheet.PatBlt(Blt(10, 35, 10, 10));
  sheet.End();
  HREPLAYSOURCE source = Open(sheet);
  ASSERT_TRUE(CreateBitmap());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  int result = -1;
  const std::vector<uint8_t> bits = Draw(RECT{5, 40, 30, 50}, result);
  EXPECT_EQ(result, 1);
  // Mirroring sends column x to 24 - x, so columns 5 to 14 land on 10 to 19. The ranges differ, so
  // a missing or an unwanted mirroring both fail.
  for (int x = 0; x < 25; ++x) {
    // Columns 5-14 of the window, reversed within its 25 when mirrored.
    const bool black = mirrored ? x >= 10 && x < 20 : x >= 5 && x < 15;
    // Looks at the first byte of each pixel in the window's top row, sheet row 40, which the
    // record crosses.
    EXPECT_EQ(bits[x * 3], black ? 0x00 : 0xFF) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Flips, BitmapMirroring, ::testing::Values(0, 1, 2, 3));

// The whole sheet drawn in one window and in two windows that cut a band
// in the middle give the same pixels.
TEST_F(BitmapDocuments, TwoWindowsGiveThePixelsOfOne) {
  sw::DrawCommandWriter sheet;
  sheet.PatBlt(Blt(0, 0, 1000, 400, kBlackness));
  sheet.PatBlt(Blt(20, 30, 300, 250, kWhiteness));
  sheet.PatBlt(Blt(100, 190, 600, 20, kDstInvert));
  sheet.PatBlt(Blt(5, 201, 990, 1, kDstInvert));
  sheet.End();
  HREPLAYSOURCE source = Open(sheet);
  ASSERT_TRUE(CreateBitmap());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  int result = 0;
  const std::vector<uint8_t> whole = Draw(RECT{0, 0, 1000, 400}, result);
  ASSERT_EQ(result, 1);
  const std::vector<uint8_t> top = Draw(RECT{0, 0, 1000, 200}, result);
  ASSERT_EQ(result, 1);
  const std::vector<uint8_t> bottom = Draw(RECT{0, 200, 1000, 400}, result);
  ASSERT_EQ(result, 1);
  std::vector<uint8_t> joined = top;
  // Simple joining works because both windows have the full width, and 1000 * 3 = 3000 bytes need
  // no padding.
  joined.insert(joined.end(), bottom.begin(), bottom.end());
  ASSERT_EQ(joined.size(), whole.size());
  EXPECT_TRUE(joined == whole);
  const size_t stride = 3000;
  EXPECT_EQ(whole[195 * stride + 150 * 3], 0x00) << "white inverted";
  EXPECT_EQ(whole[195 * stride + 500 * 3], 0xFF) << "black inverted";
  EXPECT_EQ(whole[201 * stride + 500 * 3], 0x00) << "inverted twice";
}

TEST_F(BitmapDocuments, TheWindowIsCutToTheUsableBitmapAndBadTargetsAreRefused) {
  HREPLAYSOURCE source = TwoRecordSheet();
  ASSERT_TRUE(CreateBitmap());
  const SheetSelect select{12, 0, 0};
  ASSERT_EQ(ReplayPreDrawSheet(job_, &source, 1, &select), 1);
  // A window past the bitmap's usable part is cut to it.
  std::vector<uint8_t> bits(static_cast<size_t>(32) * 4, 0x77);
  // The window asks for the whole sheet, but the bitmap is 10 by 4 with 2 columns and 1 row not to
  // be used, so 8 by 3 pixels are drawn.
  BitmapDrawTarget target{40, 0, 10, 4, 0, 0, 1000, 400, 2, 1};
  EXPECT_EQ(ReplayDrawSheet(job_, &target, bits.data()), 1);
  EXPECT_EQ(bits[3 * 32 + 0], 0x77) << "rows not to be used are left alone";
  EXPECT_EQ(bits[0 * 32 + 8 * 3], 0x77) << "columns not to be used are left alone";
  EXPECT_EQ(bits[0], 0xFF);
  // A bitmap document needs the target, so leaving it out is an invalid argument, while the print
  // documents above draw with null for both pointers.
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, bits.data()), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  // One less than the 40 accepted above: a target that states too small a size is refused.
  target.size = 39;
  EXPECT_EQ(ReplayDrawSheet(job_, &target, bits.data()), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
}

}  // namespace
}  // namespace tessaril::testing
