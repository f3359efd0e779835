// The output thread with real threads: the controller's replay worker runs
// a stand-in replay side that walks the replay cursor and writes each
// drawing's sheet data file as the spool channel would (framed, growing),
// and the output thread sends what it reads to the spool channel
// stand-in's printer. Checked against the rules: which classes go with
// which send, one document per copy, the blank end sheet, reprints, a
// resume after a failed write, stops, progress and restart data.
#include "output/output_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "channel_store.h"
#include "controller/tests/cursor_fixture.h"
#include "job_store.h"
#include "journal_writer.h"
#include "output/tests/output_fixture.h"
#include "platform/testing.h"
#include "port_data.h"
#include "records/channel_records.h"
#include "base/ui_text.h"
#include "output/output_side.h"

namespace varnokel::testing {
namespace {

// The output thread's waits, fifty times as fast; it counts them.
class ScaledClock : public OutputClock {
 public:
  DWORD Ticks() override { return GetTickCount() * kScale; }
  void Sleep(DWORD ms, HANDLE wake) override {
    // A wait handed an event that is already set returns at once (counted
    // before the wait itself, so that one who sees the wait sees this too).
    if (wake && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) ++at_once;
    ++sleeps;
    const DWORD real = std::max<DWORD>(1, ms / kScale);
    if (wake)
      WaitForSingleObject(wake, real);
    else
      ::Sleep(real);
  }
  static constexpr DWORD kScale = 50;
  std::atomic<int> sleeps{0}, at_once{0};
};

// One drawing's printer data: the job start, page data in two flushes, the
// page end and the job end, each a piece of its own flush.
struct Drawing {
  std::string start, a, b, end, job_end;
  explicit Drawing(const std::string& label)
      : start("S" + label),
        a("A" + label + std::string(3000, 'a')),
        b("B" + label + std::string(5000, 'b')),
        end("E" + label),
        job_end("J" + label) {}
  // What reaches the printer when the file is sent `sends` times in one go.
  std::string Sent(int sends) const {
    std::string s = start;
    for (int i = 0; i < sends; ++i) s += a + b + end;
    return s + job_end;
  }
};

struct Framing {
  std::string bytes;
  void Word(uint16_t w) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  }
  Framing& Control(uint16_t code) {
    Word(0);
    Word(code);
    return *this;
  }
  // A piece that ends its flush of the writer's buffer (bit 15), or one
  // that does not.
  Framing& Piece(const std::string& data, bool flush_end = true) {
    Word(static_cast<uint16_t>(data.size() | (flush_end ? 0x8000 : 0)));
    bytes += data;
    return *this;
  }
};

// The first flush of page data in two pieces: 1000 bytes, then the rest.
constexpr size_t kSplitAt = 1000;

// The drawing as the spool channel stores it, in two halves: up to the
// first flush of page data, and the rest.
std::string FirstHalf(const Drawing& d, bool split = false) {
  Framing f;
  f.Control(9).Piece(d.start).Control(10);
  if (split) return f.Piece(d.a.substr(0, kSplitAt), false).Piece(d.a.substr(kSplitAt)).bytes;
  return f.Piece(d.a).bytes;
}
std::string SecondHalf(const Drawing& d) {
  return Framing().Piece(d.b).Control(3).Piece(d.end).Control(1).Piece(d.job_end).bytes;
}
// The rest of a drawing that was stopped: the abort form of the page end.
std::string AbortForm(const Drawing& d) { return "Q" + d.end; }
std::string Aborted(const Drawing& d) {
  return Framing().Control(3).Piece(AbortForm(d)).Control(1).Piece(d.job_end).bytes;
}

// Writes as the spool channel does: shared with the output side's reader.
bool WriteData(const std::string& path, const std::string& bytes, bool append) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, append ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok = (!append || SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) &&
                  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                  done == bytes.size();
  CloseHandle(file);
  return ok;
}

// Printer data compared without printing kilobytes: the sizes and where
// they first differ, with the pieces' labels around it.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto around = [at](const std::string& s) {
    std::string t;
    for (size_t i = at > 8 ? at - 8 : 0; i < s.size() && i < at + 24; ++i)
      t += (s[i] == 'a' || s[i] == 'b') ? '.' : s[i];
    return t;
  };
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at " << at << ": got \"" << around(got) << "\", want \""
                                       << around(want) << "\"";
}

std::string Label(int sheet, int tile) { return std::to_string(sheet) + "/" + std::to_string(tile); }

// What a test does while the replay side draws the copies of a job of one
// document per copy.
struct CopyHooks {
  std::function<void(int copy, int sheet)> written;  // before the sheet is marked
  std::function<void(int copy, int sheet)> marked;
  std::function<void(int copy)> closed;              // after the copy's document is closed
  // The job end is written after the last sheet was marked, as the
  // document's end writes it.
  bool job_end_apart = false;
  // Each sheet is marked drawn before its data are written: the output side
  // takes none of them while the sheet is its selected one.
  bool mark_first = false;
  // The copies' documents are closed.
  bool close = true;
};

