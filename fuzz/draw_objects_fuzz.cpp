// Feeds arbitrary bytes to the replay engine as the job's drawing-object
// file: every object the file holds (and a few indexes that start no record)
// is selected as a pen and as a brush by the records of a small sheet, which
// is drawn into bands of every surface kind, so that each object is fetched,
// realised (pattern brushes with their bitmap headers and bits) and used by
// scan-line fills and block transfers. The lines-and-text sheet is drawn with
// the same file. Only the replay engine's own exceptions are accepted; any
// other exception, crash or sanitizer report is a finding.
#include "draw_objects_fuzz.h"

#include <algorithm>
#include <string>

#include "draw_command_check.h"
#include "draw_command_writer.h"
#include "fuzz_files.h"
#include "replay_exception.h"
#include "samples.h"

namespace draw_objects_fuzz {
namespace {

namespace sw = spoolwriter;

constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kNone = 0xFFFFFFFF;

uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::vector<uint8_t> Join(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A sheet whose records select `index` as pen and brush in every way a
// record can: its own state, the shared state, a pattern block transfer and
// a block transfer that mixes a source bitmap with the brush.
void AddUses(sw::DrawCommandWriter& w, uint32_t index) {
  const sw::Rect16 clip{0, 0, 600, 400};
  sw::RecordState own;
  own.pen = index;
  w.Output(3, clip, own, 3, sw::Points({0, 10, 10, 30, 32, 59}));
  own.pen = kNone;
  own.brush = index;
  own.background_mode = 2;
  w.Output(5, sw::kNoRect, own, 2, Join(sw::Points({4, 2, 40, 1, 10, 20, 29, 4}), sw::Points({2, 4, 6, 15, 25, 2})));
  sw::RecordState shared;
  shared.pen = index;
  shared.brush = index;
  shared.rop2 = 7;
  w.SetState(shared);
  w.StateOutput(6, clip, 1, Join(sw::Points({2, 19, 25, 0, 47}), sw::Points({2})));
  w.ClearState();
  sw::PatBltCall pat;
  pat.x = 3, pat.y = 5, pat.width = 40, pat.height = 20;
  pat.brush = index;
  w.PatBlt(pat);
  sw::BitBltCall blt;
  blt.x = 1, blt.y = 2, blt.width = 16, blt.height = 24;
  blt.brush = index;
  blt.rop3 = 0x00E20746;  // the source where it is set, else the brush
  blt.bitmap = sw::BitmapHeader{0, 16, 24, 2, 1, 1};
  blt.pixels = sw::PatternLines(2, 24, index);
  w.BitBlt(blt);
}

}  // namespace

std::vector<uint32_t> WalkObjects(const uint8_t* data, size_t size) {
  std::vector<uint32_t> indexes;
  uint64_t at = kHeaderSize;
  while (at + 4 <= size && indexes.size() < kMostObjects) {
    indexes.push_back(static_cast<uint32_t>(at));
    at += 4 + uint64_t{U32(data + at)};
  }
  return indexes;
}

std::vector<uint32_t> ObjectIndexes(const uint8_t* data, size_t size) {
  std::vector<uint32_t> indexes = WalkObjects(data, size);
  // Indexes that start no record: inside the header, one byte into the first
  // object, the file's last bytes and its end.
  for (uint64_t odd : {uint64_t{2}, uint64_t{kHeaderSize + 1}, uint64_t{size > 3 ? size - 3 : 0}, uint64_t{size}})
    if (std::find(indexes.begin(), indexes.end(), odd) == indexes.end()) indexes.push_back(static_cast<uint32_t>(odd));
  return indexes;
}

int Run(const uint8_t* data, size_t size, Result* result) {
  // Scratch files per process, rewritten for every input.
  static fuzz_files::ScratchFile objects("draw-objects-fuzz-", ".dof");
  static fuzz_files::ScratchFile commands("draw-objects-fuzz-", ".dcf");
  static fuzz_files::ScratchFile sheet("draw-objects-fuzz-sheet-", ".dcf");
  static const std::string& sheet_path = [] () -> const std::string& {
    const std::vector<uint8_t> bytes = sw::LinesAndTextSheet().commands;
    return sheet.Write(bytes.data(), bytes.size());
  }();
  Result r;
  const std::string& objects_path = objects.Write(data, size);
  const std::vector<uint32_t> indexes = ObjectIndexes(data, size);
  r.objects = static_cast<uint32_t>(WalkObjects(data, size).size());
  sw::DrawCommandWriter w;
  for (uint32_t index : indexes) AddUses(w, index);
  w.End();
  const std::string& commands_path = commands.Write(w.bytes().data(), w.bytes().size());
  try {
    r.drawn = tessaril::CheckRecordDrawing(commands_path.c_str(), objects_path.c_str());
    r.opened = true;
  } catch (const tessaril::ReplayException::RepExp&) {
    // a file that is no drawing-object file
  }
  try {
    r.sheet_drawn = tessaril::CheckRecordDrawing(sheet_path.c_str(), objects_path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // as above
  }
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace draw_objects_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return draw_objects_fuzz::Run(data, size, nullptr);
}
