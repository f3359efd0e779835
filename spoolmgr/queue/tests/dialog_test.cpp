// The job list dialog through the headless view: its initialisation, timer
// and refill, every command, the close confirmation, the tooltips, the
// layout that follows the window's size (hand-computed from the template's
// pixel geometry: 8-point dialog units of 6 x 13 pixels) and the printer
// data "REPLAY COORDINATES".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "job_store.h"
#include "queue/dialog_logic.h"
#include "records/channel_records.h"
#include "replay/job_start.h"
#include "queue/tests/queue_fixture.h"
#include "base/resource_ids.h"
#include "sorvenic_store.h"
#include "queue/tests/stored_layout.h"
#include "views/headless.h"

namespace varnokel::testing {
namespace {

using views::HeadlessView;

// Template 30020 in pixels, the dialog centred on a 1024 x 768 workspace.
constexpr LayoutRect kWindow{241, 261, 782, 506};
constexpr LayoutRect kCancel{95, 187, 200, 210}, kPause{204, 187, 309, 210}, kRestart{314, 187, 419, 210},
    kHelp{423, 187, 528, 210}, kPicture{5, 187, 90, 210};

// Win32's least timer period (USER_TIMER_MINIMUM): a timer set shorter
// fires after this.
constexpr DWORD kLeastTimerPeriodMs = 10;

// A headless view whose modal run gives up (ends the dialog and says so)
// when the timer has been set this often, or when it has run for
// `seconds`: a run whose script never gets to its end fails its test in
// seconds instead of running for ever. Each poll can be made to take a
// while longer than the timer's least period.
class GuardedView : public HeadlessView {
 public:
  explicit GuardedView(FILE* out, int limit = 6000, DWORD poll_delay_ms = 0, DWORD seconds = 10)
      : HeadlessView(out), limit_(limit), delay_(poll_delay_ms), limit_ms_(seconds * 1000), start_(GetTickCount()) {}
  void SetTimer(unsigned period_ms) override {
    HeadlessView::SetTimer(period_ms);
    if (delay_) Sleep(delay_);
    if (++armed_ == limit_) GiveUp();
  }
  bool gave_up() const { return gave_up_; }

 protected:
  void WaitForInput(DWORD timeout_ms) override {
    if (GetTickCount() - start_ > limit_ms_) GiveUp();
    if (ended()) return;
    HeadlessView::WaitForInput(timeout_ms);
  }

 private:
  void GiveUp() {
    if (gave_up_) return;
    gave_up_ = true;
    EndDialog();
  }

  int limit_;
  DWORD delay_;
  DWORD limit_ms_;
  DWORD start_;
  int armed_ = 0;
  bool gave_up_ = false;
};

class DialogTest : public QueueFixture {
 protected:
  void SetUp() override {
    QueueFixture::SetUp();
    out_ = std::tmpfile();
    view_ = std::make_unique<GuardedView>(out_);
    dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{2000});
  }
  void TearDown() override {
    dialog_.reset();
    view_.reset();
    std::fclose(out_);
    QueueFixture::TearDown();
  }
  std::string Output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out_)) text += buf;
    return text;
  }
  void WriteLayout(const std::vector<BYTE>& bytes) { ASSERT_TRUE(StoreLayoutBytes(bytes)); }
  // The journal of job 0001 cut inside its first sheet (the front end still
  // spools it).
  void WriteCutJournal() {
    journalwriter::Journal j = JobJournal("0001", 10, 0);
    j.end_document.clear();
    Write("~OV0001.P01", "copies=1\n");
    Write("~OV0001.SJH", journalwriter::JournalText(j) + "StartSheet=1\nPrintSheetProperties=~OV0001.P01\n");
  }

  FILE* out_ = nullptr;
  std::unique_ptr<GuardedView> view_;
  std::unique_ptr<JobListDialog> dialog_;
  std::string current_;  // the journal of the job set up last
};

TEST_F(DialogTest, InitialisationLaysOutTheTemplateAndPollsAtOnce) {
  view_->Open(*dialog_);
  EXPECT_EQ(view_->title(), std::string(kPrinter) + " - LPT1:");
  EXPECT_EQ(view_->about_item(), "&About Varnokel...");
  EXPECT_EQ(view_->GetPlacement(DialogView::kDialogWindow), kWindow);
  EXPECT_TRUE(view_->IsMinimised());
  // The list area: the client area less twice the picture's height (23).
  EXPECT_EQ(view_->GetPlacement(res::kJobListView), (LayoutRect{0, 0, 533, 172}));
  // w = 533, d = 5: w - 76d, 24d, 16d, 15d, 21d.
  EXPECT_EQ(view_->column_titles(),
            (std::vector<std::string>{"Document Name", "Paper Size", "Status", "Progress", "Started At"}));
  const int widths[5] = {153, 120, 80, 75, 105};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(view_->GetColumnWidth(i), widths[i]) << i;
  const LayoutRecord& L = dialog_->reference_layout();
  EXPECT_EQ(L.dialog, kWindow);
  EXPECT_EQ(L.buttons[0], kCancel);
  EXPECT_EQ(L.buttons[3], kHelp);
  EXPECT_TRUE(view_->timer_armed());
  EXPECT_EQ(view_->timer_period(), 0u);
}