class OutputThreadTest : public CursorFixture {
 protected:
  // The spool channel's documents go into the test's own tree, so that no
  // test sees another's (under Wine drive C is shared).
  std::string QueueFolder(const std::string& suffix = "") const { return root_.host_root() + "/queue" + suffix; }
  void SetUp() override {
    CursorFixture::SetUp();
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder()), ERROR_SUCCESS);
  }

  // The sheet data file of the replay side's current drawing (of the blank
  // end sheet when `extra`), written in two halves; `between` runs after
  // the first. The tile is then marked drawn.
  void Draw(JobController& c, bool extra, const std::string& label) {
    const int sheet = c.ReplaySheetIndex(), tile = extra ? 0 : c.ReplayTile();
    std::string path;
    c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
      SheetRecord* r = extra ? blank.get() : sheets[static_cast<size_t>(sheet)].get();
      path = r->SheetDataFile(tile);
    });
    const Drawing d(number_drawings_ ? label + "#" + std::to_string(drawings_) : label);
    if (delay_first_ms_ && drawings_ == 0) Sleep(delay_first_ms_);
    // The document of a later drawing is started a while after the drawing
    // was begun.
    if (delay_later_ms_ && drawings_ > 0) Sleep(delay_later_ms_);
    // The output side stops the engine from its own thread meanwhile.
    auto stops_told = [this] { return InterlockedCompareExchange(&calls_->set_job[kReplayJobStop], 0, 0); };
    const LONG stops = stops_told();
    ASSERT_TRUE(WriteData(path, FirstHalf(d, split_flush_), false));
    if (between_) between_(drawings_);
    ++drawings_;
    auto mark = [&] {
      c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
        SheetRecord* r = extra ? blank.get() : sheets[static_cast<size_t>(sheet)].get();
        r->MarkTileDrawn(tile);
      });
    };
    if (abort_when_stopped_ && stops_told() != stops) {
      // As the engine does with a drawing it is told to stop: the sheet ends
      // with the abort form, and the sheet is reported done.
      ASSERT_TRUE(WriteData(path, Aborted(d), true));
      mark();
      return;
    }
    if (!job_end_after_mark_) {
      ASSERT_TRUE(WriteData(path, SecondHalf(d), true));
      mark();
      return;
    }
    // As the replay engine does: the page is marked drawn when it is drawn,
    // and the document's end writes the job-end sequence after that.
    const std::string rest = SecondHalf(d);
    const size_t job_end = rest.size() - 4 - 2 - d.job_end.size();
    ASSERT_TRUE(WriteData(path, rest.substr(0, job_end), true));
    mark();
    Sleep(100);
    ASSERT_TRUE(WriteData(path, rest.substr(job_end), true));
  }

  // A replay side that walks its cursor and draws each tile it is given,
  // then the blank end sheet of paired printing.
  std::function<void(JobController&)> ReplaySide() {
    return [this](JobController& c) {
      WalkReplay(
          c,
          [&c] {
            Sleep(1);
            return !c.IsStopping();
          },
          [&](size_t) { Draw(c, false, Label(c.ReplaySheetIndex(), c.ReplayTile())); });
      if (!c.IsStopping() && c.BlankEndSheetStep() == kStepGo) Draw(c, true, "X");
    };
  }

  // The shape's journal, with drawing-command files whose names differ
  // before the extension: each sheet gets sheet data files of its own. A
  // test that prints several jobs reuses the names, and the spool channel
  // keeps a released sheet data file: an earlier job's files are removed
  // first, or the output side could read what that job drew.
  journalwriter::Journal OwnFiles(const JobShape& shape) {
    journalwriter::Journal j = Journal(shape);
    for (size_t i = 0; i < j.sheets.size(); ++i) {
      const std::string base = "~OV1" + std::to_string(100 + i);
      DeleteFileA(SpoolPath(base + ".prn").c_str());
      for (int copy = 1; copy < 10; ++copy) DeleteFileA(SpoolPath(base + ".00" + std::to_string(copy)).c_str());
      const std::string name = base + ".SDC";
      Write(name, "DO");
      j.sheets[i].draw_commands[0].name = name;
    }
    return j;
  }

  // The shape's job set-up, then the test's own changes to it.
  void ConfigureJob(const JobShape& shape) {
    Configure(shape);
    auto configure = work_.configure;
    work_.configure = [configure, this](JobSetup* s) {
      configure(s);
      if (setup_) setup_(s);
    };
  }

  // The shape's job with `replay` as its replay side, its output side run
  // by the output thread.
  void PrintCopies(const JobShape& shape, std::function<void(JobController&)> replay) {
    ConfigureJob(shape);
    work_.replay = [replay](JobController& c) {
      replay(c);
      return kResultOk;
    };
    TakeOutput();
    StartJob(OwnFiles(shape));
  }
  void Print(const JobShape& shape) { PrintCopies(shape, ReplaySide()); }

  // The output thread runs the output side; the monitor thread holds the
  // job until then and notes the pages sent (the job is cleared after).
  void TakeOutput() {
    ResetEvent(output_done_.handle());
    work_.output = [this](JobController& c) {
      if (on_output_thread_) on_output_thread_();
      RunOutputJob(c, clock_);
      output_done_.Set();
    };
    work_.monitor = [this](JobController& c) {
      output_done_.Wait();
      pages_sent_ = c.GetCurrentPage();
      stopped_ = c.IsStopping() != 0;
      stop_code_ = c.GetStopCode();
      if (when_output_done_) when_output_done_(c);
    };
  }

  // Waits until `done` holds (or about ten seconds have passed).
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
      if (done()) return true;
      Sleep(1);
    }
    return done();
  }
  static std::string Printed(size_t document = 0) {
    const auto docs = Documents();
    return document < docs.size() ? DocumentBytes(docs[document]) : std::string("<none>");
  }

  // One document per copy: the replay side draws every sheet of a copy into
  // the copy's one file, marks each sheet drawn and closes the copy's
  // document.
  std::function<void(JobController&)> CopiesReplaySide(int sheets, int copies, const CopyHooks& hooks = CopyHooks()) {
    return [=](JobController& c) {
      c.RefreshSheets();
      for (int copy = 0; copy < copies; ++copy) {
        std::string path;
        c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& list, std::unique_ptr<SheetRecord>&) {
          path = list[0]->SheetDataFile(copy);
        });
        for (int sheet = 0; sheet < sheets; ++sheet) {
          auto mark = [&] {
            c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& list, std::unique_ptr<SheetRecord>&) {
              list[static_cast<size_t>(sheet)]->MarkTileDrawn(copy);
            });
          };
          if (hooks.mark_first) mark();
          const bool job_end = sheet == sheets - 1 && !hooks.job_end_apart;
          EXPECT_TRUE(WriteData(path, CopySheet(sheet, copy, job_end), sheet != 0));
          if (hooks.written)
            hooks.written(copy, sheet);
          else
            Sleep(5);
          if (!hooks.mark_first) mark();
          if (hooks.marked) hooks.marked(copy, sheet);
        }
        if (hooks.job_end_apart) {
          EXPECT_TRUE(WriteData(path, Framing().Control(1).Piece(Drawing(Label(sheets - 1, copy)).job_end).bytes, true));
        }
        if (!hooks.close) continue;
        c.CountClosedDocument();
        if (hooks.closed) hooks.closed(copy);
      }
    };
  }
  // A sheet of a copy's document: the job start before the first, the job
  // end after the last.
  static std::string CopySheet(int sheet, int copy, bool job_end) {
    const Drawing d(Label(sheet, copy));
    Framing f;
    if (sheet == 0) f.Control(9).Piece(d.start);
    f.Control(10).Piece(d.a).Piece(d.b).Control(3).Piece(d.end);
    if (job_end) f.Control(1).Piece(d.job_end);
    return f.bytes;
  }
  static std::string CopySheetSent(int sheet, int copy, bool job_end) {
    const Drawing d(Label(sheet, copy));
    return (sheet == 0 ? d.start : "") + d.a + d.b + d.end + (job_end ? d.job_end : "");
  }
  // Until two of the output side's waits have begun since now: it has read
  // all there is and found nothing more.
  bool OutputSideWaitedTwice() {
    const int before = clock_.sleeps;
    return WaitFor([&] { return clock_.sleeps >= before + 2; });
  }
  // Waits for the job to finish without the user; a job that does not is
  // stopped, so that the test ends.
  bool FinishesByItself() {
    const bool finished = WaitFor([this] { return controller_->IsJobFinished() != 0; });
    if (!finished) controller_->StopJob(kStopUser, 0);
    WaitFinished();
    return finished;
  }
  static void RemoveRestartFiles() {
    for (const char* pattern : {"~ov*.ptd", "~ov*.cmd"})
      for (const std::string& n : platform::testing::FindWindowsFiles(SpoolPath(pattern)))
        DeleteFileA(SpoolPath(n).c_str());
  }
  static int PageDataFiles() {
    return static_cast<int>(platform::testing::FindWindowsFiles(SpoolPath("~ov*.ptd")).size());
  }

  ScaledClock clock_;
  std::function<void(JobSetup*)> setup_;
  // Runs on the output thread before it takes the job.
  std::function<void()> on_output_thread_;
  bool split_flush_ = false;
  std::function<void(int)> between_;
  DWORD delay_first_ms_ = 0;
  bool job_end_after_mark_ = false;
  bool number_drawings_ = false;
  DWORD delay_later_ms_ = 0;
  // A drawing whose engine is told to stop while it draws ends as the
  // engine ends it.
  bool abort_when_stopped_ = false;
  std::atomic<int> drawings_{0};
  std::atomic<int> pages_sent_{-1};  // the pages sent when the output side was done
  // Whether the job was stopped then (by anyone: an outside stop has
  // origin 0, as a job never stopped), and its stop code.
  std::atomic<bool> stopped_{false};
  std::atomic<uint32_t> stop_code_{0};
  std::function<void(JobController&)> when_output_done_;  // then, before the job is cleared
  Signal output_done_;
};

