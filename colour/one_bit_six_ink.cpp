#include "one_bit_six_ink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "dot_writer.h"
#include "diffusion_grid.h"
#include "error_diffusion.h"
#include "mem_block.h"
#include "processor_forms.h"
#include "spread_patterns.h"
#include "six_ink_helper_policy.h"

#ifdef MORDAVIN_VECTOR_FORMS
#define MORDAVIN_SIX_INK_LANES 1
#include <immintrin.h>
#ifdef _WIN32
#include "platform/win32.h"
// (<windows.h>'s empty pointer qualifiers, names of this code's own.)
#undef near
#undef far
#else
#include <sched.h>
#endif

#include "six_ink_lane_rows.h"
#endif

namespace mordavin {
namespace {

constexpr int kTaps = 16;
constexpr int kHereTap = 7;    // the next line's entry at the position
constexpr int kAheadTap = 8;   // the current line's +1
constexpr int kRightTap = 15;  // the next line's +1: the carry

// The compact tap weights of pattern form `form`; false where it does not
// fit: a half share, or a share beyond -7..+7.
bool FormTaps(uint8_t form, int32_t out[kTaps]) {
  if (form >= 2 * kSpreadPatternCount) return false;
  const CompiledSpread& s = kCompiledSpreads[form / 2][form % 2];
  if (s.halfCount != 0 || s.hereHalf || s.rightHalf) return false;
  std::fill(out, out + kTaps, 0);
  for (int i = 0; i < s.count; ++i) {
    const int o = s.offset[i];
    if (o < -7 || o > 7 || o == 0) return false;
    out[o + 7] += s.weight[i];
  }
  out[kHereTap] = s.here;
  out[kRightTap] = s.right;
  return true;
}

// The tap pairs of the 512-bit products, in the order of the two
// alternating steps of the vector form (-1: no second tap).
constexpr int kPairCount = 15;
constexpr int8_t kPairTaps[kPairCount][2] = {
    // a step after an even number of positions
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {kRightTap, -1}, {9, 10}, {11, 12}, {13, 14},
    // after an odd number
    {1, 2}, {3, 4}, {5, 6}, {7, kRightTap}, {10, 11}, {12, 13}, {14, -1}};

}  // namespace

void BuildSixInkLaneTable(const HalftoneObject& h, SixInkLaneTable* t) {
  t->usable = false;
  t->blocks = false;
  uint8_t forms[8];
  int count = 0;
  auto compact = [&](uint8_t form) -> int {
    for (int i = 0; i < count; ++i) {
      if (forms[i] == form) return i;
    }
    if (count == 8) return -1;
    int32_t taps[kTaps];
    if (!FormTaps(form, taps)) return -1;
    for (int k = 0; k < kTaps; ++k) t->taps[k][count] = taps[k];
    forms[count] = form;
    return count++;
  };
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      const int fd = compact(h.spreadChoice[0][level][odd]), fn = compact(h.spreadChoice[1][level][odd]);
      if (fd < 0 || fn < 0) return;
      t->packed[odd][level] = level | fd << 8 | fn << 12;
    }
  }
  for (int k = 0; k < kTaps; ++k) {
    for (int f = count; f < 8; ++f) t->taps[k][f] = 0;
  }
  for (int p = 0; p < kPairCount; ++p) {
    for (int half = 0; half < 2; ++half) {
      const int tap = kPairTaps[p][half];
      for (int f = 0; f < 8; ++f) t->pairs[p][8 * half + f] = tap < 0 ? 0 : t->taps[tap][f];
    }
  }
  // The +1 weights beside the forms, so that the decision's chain does not
  // wait for a lookup.
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      int32_t& p = t->packed[odd][level];
      p |= t->taps[kAheadTap][(p >> 8) & 7] << 16 | t->taps[kAheadTap][(p >> 12) & 7] << 24;
    }
  }
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      t->level[odd][level] = static_cast<uint32_t>(h.levels->threshold[level]) |
                             static_cast<uint64_t>(static_cast<uint32_t>(t->packed[odd][level])) << 32;
    }
  }
  t->usable = true;
  // The block lookup's byte tables: the grid node number must fit 16 bits
  // and the threshold with its jitter 16 signed bits.
  t->blocks = true;
  for (int b = 0; b < 256; ++b) {
    const GridStep& g = h.levels->gridStep[b];
    if (g.cell > 61) t->blocks = false;
    t->cell[b] = g.cell;
    t->weight[b] = g.weight;
    const int32_t threshold = h.levels->threshold[b];
    if (threshold < 0 || threshold > 32000) t->blocks = false;
    t->thresholdLow[b] = static_cast<uint8_t>(threshold & 255);
    t->thresholdHigh[b] = static_cast<uint8_t>((threshold >> 8) & 255);
    for (int odd = 0; odd < 2; ++odd) {
      const uint32_t p = static_cast<uint32_t>(t->packed[odd][b]);
      for (int c = 0; c < 3; ++c) t->wordByte[c][odd][b] = static_cast<uint8_t>(p >> (8 * (c + 1)));
    }
  }
  // Bytes 2 and 3 (the +1 weights of the two forms) follow from byte 1 (the
  // forms' indices): the lookup takes them from it.
  bool seen[128] = {};
  for (int odd = 0; odd < 2; ++odd) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t forms = t->wordByte[0][odd][b];
      if (forms >= 128) {
        t->blocks = false;
        continue;
      }
      for (int c = 0; c < 2; ++c) {
        if (seen[forms] && t->formByte[c][forms] != t->wordByte[c + 1][odd][b]) t->blocks = false;
        t->formByte[c][forms] = t->wordByte[c + 1][odd][b];
      }
      seen[forms] = true;
    }
  }
  for (int f = 0; f < 128; ++f) {
    if (!seen[f]) t->formByte[0][f] = t->formByte[1][f] = 0;
    t->formWord[f] = static_cast<uint16_t>(t->formByte[0][f] | t->formByte[1][f] << 8);
  }
  for (int b = 0; b < 256; ++b) {
    t->cellWeight[b] = static_cast<uint16_t>(t->cell[b] | t->weight[b] << 8);
    t->thresholdWord[b] = static_cast<uint16_t>(t->thresholdLow[b] | t->thresholdHigh[b] << 8);
    t->formsWord[b] = static_cast<uint16_t>(t->wordByte[0][0][b] | t->wordByte[0][1][b] << 8);
  }
}

