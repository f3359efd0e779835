// The output thread with real threads: the controller's replay worker runs
// a stand-in replay side that walks the replay cursor and writes each
// drawing's sheet data file as the spool channel would (framed, growing),
// and the output thread sends what it reads to the spool channel
// stand-in's printer. Checked against the rules: which classes go with
// which send, one document per copy, the blank end sheet, reprints, a
// resume after a failed write, stops, progress and restart data.
#include "output_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "channel_store.h"
#include "cursor_fixture.h"
#include "job_store.h"
#include "journal_writer.h"
#include "output_fixture.h"
#include "port_data.h"
#include "records/channel_records.h"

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
  Framing& Piece(const std::string& data) {
    Word(static_cast<uint16_t>(data.size() | 0x8000));
    bytes += data;
    return *this;
  }
};

// The drawing as the spool channel stores it, in two halves: up to the
// first flush of page data, and the rest.
std::string FirstHalf(const Drawing& d) { return Framing().Control(9).Piece(d.start).Control(10).Piece(d.a).bytes; }
std::string SecondHalf(const Drawing& d) {
  return Framing().Piece(d.b).Control(3).Piece(d.end).Control(1).Piece(d.job_end).bytes;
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
    ASSERT_TRUE(WriteData(path, FirstHalf(d), false));
    if (between_) between_(drawings_);
    ++drawings_;
    auto mark = [&] {
      c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
        SheetRecord* r = extra ? blank.get() : sheets[static_cast<size_t>(sheet)].get();
        r->MarkTileDrawn(tile);
      });
    };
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

  void Print(const JobShape& shape) {
    Configure(shape);
    auto configure = work_.configure;
    work_.configure = [configure, this](JobSetup* s) {
      configure(s);
      if (setup_) setup_(s);
    };
    auto replay = ReplaySide();
    work_.replay = [replay](JobController& c) {
      replay(c);
      return kResultOk;
    };
    TakeOutput();
    StartJob(OwnFiles(shape));
  }

  // The output thread runs the output side; the monitor thread holds the
  // job until then and notes the pages sent (the job is cleared after).
  void TakeOutput() {
    ResetEvent(output_done_.handle());
    work_.output = [this](JobController& c) {
      RunOutputJob(c, clock_);
      output_done_.Set();
    };
    work_.monitor = [this](JobController& c) {
      output_done_.Wait();
      pages_sent_ = c.GetCurrentPage();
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

  ScaledClock clock_;
  std::function<void(JobSetup*)> setup_;
  std::function<void(int)> between_;
  DWORD delay_first_ms_ = 0;
  bool job_end_after_mark_ = false;
  bool number_drawings_ = false;
  DWORD delay_later_ms_ = 0;
  std::atomic<int> drawings_{0};
  std::atomic<int> pages_sent_{-1};  // the pages sent when the output side was done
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

TEST_F(OutputThreadTest, AFailedWriteHoldsTheOutputAndAResumeSendsTheFileIntoANewDocument) {
  // The third write of the first document fails: the job start and the
  // first flush of page data are through.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE, 2), ERROR_SUCCESS);
  JobShape shape;
  shape.copies = 2;
  shape.repeats_copies = true;
  Print(shape);
  ASSERT_TRUE(WaitFor([this] { return controller_->HasOutputError() == 1; }));
  const Drawing d("0/0");
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Documents()[0].ended);
  EXPECT_TRUE(Same(Printed(0), d.start + d.a));
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, 0), ERROR_SUCCESS);
  EXPECT_EQ(controller_->ClearOutputError(0), 1);
  WaitFinished();
  // The first of the two sends failed: the one still owed goes again.
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(Same(Printed(1), d.Sent(1)));
  EXPECT_EQ(controller_->GetStopOrigin(), 0u);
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

TEST_F(OutputThreadTest, OneDocumentPerCopyIsDrainedUntilTheReplaySideClosesIt) {
  JobShape shape;
  shape.sheets = 3;
  shape.copies = 2;
  shape.sheet_per_document = true;
  // One document per copy: the job is gone through once per copy.
  shape.collate = true;
  Configure(shape);
  // The replay side draws every sheet of a copy into the copy's one file.
  work_.replay = [](JobController& c) {
    c.RefreshSheets();
    for (int copy = 0; copy < 2; ++copy) {
      std::string path;
      c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
        path = sheets[0]->SheetDataFile(copy);
      });
      for (int sheet = 0; sheet < 3; ++sheet) {
        const Drawing d(Label(sheet, copy));
        Framing f;
        if (sheet == 0) f.Control(9).Piece(d.start);
        f.Control(10).Piece(d.a).Piece(d.b).Control(3).Piece(d.end);
        if (sheet == 2) f.Control(1).Piece(d.job_end);
        EXPECT_TRUE(WriteData(path, f.bytes, sheet != 0));
        Sleep(5);
        c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
          sheets[static_cast<size_t>(sheet)]->MarkTileDrawn(copy);
        });
      }
      c.CountClosedDocument();
    }
    return kResultOk;
  };
  TakeOutput();
  StartJob(OwnFiles(shape));
  WaitFinished();
  std::string expected;
  for (int copy = 0; copy < 2; ++copy) {
    for (int sheet = 0; sheet < 3; ++sheet) {
      const Drawing d(Label(sheet, copy));
      if (sheet == 0) expected += d.start;
      expected += d.a + d.b + d.end;
      if (sheet == 2) expected += d.job_end;
    }
  }
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Same(Printed(), expected));
  EXPECT_EQ(pages_sent_, 6);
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
