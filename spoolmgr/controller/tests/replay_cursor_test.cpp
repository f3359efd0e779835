// The replay cursor: the order of sheets, tiles and copies the replay
// worker is given, against a model of nested loops over the copies layout,
// and the cases around it (spooling, reverse order, paired printing,
// restarts, deselected pages, lockstep with the output side, stops).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "controller/tests/cursor_fixture.h"

namespace varnokel::testing {
namespace {

using Seq = std::vector<std::string>;
using ReplayCursorTest = CursorFixture;

std::string E(int sheet, int tile, int count) { return CursorEntry(sheet, tile, count); }

// The copies layout as the table gives it for `t` tiles: {passes, cycles,
// repeats, draws}.
struct Layout {
  int passes, cycles, repeats, draws;
};
Layout ModelLayout(const JobShape& s, int t) {
  const int k = s.copies;
  if (s.own_output) {
    if (s.repeats_copies || (s.collate && s.print_processor)) return {1, 1, 1, 1};
    if (s.collate) return {k, 1, 1, 1};
    return t == 1 ? Layout{1, 1, k, 1} : Layout{1, k, 1, 1};
  }
  if (s.collate) return {k, 1, 1, 1};
  return t == 1 ? Layout{1, 1, 1, k} : Layout{1, k, 1, 1};
}

// What the replay side draws, as nested loops: passes over the sheets,
// cycles over a sheet's tiles, repeats of each tile. A deselected tile is
// skipped on its own; the selection is {sheet, tile, selected} entries of
// which the last for a tile decides.
Seq Model(const JobShape& s, const std::vector<PageSelection>& selection = {}) {
  auto prints = [&](int sheet, int tile, bool placed) {
    if (selection.empty()) return placed;
    for (auto e = selection.rbegin(); e != selection.rend(); ++e)
      if (e->sheet == sheet && e->tile == tile) return e->selected != 0;
    return true;
  };
  const std::vector<int> order = ModelSheetOrder(s, ModelLayout(s, TilesOf(s, 0)).passes, false);
  Seq out;
  for (size_t at = 0; at < order.size(); ++at) {
    const int sheet = order[at];
    const Layout l = ModelLayout(s, LayoutTiles(s, order, at));
    for (int cycle = 0; cycle < l.cycles; ++cycle)
      for (const auto& [tile, placed] : ModelTileOrder(s, sheet))
        for (int r = 0; r < l.repeats; ++r) out.push_back(prints(sheet, tile, placed) ? E(sheet, tile, l.draws) : "skip");
  }
  return out;
}

TEST_F(ReplayCursorTest, DrawsWhatTheCopiesLayoutGives) {
  // Every sheet of one kind, or one-page sheets and posters mixed (a poster
  // after a one-page sheet has that sheet's layout, and the other way round).
  const std::vector<std::vector<int>> kinds = {{1}, {4}, {1, 4, 1}, {4, 1, 3}};
  for (int sheets : {1, 2, 3})
    for (int copies : {1, 2, 3})
      for (bool collate : {false, true})
        for (const std::vector<int>& tiles : kinds)
          for (bool reverse : {false, true})
            for (bool own : {true, false})
              for (uint32_t paired : {0u, 0x3u}) {
                if (tiles.size() > 1 && sheets == 1) continue;
                JobShape s;
                s.sheets = sheets;
                s.copies = copies;
                s.collate = collate;
                if (tiles.size() == 1)
                  s.tiles = tiles[0];
                else
                  s.sheet_tiles = tiles;
                s.placements = "1,0,1,1";
                s.reverse = reverse;
                s.own_output = own;
                s.paired = paired;
                SCOPED_TRACE(::testing::Message() << sheets << " sheets, " << copies << " copies, collate " << collate
                                                  << ", tiles " << ::testing::PrintToString(tiles) << ", reverse "
                                                  << reverse << ", own " << own << ", paired " << paired);
                Seq got;
                Run(s, [&](JobController& c) { got = WalkReplay(c); });
                EXPECT_EQ(got, Model(s));
              }
}

TEST_F(ReplayCursorTest, OutputModesThatMakeOneCopy) {
  JobShape s;
  s.sheets = 2;
  s.copies = 3;
  s.repeats_copies = true;  // the output side repeats them
  Seq got;
  Run(s, [&](JobController& c) { got = WalkReplay(c); });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(1, 0, 1)}));
  // The print processor makes a collated job's copies.
  s.repeats_copies = false;
  s.collate = true;
  s.print_processor = true;
  Run(s, [&](JobController& c) { got = WalkReplay(c); });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(1, 0, 1)}));
}