const SixInkLaneTable& CachedSixInkLaneTable(HalftoneObject& h) {
  SixInkLaneCache& c = h.sixInkLanes;
  const bool same = c.built && std::memcmp(c.choice, h.spreadChoice, sizeof c.choice) == 0 &&
                    std::memcmp(c.threshold, h.levels->threshold, sizeof c.threshold) == 0 &&
                    std::memcmp(c.gridStep, h.levels->gridStep, sizeof c.gridStep) == 0;
  if (!same) {
    BuildSixInkLaneTable(h, &c.table);
    std::memcpy(c.choice, h.spreadChoice, sizeof c.choice);
    std::memcpy(c.threshold, h.levels->threshold, sizeof c.threshold);
    std::memcpy(c.gridStep, h.levels->gridStep, sizeof c.gridStep);
    c.built = true;
  }
  return c.table;
}

int32_t SixInkNarrowReach(const SixInkLaneTable& table) {
  int32_t reach = 0;
  for (int k = 0; k < kTaps; ++k) {
    int32_t most = 0;
    for (int f = 0; f < 8; ++f) most = std::max(most, std::abs(table.taps[k][f]));
    reach += most;
  }
  return reach;
}

bool SixInkNarrowFits(int64_t reach, int64_t entering, int64_t error) {
  return entering + reach * error <= kSixInkNarrowLimit;
}

#ifndef MORDAVIN_SIX_INK_LANES

void UseSixInkLanes(bool) {}

void UseSixInkBlocks(bool) {}

bool SixInkLanesSupported() { return false; }

bool SixInkBlocksSupported() { return false; }

bool SixInkBlockBytesSupported() { return false; }

void UseSixInkBlockBytes(bool) {}

bool SixInkPairsSupported() { return false; }

void UseSixInkPairs(bool) {}

void UseSixInkNarrowPairs(bool) {}

uint64_t SixInkNarrowPairsRedone() { return 0; }

void UseSixInkHelper(int) {}

void AwaitSixInkHelper(bool (*)(int)) {}

void PauseSixInkHelper(void (*)(int)) {}

uint64_t SixInkHelperStretchesTaken() { return 0; }

uint64_t SixInkHelperCallsHanded() { return 0; }

void MakeSixInkHelper(HalftoneObject&) {}

void ReleaseSixInkHelper(HalftoneObject&) {}

bool SixInkLookupLine(HalftoneObject&, const uint8_t*, const uint8_t*, int, int, int) { return false; }

bool SixInkBlocksSuit(const HalftoneObject&, const SixInkLaneTable&) { return false; }

bool SixInkPairSuits(const HalftoneObject&, const SixInkLaneTable&, const uint8_t* const[2], int) { return false; }

void LaneSixInkPair(HalftoneObject&, const SixInkLaneTable&, const uint8_t* const[2], const uint8_t* const[2],
                    uint8_t* const[2], int32_t, int, int, int, int) {}

void LaneSixInkLine(HalftoneObject&, const SixInkLaneTable&, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int,
                    int, int, int) {}

#else

namespace {
bool lanes_wanted = true;
bool blocks_wanted = true;
bool block_bytes_wanted = true;
}  // namespace

void UseSixInkLanes(bool on) { lanes_wanted = on; }

void UseSixInkBlocks(bool on) { blocks_wanted = on; }

void UseSixInkBlockBytes(bool on) { block_bytes_wanted = on; }

bool SixInkLanesSupported() {
  static const bool have = cpu_forms::Takes(kSixInkLanesForm);
  return have && lanes_wanted;
}

bool SixInkBlocksSupported() {
  static const bool have = cpu_forms::Takes(kSixInkBlocksForm);
  return have && blocks_wanted && SixInkLanesSupported();
}

bool SixInkBlockBytesSupported() {
  static const bool have = cpu_forms::Takes(kSixInkBlockBytesForm);
  return have && block_bytes_wanted && SixInkBlocksSupported();
}

namespace {

#include "one_bit_six_ink_window.h"


#include "one_bit_six_ink_blocks.h"
#include "one_bit_six_ink_word_lookup.h"

// A stretch's block lookup, by byte permutes where the processor has them.
BLOCKS inline int LookupStretch(const BlockLine& bl, BlockState& st, int from, int n, int32_t (*thresholds)[8],
                                int32_t (*words)[8], uint8_t* white, int* run_start, int* run_end) {
  if (bl.bytes) {
    return LookupStretchBytes(bl, st, from, n, thresholds, words, white, run_start, run_end);
  }
  return LookupStretchWords(bl, st, from, n, thresholds, words, white, run_start, run_end);
}

}  // namespace

bool SixInkBlocksSuit(const HalftoneObject& h, const SixInkLaneTable& table) {
  const int step = h.setup.replication + 1;
  return table.usable && table.blocks && (step == 1 || step == 2) && h.matrixWidth <= kMaxBlockMatrix &&
         SixInkLanesSupported() && SixInkBlocksSupported();
}

