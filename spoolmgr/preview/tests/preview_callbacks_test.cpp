// The callbacks the preview library calls, called here as the library
// would while its preview is open: what each answers for sheets whose
// options the test properties library gives, and what each refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "preview/tests/preview_fixture.h"
#include "preview/preview_side.h"

namespace varnokel::testing {
namespace {

class PreviewCallbacksTest : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    HoldWorkers();
  }
  void TearDown() override {
    preview_.reset();
    release_.Set();
    PreviewFixture::TearDown();
  }

  // Starts a job of these sheets and opens its preview, which waits for
  // its user until it is closed.
  void Open(const std::vector<std::string>& sheets, const std::function<void(JobSetup*)>& configure = {},
            const ReplayEngineBinding* engine = nullptr) {
    work_.configure = [configure](JobSetup* s) {
      s->preview = true;
      if (configure) configure(s);
    };
    WritePreviewScript("Answer=wait\r\n");
    StartJob(JournalOf(sheets));
    ASSERT_TRUE(controller_->RefreshSheets());
    preview_ = std::make_unique<PreviewSession>(*controller_, engine ? *engine : *engine_);
    ASSERT_TRUE(WaitForPreviewLog("start"));
    ASSERT_TRUE(preview_->HasWindow());
    ctx_ = preview_->context()->handle();
    t_ = preview_->table();
  }

  std::unique_ptr<PreviewSession> preview_;
  HPREVIEWCONTEXT ctx_ = nullptr;
  const PreviewCallbacks* t_ = nullptr;
};

template <class T>
T Filled() {
  T v;
  std::memset(&v, 0xAB, sizeof(v));
  return v;
}

template <class T>
bool Untouched(const T& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  for (size_t i = 0; i < sizeof(T); ++i)
    if (p[i] != 0xAB) return false;
  return true;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

constexpr char kOneUp[] = "opt.2.1=360,720,1000,2000,50,100,150,200\nopt.2.2=10:5,11:10,12:15,13:20,14:0\n"
                          "opt.4.1=1,10,20,0,0,1000,2000,19:980,20:1960\n";

TEST_F(PreviewCallbacksTest, TheTableStartsWith106AndEveryEntryRefusesANullContext) {
  Open({"per_sheet=1\n"});
  EXPECT_EQ(t_->version, 106u);
  PreviewNames names = Filled<PreviewNames>();
  PreviewJobInfo info = Filled<PreviewJobInfo>();
  PreviewPageLayout layout = Filled<PreviewPageLayout>();
  PreviewPageFrame frame = Filled<PreviewPageFrame>();
  PreviewWatermark watermark = Filled<PreviewWatermark>();
  int32_t a = 5, b = 6, pair[2] = {7, 8};
  std::vector<uint8_t> bits(1000, 0xAB);
  PreviewBitmapSlot slot{bits.data(), 1000, nullptr, 0};
  HPREVIEWCONTEXT made = nullptr;
  t_->end(nullptr, 1);
  EXPECT_EQ(t_->get_names(nullptr, &names), 0);
  EXPECT_EQ(t_->get_first_page_info(nullptr, &info), 0);
  EXPECT_EQ(t_->get_page_layout(nullptr, 1, &layout), 0);
  EXPECT_EQ(t_->mark_page(nullptr, 1, 1), 0);
  EXPECT_EQ(t_->answer_one(nullptr, 1), 0);
  EXPECT_EQ(t_->zero_pair(nullptr, 1, &a, &b), 0);
  EXPECT_EQ(t_->get_page_frame(nullptr, 1, 0, 0, &frame), 0);
  EXPECT_EQ(t_->answer_zero(nullptr), 0);
  EXPECT_EQ(t_->get_watermark(nullptr, &watermark), 0);
  EXPECT_EQ(t_->set_watermark(nullptr, &watermark), 0);
  EXPECT_EQ(t_->draw_page(nullptr, 1, 1, &slot, PreviewRect{0, 0, 10, 10}, 1000), 0);
  EXPECT_EQ(t_->create_context(nullptr, &made), 0);
  EXPECT_EQ(t_->destroy_context(nullptr), 0);
  t_->stop_drawing(nullptr);
  EXPECT_EQ(t_->get_progress(nullptr, pair), 0);
  EXPECT_EQ(t_->get_page_info(nullptr, 1, &info), 0);
  EXPECT_EQ(t_->draw_page_ex(nullptr, 1, 1, &slot, PreviewRect{0, 0, 10, 10}, 1000, 1), 0);
  EXPECT_TRUE(Untouched(names) && Untouched(info) && Untouched(layout) && Untouched(frame) && Untouched(watermark));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(pair[0], 7);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(calls_->set_job[1], 0);
  EXPECT_EQ(preview_->state(), kPreviewRunning) << "entry 0 with a null context changes nothing";
}

TEST_F(PreviewCallbacksTest, PageInfoOfEachPage) {
  Open({// Resolution 360 x 720, black only, mirrored, layout code 1.
        "opt.2.1=360,720,3000,4000,7:0\nopt.0.1=2\nopt.17.1=1\nopt.2.2=14:1\n",
        // A poster of four tiles, colour, option 17 = 3 (no mirror), layout code 2.
        "per_sheet=-4\nplacements=1,1,1,1\nopt.2.1=720,720,7:0\nopt.0.1=1\nopt.17.1=3\nopt.2.2=14:2\n",
        // Two pages per sheet, mirrored by option 17 = 2, layout code 4.
        "per_sheet=2\nopt.2.1=600,300,7:0\nopt.17.1=2\nopt.2.2=14:4\n",
        // A page geometry under 60 bytes: no layout code.
        "opt.2.1=300,300,7:0\nopt.2.2=14:1\nsize.2.2=56\n"},
       [](JobSetup* s) {
         s->copies = 3;
         s->reverse_order = true;
         s->paired_bits = 0x1;
       });
  struct Case {
    int page;
    int resolution, layout_number, monochrome, mirrored, layout_kind, layout_flag;
  };
  const Case cases[] = {
      {1, 720, 1, 1, 1, 2, 1},
      {2, 720, -4, 0, 0, 1, 1},
      {5, 720, -4, 0, 0, 1, 1},
      {6, 600, 2, 0, 1, 0, 1},
      {7, 300, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    PreviewJobInfo info = Filled<PreviewJobInfo>();
    ASSERT_EQ(t_->get_page_info(ctx_, c.page, &info), 1);
    EXPECT_EQ(info.size, 1608u);
    EXPECT_EQ(info.reserved0, 0u);
    EXPECT_EQ(info.copies, 3);
    EXPECT_EQ(info.resolution, c.resolution);
    EXPECT_EQ(info.layout_number, c.layout_number);
    EXPECT_EQ(info.reverse_order, 1);
    EXPECT_STREQ(info.document_name, "Report 1");
    EXPECT_STREQ(info.output_name, "LPT1:");
    EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(info.empty), sizeof(info.empty)));
    EXPECT_STREQ(info.printer_name, kPrinter);
    EXPECT_TRUE(AllZero(info.zero, sizeof(info.zero)));
    EXPECT_EQ(info.paired, 1);
    EXPECT_EQ(info.reserved1, 0);
    EXPECT_EQ(info.monochrome, c.monochrome);
    EXPECT_EQ(info.mirrored, c.mirrored);
    EXPECT_EQ(info.layout_kind, c.layout_kind);
    EXPECT_EQ(info.layout_flag, c.layout_flag);
  }
  PreviewJobInfo first = Filled<PreviewJobInfo>();
  ASSERT_EQ(t_->get_first_page_info(ctx_, &first), 1);
  EXPECT_EQ(first.layout_kind, 2) << "the first page's";
  PreviewJobInfo none = Filled<PreviewJobInfo>();
  EXPECT_EQ(t_->get_page_info(ctx_, 0, &none), 0);
  EXPECT_EQ(t_->get_page_info(ctx_, 8, &none), 0) << "past the job's pages";
  EXPECT_EQ(t_->get_page_info(ctx_, -1, &none), 0);
  EXPECT_TRUE(Untouched(none));
}