TEST_F(OutputThreadTest, LockstepSendsEverySheetIntoOneDocumentAsItIsDrawn) {
  JobShape shape;
  shape.sheets = 3;
  shape.lockstep = true;
  // The first file appears only a while after its sheet was selected.
  delay_first_ms_ = 300;
  Print(shape);
  WaitFinished();
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended);
  EXPECT_EQ(docs[0].output, "LPT1:");
  EXPECT_TRUE(Same(Printed(), Drawing("0/0").Sent(1) + Drawing("1/0").Sent(1) + Drawing("2/0").Sent(1)));
  EXPECT_EQ(pages_sent_, 3);
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
  EXPECT_FALSE(stopped_);
}

// While the rest of its file is not there yet, the output side waits
// between reads that find nothing instead of reading again at once: held
// after the first half of its file, it asks its clock (whose only user it
// is) to wait again and again, and none of those waits returns at once on
// a stop event already set. A stop with code 0 lets the pass read on to the
// file's end without page data.
TEST_F(OutputThreadTest, WhileTheRestOfItsFileIsNotThereTheOutputSideWaitsBetweenItsReads) {
  const Drawing d("0/0");
  struct Case {
    const char* name;
    bool stop;
    std::string printed;
  } cases[] = {
      {"running", false, d.Sent(1)},
      {"stopped", true, d.start + d.a + d.end + d.job_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(c.name)), ERROR_SUCCESS);
    JobShape shape;
    shape.lockstep = true;
    drawings_ = 0;
    between_ = [&](int) {
      ASSERT_TRUE(WaitFor([&] { return Printed() == d.start + d.a; }));
      if (c.stop) controller_->StopJob(kStopUser, 0);
      // A wait that began before the stop may still see its event set.
      const int before = clock_.sleeps;
      ASSERT_TRUE(WaitFor([&] { return clock_.sleeps > before; })) << "the output side does not wait";
      const int counted = clock_.sleeps, at_once = clock_.at_once;
      EXPECT_TRUE(WaitFor([&] { return clock_.sleeps >= counted + 2; })) << "the output side does not wait";
      EXPECT_EQ(clock_.at_once, at_once) << "the output side's waits return at once";
    };
    Print(shape);
    WaitFinished();
    EXPECT_TRUE(Same(Printed(), c.printed));
    EXPECT_EQ(controller_->GetStopOrigin(), c.stop ? static_cast<uint32_t>(kStopUser) : 0u);
  }
}

TEST_F(OutputThreadTest, AFileMarkedCompleteBeforeItsJobEndIsSentToItsEnd) {
  for (bool lockstep : {false, true}) {
    SCOPED_TRACE(lockstep ? "lockstep" : "repeated copies");
    JobShape shape;
    shape.sheets = 2;
    shape.lockstep = lockstep;
    shape.copies = lockstep ? 1 : 2;
    shape.repeats_copies = !lockstep;
    job_end_after_mark_ = true;
    drawings_ = 0;
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(lockstep ? "L" : "R")), ERROR_SUCCESS);
    Print(shape);
    WaitFinished();
    const int sends = lockstep ? 1 : 2;
    EXPECT_TRUE(Same(Printed(), Drawing("0/0").Sent(sends) + Drawing("1/0").Sent(sends)));
  }
}

TEST_F(OutputThreadTest, ACopyDrawnAgainInLockstepIsSentFromItsOwnDrawing) {
  // Each copy is a drawing of its own into the same sheet data file; the
  // second is written only a while after its unit began.
  JobShape shape;
  shape.copies = 2;
  shape.lockstep = true;
  number_drawings_ = true;
  delay_later_ms_ = 200;
  Print(shape);
  WaitFinished();
  EXPECT_EQ(drawings_, 2);
  EXPECT_TRUE(Same(Printed(), Drawing("0/0#0").Sent(1) + Drawing("0/0#1").Sent(1)));
}

TEST_F(OutputThreadTest, RepeatedCopiesSendTheJobStartOnceThePageEachTimeAndTheJobEndOnce) {
  JobShape shape;
  shape.sheets = 2;
  shape.copies = 3;
  shape.repeats_copies = true;
  Print(shape);
  WaitFinished();
  EXPECT_TRUE(Same(Printed(), Drawing("0/0").Sent(3) + Drawing("1/0").Sent(3)));
  EXPECT_EQ(drawings_, 2);
  EXPECT_EQ(pages_sent_, 6);
}

TEST_F(OutputThreadTest, AReprintSendsTheCurrentFileOnceMoreAfterItsSends) {
  JobShape shape;
  shape.copies = 2;
  shape.repeats_copies = true;
  between_ = [this](int) {
    // The output side is sending the file: the user asks for the page again.
    ASSERT_TRUE(WaitFor([] { return Printed().size() >= Drawing("0/0").start.size(); }));
    EXPECT_EQ(controller_->RestartPage(), 1);
  };
  Print(shape);
  WaitFinished();
  const Drawing d("0/0");
  EXPECT_TRUE(Same(Printed(), d.Sent(2) + d.Sent(1)));
  EXPECT_EQ(pages_sent_, 3);
}