LANES void LaneSixInkLine(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel,
                          uint8_t* out, int32_t stride, int phase, int width, int x0, int line) {
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  // The dots are packed 64 at a time where the processor has the byte
  // permutes, eight at a time elsewhere.
  const bool pack64 = SixInkBlocksSupported();
  DotBits bits[6];
  PlaneBits planes[6];
  for (int k = 0; k < 6; ++k) {
    uint8_t* plane = out + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride);
    if (pack64) {
      planes[k] = PlaneBits(plane, phase);
    } else {
      bits[k] = DotBits(plane, phase);
    }
  }
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = RoundingShift(h);
  const GridStep* gs = h.levels->gridStep;
  const int step = h.setup.replication + 1;
  int left = step;
  uint32_t have_prev = 0;
  int prev_index[3] = {};
  __m256i v_prev = _mm256_setzero_si256();
  static const auto jitter = [] {
    std::array<int32_t, 256> j{};
    for (int i = 0; i < 256; ++i) j[i] = Jitter(i);
    return j;
  }();

  alignas(64) int32_t thresholds[kLaneStretch][8];
  alignas(64) int32_t words[kLaneStretch][8];
  alignas(32) int32_t ahead[kLaneStretch][8];
  alignas(32) int32_t behind[kLaneStretch][8];
  uint8_t white[kLaneStretch];
  alignas(8) uint8_t dots[kLaneStretch];
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];

  LaneWindow win;
  bool open = false;  // the window holds the entries about the position
  const int end = x0 + width;
  // The block lookup where the page's tables, the matrix and the
  // replication suit it.
  const bool blocks = SixInkBlocksSuit(h, table);
  MatrixColumns columns;
  BlockState state;
  BlockLine block_line{&table, &columns, {h.grid[0], h.grid[1]}, in, sel, x0, step, mask, SixInkBlockBytesSupported()};
  if (blocks && width > 0) FillColumns(h.matrixWidth, mrow, shift, &columns);
  for (int from = x0; from < end; from += kLaneStretch) {
    const int n = std::min(kLaneStretch, end - from);
    int runs = 0, whites = 0;
    if (blocks) {
      runs = LookupStretch(block_line, state, from, n, thresholds, words, white, run_start, run_end);
      whites = 0;
    }
    for (int i = 0; i < (blocks ? 0 : n); ++i) {
      const int x = from + i;
      const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
      NextPosition(in, sel, left, step);
      if ((b0 & b1 & b2) == 255) {
        white[i] = 1;
        ++whites;
        continue;
      }
      if (whites >= kLongWhite) run_start[runs] = i - whites, run_end[runs++] = i;
      whites = 0;
      white[i] = 0;
      const int32_t m = mrow[x & mask];
      const int32_t s = RoundingValue(mrow, x, mask, shift);
      int index[3];
      GridIndices(gs, b0, b1, b2, s, index);
      const uint8_t* node = GridNode(h, selector, index);
      // Whether the pixel is smoothed with the one before is noise to the
      // branch predictor: a mask chooses.
      const uint32_t near = NearCells(index, prev_index);
      const int32_t smooth = -static_cast<int32_t>(near & have_prev);
      prev_index[0] = index[0], prev_index[1] = index[1], prev_index[2] = index[2];
      have_prev = 1;
      // The six levels side by side (smoothed with the pixel before by a
      // mask), then each one's threshold and lane word looked up.
      uint32_t lo;
      uint16_t hi;
      std::memcpy(&lo, node, 4);
      std::memcpy(&hi, node + 4, 2);
      const __m256i plain = _mm256_cvtepu8_epi32(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(lo)), hi, 2));
      const __m256i smoothed = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(v_prev, plain), _mm256_set1_epi32((m & 1) == 0 ? 1 : 0)), 1);
      v_prev = _mm256_mask_blend_epi32(static_cast<__mmask8>(smooth), plain, smoothed);
      alignas(32) int32_t v[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(v), v_prev);
      const uint64_t* level = table.level[m & 1];
      // The jitter is added for inks 0, 1 and 4 and taken off for the others.
      const int32_t jc = jitter[s], jl = jitter[m & 255];
      const int32_t j[6] = {jc, jc, -jc, -jc, jl, -jl};
      for (int k = 0; k < 6; ++k) {
        const uint64_t l = level[v[k]];
        thresholds[i][k] = static_cast<int32_t>(static_cast<uint32_t>(l)) + j[k];
        words[i][k] = static_cast<int32_t>(l >> 32);
      }
      // The two unused lanes never fire.
      thresholds[i][6] = thresholds[i][7] = kNoDot;
      words[i][6] = words[i][7] = 0;
    }
    if (whites >= kLongWhite) run_start[runs] = n - whites, run_end[runs++] = n;
    run_start[runs] = run_end[runs] = n;
    int i = 0;
    for (int k = 0; k <= runs; ++k) {
      // Positions [i, run_start[k]) through the window, then the white run.
      if (const int to = run_start[k]; i < to) {
        if (!open) {
          Begin(win, rows, from + i);
          open = true;
        }
        RowsToLanes(rows, from + i + 8, to - i, ahead + i);
        RunLanes(win, table, to - i, thresholds + i, words + i, white + i, ahead + i, behind + i, dots + i);
        LanesToRows(rows, from + i - 7, to - i, behind + i);
        i = to;
      }
      if (k < runs) {
        if (open) {
          Flush(win, rows, from + i);
          open = false;
        }
        for (int ink = 0; ink < 6; ++ink) std::fill(rows[ink] + from + i, rows[ink] + from + run_end[k], 0);
        std::memset(dots + i, 0, static_cast<size_t>(run_end[k] - i));
        i = run_end[k];
      }
    }
    if (pack64) {
      PackDots64(dots, n, planes);
    } else {
      PackDots(dots, n, bits);
    }
  }
  if (open) Flush(win, rows, end);
  for (int k = 0; k < 6; ++k) {
    if (pack64) {
      planes[k].Finish(width > 0);
    } else {
      bits[k].Finish(width > 0);
    }
  }
}


