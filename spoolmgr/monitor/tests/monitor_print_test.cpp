// Jobs printing with the status monitor attached and without one: the
// replay worker's confirmation before the first sheet, and a paired job's
// turn-over between its two sides with the real output thread sending the
// sheet data files to the spool channel stand-in's printer. The monitor is
// the monitor program, scripted as a user at it would act.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channel_store.h"
#include "controller/tests/cursor_fixture.h"
#include "monitor/tests/monitor_fixture.h"
#include "monitor/monitor_link.h"
#include "monitor_setup.h"
#include "output/tests/output_fixture.h"
#include "output/output_thread.h"
#include "replay/replay_worker.h"

namespace varnokel::testing {
namespace {

constexpr DWORD kJob = 7;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The output thread's waits, fifty times as fast.
class FastClock : public OutputClock {
 public:
  DWORD Ticks() override { return GetTickCount() * 50; }
  void Sleep(DWORD ms, HANDLE wake) override {
    const DWORD real = std::max<DWORD>(1, ms / 50);
    if (wake)
      WaitForSingleObject(wake, real);
    else
      ::Sleep(real);
  }
};

class MonitorPrintTest : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    install_ = std::make_unique<MonitorInstall>(root_);
    ASSERT_EQ(hadrumel::SetQueueFolder(root_.host_root() + "/queue"), ERROR_SUCCESS);
    timing_.id_poll_ms = 2;
    timing_.round_ms = 5;
    work_.monitor = [this](JobController& c) { RunMonitorLink(c, timing_); };
  }
  void TearDown() override {
    controller_.reset();
    install_.reset();
    CursorFixture::TearDown();
  }

  std::unique_ptr<MonitorInstall> install_;
  MonitorLinkTiming timing_;
  FastClock clock_;
};

// --- a paired job's turn-over, through the output side's sheet selection ------
// With a monitor that confirms it the backs follow the confirmation; without
// a monitor they follow at once.

TEST_F(MonitorPrintTest, TheSelectionTakesTheBacksAfterTheMonitorConfirms) {
  install_->Set(2, "confirm 4");
  std::string log_at_first_back;
  JobShape shape;
  shape.sheets = 4;
  shape.paired = kPairedOn | kPairedTurnOver;
  std::vector<std::string> sent;
  Run(shape, nullptr, [&](JobController& c) {
    c.SetOutputJobId(kJob);
    c.RefreshSheets();
    int waits = 0;
    for (const std::string& e : WalkOutput(c, [&] { return Sleep(1), ++waits < 20000; },
                                           [&](size_t) {
                                             if (c.OutputSheetIndex() == 1 && log_at_first_back.empty())
                                               log_at_first_back = MonitorInstall::Log();
                                           }))
      if (e != "wait") sent.push_back(e);
  });
  EXPECT_EQ(sent, (std::vector<std::string>{CursorEntry(0, 0, 1), CursorEntry(2, 0, 1), CursorEntry(1, 0, 1),
                                            CursorEntry(3, 0, 1)}));
  // The first back went only after the monitor had confirmed.
  EXPECT_NE(log_at_first_back.find("request 4\n"), std::string::npos) << log_at_first_back;
  EXPECT_NE(log_at_first_back.find("confirm 4\n"), std::string::npos) << log_at_first_back;
}

TEST_F(MonitorPrintTest, WithoutAMonitorTheSelectionTakesTheBacksAtOnce) {
  install_->Set(1);  // mode 1, and the job does not ask for a monitor
  JobShape shape;
  shape.sheets = 4;
  shape.paired = kPairedOn | kPairedTurnOver;
  std::vector<std::string> sent;
  int waits = 0;
  Run(shape, nullptr, [&](JobController& c) {
    c.SetOutputJobId(kJob);
    c.RefreshSheets();
    for (const std::string& e : WalkOutput(c, [&] { return Sleep(1), ++waits < 20000; }))
      if (e != "wait") sent.push_back(e);
  });
  EXPECT_EQ(sent, (std::vector<std::string>{CursorEntry(0, 0, 1), CursorEntry(2, 0, 1), CursorEntry(1, 0, 1),
                                            CursorEntry(3, 0, 1)}));
  EXPECT_LT(waits, 20000);
  EXPECT_EQ(MonitorInstall::Log(), "");
}