// The user's Restart of the current page, asked from the user interface's
// thread once some pages have gone, in every output mode of the spool
// manager's own output and with copies, collation and paired printing: the
// job goes on to its end, one page goes out once more, and nothing else
// changes. In lockstep the page is drawn again and the new drawing is what
// is sent; with the output side repeating the copies its file is sent once
// more.
TEST_F(OutputThreadTest, ARestartOfTheCurrentPageGoesOutOnceMoreInEveryMode) {
  struct Case {
    const char* name;
    JobShape shape;
    std::vector<std::string> order;  // the pages as the job prints them without a restart
    int after;                       // pages sent when Restart is asked
  };
  auto shape = [](int sheets, int copies, bool collate, bool lockstep, bool repeats, uint32_t paired) {
    JobShape s;
    s.sheets = sheets;
    s.copies = copies;
    s.collate = collate;
    s.lockstep = lockstep;
    s.repeats_copies = repeats;
    s.paired = paired;
    return s;
  };
  const Case cases[] = {
      {"lockstep, after the first page", shape(4, 1, false, true, false, 0), {"0/0", "1/0", "2/0", "3/0"}, 1},
      {"lockstep, after the third page", shape(4, 1, false, true, false, 0), {"0/0", "1/0", "2/0", "3/0"}, 3},
      {"lockstep, before the first page", shape(2, 1, false, true, false, 0), {"0/0", "1/0"}, 0},
      {"lockstep, two copies in a row", shape(2, 2, false, true, false, 0), {"0/0", "0/0", "1/0", "1/0"}, 1},
      {"lockstep, two collated copies", shape(2, 2, true, true, false, 0), {"0/0", "1/0", "0/0", "1/0"}, 2},
      {"lockstep, paired printing", shape(4, 1, false, true, false, kPairedOn), {"0/0", "2/0", "1/0", "3/0"}, 1},
      {"lockstep, paired printing of three sheets", shape(3, 1, false, true, false, kPairedOn),
       {"0/0", "2/0", "1/0", "3/0"}, 2},
      {"the output repeats two copies", shape(3, 2, false, false, true, 0), {"0/0", "1/0", "2/0"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(c.name)), ERROR_SUCCESS);
    drawings_ = 0;
    number_drawings_ = true;
    std::vector<std::string> drawn;
    const bool paired = c.shape.paired != 0;
    // The drawing after the pages to go first waits for the restart (at
    // most ten seconds), so that the job is still printing when it is asked
    // (in lockstep that drawing begins only once those pages went out).
    Signal restarted;
    PrintCopies(c.shape, [&](JobController& jc) {
      WalkReplay(
          jc,
          [&jc] {
            Sleep(1);
            return !jc.IsStopping();
          },
          [&](size_t) {
            if (drawn.size() == static_cast<size_t>(c.after)) WaitForSingleObject(restarted.handle(), 10000);
            drawn.push_back(Label(jc.ReplaySheetIndex(), jc.ReplayTile()));
            Draw(jc, false, drawn.back());
          });
      if (!jc.IsStopping() && jc.BlankEndSheetStep() == kStepGo) Draw(jc, true, "X");
    });
    bool asked = false;
    for (int i = 0; i < 20000 && !asked && !output_done_.IsSet(); ++i) {
      if (controller_->GetCurrentPage() >= c.after) asked = controller_->RestartPage() == 1;
      if (!asked) Sleep(1);
    }
    restarted.Set();
    ASSERT_TRUE(asked);
    // A job that does not go on stops here, after about twenty seconds.
    for (int i = 0; i < 20000 && !output_done_.IsSet(); ++i) Sleep(1);
    if (!output_done_.IsSet()) controller_->StopJob(kStopUser, 99);
    WaitFinished();
    EXPECT_FALSE(stopped_) << "the job did not go on: " << stop_code_;
    const int pages = static_cast<int>(c.order.size()) * (c.shape.repeats_copies ? c.shape.copies : 1) + 1;
    EXPECT_EQ(pages_sent_, pages + (paired ? 1 : 0));  // the blank end sheet
    std::string want;
    if (c.shape.repeats_copies) {
      // Drawn once each; one file is sent once more after its sends.
      EXPECT_EQ(drawn, c.order);
      std::string printed = Printed();
      bool found = false;
      for (size_t k = 0; k < c.order.size() && !found; ++k) {
        std::string w;
        for (size_t i = 0; i < c.order.size(); ++i) {
          const Drawing d(c.order[i] + "#" + std::to_string(i));
          w += d.Sent(c.shape.copies) + (i == k ? d.Sent(1) : std::string());
        }
        found = printed == w;
      }
      EXPECT_TRUE(found) << printed.size();
    } else {
      // One page drawn twice in a row, every drawing sent once, as drawn.
      ASSERT_EQ(drawn.size(), c.order.size() + 1);
      bool one_more = false;
      for (size_t k = 1; k < drawn.size() && !one_more; ++k) {
        std::vector<std::string> less = drawn;
        less.erase(less.begin() + static_cast<std::ptrdiff_t>(k));
        one_more = drawn[k] == drawn[k - 1] && less == c.order;
      }
      EXPECT_TRUE(one_more) << ::testing::PrintToString(drawn);
      for (size_t i = 0; i < drawn.size(); ++i) want += Drawing(drawn[i] + "#" + std::to_string(i)).Sent(1);
      if (paired) want += Drawing("X#" + std::to_string(drawn.size())).Sent(1);
      EXPECT_TRUE(Same(Printed(), want));
    }
    EXPECT_EQ(controller_->GetStateFlags(), 0u);
  }
  number_drawings_ = false;
}

TEST_F(OutputThreadTest, AFailedWriteHoldsTheOutputAndAResumeSendsEverySendStillOwed) {
  // Two sends of one file; a write of the first or of the second fails. The
  // resume owes the send that failed (it reached the printer cut off) and
  // every send after it, into a new document.
  const Drawing d("0/0");
  struct Case {
    const char* name;
    DWORD writes_before;  // writes that succeed before the failing one
    std::string cut;      // what the first document holds
    int owed;
    int port_kind = kPortLocal;
  } cases[] = {
      // Unbuffered: one write per piece.
      {"in the first send", 2, d.start + d.a, 2},
      {"in the second send", 5, d.start + d.a + d.b + d.end + d.a, 1},
      // Through a buffering writer (a port of the Windows 9x list): 4096
      // bytes, then the first send's rest at its end, which fails.
      {"at the end of the first send", 1, (d.start + d.a + d.b).substr(0, 4096), 2, kPortListed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(c.name)), ERROR_SUCCESS);
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, c.writes_before), ERROR_SUCCESS);
    JobShape shape;
    shape.copies = 2;
    shape.repeats_copies = true;
    setup_ = [&c](JobSetup* s) { s->port_kind = c.port_kind; };
    drawings_ = 0;
    Print(shape);
    ASSERT_TRUE(WaitFor([this] { return controller_->HasOutputError() == 1; }));
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_TRUE(Documents()[0].ended);
    EXPECT_TRUE(Same(Printed(0), c.cut));
    // The job says why: the system's message for the write and the port.
    uint32_t size = 0;
    controller_->GetOutputName(true, nullptr, &size);
    std::string port(size, '\0');
    ASSERT_TRUE(controller_->GetOutputName(true, port.data(), &size));
    port.resize(size - 1);
    EXPECT_EQ(controller_->GetJobReason(), SystemErrorText(ERROR_GEN_FAILURE, port));
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
    EXPECT_EQ(controller_->ClearOutputError(0), 1);
    EXPECT_EQ(controller_->GetJobReason(), "") << "tried again, it no longer holds";
    WaitFinished();
    const auto docs = Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_TRUE(Same(Printed(1), d.Sent(c.owed)));
    // Two pages went out whole.
    EXPECT_EQ(pages_sent_, 2);
    EXPECT_EQ(controller_->GetStopOrigin(), 0u);
    EXPECT_FALSE(stopped_);
    setup_ = nullptr;
  }
}

// The job's document whose end the channel refused has not printed: the
// output side holds for the user as after a failed write, and the resume
// ends it; the job is printed, once.
TEST_F(OutputThreadTest, ADocumentWhoseEndFailedHoldsTheJobAndTheResumeEndsIt) {
  for (int port_kind : {kPortLocal, kPortListed, kPortQueue}) {
    SCOPED_TRACE(port_kind);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(std::to_string(port_kind))), ERROR_SUCCESS);
    // Once: the resume's end goes through.
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 4, ERROR_GEN_FAILURE, 0, 1), ERROR_SUCCESS);
    JobShape shape;
    shape.sheets = 2;
    setup_ = [port_kind](JobSetup* s) { s->port_kind = port_kind; };
    drawings_ = 0;
    Print(shape);
    ASSERT_TRUE(WaitFor([this] { return controller_->HasOutputError() == 1; }));
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_FALSE(Documents()[0].ended);
    EXPECT_FALSE(output_done_.IsSet()) << "the output side holds";
    // The job says why: the system's message for the document's end and the port.
    uint32_t size = 0;
    controller_->GetOutputName(true, nullptr, &size);
    std::string port(size, '\0');
    ASSERT_TRUE(controller_->GetOutputName(true, port.data(), &size));
    port.resize(size - 1);
    EXPECT_EQ(controller_->GetJobReason(), SystemErrorText(ERROR_GEN_FAILURE, port));
    EXPECT_EQ(controller_->ClearOutputError(0), 1);
    WaitFinished();
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_TRUE(Documents()[0].ended);
    EXPECT_TRUE(Same(Printed(), Drawing("0/0").Sent(1) + Drawing("1/0").Sent(1)));
    EXPECT_EQ(pages_sent_, 2);
    EXPECT_FALSE(stopped_);
    setup_ = nullptr;
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 4, 0), ERROR_SUCCESS);
  }
}