namespace {

bool pairs_wanted = true;
bool narrow_wanted = true;
std::atomic<uint64_t> narrow_redone{0};

// The second line of a pair runs this many positions behind the first: the
// patterns' reach (7) each way and the entry entering ahead (x + 8).
constexpr int kPairLag = 15;
// Shorter calls go line by line.
constexpr int kMinPairWidth = 2 * kPairLag + 2;

// One line of a pair: its stretch's lookups and dots, and the entries
// entering its window (first line) or leaving it (second line).
struct PairLine : PairArrays {
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];
  MatrixColumns columns;
  const uint16_t* mrow;  // the line's matrix row: its columns are laid out at its first lookup
  int shift;
  bool laid_out;
  BlockState state;
  BlockLine block;
  PlaneBits planes[6];
  int from, n;  // the stretch held: positions [from, from + n)
  int k;         // its number in the line
  bool written;  // its dots are in the planes already (a white stretch)
  PairView view;  // where RunPair finds the stretch
};

// Calls wider than this go line by line (the white bits are on the stack).
constexpr int kMaxPairWidth = 1 << 16;

// Stretches a line's lookups may run ahead of its diffusion on the lookup
// helper.
constexpr int kHelperRing = 4;
// How long the helper waits for the next call before it sleeps.
constexpr auto kHelperSpin = std::chrono::microseconds(200);

// 0: no helper; 1: where the process may run on two processors or more;
// 2: always (tests).
std::atomic<int> helper_mode{1};
std::atomic<bool (*)(int)> helper_awaited{nullptr};
std::atomic<void (*)(int)> helper_pause{nullptr};
std::atomic<uint64_t> helper_taken{0};
std::atomic<uint64_t> helper_handed{0};

bool TwoProcessors() {
  static const bool two = [] {
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 &&
           (process & (process - 1)) != 0;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
#endif
  }();
  return two;
}

}  // namespace

// The lookup helper of one halftone object: a thread that makes a call's
// lookups stretch by stretch, both lines in turn, a few stretches ahead of
// the calling thread's diffusion. The lookups read nothing of the
// diffusion, so the calling thread takes a stretch from the helper where it
// is there and looks it up itself where it is not: a helper that falls
// behind (descheduled) only loses its work, and never holds a call up. A
// call is handed over only to an idle helper, with copies of its lines and
// of the page's table, so that the helper reads nothing the caller may
// change once the call has returned. The helper and its copies of the lines
// live in one memory block of the library's, made with the helper.
struct SixInkHelper {
  struct Slot {
    alignas(64) int32_t thresholds[kLaneStretch][8];
    alignas(64) int32_t words[kLaneStretch][8];
    alignas(64) uint8_t white[kLaneStretch];
    BlockState after;            // the line's lookup state after the stretch
    std::atomic<uint64_t> tag{0};  // job << 16 | stretch + 1 of what it holds
  };
  // The job: written by the calling thread only while the helper is idle.
  SixInkLaneTable table;
  const uint8_t* grid[2];
  const uint16_t* mrow[2];
  int32_t matrix_width;
  int shift, step, mask, x0, width, stretches;
  bool bytes;  // the block lookup's form
  // The copies of the call's lines (three bytes a pixel) and selector lines,
  // in the helper's block after the helper itself: room for the widest call
  // the object takes.
  uint8_t* in[2];
  uint8_t* sel[2];
  void* block;  // the memory block the helper lives in
  // The helper's own.
  MatrixColumns columns[2];
  uint64_t white[2][kMaxPairWidth / 64];
  Slot slots[2][kHelperRing];
  Slot spare;  // the lookups of stretches the calling thread has passed
  // The protocol: the calling thread posts job n (release) once the helper
  // has finished job n - 1; it publishes per line how many stretches it is
  // done with; the helper fills a slot only when the stretch it held is done
  // with, gives a job up as soon as the calling thread has passed it, and
  // says (release) when it has finished with a job.
  std::atomic<uint64_t> posted{0}, finished{0};
  std::atomic<int> consumed[2] = {};
  std::atomic<bool> stop{false};
#ifdef _WIN32
  // The helper's sleep: on Windows a lock and a condition, not a wait on
  // `posted` (the MinGW library's atomic wait, which has no futex there,
  // can miss the notification and sleep on through a posted job and the
  // stop, hanging the object's delete).
  std::mutex sleep_lock;
  std::condition_variable woken;
#endif
  uint64_t jobs = 0;  // the calling thread's count
  SixInkHelperPolicy policy;  // the calling thread's
  std::thread thread;

  void Run();
  void Work(uint64_t job);
  // Sleeps until `posted` differs from `seen`; wakes a sleeping helper once
  // `posted` has changed.
  void SleepWhilePosted(uint64_t seen);
  void Wake();
};

