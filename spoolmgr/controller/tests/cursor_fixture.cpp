/*
 * Builds spool files and a job set-up from a job shape, predicts the order in which the cursors
 * should give out work, and writes down the order they really do. The set-up and worker bodies
 * must be in place before the job starts, because the start uses them. The models work from the
 * shape alone and never ask the controller, so a test can hold them against the lists that the
 * walks return.
 */
#include "controller/tests/cursor_fixture.h"

#include <cstdio>

namespace varnokel::testing {
namespace {

// Whether a poster's tile is placed: the shape's flags, all when it has none.
bool PlacementPrints(const JobShape& s, int tile) {
  // Flags and commas alternate, so tile t's flag is character 2t: in "1,0,1,1" tile 1 reads
  // character 2, a '0'. A tile past the end of the text counts as placed.
  const size_t at = static_cast<size_t>(2 * tile);
  return s.placements.empty() || at >= s.placements.size() || s.placements[at] != '0';
}

}  // namespace

journalwriter::Journal CursorFixture::Journal(const JobShape& shape) {
  journalwriter::Journal j = BasicJournal();
  j.sheets.clear();
  for (int i = 0; i < shape.sheets; ++i) {
    const int tiles = TilesOf(shape, i);
    // A poster is written as a negative count: four tiles give per_sheet=-4, while a one-tile
    // sheet gives 1 and gets no placements line.
    std::string properties = "per_sheet=" + std::to_string(tiles > 1 ? -tiles : 1) + "\n";
    if (tiles > 1) {
      std::string placements;
      for (int t = 0; t < tiles; ++t) placements += std::string(t ? "," : "") + (PlacementPrints(shape, t) ? "1" : "0");
      properties += "placements=" + placements + "\n";
    }
    char p[32], d[32];
    std::snprintf(p, sizeof(p), "~OV0001.P%02d", i);
    std::snprintf(d, sizeof(d), "~OVS%02d.SDC", i);
    Write(p, properties);
    Write(d, "DO");
    // Each sheet gets one data file, however many tiles it has.
    j.sheets.push_back({p, {{d, "DIB:0,MONO:1"}}});
  }
  j.end_document = shape.complete ? "End" : "";
  return j;
}

void CursorFixture::Configure(const JobShape& shape) {
  // The shape is captured by value, since this runs only later, when the job start calls SetUpJob.
  work_.configure = [shape](JobSetup* s) {
    s->copies = shape.copies;
    s->collate = shape.collate;
    s->first_sheet_tiles = TilesOf(shape, 0);
    s->reverse_order = shape.reverse;
    s->own_output = shape.own_output;
    s->port_kind = shape.own_output ? kPortLocal : kPortFile;
    // Repeated copies and lockstep count only with own output; a shape that asks for them with
    // output to a file has them dropped here.
    s->output_repeats_copies = shape.own_output && shape.repeats_copies;
    s->print_processor_copies = shape.print_processor;
    s->lockstep = shape.own_output && shape.lockstep;
    s->output_mode = !shape.own_output ? (shape.sheet_per_document ? 4 : 3) : shape.repeats_copies ? 3 : 2;
    s->paired_bits = shape.paired;
    s->sheet_per_document = shape.sheet_per_document;
  };
}

void CursorFixture::Run(const JobShape& shape, std::function<void(JobController&)> replay,
                        std::function<void(JobController&)> output) {
  Configure(shape);
  work_.replay = [replay](JobController& c) {
    if (replay) replay(c);
    return kResultOk;
  };
  work_.output = [output](JobController& c) {
    if (output) output(c);
  };
  // The journal's files are written before the job starts, and a start that fails does not skip
  // the wait below, as its assertion leaves only StartJob.
  StartJob(Journal(shape));
  WaitFinished();
}

std::string CursorEntry(int sheet, int tile, int count) {
  return std::to_string(sheet) + "/" + std::to_string(tile) + " x" + std::to_string(count);
}

JobShape Shape(int sheets, int copies, bool collate, bool own_output) {
  JobShape s;
  s.sheets = sheets;
  s.copies = copies;
  s.collate = collate;
  s.own_output = own_output;
  return s;
}

// Three paired sheets in two passes with the turn marked give 0 2 0 2 -1 1 3 1 3, where 3 is the
// blank back side. Reverse order has no effect on paired sheets here.
std::vector<int> ModelSheetOrder(const JobShape& s, int passes, bool mark_turn) {
  int n = s.sheets;
  if (s.paired && n > 1 && n % 2) ++n;  // the blank back side
  std::vector<int> order;
  if (!s.paired) {
    for (int pass = 0; pass < passes; ++pass)
      for (int i = 0; i < n; ++i) order.push_back(s.reverse ? n - 1 - i : i);
  } else if (n == 1) {
    // A single paired sheet has no back side, so no turn is marked either.
    for (int pass = 0; pass < passes; ++pass) order.push_back(0);
  } else {
    for (int side = 0; side < 2; ++side) {
      if (side == 1 && mark_turn) order.push_back(-1);
      for (int pass = 0; pass < passes; ++pass)
        for (int i = side; i < n; i += 2) order.push_back(i);
    }
  }
  return order;
}

int TilesOf(const JobShape& s, int sheet) {
  if (s.sheet_tiles.empty()) return s.tiles;
  // Sheets past the list take its last entry: with {1, 4}, sheet 5 has 4 tiles.
  const size_t i = static_cast<size_t>(sheet) < s.sheet_tiles.size() ? static_cast<size_t>(sheet) : s.sheet_tiles.size() - 1;
  return s.sheet_tiles[i];
}

std::vector<std::pair<int, bool>> ModelTileOrder(const JobShape& s, int sheet) {
  const int tiles = TilesOf(s, sheet);
  std::vector<std::pair<int, bool>> order;
  for (int i = 0; i < tiles; ++i) {
    const int tile = s.reverse ? tiles - 1 - i : i;
    // A lone tile prints whatever the flags say. Four tiles in reverse with "1,0,1,1" give 3, 2, 1
    // (not printed), 0.
    order.emplace_back(tile, tiles == 1 || PlacementPrints(s, tile));
  }
  return order;
}

int LayoutTiles(const JobShape& s, const std::vector<int>& order, size_t at) {
  // A turn between the sides (-1) is no sheet taken.
  for (size_t i = at; i-- > 0;)
    if (order[i] >= 0) return TilesOf(s, order[i]);
  return TilesOf(s, 0);
}

std::vector<std::string> WalkReplay(JobController& c, const std::function<bool()>& on_wait,
                                    const std::function<void(size_t)>& on_draw) {
  std::vector<std::string> out;
  auto wait = [&]() {
    out.push_back("wait");
    return on_wait && on_wait();
  };
  // The bounds on both loops end the walk of a cursor that never answers done, instead of hanging
  // the test.
  for (int guard = 0; guard < 100000; ++guard) {
    const int sheet = c.ReplaySheetStep();
    if (sheet == kStepDone) break;
    if (sheet == kStepRefreshFailed) {
      out.push_back("refresh failed");
      break;
    }
    if (sheet == kStepWait) {
      if (!wait()) break;
      continue;
    }
    for (int g = 0; g < 100000; ++g) {
      const int page = c.ReplayPageStep();
      // Done is tested as a bit, so an answer that carries other bits with it also ends the sheet.
      if (page & kStepDone) break;
      if (page == kStepSkip) {
        out.push_back("skip");
        continue;
      }
      if (page == kStepWait) {
        // Giving up must leave the whole walk; a break would only go on to the next sheet.
        if (!wait()) return out;
        continue;
      }
      // Read after the step, which has just chosen the sheet and tile.
      out.push_back(CursorEntry(c.ReplaySheetIndex(), c.ReplayTile(), c.DocumentDraws()));
      if (on_draw) on_draw(out.size());
    }
  }
  return out;
}

std::vector<std::string> WalkOutput(JobController& c, const std::function<bool()>& on_wait,
                                    const std::function<void(size_t)>& on_send) {
  std::vector<std::string> out;
  auto wait = [&]() {
    out.push_back("wait");
    return on_wait && on_wait();
  };
  for (int guard = 0; guard < 100000; ++guard) {
    const int sheet = c.NextOutputSheet();
    if (sheet == kStepDone) break;
    if (sheet == kStepWait) {
      if (!wait()) break;
      continue;
    }
    for (int g = 0; g < 100000; ++g) {
      const int page = c.NextOutputPage();
      if (page & kStepDone) break;
      if (page == kStepWait) {
        if (!wait()) return out;
        continue;
      }
      out.push_back(CursorEntry(c.OutputSheetIndex(), c.GetOutputCursor().file_index, c.OutputSendCount()));
      // The callback gets the number of entries so far, waits included.
      if (on_send) on_send(out.size());
    }
  }
  return out;
}

}  // namespace varnokel::testing
