// Jobs of a given shape for the tests of the two cursors: sheets of poster
// tiles (some not placed), copies and their layout, reverse order, paired
// printing and the output modes, and a driver that walks a side's cursor the
// way its worker does, writing down what it is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controller/tests/controller_fixture.h"

namespace varnokel::testing {

struct JobShape {
  int sheets = 1;
  int copies = 1;
  bool collate = false;
  int tiles = 1;               // poster tiles of every sheet
  std::vector<int> sheet_tiles;  // each sheet's own instead (one-page sheets and posters mixed)
  std::string placements;      // printed flags of a poster's tiles, "1,0,1,1"; empty: all printed
  bool reverse = false;
  bool own_output = true;
  bool repeats_copies = false; // own output, the output side repeats the copies
  bool print_processor = false;
  bool lockstep = false;
  uint32_t paired = 0;
  bool sheet_per_document = false;
  bool complete = true;
};

class CursorFixture : public ControllerFixture {
 protected:
  // Writes the shape's files and journal; the job set-up takes the shape.
  journalwriter::Journal Journal(const JobShape& shape);
  void Configure(const JobShape& shape);
  // Starts the job of the shape; `replay` and `output` are the workers' work.
  void Run(const JobShape& shape, std::function<void(JobController&)> replay,
           std::function<void(JobController&)> output = nullptr);
};

// "s/t xd": sheet s, tile (or data file) t, d drawings (or sends).
std::string CursorEntry(int sheet, int tile, int count);

JobShape Shape(int sheets, int copies, bool collate, bool own_output);

// What the models of the two cursors share. The sheets of a job of `passes`
// passes in the order they are taken: every pass over the sheets (mirrored
// in reverse order), or in paired printing every pass's fronts, then every
// pass's backs, with a -1 where the sides turn when `mark_turn`; a paired
// job of an odd number of sheets above one ends with its blank back side.
std::vector<int> ModelSheetOrder(const JobShape& shape, int passes, bool mark_turn);
// A sheet's poster tiles (a blank back side past the sheets has the last
// sheet's), and its tiles in the order they are taken, each with whether
// its placement prints.
int TilesOf(const JobShape& shape, int sheet);
std::vector<std::pair<int, bool>> ModelTileOrder(const JobShape& shape, int sheet);
// The tiles the copies layout of `sheet` is made for: those of the sheet
// taken before it in `order` (sheet 0's for the first), as both cursors
// lay the copies out before they take the next sheet.
int LayoutTiles(const JobShape& shape, const std::vector<int>& order, size_t at);

// Walks the replay cursor as the replay worker does: each drawing it is
// given, "skip" for a deselected tile and "wait" for a wait answer (after
// which `on_wait` runs; it returns false to give up).
std::vector<std::string> WalkReplay(JobController& c, const std::function<bool()>& on_wait = nullptr,
                                    const std::function<void(size_t)>& on_draw = nullptr);

// The same for the output cursor: each data file selected with its sends.
std::vector<std::string> WalkOutput(JobController& c, const std::function<bool()>& on_wait = nullptr,
                                    const std::function<void(size_t)>& on_send = nullptr);

}  // namespace varnokel::testing
