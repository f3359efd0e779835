// The output cursor: which sheet data file the output side sends next and
// how often, against a model of nested loops over the copy plan; reprints
// and resumes after a failure; the turn-over of paired printing; the data
// file's name and the progress it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/tests/cursor_fixture.h"

namespace varnokel::testing {
namespace {

using Seq = std::vector<std::string>;
using OutputCursorTest = CursorFixture;

std::string E(int sheet, int tile, int count) { return CursorEntry(sheet, tile, count); }

// The copy plan as the rules give it for `t` tiles: {S, P, Q, R}.
struct Plan {
  int passes, cycles, repeats, sends;
};
Plan ModelPlan(const JobShape& s, int t) {
  const int k = s.copies;
  if (s.print_processor) return {1, 1, 1, 1};
  if (s.collate) return {k, 1, 1, 1};
  if (t == 1) return s.repeats_copies ? Plan{1, 1, 1, k} : Plan{1, 1, k, 1};
  return {1, k, 1, 1};
}

// What the output side sends, as nested loops; a tile that is not printed
// (not placed, or deselected by its last entry in `selection`) is passed
// over with a wait answer, and so is the turn between the two sides of
// paired printing.
Seq Model(const JobShape& s, const std::vector<PageSelection>& selection = {}) {
  auto prints = [&](int sheet, int tile, bool placed) {
    if (selection.empty()) return placed;
    for (auto e = selection.rbegin(); e != selection.rend(); ++e)
      if (e->sheet == sheet && e->tile == tile) return e->selected != 0;
    return true;
  };
  const std::vector<int> order = ModelSheetOrder(s, ModelPlan(s, TilesOf(s, 0)).passes, true);
  Seq out;
  for (size_t at = 0; at < order.size(); ++at) {
    const int sheet = order[at];
    if (sheet < 0) {
      out.push_back("wait");
      continue;
    }
    const Plan p = ModelPlan(s, LayoutTiles(s, order, at));
    for (int cycle = 0; cycle < p.cycles; ++cycle)
      for (const auto& [tile, placed] : ModelTileOrder(s, sheet))
        for (int q = 0; q < p.repeats; ++q) out.push_back(prints(sheet, tile, placed) ? E(sheet, tile, p.sends) : "wait");
  }
  return out;
}

// The output side of a job whose sheets the replay side has listed.
Seq Walk(JobController& c, const std::function<bool()>& on_wait = [] { return true; },
         const std::function<void(size_t)>& on_send = nullptr) {
  c.RefreshSheets();
  return WalkOutput(c, on_wait, on_send);
}

TEST_F(OutputCursorTest, SendsWhatTheCopyPlanGives) {
  // Every sheet of one kind, or one-page sheets and posters mixed.
  const std::vector<std::vector<int>> kinds = {{1}, {4}, {1, 4, 1}, {4, 1, 3}};
  for (int sheets : {1, 2, 3})
    for (int copies : {1, 3})
      for (bool collate : {false, true})
        for (const std::vector<int>& tiles : kinds)
          for (bool reverse : {false, true})
            for (bool repeats : {false, true})
              for (uint32_t paired : {0u, 0x1u}) {
                if (tiles.size() > 1 && sheets == 1) continue;
                JobShape s;
                s.sheets = sheets;
                s.copies = copies;
                s.collate = collate;
                if (tiles.size() == 1)
                  s.tiles = tiles[0];
                else
                  s.sheet_tiles = tiles;
                s.placements = "1,1,0,1";
                s.reverse = reverse;
                s.repeats_copies = repeats;
                s.paired = paired;
                SCOPED_TRACE(::testing::Message() << sheets << " sheets, " << copies << " copies, collate " << collate
                                                  << ", tiles " << ::testing::PrintToString(tiles) << ", reverse "
                                                  << reverse << ", repeating copies " << repeats << ", paired "
                                                  << paired);
                Seq got;
                Run(s, nullptr, [&](JobController& c) { got = Walk(c); });
                EXPECT_EQ(got, Model(s));
              }
}

TEST_F(OutputCursorTest, EdgeCases) {
  struct Row {
    const char* name;
    JobShape shape;
    Seq expected;
  };
  auto shape = [](int sheets, int copies, bool collate, bool repeats) {
    JobShape s = Shape(sheets, copies, collate, true);
    s.repeats_copies = repeats;
    return s;
  };
  JobShape processor = shape(2, 3, false, false);
  processor.print_processor = true;
  const Row rows[] = {
      {"three sheets, two copies, the job repeated", shape(3, 2, true, false),
       {E(0, 0, 1), E(1, 0, 1), E(2, 0, 1), E(0, 0, 1), E(1, 0, 1), E(2, 0, 1)}},
      {"one tile, three copies repeated by the output side: each file once, sent three times",
       shape(1, 3, false, true), {E(0, 0, 3)}},
      {"one tile, three copies: the same file three times in a row", shape(1, 3, false, false),
       {E(0, 0, 1), E(0, 0, 1), E(0, 0, 1)}},
      {"the print processor makes the copies", processor, {E(0, 0, 1), E(1, 0, 1)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Seq got;
    Run(r.shape, nullptr, [&](JobController& c) { got = Walk(c); });
    EXPECT_EQ(got, r.expected);
  }
}

TEST_F(OutputCursorTest, ReverseOrderWaitsForTheWholeJournal) {
  JobShape s;
  s.sheets = 2;
  s.reverse = true;
  s.complete = false;
  Seq got;
  int waits = 0;
  Run(s, nullptr, [&](JobController& c) {
    got = Walk(c, [&] {
      if (++waits == 2) {
        JobShape whole = s;
        whole.complete = true;
        WriteJournal(Journal(whole));
        c.RefreshSheets();
      }
      return waits < 10;
    });
  });
  EXPECT_EQ(got, (Seq{"wait", "wait", E(1, 0, 1), E(0, 0, 1)}));
}

TEST_F(OutputCursorTest, ReprintSendsTheCurrentFileOnceMore) {
  JobShape s;
  s.sheets = 2;
  s.copies = 3;
  s.repeats_copies = true;
  Seq got;
  Run(s, nullptr, [&](JobController& c) {
    got = Walk(c, [] { return true; }, [&](size_t sent) {
      if (sent == 1) {
        EXPECT_EQ(c.RestartPage(), 1);
      }
    });
    EXPECT_EQ(c.GetStateFlags() & kJobRestartPending, 0u);
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 3), E(0, 0, 1), E(1, 0, 3)}));
}

TEST_F(OutputCursorTest, ResumeAfterAFailureSendsWhatWasStillOwed) {
  // Three sends of one file, one counted sent when the port failed in the
  // second: the resume owes three less the one sent, the failed one among
  // them (it reached the printer cut off). Restarting the page at the
  // error is that same send again, not one more.
  struct Case {
    int restart;
    Seq expected;
  } cases[] = {{0, {E(0, 0, 3), "wait", E(0, 0, 2), E(1, 0, 3)}}, {1, {E(0, 0, 3), "wait", E(0, 0, 2), E(1, 0, 3)}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.restart);
    JobShape s;
    s.sheets = 2;
    s.copies = 3;
    s.repeats_copies = true;
    Seq got;
    int waits = 0;
    Run(s, nullptr, [&](JobController& c) {
      got = Walk(
          c,
          [&] {
            EXPECT_EQ(c.ClearOutputError(k.restart), 1);
            return ++waits < 10;
          },
          [&](size_t sent) {
            if (sent != 1) return;
            c.CountPageSent();
            c.SetOutputError();
          });
    });
    EXPECT_EQ(got, k.expected);
  }
}

TEST_F(OutputCursorTest, PairedPrintingHoldsForTheTurnOver) {
  JobShape s;
  s.sheets = 4;
  s.paired = 0x3;
  Seq got;
  int waits = 0;
  Run(s, nullptr, [&](JobController& c) {
    got = Walk(c, [&] { return ++waits < 3; });
    EXPECT_EQ(c.GetStateFlags() & kJobRequestTurnOver, kJobRequestTurnOver);
    EXPECT_EQ(c.GetOutputCursor().paired_state, 2);
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(2, 0, 1), "wait", "wait", "wait"}));
}

TEST_F(OutputCursorTest, OneDocumentPerCopyTakesTheCopyAsTheDataFile) {
  JobShape s;
  s.sheets = 2;
  s.copies = 2;
  s.collate = true;
  s.sheet_per_document = true;
  Seq got;
  Run(s, nullptr, [&](JobController& c) {
    c.RefreshSheets();
    EXPECT_EQ(c.OutputLoopKind(), 2);
    // Sheet 1 is not printed.
    c.AddPageSelection({1, 0, 0});
    for (int i = 0; i < 10; ++i) {
      const int r = c.NextOutputSheet();
      if (r == kStepDone) break;
      got.push_back(std::to_string(r) + ": " + E(c.OutputSheetIndex(), c.GetOutputCursor().file_index, 1));
    }
  });
  EXPECT_EQ(got, (Seq{"0: " + E(0, 0, 1), "1: " + E(1, 0, 1), "0: " + E(0, 1, 1), "1: " + E(1, 1, 1)}));
}

// One document per copy: the copy's document lies in the data file of the
// copy's first sheet, which the output side reads on after it has left that
// sheet. That sheet's hold goes only once the output side is done with the
// document; every other sheet's when it is left.
TEST_F(OutputCursorTest, OneDocumentPerCopyHoldsTheDocumentsSheetUntilTheDocumentIsDone) {
  JobShape s;
  s.sheets = 2;
  s.copies = 2;
  s.collate = true;
  s.sheet_per_document = true;
  Run(s, nullptr, [&](JobController& c) {
    c.RefreshSheets();
    auto uses = [&c] {
      std::vector<uint32_t> left;
      c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
        for (auto& r : sheets) left.push_back(r->output_uses_left());
      });
      return left;
    };
    using Uses = std::vector<uint32_t>;
    // As the output thread goes: a copy's document is done with after the
    // next copy's first sheet (or the end) was taken.
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);  // copy 0, sheet 0
    c.CopyDocumentDone();                     // none left yet: nothing goes
    EXPECT_EQ(uses(), (Uses{2, 2}));
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);  // copy 0, sheet 1
    EXPECT_EQ(uses(), (Uses{2, 2}));
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);  // copy 1, sheet 0
    EXPECT_EQ(uses(), (Uses{2, 1}));
    c.CopyDocumentDone();                     // copy 0's document
    EXPECT_EQ(uses(), (Uses{1, 1}));
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);  // copy 1, sheet 1
    EXPECT_EQ(c.NextOutputSheet(), kStepDone);
    EXPECT_EQ(uses(), (Uses{1, 0}));
    c.CopyDocumentDone();                     // copy 1's document
    EXPECT_EQ(uses(), (Uses{0, 0}));
    c.CopyDocumentDone();
    EXPECT_EQ(uses(), (Uses{0, 0}));
  });
}

