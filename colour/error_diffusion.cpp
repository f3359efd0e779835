/*
 * Halftones lines by error diffusion in three forms: one ink in one bit, six inks in one bit, and
 * one ink in two bits. Each entry point maps the resolution to a kernel, fills the object's
 * spreadChoice with pattern forms by level and parity, and then runs a vector form or a scalar
 * line template. Tables derived from spreadChoice must be built after it is filled. Errors pass
 * from line to line through the object's rows, which KeepErrorRows has to prepare before a line is
 * diffused. With referenceSpreads set, the RowInk templates run instead of the faster forms.
 */
#include "error_diffusion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "dot_writer.h"
#include "one_bit_single_ink.h"
#include "one_bit_single_ink_split.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "one_bit_six_ink_sse2.h"
#include "spread_patterns.h"
#include "two_bit_fast.h"

#include "diffusion_inks.h"
#include "diffusion_lines.h"

namespace mordavin {
namespace {

// The pattern forms of one kernel by level (or amount) and parity.
template <typename Fire, typename Rest>
void FillChoices(HalftoneObject& h, int32_t kernel_id, Fire fire, Rest rest) {
  // The kernel id is the whole key: forms already built for this id are kept, without comparing
  // the limits that fire and rest read. Each set of rules therefore needs an id of its own.
  if (h.choiceKernel == kernel_id) return;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      // Index 0 holds the form after a dot, 1 to 3 the form after none. The bi-level line
      // templates read only 0 and 1; TwoBitLine reads 1, 2 and 3 for codes 3, 2 and 1.
      h.spreadChoice[0][level][odd] = fire(level, odd);
      for (int c = 0; c < 3; ++c) h.spreadChoice[1 + c][level][odd] = rest(c, level, odd);
    }
  }
  h.choiceKernel = kernel_id;
}

uint8_t Form(SpreadPattern p, int odd) { return SpreadForm(p, odd); }

// Limits are tested in order and the first match wins, so a level equal to a limit falls through
// to the next test.
void PrepareSingleInk(HalftoneObject& h, SingleInkKernel k) {
  const int32_t* P = h.diffusionLimits;
  if (k == SingleInkKernel::kGeneral) {
    FillChoices(
        h, 1,
        [P](int level, int odd) {
          // Even matrix values lower the last limit by one. With P[3] = 10, a level of 10 that
          // reaches that test takes kSpreadE when even (10 > 9) but kSpreadF when odd (10 > 10
          // fails).
          const int r = odd ? 0 : 1;
          if (level > P[0]) return Form(kSpreadA, odd);
          if (level > P[1]) return Form(kSpreadC, odd);
          if (level > P[2]) return Form(kSpreadD, odd);
          if (level > P[3] - r) return Form(kSpreadE, odd);
          return Form(kSpreadF, odd);
        },
        [P](int, int level, int odd) { return Form(level > P[0] ? kSpreadA : kSpreadB, odd); });
  } else {
    // Without a dot this kernel uses one pattern at every level, so only the parity changes the
    // form.
    FillChoices(
        h, 2,
        [P](int level, int odd) {
          if (level > P[0]) return Form(kSpreadG, odd);
          if (level > P[1]) return Form(kSpreadI, odd);
          if (level > P[2]) return Form(kSpreadJ, odd);
          if (level > P[3]) return Form(kSpreadK, odd);
          return Form(kSpreadL, odd);
        },
        [](int, int, int odd) { return Form(kSpreadH, odd); });
  }
}

void PrepareSixInk(HalftoneObject& h) {
  const int32_t* P = h.diffusionLimits;
  // The six inks share these forms, and only P[0] and P[1] matter here. The no-dot rule is the
  // same as in the general single-ink kernel.
  FillChoices(
      h, 3,
      [P](int level, int odd) {
        if (level > P[0]) return Form(kSpreadA, odd);
        return Form(level > P[1] ? kSpreadC : kSpreadD, odd);
      },
      [P](int, int level, int odd) { return Form(level > P[0] ? kSpreadA : kSpreadB, odd); });
}