struct Row {
  const char* name;
  JobShape shape;
  Seq expected;
};

TEST_F(ReplayCursorTest, EdgeCases) {
  auto shape = Shape;
  JobShape poster = shape(1, 2, false, true);
  poster.tiles = 4;
  JobShape reversed_poster = poster;
  reversed_poster.reverse = true;
  JobShape paired4 = shape(4, 1, false, true);
  paired4.paired = 0x3;
  JobShape paired4x2 = shape(4, 2, true, true);
  paired4x2.paired = 0x3;
  const Row rows[] = {
      {"three sheets collated, own output: the job twice, each page a document", shape(3, 2, true, true),
       {E(0, 0, 1), E(1, 0, 1), E(2, 0, 1), E(0, 0, 1), E(1, 0, 1), E(2, 0, 1)}},
      {"three sheets not collated, own output: each page twice in a row, one drawing a document",
       shape(3, 2, false, true), {E(0, 0, 1), E(0, 0, 1), E(1, 0, 1), E(1, 0, 1), E(2, 0, 1), E(2, 0, 1)}},
      {"output to a file, three copies not collated: one document a page with three drawings",
       shape(2, 3, false, false), {E(0, 0, 3), E(1, 0, 3)}},
      {"a poster of four tiles, two copies not collated", poster,
       {E(0, 0, 1), E(0, 1, 1), E(0, 2, 1), E(0, 3, 1), E(0, 0, 1), E(0, 1, 1), E(0, 2, 1), E(0, 3, 1)}},
      {"the same poster in reverse order", reversed_poster,
       {E(0, 3, 1), E(0, 2, 1), E(0, 1, 1), E(0, 0, 1), E(0, 3, 1), E(0, 2, 1), E(0, 1, 1), E(0, 0, 1)}},
      {"paired, four sheets, one pass: fronts then backs", paired4, {E(0, 0, 1), E(2, 0, 1), E(1, 0, 1), E(3, 0, 1)}},
      {"paired, four sheets, two passes", paired4x2,
       {E(0, 0, 1), E(2, 0, 1), E(0, 0, 1), E(2, 0, 1), E(1, 0, 1), E(3, 0, 1), E(1, 0, 1), E(3, 0, 1)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Seq got;
    Run(r.shape, [&](JobController& c) { got = WalkReplay(c); });
    EXPECT_EQ(got, r.expected);
  }
}

TEST_F(ReplayCursorTest, ReverseOrderWaitsForTheWholeJournal) {
  JobShape s;
  s.sheets = 3;
  s.reverse = true;
  s.complete = false;
  Seq got;
  int waits = 0;
  Run(s, [&](JobController& c) {
    got = WalkReplay(c, [&] {
      // Spooling ends after the second wait.
      if (++waits == 2) {
        JobShape whole = s;
        whole.complete = true;
        WriteJournal(Journal(whole));
      }
      return waits < 10;
    });
  });
  EXPECT_EQ(got, (Seq{"wait", "wait", E(2, 0, 1), E(1, 0, 1), E(0, 0, 1)}));
  // In forward order sheets come while the journal grows.
  s.reverse = false;
  waits = 0;
  Run(s, [&](JobController& c) {
    got = WalkReplay(c, [&] {
      if (++waits == 1) {
        JobShape more = s;
        more.sheets = 4;
        more.complete = true;
        WriteJournal(Journal(more));
      }
      return waits < 10;
    });
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(1, 0, 1), E(2, 0, 1), "wait", E(3, 0, 1)}));
}

TEST_F(ReplayCursorTest, PairedJobOfThreeSheetsEndsWithTheBlankBackSide) {
  JobShape s;
  s.sheets = 3;
  s.paired = 0x3;
  Seq got;
  uint32_t last_side = 0;
  Run(s, [&](JobController& c) {
    got = WalkReplay(c, nullptr, [&](size_t) { last_side = c.ReplaySideFlags(); });
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(2, 0, 1), E(1, 0, 1), E(3, 0, 1)}));
  EXPECT_EQ(last_side, kSideBack);
}