TEST_F(DialogTest, TheTimerPollsRefillsAndEndsWithTheQueue) {
  HoldWorkers();
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  view_->Open(*dialog_);
  view_->FireTimer();
  ASSERT_EQ(view_->rows().size(), 1u);
  const ListRow& row = view_->rows()[0];
  EXPECT_EQ(row.texts[0], "Job 0001");
  EXPECT_EQ(row.texts[2], "Waiting");
  EXPECT_EQ(row.texts[3], "0 of 1 Pages");
  EXPECT_EQ(row.image, res::kIconQueued - res::kIconActive);
  EXPECT_EQ(row.journal, "~OV0001.SJH");
  EXPECT_EQ(view_->timer_period(), 2000u);
  EXPECT_NE(Output().find("~OV0001.SJH \"Job 0001\": Waiting, 0 of 1 Pages\n"), std::string::npos);

  ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0001.SJH").c_str()));
  view_->FireTimer();
  EXPECT_TRUE(view_->ended());
  EXPECT_FALSE(view_->timer_armed());
}

TEST_F(DialogTest, AJobNotReadyYetPollsAgainAtOnce) {
  journalwriter::Journal j = JobJournal("0001", 10, 0);
  j.end_document.clear();
  Write("~OV0001.SJH", journalwriter::JournalText(j) + "StartSheet=1\n");
  view_->Open(*dialog_);
  view_->FireTimer();
  EXPECT_EQ(view_->timer_period(), 0u);
}

TEST_F(DialogTest, CancelActsOnTheSelectionOrTheFirstRow) {
  struct Case {
    const char* name;
    std::vector<int> selected;
    int focused;
    bool delete_key;
    std::vector<std::string> left;
  } cases[] = {
      {"nothing selected: the first row", {}, -1, false, {"~OV0002.SJH", "~OV0003.SJH"}},
      {"the Delete key is the Cancel button", {}, -1, true, {"~OV0002.SJH", "~OV0003.SJH"}},
      {"selected and focused rows", {2}, 1, false, {"~OV0001.SJH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    PausePrinterQueue(true);
    for (const char* id : {"0001", "0002", "0003"}) WriteJob(id, 10);
    view_->Open(*dialog_);
    view_->FireTimer();
    view_->Select(c.selected);
    view_->SetFocus(c.focused);
    if (c.delete_key)
      dialog_->OnDeleteKey();
    else
      dialog_->OnCommand(res::kCancelButton);
    EXPECT_EQ(Rows(), c.left);
    EXPECT_EQ(view_->rows().size(), c.left.size()) << "refilled";
    EXPECT_TRUE(view_->GetSelectedRows().empty()) << "the marks left with their jobs";
    EXPECT_EQ(view_->timer_period(), 2000u);
  }
}

// The list refills at every page of the job printing: the focus and the
// selection stay on the jobs a person marked, wherever a refill puts their
// rows, and a mark leaves only with its job. Cancel then takes those jobs.
TEST_F(DialogTest, TheFocusAndTheSelectionStayOnTheirJobsAcrossARefill) {
  PausePrinterQueue(true);
  for (const char* id : {"0001", "0002", "0003", "0004"}) WriteJob(id, 10 * std::stoi(id));
  view_->Open(*dialog_);
  view_->FireTimer();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"~OV0001.SJH", "~OV0002.SJH", "~OV0003.SJH", "~OV0004.SJH"}));
  view_->SetFocus(2);        // job 0003
  view_->Select({1, 3});     // jobs 0002 and 0004
  WriteJob("0005", 5);       // a job spooled earlier comes first
  const int second = 1;
  list_->CancelJobs(kCancelUser, 1, &second);  // a marked job leaves (cancelled elsewhere)
  view_->FireTimer();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"~OV0005.SJH", "~OV0001.SJH", "~OV0003.SJH", "~OV0004.SJH"}));
  EXPECT_EQ(view_->focus(), 2) << "job 0003, one row down";
  EXPECT_EQ(view_->selected(), (std::set<int>{3})) << "job 0004; job 0002's mark went with it";
  EXPECT_EQ(view_->GetSelectedRows(), (std::vector<int>{2, 3}));
  dialog_->OnCommand(res::kCancelButton);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"~OV0005.SJH", "~OV0001.SJH"})) << "the jobs marked, not their old rows";
  EXPECT_TRUE(view_->GetSelectedRows().empty()) << "the marks left with their jobs";
}

