// The replay worker on its thread against the tests' recording replay
// engine: the documents, drawings and resets each kind of job gets, the
// engine's failures and the stops from every origin during a document, the
// progress the engine reports reaching the controller, the confirmation
// wait and the blank sheet that ends paired printing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "controller/tests/cursor_fixture.h"
#include "tests/modules/fake_properties.h"
#include "platform/testing.h"
#include "preview/tests/preview_script.h"
#include "replay/print_job_work.h"
#include "replay/replay_worker.h"
#include "sorvenic_store.h"
#include "base/ui_text.h"
#include "monitor/monitor_side.h"
#include "replay/replay_side.h"

namespace varnokel::testing {
namespace {

using Calls = std::vector<std::string>;

class ReplayWorkerTest : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    options_.wait = [this](JobController& c) {
      ++waits_;
      if (on_wait_) on_wait_(c);
      Sleep(1);
    };
    calls_->on_band = &ReplayWorkerTest::OnBand;
    calls_->on_band_context = this;
  }
  void TearDown() override {
    calls_->on_band = nullptr;
    CursorFixture::TearDown();
  }

  static void OnBand(int band, void* self) {
    auto* t = static_cast<ReplayWorkerTest*>(self);
    if (t->on_band_) t->on_band_(*t->controller_, band);
  }

  // Prints the job of `shape` with the replay worker; `prepare` runs after
  // its files are written, `configure` after the shape's set-up. The
  // monitor thread notes how the job ended before it is cleared.
  void Print(const JobShape& shape, const std::function<void()>& prepare = nullptr,
             const std::function<void(JobSetup*)>& configure = nullptr) {
    Start(shape, prepare, configure);
    WaitFinished();
  }
  void Start(const JobShape& shape, const std::function<void()>& prepare = nullptr,
             const std::function<void(JobSetup*)>& configure = nullptr) {
    Configure(shape);
    auto base = work_.configure;
    const bool own = shape.own_output;
    work_.configure = [base, configure, own](JobSetup* s) {
      base(s);
      if (!own) s->output_name = "C:\\OUT\\JOB.PRN";
      if (configure) configure(s);
    };
    work_.replay = [this](JobController& c) { return RunReplayWorker(c, options_); };
    work_.output = [shape](JobController& c) {
      if (shape.lockstep) WalkOutput(c, [] { return Sleep(1), true; });
    };
    stopped_ = false;
    stop_code_ = 0;
    work_.monitor = [this](JobController& c) {
      // The replay worker's failure is recorded before its side goes idle.
      EXPECT_TRUE(MonitorSide(c).WaitReplayAndOutputIdle(60000));
      stopped_ = c.IsStopping() != 0;
      stop_code_ = c.GetStopCode();
    };
    journalwriter::Journal j = Journal(shape);
    if (prepare) prepare();
    WriteJournal(j);
    ASSERT_EQ(controller_->StartJob(JournalPath().c_str()), 1);
  }

  // The engine's calls of the documents, one word each; a sheet data file
  // is named by its last part, the blank sheet's as "blank".
  Calls Logged() const {
    Calls out;
    for (LONG i = 0; i < calls_->logged && i < kFakeReplayLogSize; ++i) {
      const FakeReplayCall& c = calls_->log[i];
      switch (c.ordinal) {
        case kOrdinalReplayCreateDoc: {
          std::string name = c.output;
          name = name.substr(name.find_last_of('\\') + 1);
          if (name.rfind("~OVS", 0) != 0 && name != "JOB.PRN") name = "blank" + name.substr(name.find('.'));
          out.push_back("doc " + name + (c.has_datatype ? "," + std::string(c.datatype) : ""));
          break;
        }
        case kOrdinalReplayResetDoc: out.push_back("reset"); break;
        case kOrdinalReplayPreDrawSheet:
          out.push_back(std::string("pre") + (c.select_flags ? " poster " : " ") + std::to_string(c.select_index) +
                        (c.empty_sources ? " empty" : ""));
          break;
        case kOrdinalReplayDrawSheet: out.push_back("draw"); break;
        case kOrdinalReplayPostDrawSheet: out.push_back("post"); break;
        case kOrdinalReplayCloseDoc: out.push_back("close"); break;
      }
    }
    return out;
  }

  // One document of a sheet data file with `draws` drawings.
  static Calls Doc(const std::string& name, const std::string& pre = "pre 0", int draws = 1) {
    Calls c = {"doc " + name + ",RAW", pre};
    for (int i = 0; i < draws; ++i) c.push_back("draw");
    c.push_back("post");
    c.push_back("close");
    return c;
  }
  static Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  ReplayWorkerOptions options_;
  // How the last job printed ended: stopped (by anyone), and the stop's code.
  std::atomic<bool> stopped_{false};
  std::atomic<uint32_t> stop_code_{0};
  std::atomic<int> waits_{0};
  std::function<void(JobController&)> on_wait_;
  std::function<void(JobController&, int)> on_band_;
};

// --- the calls of each kind of job --------------------------------------------

