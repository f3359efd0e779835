// The built module through its ordinals: argument checks, the order of calls,
// failures of every part, and pages through the recording colour library
// (exact dot positions) and through the real colour library (densities).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "modules/colour_recorder.h"
#include "raster_fixture.h"
#ifdef HAVE_PNG
#include <cstdio>

#include "printer_data_png.h"
#endif

namespace brostain::testing {
namespace {

const PageEndRecord kEnd{1, 0};
const PageEndRecord kAbort{1, 1};

class Job : public RasterFixture {};

TEST_F(Job, EveryExportRefusesANullJob) {
  const JobRecord j = ColourJobRecord(64, 32);
  const PageRecord p = ColourPageRecord();
  EXPECT_EQ(init_job(nullptr, &j, &set_), -5);
  RasterJob* none = nullptr;
  EXPECT_EQ(reset_job(&none, &j, &set_), -5);
  EXPECT_EQ(reset_job(nullptr, &j, &set_), -5);
  EXPECT_EQ(init_page(nullptr, &p), -5);
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(band_out(nullptr, &r, nullptr, nullptr, &r, 0), -5);
  EXPECT_EQ(terminate_page(nullptr), -5);
  EXPECT_EQ(terminate_page_ex(nullptr, &kEnd), -5);
  EXPECT_EQ(destroy_job(nullptr), -5);
  EXPECT_TRUE(cap_.chunks.empty());
  // Missing records are a failed build, and the handle is cleared.
  RasterJob* job = reinterpret_cast<RasterJob*>(&job);
  EXPECT_EQ(init_job(&job, nullptr, &set_), -10);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(init_job(&job, &j, nullptr), -10);
  EXPECT_EQ(job, nullptr);
}

TEST_F(Job, CallsOutOfOrder) {
  const JobRecord j = ColourJobRecord(64, 32);
  const PageRecord p = ColourPageRecord();
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  RECT r{0, 0, 64, 16};
  Band band(64, 16);
  BandPlane plane = band.Plane();
  EXPECT_EQ(terminate_page(job), -2);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), -2);
  EXPECT_EQ(band_out(job, &r, &plane, nullptr, &r, 0), -2);
  ASSERT_EQ(init_page(job, &p), 0);
  EXPECT_EQ(init_page(job, &p), -2);
  EXPECT_EQ(init_page(job, nullptr), -10);
  EXPECT_EQ(band_out(job, &r, nullptr, nullptr, &r, 0), -10) << "no colour plane";
  // A failed call does not stick to the next good one.
  EXPECT_EQ(band_out(job, &r, &plane, nullptr, &r, 0), 0);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), 0);
  EXPECT_EQ(terminate_page(job), -2);
  EXPECT_EQ(destroy_job(job), 0);
}

TEST_F(Job, ResetWritesAJobStartButNoJobEnd) {
  JobRecord j = ColourJobRecord(64, 32);
  j.job_flags = 0x2;  // framed
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  EXPECT_EQ(Decode(true).controls, (std::vector<int>{9, 10}));
  EXPECT_EQ(reset_job(&job, &j, &set_), 0);
  EXPECT_EQ(Decode(true).controls, (std::vector<int>{9, 10, 9, 10}));
  const PageRecord p = ColourPageRecord();
  ASSERT_EQ(init_page(job, &p), 0);
  ASSERT_EQ(terminate_page_ex(job, &kEnd), 0);
  EXPECT_EQ(destroy_job(job), 0);
  const auto d = Decode(true);
  EXPECT_EQ(d.controls, (std::vector<int>{9, 10, 9, 10, 3, 4, 1, 2}));
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].calls, (std::vector<std::string>{"open", "final 32", "close"}));
}