TEST_F(DialogTest, PauseRestartHelpAndAbout) {
  HoldWorkers();
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemHelpBase, "C:\\HELP\\OV650"), ERROR_SUCCESS);
  WriteJob("0001", 10);
  view_->Open(*dialog_);
  view_->FireTimer();
  ASSERT_EQ(view_->rows().at(0).texts[2], "Printing");

  dialog_->OnCommand(res::kPauseButton);
  EXPECT_TRUE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_EQ(view_->rows().at(0).texts[2], "Paused");
  EXPECT_EQ(view_->rows().at(0).image, res::kIconPaused - res::kIconActive);
  dialog_->OnCommand(res::kPauseButton);
  EXPECT_FALSE(controller_->GetStateFlags() & kJobPaused);

  dialog_->OnCommand(res::kRestartButton);
  EXPECT_TRUE(controller_->GetStateFlags() & kJobRestartPending);
  EXPECT_EQ(view_->rows().at(0).texts[2], "Reprinting page");

  dialog_->OnCommand(res::kHelpButton);
  dialog_->OnSysCommand(JobListDialog::kAboutCommand);
  dialog_->OnSysCommand(15);  // not the About item
  const std::string out = Output();
  EXPECT_NE(out.find("help: C:\\HELP\\OV650.HLP, context 0x1000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("about: About Varnokel: Varnokel spool manager / Prints the jobs queued for one printer port.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("about:", out.find("about:") + 1), std::string::npos);
}

TEST_F(DialogTest, HelpWithoutAHelpItemOpensNothing) {
  view_->Open(*dialog_);
  dialog_->OnCommand(res::kHelpButton);
  EXPECT_EQ(Output().find("help:"), std::string::npos);
}

TEST_F(DialogTest, ClosingAsksAndOKCancelsEveryJob) {
  for (const int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    TearDown();
    SetUp();
    PausePrinterQueue(true);
    WriteJob("0001", 10);
    WriteJob("0002", 20);
    view_->Open(*dialog_);
    view_->FireTimer();
    view_->QueueAnswer(answer);
    dialog_->OnClose();
    EXPECT_NE(Output().find("ask: Varnokel: Cancel printing, delete all print jobs. OK. -> "), std::string::npos);
    EXPECT_EQ(Rows().size(), answer == IDOK ? 0u : 2u);
    // The window stays until a poll finds the queue empty.
    EXPECT_FALSE(view_->ended());
    EXPECT_EQ(view_->timer_period(), 2000u);
    view_->FireTimer();
    EXPECT_EQ(view_->ended(), answer == IDOK);
  }
}

TEST_F(DialogTest, TooltipsComeFromTheLibraryThenTheProgramAndLongOnesAreNotShown) {
  root_.InstallModule("QueueTestUi.so");
  HMODULE ui = LoadLibraryA("QueueTestUi.dll");
  ASSERT_NE(ui, nullptr);
  dialog_->set_resources(ui);
  view_->Open(*dialog_);
  EXPECT_EQ(dialog_->TooltipText(res::kCancelButton), "") << "80 characters or more";
  EXPECT_EQ(dialog_->TooltipText(res::kPauseButton), "Pause or resume (library text).");
  EXPECT_EQ(dialog_->TooltipText(res::kRestartButton),
            "Reprint the current page of the job now printing (this library text: 79 chars).");
  EXPECT_EQ(dialog_->TooltipText(res::kHelpButton), "Open help.");
  EXPECT_EQ(dialog_->TooltipText(res::kJobListView), "Select a print job(s).");
  EXPECT_EQ(dialog_->TooltipText(res::kPictureButton), "");
  dialog_->set_resources(nullptr);
  EXPECT_EQ(dialog_->TooltipText(res::kCancelButton), "Cancel selected print job(s).");
  FreeLibrary(ui);
}

struct LayoutCase {
  const char* name;
  int width, height;  // asked of the window
  LayoutRect window;  // as it ends
  LayoutRect buttons[4];
  LayoutRect picture, list;
};