TEST_F(OutputThreadTest, TheSpoolersJobIdFollowsTheDocumentOpenedAgain) {
  // The second write fails, while the rest of the page is still to come.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 1), ERROR_SUCCESS);
  JobShape shape;
  shape.copies = 2;
  shape.repeats_copies = true;
  between_ = [this](int) {
    ASSERT_TRUE(WaitFor([this] { return controller_->HasOutputError() == 1; }));
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
    EXPECT_EQ(controller_->ClearOutputError(0), 1);
    // The new document is open once its first bytes are through.
    ASSERT_TRUE(WaitFor([] { return Documents().size() == 2 && !DocumentBytes(Documents()[1]).empty(); }));
    EXPECT_EQ(controller_->ControlSpoolerJob(channel_record::kJobControlPause), 1);
  };
  Print(shape);
  WaitFinished();
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, docs[1].id).last_command, channel_record::kJobControlPause);
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, docs[0].id).last_command, 0u);
}

TEST_F(OutputThreadTest, PairedPrintingEndsWithTheBlankSheet) {
  JobShape shape;
  shape.sheets = 2;
  shape.paired = kPairedOn;
  // Paired printing goes sheet by sheet with the replay side.
  shape.lockstep = true;
  // Every sheet's hold is released by then, the blank sheet's once it was
  // sent (a released data file may be freed by the channel).
  std::vector<uint32_t> holds;
  when_output_done_ = [&](JobController& c) {
    c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
      for (auto& r : sheets) holds.push_back(r->output_uses_left());
      if (blank) holds.push_back(blank->output_uses_left());
    });
  };
  Print(shape);
  WaitFinished();
  when_output_done_ = nullptr;
  EXPECT_TRUE(Same(Printed(), Drawing("0/0").Sent(1) + Drawing("1/0").Sent(1) + Drawing("X").Sent(1)));
  EXPECT_EQ(holds, (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(OutputThreadTest, AFailedWriteOfTheBlankEndSheetHoldsTheOutputAndAResumeSendsItAgain) {
  // The user resumes once the replay side is done, or while it still draws
  // the blank sheet: it draws that sheet once (no page step draws it
  // again), so its drawing is not given up; the sheet goes again whole into
  // a new document.
  const Drawing x("X");
  for (bool drawing : {false, true}) {
    SCOPED_TRACE(drawing ? "resumed while the sheet is drawn" : "resumed after its drawing");
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(drawing ? "D" : "A")), ERROR_SUCCESS);
    // One write per piece, five per file: the blank sheet's job start is
    // through, its first page data fail.
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 11), ERROR_SUCCESS);
    JobShape shape;
    shape.sheets = 2;
    shape.paired = kPairedOn;
    shape.lockstep = true;
    drawings_ = 0;
    abort_when_stopped_ = true;
    auto check_failed_document = [&] {
      ASSERT_TRUE(WaitFor([this] { return controller_->HasOutputError() == 1; }));
      ASSERT_EQ(Documents().size(), 1u);
      EXPECT_TRUE(Documents()[0].ended);
      EXPECT_TRUE(Same(Printed(0), Drawing("0/0").Sent(1) + Drawing("1/0").Sent(1) + x.start));
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
    };
    between_ = [&](int n) {
      if (!drawing || n != 2) return;
      check_failed_document();
      EXPECT_EQ(controller_->ClearOutputError(0), 1);
      // The output side takes the first half again before the rest comes.
      EXPECT_TRUE(WaitFor([&] { return Printed(1) == x.start + x.a; }));
    };
    Print(shape);
    if (!drawing) {
      check_failed_document();
      // The job waits for the user; the replay side is done meanwhile.
      ASSERT_TRUE(WaitFor([this] { return OutputSide(*controller_).ReplaySideIdle(); }));
      EXPECT_EQ(controller_->IsJobFinished(), 0);
      EXPECT_EQ(controller_->ClearOutputError(0), 1);
    }
    EXPECT_TRUE(FinishesByItself());
    ASSERT_EQ(Documents().size(), 2u);
    EXPECT_TRUE(Same(Printed(1), x.Sent(1)));
    EXPECT_EQ(controller_->GetStopOrigin(), 0u);
    EXPECT_FALSE(stopped_);
    between_ = nullptr;
  }
}

TEST_F(OutputThreadTest, OneDocumentPerCopyIsDrainedUntilTheReplaySideClosesIt) {
  JobShape shape;
  shape.sheets = 3;
  shape.copies = 2;
  shape.sheet_per_document = true;
  // One document per copy: the job is gone through once per copy.
  shape.collate = true;
  PrintCopies(shape, CopiesReplaySide(3, 2));
  WaitFinished();
  std::string expected;
  for (int copy = 0; copy < 2; ++copy)
    for (int sheet = 0; sheet < 3; ++sheet) expected += CopySheetSent(sheet, copy, sheet == 2);
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Same(Printed(), expected));
  EXPECT_EQ(pages_sent_, 6);
}

TEST_F(OutputThreadTest, ACopysDocumentLastsUntilTheOutputSideHasSentItWhereReleasedFilesAreFreed) {
  // The channel frees every sheet data file it is given back. A copy's
  // document lies in its first sheet's file, which the replay side still
  // writes (and the output side still reads) after the output side has
  // left that sheet: the replay side writes each later sheet, and the
  // copy's end, only once the output side has taken the next sheet (or
  // found the job done). Once the job has printed, no hold is left.
  struct Case {
    const char* name;
    int sheets, copies;
  } cases[] = {{"one sheet", 1, 1}, {"three sheets", 3, 1}, {"two sheets, two copies", 2, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(k.name)), ERROR_SUCCESS);
    ASSERT_EQ(hadrumel::SetReleasedFilesFreed(true), ERROR_SUCCESS);
    JobShape shape;
    shape.sheets = k.sheets;
    shape.copies = k.copies;
    shape.sheet_per_document = true;
    shape.collate = true;
    CopyHooks hooks;
    hooks.job_end_apart = true;
    hooks.marked = [&](int copy, int sheet) {
      const int32_t taken = copy * k.sheets + sheet + 1;
      EXPECT_TRUE(WaitFor([&] {
        const OutputCursor o = controller_->GetOutputCursor();
        return o.done || o.selections > taken;
      }));
    };
    std::vector<uint32_t> holds;
    when_output_done_ = [&](JobController& c) {
      c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
        for (auto& r : sheets) holds.push_back(r->output_uses_left());
      });
    };
    PrintCopies(shape, CopiesReplaySide(k.sheets, k.copies, hooks));
    WaitFinished();
    when_output_done_ = nullptr;
    std::string expected;
    for (int copy = 0; copy < k.copies; ++copy) {
      for (int sheet = 0; sheet < k.sheets; ++sheet) expected += CopySheetSent(sheet, copy, false);
      expected += Drawing(Label(k.sheets - 1, copy)).job_end;
    }
    EXPECT_TRUE(Same(Printed(), expected));
    EXPECT_EQ(holds, std::vector<uint32_t>(static_cast<size_t>(k.sheets), 0u));
    EXPECT_EQ(controller_->GetStopOrigin(), 0u);
    EXPECT_FALSE(stopped_);
    ASSERT_EQ(hadrumel::SetReleasedFilesFreed(false), ERROR_SUCCESS);
  }
}