// --- the confirmation before the first sheet, through the replay worker ------

class MonitorConfirmTest : public MonitorPrintTest {
 protected:
  // A one-sheet job whose first sheet asks replay option 27 for `option27`,
  // printed by the replay worker; the output side only records the
  // spooler's job, as its writer would when it opens its document.
  void Print(int option27) {
    JobShape shape;
    Configure(shape);
    journalwriter::Journal j = Journal(shape);
    Write(j.sheets[0].properties, "per_sheet=1\noption27=" + std::to_string(option27) + "\n");
    options_.wait = [](JobController&) { Sleep(1); };
    work_.replay = [this](JobController& c) { return RunReplayWorker(c, options_); };
    work_.output = [](JobController& c) { c.SetOutputJobId(kJob); };
    calls_->logged = 0;
    StartJob(j);
    WaitFinished();
  }

  ReplayWorkerOptions options_;
};

TEST_F(MonitorConfirmTest, TheWorkerWaitsUntilTheMonitorConfirms) {
  // Kind B (bit 0x10) is request 1: the monitor shows it once and confirms
  // it; only then does the sheet print.
  install_->Set(2, "confirm 1");
  static std::string log_at_first_band;
  log_at_first_band.clear();
  calls_->on_band = [](int band, void*) {
    if (band == 0 && log_at_first_band.empty()) log_at_first_band = MonitorInstall::Log() + ".";
  };
  Print(0x10);
  calls_->on_band = nullptr;
  EXPECT_GE(calls_->logged, 5);
  EXPECT_NE(log_at_first_band.find("confirm 1\n"), std::string::npos) << log_at_first_band;
  ASSERT_TRUE(MonitorInstall::WaitLog("end\n"));
  const std::string log = MonitorInstall::Log();
  EXPECT_EQ(Count(log, "request 1\n"), 1u) << log;
  EXPECT_EQ(Count(log, "request "), 1u) << log;
  EXPECT_LT(log.find("request 1\n"), log.find("confirm 1\n")) << log;
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
}

TEST_F(MonitorConfirmTest, WithoutAMonitorTheJobPrintsAtOnce) {
  install_->Set(1);  // the job's setting 0 does not ask for a mode-1 monitor
  Print(0x2 | 0x10);
  EXPECT_GE(calls_->logged, 5);
  EXPECT_EQ(MonitorInstall::Log(), "");
}

// --- a paired job's turn-over, through the output thread -----------------------

// One drawing's printer data as the spool channel stores it: the job start,
// one flush of page data, the page end and the job end.
std::string Framed(const std::string& label) {
  std::string bytes;
  auto word = [&](uint16_t w) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  };
  auto control = [&](uint16_t code) {
    word(0);
    word(code);
  };
  auto piece = [&](const std::string& data) {
    word(static_cast<uint16_t>(data.size() | 0x8000));
    bytes += data;
  };
  control(9);
  piece("S" + label);
  control(10);
  piece("P" + label);
  control(3);
  piece("E" + label);
  control(1);
  piece("J" + label);
  return bytes;
}

