/*
 * Builds a halftone object in stages, runs lines through it and frees it. Creation checks the
 * setup, picks the engine mode and names the first resource; the caller then brings one resource
 * per call, and each successful stage before the last names the next one. Stages build on each
 * other through the object: stage 1 stores the id list that stage 2 chooses from, and later stages
 * fill tables that the drivers read. Table memory belongs to the slots, and the object's other
 * pointers look into them. Lines are refused until the last stage has succeeded, and a failed
 * stage ends the setup for good.
 */
#include "halftone_object.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "error_diffusion.h"
#include "halftone_resources.h"
#include "mem_block.h"
#include "one_bit_six_ink.h"
#include "six_ink.h"

namespace mordavin {
namespace {

// Widest line the object takes, in dots: far beyond any page, small enough
// that no buffer size overflows.
constexpr int32_t kMaxLineWidth = 1 << 20;

// Bytes per input pixel by pixelKind.
int BytesPerPixel(int32_t pixel_kind) {
  // Kinds not listed take three bytes, so this cannot detect a bad kind; HalftoneObjectNew runs
  // CheckPixelKind before asking.
  switch (pixel_kind) {
    case 0: return 1;
    case 3: case 4: case 7: return 4;
    case 6: return 6;
    case 8: return 8;
    default: return 3;
  }
}

// Gives a slot a new block and reports its address. The old block goes first, so pointers taken
// from it are dead after the call and the caller must store the new one. If that release fails the
// slot keeps its block; if the allocation fails the slot is left empty. *data is written only on
// success.
int32_t AllocSlot(HalftoneObject& h, int slot, uint32_t size, bool zero_fill, void** data) {
  TableSlot& s = h.slots[slot];
  if (s.block != nullptr) {
    if (const int32_t st = ReleaseBlock(s.block); st != 0) return st;
    s = TableSlot{};
  }
  void* block = nullptr;
  if (const int32_t st = NewBlock(size, zero_fill, &block); st != 0) return st;
  // The same address is stored as data and as owner. Deletion goes by the owner, which ViewSlot
  // leaves null.
  s = TableSlot{size, block, block};
  *data = block;
  return 0;
}

// A slot that only looks at another slot's memory.
void ViewSlot(HalftoneObject& h, int slot, const TableSlot& of) { h.slots[slot] = TableSlot{of.size, of.data, nullptr}; }

// The grid of a LUT record as the table builders read it: equal axes of 2..64
// points whose breakpoints rise from 0 to 255, and a table.
bool UsableGrid(const LutRecord& lut) {
  // The limit on n has to be tested before the breakpoints, since n - 1 is used as an index below.
  const uint32_t n = lut.gridPoints[0];
  if (lut.table == nullptr || n < 2 || n > 64 || lut.gridPoints[1] != n || lut.gridPoints[2] != n) return false;
  if (lut.fourthPoints < 1 || lut.fourthPoints > 64 || lut.channels < 1 || lut.channels > 16) return false;
  const uint8_t* bp = lut.breakpoints[0];
  if (bp[0] != 0 || bp[n - 1] != 255) return false;
  // Equal neighbours are refused as well, so every grid interval is at least one level wide.
  for (uint32_t i = 1; i < n; ++i) {
    if (bp[i] <= bp[i - 1]) return false;
  }
  return true;
}

// Breakpoints that the grid step table can be built from.
bool UsableBreakpoints(const LutRecord& lut) {
  // The breakpoint half of UsableGrid, with no demand on the table, the other axes or the
  // channels, because BuildGridSteps passes on only the first axis and its point count.
  const uint32_t n = lut.gridPoints[0];
  if (n < 2 || n > 64) return false;
  const uint8_t* bp = lut.breakpoints[0];
  if (bp[0] != 0 || bp[n - 1] != 255) return false;
  for (uint32_t i = 1; i < n; ++i) {
    if (bp[i] <= bp[i - 1]) return false;
  }
  return true;
}

// The extra block of the first record, bounded by its memory block when the
// record owns one.
ByteView ExtraBlock(const LutRecord& lut) {
  // The block's size is a valid bound only when extra points at the block's start. For a pointer
  // to anywhere else the length is unknown here, and reads are held only by the lengths in the
  // data.
  if (lut.extra == nullptr) return ByteView();
  if (lut.extraBlock == lut.extra) return ByteView(lut.extra, MemBlockSize(lut.extraBlock));
  return ByteView::Unbounded(lut.extra);
}

// The 1440 and 2880 dpi thresholds of the two-bit engines: rising from entry
// 1, straight between these points, rounded to the nearest.
struct Knot {
  // entry is the index in the 256-entry threshold table, value the threshold stored there.
  int entry, value;
};
constexpr Knot k1440Knots[] = {{0, 128},   {1, 29},    {2, 35},    {3, 36},    {4, 38},    {5, 39},    {6, 41},
                               {7, 42},    {8, 43},    {16, 54},   {32, 68},   {48, 77},   {64, 87},   {80, 97},
                               {96, 106},  {112, 116}, {128, 125}, {144, 135}, {160, 145}, {176, 154}, {192, 164},
                               {208, 173}, {224, 183}, {240, 200}, {255, 215}};
constexpr Knot k2880Knots[] = {{0, 128},   {1, 30},    {2, 36},    {3, 39},    {4, 41},    {5, 43},    {6, 46},
                               {7, 48},    {8, 50},    {16, 61},   {32, 83},   {48, 103},  {64, 119},  {80, 131},
                               {96, 141},  {112, 152}, {128, 161}, {144, 165}, {160, 170}, {176, 175}, {192, 180},
                               {208, 184}, {224, 188}, {240, 191}, {255, 193}};

// Fills all 256 entries, provided that the second knot is at entry 1 and the last at entry 255, as
// in both tables above.
template <size_t N>
void FillFromKnots(const Knot (&knots)[N], int32_t out[256]) {
  // Entry 0 stands apart from the curve: it is copied, and no line is drawn from it to entry 1.
  // The loop therefore starts at the second knot.
  out[0] = knots[0].value;
  for (size_t i = 1; i + 1 < N; ++i) {
    const Knot a = knots[i], b = knots[i + 1];
    const int span = b.entry - a.entry;
    for (int k = a.entry; k <= b.entry; ++k) {
      // Adding span before dividing by 2 * span rounds halves up; this relies on values that do
      // not fall. Between {8, 43} and {16, 54}, entry 12 gives 43 + (11 * 4 * 2 + 8) / 16 = 49,
      // for an exact 48.5. Inner knots are written twice, with the same value.
      out[k] = a.value + ((b.value - a.value) * (k - a.entry) * 2 + span) / (2 * span);
    }
  }
}

// Works on thresholds that stage 3 has already built. The knot tables replace all of them at 1440
// and 2880 dpi; at other resolutions only the low end changes and entry 0 stays.
void AdjustTwoBitThresholds(int32_t x_dpi, int32_t t[256]) {
  if (x_dpi == 1440) {
    FillFromKnots(k1440Knots, t);
  } else if (x_dpi == 2880) {
    FillFromKnots(k2880Knots, t);
  } else {
    t[1] = 30;
    // Lifts the low entries to 38 and stops at the first one above it. Entries 33, 36, 38, 41 from
    // index 2 on become 38, 38, 38, 41; whatever follows is untouched, even if it were lower.
    for (int k = 2; k < 256 && t[k] <= 38; ++k) t[k] = 38;
  }
}

// Keeps the ids in the object because stage 2 needs them when the call brings a different
// resource. The first id is the resource for stage 2; only the six-ink bi-level engine reads its
// bytes there, but the call must still bring some.
int32_t ReadIdList(HalftoneObject& h, ByteView bytes, int* next) {
  ResourceIdList list;
  if (const int32_t s = ReadResourceIdList(bytes, &list); s != 0) return s;
  std::memcpy(h.idList, list.ids, sizeof h.idList);
  *next = h.idList[0];
  return 0;
}

int32_t NewErrorRows(HalftoneObject& h, int n) {
  void* data = nullptr;
  // A row is longer than the line by two margins. maxWidth is at most 2^20 here, so even the 12
  // rows of mode 7 need about 50 million bytes plus margins, well inside 32 bits.
  const int32_t length = h.setup.maxWidth + 2 * kRowMargin;
  if (const int32_t s = AllocSlot(h, kSlotErrorRows, static_cast<uint32_t>(4 * n * length), true, &data); s != 0) {
    return s;
  }
  h.rows = static_cast<int32_t*>(data);
  h.rowCount = n;
  h.rowLength = length;
  return 0;
}

// Has to come before the grid step, density, threshold and dot code builders, which all write
// through h.levels.
int32_t NewLevelTables(HalftoneObject& h) {
  void* data = nullptr;
  if (const int32_t s = AllocSlot(h, kSlotLevels, sizeof(LevelTables), true, &data); s != 0) return s;
  h.levels = static_cast<LevelTables*>(data);
  return 0;
}

// Copies the matrix out of the resource, so the caller's bytes are not needed after the call. The
// values are read as little-endian pairs, cell i at byte 2 * i, and the block needs no zero fill
// because every cell is written.
int32_t TakeThresholdMatrix(HalftoneObject& h, ByteView bytes) {
  ThresholdMatrixView view;
  if (const int32_t s = ReadThresholdMatrix(bytes, &view); s != 0) return s;
  const int32_t cells = view.width * view.height;
  void* data = nullptr;
  if (const int32_t s = AllocSlot(h, kSlotMatrix, static_cast<uint32_t>(2 * cells), false, &data); s != 0) return s;
  uint16_t* m = static_cast<uint16_t*>(data);
  for (int32_t i = 0; i < cells; ++i) m[i] = view.values.U16Le(2 * static_cast<size_t>(i));
  h.matrix = m;
  h.matrixWidth = view.width;
  h.matrixHeight = view.height;
  h.matrixCells = cells;
  return 0;
}

// Needs h.levels to exist, and in the six-ink modes sees the first record as stage 2 left it after
// resampling.
int32_t BuildGridSteps(HalftoneObject& h) {
  if (!UsableBreakpoints(h.lut[0])) return 768;
  BuildGridStepTable(h.lut[0].breakpoints[0], static_cast<int>(h.lut[0].gridPoints[0]), h.levels->gridStep);
  return 0;
}

// Reads the density table, so BuildDensityTable must have run first; otherwise the thresholds
// would come from a table still all zero.
void BuildThresholds(HalftoneObject& h) {
  BuildThresholdBase(h.setup.printKind, h.levels->density, h.levels->threshold);
}

// The threshold-matrix stage that the two-bit engines of modes 8 and 7
// share: the matrix, the level tables, grid steps, diffusion limits and the
// density table; the dot-size table comes next.
int32_t ThresholdMatrixStage(HalftoneObject& h, ByteView bytes, int* next) {
  *next = -1;
  if (const int32_t s = TakeThresholdMatrix(h, bytes); s != 0) return s;
  if (const int32_t s = NewLevelTables(h); s != 0) return s;
  if (const int32_t s = BuildGridSteps(h); s != 0) return s;
  if (const int32_t s = DiffusionLimits(h.setup.printKind, 2, h.setup.xDpi, h.setup.yDpi, h.lut[0].blackA,
                                        h.diffusionLimits);
      s != 0) {
    return s;
  }
  // The density takes fixed parameters here; only the single-ink bi-level engine takes them from
  // the LUT record.
  BuildDensityTable(100, 100, h.levels->density);
  *next = h.dotSizeTable;
  return 0;
}

// ---- mode 8 ----

int32_t BiLevelStage(HalftoneObject& h, ByteView bytes, int* next) {
  // Three stages: the id list and line buffers, then the LUT, then the matrix with everything
  // derived from it. A printKind other than 0 selects the six-ink form throughout, so both forms
  // must agree on which slots and pointers they fill.
  const bool six_inks = h.setup.printKind != 0;
  switch (h.stage) {
    case 1: {
      if (h.setup.bitsPerDot != 1) return 512;
      if (six_inks) {
        void* data = nullptr;
        const uint32_t w = static_cast<uint32_t>(h.setup.maxWidth);
        if (const int32_t s = AllocSlot(h, kSlotSelectorLine, w, false, &data); s != 0) return s;
        // Fills the whole line with ones, which is why the block is not zero-filled first.
        std::memset(data, 1, w);
        h.defaultSelectorLine = static_cast<uint8_t*>(data);
      }
      if (const int32_t s = ReadIdList(h, bytes, next); s != 0) return s;
      // One error row for each ink.
      return NewErrorRows(h, six_inks ? 6 : 1);
    }
    case 2: {
      ResourceIdList list;
      std::memcpy(list.ids, h.idList, sizeof list.ids);
      // Sets *next to the threshold matrix that suits the resolution pair, which stage 3 then
      // receives.
      if (const int32_t s = ChooseByResolution(list, h.setup.xDpi, h.setup.yDpi, next); s != 0) return s;
      if (six_inks) {
        GridDefinitionView grid;
        if (const int32_t s = ReadGridDefinition(bytes, &grid); s != 0) return s;
        // The engine indexes a grid of 32 points per axis.
        if (grid.count != 32) return 768;
        // Resamples each LUT to the grid's 32 points per axis. The new block is put straight into
        // its slot without AllocSlot, since ResampleLut has already allocated it; the slot is
        // still empty because stage 2 runs once. Six bytes per node make 32 * 32 * 32 * 6 = 196608
        // bytes.
        for (int i = 0; i < h.lutCount; ++i) {
          LutRecord& lut = h.lut[i];
          if (lut.table == nullptr || lut.tableBlock == nullptr) return 513;
          if (!UsableGrid(lut)) return 768;
          void* block = nullptr;
          if (const int32_t s = ResampleLut(lut, grid.breakpoints, grid.count, ResampleKind::kRedistribute, &block);
              s != 0) {
            return s;
          }
          h.slots[kSlotLut0 + i] = TableSlot{static_cast<uint32_t>(32 * 32 * 32 * 6), block, block};
        }
        // With one LUT both grids share a table. The copy must follow the resampling, so that
        // record 1 carries the new table, and its slot is a view without an owner, so the memory
        // is released once.
        if (h.lutCount == 1) {
          h.lut[1] = h.lut[0];
          ViewSlot(h, kSlotLut1, h.slots[kSlotLut0]);
        }
        h.grid[0] = h.lut[0].table;
        h.grid[1] = h.lut[1].table;
        return 0;
      }
      // UsableGrid also refuses a missing table, so the status is sorted out afterwards: 514 for
      // no table, 768 for a bad grid.
      if (!UsableGrid(h.lut[0])) return h.lut[0].table == nullptr ? 514 : 768;
      void* data = nullptr;
      // One byte per level 0..255. The curve takes the slot that the six-ink form uses for its
      // first grid; an object only ever follows one of the two forms.
      if (const int32_t s = AllocSlot(h, kSlotLut0, 256, false, &data); s != 0) return s;
      BuildDiagonalCurve(h.lut[0], static_cast<uint8_t*>(data));
      h.diagonalCurve = static_cast<const uint8_t*>(data);
      return 0;
    }
    // The last stage of mode 8, so *next stays at -1 and the caller has nothing more to bring.
    case 3: {
      *next = -1;
      if (const int32_t s = TakeThresholdMatrix(h, bytes); s != 0) return s;
      if (const int32_t s = NewLevelTables(h); s != 0) return s;
      if (const int32_t s = BuildGridSteps(h); s != 0) return s;
      const LutRecord& lut = h.lut[0];
      if (const int32_t s = DiffusionLimits(h.setup.printKind, 1, h.setup.xDpi, h.setup.yDpi, lut.blackA,
                                            h.diffusionLimits);
          s != 0) {
        return s;
      }
      if (six_inks) {
        BuildDensityTable(100, 100, h.levels->density);
      } else {
        // The parameters of a record that did not come from a LUT resource's
        // 16-bit fields would make the density meaningless.
        if (lut.blackB < -32768 || lut.blackB > 32767) return 768;
        BuildDensityTable(lut.blackA, lut.blackB, h.levels->density);
      }
      BuildThresholds(h);
      return 0;
    }
    default:
      return 768;
  }
}

// ---- modes 3 and 6 ----

int32_t TwoBitStage(HalftoneObject& h, ByteView bytes, int* next) {
  // Four stages: id list and buffers, black curve, threshold matrix, dot-size table. The order is
  // fixed, because the last stage changes thresholds that the third has built.
  switch (h.stage) {
    case 1: {
      if (const int32_t s = ReadIdList(h, bytes, next); s != 0) return s;
      int32_t table = -1;
      // The number of the dot-size table comes from the LUT's extra block, not from the id list.
      if (const int32_t s = ReadDotSizeBlock(ExtraBlock(h.lut[0]), h.setup.printKind, &h.dotSizeKind, &table);
          s != 0) {
        return s;
      }
      if (h.dotSizeKind != 2) return 768;
      // Held until ThresholdMatrixStage hands it out as the resource for stage 4. A negative
      // number makes that stage fail with 768, since a resource is still due.
      h.dotSizeTable = table;
      if (const int32_t s = NewErrorRows(h, 3); s != 0) return s;
      Replication r;
      if (const int32_t s = ReplicationRule(h.engineMode, h.setup.replication, &r); s != 0) return s;
      // The rule's answer replaces the caller's value, so code that needs the value as given must
      // read it before this point.
      h.setup.replication = r.replication;
      h.preReplication = r.preReplication;
      if (h.preReplication != 1) {
        void* data = nullptr;
        // One full line of input pixels: for pixelKind 6 and a maxWidth of 1001 that is 6006
        // bytes. With a preReplication of 1 no such line is allocated.
        const uint32_t size = static_cast<uint32_t>(BytesPerPixel(h.setup.pixelKind) * h.setup.maxWidth);
        if (const int32_t s = AllocSlot(h, kSlotPreLine, size, true, &data); s != 0) return s;
        h.preLine = static_cast<uint8_t*>(data);
      }
      return 0;
    }
    case 2: {
      ResourceIdList list;
      std::memcpy(list.ids, h.idList, sizeof list.ids);
      if (const int32_t s = ChooseByResolution(list, h.setup.xDpi, h.setup.yDpi, next); s != 0) return s;
      SpreadCurve curve;
      if (const int32_t s = BuildSpreadCurve(h.lut[0].blackCurve, &curve); s != 0) return s;
      void* data = nullptr;
      // The curve is a local object, so its values are copied into a slot to outlive the call;
      // size is in bytes, two per value.
      const uint32_t size = static_cast<uint32_t>(curve.size() * sizeof(uint16_t));
      if (const int32_t s = AllocSlot(h, kSlotLut0, size, false, &data); s != 0) return s;
      std::memcpy(data, curve.data(), size);
      h.spreadCurve = static_cast<const uint16_t*>(data);
      return 0;
    }
    case 3: {
      if (const int32_t s = ThresholdMatrixStage(h, bytes, next); s != 0) return s;
      // Kept out of the shared stage because mode 7 builds its thresholds another way.
      BuildThresholds(h);
      return 0;
    }
    case 4: {
      *next = -1;
      DotSizeTableView table;
      if (const int32_t s = ReadDotSizeTable(bytes, &table); s != 0) return s;
      if (const int32_t s = BuildTwoBitDotCodes(table, h.levels->dotCodes); s != 0) return s;
      // Comes after the thresholds of stage 3 and before the object becomes ready, so no line is
      // run with unadjusted values.
      AdjustTwoBitThresholds(h.setup.xDpi, h.levels->threshold);
      return 0;
    }
    default:
      return 768;
  }
}

// ---- mode 7 ----

int32_t SixInkStage(HalftoneObject& h, ByteView bytes, int* next) {
  // The same four stages as TwoBitStage, with buffers for six inks. maxWidth already includes the
  // dot that HalftoneObjectNew adds.
  const uint32_t w = static_cast<uint32_t>(h.setup.maxWidth);
  const uint32_t pixel = static_cast<uint32_t>(SixInkPixelBytes(h.setup.pixelKind));
  switch (h.stage) {
    case 1: {
      if (h.setup.bitsPerDot != 2) return 512;
      // Must be read before ReplicationRule below overwrites the setting. A replication of -1
      // doubles the selector and white lines: 1001 dots then take 2002 selector bytes.
      const uint32_t per_dot = h.setup.replication == -1 ? 2 : 1;
      void* data = nullptr;
      if (const int32_t s = AllocSlot(h, kSlotSelectorLine, per_dot * w, false, &data); s != 0) return s;
      std::memset(data, 1, per_dot * w);
      h.defaultSelectorLine = static_cast<uint8_t*>(data);
      // White paper: 255 in every colour byte, no ink in ink amounts.
      const uint32_t white = per_dot * pixel * w;
      if (const int32_t s = AllocSlot(h, kSlotWhiteLine, white, false, &data); s != 0) return s;
      std::memset(data, pixel == 6 ? 0 : 255, white);
      h.whiteLine = static_cast<const uint8_t*>(data);
      // Six planes of one line, each room for a line of two-bit codes.
      h.scratchPitch = static_cast<int32_t>(2 * w);
      // Twelve bytes per dot are six planes of scratchPitch bytes: for w = 1001 the pitch is 2002
      // and the block 12012.
      if (const int32_t s = AllocSlot(h, kSlotScratchLine, (12 * w + 3) & ~3u, true, &data); s != 0) return s;
      h.scratchLine = static_cast<uint8_t*>(data);
      if (const int32_t s = ReadIdList(h, bytes, next); s != 0) return s;
      int32_t table = -1;
      if (const int32_t s = ReadDotSizeBlock(ExtraBlock(h.lut[0]), h.setup.printKind, &h.dotSizeKind, &table);
          s != 0) {
        return s;
      }
      if (h.dotSizeKind != 2) return 768;
      h.dotSizeTable = table;
      if (const int32_t s = NewErrorRows(h, 12); s != 0) return s;
      Replication r;
      if (const int32_t s = ReplicationRule(7, h.setup.replication, &r); s != 0) return s;
      h.setup.replication = r.replication;
      h.preReplication = r.preReplication;
      // Rounds the width up to a multiple of four, so 1001 becomes 1004. Both selector buffers lie
      // in one block, the second starting sel bytes in, so it must never be released by itself.
      const uint32_t sel = (w + 3) & ~3u;
      if (const int32_t s = AllocSlot(h, kSlotSelectorPre, 2 * sel, true, &data); s != 0) return s;
      h.selectorPre[0] = static_cast<uint8_t*>(data);
      h.selectorPre[1] = h.selectorPre[0] + sel;
      if (h.preReplication != 1) {
        // Relies on the two colour slots having consecutive numbers, as the LUT slots do below.
        for (int i = 0; i < 2; ++i) {
          if (const int32_t s = AllocSlot(h, kSlotColourPre0 + i, pixel * w, true, &data); s != 0) return s;
          h.colourPre[i] = static_cast<uint8_t*>(data);
        }
      }
      return 0;
    }
    case 2: {
      ResourceIdList list;
      std::memcpy(list.ids, h.idList, sizeof list.ids);
      if (const int32_t s = ChooseByResolution(list, h.setup.xDpi, h.setup.yDpi, next); s != 0) return s;
      if (h.setup.printKind == 0) return 512;
      for (int i = 0; i < h.lutCount; ++i) {
        LutRecord& lut = h.lut[i];
        if (lut.table == nullptr || lut.tableBlock == nullptr) return 513;
        if (!UsableGrid(lut)) return 768;
        // The kernels read six inks per node.
        if (lut.channels != 6) return 512;
        void* block = nullptr;
        // The target grid is a fixed 64-point one, so unlike mode 8 this stage does not read the
        // bytes it is given. The result takes 64 * 64 * 64 * 6 = 1572864 bytes.
        if (const int32_t s = ResampleLut(lut, kHalftoneGrid64, 64, ResampleKind::kToneCurve, &block); s != 0) {
          return s;
        }
        h.slots[kSlotLut0 + i] = TableSlot{static_cast<uint32_t>(64 * 64 * 64 * 6), block, block};
      }
      if (h.lutCount == 1) {
        h.lut[1] = h.lut[0];
        ViewSlot(h, kSlotLut1, h.slots[kSlotLut0]);
      }
      h.grid[0] = h.lut[0].table;
      h.grid[1] = h.lut[1].table;
      return 0;
    }
    case 3: {
      if (const int32_t s = ThresholdMatrixStage(h, bytes, next); s != 0) return s;
      // A pair without breakpoints (3:1) has no kernel either.
      return BuildSixInkThresholds(h.setup.xDpi, h.setup.yDpi, h.levels->sixInkThreshold);
    }
    case 4: {
      *next = -1;
      DotSizeTableView table;
      if (const int32_t s = ReadDotSizeTable(bytes, &table); s != 0) return s;
      // Fills both code tables from the one dot-size table; its status decides whether the object
      // becomes ready.
      return BuildSixInkDotCodes(table, h.setup.pixelKind, h.levels->sixInkCodes[0], h.levels->sixInkCodes[1]);
    }
    default:
      return 768;
  }
}

}  // namespace

// Problems found before the allocation return directly; later ones go through fail, which releases
// the object. That is enough because the object owns no slots yet. *first and *out are set only
// once every check has passed.
int32_t HalftoneObjectNew(const HalftoneSetup* setup, const LutPair* luts, int flag, int* first,
                          HalftoneObject** out) {
  // A failed creation leaves no handle that the caller could free.
  if (out != nullptr) *out = nullptr;
  if (const int32_t s = CheckHalftoneArguments(setup, luts, flag); s != 0) return s;
  if (first == nullptr || out == nullptr) return 513;
  HalftoneObject* h = nullptr;
  if (const int32_t s = NewObject(&h, true); s != 0) return s;
  // The object records its own memory block, through which both fail and HalftoneObjectDelete
  // release it.
  h->block = h;
  auto fail = [h](int32_t status) {
    ReleaseBlock(h->block);
    return status;
  };
  h->setup = *setup;
  if (const int32_t s = CheckPixelKind(h->setup); s != 0) return fail(s);
  // Tested before one dot is added below, so the stored width is 1 to 2^20 and the 32-bit buffer
  // sizes of the stages hold.
  if (setup->maxWidth < 0 || setup->maxWidth >= kMaxLineWidth) return fail(513);
  h->lut[0] = *luts->first;
  // A lone LUT leaves the second record empty until stage 2 of the six-ink modes fills it from the
  // first.
  h->lutCount = 1;
  if (luts->second != nullptr) {
    h->lut[1] = *luts->second;
    h->lutCount = 2;
  }
  h->setup.maxWidth = setup->maxWidth + 1;
  h->preReplication = 1;
  if (const int32_t s = ChooseEngineMode(h->setup, &h->engineMode); s != 0) return fail(s);
  if (h->engineMode == 7) {
    // The six-ink two-bit kernels read three colour bytes or six ink amounts
    // per pixel, in the one input arrangement the raster library uses.
    const int bytes = BytesPerPixel(h->setup.pixelKind);
    if (bytes != 3 && SixInkPixelBytes(h->setup.pixelKind) != 6) return fail(512);
    if (h->setup.reserved2 != 0) return fail(512);
  }
  if (h->engineMode == 8 && h->setup.printKind != 0 && BytesPerPixel(h->setup.pixelKind) != 3) {
    // The six-ink engine reads three bytes per pixel.
    return fail(512);
  }
  // 720 x 1440 passes, 1440 x 720 does not. The product is formed in 64 bits so that a large xDpi
  // cannot overflow.
  if ((h->engineMode == 3 || h->engineMode == 6) && h->setup.replication == -1 &&
      2 * int64_t{h->setup.xDpi} != h->setup.yDpi) {
    // Only the 1:2 kernel reads paired input; any other would print half the line.
    return fail(512);
  }
  // Mode 8 ends with the threshold matrix; the two-bit modes need the dot-size table as a fourth
  // resource.
  h->lastStage = h->engineMode == 8 ? 3 : 4;
  // An object whose first resource is none could never be completed.
  if (h->lut[0].firstHalftoneResource < 0) return fail(768);
  *first = h->lut[0].firstHalftoneResource;
  *out = h;
  return 0;
}

// Runs one stage per call, in the order of the resource numbers handed out through *next. The
// caller repeats this until the object is ready, which shows as status 0 with *next at -1.
int32_t HalftoneObjectSetResource(HalftoneObject* h, ByteView bytes, int* next) {
  if (h == nullptr || next == nullptr) return 513;
  // The count is 0 after creation, so the first call runs stage 1.
  ++h->stage;
  if (h->ready || h->failed || bytes.data == nullptr) return 768;
  const int32_t kind = h->setup.kind;
  int32_t status = 0;
  // These kinds pass creation but have no stages here; the status falls through to the end and
  // marks the object as failed.
  if (kind == 0 || kind == 2 || kind == 3) {
    status = 512;
  } else {
    *next = -1;
    status = h->engineMode == 8   ? BiLevelStage(*h, bytes, next)
             : h->engineMode == 7 ? SixInkStage(*h, bytes, next)
                                  : TwoBitStage(*h, bytes, next);
  }
  // Tested before *next, because -1 is the proper result of the last stage and an error in any
  // earlier one.
  if (status == 0 && h->stage == h->lastStage) {
    h->ready = true;
  } else if (status == 0 && *next < 0) {
    // The resources end before the tables are complete.
    status = 768;
  }
  // A failed stage may leave tables half built, so later calls are refused and only deletion
  // remains.
  if (status != 0) h->failed = true;
  return status;
}

int32_t HalftoneObjectDelete(HalftoneObject* h) {
  if (h == nullptr) return 0;
  // Goes first, while the slots still hold their tables.
  ReleaseSixInkHelper(*h);
  int32_t status = 0;
  // One failed release does not stop the others. Released slots are cleared and failed ones keep
  // their block, so a second call retries just those and frees nothing twice.
  for (TableSlot& slot : h->slots) {
    if (slot.block == nullptr) continue;
    if (ReleaseBlock(slot.block) != 0) {
      status = 260;
      continue;
    }
    slot = TableSlot{};
  }
  // While a slot is still held the object must survive, or its block could no longer be reached;
  // the handle stays valid for another try.
  if (status != 0) return status;
  return ReleaseBlock(h->block) != 0 ? 260 : 0;
}

// Checks everything the drivers take for granted, then hands over by engine mode. The order of the
// checks is part of the behaviour, since it decides the status when several arguments are wrong.
int32_t HalftoneObjectLines(HalftoneObject* h, const HalftoneLines& l) {
  if (h == nullptr) return 513;
  if (!h->ready) return 768;
  const bool single_ink = h->engineMode == 8 && h->setup.printKind == 0;
  if (single_ink && l.extension != 0) return 523;
  // Added in 64 bits: an offset of 2147483647 with a width of 1 would overflow 32 bits and could
  // pass as a small end.
  const int64_t end = int64_t{l.xOffset} + l.width;
  const bool outside = l.xOffset < 0 || l.width < 0 || end > HalftoneWidth(*h);
  if (h->engineMode == 7) {
    // The six-ink two-bit driver checks the range before the line count.
    if (outside) return 518;
    // Mode 7 answers 512 to a count of zero, while the other modes treat it as an empty call that
    // succeeds, even with a range outside the line.
    if (l.lineCount != 1 && l.lineCount != 2) return 512;
  }
  if (l.lineCount == 0) return 0;
  if (l.lineCount < 0 || l.lineCount > 2) return 512;
  if (outside) return 518;
  // The second line's number must exist.
  if (l.line > INT32_MAX - (l.lineCount - 1)) return 518;
  // A byte holds eight one-bit dots or four two-bit dots, so bitPhase runs 0..7 in mode 8 and 0..3
  // otherwise.
  const int positions_per_byte = h->engineMode == 8 ? 8 : 4;
  if (l.bitPhase < 0 || l.bitPhase >= positions_per_byte) return 518;
  if (l.inputs == nullptr) return 514;
  if (l.outputs == nullptr) return 515;
  // Reads only lineCount entries, so a one-line call may pass arrays of one pointer.
  for (int i = 0; i < l.lineCount; ++i) {
    if (l.inputs[i] == nullptr) return 514;
    if (l.outputs[i] == nullptr) return 515;
  }
  // The fast forms' working space grows with the lines (work_space.h); a
  // failed growth ends the call with the out-of-memory status instead of
  // the process.
  try {
    if (h->engineMode == 8) return single_ink ? SingleInkBiLevel(*h, l) : SixInkBiLevel(*h, l);
    if (h->engineMode == 7) return SixInkTwoBit(*h, l);
    return TwoBitSingleInk(*h, l);
  } catch (const std::bad_alloc&) {
    return 257;
  }
}

}  // namespace mordavin