TEST_F(ReplayCursorTest, RestartOfTheCurrentPageDrawsItOnceMore) {
  JobShape s;
  s.sheets = 5;
  s.copies = 2;  // not collated: each page twice in a row
  Seq got;
  Run(s, [&](JobController& c) {
    got = WalkReplay(c, nullptr, [&](size_t drawn) {
      // During the third page's first copy.
      if (drawn == 5) {
        EXPECT_EQ(c.RestartPage(), 1);
      }
    });
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(0, 0, 1), E(1, 0, 1), E(1, 0, 1), E(2, 0, 1), E(2, 0, 1), E(2, 0, 1),
                      E(3, 0, 1), E(3, 0, 1), E(4, 0, 1), E(4, 0, 1)}));
  // Output to a file: the restart is one drawing, then the document's
  // drawings go on.
  s.own_output = false;
  s.copies = 3;
  s.sheets = 2;
  Run(s, [&](JobController& c) {
    got = WalkReplay(c, nullptr, [&](size_t drawn) {
      if (drawn == 1) {
        EXPECT_EQ(c.RestartPage(), 1);
        EXPECT_EQ(c.GetStateFlags() & kJobRestartPending, kJobRestartPending);
      }
    });
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 3), E(0, 0, 1), E(1, 0, 3)}));
}

// The user's restart comes from another thread while the cursor walks: one
// asked for while a page step runs is taken by that step or the next,
// never written over (which would leave it pending for good and refuse
// every later restart of the job). Each restart taken is one page more.
// After each of the first 2000 pages the user asks once, a random while
// after the cursor went on, so that the asks fall all over the steps.
TEST_F(ReplayCursorTest, ARestartAskedWhileThePageStepRunsIsKept) {
  struct Case {
    const char* name;
    bool own;  // the output side repeats the copies: its reprints
  } cases[] = {{"output to a file: the replay side's restarts", false},
               {"own output, the copies repeated by the output side: its reprints", true}};
  // 2000 pages: a poster of 25 tiles 80 times, or 80 of them once; four
  // jobs of each.
  constexpr size_t kPages = 2000;
  for (const Case& k : cases)
    for (unsigned job = 0; job < 4; ++job) {
      SCOPED_TRACE(::testing::Message() << k.name << ", job " << job);
      JobShape s;
      s.tiles = 25;
      s.copies = k.own ? 1 : 80;
      s.sheets = k.own ? 80 : 1;
      s.own_output = k.own;
      s.repeats_copies = k.own;
      std::atomic<bool> walking{true};
      std::atomic<size_t> page{0}, asked_after{0};
      std::atomic<int> accepted{0};
      size_t pages = 0;
      uint32_t flags = 0;
      RestartRequests left;
      Run(s, [&](JobController& c) {
        c.RefreshSheets();
        std::thread user([&] {
          std::minstd_rand spread(61 + job);
          size_t seen = 0;
          while (walking) {
            const size_t p = page.load();
            if (p == seen) {
              std::this_thread::yield();
              continue;
            }
            seen = p;
            asked_after = p;
            volatile unsigned spin = spread() % 1000;
            while (spin > 0) spin = spin - 1;
            if (c.RestartPage()) ++accepted;
          }
        });
        auto handed = [&](size_t n) {
          // Each restart taken is a page more: asked after the first pages only.
          if (n > kPages) return;
          page = n;
          while (asked_after.load() < n) std::this_thread::yield();
        };
        pages = (k.own ? WalkOutput(c, [] { return true; }, handed) : WalkReplay(c, nullptr, handed)).size();
        walking = false;
        user.join();
        flags = c.GetStateFlags();
        left = c.GetRestartRequests();
      });
      const bool pending = (flags & kJobRestartPending) != 0;
      EXPECT_EQ(pending, k.own ? left.output_restart : left.replay_restart) << "a restart pending with no request";
      EXPECT_EQ(pages, kPages + static_cast<size_t>(accepted.load()) - (pending ? 1 : 0));
      EXPECT_GT(accepted.load(), 0);
    }
}