TEST_F(OutputCursorTest, DataFileNamesAndCompletion) {
  JobShape s;
  s.sheets = 1;
  s.tiles = 2;
  Run(s, nullptr, [&](JobController& c) {
    c.RefreshSheets();
    uint32_t length = 0;
    char name[MAX_PATH];
    // No data file before a page is selected.
    EXPECT_EQ(c.OutputDataFileName(nullptr, 0, &length), 0);
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);
    ASSERT_EQ(c.NextOutputPage(), kStepGo);
    const std::string first = SpoolPath("~OVS00.prn");
    EXPECT_EQ(c.OutputDataFileName(nullptr, 0, &length), 1);
    EXPECT_EQ(length, first.size() + 1);
    EXPECT_EQ(c.OutputDataFileName(name, length - 1, &length), 0);
    ASSERT_EQ(c.OutputDataFileName(name, sizeof(name), &length), 1);
    EXPECT_EQ(std::string(name), SpoolPath("~OVS00.prn"));
    EXPECT_FALSE(c.OutputPageComplete());
    c.VisitSheets([](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      sheets[0]->MarkTileDrawn(0);
    });
    EXPECT_TRUE(c.OutputPageComplete());
    ASSERT_EQ(c.NextOutputPage(), kStepGo);
    ASSERT_EQ(c.OutputDataFileName(name, sizeof(name), &length), 1);
    EXPECT_EQ(std::string(name), SpoolPath("~OVS00.001"));
    EXPECT_FALSE(c.OutputPageComplete());
    EXPECT_EQ(c.NextOutputPage(), kStepDone);
    // The last sheet done: its hold is released.
    EXPECT_EQ(c.NextOutputSheet(), kStepDone);
    EXPECT_EQ(c.GetStateFlags() & kJobFinalSideDone, kJobFinalSideDone);
    c.VisitSheets([](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      EXPECT_EQ(sheets[0]->output_uses_left(), 0u);
    });
  });
}