TEST_F(OutputThreadTest, OneDocumentPerCopyWritesOutEachSendAndEachCopyAtTheirEnd) {
  // Through a buffering writer (a port of the Windows 9x list): what the
  // output side has read of a sheet reaches the printer once the sheet is
  // drawn, and a copy's end (its job end, written after the last sheet was
  // marked) once the copy's document is closed. When the last write, the
  // second copy's job end, fails, the job has not printed: it stops (1).
  // A copy is 24044 bytes; 48088 - 4 reach the printer then.
  struct Case {
    const char* name;
    bool fails;
  } cases[] = {{"every write goes through", false}, {"the last write fails", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(k.fails ? "F" : "G")), ERROR_SUCCESS);
    // The buffer's 4096 bytes go out 3 times per copy, and each sheet's rest
    // and the copy's end once each: 7 writes per copy.
    if (k.fails) {
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 13), ERROR_SUCCESS);
    }
    JobShape shape;
    shape.sheets = 3;
    shape.copies = 2;
    shape.sheet_per_document = true;
    shape.collate = true;
    setup_ = [](JobSetup* s) { s->port_kind = kPortListed; };
    std::string expected;
    bool out = true;  // everything reached the printer at its time so far
    auto check = [&] {
      if (out) out = WaitFor([&] { return Printed() == expected; });
    };
    CopyHooks hooks;
    hooks.job_end_apart = true;
    hooks.written = [&](int, int) { EXPECT_TRUE(OutputSideWaitedTwice()); };
    hooks.marked = [&](int copy, int sheet) {
      expected += CopySheetSent(sheet, copy, false);
      check();
    };
    hooks.closed = [&](int copy) {
      expected += Drawing(Label(2, copy)).job_end;
      if (!k.fails || copy == 0) check();
    };
    PrintCopies(shape, CopiesReplaySide(3, 2, hooks));
    WaitFinished();
    EXPECT_TRUE(out) << "the printer had " << Printed().size() << " bytes, " << expected.size() << " were sent";
    if (k.fails) {
      EXPECT_TRUE(Same(Printed(), expected.substr(0, expected.size() - 4)));
      EXPECT_EQ(controller_->GetStopOrigin(), kStopOutput);
      EXPECT_EQ(stop_code_, kResultStopped);
    } else {
      EXPECT_TRUE(Same(Printed(), expected));
      EXPECT_EQ(controller_->GetStopOrigin(), 0u);
      EXPECT_FALSE(stopped_);
    }
    if (k.fails) {
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
    }
    setup_ = nullptr;
  }
}

// A buffering writer's write-out at the end of a send that fails once is a
// failed write of the loop: the job stops (1), though the next write would
// go through. The sheet's first 4096 bytes went out, its rest not.
TEST_F(OutputThreadTest, AFlushThatFailsOnceAtTheEndOfACopysSendStopsTheJob) {
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 1, 1), ERROR_SUCCESS);
  JobShape shape;
  shape.sheets = 3;
  shape.copies = 2;
  shape.sheet_per_document = true;
  shape.collate = true;
  setup_ = [](JobSetup* s) { s->port_kind = kPortListed; };
  PrintCopies(shape, CopiesReplaySide(3, 2));
  EXPECT_TRUE(FinishesByItself());
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Documents()[0].ended);
  EXPECT_TRUE(Same(Printed(), CopySheetSent(0, 0, false).substr(0, 4096)));
  EXPECT_EQ(controller_->GetStopOrigin(), kStopOutput);
  EXPECT_EQ(stop_code_, kResultStopped);
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
  setup_ = nullptr;
}

TEST_F(OutputThreadTest, AFailedWriteInOneDocumentPerCopyStopsTheJob) {
  // One write per piece: the first copy's first sheet (job start, two
  // flushes of page data, page end) and the second sheet's first flush go
  // through, its second fails. Unlike the sheet loop, which holds the output
  // side for the user, this loop stops the job (1): nothing more is sent, no
  // document is opened again, and the job does not wait for a resume.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 5), ERROR_SUCCESS);
  JobShape shape;
  shape.sheets = 3;
  shape.copies = 2;
  shape.sheet_per_document = true;
  shape.collate = true;
  PrintCopies(shape, CopiesReplaySide(3, 2));
  EXPECT_TRUE(FinishesByItself());
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Same(Printed(), CopySheetSent(0, 0, false) + Drawing(Label(1, 0)).a));
  EXPECT_EQ(controller_->GetStopOrigin(), kStopOutput);
  EXPECT_EQ(stop_code_, kResultStopped);
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
}

TEST_F(OutputThreadTest, WhatABufferingWriterStillHoldsGoesOutAtTheCloseOrTheJobHolds) {
  // The replay side goes idle without closing the copy's document: the
  // output side drains what the file holds (its sheet was marked drawn
  // before the data came) and the writer's close writes out the rest of
  // the 8024 bytes after the first 4096. When that last write fails the job
  // has not printed: it holds for the user as after a failed write, with
  // its document not ended, and the resume writes the rest and ends it.
  const std::string all = CopySheetSent(0, 0, true);
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the last write fails" : "every write goes through");
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(fails ? "F" : "G")), ERROR_SUCCESS);
    if (fails) {
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 1, 1), ERROR_SUCCESS);
    }
    JobShape shape;
    shape.sheet_per_document = true;
    shape.collate = true;
    setup_ = [](JobSetup* s) { s->port_kind = kPortListed; };
    CopyHooks hooks;
    hooks.mark_first = true;
    hooks.close = false;
    PrintCopies(shape, CopiesReplaySide(1, 1, hooks));
    if (fails) {
      ASSERT_TRUE(WaitFor([this] { return controller_->HasOutputError() == 1; }));
      EXPECT_TRUE(Same(Printed(), all.substr(0, 4096)));
      EXPECT_FALSE(Documents().back().ended);
      EXPECT_EQ(controller_->ClearOutputError(0), 1);
    }
    WaitFinished();
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_TRUE(Documents().back().ended);
    EXPECT_TRUE(Same(Printed(), all));
    EXPECT_EQ(controller_->GetStopOrigin(), 0u);
    EXPECT_EQ(stop_code_, kResultOk);
    if (fails) {
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
    }
    setup_ = nullptr;
  }
}