class MonitorTurnOverPrintTest : public MonitorPrintTest {
 protected:
  void WriteSheetData(JobController& c, bool extra, const std::string& label) {
    const int sheet = c.ReplaySheetIndex(), tile = extra ? 0 : c.ReplayTile();
    std::string path;
    c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
      SheetRecord* r = extra ? blank.get() : sheets[static_cast<size_t>(sheet)].get();
      path = r->SheetDataFile(tile);
    });
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string bytes = Framed(label);
    DWORD done = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(file);
    c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
      (extra ? blank.get() : sheets[static_cast<size_t>(sheet)].get())->MarkTileDrawn(tile);
    });
  }

  // Four sheets printed in pairs with the turn-over held between the sides;
  // what reached the printer, and the monitor's log when the second back's
  // data was written. Only the output side holds for the turn-over, so the
  // replay side may draw the first back before the hold is raised; in
  // lockstep it begins the second only once the first has gone out.
  std::string PrintPaired() {
    JobShape shape;
    shape.sheets = 4;
    shape.paired = kPairedOn | kPairedTurnOver;
    shape.lockstep = true;
    Configure(shape);
    journalwriter::Journal j = Journal(shape);
    for (size_t i = 0; i < j.sheets.size(); ++i) {
      const std::string name = "~OV1" + std::to_string(100 + i) + ".SDC";
      Write(name, "DO");
      j.sheets[i].draw_commands[0].name = name;
    }
    work_.replay = [this](JobController& c) {
      const DWORD start = GetTickCount();
      WalkReplay(
          c,
          [&c, start] {
            Sleep(1);
            // A turn-over nobody answers fails the test instead of hanging it.
            if (GetTickCount() - start > 15000) c.StopJob(kStopUser, 99);
            return !c.IsStopping();
          },
          [&](size_t) {
            if (c.ReplaySheetIndex() == 3 && log_at_second_back_.empty()) log_at_second_back_ = MonitorInstall::Log() + ".";
            WriteSheetData(c, false, std::to_string(c.ReplaySheetIndex()));
          });
      // The blank sheet that ends paired printing.
      if (!c.IsStopping() && c.BlankEndSheetStep() == kStepGo) WriteSheetData(c, true, "X");
      return kResultOk;
    };
    work_.output = [this](JobController& c) { RunOutputJob(c, clock_); };
    StartJob(j);
    WaitFinished();
    std::string printed;
    for (const hadrumel::ChannelDocument& d : Documents()) printed += DocumentBytes(d);
    return printed;
  }

  std::string log_at_second_back_;
};

std::string Sent(const std::vector<std::string>& labels) {
  std::string s;
  for (const std::string& l : labels) s += "S" + l + "P" + l + "E" + l + "J" + l;
  return s;
}

TEST_F(MonitorTurnOverPrintTest, TheMonitorConfirmsTheTurnOver) {
  // The user takes a while: a turn-over that did not wait for the answer
  // would have the second back drawn long before it.
  install_->Set(2, "until 203 = 4; sleep 300; confirm 4");
  const std::string printed = PrintPaired();
  EXPECT_EQ(printed, Sent({"0", "2", "1", "3", "X"}));
  // The first back went out only after the monitor had confirmed.
  EXPECT_NE(log_at_second_back_.find("request 4\n"), std::string::npos) << log_at_second_back_;
  EXPECT_NE(log_at_second_back_.find("confirm 4\n"), std::string::npos) << log_at_second_back_;
}

TEST_F(MonitorTurnOverPrintTest, WithoutAMonitorTheBacksFollow) {
  install_->Set(2);
  monitorinfo::RemoveMonitor(kPrinter);
  EXPECT_EQ(PrintPaired(), Sent({"0", "2", "1", "3", "X"}));
  EXPECT_EQ(MonitorInstall::Log(), "");
}

TEST_F(MonitorTurnOverPrintTest, AMonitorThatDiesBeforeTheTurnOver) {
  install_->Set(2, "until 102 >= 1; exit 9");
  EXPECT_EQ(PrintPaired(), Sent({"0", "2", "1", "3", "X"}));
  EXPECT_EQ(MonitorInstall::Log().find("end\n"), std::string::npos);
  EXPECT_EQ(MonitorInstall::CommandFilesLeft(), 0);
}

}  // namespace
}  // namespace varnokel::testing