// The job information's paired word: bit 0 or bit 2 of the pairing bits.
TEST_F(PreviewCallbacksTest, ThePairedWordOfTheJobInformation) {
  const struct {
    uint32_t bits;
    int32_t paired;
  } cases[] = {{0x0, 0}, {0x1, 1}, {0x2, 0}, {0x4, 1}, {0x6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    TearDown();
    SetUp();
    Open({"per_sheet=1\n"}, [&](JobSetup* s) { s->paired_bits = c.bits; });
    PreviewJobInfo info = Filled<PreviewJobInfo>();
    ASSERT_EQ(t_->get_first_page_info(ctx_, &info), 1);
    EXPECT_EQ(info.paired, c.paired);
  }
}

TEST_F(PreviewCallbacksTest, MarkingAPageRecordsItsSheetAndTile) {
  Open({"per_sheet=1\n", "per_sheet=-4\nplacements=1,1,1,1\n", "per_sheet=1\n"});
  EXPECT_EQ(t_->mark_page(ctx_, 4, 0), 1);  // the poster's third tile
  EXPECT_EQ(t_->mark_page(ctx_, 6, 1), 1);
  EXPECT_EQ(t_->mark_page(ctx_, 1, 5), 1);
  EXPECT_EQ(t_->mark_page(ctx_, 0, 1), 0);
  EXPECT_EQ(t_->mark_page(ctx_, 7, 1), 0) << "past the job's pages";
  const std::vector<PageSelection> marks = PreviewSide(*controller_).GetPageSelection();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].sheet, 1);
  EXPECT_EQ(marks[0].tile, 2);
  EXPECT_EQ(marks[0].selected, 0);
  EXPECT_EQ(marks[1].sheet, 2);
  EXPECT_EQ(marks[1].tile, 0);
  EXPECT_EQ(marks[2].sheet, 0);
  EXPECT_EQ(marks[2].selected, 5);
}