TEST_F(Job, ContinuousPage) {
  JobRecord j = ColourJobRecord(64, 32);
  j.job_flags = 0x3;  // continuous, framed
  const PageRecord p = ColourPageRecord();
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  ASSERT_EQ(init_page(job, &p), 0);
  const size_t before = cap_.All().size();
  EXPECT_EQ(init_page(job, &p), 0);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), 0);
  EXPECT_EQ(terminate_page(job), 0);
  EXPECT_EQ(reset_job(&job, &j, &set_), 0);
  EXPECT_EQ(cap_.All().size(), before) << "no effect while the page goes on";
  EXPECT_EQ(destroy_job(job), 0);
  const auto d = Decode(true);
  // The page ends inside the job's end: page end, then job end.
  EXPECT_EQ(d.controls, (std::vector<int>{9, 10, 3, 4, 1, 2}));
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_TRUE(d.pages[0].closed);
}

TEST_F(Job, APageNobodyEndedSendsNothingAfterTheJobEnd) {
  JobRecord j = ColourJobRecord(64, 32);
  j.job_flags = 0x2;  // framed
  const PageRecord p = ColourPageRecord();
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  ASSERT_EQ(init_page(job, &p), 0);
  EXPECT_EQ(destroy_job(job), 0);
  // The engine's open record went out with the job end's flush; its page
  // is never closed.
  const auto d = Decode(true, "page never closed");
  EXPECT_EQ(d.controls, (std::vector<int>{9, 10, 1, 2}));
  // The job end is the last thing sent: no final call or close of the
  // engine's page after it.
  ASSERT_FALSE(cap_.chunks.empty());
  EXPECT_EQ(cap_.chunks.back(), (Bytes{0x00, 0x00, 0x02, 0x00}));
}

TEST_F(Job, FailedBuildsLeaveNothing) {
  const JobRecord j = ColourJobRecord(64, 32);
  const struct {
    const char* name;
    const char* colour;
    const char* engine;
  } cases[] = {{"NoEngine", "MORDAVIN.DLL", "NoSuchEngine.DLL"},
               {"EngineWithout509", "MORDAVIN.DLL", "TestEngineNo509.DLL"},
               {"NoColour", "NoSuchColour.DLL", "OV650RE.DLL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LibrarySet s = set_;
    s.colour_library = c.colour, s.raster_engine = c.engine;
    RasterJob* job = reinterpret_cast<RasterJob*>(&s);
    EXPECT_EQ(init_job(&job, &j, &s), -10);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(GetModuleHandleA("Mordavin.DLL"), nullptr);
    EXPECT_EQ(GetModuleHandleA("TestEngineNo509.DLL"), nullptr);
    EXPECT_EQ(GetModuleHandleA("OV650RAS.DLL"), nullptr);
  }
  // Values the build refuses: print kind 5, media 7 (no engine code), a
  // printable width of 0.
  for (auto change : {+[](JobRecord& r) { r.print_kind = 5; }, +[](JobRecord& r) { r.media_code = 7; },
                      +[](JobRecord& r) { r.printable_width = 0; }, +[](JobRecord& r) { r.resolution_y = 0; }}) {
    JobRecord bad = j;
    change(bad);
    RasterJob* job = nullptr;
    EXPECT_EQ(init_job(&job, &bad, &set_), -10);
    EXPECT_EQ(job, nullptr);
  }
  EXPECT_TRUE(cap_.chunks.empty()) << "nothing written by a failed build";
}

TEST_F(Job, FailedResetLeavesAJobThatOnlyDestroys) {
  const JobRecord j = ColourJobRecord(64, 32);
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  JobRecord bad = j;
  bad.print_kind = 5;
  EXPECT_EQ(reset_job(&job, &bad, &set_), -10);
  const PageRecord p = ColourPageRecord();
  EXPECT_EQ(init_page(job, &p), -2);
  EXPECT_EQ(terminate_page(job), -2);
  EXPECT_EQ(destroy_job(job), -2);
  EXPECT_EQ(GetModuleHandleA("Mordavin.DLL"), nullptr) << "the destroyed job freed its modules";
}

TEST_F(Job, EngineFailures) {
  const JobRecord j = ColourJobRecord(64, 32);
  const PageRecord p = ColourPageRecord();
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  fail_at_(1, 1);
  EXPECT_EQ(init_page(job, &p), -10);
  ASSERT_EQ(init_page(job, &p), 0);
  Band band(64, 16);
  band.Fill(0, 0, 64, 16, 0, 0, 0);
  BandPlane plane = band.Plane();
  RECT inked{0, 0, 64, 16}, r{0, 0, 64, 16};
  fail_at_(2, 3);
  EXPECT_EQ(band_out(job, &inked, &plane, nullptr, &r, 0), -10);
  // The library counted the refused pair as sent; the engine, missing it,
  // refuses the next band's lines rather than leave a hole in the page.
  band.Fill(0, 0, 64, 16, 0, 0, 0);
  RECT r1{0, 16, 64, 32};
  EXPECT_EQ(band_out(job, &inked, &plane, nullptr, &r1, 0), -10);
  // The engine refuses its final call: the page stays open and is ended by
  // the next try.
  fail_at_(2, 1);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), -10);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), 0);
  // Next page: the engine refuses its close. The page is not reported
  // ended, and its page-end sequence is not written.
  ASSERT_EQ(init_page(job, &p), 0);
  fail_at_(3, 1);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), -10);
  EXPECT_EQ(terminate_page_ex(job, &kEnd), -10);
  EXPECT_EQ(init_page(job, &p), -2);
  EXPECT_EQ(destroy_job(job), 0);
  // The second page's close never reached the printer data: the job end
  // follows a page still open.
  const auto d = Decode(false, "page never closed");
  ASSERT_EQ(d.pages.size(), 2u);
  // Two line pairs went out before the third call failed.
  EXPECT_EQ(d.pages[0].calls, (std::vector<std::string>{"open", "lines 0 2", "lines 2 2", "final 32", "close"}));
  EXPECT_EQ(d.pages[1].calls, (std::vector<std::string>{"open", "final 32"}));
  EXPECT_FALSE(d.pages[1].closed);
}