#ifdef _WIN32
void SixInkHelper::SleepWhilePosted(uint64_t seen) {
  std::unique_lock<std::mutex> lock(sleep_lock);
  woken.wait(lock, [&] { return posted.load(std::memory_order_acquire) != seen; });
}
void SixInkHelper::Wake() {
  // (Taking the lock once `posted` has changed: a helper that saw the old
  // value is asleep by then, and is woken.)
  { std::lock_guard<std::mutex> lock(sleep_lock); }
  woken.notify_one();
}
#else
void SixInkHelper::SleepWhilePosted(uint64_t seen) { posted.wait(seen, std::memory_order_acquire); }
void SixInkHelper::Wake() { posted.notify_one(); }
#endif

namespace {

BLOCKS void WhiteBits(const uint8_t* in, int width, int step, uint64_t* bits);

// Whether the calling thread leaves stretch k out (wholly inside a white
// run both lines share, kLongWhite or longer), by the lines' shared white
// bits.
bool SharedWhiteStretch(const uint64_t* white, int width, int k) {
  const int from = k * kLaneStretch, to = std::min(width, from + kLaneStretch);
  if (NextBit(white, from, to, false) != to) return false;
  if (to - from >= kLongWhite) return true;
  // A short last stretch: the run may begin before it.
  int length = to - from;
  for (int x = from - 1; x >= 0 && length < kLongWhite && (white[x / 64] >> (x % 64) & 1) != 0; --x) ++length;
  return length >= kLongWhite;
}

// The job's lookups, or as many as the helper gets to ahead of the calling
// thread.
BLOCKS void HelperLookups(SixInkHelper& w, uint64_t job) {
  BlockState state[2];
  BlockLine lines[2];
  bool laid_out[2] = {false, false};
  for (int l = 0; l < 2; ++l) {
    lines[l] =
        BlockLine{&w.table, &w.columns[l], {w.grid[0], w.grid[1]}, w.in[l], w.sel[l], w.x0, w.step, w.mask, w.bytes};
  }
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];
  const int end = w.x0 + w.width;
  // The stretches the calling thread leaves out are left out here too.
  uint64_t* white = w.white[0];
  WhiteBits(w.in[0], w.width, w.step, white);
  WhiteBits(w.in[1], w.width, w.step, w.white[1]);
  for (int i = 0; i < (w.width + 63) / 64; ++i) white[i] &= w.white[1][i];
  // Each line's next stretch. A stretch the calling thread has passed is
  // looked up all the same, for the line's lookup state, into the helper's
  // own arrays: the helper, which only looks up, catches up. The line the
  // calling thread will need first goes first; a line whose ring is full
  // waits without holding the other up.
  int next[2] = {0, 0};
  unsigned full = 0;
  for (;;) {
    if (w.stop.load(std::memory_order_relaxed)) return;
    int pick = -1, lead = 0;
    bool passed = false;
    for (int l = 0; l < 2; ++l) {
      while (next[l] < w.stretches && SharedWhiteStretch(white, w.width, next[l])) ++next[l];
      const int done = w.consumed[l].load(std::memory_order_acquire);
      if (next[l] >= w.stretches || done >= w.stretches) continue;
      if (done <= next[l] - kHelperRing) continue;
      if (pick < 0 || next[l] - done < lead) pick = l, lead = next[l] - done, passed = done > next[l];
    }
    if (pick < 0) {
      // Every line done, or both rings full (then the calling thread has the
      // processor first where the two share one).
      bool more = false;
      for (int l = 0; l < 2; ++l) {
        more = more || (next[l] < w.stretches && w.consumed[l].load(std::memory_order_relaxed) < w.stretches);
      }
      if (!more) return;
      if (++full % 16 == 0) {
        std::this_thread::yield();
      } else {
        _mm_pause();
      }
      continue;
    }
    const int l = pick, k = next[l]++;
    if (void (*pause)(int) = helper_pause.load(std::memory_order_relaxed)) pause(k);
    if (!laid_out[l]) {
      FillColumns(w.matrix_width, w.mrow[l], w.shift, &w.columns[l]);
      laid_out[l] = true;
    }
    const int from = w.x0 + k * kLaneStretch;
    SixInkHelper::Slot& slot = passed ? w.spare : w.slots[l][k % kHelperRing];
    LookupStretch(lines[l], state[l], from, std::min(kLaneStretch, end - from), slot.thresholds, slot.words,
                  slot.white, run_start, run_end);
    if (!passed) {
      slot.after = state[l];
      slot.tag.store(job << 16 | static_cast<uint64_t>(k + 1), std::memory_order_release);
    }
  }
}

}  // namespace

void SixInkHelper::Work(uint64_t job) { HelperLookups(*this, job); }

void SixInkHelper::Run() {
  uint64_t seen = 0;
  for (;;) {
    // Spin a while for the next call (the calling thread posts one a line
    // pair), then sleep until it comes.
    auto since = std::chrono::steady_clock::now();
    uint64_t job = posted.load(std::memory_order_acquire);
    for (int spins = 0; job == seen; job = posted.load(std::memory_order_acquire)) {
      if (++spins % 16 != 0) {
        _mm_pause();
      } else if (std::chrono::steady_clock::now() - since <= kHelperSpin) {
        std::this_thread::yield();
      } else {
        SleepWhilePosted(seen);
        since = std::chrono::steady_clock::now();
      }
    }
    if (stop.load(std::memory_order_acquire)) return;
    seen = job;
    Work(job);
    finished.store(job, std::memory_order_release);
  }
}