TEST_F(DialogTest, TheButtonsFollowTheWindowsSize) {
  // span = Help.right - Cancel.left = 433; avail = client right - 5 - 95.
  const LayoutCase cases[] = {
      {"the template's size", 541, 245, kWindow, {kCancel, kPause, kRestart, kHelp}, kPicture, {0, 0, 533, 172}},
      // avail 533 >= span: shifted right by 100.
      {"wider", 641, 245, {241, 261, 882, 506},
       {{195, 187, 300, 210}, {304, 187, 409, 210}, {414, 187, 519, 210}, {523, 187, 628, 210}}, kPicture,
       {0, 0, 633, 172}},
      // avail 333: left = 95 + 333 (R.left - 95) / 433, width = 105 * 333 / 433 = 80.
      {"narrower: scaled", 441, 245, {241, 261, 682, 506},
       {{95, 187, 175, 210}, {178, 187, 258, 210}, {263, 187, 343, 210}, {347, 187, 427, 210}}, kPicture,
       {0, 0, 433, 172}},
      // avail 133 < 216: widened by 216 - 133 + 3 = 86 to avail 219, then
      // scaled: widths 105 * 219 / 433 = 53.
      {"below half the span: widened", 241, 245, {241, 261, 568, 506},
       {{95, 187, 148, 210}, {150, 187, 203, 210}, {205, 187, 258, 210}, {260, 187, 313, 210}}, kPicture,
       {0, 0, 319, 172}},
      // avail 192, above a third of the span (144) but below half (216):
      // widened by 216 - 192 + 3 = 27, to the same avail 219 as above.
      {"between a third and half the span: widened", 300, 245, {241, 261, 568, 506},
       {{95, 187, 148, 210}, {150, 187, 203, 210}, {205, 187, 258, 210}, {260, 187, 313, 210}}, kPicture,
       {0, 0, 319, 172}},
      // dy = 40 - 245 = -205, -205 + 187 < 0: 10 + 205 - 187 = 28 more, so
      // dy = -177 and the Cancel button's top is 10.
      {"so short the buttons would leave", 541, 40, {241, 261, 782, 329},
       {{95, 10, 200, 33}, {204, 10, 309, 33}, {314, 10, 419, 33}, {423, 10, 528, 33}}, {5, 10, 90, 33},
       {0, 0, 533, -5}},
      // dy = 30: every button 30 lower.
      {"taller", 541, 275, {241, 261, 782, 536},
       {{95, 217, 200, 240}, {204, 217, 309, 240}, {314, 217, 419, 240}, {423, 217, 528, 240}}, {5, 217, 90, 240},
       {0, 0, 533, 202}},
  };
  const int ids[4] = {res::kCancelButton, res::kPauseButton, res::kRestartButton, res::kHelpButton};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    view_->Open(*dialog_);
    view_->Restore();
    view_->Resize(c.width, c.height);
    EXPECT_EQ(view_->GetPlacement(DialogView::kDialogWindow), c.window);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view_->GetPlacement(ids[i]), c.buttons[i]) << ids[i];
    EXPECT_EQ(view_->GetPlacement(res::kPictureButton), c.picture);
    EXPECT_EQ(view_->GetPlacement(res::kJobListView), c.list);
    // The layout is saved at once: 25 integers in the record's order.
    const std::vector<int32_t> stored = StoredLayout();
    ASSERT_EQ(stored.size(), 25u);
    EXPECT_EQ((LayoutRect{stored[0], stored[1], stored[2], stored[3]}), c.window);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ((LayoutRect{stored[4 + 4 * i], stored[5 + 4 * i], stored[6 + 4 * i], stored[7 + 4 * i]}),
                c.buttons[i]);
    EXPECT_EQ(stored[20], 153);
    EXPECT_EQ(stored[24], 105);
  }
}

TEST_F(DialogTest, NothingIsLaidOutOrSavedWhileMinimised) {
  view_->Open(*dialog_);
  view_->Resize(441, 245);
  EXPECT_EQ(view_->GetPlacement(res::kCancelButton), kCancel);
  EXPECT_TRUE(StoredLayout().empty());
}

// Reprinting the current page stays reachable: the layout never hides the
// Restart button, and it works after a restore.
TEST_F(DialogTest, RestartStillWorksAfterTheWindowIsRestored) {
  HoldWorkers();
  WriteJob("0001", 10);
  view_->Open(*dialog_);
  view_->FireTimer();
  view_->Restore();
  view_->Resize(641, 300);
  dialog_->OnCommand(res::kRestartButton);
  EXPECT_TRUE(controller_->GetStateFlags() & kJobRestartPending);
}

TEST_F(DialogTest, ASavedLayoutIsAppliedAtInitialisation) {
  std::vector<int32_t> saved = {10,  20,  650, 300,                     // dialog
                                100, 190, 210, 213, 215, 190, 320, 213,  // Cancel, Pause
                                325, 190, 430, 213, 435, 190, 540, 213,  // Restart, Help
                                0x00010064, 90, 80, 70, 60};             // columns: the low 16 bits count
  WriteLayout(LayoutBytes(saved));
  view_->Open(*dialog_);
  EXPECT_EQ(view_->GetPlacement(DialogView::kDialogWindow), (LayoutRect{10, 20, 650, 300}));
  EXPECT_EQ(view_->GetPlacement(res::kCancelButton), (LayoutRect{100, 190, 210, 213}));
  EXPECT_EQ(view_->GetPlacement(res::kHelpButton), (LayoutRect{435, 190, 540, 213}));
  EXPECT_EQ(view_->GetColumnWidth(0), 100);
  EXPECT_EQ(view_->GetColumnWidth(4), 60);
  // The reference for resizing stays the template's.
  EXPECT_EQ(dialog_->reference_layout().dialog, kWindow);
  // Applying is no change of the user's: nothing was written back.
  EXPECT_EQ(StoredLayout(), saved);
}

TEST_F(DialogTest, AStoredValueOfAnotherSizeIsNoLayout) {
  for (const size_t size : {99u, 101u}) {
    SCOPED_TRACE(size);
    TearDown();
    SetUp();
    std::vector<BYTE> bytes(size, 0x11);
    WriteLayout(bytes);
    view_->Open(*dialog_);
    EXPECT_EQ(view_->GetPlacement(DialogView::kDialogWindow), kWindow);
    EXPECT_EQ(view_->GetPlacement(res::kCancelButton), kCancel);
  }
}