TEST_F(PreviewCallbacksTest, NamesComeFromTheFirstSheetAndTheDriverItems) {
  Open({"text.18=C:\\WINDOWS\\OV650.wat\ntext.20=C:\\WINDOWS\\SYSTEM32\\OV650OPT.dll\n"
        "text.21=C:\\WINDOWS\\SYSTEM32\\OV650UI.dll\n",
        "text.18=C:\\OTHER.wat\n"});
  PreviewNames names = Filled<PreviewNames>();
  ASSERT_EQ(t_->get_names(ctx_, &names), 1);
  EXPECT_STREQ(names.watermark_file, "C:\\WINDOWS\\OV650.wat");
  EXPECT_STREQ(names.option_library, "C:\\WINDOWS\\SYSTEM32\\OV650OPT.dll");
  EXPECT_STREQ(names.ui_library, "C:\\WINDOWS\\SYSTEM32\\OV650UI.dll");
  EXPECT_STREQ(names.help_base, "ORVIKHLP");
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(names.help_base) + 9, 260 - 9));
  EXPECT_TRUE(PreviewLogHas("init flag 0 ui C:\\WINDOWS\\SYSTEM32\\OV650UI.dll"))
      << "the library was given option 21, and flag 0 (option 14 not readable)";
}

TEST_F(PreviewCallbacksTest, NamesAnswerZeroWhenAnOptionCannotBeRead) {
  // Option 14's second word 0: the library is given the preview flag 1.
  Open({"text.18=C:\\WINDOWS\\OV650.wat\ntext.20=C:\\OPT.dll\nopt.14.2=1,0\n"});
  EXPECT_TRUE(PreviewLogHas("init flag 1 ui "));
  PreviewNames names = Filled<PreviewNames>();
  EXPECT_EQ(t_->get_names(ctx_, &names), 0);
  EXPECT_STREQ(names.watermark_file, "C:\\WINDOWS\\OV650.wat") << "what was read stays";
  EXPECT_STREQ(names.option_library, "C:\\OPT.dll");
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(names.ui_library), 520)) << "no help base without all three";
}

TEST_F(PreviewCallbacksTest, ThePageLayoutOfASheetAndOfAPosterTile) {
  Open({kOneUp,
        // A poster of four tiles; tile 1: placement word 2, origin (510, 10),
        // frame (500, 0, 1000, 500), size 480 x 480; overlap 30, extent 500.
        "per_sheet=-4\nplacements=1,1,1,1\nopt.2.1=720,720,4000,4000,7:0\nkind.4=2\n"
        "opt.4.1=21:2,22:510,23:10,24:500,25:0,26:1000,27:500,40:480,41:480\n"
        "opt.4.2=83:30,85:500\n"});
  // Sheet 1: 360 x 720 dpi, so x values double: width 2000, margins 100,
  // 100, 300, 200; less the offsets 5, 10, 15, 20: 95, 90, 285, 180.
  PreviewPageLayout l = Filled<PreviewPageLayout>();
  ASSERT_EQ(t_->get_page_layout(ctx_, 1, &l), 1);
  EXPECT_EQ(l.width, 2000 + 95 + 285);
  EXPECT_EQ(l.height, 2000 + 90 + 180);
  EXPECT_EQ(l.printable.left, 95);
  EXPECT_EQ(l.printable.right, 2380 - 285);
  EXPECT_EQ(l.printable.bottom, 2270 - 180);
  EXPECT_EQ(l.frames[0].left, 95);
  EXPECT_EQ(l.frames[0].top, 90);
  EXPECT_EQ(l.frames[0].right, 1095);
  EXPECT_EQ(l.frames[0].bottom, 2090);
  EXPECT_EQ(l.images[0].left, 105);
  EXPECT_EQ(l.images[0].top, 110);
  EXPECT_EQ(l.images[0].right, 1085);
  EXPECT_EQ(l.images[0].bottom, 2070);
  EXPECT_EQ(l.frames[1].right, 0) << "the record is zeroed first";
  EXPECT_EQ(l.placement, 1);
  EXPECT_EQ(l.flags, 0u);

  PreviewPageLayout tile = Filled<PreviewPageLayout>();
  ASSERT_EQ(t_->get_page_layout(ctx_, 3, &tile), 1);  // sheet 2, tile 1
  EXPECT_EQ(tile.placement, 2);
  EXPECT_EQ(tile.overlap, 30);
  EXPECT_EQ(tile.tile_extent, 470);
  EXPECT_EQ(tile.frames[0].left, 470);
  EXPECT_EQ(tile.frames[0].top, -30);
  EXPECT_EQ(tile.frames[0].right, 1030);
  EXPECT_EQ(tile.frames[0].bottom, 530);
  EXPECT_EQ(tile.images[0].left, 510);
  EXPECT_EQ(tile.images[0].bottom, 490);
  EXPECT_EQ(tile.reserved156, 0);
  EXPECT_EQ(tile.reserved160, 0);

  PreviewPageLayout past = Filled<PreviewPageLayout>();
  EXPECT_EQ(t_->get_page_layout(ctx_, 0, &past), 0);
  EXPECT_EQ(t_->get_page_layout(ctx_, 6, &past), 0);
  EXPECT_TRUE(Untouched(past));
}