TEST_F(OutputThreadTest, ACopysFileTheReplaySideNeverMakesDoesNotHoldTheJob) {
  // The replay side goes idle without making any copy's file.
  JobShape shape;
  shape.sheets = 2;
  shape.copies = 2;
  shape.sheet_per_document = true;
  shape.collate = true;
  PrintCopies(shape, [](JobController& c) { c.RefreshSheets(); });
  EXPECT_TRUE(FinishesByItself());
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
  EXPECT_FALSE(stopped_);
}

TEST_F(OutputThreadTest, AStopMidSheetSendsTheCommandSequencesTheStopCodeAllows) {
  // A code without bits 15 and 31 lets the pass run to the end of the file
  // without page data, and the last send carries the page and job ends; with
  // either bit each pass ends at once, and the page's rest is not there yet.
  struct Case {
    uint32_t code;
    bool ends;
  } cases[] = {{0, true}, {1, true}, {0x8000, false}, {0x80000002u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    JobShape shape;
    shape.copies = 3;
    shape.repeats_copies = true;
    drawings_ = 0;
    between_ = [this, &c](int) {
      const Drawing d("0/0");
      ASSERT_TRUE(WaitFor([&] { return Printed() == d.start + d.a; }));
      controller_->StopJob(kStopUser, c.code);
      // The output side hears of the stop before the rest of the page comes.
      Sleep(300);
    };
    Print(shape);
    WaitFinished();
    const Drawing d("0/0");
    EXPECT_TRUE(Same(Printed(), d.start + d.a + (c.ends ? d.end + d.job_end : "")));
    EXPECT_EQ(controller_->GetStopOrigin(), kStopUser);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(std::to_string(c.code))), ERROR_SUCCESS);
  }
}

TEST_F(OutputThreadTest, ThePageProgressIsTheWritersBytesAgainstTheReplaySidesBands) {
  JobShape shape;
  shape.copies = 3;
  shape.repeats_copies = true;
  const Drawing d("0/0");
  const uint32_t sent = static_cast<uint32_t>((d.start + d.a).size());
  int32_t progress[2] = {};
  between_ = [&](int) {
    ASSERT_TRUE(WaitFor([&] { return Printed().size() == sent; }));
    // Four bands; the bytes through reach the end of the second.
    controller_->VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      const uint32_t ends[4] = {10, 20, sent / 2, sent + 1000};
      for (int band = 0; band < 4; ++band) {
        const int pair[2] = {band, 4};
        sheets[0]->RecordBandProgress(pair, ends[band]);
      }
    });
    // Two of four bands of the first of three pages: 500 / 3 per mille.
    EXPECT_TRUE(WaitFor([&] {
      controller_->EstimateProgress(nullptr, progress, nullptr);
      return progress[0] == 166;
    })) << progress[0];
  };
  Print(shape);
  WaitFinished();
  EXPECT_EQ(progress[1], 1000);
}

TEST_F(OutputThreadTest, APrinterThatCannotBeOpenedStopsTheJobAndTheNextJobPrints) {
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  JobShape shape;
  Print(shape);
  ASSERT_TRUE(WaitFor([this] { return controller_->IsStopping() == 1; }));
  EXPECT_EQ(controller_->GetStopOrigin(), kStopOutput);
  EXPECT_EQ(controller_->GetStopCode(), kResultOutOfMemory);
  WaitFinished();
  EXPECT_TRUE(Documents().empty());
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, 0), ERROR_SUCCESS);
  drawings_ = 0;
  Print(shape);
  WaitFinished();
  EXPECT_TRUE(Same(Printed(), Drawing("0/0").Sent(1)));
}

// The pieces that reached the printer as restart data: their code, "+"
// where a data record's length word ends a flush, and their size.
std::vector<std::string> PieceClasses(const std::vector<portdata::Piece>& pieces) {
  std::vector<std::string> out;
  for (const portdata::Piece& p : pieces)
    out.push_back(std::to_string(p.code) + (p.flush_end ? "+" : "") + " " + std::to_string(p.bytes.size()));
  return out;
}
// The same for `sheets` sheets sent `sends` times each, their first flush of
// page data in two pieces.
std::vector<std::string> ExpectedPieceClasses(int sheets, int sends) {
  std::vector<std::string> out;
  auto piece = [&](uint32_t code, bool flush_end, size_t size) {
    out.push_back(std::to_string(code) + (flush_end ? "+" : "") + " " + std::to_string(size));
  };
  for (int sheet = 0; sheet < sheets; ++sheet) {
    const Drawing d(Label(sheet, 0));
    piece(0, false, d.start.size());
    for (int i = 0; i < sends; ++i) {
      piece(0x20000, false, kSplitAt);
      piece(0x20000, true, d.a.size() - kSplitAt);
      piece(0x20000, true, d.b.size());
      piece(0x10001, false, d.end.size());
    }
    piece(1, false, d.job_end.size());
  }
  return out;
}

// The records of a document or restart file by kind and code, as
// "kind/code" (portdata's reader without its checks: a stream that lost a
// record in the middle need not read as a whole job).
std::vector<std::string> RecordKinds(const std::string& bytes) {
  std::vector<portdata::Record> records;
  std::string error;
  EXPECT_TRUE(portdata::ParseRecords(bytes, &records, &error)) << error;
  std::vector<std::string> kinds;
  for (const portdata::Record& r : records) kinds.push_back(std::to_string(r.kind) + "/" + std::to_string(r.code));
  return kinds;
}

