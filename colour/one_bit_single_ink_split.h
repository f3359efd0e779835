// The single-ink bi-level engine in two passes per line. The decisions go
// first, position after position, holding only the current line's nearest
// shares in registers; each position's error, pattern form and dot are
// noted. The next line's entries, which no decision of this line reads, are
// then worked out for the whole line at once in vector registers from those
// notes, and the dots packed eight at a time. The chain from one decision
// to the next is then a compare, a choice and a multiply-add. Chosen at run
// time where the processor has the vector extension.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

// The page's forms numbered 0 .. forms - 1, those whose current-line taps
// reach past the registers from farFrom on, and one more, `zero`, for a
// white position: no shares at all.
struct SingleInkSplitTable {
  static constexpr int kMaxForms = 16;
  static constexpr int kReach = 20;  // the next line's taps reach back this far
  // By level + 256 x the parity of m, 32 bytes each. The loop works with the
  // position's value less its level: so the threshold and density here are
  // less the level. Where a dot fires and where none does, one word: the
  // current line's +1 weight in bits 0-7, the +2 weight in bits 8-15, the
  // form's number in bits 16-19, bit 20 set for a form past the registers,
  // bit 21 where the dot fires, the +3 weight in bits 22-26 and the +4
  // weight in bits 27-31.
  struct Level {
    int32_t threshold, density, level;
    int32_t dot, none;
    int32_t unused[3];
  };
  alignas(64) Level level[512];
  // Per form, the current line's weights at +2 .. +4 (cur[f][o]) and its
  // pattern form for the taps past the registers (they go to the row as
  // they come). Wide: the registers hold the shares up to +4, else up to +2.
  int32_t cur[kMaxForms][5];
  uint8_t patternForm[kMaxForms];
  int32_t farFrom;
  bool wide;
  int32_t nearReach;
  // The next line's entry x takes from position x + k the weight
  // next[k + 1][form] times its error and, where half[k + 1][form], half
  // its error; k = -1 is the carry, k = 0 the entry's own position.
  alignas(64) int32_t next[kReach + 2][kMaxForms];
  alignas(64) int32_t half[kReach + 2][kMaxForms];
  int32_t reach;  // the largest k with a weight
  // Bit k + 1 set where some form has a weight (fullTaps) or a half share
  // (halfTaps) at k: the far taps skip the others.
  uint32_t fullTaps, halfTaps;
  // Per form whose next-line taps reach past kNearNext (the light levels'
  // forms) bit r, r its reach, and bit 31 where it has half shares; else 0.
  // Sixteen entries that no such form is near take only the taps up to
  // kNearNext; the others as far as the furthest of those forms reaches.
  static constexpr int kNearNext = 4;
  alignas(64) int32_t farNext[kMaxForms];
  bool nearHalves;  // a near form with a half share (the near taps are then not enough)
  bool halves;
  bool carryHalvesFar;  // only forms past kNearNext (bit 31 set) give half to the entry after
  int32_t zero;
  // Two lines at once: per level + 256 x the parity of m, -density, the
  // threshold less the level less one, and the level words without and
  // with a dot; a white level never fires and spreads nothing.
  alignas(16) int32_t lane[512][4];
  int32_t curReach;  // the furthest current-line tap of any form
  // Per form its current-line taps past the registers: offset and weight,
  // a weight of -1 for a half share.
  static constexpr int kMaxFarTaps = 24;
  int8_t farOffset[kMaxForms][kMaxFarTaps];
  int8_t farWeight[kMaxForms][kMaxFarTaps];
  uint8_t farTaps[kMaxForms];
  int32_t lag;       // how far the second line runs behind the first, a multiple of 16
  bool usable;  // false: the page's forms do not fit (the other forms run)
};

// Whether the processor runs the two-pass form under the cap in use (and it
// is not switched off).
bool SingleInkSplitSupported();
// Test hook: off, the engine takes its other forms on every processor.
void UseSingleInkSplit(bool on);
// Whether the two-pass form looks its levels up 64 at a time (byte permutes;
// where no pixel is replicated), and takes a call's two lines in one
// register (not switched off by UseSingleInkLinePairs; wide calls).
bool SingleInkSplitBytesSupported();
bool SingleInkSplitPairsSupported();

// The table from the page's levels and pattern choices; usable is false
// where they use more forms than it holds or a half share near the
// position.
void BuildSingleInkSplitTable(const HalftoneObject& h, SingleInkSplitTable* table);

// The table for h's levels and pattern choices, built again only when they
// differ from those of the last call on this thread (a page's calls share
// them).
const SingleInkSplitTable& SingleInkSplitTableFor(const HalftoneObject& h);

// Test and bench hook: off, the two lines of a call are done one after the
// other.
void UseSingleInkLinePairs(bool on);

// Both lines of a call, `line` and line + 1, as two calls of
// SplitSingleInkLine with KeepErrorRows for the second between them would
// leave them; the caller has kept the rows for the first. Where the lines
// are long enough and not mostly white, their decisions go side by side in
// one vector register, the second line running table.lag positions behind.
void SplitSingleInkLines(HalftoneObject& h, const SingleInkSplitTable& table, const uint8_t* const* in,
                         uint8_t* const* out, int phase, int width, int x0, int line);

// One single-ink line, as the other single-ink forms do it; only where
// SingleInkSplitSupported() and table.usable.
void SplitSingleInkLine(HalftoneObject& h, const SingleInkSplitTable& table, const uint8_t* in, uint8_t* out,
                        int phase, int width, int x0, int line);

}  // namespace mordavin