namespace {

// The pixels of the widest call the helper is handed.
size_t HelperPixels(const HalftoneObject& h) {
  return static_cast<size_t>(std::min<int32_t>(HalftoneWidth(h), kMaxPairWidth));
}

void FreeHelper(SixInkHelper* w) {
  void* block = w->block;
  w->~SixInkHelper();
  ReleaseBlock(block);
}

bool HelperWanted() {
  const int mode = helper_mode.load(std::memory_order_relaxed);
  return mode == 2 || (mode == 1 && TwoProcessors());
}

// The object's helper, where it is wanted (made by MakeSixInkHelper).
SixInkHelper* HelperOf(HalftoneObject& h) { return HelperWanted() ? h.sixInkHelper : nullptr; }

// Hands the call to the helper where it is idle: the job's number, or 0.
uint64_t PostToHelper(SixInkHelper* w, const HalftoneObject& h, const SixInkLaneTable& table,
                      const uint8_t* const in[2], const uint8_t* const sel[2], const uint16_t* const mrow[2],
                      int shift, int width, int x0) {
  if (w == nullptr || w->finished.load(std::memory_order_acquire) != w->posted.load(std::memory_order_relaxed)) {
    return 0;
  }
  const int step = h.setup.replication + 1;
  const size_t pixels = static_cast<size_t>((width + step - 1) / step);
  std::memcpy(&w->table, &table, sizeof table);
  for (int l = 0; l < 2; ++l) {
    std::memcpy(w->in[l], in[l], 3 * pixels);
    std::memcpy(w->sel[l], sel[l], pixels);
    w->mrow[l] = mrow[l];
    w->grid[l] = h.grid[l];
    w->consumed[l].store(0, std::memory_order_relaxed);
  }
  w->matrix_width = h.matrixWidth;
  w->shift = shift, w->step = step, w->mask = h.matrixWidth - 1, w->x0 = x0, w->width = width;
  w->bytes = SixInkBlockBytesSupported();
  w->stretches = (width + kLaneStretch - 1) / kLaneStretch;
  const uint64_t job = ++w->jobs;
  helper_handed.fetch_add(1, std::memory_order_relaxed);
  w->posted.store(job, std::memory_order_release);
  w->Wake();
  return job;
}

// The white positions of a line, one bit each from the call's first
// position: a pixel is white where its three bytes are 255; with two
// positions a pixel, both take its bit. Sixteen pixels a step.
BLOCKS void WhiteBits(const uint8_t* in, int width, int step, uint64_t* bits) {
  const int pixels = (width + step - 1) / step;
  const int words = (width + 63) / 64;
  std::fill(bits, bits + words, 0);
  const __m512i full = _mm512_set1_epi8(-1);
  for (int p = 0; p < pixels; p += 16) {
    const int bytes = 3 * std::min(16, pixels - p);
    const uint64_t m =
        _mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8((uint64_t{1} << bytes) - 1, in + 3 * p), full);
    const uint64_t w = _pext_u64(m & (m >> 1) & (m >> 2), 0x249249249249ull);  // bit k: pixel p + k
    const int at = p * step;
    const uint64_t v = step == 1 ? w : _pdep_u64(w, 0x5555555555555555ull) * 3;
    bits[at / 64] |= v << (at % 64);
  }
  if (width % 64 != 0) bits[words - 1] &= (uint64_t{1} << (width % 64)) - 1;
}

#include "one_bit_six_ink_narrow.h"

}  // namespace

void UseSixInkPairs(bool on) { pairs_wanted = on; }

void UseSixInkNarrowPairs(bool on) { narrow_wanted = on; }

uint64_t SixInkNarrowPairsRedone() { return narrow_redone.load(std::memory_order_relaxed); }

void UseSixInkHelper(int mode) { helper_mode.store(mode, std::memory_order_relaxed); }

void AwaitSixInkHelper(bool (*which)(int stretch)) { helper_awaited.store(which, std::memory_order_relaxed); }

void PauseSixInkHelper(void (*pause)(int stretch)) { helper_pause.store(pause, std::memory_order_relaxed); }

uint64_t SixInkHelperStretchesTaken() { return helper_taken.load(std::memory_order_relaxed); }

uint64_t SixInkHelperCallsHanded() { return helper_handed.load(std::memory_order_relaxed); }