TEST_F(OutputCursorTest, PagesSentAndTheProgressInsideAPage) {
  JobShape s;
  s.sheets = 2;
  s.copies = 2;
  s.collate = true;
  Run(s, nullptr, [&](JobController& c) {
    c.RefreshSheets();
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);
    ASSERT_EQ(c.NextOutputPage(), kStepGo);
    int32_t pages[2], progress[2], remaining = 0;
    // Before the replay side has recorded anything: the start of the page.
    c.ReportPageProgress(5000);
    c.EstimateProgress(pages, progress, &remaining);
    EXPECT_EQ(pages[1], 4);
    EXPECT_EQ(progress[0], 0);
    // Four bands of 2000 bytes each recorded: 5000 bytes sent reach two.
    c.VisitSheets([](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      for (int b = 0; b <= 4; ++b) {
        const int band[2] = {b, 4};
        sheets[0]->RecordBandProgress(band, static_cast<uint32_t>(2000 * b));
      }
    });
    c.ReportPageProgress(5000);
    c.EstimateProgress(pages, progress, &remaining);
    EXPECT_EQ(progress[0], 2 * 1000 / 4 / 4);  // half a page of four
    // Once the page is drawn, per mille of its 8000 bytes.
    c.VisitSheets([](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>&) {
      sheets[0]->MarkTileDrawn(0);
    });
    c.ReportPageProgress(6000);
    c.EstimateProgress(pages, progress, &remaining);
    EXPECT_EQ(progress[0], 750 / 4);
    c.CountPageSent();
    EXPECT_EQ(c.GetCurrentPage(), 1);
    EXPECT_EQ(c.GetOutputCursor().sends_done, 1);
    c.EstimateProgress(pages, progress, &remaining);
    EXPECT_EQ(pages[0], 1);
    EXPECT_EQ(progress[0], 250);
  });
  // The print processor's copies: one page sent counts as all of them.
  s.print_processor = true;
  Run(s, nullptr, [&](JobController& c) {
    c.RefreshSheets();
    c.CountPageSent();
    EXPECT_EQ(c.GetCurrentPage(), 2);
  });
}