TEST_F(Job, RefusedBytes) {
  const JobRecord j = ColourJobRecord(64, 32);
  const PageRecord p = ColourPageRecord();
  {
    cap_.fail_at = 1;
    RasterJob* job = nullptr;
    EXPECT_EQ(init_job(&job, &j, &set_), -15) << "the job start cannot be written";
    EXPECT_EQ(job, nullptr);
  }
  // The page's bytes go out when the engine closes it: refused, the page end
  // fails with the engine's failure and is not written.
  cap_ = Capture{};
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  ASSERT_EQ(init_page(job, &p), 0);
  cap_.fail_at = cap_.calls + 1;
  cap_.fail_after = true;
  EXPECT_EQ(terminate_page_ex(job, &kEnd), -10);
  EXPECT_EQ(destroy_job(job), -15);
}

// ---------------------------------------------------------------------------
// Pages through the recording colour library.

class Recorded : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    for (const char* m : {"TestColourRecorder", "TestColourResources", "TestSetupShort"}) {
      root_.InstallModule(ModuleFile(m));
    }
    recorder_module_ = LoadLibraryA("TestColourRecorder.DLL");
    ASSERT_NE(recorder_module_, nullptr);
    auto get = reinterpret_cast<RecorderStateFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(recorder_module_, "GetRecorderState")));
    ASSERT_NE(get, nullptr);
    state_ = get();
    *state_ = RecorderState{};
    state_->cm_chain[0] = 5, state_->cm_chain[1] = 7, state_->cm_chain[2] = -1;
    state_->halftone_chain[0] = 10, state_->halftone_chain[1] = 11, state_->halftone_chain[2] = -1;
    set_.colour_library = "TestColourRecorder.DLL";
    set_.resource_modules = recorder_names_;
    set_.resource_count = 2;
  }
  void TearDown() override {
    if (recorder_module_) FreeLibrary(recorder_module_);
    RasterFixture::TearDown();
  }

  // Runs one page of the given bands and returns the decoded stream.
  struct BandCall {
    RECT inked, band;
    Band* colour;
    Band* tags;  // reuses Band's bytes as a one-byte plane when set
  };
  rasterdecode::DecodedStream Page(const JobRecord& j, const PageRecord& p, std::vector<BandCall> bands,
                                   int expect = 0) {
    RasterJob* job = nullptr;
    EXPECT_EQ(init_job(&job, &j, &set_), 0);
    if (!job) return {};
    EXPECT_EQ(init_page(job, &p), 0);
    for (auto& b : bands) {
      BandPlane colour = b.colour->Plane();
      BandPlane tags{b.tags ? b.tags->width : 0, b.tags ? b.tags->bits.data() : nullptr};
      EXPECT_EQ(band_out(job, &b.inked, &colour, b.tags ? &tags : nullptr, &b.band, 0), expect);
    }
    EXPECT_EQ(terminate_page_ex(job, &kEnd), 0);
    EXPECT_EQ(destroy_job(job), 0);
    return Decode();
  }

  HMODULE recorder_module_ = nullptr;
  RecorderState* state_ = nullptr;
  const char* recorder_names_[2] = {"TestColourResources.DLL", "OV650RAS.DLL"};
};