TEST_F(PreviewCallbacksTest, ThePosterOverlapNeedsTheLibraryToServeTheExtendedPlacements) {
  Open({"per_sheet=-4\nplacements=1,1,1,1\nopt.2.1=720,720,4000,4000,7:0\n"
        "opt.4.1=21:2,24:500,25:0,26:1000,27:500\nopt.4.2=83:30,85:500\n"});
  PreviewPageLayout tile{};
  ASSERT_EQ(t_->get_page_layout(ctx_, 2, &tile), 1);
  EXPECT_EQ(tile.overlap, 0) << "kind 2 is read only when the capability query says it is served";
  EXPECT_EQ(tile.frames[0].left, 500);
}

TEST_F(PreviewCallbacksTest, TheWatermarkIsReadAndChangedThroughTheController) {
  Open({kOneUp}, [](JobSetup* s) { s->watermark_editing = true; });
  PreviewWatermark w{};
  const int16_t index = 2;
  std::memcpy(w.record, &index, 2);
  const int32_t percent[4] = {10, 20, 30, 40};
  for (int i = 0; i < 4; ++i) std::memcpy(w.record + 94 + 4 * i, &percent[i], 4);
  w.record[807] = 0x5A;
  w.companion = 0x1234;
  ASSERT_EQ(t_->set_watermark(ctx_, &w), 1);
  EXPECT_EQ(controller_->GetSheetPropertyFlags() & 0x6, 0x2u) << "applied to every sheet, switched on";

  PreviewWatermark back = Filled<PreviewWatermark>();
  ASSERT_EQ(t_->get_watermark(ctx_, &back), 1);
  EXPECT_EQ(std::memcmp(back.record, w.record, sizeof(w.record)), 0);
  EXPECT_EQ(back.companion, 0x1234);
  EXPECT_TRUE(AllZero(back.zero, sizeof(back.zero)));

  // The frame of kind 2: a = L0 + P1 (L0 - R0) / 100 ... with frame 0
  // (95, 90, 1095, 2090) of the sheet.
  PreviewPageFrame f = Filled<PreviewPageFrame>();
  ASSERT_EQ(t_->get_page_frame(ctx_, 1, 2, 0, &f), 1);
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.area.left, 95 - 100);
  EXPECT_EQ(f.area.top, 90 + 400);
  EXPECT_EQ(f.area.right, 95 - 300);
  EXPECT_EQ(f.area.bottom, 90 + 800);
  EXPECT_EQ(f.frame.right, 1095);
  ASSERT_EQ(t_->get_page_frame(ctx_, 1, 0, 0, &f), 1);
  EXPECT_EQ(f.kind, 0);
  EXPECT_EQ(f.area.right, 2095) << "kind 0: the printable area";
  EXPECT_EQ(t_->get_page_frame(ctx_, 1, 1, 0, &f), 0) << "kinds 0 and 2 only";

  const int16_t off = -1;
  std::memcpy(w.record, &off, 2);
  ASSERT_EQ(t_->set_watermark(ctx_, &w), 1);
  EXPECT_EQ(controller_->GetSheetPropertyFlags() & 0x6, 0x6u) << "no watermark: switched off";
  const int16_t first = 0;
  std::memcpy(w.record, &first, 2);
  ASSERT_EQ(t_->set_watermark(ctx_, &w), 1);
  EXPECT_EQ(controller_->GetSheetPropertyFlags() & 0x6, 0x2u) << "watermark 0 is one: switched on";
}

TEST_F(PreviewCallbacksTest, AJobWithoutWatermarkAnswersMinusOneAndLeavesTheRest) {
  Open({kOneUp});
  PreviewWatermark w = Filled<PreviewWatermark>();
  ASSERT_EQ(t_->get_watermark(ctx_, &w), 1);
  EXPECT_EQ(w.record[0], 0xFF);
  EXPECT_EQ(w.record[1], 0xFF);
  bool rest = true;
  for (size_t i = 2; i < sizeof(w.record); ++i) rest = rest && w.record[i] == 0xAB;
  EXPECT_TRUE(rest);
  EXPECT_EQ(w.companion, 0xABAB);
}