TEST_F(ReplayWorkerTest, JobsAgainstTheEnginesCalls) {
  JobShape poster = Shape(1, 2, false, true);
  poster.tiles = 4;
  JobShape reversed = poster;
  reversed.reverse = true;
  JobShape paired = Shape(4, 1, false, true);
  paired.paired = 0x3;
  JobShape paired2 = Shape(4, 2, true, true);
  paired2.paired = 0x3;
  JobShape lockstep = Shape(2, 2, false, true);
  lockstep.lockstep = true;
  JobShape per_document = Shape(2, 2, true, false);
  per_document.sheet_per_document = true;
  JobShape own_per_document = Shape(2, 2, true, true);
  own_per_document.sheet_per_document = true;
  JobShape poster_to_file = Shape(1, 2, false, false);
  poster_to_file.tiles = 3;
  JobShape mixed_to_file = Shape(2, 1, false, false);
  mixed_to_file.sheet_tiles = {1, 2};
  const std::string s0 = "~OVS00.prn", s1 = "~OVS01.prn", s2 = "~OVS02.prn", s3 = "~OVS03.prn";
  auto tiles = [](bool reverse) {
    Calls c;
    const char* names[] = {"~OVS00.prn", "~OVS00.001", "~OVS00.002", "~OVS00.003"};
    for (int copy = 0; copy < 2; ++copy)
      for (int i = 0; i < 4; ++i) {
        const int t = reverse ? 3 - i : i;
        const Calls d = Doc(names[t], "pre poster " + std::to_string(t));
        c.insert(c.end(), d.begin(), d.end());
      }
    return c;
  };
  struct Row {
    const char* name;
    JobShape shape;
    Calls expected;
  } rows[] = {
      {"own output, two copies not collated: two documents a page", Shape(2, 2, false, true),
       Join({Doc(s0), Doc(s0), Doc(s1), Doc(s1)})},
      {"own output, three sheets collated: the job twice, a document a page", Shape(3, 2, true, true),
       Join({Doc(s0), Doc(s1), Doc(s2), Doc(s0), Doc(s1), Doc(s2)})},
      {"output to a file, two copies not collated: one document, two drawings a page", Shape(2, 2, false, false),
       {"doc JOB.PRN", "pre 0", "draw", "draw", "post", "pre 0", "draw", "draw", "post", "close"}},
      {"output to a file, collated: the job twice in one document", Shape(2, 2, true, false),
       {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "pre 0", "draw", "post", "pre 0", "draw",
        "post", "close"}},
      {"a poster of four tiles, two copies: each tile a document", poster, tiles(false)},
      {"the poster in reverse order", reversed, tiles(true)},
      {"paired, four sheets: fronts, backs, then the blank sheet", paired,
       Join({Doc(s0), Doc(s2), Doc(s1), Doc(s3), Doc("blank.prn", "pre 0 empty")})},
      {"paired, four sheets, two passes", paired2,
       Join({Doc(s0), Doc(s2), Doc(s0), Doc(s2), Doc(s1), Doc(s3), Doc(s1), Doc(s3), Doc("blank.prn", "pre 0 empty")})},
      {"lockstep with the output side", lockstep, Join({Doc(s0), Doc(s0), Doc(s1), Doc(s1)})},
      {"a document a pass, output to a file", per_document,
       {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "close", "doc JOB.PRN", "pre 0", "draw",
        "post", "pre 0", "draw", "post", "close"}},
      {"a document a pass, own output: the pass's data file", own_per_document,
       {"doc ~OVS00.prn,RAW", "pre 0", "draw", "post", "pre 0", "draw", "post", "close", "doc ~OVS00.001,RAW",
        "pre 0", "draw", "post", "pre 0", "draw", "post", "close"}},
      {"a poster to a file, two copies: its tiles twice, each drawn as a poster's", poster_to_file,
       {"doc JOB.PRN", "pre poster 0", "draw", "post", "pre poster 1", "draw", "post", "pre poster 2", "draw", "post",
        "pre poster 0", "draw", "post", "pre poster 1", "draw", "post", "pre poster 2", "draw", "post", "close"}},
      {"a page and a poster to a file: each sheet's own tiles say which is a poster", mixed_to_file,
       {"doc JOB.PRN", "pre 0", "draw", "post", "reset", "pre poster 0", "draw", "post", "pre poster 1", "draw",
        "post", "close"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    calls_->logged = 0;
    Print(r.shape);
    EXPECT_EQ(Logged(), r.expected);
    EXPECT_FALSE(stopped_);
    EXPECT_EQ(calls_->set_job[kReplayJobStop], 0);
  }
}

TEST_F(ReplayWorkerTest, OneDocumentResetsWhereTheSheetsPropertiesOrSideDiffer) {
  JobShape s = Shape(3, 1, false, false);
  // Sheet 1 differs from sheet 0; sheet 2 is like sheet 1.
  Print(s, [this] {
    Write("~OV0001.P01", "per_sheet=1\npaper=A5\n");
    Write("~OV0001.P02", "per_sheet=1\npaper=A5\n");
  });
  EXPECT_EQ(Logged(), (Calls{"doc JOB.PRN", "pre 0", "draw", "post", "reset", "pre 0", "draw", "post", "pre 0",
                             "draw", "post", "close"}));
  // Paired: the back sides differ from the fronts.
  calls_->logged = 0;
  s.sheets = 2;
  s.paired = 0x3;
  Print(s);
  EXPECT_EQ(Logged(), (Calls{"doc JOB.PRN", "pre 0", "draw", "post", "reset", "pre 0", "draw", "post", "close"}));
  // Four sheets, fronts 0 and 2, then backs 1 and 3: the side remembered is
  // the back's once it was reset, so the second back needs no reset.
  calls_->logged = 0;
  s.sheets = 4;
  Print(s);
  EXPECT_EQ(Logged(), (Calls{"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "reset", "pre 0",
                             "draw", "post", "pre 0", "draw", "post", "close"}));
}

TEST_F(ReplayWorkerTest, ADocumentAPassEmptiesTheOutputFileOnceBeforeTheFirst) {
  const std::string file = "C:\\OUT\\JOB.PRN";
  ASSERT_TRUE(CreateDirectoryA("C:\\OUT", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(journalwriter::WriteFile(file, "an earlier job's bytes"));
  JobShape s = Shape(1, 2, true, false);
  s.sheet_per_document = true;
  // In each of the two documents: bytes of this job, which must stay.
  on_band_ = [&](JobController&, int band) {
    if (band == 0) journalwriter::AppendFile(file, "kept", 4);
  };
  Print(s);
  on_band_ = nullptr;
  EXPECT_EQ(platform::testing::ReadWindowsFile(file), "keptkept");
  // A missing file is not made.
  DeleteFileA(file.c_str());
  Print(s);
  EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ReplayWorkerTest, AFileTheEngineCannotOpenIsAnEmptyPage) {
  JobShape s = Shape(2, 1, false, true);
  Print(s, [this] { Write("~OVS01.SDC", "XX not a drawing"); });
  EXPECT_EQ(Logged(), Join({Doc("~OVS00.prn"), Doc("~OVS01.prn", "pre 0 empty")}));
  EXPECT_FALSE(stopped_);
}

TEST_F(ReplayWorkerTest, AFailureOfTheEngineStopsTheJobWithItsCode) {
  JobShape per_document = Shape(2, 1, true, false);
  per_document.sheet_per_document = true;
  JobShape one_per_document = per_document;
  one_per_document.sheets = 1;
  JobShape two_passes = one_per_document;
  two_passes.copies = 2;
  JobShape paired = Shape(2, 1, false, true);
  paired.paired = kPairedOn;
  struct Row {
    const char* name;
    LONG ordinal, after;
    JobShape shape;
    Calls expected;
  } rows[] = {
      {"the second page's document", kOrdinalReplayCreateDoc, 1, Shape(3, 1, false, true), Doc("~OVS00.prn")},
      {"a drawing", kOrdinalReplayDrawSheet, 0, Shape(2, 1, false, true),
       {"doc ~OVS00.prn,RAW", "pre 0", "post", "close"}},
      {"the end of a document", kOrdinalReplayCloseDoc, 0, Shape(2, 1, false, true),
       {"doc ~OVS00.prn,RAW", "pre 0", "draw", "post"}},
      {"the end of the only page's document", kOrdinalReplayCloseDoc, 0, Shape(1, 1, false, true),
       {"doc ~OVS00.prn,RAW", "pre 0", "draw", "post"}},
      {"the one document's end", kOrdinalReplayCloseDoc, 0, Shape(2, 1, false, false),
       {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post"}},
      {"the one document's end after one page", kOrdinalReplayCloseDoc, 0, Shape(1, 1, false, false),
       {"doc JOB.PRN", "pre 0", "draw", "post"}},
      {"the job's one document", kOrdinalReplayCreateDoc, 0, Shape(1, 1, false, false), {}},
      {"a drawing in a document a pass", kOrdinalReplayDrawSheet, 0, per_document,
       {"doc JOB.PRN", "pre 0", "post", "close"}},
      {"the end of a document a pass after one page", kOrdinalReplayCloseDoc, 0, one_per_document,
       {"doc JOB.PRN", "pre 0", "draw", "post"}},
      {"the end of the first of two passes' documents", kOrdinalReplayCloseDoc, 0, two_passes,
       {"doc JOB.PRN", "pre 0", "draw", "post"}},
      {"the end of the blank sheet that ends paired printing", kOrdinalReplayCloseDoc, 2, paired,
       Join({Doc("~OVS00.prn"), Doc("~OVS01.prn"), {"doc blank.prn,RAW", "pre 0 empty", "draw", "post"}})},
  };
  bool with_cause = false;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    calls_->logged = 0;
    std::memset(calls_->calls, 0, sizeof(calls_->calls));
    std::memset(calls_->set_job, 0, sizeof(calls_->set_job));
    calls_->fail_ordinal = r.ordinal;
    calls_->fail_after = r.after;
    calls_->fail_status = 404;
    // Every other failure has a cause in the system (the disk is full).
    with_cause = !with_cause;
    calls_->fail_error = with_cause ? ERROR_DISK_FULL : 0;
    Print(r.shape);
    calls_->fail_ordinal = 0;
    calls_->fail_error = 0;
    // The job says why: the system's message and what the engine wrote
    // (the file printed to, or the spool folder), else the engine's status.
    const std::string reason = controller_->GetJobReason();
    if (with_cause) {
      const std::string message = SystemErrorText(ERROR_DISK_FULL, "");
      EXPECT_EQ(reason.substr(0, message.size() + 2), message + " (") << reason;
      const bool to_file = !r.shape.own_output;
      const std::string object = to_file ? std::string("JOB.PRN)") : std::string(kSpool) + ")";
      EXPECT_EQ(reason.substr(reason.size() - std::min(reason.size(), object.size())), object) << reason;
    } else {
      EXPECT_EQ(reason, "the replay engine failed (status 404)");
    }
    EXPECT_EQ(Logged(), r.expected);
    EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
    EXPECT_TRUE(stopped_);
    EXPECT_EQ(stop_code_, kResultEngineFailed);
    EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
  }
}

// What the replay needs that is missing, and memory running out inside a
// loop, each end the job with its code; a document open then is closed.
TEST_F(ReplayWorkerTest, MissingSheetsAndMemoryEndTheJobWithTheirCodes) {
  JobShape per_document = Shape(1, 1, false, false);
  per_document.sheet_per_document = true;
  struct Row {
    const char* name;
    JobShape shape;
    Calls expected;
  } rows[] = {
      {"a document a page", Shape(1, 1, false, true), Doc("~OVS00.prn")},
      {"one document", Shape(1, 1, false, false), {"doc JOB.PRN", "pre 0", "draw", "post", "close"}},
      {"a document a pass", per_document, {"doc JOB.PRN", "pre 0", "draw", "post", "close"}},
  };
  for (const Row& r : rows) {
    JobShape spooling = r.shape;
    spooling.complete = false;
    for (const bool memory : {false, true}) {
      SCOPED_TRACE(::testing::Message() << r.name << (memory ? ": memory runs out" : ": the sheet list fails"));
      calls_->logged = 0;
      std::memset(calls_->set_job, 0, sizeof(calls_->set_job));
      // After the first sheet, while the journal is still being spooled.
      int refreshes = 0;
      controller_->SetRefreshProbe([&] {
        if (!memory && ++refreshes == 2) throw std::bad_alloc();
      });
      on_wait_ = [memory](JobController&) {
        if (memory) throw std::bad_alloc();
      };
      Print(spooling);
      on_wait_ = nullptr;
      controller_->SetRefreshProbe(nullptr);
      EXPECT_EQ(Logged(), r.expected);
      EXPECT_TRUE(stopped_);
      EXPECT_EQ(stop_code_, memory ? kResultOutOfMemory : kResultMissing);
      EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
    }
  }
}

TEST_F(ReplayWorkerTest, StopsFromEveryOriginDuringADocument) {
  for (uint32_t origin : {kStopOutside, kStopUser, kStopOutput, kStopMonitor}) {
    for (bool own : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "origin " << origin << (own ? ", own output" : ", output to a file"));
      calls_->logged = 0;
      std::memset(calls_->calls, 0, sizeof(calls_->calls));
      std::memset(calls_->set_job, 0, sizeof(calls_->set_job));
      // In the second sheet's second band.
      on_band_ = [origin](JobController& c, int band) {
        if (band == 1 && c.ReplaySheetIndex() == 1) c.StopJob(origin, 40 + origin);
      };
      Print(Shape(3, 1, false, own));
      on_band_ = nullptr;
      if (own)
        EXPECT_EQ(Logged(), Join({Doc("~OVS00.prn"), Doc("~OVS01.prn")}));
      else
        EXPECT_EQ(Logged(), (Calls{"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "close"}));
      EXPECT_EQ(controller_->GetStopOrigin(), origin);
      EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
    }
  }
}

TEST_F(ReplayWorkerTest, PairedPrintingEndsWithTheBlankSheetOnlyAfterAJobThatPrinted) {
  JobShape s = Shape(2, 1, false, true);
  s.paired = 0x3;
  // A failure of the second sheet: no blank sheet after it.
  calls_->fail_ordinal = kOrdinalReplayCreateDoc;
  calls_->fail_after = 1;
  calls_->fail_status = 404;
  Print(s);
  calls_->fail_ordinal = 0;
  EXPECT_EQ(Logged(), Doc("~OVS00.prn"));
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
  // A stop during the second sheet: none either.
  calls_->logged = 0;
  on_band_ = [](JobController& c, int band) {
    if (band == 0 && c.ReplaySheetIndex() == 1) c.StopJob(kStopUser, 7);
  };
  Print(s);
  on_band_ = nullptr;
  EXPECT_EQ(Logged(), Join({Doc("~OVS00.prn"), {"doc ~OVS01.prn,RAW", "pre 0", "draw", "post", "close"}}));
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopUser));
  // A job that printed: the blank sheet is its own last document, drawn
  // from the last sheet's properties as the final blank side.
  calls_->logged = 0;
  uint32_t side = 0;
  on_band_ = [&](JobController& c, int band) {
    if (band == 0) side = c.ReplaySideFlags();
  };
  Print(s);
  on_band_ = nullptr;
  EXPECT_EQ(Logged(), Join({Doc("~OVS00.prn"), Doc("~OVS01.prn"), Doc("blank.prn", "pre 0 empty")}));
  EXPECT_EQ(side, kSideBack | kSideFinalBlank);
  EXPECT_FALSE(stopped_);
  // A blank sheet file that cannot be written (every try fails, from the
  // last sheet's drawing on): something the replay needs is missing.
  if (!platform::testing::kFaultInjection) return;
  calls_->logged = 0;
  on_band_ = [](JobController& c, int band) {
    if (band == 0 && c.ReplaySheetIndex() == 1)
      platform::testing::FailCallOnThisThread("GetTempFileNameA", ERROR_ACCESS_DENIED, 0, 1000);
  };
  Print(s);
  on_band_ = nullptr;
  platform::testing::ClearFailures();
  EXPECT_EQ(Logged(), Join({Doc("~OVS00.prn"), Doc("~OVS01.prn")}));
  EXPECT_TRUE(stopped_);
  EXPECT_EQ(stop_code_, kResultMissing);
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
}

TEST_F(ReplayWorkerTest, RestartsAndDeselectedPages) {
  // A restart during the third of five pages draws it once more.
  JobShape s = Shape(5, 1, false, true);
  on_band_ = [this](JobController& c, int band) {
    if (band == 0 && calls_->calls[kOrdinalReplayCreateDoc] == 3 && c.ReplaySheetIndex() == 2) {
      EXPECT_EQ(c.RestartPage(), 1);
    }
  };
  Print(s);
  on_band_ = nullptr;
  EXPECT_EQ(Logged(), Join({Doc("~OVS00.prn"), Doc("~OVS01.prn"), Doc("~OVS02.prn"), Doc("~OVS02.prn"),
                            Doc("~OVS03.prn"), Doc("~OVS04.prn")}));
  // Deselected: tile 0 of sheet 1 (its other tiles print) and tile 2 of the
  // posters before and after it; each tile's last entry decides.
  calls_->logged = 0;
  JobShape posters = Shape(3, 1, false, true);
  posters.tiles = 4;
  posters.complete = false;
  posters.sheets = 0;
  on_wait_ = [this, posters](JobController& c) {
    if (c.GetSheetsKnown() > 0) return;
    c.AddPageSelection({1, 0, 0});
    c.AddPageSelection({0, 2, 0});
    c.AddPageSelection({0, 1, 1});
    c.AddPageSelection({2, 2, 0});
    c.AddPageSelection({2, 3, 1});
    JobShape whole = posters;
    whole.sheets = 3;
    whole.complete = true;
    WriteJournal(Journal(whole));
  };
  waits_ = 0;
  Print(posters);
  on_wait_ = nullptr;
  const Calls t0 = Doc("~OVS00.prn", "pre poster 0"), t1 = Doc("~OVS00.001", "pre poster 1"),
              t3 = Doc("~OVS00.003", "pre poster 3");
  const Calls v1 = Doc("~OVS01.001", "pre poster 1"), v2 = Doc("~OVS01.002", "pre poster 2"),
              v3 = Doc("~OVS01.003", "pre poster 3");
  const Calls u0 = Doc("~OVS02.prn", "pre poster 0"), u1 = Doc("~OVS02.001", "pre poster 1"),
              u3 = Doc("~OVS02.003", "pre poster 3");
  EXPECT_EQ(Logged(), Join({t0, t1, t3, v1, v2, v3, u0, u1, u3}));
  // One pause, before the journal was there: a deselected tile costs none.
  EXPECT_EQ(waits_.load(), 1);
}

TEST_F(ReplayWorkerTest, ReverseOrderDrawsNothingUntilTheJournalIsComplete) {
  JobShape s = Shape(3, 1, false, true);
  s.reverse = true;
  s.complete = false;
  LONG logged_while_spooling = -1;
  on_wait_ = [&](JobController&) {
    if (waits_ < 3) return;
    logged_while_spooling = calls_->logged;
    JobShape whole = s;
    whole.complete = true;
    WriteJournal(Journal(whole));
  };
  Print(s);
  on_wait_ = nullptr;
  EXPECT_EQ(logged_while_spooling, 0);
  EXPECT_EQ(Logged(), Join({Doc("~OVS02.prn"), Doc("~OVS01.prn"), Doc("~OVS00.prn")}));
}

// --- pausing --------------------------------------------------------------------

// A pause holds the replay side too: before the next document it would
// create and before the next sheet it would draw (the engine's own pause
// holds a drawing only at its next band, and a drawing sets the job running
// again). Paused while it waits for the spooler, before its first sheet or
// between two, the worker makes no drawing until it is resumed; a stop ends
// the hold and draws nothing more.
TEST_F(ReplayWorkerTest, APauseHoldsTheReplaySideBeforeItsNextDocumentOrDrawing) {
  JobShape per_document = Shape(2, 1, false, false);
  per_document.sheet_per_document = true;
  const Calls file = {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "close"};
  const Calls own = Join({Doc("~OVS00.prn"), Doc("~OVS01.prn")});
  struct Row {
    const char* name;
    JobShape shape;
    int known;  // sheets spooled when the job is paused
    bool stop;  // stopped instead of resumed
    Calls held, all;
  } rows[] = {
      {"one document, before its first sheet", Shape(2, 1, false, false), 0, false, {}, file},
      {"one document, between its sheets", Shape(2, 1, false, false), 1, false,
       {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0"}, file},
      {"a document a page, before the first", Shape(2, 1, false, true), 0, false, {}, own},
      {"a document a page, between two", Shape(2, 1, false, true), 1, false, Doc("~OVS00.prn"), own},
      {"a document a pass, between its sheets", per_document, 1, false,
       {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0"}, file},
      {"stopped while held", Shape(2, 1, false, false), 1, true, {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0"},
       {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "post", "close"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    calls_->logged = 0;
    Signal held;
    Calls held_calls;
    bool noted = false;
    options_.pause = [&](JobController& c) {
      if (!noted && (c.GetStateFlags() & kJobPaused)) {
        noted = true;
        held_calls = Logged();
        held.Set();
      }
      c.PausePoint();
    };
    JobShape spooling = r.shape;
    spooling.sheets = r.known;
    spooling.complete = false;
    on_wait_ = [&](JobController& c) {
      if (c.GetSheetsKnown() != r.known || (c.GetStateFlags() & kJobPaused)) return;
      EXPECT_EQ(c.Pause(), 1);
      WriteJournal(Journal(r.shape));
    };
    Start(spooling);
    // Held, or (were there no hold) done with the job.
    for (int i = 0; i < 60000 && !held.IsSet() && !MonitorSide(*controller_).WaitReplayAndOutputIdle(0); ++i) Sleep(1);
    ASSERT_TRUE(held.IsSet()) << "the worker went on while the job was paused";
    EXPECT_EQ(held_calls, r.held);
    if (r.stop)
      controller_->StopJob(kStopUser, 5);
    else
      EXPECT_EQ(controller_->Resume(), 1);
    WaitFinished();
    on_wait_ = nullptr;
    options_.pause = nullptr;
    EXPECT_EQ(Logged(), r.all);
    EXPECT_EQ(stopped_.load(), r.stop);
  }
  // A document a pass, two passes: paused as the first pass's last sheet is
  // drawn, the worker is held before the second pass's document as before
  // the first's, not only before its next drawing.
  JobShape passes = Shape(2, 2, true, false);
  passes.sheet_per_document = true;
  const Calls pass = {"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "close"};
  calls_->logged = 0;
  Signal held;
  Calls held_calls;
  int holds = 0;
  // Held before the first document, before each drawing of the first pass.
  options_.pause = [&](JobController& c) {
    if (++holds == 4) {
      held_calls = Logged();
      held.Set();
    }
    c.PausePoint();
    if (holds == 3) {
      EXPECT_EQ(c.Pause(), 1);
    }
  };
  Start(passes);
  for (int i = 0; i < 60000 && !held.IsSet() && !MonitorSide(*controller_).WaitReplayAndOutputIdle(0); ++i) Sleep(1);
  ASSERT_TRUE(held.IsSet());
  EXPECT_EQ(held_calls, pass);
  Sleep(20);
  EXPECT_EQ(Logged(), pass);
  EXPECT_EQ(controller_->Resume(), 1);
  WaitFinished();
  options_.pause = nullptr;
  EXPECT_EQ(Logged(), Join({pass, pass}));
  EXPECT_FALSE(stopped_);
}

// The blank sheet that ends paired printing is held by a pause as every
// other document and drawing: before its document and before its drawing.
TEST_F(ReplayWorkerTest, ThePairedEndHoldsBeforeTheBlankSheetsDocumentAndItsDrawing) {
  JobShape paired = Shape(2, 1, false, true);
  paired.paired = kPairedOn;
  calls_->logged = 0;
  std::vector<Calls> holds;  // what the engine was told at each hold
  options_.pause = [&](JobController& c) {
    holds.push_back(Logged());
    c.PausePoint();
  };
  Print(paired);
  options_.pause = nullptr;
  const Calls sheets = Join({Doc("~OVS00.prn"), Doc("~OVS01.prn")});
  EXPECT_EQ(Logged(), Join({sheets, {"doc blank.prn,RAW", "pre 0 empty", "draw", "post", "close"}}));
  ASSERT_GE(holds.size(), 2u);
  EXPECT_EQ(holds[holds.size() - 2], sheets) << "held before the blank sheet's document";
  EXPECT_EQ(holds.back(), Join({sheets, {"doc blank.prn,RAW", "pre 0 empty"}})) << "held before its drawing";
  EXPECT_FALSE(stopped_);
}

// --- the job's printer --------------------------------------------------------

// The one-document loop's properties library is the job's printer's, not
// the program's: here only the job's printer has one.
TEST_F(ReplayWorkerTest, TheOneDocumentLoopAsksTheJobsPrintersPropertiesLibrary) {
  constexpr char kSecond[] = "ORVIK Second";
  ASSERT_EQ(sorvenic::SetItem(kSecond, kItemPropertiesLibrary, "FakeQuillent"), ERROR_SUCCESS);
  ASSERT_EQ(sorvenic::RemoveItem(kPrinter, kItemPropertiesLibrary), ERROR_SUCCESS);
  Print(Shape(3, 1, false, false), nullptr, [&](JobSetup* s) {
    s->printer = kSecond;
    s->properties = std::make_unique<PropertiesBinding>(kSecond);
  });
  // Sheets alike compare the same: the document is never reset.
  EXPECT_EQ(Logged(), (Calls{"doc JOB.PRN", "pre 0", "draw", "post", "pre 0", "draw", "post", "pre 0", "draw",
                             "post", "close"}));
  EXPECT_FALSE(stopped_);
}

// A preview closed without printing: the worker stops the job with code 1.
TEST_F(ReplayWorkerTest, APreviewClosedWithoutPrintingStopsTheJobWithCodeOne) {
  root_.InstallModule("OV650PV.so");
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemPreviewLibrary, "OV650PV"), ERROR_SUCCESS);
  WritePreviewScript("Answer=cancel\r\n");
  Print(Shape(1, 1, false, true), nullptr, [](JobSetup* s) { s->preview = true; });
  ForgetPreviewScript();
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(stopped_);
  EXPECT_EQ(stop_code_, kResultStopped);
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
}

// --- progress -----------------------------------------------------------------

TEST_F(ReplayWorkerTest, ProgressReachesTheController) {
  // Own output: each drawn tile's bytes, and the band table of the sheet.
  uint32_t bytes_of_first = 0;
  bool first_drawn = false;
  on_band_ = [&](JobController& c, int band) {
    if (band != 0 || c.ReplaySheetIndex() != 1) return;
    c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      first_drawn = sheets[0]->IsTileDrawn(0);
      bytes_of_first = sheets[0]->band_progress().last_bytes();
    });
  };
  calls_->band_bytes = 2500;
  Print(Shape(2, 1, false, true));
  EXPECT_TRUE(first_drawn);
  EXPECT_EQ(bytes_of_first, 4u * 2500);  // four bands
  // Output to a file: the pages done, two drawings for each of two pages.
  int pages = -1;
  on_band_ = nullptr;
  int32_t done_total[2] = {}, progress[2] = {}, remaining = 0;
  work_.monitor = [&](JobController& c) {
    WaitForSingleObject(release_.handle(), INFINITE);
    pages = c.GetCurrentPage();
    c.EstimateProgress(done_total, progress, &remaining);
  };
  ResetEvent(release_.handle());
  Configure(Shape(2, 2, false, false));
  {
    auto base = work_.configure;
    work_.configure = [base](JobSetup* s) {
      base(s);
      s->output_name = "C:\\OUT\\JOB.PRN";
    };
  }
  work_.replay = [this](JobController& c) {
    const uint32_t r = RunReplayWorker(c, options_);
    release_.Set();
    return r;
  };
  WriteJournal(Journal(Shape(2, 2, false, false)));
  ASSERT_EQ(controller_->StartJob(JournalPath().c_str()), 1);
  WaitFinished();
  EXPECT_EQ(pages, 4);
  EXPECT_EQ(done_total[0], 4);
  EXPECT_EQ(done_total[1], 4);
  EXPECT_EQ(progress[0], 1000);
  calls_->band_bytes = 0;
}

TEST_F(ReplayWorkerTest, ARefusedProgressReportFailsTheSheet) {
  calls_->null_progress_context = 1;
  Print(Shape(2, 1, false, true));
  calls_->null_progress_context = 0;
  EXPECT_EQ(Logged(), (Calls{"doc ~OVS00.prn,RAW", "pre 0", "draw", "post", "close"}));
  EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopReplay));
  EXPECT_EQ(calls_->set_job[kReplayJobStop], 1);
}

TEST_F(ReplayWorkerTest, TheEnginesLastCallOfASheetChangesNothing) {
  JobShape s = Shape(1, 1, false, false);
  int before = -1, after = -1;
  work_.replay = [&](JobController& c) {
    c.RefreshSheets();
    c.ReplaySheetStep();
    c.ReplayPageStep();
    const int sheet[2] = {0, 1}, last[2] = {1, 1}, band[2] = {2, 4};
    c.ResetReplayProgress();
    c.OnReplayProgress(sheet, band, 100);
    before = c.GetCurrentPage();
    c.OnReplayProgress(last, band, 200);
    // Were {1, 1} kept, the drawing would count no page.
    c.CountLastDrawing();
    after = c.GetCurrentPage();
    return kResultOk;
  };
  Configure(s);
  WriteJournal(Journal(s));
  ASSERT_EQ(controller_->StartJob(JournalPath().c_str()), 1);
  WaitFinished();
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
}

// --- what the worker asks of the controller -------------------------------------

TEST_F(ReplayWorkerTest, SheetPropertyOptions) {
  HMODULE fake = LoadLibraryA("FakeQuillent");
  ASSERT_NE(fake, nullptr);
  auto* props = reinterpret_cast<FakePropertiesCallsProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(fake, "FakePropertiesState")))();
  struct Row {
    const char* name;
    bool own;
    uint32_t flags;
    int32_t option0;
    int option2_sets, option4_sets;
  } rows[] = {
      {"own output without watermark editing: monochrome sheets made monochrome", true, 0x5, 1, 1, 0},
      {"own output with a watermark", true, 0x3, 1, 0, 1},
      {"output to a file", false, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const FakePropertiesCalls before = *props;
    Print(Shape(1, 1, false, r.own), nullptr, [&r](JobSetup* s) {
      s->sheet_property_flags = r.flags;
      if (r.flags & 0x2) s->watermark.assign(kWatermarkRecordBytes, 1);
    });
    EXPECT_EQ(props->set_value[0], r.option0);
    EXPECT_GT(props->set_count[0], before.set_count[0]);
    EXPECT_EQ(props->set_count[2] - before.set_count[2], r.option2_sets);
    EXPECT_EQ(props->set_count[4] - before.set_count[4], r.option4_sets);
  }
  FreeLibrary(fake);
}

TEST_F(ReplayWorkerTest, DocumentInformationGivesItsSizeFirst) {
  uint32_t needed = 0, small_answer = 2;
  std::string name, output, type;
  on_band_ = [&](JobController& c, int band) {
    if (band != 0) return;
    ReplaySide(c).DocumentInformation(nullptr, &needed);
    std::vector<uint64_t> buffer((needed + 7) / 8);
    uint32_t size = needed - 1;
    small_answer = static_cast<uint32_t>(ReplaySide(c).DocumentInformation(buffer.data(), &size));
    size = needed;
    ASSERT_EQ(ReplaySide(c).DocumentInformation(buffer.data(), &size), 1);
    const auto* info = reinterpret_cast<const ReplayDocInfo*>(buffer.data());
    EXPECT_EQ(info->size, sizeof(ReplayDocInfo));
    EXPECT_EQ(info->mode_flags, 0u);
    name = info->doc_name;
    output = info->output;
    type = info->datatype;
  };
  Print(Shape(1, 1, false, true));
  EXPECT_EQ(small_answer, 0u);
  EXPECT_EQ(name, "Report 1");
  EXPECT_EQ(output, SpoolPath("~OVS00.prn"));
  EXPECT_EQ(type, "RAW");
  EXPECT_EQ(needed, sizeof(ReplayDocInfo) + name.size() + 1 + output.size() + 1 + 4);
}

TEST_F(ReplayWorkerTest, TheConfirmationBeforeTheFirstSheetWaitsForTheMonitor) {
  struct Row {
    int option27;
    uint32_t raised;
  } rows[] = {{0x2, 0x20000}, {0x8, 0x20000}, {0x10, 0x40000}, {0x12, 0x60000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.option27);
    calls_->logged = 0;
    uint32_t flags = 0;
    waits_ = 0;
    on_wait_ = [&](JobController& c) {
      flags = c.GetStateFlags();
      if (waits_ == 3) c.StopJob(kStopUser, 9);
    };
    Print(Shape(1, 1, false, true),
          [this, &r] { Write("~OV0001.P00", "per_sheet=1\noption27=" + std::to_string(r.option27) + "\n"); });
    on_wait_ = nullptr;
    EXPECT_EQ(flags & 0x60000, r.raised);
    EXPECT_EQ(waits_.load(), 3);
    EXPECT_EQ(Logged(), (Calls{"doc ~OVS00.prn,RAW", "close"}));
    EXPECT_EQ(controller_->GetStopOrigin(), static_cast<uint32_t>(kStopUser));
  }
  // Asked for nothing: the job prints at once.
  calls_->logged = 0;
  waits_ = 0;
  Print(Shape(1, 1, false, true), [this] { Write("~OV0001.P00", "per_sheet=1\noption27=1\n"); });
  EXPECT_EQ(waits_.load(), 0);
  EXPECT_EQ(Logged(), Doc("~OVS00.prn"));
  // Answered by the monitor: asked before the first page only, in a
  // document a page and in a document a pass (also before the first of two
  // passes only).
  JobShape per_document = Shape(2, 1, false, true);
  per_document.sheet_per_document = true;
  JobShape two_passes = Shape(2, 2, true, true);
  two_passes.sheet_per_document = true;
  const std::tuple<const char*, JobShape, Calls> jobs[] = {
      {"a document a page", Shape(2, 1, false, true), Join({Doc("~OVS00.prn"), Doc("~OVS01.prn")})},
      {"a document a pass", per_document,
       {"doc ~OVS00.prn,RAW", "pre 0", "draw", "post", "pre 0", "draw", "post", "close"}},
      {"a document a pass, two passes", two_passes,
       {"doc ~OVS00.prn,RAW", "pre 0", "draw", "post", "pre 0", "draw", "post", "close", "doc ~OVS00.001,RAW",
        "pre 0", "draw", "post", "pre 0", "draw", "post", "close"}},
  };
  for (const auto& [name, shape, calls] : jobs) {
    SCOPED_TRACE(name);
    calls_->logged = 0;
    int asked = 0;
    on_wait_ = [&](JobController& c) {
      if (!(c.GetStateFlags() & 0x20000)) return;
      ++asked;
      MonitorSide(c).ForwardMonitorRequest(2);
      MonitorSide(c).ClearMonitorHold(2);
    };
    Print(shape, [this] {
      for (const char* p : {"~OV0001.P00", "~OV0001.P01"}) Write(p, "per_sheet=1\noption27=2\n");
    });
    on_wait_ = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Logged(), calls);
    EXPECT_FALSE(stopped_);
  }
}

// --- the work of a printing controller --------------------------------------------

TEST_F(ReplayWorkerTest, PrintingToTheFilePortThroughJobStart) {
  platform::testing::ScopedSaveFileDialog dialog;
  PrintJobWork print(*engine_, *channel_);
  print.replay_options() = options_;
  JobController printing(kPrinter, "FILE:", *engine_, *channel_, print);
  ASSERT_TRUE(printing.valid());
  journalwriter::Journal j = Journal(Shape(1, 1, false, false));
  j.output_ports = {"FILE:"};
  // The user cancels the file: the job does not start.
  dialog.QueueCancel();
  WriteJournal(j);
  EXPECT_EQ(printing.StartJob(JournalPath().c_str()), 0);
  EXPECT_EQ(calls_->jobs_created, calls_->jobs_closed);
  EXPECT_EQ(printing.GetStateFlags(), 0u);
  // The user chooses one: the job prints there as one document.
  dialog.QueueAnswer("C:\\OUT\\JOB.PRN");
  ASSERT_EQ(printing.StartJob(JournalPath().c_str()), 1);
  for (int i = 0; i < 100000 && !printing.IsJobFinished(); ++i) Sleep(1);
  EXPECT_EQ(Logged(), (Calls{"doc JOB.PRN", "pre 0", "draw", "post", "close"}));
  EXPECT_EQ(dialog.dialogs().size(), 2u);
  EXPECT_EQ(calls_->output_mode[1], 3u);
  EXPECT_EQ(printing.StartJob(nullptr), 1);
}

}  // namespace
}  // namespace varnokel::testing