TEST_F(OutputCursorTest, StopsAndWhatTheJobGave) {
  JobShape s;
  s.sheets = 1;
  s.tiles = 4;
  s.placements = "1,0,0,1";
  Run(s, nullptr, [&](JobController& c) {
    EXPECT_FALSE(c.HasSheets());
    EXPECT_EQ(c.NextOutputSheet(), kStepWait);  // no sheet yet
    c.RefreshSheets();
    EXPECT_TRUE(c.HasSheets());
    EXPECT_EQ(c.OutputSheetPages(), 4);
    EXPECT_EQ(c.OutputSheetPrinted(), 2);
    EXPECT_EQ(c.PortKind(), kPortLocal);
    EXPECT_EQ(c.QueueWriterOption(), 1);
    EXPECT_EQ(c.OutputLoopKind(), 0);
    c.StopJob(kStopOutput, 0x8000);
    EXPECT_EQ(c.NextOutputPage(), kStepDone);
    EXPECT_EQ(c.NextOutputSheet(), kStepDone);
    EXPECT_EQ(c.GetOutputCursor().done, 1);
  });
}

TEST_F(OutputCursorTest, DocumentsClosedByTheReplaySideAndFinishedByTheOutputSide) {
  JobShape s;
  s.sheets = 1;
  s.complete = false;
  Run(s, nullptr, [&](JobController& c) {
    c.RefreshSheets();
    c.CountClosedDocument();
    EXPECT_FALSE(c.OutputDocumentClosed());  // the journal is still growing
    JobShape whole = s;
    whole.complete = true;
    WriteJournal(Journal(whole));
    c.RefreshSheets();
    EXPECT_TRUE(c.OutputDocumentClosed());
    c.CountOutputDocument();
    EXPECT_FALSE(c.OutputDocumentClosed());
  });
}