TEST_F(DialogTest, ResizingAColumnSavesTheLayoutAtOnce) {
  view_->Open(*dialog_);
  view_->ResizeColumn(2, 99);
  const std::vector<int32_t> stored = StoredLayout();
  ASSERT_EQ(stored.size(), 25u);
  EXPECT_EQ(stored[22], 99);
  EXPECT_EQ((LayoutRect{stored[0], stored[1], stored[2], stored[3]}), kWindow);
}

TEST(LayoutRecordTest, BytesAreLittleEndianIntegersInOrder) {
  LayoutRecord r;
  r.dialog = {1, -2, 0x01020304, 4};
  r.buttons[3] = {5, 6, 7, 8};
  r.columns[4] = 0x7FFF0001;
  uint8_t b[100];
  r.ToBytes(b);
  EXPECT_EQ(b[4], 0xFE);
  EXPECT_EQ(b[7], 0xFF);
  EXPECT_EQ(b[8], 0x04);
  EXPECT_EQ(b[11], 0x01);
  EXPECT_EQ(b[64], 5);
  EXPECT_EQ(b[76], 8);
  EXPECT_EQ(b[96], 0x01);
  EXPECT_EQ(b[99], 0x7F);
  LayoutRecord back;
  ASSERT_TRUE(LayoutRecord::FromBytes(b, 100, &back));
  EXPECT_EQ(back.dialog, r.dialog);
  EXPECT_EQ(back.columns[4], r.columns[4]);
  EXPECT_FALSE(LayoutRecord::FromBytes(b, 96, &back));
}

// A run of the headless view as a program without a terminal has it: its
// script, its timer and one line per change of a job and per job that left
// (with the pages it had). A job whose printing failed stays, with the
// printer error, until the script cancels it.
TEST_F(DialogTest, TheHeadlessRunTellsHowEachJobEnded) {
  std::string current;
  work_.configure = [&current](JobSetup* s) { current = s->journal_path; };
  work_.replay = [&current, this](JobController& c) -> uint32_t {
    if (current.find("~OV0002") != std::string::npos) return kResultEngineFailed;
    if (current.find("~OV0003") != std::string::npos) {
      HANDLE h[2] = {c.stop_event(), release_.handle()};
      WaitForMultipleObjects(2, h, FALSE, INFINITE);
    }
    return kResultOk;
  };
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  WriteJob("0003", 30);
  dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{5});
  std::string error;
  ASSERT_TRUE(view_->LoadScript("until ~OV0003.SJH Printing; cancel # the first row is printing\n"
                                "until ~OV0003.SJH cancelled; cancel # the one that failed",
                                &error))
      << error;
  view_->RunModal(*dialog_);
  ASSERT_FALSE(view_->gave_up()) << Output();
  const std::string out = Output();
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": Printing, 0 of 1 Pages\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": printed, 0 of 1 Pages\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0002.SJH \"Job 0002\": Printer error, 0 of 1 Pages\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0003.SJH \"Job 0003\": Deleting, 0 of 1 Pages\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0003.SJH \"Job 0003\": cancelled, 0 of 1 Pages\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0002.SJH \"Job 0002\": cancelled, 0 of 1 Pages\n"), std::string::npos) << out;
  EXPECT_TRUE(view_->script_done());
  EXPECT_TRUE(view_->ended());
  EXPECT_FALSE(list_->every_job_printed());
}