TEST_F(PreviewCallbacksTest, TheSmallEntries) {
  Open({kOneUp});
  EXPECT_EQ(t_->answer_one(ctx_, 0), 1);
  EXPECT_EQ(t_->answer_zero(ctx_), 0);
  int32_t a = 5, b = 6;
  EXPECT_EQ(t_->zero_pair(ctx_, 0, &a, &b), 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(t_->zero_pair(ctx_, 3, &a, &b), 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);

  int32_t pair[2] = {-1, -1};
  EXPECT_EQ(t_->get_progress(ctx_, pair), 0) << "no drawing";
  EXPECT_EQ(pair[0], 0);
  const int band[2] = {3, 10};
  preview_->context()->SetProgress(band);
  EXPECT_EQ(t_->get_progress(ctx_, pair), 1);
  EXPECT_EQ(pair[0], 3);
  EXPECT_EQ(pair[1], 10);
  preview_->context()->SetProgress(nullptr);
  EXPECT_EQ(t_->get_progress(ctx_, pair), 0);

  t_->stop_drawing(ctx_);
  EXPECT_EQ(calls_->set_job[1], 1) << "the context's own job is told to stop";
  EXPECT_FALSE(controller_->IsStopping()) << "the print job is not";
}

TEST_F(PreviewCallbacksTest, OnlyContextsTheLibraryMadeAreDestroyed) {
  Open({kOneUp});
  const LONG created = calls_->jobs_created, closed = calls_->jobs_closed;
  HPREVIEWCONTEXT other = nullptr, kept = nullptr;
  ASSERT_EQ(t_->create_context(ctx_, &other), 1);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, ctx_);
  EXPECT_EQ(calls_->jobs_created, created + 1) << "with a replay job of its own";
  PreviewJobInfo info{};
  EXPECT_EQ(t_->get_page_info(other, 1, &info), 1) << "on the same job";
  EXPECT_EQ(t_->destroy_context(other), 1);
  EXPECT_EQ(calls_->jobs_closed, closed + 1);
  EXPECT_EQ(t_->destroy_context(other), 0) << "destroyed once";
  EXPECT_EQ(t_->destroy_context(ctx_), 0) << "the preview's own context is not the library's";
  int never_made = 0;
  EXPECT_EQ(t_->destroy_context(reinterpret_cast<HPREVIEWCONTEXT>(&never_made)), 0);
  EXPECT_EQ(calls_->jobs_closed, closed + 1);
  EXPECT_EQ(t_->get_page_info(ctx_, 1, &info), 1) << "the own context still works";

  ASSERT_EQ(t_->create_context(ctx_, &kept), 1);
  preview_.reset();  // the library never destroyed it
  EXPECT_EQ(calls_->jobs_closed, calls_->jobs_created - 1) << "every job of the preview closed (the print job stays)";
}

TEST_F(PreviewCallbacksTest, AContextWhoseJobTheEngineRefusedStillAnswers) {
  // An engine that cannot be loaded refuses every job.
  const ReplayInitBlock block{8, GetModuleHandleA(nullptr)};
  ReplayEngineBinding no_engine("a printer without driver items", &block);
  Open({kOneUp}, {}, &no_engine);
  EXPECT_EQ(preview_->context()->job(), nullptr);
  PreviewJobInfo info{};
  EXPECT_EQ(t_->get_page_info(ctx_, 1, &info), 1);
  HPREVIEWCONTEXT other = nullptr;
  EXPECT_EQ(t_->create_context(ctx_, &other), 0);
  EXPECT_EQ(other, nullptr);
  std::vector<uint8_t> bits(1000, 0xAB);
  PreviewBitmapSlot slot{bits.data(), 1000, nullptr, 0};
  EXPECT_EQ(t_->draw_page(ctx_, 1, 1, &slot, PreviewRect{0, 0, 10, 10}, 1000), 0);
  EXPECT_EQ(bits[0], 0xAB);
  preview_.reset();
}

TEST_F(PreviewCallbacksTest, AnEndedPreviewAnswersNothingAboutTheJob) {
  Open({kOneUp}, [](JobSetup* s) { s->watermark_editing = true; });
  ASSERT_TRUE(preview_->ClosePreviewWindow());
  for (int i = 0; i < 10000 && !preview_->IsEnded(); ++i) Sleep(1);
  ASSERT_TRUE(preview_->IsEnded());
  EXPECT_TRUE(preview_->IsDropped()) << "closed by the spool manager: not printed";
  PreviewNames names = Filled<PreviewNames>();
  PreviewJobInfo info = Filled<PreviewJobInfo>();
  PreviewPageLayout layout = Filled<PreviewPageLayout>();
  PreviewPageFrame frame = Filled<PreviewPageFrame>();
  PreviewWatermark watermark = Filled<PreviewWatermark>();
  int32_t a = 5, b = 6;
  std::vector<uint8_t> bits(1000, 0xAB);
  PreviewBitmapSlot slot{bits.data(), 1000, nullptr, 0};
  EXPECT_EQ(t_->get_names(ctx_, &names), 0);
  EXPECT_EQ(t_->get_first_page_info(ctx_, &info), 0);
  EXPECT_EQ(t_->get_page_info(ctx_, 1, &info), 0);
  EXPECT_EQ(t_->get_page_layout(ctx_, 1, &layout), 0);
  EXPECT_EQ(t_->get_page_frame(ctx_, 1, 0, 0, &frame), 0);
  EXPECT_EQ(t_->mark_page(ctx_, 1, 1), 0);
  EXPECT_EQ(t_->zero_pair(ctx_, 1, &a, &b), 0);
  EXPECT_EQ(t_->get_watermark(ctx_, &watermark), 0);
  EXPECT_EQ(t_->set_watermark(ctx_, &watermark), 0);
  EXPECT_EQ(t_->draw_page(ctx_, 1, 1, &slot, PreviewRect{0, 0, 10, 10}, 1000), 0);
  EXPECT_EQ(t_->draw_page_ex(ctx_, 1, 1, &slot, PreviewRect{0, 0, 10, 10}, 1000, 1), 0);
  EXPECT_TRUE(Untouched(names) && Untouched(info) && Untouched(layout) && Untouched(frame) && Untouched(watermark));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(bits[0], 0xAB);
  EXPECT_TRUE(PreviewSide(*controller_).GetPageSelection().empty());
  EXPECT_EQ(t_->answer_one(ctx_, 0), 1) << "entries that read nothing still answer";
}