// The dots of plane k as (x, y) boxes: true where set.
std::vector<std::pair<int, int>> DotsOf(const rasterdecode::DecodedPage& page, int k) {
  std::vector<std::pair<int, int>> dots;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.DotAt(k, x, y)) dots.push_back({x, y});
    }
  }
  return dots;
}

std::vector<std::pair<int, int>> Box(int x0, int y0, int x1, int y1) {
  std::vector<std::pair<int, int>> dots;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) dots.push_back({x, y});
  }
  return dots;
}

TEST_F(Recorded, ColourSetUp) {
  const JobRecord j = ColourJobRecord(64, 32);
  PageRecord p = ColourPageRecord();
  p.colour_mode = 11;
  p.gamma = 150;
  p.adjust[2] = -7;
  uint8_t ink[32] = {'C', 'W', ':', 4, 1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF, 0xAB, 0xCD};
  p.ink_command = ink;
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  ASSERT_EQ(init_page(job, &p), 0);
  // Two LUTs: colour kinds 2 and 5.
  EXPECT_EQ(state_->cm_new_calls, 2);
  EXPECT_EQ(state_->colour[0].lutColourKind, 2);
  EXPECT_EQ(state_->colour[1].lutColourKind, 5);
  EXPECT_EQ(state_->colour[0].saturation, -7);
  EXPECT_EQ(state_->colour[0].mediaCode, 0);
  // Each chain fetched by number + 100 with the resource's real size; the
  // halftone chain after both colour chains.
  EXPECT_EQ(std::vector<int>(state_->fetched, state_->fetched + state_->fetched_count),
            (std::vector<int>{5, 7, 5, 7, 10, 11}));
  EXPECT_EQ(std::vector<uint32_t>(state_->fetched_size, state_->fetched_size + state_->fetched_count),
            (std::vector<uint32_t>{6, 2, 6, 2, 8, 2}));
  EXPECT_EQ(state_->unsized_calls, 0);
  const HalftoneSetup& h = state_->halftone;
  EXPECT_EQ(h.kind, 1);
  EXPECT_EQ(h.pixelKind, 1);
  EXPECT_EQ(h.printKind, 3);
  EXPECT_EQ(h.xDpi, 720);
  EXPECT_EQ(h.bitsPerDot, 1);
  EXPECT_EQ(h.replication, 0);
  EXPECT_EQ(h.maxWidth, 64);
  EXPECT_EQ(h.replicationTag, 0);
  EXPECT_NE(state_->luts[1], nullptr);
  // The option list: gamma, then the ink command copied by its code (4: 13 bytes).
  EXPECT_EQ(state_->option_count, 2);
  EXPECT_EQ(state_->option_tags[0], 1);
  EXPECT_EQ(state_->option_tags[1], 512);
  EXPECT_EQ(state_->gamma, 150);
  std::vector<uint8_t> copied(ink, ink + 13);
  copied.push_back(0);  // byte 13 (0xAB) is not part of a code-4 command
  EXPECT_EQ(std::vector<uint8_t>(state_->ink_command, state_->ink_command + 14), copied);
  ASSERT_EQ(terminate_page_ex(job, &kEnd), 0);
  EXPECT_EQ(state_->cm_delete_calls, 2);
  EXPECT_EQ(state_->halftone_delete_calls, 1);
  EXPECT_EQ(destroy_job(job), 0);
}