// A headless run whose script has no step left does not wait for a person:
// once nothing is printing and every job listed waits for a resume or a
// cancel (held with the printer error, or paused), the run ends as the queue
// ends when it is given up. Each job left says so and why; its files stay,
// and a later run prints it.
TEST_F(DialogTest, AHeadlessRunWithNoStepLeftEndsWhenOnlyAPersonCouldGoOn) {
  struct Case {
    const char* name;
    const char* script;
    std::function<void()> arrange;   // the work and the jobs
    std::vector<std::string> lines;  // printed in this order
    std::vector<std::string> left;   // the journals left
  };
  auto fail_0001 = [this] {
    work_.configure = [this](JobSetup* s) { current_ = s->journal_path; };
    work_.replay = [this](JobController&) {
      return current_.find("~OV0001") != std::string::npos ? kResultEngineFailed : kResultOk;
    };
    WriteJob("0001", 10);
    WriteJob("0002", 20);
  };
  const Case cases[] = {
      {"a job kept after its printing failed, once the other printed", "", fail_0001,
       {"~OV0001.SJH \"Job 0001\": Printer error, 0 of 1 Pages\n", "~OV0002.SJH \"Job 0002\": printed, 0 of 1 Pages\n",
        "~OV0001.SJH \"Job 0001\": left in the queue (Printer error), 0 of 1 Pages\n"},
       {"~OV0001.SJH"}},
      {"a queued job the script paused", "until ~OV0001.SJH Waiting; pause",
       [this] {
         PausePrinterQueue(true);
         WriteJob("0001", 10);
       },
       {"~OV0001.SJH \"Job 0001\": Paused, 0 of 1 Pages\n",
        "~OV0001.SJH \"Job 0001\": left in the queue (Paused), 0 of 1 Pages\n"},
       {"~OV0001.SJH"}},
      {"the job printing, paused by the script", "until ~OV0001.SJH Printing; pause",
       [this] {
         HoldWorkers();
         WriteJob("0001", 10);
       },
       {"~OV0001.SJH \"Job 0001\": Paused, 0 of 1 Pages\n",
        "~OV0001.SJH \"Job 0001\": left in the queue (Paused), 0 of 1 Pages\n"},
       {"~OV0001.SJH"}},
      {"the job printing, held at an output error", "",
       [this] {
         HoldWorkers();
         work_.output = [](JobController& c) {
           c.SetOutputError();
           WaitForSingleObject(c.stop_event(), INFINITE);
         };
         WriteJob("0001", 10);
       },
       {"~OV0001.SJH \"Job 0001\": Printer error, 0 of 1 Pages\n",
        "~OV0001.SJH \"Job 0001\": left in the queue (Printer error), 0 of 1 Pages\n"},
       {"~OV0001.SJH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange();
    dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{5});
    std::string error;
    ASSERT_TRUE(view_->LoadScript(c.script, &error)) << error;
    view_->RunModal(*dialog_);
    const std::string out = Output();
    ASSERT_FALSE(view_->gave_up()) << "the run waited for a person\n" << out;
    EXPECT_TRUE(view_->script_done());
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "in\n" << out;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(out.find("left in the queue", at), std::string::npos) << out;
    EXPECT_FALSE(list_->every_job_printed());
    EXPECT_EQ(list_->GetJobCount(), 0);
    for (const std::string& journal : c.left) {
      const std::string id = journal.substr(3, 4);
      for (const std::string& file : {journal, "~OV" + id + ".P01", "~OV" + id + ".D01"})
        EXPECT_TRUE(Exists(file)) << file << " stays for a later run";
    }

    // A later run finds what was left and prints it.
    PausePrinterQueue(false);
    work_.configure = nullptr;
    work_.replay = [](JobController&) { return kResultOk; };
    work_.output = [](JobController&) {};
    work_.monitor = [](JobController&) {};
    dialog_.reset();
    list_.reset();
    controller_ = std::make_unique<JobController>(kPrinter, "LPT1:", *engine_, *channel_, work_);
    list_ = std::make_unique<TestJobList>(*reference_, *controller_, &mutexes_, nullptr);
    dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{5});
    GuardedView later(out_);
    later.RunModal(*dialog_);
    ASSERT_FALSE(later.gave_up());
    const std::string again = Output().substr(out.size());
    for (const std::string& journal : c.left) {
      EXPECT_NE(again.find(journal + " \"Job " + journal.substr(3, 4) + "\": printed"), std::string::npos) << again;
      EXPECT_FALSE(Exists(journal));
    }
    EXPECT_TRUE(list_->every_job_printed()) << again;
  }
}

// ... but not while a job can still go on without a person: one the front
// end still spools, one that waits for the printer queue, or one paused by
// the status monitor or the spooler (another person may resume them). The
// run goes on until its guard gives up.
TEST_F(DialogTest, AHeadlessRunWithNoStepLeftWaitsWhileAJobCanGoOnWithoutAPerson) {
  struct Case {
    const char* name;
    const char* script;
    std::function<void()> arrange;
    int jobs = 2;
  } cases[] = {
      {"a job still being spooled beside one kept after its printing failed", "",
       [this] {
         work_.replay = [](JobController&) { return kResultEngineFailed; };
         WriteJob("0001", 10);
         journalwriter::Journal j = JobJournal("0002", 20, 0);
         j.end_document.clear();
         Write("~OV0002.P01", "copies=1\n");
         Write("~OV0002.SJH", journalwriter::JournalText(j) + "StartSheet=1\nPrintSheetProperties=~OV0002.P01\n");
       }},
      {"a job waiting for the printer queue beside one the script paused", "until ~OV0001.SJH Waiting; pause",
       [this] {
         PausePrinterQueue(true);
         WriteJob("0001", 10);
         WriteJob("0002", 20);
       }},
      {"a job paused by the status monitor", "",
       [this] {
         work_.replay = [](JobController&) { return kResultOk; };
         work_.output = [this](JobController& c) {
           c.Pause();  // as the monitor's pause does
           HANDLE h[2] = {c.stop_event(), release_.handle()};
           WaitForMultipleObjects(2, h, FALSE, INFINITE);
         };
         WriteJob("0001", 10);
       },
       1},
      {"a job paused in the spooler", "",
       [this] {
         work_.replay = [](JobController&) { return kResultOk; };
         work_.configure = [](JobSetup* s) { s->follow_spooler_job = true; };
         work_.output = [this](JobController& c) {
           c.SetOutputJobId(5);
           HANDLE h[2] = {c.stop_event(), release_.handle()};
           WaitForMultipleObjects(2, h, FALSE, INFINITE);
         };
         ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 5, channel_record::kJobPaused), ERROR_SUCCESS);
         WriteJob("0001", 10);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange();
    dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{5});
    GuardedView view(out_, 60);
    std::string error;
    ASSERT_TRUE(view.LoadScript(c.script, &error)) << error;
    view.RunModal(*dialog_);
    EXPECT_TRUE(view.script_done());
    EXPECT_TRUE(view.gave_up()) << "the run ended\n" << Output();
    EXPECT_EQ(Output().find("left in the queue"), std::string::npos) << Output();
    EXPECT_EQ(list_->GetJobCount(), c.jobs);
  }
}