// The same for the restart after an output error: the user's resume
// (ClearOutputError) comes from another thread while a page step runs, and
// the step that takes it draws the page once more; one asked meanwhile is
// never written over. The user asks again only once the last one was
// taken, so that each is a page more.
TEST_F(ReplayCursorTest, AnErrorRestartAskedWhileThePageStepRunsIsKept) {
  constexpr size_t kPages = 2000;
  for (unsigned job = 0; job < 4; ++job) {
    SCOPED_TRACE(::testing::Message() << "job " << job);
    JobShape s;
    s.tiles = 25;
    s.copies = 80;
    s.own_output = false;
    std::atomic<bool> walking{true};
    std::atomic<size_t> page{0}, asked_after{0};
    std::atomic<int> accepted{0};
    size_t pages = 0;
    RestartRequests left;
    Run(s, [&](JobController& c) {
      c.RefreshSheets();
      std::thread user([&] {
        std::minstd_rand spread(97 + job);
        size_t seen = 0;
        while (walking) {
          const size_t p = page.load();
          if (p == seen) {
            std::this_thread::yield();
            continue;
          }
          seen = p;
          const bool pending = c.GetRestartRequests().replay_error_restart;
          asked_after = p;
          if (pending) continue;
          volatile unsigned spin = spread() % 1000;
          while (spin > 0) spin = spin - 1;
          c.SetOutputError();
          if (c.ClearOutputError(0)) ++accepted;
        }
      });
      auto handed = [&](size_t n) {
        if (n > kPages) return;
        page = n;
        while (asked_after.load() < n) std::this_thread::yield();
      };
      // While the error waits the step answers "wait": drawings only count.
      const std::vector<std::string> walked = WalkReplay(c, [] { return true; }, handed);
      pages = static_cast<size_t>(std::count_if(walked.begin(), walked.end(),
                                                [](const std::string& e) { return e != "wait" && e != "skip"; }));
      walking = false;
      user.join();
      left = c.GetRestartRequests();
    });
    EXPECT_EQ(pages, kPages + static_cast<size_t>(accepted.load()) - (left.replay_error_restart ? 1 : 0));
    EXPECT_GT(accepted.load(), 0);
  }
}