TEST_F(OutputThreadTest, ARestartRecordThatCannotBeWrittenCancelsTheRestartDataAndStopsTheJob) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  // One write of the output thread fails, once; the writes after it go
  // through. The output thread's writes of a job of one sheet: the
  // document's description, the stream's identity and begin command, the
  // command file, its path, then one write per record of the stream (on a
  // shared printer, inline) or of the page-data file's buffer (on the job's
  // own printer, where the stream names the file).
  struct Case {
    const char* name;
    bool own_printer;
    unsigned writes_before;  // the output thread's writes that succeed first
    int record;              // the record of the whole job's stream it loses (-1: none)
    // What the page-data file holds then (the job's own printer): the whole
    // job's records, those before the job end, or (when the file with the
    // page was never announced, and is gone) a file of its own for the job
    // end.
    enum { kNoFile, kWhole, kBeforeJobEnd, kJobEndAlone } page_file = kNoFile;
    bool paired = false;
    bool per_copy = false;
  } cases[] = {
      {"the page end", false, 12, 10},
      {"the end of the page's section", false, 13, 11},
      {"the job end's section", false, 14, 12},
      {"the job end", false, 15, 13},
      {"the end of the job end's section", false, 16, 14},
      {"the stream's end", false, 17, 15},
      {"the blank end sheet's sheet command", false, 23, 21, Case::kNoFile, true},
      {"the blank end sheet's page end", false, 30, 28, Case::kNoFile, true},
      {"a sheet's sheet command", false, 5, 3},
      {"the sheet command of one document per copy", false, 5, 3, Case::kNoFile, false, true},
      {"the page end of one document per copy", false, 12, 10, Case::kNoFile, false, true},
      {"the job end of one document per copy", false, 13, 11, Case::kNoFile, false, true},
      {"a page-data file's announcement", true, 5, -1, Case::kJobEndAlone},
      {"the page-data file at the page end, on a full disk", true, 8, -1, Case::kWhole},
      {"the page-data file's close", true, 9, -1, Case::kBeforeJobEnd},
      {"the stream's end after a page-data file", true, 10, 4, Case::kWhole},
  };
  // What a whole job of each kind sends: its stream's records, and those of
  // its page-data file.
  struct Whole {
    std::vector<std::string> stream, page_file;
  };
  auto setup = [](bool own_printer) {
    return [own_printer](JobSetup* s) {
      s->restart_local = own_printer;
      s->restart_network = !own_printer;
      s->port_kind = own_printer ? kPortLocal : kPortQueue;
      s->remote_name = own_printer ? "" : "\\\\SRV\\LASER";
    };
  };
  auto shape_of = [](const Case& c) {
    JobShape shape;
    if (c.paired) {
      shape.sheets = 2;
      shape.paired = kPairedOn;
      shape.lockstep = true;
    }
    shape.sheet_per_document = c.per_copy;
    return shape;
  };
  auto print = [&](const Case& c) {
    drawings_ = 0;
    setup_ = setup(c.own_printer);
    if (c.per_copy)
      PrintCopies(shape_of(c), CopiesReplaySide(1, 1));
    else
      Print(shape_of(c));
    WaitFinished();
    on_output_thread_ = nullptr;
    platform::testing::ClearFailures();
  };
  auto page_file = [](const portdata::PortData& port) {
    return port.page_files.empty() ? std::string() : FileBytes(port.page_files[0]);
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder("W" + std::to_string(++round))), ERROR_SUCCESS);
    RemoveRestartFiles();
    print(c);
    ASSERT_EQ(controller_->GetStopOrigin(), 0u);
    ASSERT_FALSE(stopped_);
    Whole whole;
    portdata::PortData port;
    std::string error;
    ASSERT_TRUE(portdata::ReadPortData(Printed(), kSpool, &port, &error)) << error;
    whole.stream = RecordKinds(Printed());
    whole.page_file = RecordKinds(page_file(port));

    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder("F" + std::to_string(round))), ERROR_SUCCESS);
    RemoveRestartFiles();
    on_output_thread_ = [&c] {
      platform::testing::FailCallOnThisThread("WriteFile", ERROR_DISK_FULL, c.writes_before);
    };
    print(c);
    EXPECT_EQ(controller_->GetStopOrigin(), kStopOutput);
    EXPECT_EQ(stop_code_, kResultMissing);
    const std::vector<std::string> stream = RecordKinds(Printed());
    if (c.record >= 0) {
      // The failure struck where the case says: the stream holds the whole
      // job's records up to that one, and not that one.
      const auto upto = static_cast<size_t>(c.record);
      ASSERT_GE(stream.size(), upto);
      ASSERT_GT(whole.stream.size(), upto);
      EXPECT_EQ(std::vector<std::string>(stream.begin(), stream.begin() + c.record),
                std::vector<std::string>(whole.stream.begin(), whole.stream.begin() + c.record));
      EXPECT_NE(std::vector<std::string>(stream.begin() + c.record, stream.end()),
                std::vector<std::string>(whole.stream.begin() + c.record, whole.stream.end()));
    }
    // Nothing follows the stream's end (unless that is what was lost).
    if (c.record != static_cast<int>(whole.stream.size()) - 1) {
      ASSERT_FALSE(stream.empty());
      EXPECT_EQ(stream.back(), "65536/0");
    }
    // The print processor finds the job cancelled: the command file, named
    // third in the stream, ends with the cancel mark.
    std::vector<portdata::Record> records;
    ASSERT_TRUE(portdata::ParseRecords(Printed(), &records, &error)) << error;
    ASSERT_GE(records.size(), 3u);
    const std::vector<std::string> command_file = RecordKinds(FileBytes(records[2].payload));
    ASSERT_FALSE(command_file.empty());
    EXPECT_EQ(command_file.back(), "131072/1");
    if (c.own_printer) {
      ASSERT_TRUE(portdata::ReadPortData(Printed(), kSpool, &port, &error)) << error;
      EXPECT_TRUE(port.cancelled);
      // A page-data file the printer never heard of is not left behind; one
      // whose buffer the disk did not take at the page end keeps its
      // records, in order, until it does.
      EXPECT_EQ(PageDataFiles(), static_cast<int>(port.page_files.size()));
      std::vector<std::string> expected = whole.page_file;
      ASSERT_GE(expected.size(), 3u);
      if (c.page_file == Case::kBeforeJobEnd) expected.resize(expected.size() - 2);
      if (c.page_file == Case::kJobEndAlone) expected = {expected[0], expected[expected.size() - 2], expected.back()};
      EXPECT_EQ(RecordKinds(page_file(port)), expected);
    }
  }
  setup_ = nullptr;
}

TEST_F(OutputThreadTest, RestartDataGoThroughFilesOrInlineAndReadBackAsThePrinterData) {
  struct Case {
    const char* name;
    bool local;
    int kind;
    int mode;
  } cases[] = {{"a local printer", true, kPortLocal, 1}, {"a shared printer", false, kPortQueue, 2}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(hadrumel::SetQueueFolder(QueueFolder(std::to_string(++round))), ERROR_SUCCESS);
    // A restart file an earlier job of the printer left, its job printed.
    ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 40, channel_record::kJobPrinted), ERROR_SUCCESS);
    Write("~ovOLD.ptd", Bytes().Word(40).Word(0).Word(3).Word(40).Text("OVPT").Word(1).Text(kPrinter).Zeros(22).bytes);
    JobShape shape;
    shape.sheets = 2;
    shape.copies = 2;
    shape.repeats_copies = true;
    setup_ = [&c](JobSetup* s) {
      s->restart_local = c.local;
      s->restart_network = !c.local;
      s->port_kind = c.kind;
      s->remote_name = c.local ? "" : "\\\\SRV\\LASER";
    };
    drawings_ = 0;
    split_flush_ = true;
    Print(shape);
    WaitFinished();
    EXPECT_FALSE(Exists("~ovOLD.ptd"));
    const auto docs = Documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].output, c.local ? "LPT1:" : "\\\\SRV\\LASER");
    portdata::PortData port;
    std::string error;
    ASSERT_TRUE(portdata::ReadPortData(DocumentBytes(docs[0]), kSpool, &port, &error)) << error;
    EXPECT_TRUE(port.restart);
    EXPECT_EQ(port.mode, c.mode);
    EXPECT_EQ(port.job_id, docs[0].id);
    EXPECT_EQ(port.printer, kPrinter);
    EXPECT_TRUE(Same(port.printer_data, Drawing("0/0").Sent(2) + Drawing("1/0").Sent(2)));
    // Each piece's data class, and page data flagged where the raster
    // output's flush ended (the first flush of a page came in two pieces).
    EXPECT_EQ(PieceClasses(port.pieces), ExpectedPieceClasses(2, 2));
    EXPECT_EQ(port.page_ends, 4);
    EXPECT_TRUE(port.job_end);
    EXPECT_FALSE(port.cancelled);
    // Page-data files for the local printer only (its data fit one).
    EXPECT_EQ(port.page_files.size(), c.mode == 1 ? 1u : 0u);
    EXPECT_EQ(port.sheets.size(), c.kind == kPortQueue ? 2u : 0u);
    setup_ = nullptr;
  }
}

}  // namespace
}  // namespace varnokel::testing