void MakeSixInkHelper(HalftoneObject& h) {
  if (h.sixInkHelper != nullptr || !HelperWanted()) return;
  // The helper, then its line copies, at the alignment its slots ask for.
  const size_t pixels = HelperPixels(h);
  const size_t lines = (sizeof(SixInkHelper) + 63) / 64 * 64;
  const size_t size = 63 + lines + 8 * pixels;
  void* block = nullptr;
  // A failure has shown the "Alloc" box; the call answers 257 before it has
  // changed anything.
  if (size > UINT32_MAX || NewBlock(static_cast<uint32_t>(size), false, &block) != 0) throw std::bad_alloc();
  uint8_t* at = static_cast<uint8_t*>(block);
  at += (64 - reinterpret_cast<uintptr_t>(at) % 64) % 64;
  SixInkHelper* w = new (at) SixInkHelper();
  w->block = block;
  uint8_t* copies = at + lines;
  for (int l = 0; l < 2; ++l) {
    w->in[l] = copies + 3 * pixels * static_cast<size_t>(l);
    w->sel[l] = copies + 6 * pixels + pixels * static_cast<size_t>(l);
  }
  try {
    w->thread = std::thread([w] { w->Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the calls look their stretches up themselves.
    FreeHelper(w);
    return;
  }
  h.sixInkHelper = w;
}

void ReleaseSixInkHelper(HalftoneObject& h) {
  SixInkHelper* w = h.sixInkHelper;
  if (w == nullptr) return;
  w->stop.store(true, std::memory_order_relaxed);
  // A job number never posted wakes it.
  w->posted.store(~uint64_t{0}, std::memory_order_release);
  w->Wake();
  w->thread.join();
  FreeHelper(w);
  h.sixInkHelper = nullptr;
}

bool SixInkPairsSupported() { return pairs_wanted && SixInkBlocksSupported(); }

bool SixInkPairSuits(const HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const[2], int width) {
  const int step = h.setup.replication + 1;
  return SixInkPairsSupported() && width >= kMinPairWidth && width <= kMaxPairWidth && table.usable &&
         table.blocks && (step == 1 || step == 2) && h.matrixWidth <= kMaxBlockMatrix;
}

// The call is taken in segments between the white runs both lines share
// (kLongWhite or longer): each segment as the call's two lines would be
// alone, the first line first until it is the lag ahead, then both, then the
// second line's last positions; a segment too short for that goes line after
// line. A shared run is cleared in the rows as the line-by-line form clears
// each line's runs.
BLOCKS void LaneSixInkPair(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2],
                           const uint8_t* const sel[2], uint8_t* const out[2], int32_t stride, int phase, int width,
                           int x0, int line) {
  const int step = h.setup.replication + 1;
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = RoundingShift(h);
  const int end = x0 + width;
  const bool bytes = SixInkBlockBytesSupported();
  PairLine lines[2];
  for (int l = 0; l < 2; ++l) {
    PairLine& p = lines[l];
    p.mrow = MatrixRow(h, line + l);
    p.shift = shift;
    p.laid_out = false;
    p.state = BlockState{};
    p.block = BlockLine{&table, &p.columns, {h.grid[0], h.grid[1]}, in[l], sel[l], x0, step, mask, bytes};
    for (int k = 0; k < 6; ++k) p.planes[k] = PlaneBits(out[l] + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride), phase);
    p.from = x0;
    p.n = 0;
    p.k = -1;
    p.written = false;
    p.view = PairView{p.thresholds, p.words, p.white, p.entries, p.dots};
  }
  SixInkHelper* helper = HelperOf(h);
  // The policy times the calls it chooses for; tests that always want the
  // helper bypass it.
  SixInkHelperPolicy* const policy =
      helper != nullptr && helper_mode.load(std::memory_order_relaxed) == 1 ? &helper->policy : nullptr;
  const auto started = std::chrono::steady_clock::now();
  if (policy != nullptr && !policy->Next()) helper = nullptr;
  int taken = 0, own = 0;  // this call's stretches from the helper and looked up here
  uint64_t job = 0;
  {
    const uint8_t* const in_lines[2] = {in[0], in[1]};
    const uint16_t* const mrows[2] = {lines[0].mrow, lines[1].mrow};
    job = PostToHelper(helper, h, table, in_lines, sel, mrows, shift, width, x0);
  }
  bool (*const awaited)(int) = job != 0 ? helper_awaited.load(std::memory_order_relaxed) : nullptr;
  // Sixteen lanes for the 512-bit permutes, the last eight never read.
  alignas(64) int32_t weights[kTaps][16];
  for (int k = 0; k < kTaps; ++k) {
    for (int f = 0; f < 8; ++f) weights[k][f] = table.taps[k][f], weights[k][8 + f] = 0;
  }
  NarrowWeights narrow;
  if (narrow_wanted) MakeNarrowWeights(table, &narrow);
  LaneWindow keep[2];
  // The white runs both lines share.
  uint64_t white[2][kMaxPairWidth / 64];
  for (int l = 0; l < 2; ++l) WhiteBits(in[l], width, step, white[l]);
  for (int w = 0; w < (width + 63) / 64; ++w) white[0][w] &= white[1][w];

  PairLine& a = lines[0];
  PairLine& b = lines[1];
  int ia = 0, ib = 0;  // each line's next position in its stretch
  // A line's next stretch looked up where its last is used up, the one
  // before packed.
  // A stretch wholly inside a shared white run (`white_ahead` positions
  // from its start) is not looked up: nothing reads its lookups, and a
  // white position leaves the line's lookup state as it was. Its dots go
  // out as zeros at once.
  auto ready = [&](PairLine& p, int& i, int white_ahead = 0) {
    if (i < p.n) return;
    const int l = &p == &lines[0] ? 0 : 1;
    if (p.n > 0 && !p.written) PackDots64(p.dots, p.n, p.planes);
    // The helper may fill the slot of a stretch done with.
    if (job != 0 && p.k >= 0) helper->consumed[l].store(p.k + 1, std::memory_order_release);
    p.from += p.n;
    p.n = std::min(kLaneStretch, end - p.from);
    ++p.k;
    i = 0;
    p.written = p.n <= white_ahead;
    if (p.written) {
      for (int k = 0; k < 6; ++k) p.planes[k].Zeros(p.n);
      return;
    }
    if (job != 0) {
      const SixInkHelper::Slot& slot = helper->slots[l][p.k % kHelperRing];
      const uint64_t tag = job << 16 | static_cast<uint64_t>(p.k + 1);
      bool there = slot.tag.load(std::memory_order_acquire) == tag;
      while (!there && awaited != nullptr && awaited(p.k)) {
        _mm_pause();
        there = slot.tag.load(std::memory_order_acquire) == tag;
      }
      if (there) {
        p.view.thresholds = slot.thresholds, p.view.words = slot.words, p.view.white = slot.white;
        p.state = slot.after;
        helper_taken.fetch_add(1, std::memory_order_relaxed);
        ++taken;
        return;
      }
    }
    ++own;
    p.view.thresholds = p.thresholds, p.view.words = p.words, p.view.white = p.white;
    if (!p.laid_out) {
      FillColumns(h.matrixWidth, p.mrow, p.shift, &p.columns);
      p.laid_out = true;
    }
    LookupStretch(p.block, p.state, p.from, p.n, p.thresholds, p.words, p.white, p.run_start, p.run_end);
  };
  // `count` positions of one line through its own window (the entries
  // entering in a's array, those leaving in b's: neither is in use then).
  auto alone = [&](PairLine& p, int& i, LaneWindow& w, int count) {
    while (count > 0) {
      ready(p, i);
      const int x = p.from + i, c = std::min(p.n - i, count);
      RowsToLanes(rows, x + 8, c, a.entries);
      RunLanes(w, table, c, p.view.thresholds + i, p.view.words + i, p.view.white + i, a.entries, b.entries,
               p.dots + i);
      LanesToRows(rows, x - 7, c, b.entries);
      i += c, count -= c;
    }
  };
  // `count` positions of both lines, the second kPairLag behind.
  auto both = [&](LaneWindow& wa, LaneWindow& wb, int count) {
    while (count > 0) {
      ready(a, ia);
      ready(b, ib);
      const int xa = a.from + ia, xb = b.from + ib;
      const int c = std::min({a.n - ia, b.n - ib, count});
      RowsToLanes(rows, xa + 8, c, a.entries + ia);
      // The 16-bit window where every entry stays within 16 bits, else the
      // stretch again from the windows as they were.
      bool done = false;
      if (narrow_wanted) {
        std::memcpy(&keep[0], &wa, sizeof wa);
        std::memcpy(&keep[1], &wb, sizeof wb);
        done = RunPairNarrow(wa, wb, narrow, c, a.view, ia, b.view, ib);
        if (!done) {
          std::memcpy(&wa, &keep[0], sizeof wa);
          std::memcpy(&wb, &keep[1], sizeof wb);
          narrow_redone.fetch_add(1, std::memory_order_relaxed);
        }
      }
      if (!done) RunPair(wa, wb, weights, c, a.view, ia, b.view, ib);
      LanesToRows(rows, xb - 7, c, b.entries + ib);
      ia += c, ib += c, count -= c;
    }
  };
  // `count` white positions of a line outside the window: no dots.
  auto skip = [&](PairLine& p, int& i, int count) {
    while (count > 0) {
      ready(p, i, count);
      const int c = std::min(p.n - i, count);
      if (!p.written) std::memset(p.dots + i, 0, static_cast<size_t>(c));
      i += c, count -= c;
    }
  };
  auto clear = [&](int from, int to) {
    for (int k = 0; k < 6; ++k) std::fill(rows[k] + from, rows[k] + to, 0);
  };
  for (int p = x0; p < end;) {
    // The segment [p, q), then the shared run [q, r).
    int q = end, r = end;
    for (int at = p - x0; at < width;) {
      const int s = NextBit(white[0], at, width, true);
      const int e = s == width ? width : NextBit(white[0], s, width, false);
      if (e - s >= kLongWhite || s == width) {
        q = x0 + s, r = x0 + e;
        break;
      }
      at = e;
    }
    if (q > p) {
      LaneWindow wa, wb;
      Begin(wa, rows, p);
      if (q - p >= kMinPairWidth) {
        alone(a, ia, wa, kPairLag);
        // The second line's entries before the segment hold nothing of the
        // first line: the rows were kept for it, or the run before is clear.
        clear(p - 7, p);
        Begin(wb, rows, p);
        both(wa, wb, q - p - kPairLag);
        // Past the segment's end the second line finds nothing of the first.
        Flush(wa, rows, q);
        clear(q, q + 8);
        alone(b, ib, wb, kPairLag);
      } else {
        alone(a, ia, wa, q - p);
        Flush(wa, rows, q);
        clear(p - 7, p);
        clear(q, q + 8);
        Begin(wb, rows, p);
        alone(b, ib, wb, q - p);
      }
      Flush(wb, rows, q);
    }
    if (r > q) {
      clear(q, r);
      skip(a, ia, r - q);
      skip(b, ib, r - q);
    }
    p = r;
  }
  for (int l = 0; l < 2; ++l) {
    if (!lines[l].written) PackDots64(lines[l].dots, lines[l].n, lines[l].planes);
    for (int k = 0; k < 6; ++k) lines[l].planes[k].Finish(true);
    // Every stretch done with: the helper gives the job up.
    if (job != 0) helper->consumed[l].store(lines[l].k + 1, std::memory_order_release);
  }
  if (policy != nullptr) policy->Done((std::chrono::steady_clock::now() - started).count(), taken + own);
}

BLOCKS bool SixInkLookupLine(HalftoneObject& h, const uint8_t* in, const uint8_t* sel, int width, int x0, int line) {
  const SixInkLaneTable& table = CachedSixInkLaneTable(h);
  const int step = h.setup.replication + 1;
  if (!table.blocks || (step != 1 && step != 2) || h.matrixWidth > kMaxBlockMatrix || !SixInkBlocksSupported()) {
    return false;
  }
  const int shift = RoundingShift(h);
  PairLine p;
  FillColumns(h.matrixWidth, MatrixRow(h, line), shift, &p.columns);
  p.state = BlockState{};
  p.block = BlockLine{&table, &p.columns, {h.grid[0], h.grid[1]}, in, sel, x0, step, h.matrixWidth - 1,
                      SixInkBlockBytesSupported()};
  for (int from = x0; from < x0 + width; from += kLaneStretch) {
    const int n = std::min(kLaneStretch, x0 + width - from);
    LookupStretch(p.block, p.state, from, n, p.thresholds, p.words, p.white, p.run_start, p.run_end);
  }
  return true;
}

#endif

}  // namespace mordavin
