/*
 * Builds small print jobs from a shape description, runs them through the job controller and
 * records the order in which its cursors visit sheets and pages. Run joins the parts: it sets the
 * work callbacks, writes the job's files and journal, starts the job and waits for its end. The
 * two walkers step a controller's replay or output cursor and return the trace as strings.
 */
#include "cursor_fixture.h"

#include <cstdio>

namespace varnokel::testing {

journalwriter::Journal CursorFixture::Journal(const JobShape& shape) {
  journalwriter::Journal j = BasicJournal();
  j.sheets.clear();
  // More than one tile is written as a negative count: 4 tiles give "per_sheet=-4", one tile gives
  // "per_sheet=1".
  std::string properties = "per_sheet=" + std::to_string(shape.tiles > 1 ? -shape.tiles : 1) + "\n";
  if (shape.tiles > 1) {
    std::string placements = shape.placements;
    // Without explicit placements each tile gets a 1, so 3 tiles give "1,1,1".
    if (placements.empty())
      for (int i = 0; i < shape.tiles; ++i) placements += i ? ",1" : "1";
    properties += "placements=" + placements + "\n";
  }
  for (int i = 0; i < shape.sheets; ++i) {
    char p[32], d[32];
    std::snprintf(p, sizeof(p), "~OV0001.P%02d", i);
    std::snprintf(d, sizeof(d), "~OVS%02d.SDC", i);
    Write(p, properties);
    Write(d, "DO");
    j.sheets.push_back({p, {{d, "DIB:0,MONO:1"}}});
  }
  j.end_document = shape.complete ? "End" : "";
  return j;
}

void CursorFixture::Configure(const JobShape& shape) {
  // The shape is captured by value, because the stored callback outlives this call's reference.
  work_.configure = [shape](JobSetup* s) {
    s->copies = shape.copies;
    s->collate = shape.collate;
    s->first_sheet_tiles = shape.tiles;
    s->reverse_order = shape.reverse;
    s->own_output = shape.own_output;
    s->port_kind = shape.own_output ? kPortLocal : kPortFile;
    s->output_repeats_copies = shape.own_output && shape.repeats_copies;
    s->print_processor_copies = shape.print_processor;
    s->lockstep = shape.own_output && shape.lockstep;
    // Without own output the mode is 4 for a sheet per document, else 3; with it, 3 when the
    // output repeats copies, else 2.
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
  StartJob(Journal(shape));
  WaitFinished();
}

// Sheet 0, tile 1, count 2 reads "0/1 x2".
std::string CursorEntry(int sheet, int tile, int count) {
  return std::to_string(sheet) + "/" + std::to_string(tile) + " x" + std::to_string(count);
}

std::vector<std::string> WalkReplay(JobController& c, const std::function<bool()>& on_wait,
                                    const std::function<void(size_t)>& on_draw) {
  std::vector<std::string> out;
  auto wait = [&]() {
    out.push_back("wait");
    // Without a callback the first wait ends the walk.
    return on_wait && on_wait();
  };
  // The bound turns a cursor that never finishes into a long trace instead of a hang.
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
      // A bit test, unlike the sheet's comparison: a page result may carry other bits beside the
      // done bit.
      if (page & kStepDone) break;
      if (page == kStepSkip) {
        out.push_back("skip");
        continue;
      }
      if (page == kStepWait) {
        // Returns, since a break would only leave the page loop and step to another sheet.
        if (!wait()) return out;
        continue;
      }
      out.push_back(CursorEntry(c.ReplaySheetIndex(), c.ReplayTile(), c.DocumentDraws()));
      // The size passed counts waits and skips too, not draws alone.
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
      // The middle number here is the cursor's file index, where the replay trace has the tile.
      out.push_back(CursorEntry(c.OutputSheetIndex(), c.GetOutputCursor().file_index, c.OutputSendCount()));
      if (on_send) on_send(out.size());
    }
  }
  return out;
}

}  // namespace varnokel::testing