// The first index of the forms is here the amount of one dot code, not the input level: TwoBitLine
// looks up each channel with its own entry of dotCodes.
void PrepareTwoBit(HalftoneObject& h, TwoBitKernel k) {
  const int32_t* P = h.diffusionLimits;
  // Rows are indexed by the value of TwoBitKernel, so their order must follow the enum; columns
  // are the bands of amount, highest first.
  static constexpr SpreadPattern kFire[5][4] = {
      {kSpreadA, kSpreadC, kSpreadD, kSpreadE},  // equal
      {kSpreadM, kSpreadN, kSpreadO, kSpreadP},  // 1:2
      {kSpreadG, kSpreadG, kSpreadR, kSpreadS},  // 720 x 360
      {kSpreadG, kSpreadI, kSpreadJ, kSpreadJ},  // 2:1
      {kSpreadJ, kSpreadS, kSpreadS, kSpreadU},  // 2880 x 720
  };
  auto fire = [P, k](int amount, int odd) {
    // An amount equal to a limit belongs to the next band. With limits 200, 120 and 40, amount 200
    // gives band 1, which is kSpreadN for kTall, and amount 40 gives band 3, kSpreadP.
    const int band = amount > P[0] ? 0 : (amount > P[1] ? 1 : (amount > P[2] ? 2 : 3));
    return Form(kFire[static_cast<int>(k)][band], odd);
  };
  // Channel c tests code 3 - c.
  auto rest = [P, k](int c, int amount, int odd) -> uint8_t {
    const int code = 3 - c;
    // An amount of 0 for code 3 or 2 takes the drop form instead of a pattern. Code 1 is exempt
    // and still gets a pattern at 0, as does every code at 720 x 360.
    if (k != TwoBitKernel::k720x360 && code != 1 && amount == 0) return kFormDrop;
    switch (k) {
      case TwoBitKernel::kEqual:
        if (code == 3) return Form(kSpreadA, odd);
        if (code == 2) return Form(amount > P[0] ? kSpreadA : kSpreadB, odd);
        return Form(kSpreadX, odd);
      case TwoBitKernel::kTall: return Form(amount > P[1] ? kSpreadN : kSpreadQ, odd);
      case TwoBitKernel::k720x360: return Form(kSpreadT, odd);
      case TwoBitKernel::kWide: return Form(kSpreadH, odd);
      case TwoBitKernel::k2880x720:
        // Only code 1 can arrive here with amount 0; codes 3 and 2 were dropped above.
        if (code == 1 && amount == 0) return Form(kSpreadH, odd);
        return Form(amount > P[0] ? kSpreadV : kSpreadW, odd);
    }
    return Form(kSpreadA, odd);
  };
  // Starting at 10 keeps these ids apart from 1, 2 and 3 of the bi-level kernels, so switching
  // modes on one object rebuilds the forms.
  FillChoices(h, 10 + static_cast<int32_t>(k), fire, rest);
}

using TwoBitFn = void (*)(HalftoneObject&, const uint8_t*, uint8_t*, int, int, int, int);

// In TwoBitLine the kernel parameter decides only whether input bytes may be taken in pairs (kTall
// with replication -1). The patterns come from spreadChoice, so PrepareTwoBit must have run for
// the same k.
template <typename Ink>
TwoBitFn TwoBitKernelFn(TwoBitKernel k) {
  switch (k) {
    case TwoBitKernel::kEqual: return TwoBitLine<TwoBitKernel::kEqual, Ink>;
    case TwoBitKernel::kTall: return TwoBitLine<TwoBitKernel::kTall, Ink>;
    case TwoBitKernel::k720x360: return TwoBitLine<TwoBitKernel::k720x360, Ink>;
    case TwoBitKernel::kWide: return TwoBitLine<TwoBitKernel::kWide, Ink>;
    case TwoBitKernel::k2880x720: return TwoBitLine<TwoBitKernel::k2880x720, Ink>;
  }
  // Reached only by a value outside the enumerators, since the switch has no default.
  return TwoBitLine<TwoBitKernel::kEqual, Ink>;
}

// Each kernel with a window as wide as the patterns of its most common
// amounts.
TwoBitFn FastTwoBitKernelFn(TwoBitKernel k) {
  switch (k) {
    case TwoBitKernel::kEqual: return TwoBitLine<TwoBitKernel::kEqual, WindowInk<2, 2>>;
    case TwoBitKernel::kTall: return TwoBitLine<TwoBitKernel::kTall, WindowInk<2, 2>>;
    case TwoBitKernel::k720x360: return TwoBitLine<TwoBitKernel::k720x360, WindowInk<4, 4>>;
    case TwoBitKernel::kWide: return TwoBitLine<TwoBitKernel::kWide, WindowInk<4, 4>>;
    case TwoBitKernel::k2880x720: return TwoBitLine<TwoBitKernel::k2880x720, WindowInk<4, 4>>;
  }
  return TwoBitLine<TwoBitKernel::kEqual, WindowInk<2, 2>>;
}