// --- pictures, drawn by the tests' engine --------------------------------------------
// The engine's bitmap document reports a sheet of 400 x 300 dots at 720 dpi
// and draws a pattern of where each pixel came from (fake_replay.h): blue
// the tile plus 1, green and red the picture column and row.

constexpr char kPictureSheet[] = "opt.2.1=720,720,400,300,7:0\n";

class PreviewPicturesTest : public PreviewCallbacksTest {
 protected:
  void OpenSheets(const std::vector<std::string>& sheets) {
    Open(sheets);
    calls_->bitmap_sheet[0] = 400;
    calls_->bitmap_sheet[1] = 300;
    calls_->bitmap_sheet[2] = 720;
  }
};

constexpr uint8_t kCanary = 0xCD;

size_t RowBytes(int64_t w) { return static_cast<size_t>((w * 3 + 3) / 4 * 4); }

bool AllCanary(const std::vector<uint8_t>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i] != kCanary) return false;
  return true;
}

// The area's size is worked out in 64 bits and a picture no size field can
// count is refused before any slot is compared with it: an area whose rows
// would wrap to a few bytes takes nothing for a small slot.
TEST_F(PreviewPicturesTest, APictureNoSlotCanHoldIsRefused) {
  OpenSheets({kPictureSheet});
  // At the sheet's resolution a dot is a pixel: 2863311530 x 2147483648
  // pixels, whose rows' bytes (2^33 a row) would wrap to 0 in 64 bits.
  const PreviewRect wrapping{-715827883, -1, 2147483647, 2147483647};
  // 65536 x 65536: rows of 196608 bytes, 12 GiB, more than 32 bits count.
  const PreviewRect large{0, 0, 65536, 65536};
  for (const PreviewRect& area : {wrapping, large}) {
    std::vector<uint8_t> small(64, kCanary);
    PreviewBitmapSlot slot{small.data(), 64, nullptr, 0};
    EXPECT_EQ(t_->draw_page(ctx_, 1, 1, &slot, area, 10000), 0);
    EXPECT_EQ(slot.size, 0xFFFFFFFFu);
    EXPECT_TRUE(AllCanary(small));
  }
  EXPECT_EQ(calls_->bitmap_overruns, 0);

  // What a slot can hold is drawn: 40 x 30 pixels of the sheet's corner.
  std::vector<uint8_t> bits(40 + 30 * RowBytes(40) + 16, kCanary);
  PreviewBitmapSlot slot{bits.data(), static_cast<uint32_t>(bits.size()), nullptr, 0};
  ASSERT_EQ(t_->draw_page(ctx_, 1, 1, &slot, PreviewRect{10, 20, 50, 50}, 10000), 1);
  EXPECT_EQ(bits[40 + 0], 1);
  EXPECT_EQ(bits[40 + 1], 10) << "column 10";
  EXPECT_EQ(bits[40 + 2], 20) << "row 20";
  EXPECT_EQ(bits[40 + 29 * RowBytes(40) + 39 * 3 + 1], 49);
  EXPECT_TRUE(AllCanary(bits, 40 + 30 * RowBytes(40)));
}

// Slot 0 is measured even when its skip flag is set, and a skipped slot 0
// is not drawn.
TEST_F(PreviewPicturesTest, SlotZeroWithItsSkipFlagSet) {
  OpenSheets({kPictureSheet});
  const PreviewRect area{0, 0, 40, 30};
  const uint32_t needed = static_cast<uint32_t>(40 + 30 * RowBytes(40));
  const int32_t skip = 1;
  std::vector<uint8_t> tiny(8, kCanary), a(needed, kCanary), b(needed, kCanary);
  PreviewBitmapSlot short_zero[2] = {{tiny.data(), 8, &skip, 0}, {a.data(), needed, nullptr, 0}};
  EXPECT_EQ(t_->draw_page(ctx_, 1, 2, short_zero, area, 10000), 0);
  EXPECT_EQ(short_zero[0].size, needed) << "slot 0 is measured in any case";
  EXPECT_TRUE(AllCanary(tiny) && AllCanary(a));
  PreviewBitmapSlot skipped_zero[2] = {{a.data(), needed, &skip, 0}, {b.data(), needed, nullptr, 0}};
  EXPECT_EQ(t_->draw_page(ctx_, 1, 2, skipped_zero, area, 10000), 1);
  EXPECT_TRUE(AllCanary(a)) << "a skipped slot 0 is left as it was";
  EXPECT_EQ(b[40], 1);
}