// A tile's last entry decides whether it is a page of the total: deselected
// twice it is one page less, selected again it counts, and a one-page sheet
// deselected twice has no page (not minus one).
TEST_F(OutputCursorTest, RecountedPagesLeaveDeselectedTilesOutOnceEach) {
  JobShape s;
  s.sheets = 2;
  s.sheet_tiles = {4, 1};
  s.copies = 2;
  struct Case {
    const char* name;
    std::vector<PageSelection> selection;
    int total;
  } cases[] = {
      {"two tiles of the poster deselected", {{0, 1, 0}, {0, 2, 0}, {1, 0, 1}}, (2 + 1) * 2},
      {"a tile deselected twice", {{0, 1, 0}, {0, 1, 0}}, (3 + 1) * 2},
      {"a tile deselected, then selected again", {{0, 1, 0}, {0, 1, 1}}, (4 + 1) * 2},
      {"the one-page sheet deselected twice", {{1, 0, 0}, {1, 0, 0}}, (4 + 0) * 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Run(s, nullptr, [&](JobController& c) {
      c.RefreshSheets();
      EXPECT_EQ(c.GetTotalPages(), (4 + 1) * 2);
      for (const PageSelection& e : k.selection) c.AddPageSelection(e);
      c.RecountPages();
      EXPECT_EQ(c.GetTotalPages(), k.total);
    });
  }
}

// Each tile is decided on its own by its last entry, as on the replay side.
TEST_F(OutputCursorTest, DeselectedTilesArePassedOverEachByItsLastEntry) {
  const std::vector<PageSelection> selection = {{1, 0, 1}, {1, 0, 0}, {0, 2, 0}, {0, 3, 1},
                                                {2, 1, 0}, {2, 1, 1}, {2, 3, 0}, {2, 3, 0}};
  JobShape posters;
  posters.sheets = 3;
  posters.tiles = 4;
  JobShape mixed = posters;
  mixed.sheet_tiles = {4, 1, 4};
  mixed.copies = 2;
  for (const JobShape& s : {posters, mixed}) {
    SCOPED_TRACE(s.sheet_tiles.empty() ? "posters" : "one-page sheets and posters");
    Seq got;
    Run(s, nullptr, [&](JobController& c) {
      for (const PageSelection& e : selection) c.AddPageSelection(e);
      got = Walk(c);
    });
    EXPECT_EQ(got, Model(s, selection));
  }
  EXPECT_EQ(Model(posters, selection),
            (Seq{E(0, 0, 1), E(0, 1, 1), "wait", E(0, 3, 1), "wait", E(1, 1, 1), E(1, 2, 1), E(1, 3, 1), E(2, 0, 1),
                 E(2, 1, 1), E(2, 2, 1), "wait"}));
}

// At the end of a paired job the output side gives up the last real
// sheet's hold when it is done with it, and the blank end sheet's only once
// that was sent (a released data file may be freed by the channel).
TEST_F(OutputCursorTest, AtThePairedEndTheBlankSheetIsHeldUntilItWasSent) {
  JobShape s;
  s.sheets = 2;
  s.paired = kPairedOn;
  Run(s, [&](JobController& c) {
    WalkReplay(c);
    ASSERT_EQ(c.BlankEndSheetStep(), kStepGo);
    EXPECT_EQ(WalkOutput(c, [] { return true; }), (Seq{E(0, 0, 1), "wait", E(1, 0, 1)}));
    auto uses = [&c] {
      std::vector<uint32_t> left;
      c.VisitSheets([&](std::vector<std::unique_ptr<SheetRecord>>& sheets, std::unique_ptr<SheetRecord>& blank) {
        for (auto& r : sheets) left.push_back(r->output_uses_left());
        left.push_back(blank->output_uses_left());
      });
      return left;
    };
    EXPECT_EQ(uses(), (std::vector<uint32_t>{0, 0, 1}));
    c.ExtraSheetSent();
    EXPECT_EQ(uses(), (std::vector<uint32_t>{0, 0, 0}));
  });
}

}  // namespace
}  // namespace varnokel::testing