// The input line with every pixel repeated preReplication times.
const uint8_t* PreReplicate(HalftoneObject& h, const uint8_t* in, int width) {
  // With replication 1 the line kernel uses each byte for two dots, so the expanded line needs
  // half as many entries, rounded up.
  const int per_dot = h.setup.replication == 1 ? 2 : 1;
  const int pre = h.preReplication;
  const int positions = (width + per_dot - 1) / per_dot;
  // The pixels that the dots cover in whole; a dot past them repeats the last.
  const int pixels = std::max(1, width / (per_dot * pre));
  // With width 10, one dot per byte and a factor of 4, there are 10 positions and 2 whole pixels:
  // entries 0 to 3 copy in[0], and 4 to 9 copy in[1], because 8 / 4 = 2 is capped at 1.
  for (int i = 0; i < positions; ++i) h.preLine[i] = in[std::min(i / pre, pixels - 1)];
  // The result lies in the object's single buffer and is overwritten by the next call, so a line
  // must be diffused before the next one is expanded.
  return h.preLine;
}

}  // namespace

// The index wraps at 256, so 256 reads entry 0 again.
int32_t Jitter(int32_t index) { return kJitter.v[index & 255]; }

int32_t ChooseSingleInkKernel(int32_t x, int32_t y, SingleInkKernel* kernel) {
  // On this status *kernel is left unwritten, so the caller must test the result before reading
  // it.
  if (x == 2880 && y == 720) return 512;
  *kernel = x == 1440 && y == 720 ? SingleInkKernel::k1440x720 : SingleInkKernel::kGeneral;
  return 0;
}

int32_t ChooseSixInkKernel(int32_t x, int32_t y) { return x == 2880 && y == 720 ? 512 : 0; }

TwoBitKernel ChooseTwoBitKernel(int32_t x, int32_t y) {
  // The exact resolutions come before the ratios: 720 x 360 is also 2:1 and would otherwise become
  // kWide, and 2880 x 720 is 4:1, which no ratio test matches.
  if (x == 2880 && y == 720) return TwoBitKernel::k2880x720;
  if (x == 720 && y == 360) return TwoBitKernel::k720x360;
  if (x == y) return TwoBitKernel::kEqual;
  // Doubled in 64 bits, as twice a large 32-bit resolution could overflow.
  if (int64_t{x} == 2 * int64_t{y}) return TwoBitKernel::kWide;
  if (2 * int64_t{x} == int64_t{y}) return TwoBitKernel::kTall;
  // Ratios without a kernel of their own use the equal one.
  return TwoBitKernel::kEqual;
}

// Clears the parts of each row that do not hold errors meant for the coming span [x0, end), then
// records the span. It must run before the line is diffused, and its choice depends on the line
// and end recorded by the previous call.
void KeepErrorRows(HalftoneObject& h, int32_t line, int32_t x0, int32_t end) {
  const int32_t W = h.setup.maxWidth;
  // Widened so that last + 1 cannot overflow at the largest 32-bit line.
  const int64_t last = h.lastLine;
  for (int k = 0; k < h.rowCount; ++k) {
    int32_t* row = Row(h, k);
    // The margins only ever receive spill from the line's ends: never read.
    std::fill(row - kRowMargin, row, 0);
    std::fill(row + W, row + W + kRowMargin, 0);
    if (line == last) {
      // The same line continued: the gap since the previous end was never
      // visited, so it holds this line's spill, not the next line's errors.
      if (x0 > h.lastEnd) std::fill(row + h.lastEnd, row + x0, 0);
    } else if (line == last + 1) {
      std::fill(row, row + std::min(x0, W), 0);
      if (h.lastEnd < W) std::fill(row + h.lastEnd, row + W, 0);
    } else {
      // After a jump forwards by more than one line, or backwards, the stored errors belong to no
      // neighbouring line, so diffusion starts afresh.
      std::fill(row, row + W, 0);
    }
  }
  h.lastLine = line;
  h.lastEnd = end;
}

