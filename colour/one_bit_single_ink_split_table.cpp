// The single-ink bi-level engine's two-pass form: its per-level table, built
// from the page's levels and pattern choices and kept per thread.
#include <cstdint>
#include <cstring>

#include "one_bit_single_ink_split.h"
#include "spread_patterns.h"

namespace mordavin {

void BuildSingleInkSplitTable(const HalftoneObject& h, SingleInkSplitTable* t) {
  using T = SingleInkSplitTable;
  std::memset(t, 0, sizeof *t);
  t->usable = false;
  // The pattern forms the page uses, in the order they first occur.
  int numbered[2 * kSpreadPatternCount];
  std::fill(std::begin(numbered), std::end(numbered), -1);
  uint8_t used[T::kMaxForms];
  int forms = 0;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      for (int dot = 0; dot < 2; ++dot) {
        const int form = h.spreadChoice[dot ? 0 : 1][level][odd];
        if (form >= 2 * kSpreadPatternCount) return;
        if (numbered[form] >= 0) continue;
        // One number stays free for the white positions.
        if (forms == T::kMaxForms - 1) return;
        numbered[form] = forms;
        used[forms++] = static_cast<uint8_t>(form);
      }
    }
  }
  // How far each reaches on the current line, and whether a position without
  // a dot (the most common) ever takes one that reaches past +2.
  int reaches[T::kMaxForms] = {};
  for (int f = 0; f < forms; ++f) {
    const CompiledSpread& s = kCompiledSpreads[used[f] / 2][used[f] % 2];
    for (int i = 0; i < s.count; ++i) reaches[f] = std::max<int>(reaches[f], s.offset[i]);
    for (int i = 0; i < s.halfCount; ++i) {
      const int o = s.halfOffset[i];
      // A half share near the position would have to ride in the registers.
      if (o > 0 && o <= 4) return;
      reaches[f] = std::max(reaches[f], o);
    }
  }
  t->wide = false;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) t->wide = t->wide || reaches[numbered[h.spreadChoice[1][level][odd]]] > 2;
  }
  t->nearReach = t->wide ? 4 : 2;
  // Renumbered: the forms that reach past the registers last.
  int number[T::kMaxForms];
  int n = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) t->farFrom = n;
    for (int f = 0; f < forms; ++f) {
      if ((reaches[f] > t->nearReach) == (pass == 1)) number[f] = n++;
    }
  }
  for (int f = 0; f < forms; ++f) {
    const int k = number[f];
    t->patternForm[k] = used[f];
    const CompiledSpread& s = kCompiledSpreads[used[f] / 2][used[f] % 2];
    for (int i = 0; i < s.count; ++i) {
      const int o = s.offset[i];
      if (o > 0) {
        if (o <= 4) t->cur[k][o] += s.weight[i];
      } else if (-o <= T::kReach) {
        t->next[-o + 1][k] += s.weight[i];
        t->reach = std::max(t->reach, -o);
      } else {
        return;
      }
    }
    for (int i = 0; i < s.halfCount; ++i) {
      const int o = s.halfOffset[i];
      if (o > 0) continue;
      if (-o > T::kReach) return;
      t->half[-o + 1][k] = 1;
      t->halves = true;
      t->reach = std::max(t->reach, -o);
    }
    t->next[1][k] = s.here;
    t->next[0][k] = s.right;
    t->half[1][k] = s.hereHalf ? 1 : 0;
    t->half[0][k] = s.rightHalf ? 1 : 0;
    t->halves = t->halves || s.hereHalf || s.rightHalf;
  }
  for (int j = 0; j <= T::kReach + 1; ++j) {
    for (int k = 0; k < forms; ++k) {
      if (t->next[j][k] != 0) t->fullTaps |= 1u << j;
      if (t->half[j][k] != 0) t->halfTaps |= 1u << j;
    }
  }
  // A form whose next-line taps reach at most kNearNext on is near.
  for (int k = 0; k < forms; ++k) {
    int r = -1;
    for (int j = 0; j <= T::kReach + 1; ++j) {
      if (t->next[j][k] != 0 || t->half[j][k] != 0) r = j - 1;
    }
    if (r > T::kNearNext) {
      bool halves = false;
      for (int j = 0; j <= T::kReach + 1; ++j) halves = halves || t->half[j][k] != 0;
      t->farNext[k] = static_cast<int32_t>(1u << r | (halves ? 1u << 31 : 0));
    } else {
      for (int j = 1; j <= T::kNearNext + 1; ++j) t->nearHalves = t->nearHalves || t->half[j][k] != 0;
    }
  }
  // Whether only far-reaching forms carry half of an error to the entry
  // after the position.
  t->carryHalvesFar = true;
  for (int k = 0; k < forms; ++k) t->carryHalvesFar = t->carryHalvesFar && (t->half[0][k] == 0 || t->farNext[k] < 0);
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      T::Level& l = t->level[level + 256 * odd];
      l.threshold = h.levels->threshold[level] - level;
      l.density = h.levels->density[level] - level;
      l.level = level;
      for (int dot = 0; dot < 2; ++dot) {
        const int k = number[numbered[h.spreadChoice[dot ? 0 : 1][level][odd]]];
        // The weights of the patterns are at most 16: five bits hold each.
        for (int o = 1; o <= 4; ++o) {
          if (t->cur[k][o] < 0 || t->cur[k][o] > 31) return;
        }
        const uint32_t word = static_cast<uint32_t>(t->cur[k][1] | t->cur[k][2] << 8 | k << 16 |
                                                    (k >= t->farFrom ? 1 << 20 : 0) | (dot ? 1 << 21 : 0)) |
                              static_cast<uint32_t>(t->cur[k][3]) << 22 | static_cast<uint32_t>(t->cur[k][4]) << 27;
        (dot ? l.dot : l.none) = static_cast<int32_t>(word);
      }
    }
  }
  t->zero = forms;
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      int32_t* lane = t->lane[level + 256 * odd];
      const T::Level& l = t->level[level + 256 * odd];
      if (level == 0) {
        lane[0] = 0, lane[1] = 1 << 29, lane[2] = lane[3] = forms << 16;
      } else {
        lane[0] = -h.levels->density[level], lane[1] = l.threshold - 1, lane[2] = l.none, lane[3] = l.dot;
      }
    }
  }
  t->curReach = 1;
  for (int f = 0; f < forms; ++f) {
    t->curReach = std::max(t->curReach, reaches[f]);
    const int k = number[f];
    const CompiledSpread& s = kCompiledSpreads[used[f] / 2][used[f] % 2];
    auto far_tap = [&](int o, int weight) {
      if (o <= t->nearReach) return true;
      if (t->farTaps[k] == T::kMaxFarTaps || o > 127) return false;
      t->farOffset[k][t->farTaps[k]] = static_cast<int8_t>(o);
      t->farWeight[k][t->farTaps[k]++] = static_cast<int8_t>(weight);
      return true;
    };
    for (int i = 0; i < s.count; ++i) {
      if (!far_tap(s.offset[i], s.weight[i])) return;
    }
    for (int i = 0; i < s.halfCount; ++i) {
      if (!far_tap(s.halfOffset[i], -1)) return;
    }
  }
  // The second line reads an entry, and adds its far taps to one, only once
  // the first line's next-line pass has set it: that pass runs three blocks
  // of sixteen behind the first line's decisions and reaches `reach` back.
  t->lag = (48 + t->curReach + t->reach) / 16 * 16 + 16;
  t->usable = true;
}

namespace {


// What the table is built from.
struct SplitTableKey {
  int32_t threshold[256], density[256];
  uint8_t choice[2][256][2];
};

}  // namespace

const SingleInkSplitTable& SingleInkSplitTableFor(const HalftoneObject& h) {
  struct Cached {
    SplitTableKey key;
    SingleInkSplitTable table;
    bool built = false;
  };
  static thread_local Cached cached;
  SplitTableKey key;
  std::memcpy(key.threshold, h.levels->threshold, sizeof key.threshold);
  std::memcpy(key.density, h.levels->density, sizeof key.density);
  std::memcpy(key.choice, h.spreadChoice, sizeof key.choice);
  if (!cached.built || std::memcmp(&key, &cached.key, sizeof key) != 0) {
    BuildSingleInkSplitTable(h, &cached.table);
    cached.key = key;
    cached.built = true;
  }
  return cached.table;
}
}  // namespace mordavin