// A headless run with a step left is never given up: a script that pauses
// its job and resumes it a step later keeps it, and it prints. The pause
// and resume say what they did.
TEST_F(DialogTest, AHeadlessRunWithAStepLeftKeepsItsPausedJob) {
  work_.output = [](JobController& c) {
    // Printing takes a while, and holds while the job is paused.
    for (int i = 0; i < 100 && !c.IsStopping(); ++i) {
      c.PausePoint();
      Sleep(2);
    }
  };
  WriteJob("0001", 10);
  dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{5});
  std::string error;
  ASSERT_TRUE(view_->LoadScript("until ~OV0001.SJH Printing; pause; wait 300; pause", &error)) << error;
  view_->RunModal(*dialog_);
  ASSERT_FALSE(view_->gave_up()) << Output();
  const std::string out = Output();
  EXPECT_NE(out.find("message: Paused \"Job 0001\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("message: Resumed \"Job 0001\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": printed"), std::string::npos) << out;
  EXPECT_EQ(out.find("left in the queue"), std::string::npos) << out;
  EXPECT_TRUE(list_->every_job_printed());
}

// A signal to end the program ends the run as the close question's yes
// does, but every job stays for a later run: the job printing is stopped
// and keeps its files, one whose output has reached the printer whole
// finishes and leaves as printed; each has its line; not every job printed.
TEST_F(DialogTest, ASignalEndsTheRunAndKeepsEveryJob) {
  static std::atomic<int> end_request{0};
  struct Case {
    const char* name;
    bool output_whole;
    std::string line;
    bool files_stay;
  } cases[] = {
      {"a job printing", false, "~OV0001.SJH \"Job 0001\": left in the queue (Printing), 0 of 1 Pages", true},
      {"a job whose output is whole", true, "~OV0001.SJH \"Job 0001\": printed, 1 of 1 Pages", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    end_request = 0;
    work_.configure = [](JobSetup* s) {
      s->port_kind = kPortFile;
      s->own_output = false;
      s->output_name = "C:\\OUT\\report.prn";
    };
    work_.replay = [&c, this](JobController& jc) {
      if (c.output_whole) {
        jc.ReplayPageFinished();
        jc.MarkReplayDone();
        end_request = 1;
        Sleep(100);  // still inside the job as the signal comes
        return kResultOk;
      }
      end_request = 1;
      HANDLE h[2] = {jc.stop_event(), release_.handle()};
      WaitForMultipleObjects(2, h, FALSE, INFINITE);
      return kResultStopped;
    };
    WriteJob("0001", 10);
    WriteJob("0002", 20);
    dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{5});
    view_->set_end_request(&end_request);
    std::string error;
    ASSERT_TRUE(view_->LoadScript("until ~OV0002.SJH never shown", &error)) << error;
    view_->RunModal(*dialog_);
    ASSERT_FALSE(view_->gave_up()) << Output();
    const std::string out = Output();
    EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("~OV0002.SJH \"Job 0002\": left in the queue (Waiting), 0 of 1 Pages\n"), std::string::npos)
        << out;
    EXPECT_EQ(Exists("~OV0001.SJH"), c.files_stay);
    EXPECT_EQ(Exists("~OV0001.D01"), c.files_stay);
    EXPECT_TRUE(Exists("~OV0002.SJH"));
    EXPECT_FALSE(list_->every_job_printed());
    EXPECT_EQ(list_->GetJobCount(), 0);
  }
}