// Returns 0, or the status of the kernel choice before any row or table has been touched. The
// lines run in order, because each one reads the errors left by the one before.
int32_t SingleInkBiLevel(HalftoneObject& h, const HalftoneLines& l) {
  SingleInkKernel kernel;
  if (const int32_t s = ChooseSingleInkKernel(h.setup.xDpi, h.setup.yDpi, &kernel); s != 0) return s;
  PrepareSingleInk(h, kernel);
  // Filled only on the path that runs the fast scalar kernels.
  SingleInkLevel table[256];
  // Where the processor has the vector extension, every kernel runs in two
  // passes per line: the decisions, then the next line's entries.
  if (!h.referenceSpreads && SingleInkLanesSupported() && SingleInkSplitSupported()) {
    const SingleInkSplitTable& split = SingleInkSplitTableFor(h);
    if (split.usable) {
      if (l.lineCount == 2) {
        // Both lines at once (their decisions side by side).
        KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
        SplitSingleInkLines(h, split, l.inputs, l.outputs, l.bitPhase, l.width, l.xOffset, l.line);
        return 0;
      }
      for (int i = 0; i < l.lineCount; ++i) {
        const int32_t line = l.line + i;
        KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
        SplitSingleInkLine(h, split, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
      }
      return 0;
    }
  }
  // Elsewhere (or with the two-pass form off): the vector window pays where
  // the patterns of most levels reach past the scalar window's registers, at
  // 1440 x 720. The general kernel's common patterns fit its scalar window,
  // which runs faster.
  const bool lanes = !h.referenceSpreads && kernel == SingleInkKernel::k1440x720 && SingleInkLanesSupported();
  SingleInkLaneTable* lane_table = nullptr;
  if (lanes) {
    // Rebuilt on every call that uses it, so nothing stale carries over from another object; being
    // per thread, it is not shared between concurrent calls.
    static thread_local SingleInkLaneTable built;
    lane_table = &built;
    BuildSingleInkLaneTable(h, lane_table);
  } else if (!h.referenceSpreads) {
    BuildSingleInkLevels(h, table);
  }
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    if (lanes) {
      LaneSingleInkLine(h, *lane_table, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else if (h.referenceSpreads) {
      SingleInkLine<RowInk>(h, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else if (kernel == SingleInkKernel::kGeneral) {
      // The window holds the reach of the patterns of most levels.
      FastSingleInkLine<2, 2>(h, table, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else {
      FastSingleInkLine<4, 4>(h, table, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    }
  }
  return 0;
}

int32_t SixInkBiLevel(HalftoneObject& h, const HalftoneLines& l) {
  if (const int32_t s = ChooseSixInkKernel(h.setup.xDpi, h.setup.yDpi); s != 0) return s;
  for (int i = 0; i < l.lineCount; ++i) {
    // With two lookup tables, inputs[0] and inputs[1] are pixel lines and inputs[2] and inputs[3]
    // their selectors; a single line still finds its selector at inputs[2].
    const uint8_t* selector = h.lutCount == 2 ? l.inputs[i + 2] : h.defaultSelectorLine;
    // Every line's selector is checked before the first is diffused, so a failed call leaves the
    // rows, the outputs and the recorded line as they were.
    if (selector == nullptr) return 514;
  }
  PrepareSixInk(h);
  SingleInkLevel table[256];
  // The vector form's table is the page's, kept in the object.
  static const SixInkLaneTable kNoLanes{};
  const SixInkLaneTable& lanes =
      !h.referenceSpreads && (SixInkLanesSupported() || SixInkAvx2Supported()) ? CachedSixInkLaneTable(h) : kNoLanes;
  // The 256-bit form where the wider one has no block lookup.
  const bool avx2 = SixInkTakesAvx2(h, lanes);
  // The 128-bit form where no wider one is.
  SixInkSse2Bands bands;
  const bool sse2 = !h.referenceSpreads && SixInkTakesSse2(h, &bands);
  // FastSixInkLine is reached in the loop below only when none of the vector forms applies, and in
  // that case this has filled its table.
  if (!h.referenceSpreads && !lanes.usable && !sse2) BuildSingleInkLevels(h, table);
  // Two lines of a call side by side in the vector registers.
  if (l.lineCount == 2 && lanes.usable && !avx2 && SixInkPairSuits(h, lanes, l.inputs, l.width)) {
    const uint8_t* const selectors[2] = {h.lutCount == 2 ? l.inputs[2] : h.defaultSelectorLine,
                                         h.lutCount == 2 ? l.inputs[3] : h.defaultSelectorLine};
    MakeSixInkHelper(h);
    // Both calls come before the pair runs. The second sees the line after the one just recorded,
    // so it keeps the errors inside the span and leaves l.line + 1 on record for the next call.
    KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
    KeepErrorRows(h, l.line + 1, l.xOffset, l.xOffset + l.width);
    LaneSixInkPair(h, lanes, l.inputs, selectors, l.outputs, l.planeStride, l.bitPhase, l.width, l.xOffset, l.line);
    return 0;
  }
  if (l.lineCount == 2 && avx2 && SixInkAvx2PairSuits(l.width)) {
    const uint8_t* const selectors[2] = {h.lutCount == 2 ? l.inputs[2] : h.defaultSelectorLine,
                                         h.lutCount == 2 ? l.inputs[3] : h.defaultSelectorLine};
    KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
    KeepErrorRows(h, l.line + 1, l.xOffset, l.xOffset + l.width);
    Avx2SixInkPair(h, lanes, l.inputs, selectors, l.outputs, l.planeStride, l.bitPhase, l.width, l.xOffset, l.line);
    return 0;
  }
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    const uint8_t* selector = h.lutCount == 2 ? l.inputs[i + 2] : h.defaultSelectorLine;
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    // The order of these tests matters, as more than one may hold: the 256-bit form goes first,
    // then the 128-bit one, then the lanes, and the scalar kernels come last.
    if (avx2) {
      Avx2SixInkLine(h, lanes, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset,
                     line);
    } else if (sse2) {
      Sse2SixInkLine(h, bands, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset,
                     line);
    } else if (lanes.usable) {
      LaneSixInkLine(h, lanes, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset,
                     line);
    } else if (h.referenceSpreads) {
      SixInkLine<RowInk>(h, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset, line);
    } else {
      FastSixInkLine(h, table, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset,
                     line);
    }
  }
  return 0;
}

// Returns 0 in every case, since each resolution maps to some kernel.
int32_t TwoBitSingleInk(HalftoneObject& h, const HalftoneLines& l) {
  const TwoBitKernel choice = ChooseTwoBitKernel(h.setup.xDpi, h.setup.yDpi);
  PrepareTwoBit(h, choice);
  // The vector form where the CPU has it and the choice's patterns fit it.
  if (!h.referenceSpreads) {
    // A null result falls through to the scalar kernels below.
    if (const TwoBitFastTables* tables = CachedTwoBitFastTables(h)) {
      const bool paired = choice == TwoBitKernel::kTall && h.setup.replication == -1;
      // Two lines of a call share the decision's work. The object has one
      // line's room for pre-replication: those lines go one by one.
      if (l.lineCount == 2 && h.preReplication == 1) {
        KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
        if (TwoBitFastPair(h, *tables, paired, l.inputs, l.outputs, l.bitPhase, l.width, l.xOffset, l.line)) {
          return 0;
        }
        // The pair form declined, so the lines run singly. The rows are already prepared for the
        // first of them.
        TwoBitFastLine(h, *tables, paired, l.inputs[0], l.outputs[0], l.bitPhase, l.width, l.xOffset, l.line);
        // This has to wait for the first line: it clears what that line spilled outside the span
        // before the second line reads the rows.
        KeepErrorRows(h, l.line + 1, l.xOffset, l.xOffset + l.width);
        TwoBitFastLine(h, *tables, paired, l.inputs[1], l.outputs[1], l.bitPhase, l.width, l.xOffset, l.line + 1);
        return 0;
      }
      for (int i = 0; i < l.lineCount; ++i) {
        const int32_t line = l.line + i;
        const uint8_t* in = l.inputs[i];
        // The expanded line is used up by the kernel within the same turn, before the next turn
        // refills the buffer.
        if (h.preReplication != 1 && l.width > 0) in = PreReplicate(h, in, l.width);
        KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
        TwoBitFastLine(h, *tables, paired, in, l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
      }
      return 0;
    }
  }
  // Both choices share one signature, so the loop below serves the reference and the windowed
  // kernels alike.
  const TwoBitFn kernel = h.referenceSpreads ? TwoBitKernelFn<RowInk>(choice) : FastTwoBitKernelFn(choice);
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    const uint8_t* in = l.inputs[i];
    if (h.preReplication != 1 && l.width > 0) in = PreReplicate(h, in, l.width);
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    kernel(h, in, l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
  }
  return 0;
}

}  // namespace mordavin
