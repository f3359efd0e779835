/*
 * Keeps one random state per thread, shared by single draws and kernel-long runs, and spreads
 * light-block error.
 */
#include "six_ink.h"

namespace mordavin {
namespace {

thread_local uint32_t t_random_state = 1;

}  // namespace

int32_t NextRandom() {
  t_random_state = t_random_state * 214013u + 2531011u;
  // From state 1 the first draw is 2745024 >> 16 = 41.
  return static_cast<int32_t>((t_random_state >> 16) & 0x7FFF);
}

void ResetRandomForTesting() { t_random_state = 1; }

RandomRun::RandomRun() : state_(t_random_state) {}
RandomRun::~RandomRun() { t_random_state = state_; }

void SpreadLightError(int32_t c, int32_t a, int32_t s, int32_t* R, int32_t& pending_left, int32_t& pending_right,
                      int32_t& acc, int32_t& upper, int32_t& lower) {
  // Six e and four h shares add up to a: 160 gives 6 x 20 + 4 x 10.
  const int32_t e = a >> 3, h = a >> 4;
  R[c - 5] += h;
  R[c - 3] += e;
  R[c - 2] = pending_left;
  R[c - 1] = pending_right + e;
  pending_left = acc + e;
  pending_right = e;
  acc = e;
  R[c + 4] += h;
  R[c + 6] += h;
  upper = e;
  lower = h;
  if (s <= 32) {
    R[c - 7] += h;
    R[c + 8] += h;
    lower = 0;
    pending_right = h;
  }
  // Such a block also took the step above, so the h left in pending_right moves outward as two
  // halves.
  if (s <= 16) {
    R[c - 9] += h >> 1;
    R[c + 10] += h >> 1;
    pending_right = 0;
  }
}

}  // namespace mordavin