// The poster overview, its cells worked out by hand below: a grid of 2 x 2
// cells; each tile's inner rectangle {ceil(PW v / SW), ceil(PH v / SH),
// PW (SW - v) / SW, PH (SH - v) / SH} for its overlap v; the overview as
// wide as the first row's tiles and as high as the first column's; in a row
// each cell after the cells before it by the width of the tile in it, from
// the right edge leftwards on a mirrored sheet; what lies outside the
// overview cut off; cells without a tile left as the buffer held them.
struct ExpectedCell {
  int tile;
  PreviewRect inner;  // in the tile's picture
  int64_t x, y;       // where the cell begins in the overview
};

// The overview the cells give, drawn by the tests' engine: blue the tile
// plus 1, green and red the tile picture's column and row.
std::vector<uint8_t> ExpectedOverview(int64_t ow, int64_t oh, const std::vector<ExpectedCell>& cells) {
  std::vector<uint8_t> out(RowBytes(ow) * static_cast<size_t>(oh), kCanary);
  for (const ExpectedCell& c : cells) {
    for (int64_t y = 0; y < c.inner.bottom - c.inner.top; ++y)
      for (int64_t x = 0; x < c.inner.right - c.inner.left; ++x) {
        const int64_t at_x = c.x + x, at_y = c.y + y;
        if (at_x < 0 || at_x >= ow || at_y >= oh) continue;
        uint8_t* p = out.data() + static_cast<size_t>(at_y) * RowBytes(ow) + static_cast<size_t>(at_x) * 3;
        p[0] = static_cast<uint8_t>(c.tile + 1);
        p[1] = static_cast<uint8_t>(c.inner.left + x);
        p[2] = static_cast<uint8_t>(c.inner.top + y);
      }
  }
  return out;
}

// The whole 400 x 300 dot sheet at full zoom: each tile at half, 360 dpi,
// so a tile's picture is 200 x 150 pixels and its inner rectangle
// {ceil(v / 2), ceil(v / 2), (400 - v) / 2, (300 - v) / 2}:
constexpr PreviewRect kOverlap33{17, 17, 183, 133};  // 166 x 116
constexpr PreviewRect kOverlap40{20, 20, 180, 130};  // 160 x 110
constexpr PreviewRect kOverlap0{0, 0, 200, 150};     // 200 x 150
constexpr PreviewRect kOverlap10{5, 5, 195, 145};    // 190 x 140

struct OverviewCase {
  const char* name;
  const char* overlaps;  // the placements' words 22 of each 61
  int tiles;
  bool mirrored;
  std::vector<ExpectedCell> cells;
};

class PosterOverviewCellsTest : public PreviewPicturesTest {
 protected:
  // The overview is 166 + 160 = 326 pixels wide (tiles 0 and 1) and
  // 116 + 150 = 266 high (tiles 0 and 2) in every case here.
  void Check(const OverviewCase& c) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::string placements = "1";
    for (int i = 1; i < c.tiles; ++i) placements += ",1";
    OpenSheets({"per_sheet=-" + std::to_string(c.tiles) + "\nplacements=" + placements + "\n" + kPictureSheet +
                "kind.4=2\nopt.4.2=" + c.overlaps + "\nsize.4.2=" + std::to_string(244 * c.tiles) + "\n" +
                (c.mirrored ? "opt.17.1=1\n" : "")});
    const int64_t ow = 326, oh = 266;
    const PreviewRect area{0, 0, 400, 300};
    PreviewBitmapSlot probe{nullptr, 0, nullptr, 0};
    ASSERT_EQ(t_->draw_page_ex(ctx_, 1, 1, &probe, area, 10000, 1), 0);
    const size_t picture = RowBytes(ow) * static_cast<size_t>(oh);
    ASSERT_EQ(probe.size, 40 + picture);
    std::vector<uint8_t> bits(40 + picture + 64, kCanary);
    PreviewBitmapSlot slot{bits.data(), static_cast<uint32_t>(bits.size()), nullptr, 0};
    ASSERT_EQ(t_->draw_page_ex(ctx_, 1, 1, &slot, area, 10000, 1), 1);
    const std::vector<uint8_t> expected = ExpectedOverview(ow, oh, c.cells);
    size_t differing = 0, first = picture;
    for (size_t i = 0; i < picture; ++i)
      if (bits[40 + i] != expected[i]) {
        ++differing;
        first = std::min(first, i);
      }
    EXPECT_EQ(differing, 0u) << "first at row " << first / RowBytes(ow) << ", column " << first % RowBytes(ow) / 3;
    EXPECT_TRUE(AllCanary(bits, 40 + picture)) << "nothing written past the overview";
    EXPECT_EQ(calls_->bitmap_overruns, 0);
  }
};

