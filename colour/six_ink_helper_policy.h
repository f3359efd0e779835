// When the six-ink engine's two-line form hands a call's lookups to its
// helper thread. The helper pays only where handing a call over costs less
// than the lookups it saves: not where its processor sits on another die
// of the host than the calling thread's (each stretch's lookups then cost
// more to fetch than to make, the helper falls behind and the pair of
// threads is slower than one), nor on pages whose lines are mostly white
// (a call's few lookups do not pay for copying its lines). Which
// processors the threads run on can change at any time, so the choice is
// tried again and again: a trial times a number of calls with the helper
// and as many without it, and the faster way, per stretch looked up, is
// kept for a while; the helper must save a twentieth to be kept.
#pragma once

#include <cstdint>

namespace mordavin {

class SixInkHelperPolicy {
 public:
  static constexpr int kTrialCalls = 32;   // with the helper, then as many without
  static constexpr int kKeepCalls = 2048;  // the faster way's calls before the next trial

  // Whether the next call hands its lookups to the helper.
  bool Next() const { return phase_ == Phase::kWith || (phase_ == Phase::kKeep && keep_with_); }

  // The call just made: how long it took (any unit, the same for every
  // call) and how many stretches it had to look up (not wholly white).
  void Done(int64_t time, int stretches) {
    switch (phase_) {
      case Phase::kWith:
      case Phase::kWithout: {
        Sums& s = phase_ == Phase::kWith ? with_ : without_;
        s.time += time;
        s.work += stretches + 1;  // a call with none still costs its set-up
        if (++calls_ < kTrialCalls) return;
        calls_ = 0;
        if (phase_ == Phase::kWith) {
          phase_ = Phase::kWithout;
          return;
        }
        // Per unit of work, with < 0.95 x without.
        keep_with_ = 20 * with_.time * without_.work < 19 * without_.time * with_.work;
        with_ = without_ = Sums{};
        phase_ = Phase::kKeep;
        return;
      }
      case Phase::kKeep:
        if (++calls_ < kKeepCalls) return;
        calls_ = 0;
        phase_ = Phase::kWith;
        return;
    }
  }

 private:
  enum class Phase { kWith, kWithout, kKeep };
  struct Sums {
    int64_t time = 0, work = 0;
  };
  Phase phase_ = Phase::kWith;
  bool keep_with_ = false;
  int calls_ = 0;
  Sums with_, without_;
};

}  // namespace mordavin