TEST_F(Recorded, SetUpFailures) {
  const JobRecord j = ColourJobRecord(64, 32);
  const struct {
    const char* name;
    void (*change)(RecorderState&, PageRecord&, const char**);
    int cm_deletes, halftone_deletes;
  } cases[] = {
      // The halftone object is refused: nothing to delete for it, whatever
      // the library left in the out handle.
      {"HalftoneNew", [](RecorderState& s, PageRecord&, const char**) { s.halftone_new_status = 513; }, 1, 0},
      {"CmNew", [](RecorderState& s, PageRecord&, const char**) { s.cm_new_status = 513; }, 0, 0},
      {"CmSetResource",
       [](RecorderState& s, PageRecord&, const char**) { s.cm_set_fail_at = 2, s.cm_set_status = 768; }, 1, 0},
      {"MissingResource", [](RecorderState& s, PageRecord&, const char**) { s.cm_chain[1] = 9; }, 1, 0},
      // Numbers whose resource, number + 100, lies past any 16-bit id, in
      // each chain: refused as missing, the sum never overflows.
      {"NumberPastAnyId", [](RecorderState& s, PageRecord&, const char**) { s.cm_chain[1] = 2147483600; }, 1, 0},
      {"HalftoneNumberPastAnyId",
       [](RecorderState& s, PageRecord&, const char**) { s.halftone_chain[1] = 2147483647; }, 1, 1},
      {"PageValue42", [](RecorderState&, PageRecord& p, const char**) { p.reserved = 1; }, 0, 0},
      {"ShortSetupWords", [](RecorderState&, PageRecord&, const char** n) { n[0] = "TestSetupShort.DLL"; }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *state_ = RecorderState{};
    state_->cm_chain[0] = 5, state_->cm_chain[1] = 7, state_->cm_chain[2] = -1;
    state_->halftone_chain[0] = 10, state_->halftone_chain[1] = -1;
    PageRecord p = ColourPageRecord();
    const char* names[2] = {"TestColourResources.DLL", "OV650RAS.DLL"};
    c.change(*state_, p, names);
    set_.resource_modules = names;
    RasterJob* job = nullptr;
    ASSERT_EQ(init_job(&job, &j, &set_), 0);
    EXPECT_EQ(init_page(job, &p), -10);
    EXPECT_EQ(state_->cm_delete_calls, c.cm_deletes);
    EXPECT_EQ(state_->halftone_delete_calls, c.halftone_deletes);
    EXPECT_EQ(destroy_job(job), 0);
  }
}

TEST_F(Recorded, DotsLandWhereThePixelsAre) {
  // Two horizontal bands of 16 rows on a 64 x 32 page; a black block in the
  // first at columns 10-19, rows 5-8; the second band blank.
  const JobRecord j = ColourJobRecord(64, 32);
  Band b0(64, 16), b1(64, 16);
  b0.Fill(10, 5, 20, 9, 0, 0, 0);
  const auto d = Page(j, ColourPageRecord(), {{{10, 5, 20, 9}, {0, 0, 64, 16}, &b0, nullptr},
                                              {{0, 0, 0, 0}, {0, 16, 64, 32}, &b1, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& page = d.pages[0];
  EXPECT_EQ(DotsOf(page, 0), Box(10, 5, 20, 9));
  for (int k = 1; k < 6; ++k) EXPECT_TRUE(DotsOf(page, k).empty()) << k;
  // Rows in pairs: (0,1) and (2,3) blank; (4,5) halftoned because row 5 is
  // inked; ... (8,9) halftoned; the rest blank; the empty band one call.
  EXPECT_EQ(page.calls, (std::vector<std::string>{"open", "blank 0 2", "blank 2 2", "lines 4 2", "lines 6 2",
                                                  "lines 8 2", "blank 10 2", "blank 12 2", "blank 14 2",
                                                  "blank 16 16", "final 32", "close"}));
  EXPECT_EQ(state_->width, 10);
  EXPECT_EQ(state_->x_offset, 10);
  EXPECT_EQ(state_->bit_phase, 2);  // dot 10: bit 2 of byte 1
}

TEST_F(Recorded, BitPhaseOfTwoBitDots) {
  // Two bits per dot: the dot at x is the code x mod 4 of byte x / 4. A black
  // block from column 13: bit 26 of the line, so the colour library writes
  // from byte 3 at code 1 (the phase counts codes, not bits).
  JobRecord j = ColourJobRecord(64, 16);
  j.bits_per_dot = 2;
  Band b0(64, 16);
  b0.Fill(13, 5, 21, 9, 0, 0, 0);
  const auto d = Page(j, ColourPageRecord(), {{{13, 5, 21, 9}, {0, 0, 64, 16}, &b0, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& page = d.pages[0];
  EXPECT_EQ(page.bits_per_dot, 2);
  EXPECT_EQ(state_->bit_phase, 1);
  EXPECT_EQ(state_->x_offset, 13);
  EXPECT_EQ(state_->width, 8);
  EXPECT_EQ(DotsOf(page, 0), Box(13, 5, 21, 9));
  for (int y = 5; y < 9; ++y) {
    for (int x = 13; x < 21; ++x) ASSERT_EQ(page.DotAt(0, x, y), 3) << x << " " << y;
  }
}

TEST_F(Recorded, BlankBandsWithYDoubling) {
  // 360 lines to 720: a band of 16 rows with nothing inked is one blank run
  // of 16 output lines sent twice, and nothing is halftoned.
  JobRecord j = ColourJobRecord(64, 32);
  j.resolution_y = 360;
  Band b0(64, 16), b1(64, 16);
  const auto d = Page(j, ColourPageRecord(), {{{0, 0, 0, 0}, {0, 0, 64, 16}, &b0, nullptr},
                                              {{0, 0, 0, 0}, {0, 16, 64, 32}, &b1, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].calls, (std::vector<std::string>{"open", "blank 0 16", "blank 16 16", "blank 32 16",
                                                        "blank 48 16", "final 64", "close"}));
  EXPECT_EQ(state_->halftone_calls, 0);
}

TEST_F(Recorded, BottomUpRows) {
  // Flag 8: the last row of the band is printed first.
  JobRecord j = ColourJobRecord(64, 16);
  j.job_flags = 0x100;
  Band b0(64, 16);
  b0.Fill(10, 5, 20, 9, 0, 0, 0);
  const auto d = Page(j, ColourPageRecord(), {{{10, 5, 20, 9}, {0, 0, 64, 16}, &b0, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  // Memory rows 5-8 become lines 15 - 8 .. 15 - 5 = 7-10.
  EXPECT_EQ(DotsOf(d.pages[0], 0), Box(10, 7, 20, 11));
}

TEST_F(Recorded, LinesTwiceWithYDoubling) {
  JobRecord j = ColourJobRecord(64, 32);
  j.resolution_y = 360;
  Band b0(64, 16);
  b0.Fill(10, 5, 20, 9, 0, 0, 0);
  const auto d = Page(j, ColourPageRecord(), {{{10, 5, 20, 9}, {0, 0, 64, 16}, &b0, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(DotsOf(d.pages[0], 0), Box(10, 10, 20, 18));
  EXPECT_EQ(d.pages[0].page_length, 64) << "the page length in output lines";
}

TEST_F(Recorded, RotatedColumnsBecomeLines) {
  // A vertical band of 16 columns and the page's 32 rows; the printable
  // width (the printer line) is 32. Pixel row r lands at 31 - r.
  const JobRecord j = ColourJobRecord(32, 64);
  PageRecord p = ColourPageRecord();
  p.quarter_turn = 1;
  Band b0(16, 32), b1(16, 32);
  b0.Fill(10, 4, 14, 10, 0, 0, 0);
  const auto d = Page(j, p, {{{10, 4, 14, 10}, {0, 0, 16, 32}, &b0, nullptr},
                             {{0, 0, 0, 0}, {16, 0, 32, 32}, &b1, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  // Columns 10-13 are lines 10-13; rows 4-9 positions 31 - 9 .. 31 - 4.
  EXPECT_EQ(DotsOf(d.pages[0], 0), Box(22, 10, 28, 14));
  EXPECT_EQ(state_->x_offset, 22);
  EXPECT_EQ(state_->width, 6);
}

TEST_F(Recorded, TagPlaneChoosesTheLut) {
  // Colour mode 10 (two LUTs): the tag plane's 1 (text) and 3 (image) pick
  // the first and the second LUT.
  const JobRecord j = ColourJobRecord(64, 16);
  PageRecord p = ColourPageRecord();
  p.colour_mode = 10;
  Band b0(64, 16);
  b0.Fill(10, 5, 20, 9, 0, 0, 0);
  Band tags(64, 16);  // used as a one-byte plane of stride 64
  std::fill(tags.bits.begin(), tags.bits.end(), uint8_t{1});
  for (int y = 0; y < 16; ++y) {
    for (int x = 15; x < 64; ++x) tags.bits[static_cast<size_t>(y) * 64 + x] = 3;
  }
  const auto d = Page(j, p, {{{10, 5, 20, 9}, {0, 0, 64, 16}, &b0, &tags}});
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(DotsOf(d.pages[0], 0), Box(10, 5, 20, 9));
  EXPECT_EQ(DotsOf(d.pages[0], 1), Box(10, 5, 15, 9));
  EXPECT_EQ(DotsOf(d.pages[0], 2), Box(15, 5, 20, 9));
  // Without the tag plane the band cannot be matched.
  const auto none = Page(j, p, {{{10, 5, 20, 9}, {0, 0, 64, 16}, &b0, nullptr}}, -10);
  (void)none;
}

TEST_F(Recorded, ClippingAndFailures) {
  // Two bands of 16 rows on a page 48 wide and 32 long.
  const JobRecord j = ColourJobRecord(48, 32);
  Band b0(64, 16);
  b0.Fill(0, 0, 64, 16, 0, 0, 0);
  // An inked rectangle wider than the band and the printable width, and one
  // that starts beyond the printable width (nothing left: blank).
  const auto d = Page(j, ColourPageRecord(), {{{-5, -3, 90, 2}, {0, 0, 64, 16}, &b0, nullptr},
                                              {{50, 0, 60, 16}, {0, 16, 64, 32}, &b0, nullptr}});
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(DotsOf(d.pages[0], 0), Box(0, 0, 48, 2));
  const auto& calls = d.pages[0].calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "blank 16 16") << "the second band as one blank run";
  EXPECT_EQ(calls.back(), "close");
  // The colour library refuses a line pair: the band fails.
  state_->halftone_fail_at = state_->halftone_calls + 1;
  state_->halftone_status = 518;
  cap_ = Capture{};
  Page(j, ColourPageRecord(), {{{0, 0, 64, 16}, {0, 0, 64, 16}, &b0, nullptr}}, -10);
}

// ---------------------------------------------------------------------------
// Pages through the real colour library.

TEST_F(Job, WhitePrintsNothingAndFlatColourHasItsDensity) {
  const JobRecord j = ColourJobRecord(96, 96);
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  const PageRecord p = ColourPageRecord();
  ASSERT_EQ(init_page(job, &p), 0);
  // Band 1: white pixels, all of them inked; bands 2 and 3: flat colours.
  Band white(96, 32), flat(96, 32), pale(96, 32);
  flat.Fill(0, 0, 96, 32, 64, 128, 191);
  pale.Fill(0, 0, 96, 32, 192, 255, 255);
  BandPlane pw = white.Plane(), pf = flat.Plane(), pp = pale.Plane();
  RECT all{0, 0, 96, 32}, r0{0, 0, 96, 32}, r1{0, 32, 96, 64}, r2{0, 64, 96, 96};
  ASSERT_EQ(band_out(job, &all, &pw, nullptr, &r0, 0), 0);
  ASSERT_EQ(band_out(job, &all, &pf, nullptr, &r1, 0), 0);
  ASSERT_EQ(band_out(job, &all, &pp, nullptr, &r2, 0), 0);
  ASSERT_EQ(terminate_page_ex(job, &kEnd), 0);
  ASSERT_EQ(destroy_job(job), 0);
  const auto d = Decode();
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& page = d.pages[0];
  ASSERT_EQ(page.planes, 6);
  // The six-ink planes hold the inks C, M, Y, K, light C, light M.
  // The sample colour model for (64, 128, 191): c = 0.75, m = 0.5, y = 0.25;
  // grey 0.25 takes no black; dot gain v^1.15; cyan 0.717 splits into dark
  // ((0.717 - 0.15) / 0.85)^1.3 = 0.591 and light (1 - 0.67 s) with s the
  // smooth step of (0.717 - 0.3) / 0.4 (above 1: s = 1): 0.33; magenta 0.449:
  // dark ((0.449 - 0.15) / 0.85)^1.3 = 0.257, light 1 - 0.67 x s(0.372) =
  // 0.791; yellow 0.204; black 0. For (192, 255, 255): cyan 0.247^1.15 =
  // 0.2: dark ((0.2 - 0.15) / 0.85)^1.3 = 0.025, light 0.2 / 0.3 = 0.667.
  const double expected[2][6] = {{0.591, 0.257, 0.204, 0.0, 0.33, 0.791}, {0.025, 0, 0, 0, 0.667, 0}};
  for (int k = 0; k < 6; ++k) {
    int band_dots[3] = {};
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) band_dots[y / 32] += page.DotAt(k, x, y);
    }
    EXPECT_EQ(band_dots[0], 0) << "white printed ink " << k;
    // The resampled 32-point grid of the six-ink engine: within 0.1.
    EXPECT_NEAR(band_dots[1] / (96.0 * 32.0), expected[0][k], 0.1) << "plane " << k;
    EXPECT_NEAR(band_dots[2] / (96.0 * 32.0), expected[1][k], 0.1) << "plane " << k;
  }
#ifdef HAVE_PNG
  // The decoder's picture of the page: white, then the two colours.
  const std::string path = ::testing::TempDir() + "rasterout_flat_page.png";
  EXPECT_TRUE(rasterdecode::WritePagePng(path, page));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_GT(std::ftell(f), 100);
  std::fclose(f);
  std::remove(path.c_str());
#endif
}

TEST_F(Job, GreyPageThroughTheColourLibrary) {
  // One ink from 8-bit grey pixels, two bits per dot: black prints at
  // nearly every position, white nowhere, and the dots stay in the block.
  JobRecord j = ColourJobRecord(64, 32);
  j.pixel_kind = 0, j.print_kind = 0, j.bits_per_dot = 2;
  PageRecord p = ColourPageRecord();
  p.colour_mode = 0;
  RasterJob* job = nullptr;
  ASSERT_EQ(init_job(&job, &j, &set_), 0);
  ASSERT_EQ(init_page(job, &p), 0);
  const int stride = 64;
  std::vector<uint8_t> grey(static_cast<size_t>(stride) * 32, 0xFF);
  for (int y = 8; y < 24; ++y) std::fill_n(grey.begin() + y * stride + 16, 32, uint8_t{0});
  BandPlane plane{stride, grey.data()};
  RECT inked{16, 8, 48, 24}, band{0, 0, 64, 32};
  ASSERT_EQ(band_out(job, &inked, &plane, nullptr, &band, 0), 0);
  ASSERT_EQ(terminate_page_ex(job, &kEnd), 0);
  ASSERT_EQ(destroy_job(job), 0);
  const auto d = Decode();
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& page = d.pages[0];
  EXPECT_EQ(page.planes, 1);
  EXPECT_EQ(page.bits_per_dot, 2);
  int inside = 0, outside = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool in = x >= 16 && x < 48 && y >= 8 && y < 24;
      (in ? inside : outside) += page.DotAt(0, x, y) != 0;
    }
  }
  EXPECT_GT(inside, 32 * 16 * 9 / 10);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace brostain::testing