// Three tiles with overlaps of their own (33, 40 and 0 dots): tiles of
// unequal size, the fourth cell empty. Mirrored, tile 1 (160 wide) sits at
// the left edge and tile 0 after it at 160, so that no column is left
// undrawn and tile 0 keeps all of its 166; tile 2 (200 wide) ends at the
// right edge, under tile 0.
TEST_F(PosterOverviewCellsTest, APosterOfThreeTilesWithTheirOwnOverlaps) {
  const char* overlaps = "22:33,83:40,144:0";
  Check({"not mirrored", overlaps, 3, false,
         {{0, kOverlap33, 0, 0}, {1, kOverlap40, 166, 0}, {2, kOverlap0, 0, 116}}});
  Check({"mirrored", overlaps, 3, true, {{0, kOverlap33, 160, 0}, {1, kOverlap40, 0, 0}, {2, kOverlap0, 126, 116}}});
}

// A second row whose tiles are wider than the first's (200 + 190 against
// 326): its second cell begins after the first cell of its own row (200),
// not of the first row, and what passes the overview's edge is cut off, on
// a mirrored sheet at the left (tile 3 from its column 64 on).
TEST_F(PosterOverviewCellsTest, ARowWiderThanTheFirstIsCutAtTheOverviewsEdge) {
  const char* overlaps = "22:33,83:40,144:0,205:10";
  Check({"not mirrored", overlaps, 4, false,
         {{0, kOverlap33, 0, 0}, {1, kOverlap40, 166, 0}, {2, kOverlap0, 0, 116}, {3, kOverlap10, 200, 116}}});
  Check({"mirrored", overlaps, 4, true,
         {{0, kOverlap33, 160, 0}, {1, kOverlap40, 0, 0}, {2, kOverlap0, 126, 116}, {3, kOverlap10, -64, 116}}});
}

// A tile's inner rectangle must lie inside the tile: an overlap below 0, or
// one that leaves the tile nothing, refuses the overview before any tile is
// drawn.
TEST_F(PreviewPicturesTest, APosterTileOutsideItsBufferIsRefused) {
  struct Case {
    const char* overlaps;
    int32_t sheet_width, sheet_height;  // dots; the tile's picture is half of each, rounded down
  };
  // An overlap of -2 asks for {0, 0, 201, 151} of a 200 x 150 tile on a
  // 400 x 300 sheet (the left and top round to 0); on a 400 x 301 sheet for
  // {0, 0, 201, 150}, so that the right bound alone holds it, and on a
  // 401 x 300 sheet for {0, 0, 200, 151}, the bottom bound alone. -3 passes
  // both; -10 the left and top too; 200 leaves the tile nothing; the largest
  // and smallest words pass every bound.
  const Case cases[] = {{"22:0,83:-2,144:0", 400, 301},         {"22:0,83:-2,144:0", 401, 300},
                        {"22:-3,83:0,144:0", 400, 300},         {"22:0,83:0,144:-10", 400, 300},
                        {"22:200,83:0,144:0", 400, 300},        {"22:250,83:0,144:0", 400, 300},
                        {"22:2147483647,83:0,144:0", 400, 300}, {"22:0,83:-2147483648,144:0", 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.overlaps) + " on " + std::to_string(c.sheet_width) + " x " +
                 std::to_string(c.sheet_height));
    TearDown();
    SetUp();
    OpenSheets({std::string("per_sheet=-3\nplacements=1,1,1\n") + kPictureSheet + "kind.4=2\nopt.4.2=" + c.overlaps +
                "\nsize.4.2=732\n"});
    calls_->bitmap_sheet[0] = c.sheet_width;
    calls_->bitmap_sheet[1] = c.sheet_height;
    std::vector<uint8_t> bits(1 << 20, kCanary);
    PreviewBitmapSlot slot{bits.data(), static_cast<uint32_t>(bits.size()), nullptr, 0};
    EXPECT_EQ(t_->draw_page_ex(ctx_, 1, 1, &slot, PreviewRect{0, 0, 400, 300}, 10000, 1), 0);
    EXPECT_EQ(slot.size, 0xFFFFFFFFu);
    EXPECT_TRUE(AllCanary(bits));
    EXPECT_EQ(calls_->bitmap_overruns, 0);
    EXPECT_EQ(calls_->calls[kOrdinalReplayDrawSheet], 0);
  }
  // Those sheets with tiles that fit (an overlap of -1 rounds inside the
  // tile) are drawn.
  for (const int32_t height : {300, 301}) {
    SCOPED_TRACE(height);
    TearDown();
    SetUp();
    OpenSheets({std::string("per_sheet=-3\nplacements=1,1,1\n") + kPictureSheet +
                "kind.4=2\nopt.4.2=22:0,83:-1,144:0\nsize.4.2=732\n"});
    calls_->bitmap_sheet[1] = height;
    std::vector<uint8_t> bits(1 << 20, kCanary);
    PreviewBitmapSlot slot{bits.data(), static_cast<uint32_t>(bits.size()), nullptr, 0};
    EXPECT_EQ(t_->draw_page_ex(ctx_, 1, 1, &slot, PreviewRect{0, 0, 400, 300}, 10000, 1), 1);
    EXPECT_EQ(calls_->bitmap_overruns, 0);
  }
}

}  // namespace
}  // namespace varnokel::testing