// A job not ready yet asks for the next poll at once; that poll waits until
// the window's input has been looked at, so the script's steps still run,
// also when every poll takes longer than the timer's period.
TEST_F(DialogTest, AJobNotReadyYetStillLetsTheScriptRun) {
  // Polls slower than the timer's least period.
  GuardedView view(out_, 500, kLeastTimerPeriodMs + 5);
  dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{20});
  WriteCutJournal();
  std::string error;
  ASSERT_TRUE(view.LoadScript("polls 3\ntooltip 30022\nanswer ok\nclose", &error)) << error;
  view.RunModal(*dialog_);
  EXPECT_FALSE(view.gave_up()) << "the script never ran";
  EXPECT_TRUE(view.script_done());
  const std::string out = Output();
  EXPECT_NE(out.find("tooltip 30022: Pause or resume selected print job(s).\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": cancelled, 0 of 0 Pages\n"), std::string::npos) << out;
  EXPECT_FALSE(Exists("~OV0001.SJH"));
}

// "At once" is no sooner than a timer's least period, as on Win32: a run
// that waits for a job not ready yet does not poll without pause.
TEST_F(DialogTest, AJobNotReadyYetIsPolledNoOftenerThanTheTimersLeastPeriod) {
  dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{20});
  WriteCutJournal();
  std::string error;
  ASSERT_TRUE(view_->LoadScript("wait 200\nanswer ok\nclose", &error)) << error;
  const DWORD start = GetTickCount();
  view_->RunModal(*dialog_);
  const DWORD elapsed = GetTickCount() - start;
  ASSERT_FALSE(view_->gave_up());
  EXPECT_TRUE(view_->script_done());
  EXPECT_GE(view_->polls(), 2);
  // At most one poll a period (the clock's ticks may round the elapsed time
  // down by a period or so).
  EXPECT_LE(static_cast<DWORD>(view_->polls() - 1) * kLeastTimerPeriodMs, elapsed + 2 * kLeastTimerPeriodMs)
      << view_->polls() << " polls in " << elapsed << " ms";
}

#ifndef _WIN32
// The print-to-file question of a job whose port is "FILE:" is answered by
// the headless view with the script's answers, in order: a path, or a
// cancel, which throws the job away. With none left nobody is there to
// answer it: the job is not thrown away but kept, paused, for a run that
// has somebody, and once the script is done the run leaves it ("left in
// the queue").
TEST_F(DialogTest, ThePrintToFileQuestionTakesTheScriptsAnswers) {
  HoldWorkers();
  work_.configure = [](JobSetup* s) {
    s->port_kind = kPortFile;
    s->output_name = "FILE:";
  };
  work_.choose = [](JobSetup* s) { return ChoosePrintFile(JobStartContext{}, s); };
  WriteJob("0001", 10);
  std::string error;
  ASSERT_TRUE(view_->LoadScript("save-as C:\\OUT\\report.prn; save-cancel", &error)) << error;
  view_->Open(*dialog_);
  view_->FireTimer();
  uint32_t size = 260;
  char name[260] = {};
  controller_->GetOutputName(false, name, &size);
  EXPECT_STREQ(name, "C:\\OUT\\report.prn");
  EXPECT_NE(Output().find("save: Output to file -> C:\\OUT\\report.prn\n"), std::string::npos) << Output();

  // The next job's question is cancelled: it cannot start and goes.
  dialog_->OnCommand(res::kCancelButton);
  release_.Set();
  for (int i = 0; i < 2000 && list_->GetJobCount() > 0; ++i) {
    view_->FireTimer();
    view_->SetTimer(0);
    Sleep(1);
  }
  WriteJob("0002", 20);
  view_->SetTimer(0);
  view_->FireTimer();
  EXPECT_NE(Output().find("save: Output to file -> cancelled\n"), std::string::npos) << Output();
  EXPECT_NE(Output().find("~OV0002.SJH \"Job 0002\": could not be started, 0 of 1 Pages\n"), std::string::npos)
      << Output();
  EXPECT_FALSE(Exists("~OV0002.SJH"));

  // The third has no answer left: it stays, paused by the run, with why.
  WriteJob("0003", 30);
  view_->SetTimer(0);
  view_->FireTimer();
  EXPECT_NE(Output().find("save: Output to file -> no answer\n"), std::string::npos) << Output();
  ASSERT_EQ(list_->GetJobCount(), 1);
  EXPECT_EQ(list_->GetPauseOrigin(0), PauseOrigin::kRun);
  EXPECT_NE(Output().find("~OV0003.SJH \"Job 0003\": Paused, 0 of 1 Pages - nobody answered its print-to-file "
                          "question\n"),
            std::string::npos)
      << Output();
  EXPECT_TRUE(dialog_->EndIfOnlyTheUserCanGoOn());
  EXPECT_NE(Output().find("~OV0003.SJH \"Job 0003\": left in the queue (Paused), 0 of 1 Pages - nobody answered its "
                          "print-to-file question\n"),
            std::string::npos)
      << Output();
  EXPECT_FALSE(list_->every_job_printed());
  for (const char* file : {"~OV0003.SJH", "~OV0003.P01", "~OV0003.D01"}) EXPECT_TRUE(Exists(file)) << file;
}
#endif

TEST(HeadlessScriptTest, StepsThatAreNotUnderstoodAreRefused) {
  for (const char* bad : {"jump", "wait", "wait soon", "resize 10", "answer maybe", "select one", "until X"}) {
    SCOPED_TRACE(bad);
    HeadlessView view(stdout);
    std::string error;
    EXPECT_FALSE(view.LoadScript(bad, &error));
    EXPECT_NE(error.find(bad), std::string::npos);
  }
  HeadlessView view(stdout);
  std::string error;
  EXPECT_TRUE(view.LoadScript("# nothing\nwait 5; polls 2\nresize 400 300\nselect 0 2\nanswer cancel", &error))
      << error;
}

}  // namespace
}  // namespace varnokel::testing