// The replay side leaves a sheet when it takes the next (or ends): with its
// last use the sheet's page sources close, so that a long job holds no
// engine handle per sheet. Its drawing-command files stay until the job
// ends (a job whose printing fails is printed again from its start), also
// where the output side repeats the copies itself.
TEST_F(ReplayCursorTest, TheReplaySideClosesASheetsPageSourcesWhenItLeavesItForTheLastTime) {
  struct Case {
    const char* name;
    JobShape shape;
    // After each sheet is taken, and at the end: the page sources closed.
    std::vector<int> closed;
  };
  JobShape repeats = Shape(3, 2, false, true);
  repeats.repeats_copies = true;
  const Case cases[] = {
      {"the output side repeats the copies", repeats, {0, 1, 2, 3}},
      {"own output, copies in a row", Shape(3, 2, false, true), {0, 1, 2, 3}},
      {"output to a file", Shape(3, 2, false, false), {0, 1, 2, 3}},
      // Two passes: a sheet's sources close when the second pass leaves it.
      {"own output, collated", Shape(3, 2, true, true), {0, 0, 0, 0, 1, 2, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    calls_->sources_closed = 0;
    std::vector<int> closed;
    std::string files_during;
    Run(k.shape, [&](JobController& c) {
      auto files = [&] {
        for (const char* f : {"~OVS00.SDC", "~OVS01.SDC", "~OVS02.SDC"}) files_during += Exists(f) ? "1" : "0";
      };
      while (c.ReplaySheetStep() == kStepGo) {
        // The worker opens the sheet's page sources as it draws it.
        int count = 0;
        ASSERT_EQ(c.PageSources(nullptr, 0, &count), 1);
        std::vector<HREPLAYSOURCE> sources(static_cast<size_t>(count));
        ASSERT_EQ(c.PageSources(sources.data(), count, &count), 1);
        closed.push_back(calls_->sources_closed);
        files();
        while (!(c.ReplayPageStep() & kStepDone)) {
        }
      }
      closed.push_back(calls_->sources_closed);
      files();
    });
    EXPECT_EQ(closed, k.closed);
    EXPECT_EQ(files_during, std::string(3 * k.closed.size(), '1')) << "no file goes while the job runs";
    for (const char* f : {"~OVS00.SDC", "~OVS01.SDC", "~OVS02.SDC"}) EXPECT_FALSE(Exists(f)) << f << " after the job";
    EXPECT_EQ(calls_->sources_closed, 3) << "none closed twice";
  }
}

TEST_F(ReplayCursorTest, RestartAfterAnOutputErrorDrawsWhatTheDocumentStillOwed) {
  // Output to a file, three drawings a document, none counted drawn yet:
  // resuming redraws two (the failed one is given up), restarting three.
  struct Case {
    int restart;
    Seq expected;
  } cases[] = {{0, {E(0, 0, 3), "wait", E(0, 0, 2), E(1, 0, 3)}},
               {1, {E(0, 0, 3), "wait", E(0, 0, 3), E(1, 0, 3)}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.restart);
    JobShape s;
    s.sheets = 2;
    s.copies = 3;
    s.own_output = false;
    Seq got;
    int waits = 0;
    Run(s, [&](JobController& c) {
      got = WalkReplay(
          c,
          [&] {
            // The user answers the error while the page waits.
            EXPECT_EQ(c.ClearOutputError(k.restart), 1);
            return ++waits < 10;
          },
          [&](size_t drawn) {
            if (drawn == 1) c.SetOutputError();
          });
    });
    EXPECT_EQ(got, k.expected);
    EXPECT_EQ(waits, 1);
  }
}

// Outside the sheet-per-document mode each tile is decided on its own, by
// its last entry, as the output side decides it: a sheet whose first tile
// is deselected still prints its others.
TEST_F(ReplayCursorTest, DeselectedTilesAreSkippedEachByItsLastEntry) {
  const std::vector<PageSelection> selection = {
      {1, 0, 1}, {1, 0, 0},  // deselected last
      {0, 2, 0}, {0, 3, 1},  //
      {2, 1, 0}, {2, 1, 1},  // deselected, then selected again
      {2, 3, 0}, {2, 3, 0},  // deselected twice
  };
  JobShape posters;
  posters.sheets = 3;
  posters.tiles = 4;
  JobShape mixed = posters;
  mixed.sheet_tiles = {4, 1, 4};
  mixed.copies = 2;
  for (const JobShape& s : {posters, mixed}) {
    SCOPED_TRACE(s.sheet_tiles.empty() ? "posters" : "one-page sheets and posters");
    Seq got;
    Run(s, [&](JobController& c) {
      for (const PageSelection& e : selection) c.AddPageSelection(e);
      got = WalkReplay(c, [] { return true; });
    });
    EXPECT_EQ(got, Model(s, selection));
  }
  // Worked out for the posters: sheet 0 without tile 2, sheet 1 without
  // tile 0, sheet 2 without tile 3.
  EXPECT_EQ(Model(posters, selection),
            (Seq{E(0, 0, 1), E(0, 1, 1), "skip", E(0, 3, 1), "skip", E(1, 1, 1), E(1, 2, 1), E(1, 3, 1), E(2, 0, 1),
                 E(2, 1, 1), E(2, 2, 1), "skip"}));
}

TEST_F(ReplayCursorTest, HoldsAndStops) {
  JobShape s;
  s.sheets = 2;
  Run(s, [&](JobController& c) {
    // The turn-over request holds the sheet steps.
    c.RaiseMonitorRequest(kJobRequestTurnOver);
    EXPECT_EQ(c.ReplaySheetStep(), kStepWait);
    EXPECT_EQ(c.ReplaySheetIndex(), -1);
  });
  Run(s, [&](JobController& c) {
    EXPECT_EQ(c.ReplaySheetStep(), kStepGo);
    EXPECT_EQ(c.ReplayPageStep(), kStepGo);
    c.StopJob(kStopUser, 1);
    EXPECT_EQ(c.ReplayPageStep(), kStepDone);
    EXPECT_EQ(c.ReplaySheetStep(), kStepDone);
    EXPECT_EQ(c.GetReplayCursor().finished, 1);
    // Own output: the output side makes the job done, not the replay side.
    EXPECT_EQ(c.GetStateFlags() & kJobFinalSideDone, 0u);
  });
  s.own_output = false;
  Run(s, [&](JobController& c) {
    WalkReplay(c);
    EXPECT_EQ(c.GetStateFlags() & kJobFinalSideDone, kJobFinalSideDone);
    // Done once: asking again changes nothing.
    EXPECT_EQ(c.ReplaySheetStep(), kStepDone);
    EXPECT_EQ(c.RestartPage(), 0);
  });
}

TEST_F(ReplayCursorTest, SheetPerDocumentTakesThePassAsTheTile) {
  JobShape s;
  s.sheets = 2;
  s.copies = 2;
  s.collate = true;
  s.sheet_per_document = true;
  Seq got;
  Run(s, [&](JobController& c) {
    while (c.ReplaySheetStep() == kStepGo) got.push_back(E(c.ReplaySheetIndex(), c.ReplayTile(), 1));
  });
  EXPECT_EQ(got, (Seq{E(0, 0, 1), E(1, 0, 1), E(0, 1, 1), E(1, 1, 1)}));
  // The sheet is the unit its last entry decides on: a deselected one costs
  // a wait, then the step moves on.
  Run(s, [&](JobController& c) {
    got.clear();
    c.AddPageSelection({1, 0, 0});
    c.AddPageSelection({0, 0, 0});
    c.AddPageSelection({0, 0, 1});
    for (int i = 0; i < 10; ++i) {
      const int r = c.ReplaySheetStep();
      if (r == kStepDone) break;
      got.push_back(std::to_string(r) + ": " + E(c.ReplaySheetIndex(), c.ReplayTile(), 1));
    }
  });
  EXPECT_EQ(got, (Seq{"0: " + E(0, 0, 1), "1: " + E(1, 0, 1), "0: " + E(0, 1, 1), "1: " + E(1, 1, 1)}));
}

TEST_F(ReplayCursorTest, LockstepDrawsAPageOnlyOnceTheOutputSideHasSentThePageBefore) {
  JobShape s;
  s.sheets = 2;
  s.lockstep = true;
  std::vector<std::string> log;
  Run(s, [&](JobController& c) {
    auto replay = [&] { log.push_back("replay " + std::to_string(c.ReplayPageStep())); };
    auto output = [&] { log.push_back("output " + std::to_string(c.NextOutputPage())); };
    ASSERT_EQ(c.ReplaySheetStep(), kStepGo);
    replay();  // page 0 begins
    replay();  // the output side has not begun it
    ASSERT_EQ(c.NextOutputSheet(), kStepGo);
    output();  // it begins
    replay();  // still busy
    output();  // ends: the sheet is done on the output side
    replay();  // both ended: the sheet is done
    ASSERT_EQ(c.ReplaySheetStep(), kStepGo);
    replay();
  });
  EXPECT_EQ(log, (std::vector<std::string>{"replay 0", "replay 1", "output 0", "replay 1", "output 32768",
                                           "replay 32768", "replay 0"}));
}

TEST_F(ReplayCursorTest, BlankEndSheetOfPairedPrinting) {
  JobShape s;
  s.sheets = 2;
  Run(s, [&](JobController& c) {
    WalkReplay(c);
    EXPECT_EQ(c.BlankEndSheetStep(), kStepDone);
    EXPECT_EQ(c.ExtraSheetState(), kStepDone);
  });
  s.paired = 0x3;
  SheetRecord* last = nullptr;
  Run(s, [&](JobController& c) {
    WalkReplay(c);
    last = c.ReplaySheetRecord();
    EXPECT_EQ(c.ExtraSheetState(), 1);
    ASSERT_EQ(c.BlankEndSheetStep(), kStepGo);
    EXPECT_EQ(c.ExtraSheetState(), 0);
    SheetRecord* blank = c.ReplaySheetRecord();
    ASSERT_NE(blank, nullptr);
    EXPECT_NE(blank, last);
    EXPECT_EQ(blank->side_flags(), kSideBack | kSideFinalBlank);
    EXPECT_EQ(blank->file_count(), 1);
    EXPECT_TRUE(blank->IsBlank(0));
    EXPECT_EQ(blank->property_file(), last->property_file());
    EXPECT_EQ(blank->replay_uses_left(), 1u);
    EXPECT_EQ(blank->output_uses_left(), 1u);
    // Asked again, the same record.
    EXPECT_EQ(c.BlankEndSheetStep(), kStepGo);
    EXPECT_EQ(c.ReplaySheetRecord(), blank);
  });
}

}  // namespace
}  // namespace varnokel::testing
