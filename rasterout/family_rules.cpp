// The model-family decisions of the mode values: for each family an ordered
// list of rules over media code m and paper id p, the first that applies wins.
#include <initializer_list>

#include "print_settings.h"

namespace brostain {
namespace {

bool In(int v, std::initializer_list<int> set) {
  for (int s : set) {
    if (s == v) return true;
  }
  return false;
}

constexpr int kFallback = 3;

// Papers of family 12, 14, 15 and 17 that give 4.
bool InE(int p) { return In(p, {20, 27, 31, 271, 274, 275, 276, 277}); }
bool In274to277(int p) { return p >= 274 && p <= 277; }

// Families 9 and 11 share everything but media 23 and one paper set.
int32_t Family9or11(int f, int m, int p, int y) {
  // Media is tested before paper, so media 3 or 4 gives 3 and media 6 gives 6 on any paper.
  if (m == 3 || m == 4) return kFallback;
  if (m == 6) return 6;
  // Family 9 with media 23 is settled entirely in this block: paper 263 gives 3 here, while family
  // 11 goes on to the paper rules and gives 2.
  if (f == 9 && m == 23) {
    if (In(p, {20, 27, 31, 271})) return 4;
    if (In(p, {260, 267, 268, 278})) return 2;
    return kFallback;
  }
  // Every paper id below 10 ends here. Only papers 1 and 9 with media 0, 1, 2 or 14 look at y: 300
  // gives 5 and 360 gives 1.
  if (p < 10) return (In(p, {1, 9}) && In(m, {0, 1, 2, 14})) ? (y < 360 ? 5 : 1) : 0;
  if (p >= 10 && p <= 27) return (p == 20 || p == 27) ? 4 : 0;
  if (p == 31 || p == 271 || In274to277(p)) return 4;
  // The sets differ in 278, which only family 9 has, and in 272 and 273, which only family 11 has.
  // Paper 278 thus gives 2 in family 9 and 0 in family 11.
  if (f == 9 ? In(p, {260, 263, 264, 267, 268, 278}) : In(p, {260, 263, 264, 267, 268, 272, 273})) return 2;
  return 0;
}

int32_t Family18or22(int f, int m, int p, int y) {
  if (In(p, {1, 5, 9, 11, 13, 260})) {
    // The limit is inclusive here: y = 360 still gives 1, and 6 needs a y above it.
    if (m == 0) return In(p, {1, 9}) ? (y <= 360 ? 1 : 6) : 0;
    if (In(m, {5, 18, 23})) return 2;
    return 0;
  }
  // This has to stand before the next rule, whose list also holds 284. Family 22 gives 2 for that
  // paper even with media 4, where family 18 gives 8.
  if (f == 22 && p == 284) return 2;
  if (In(p, {263, 281, 284})) return m == 4 ? 8 : 3;
  if (p == 264) return 3;
  if (p == 269) return 2;
  if (In(p, {272, 273})) return 7;
  if (In274to277(p)) return 5;
  return 0;
}

// The paper rules families 20 and 21 share (21 gives 7 for media 18).
int32_t Family20or21Papers(int f, int m, int p, int y, int k, int o0, bool* done) {
  *done = true;
  if (In(p, {1, 9})) {
    // A y of 360 or more is not enough for 6: k must be nonzero or o0 set as well. With y = 360, k
    // = 0 and o0 = 0 the result is 1.
    if (m == 0) return (y >= 360 && (k != 0 || o0)) ? 6 : 1;
    if (f == 21 && m == 18) return 7;
    if (In(m, {5, 23})) return 2;
    return 0;
  }
  if (In(p, {5, 7, 11, 13, 266})) {
    if (f == 21 && m == 18) return 7;
    return In(m, {5, 23}) ? 2 : 0;
  }
  *done = false;
  return 0;
}

}  // namespace

// Each case returns at its first matching rule, so moving a line can change results where lists or
// media tests overlap. A family without rules gives -1, which keeps it apart from the valid 0.
int32_t PrintSettings::FamilyDecision(int f, int m, int p, int x, int y, int k, int o0, int o2) {
  switch (f) {
    case 1:
      if (m == 3) return kFallback;
      if (m == 4) return 1;
      if (In(p, {20, 27, 31, 260, 263, 264, 267, 268, 269})) return 2;
      return 1;
    case 2:
      if (m == 3 || m == 4) return kFallback;
      if (In(p, {1, 5, 9})) return m == 0 ? 1 : 0;
      if (In(p, {20, 27, 31, 260, 263, 264, 267, 268, 269})) return 2;
      return 0;
    case 3:
      return In(p, {20, 27, 28}) ? 2 : 0;
    case 4:
      if (In(p, {20, 27, 28})) return kFallback;
      if (In(p, {260, 267, 268})) return 4;
      if (In(p, {263, 264})) return 2;
      // Media counts here only for papers in none of the lists above: media 5 gives 4 on paper 1
      // but 2 on paper 263.
      return m == 5 ? 4 : 0;
    case 5:
    case 7:
      if (m == 3 || m == 4) return kFallback;
      if (m == 6) return 4;
      if (In(p, {20, 27, 31, 269, 271, 279})) return kFallback;
      if (In(p, {260, 263, 264, 267, 268, 278})) return 2;
      return 1;
    case 6:
      if (In(p, {20, 27, 28, 31})) return 2;
      // These three papers add media 1 and 2 to the ones that give 2. Media 1 gives 2 on paper 288
      // but 1 on paper 5.
      if (In(p, {288, 292, 293})) return In(m, {0, 1, 2, 6}) ? 2 : 1;
      return In(m, {0, 6}) ? 2 : 1;
    case 8:
      return In(p, {20, 27, 260, 263, 264, 269}) ? 2 : 0;
    case 9:
    case 11:
      return Family9or11(f, m, p, y);
    case 12:
      if (m == 3 || m == 4) return kFallback;
      if (m == 6) return 6;
      if (In(p, {1, 9})) {
        // Both conditions are needed for 1: y = 360 with o2 set gives 5, just as a lower y does.
        if (m == 0) return (y >= 360 && !o2) ? 1 : 5;
        if (In(m, {1, 2, 14})) return 1;
        if (m == 5) return 6;
        return 0;
      }
      if (InE(p)) return 4;
      if (In(p, {260, 263, 264, 267, 268, 269, 270, 272, 273})) return 7;
      return 0;
    case 13:
      if (m == 3 || m == 4) return kFallback;
      if (m == 23) {
        if (In(p, {20, 27, 31, 271})) return 4;
        if (In(p, {260, 263, 264, 267, 268, 278})) return 2;
        return 6;
      }
      if (In(p, {1, 9}) && In(m, {0, 1, 2})) return y < 360 ? 5 : 1;
      if (In(p, {20, 27, 31, 271})) return 4;
      if (In(p, {260, 263, 264, 267, 268, 278})) return 2;
      return 0;
    case 14:
    case 15:
      if (m == 3 || m == 4) return kFallback;
      if (m == 6) return 6;
      if (m == 23) return 7;
      if (In(p, {1, 9})) {
        if (m == 0) return y < 360 ? 5 : 1;
        if (In(m, {1, 2, 14})) return 1;
        return 0;
      }
      if (InE(p)) return 4;
      // Paper 260 is where families 14 and 15 part: 0 in the first, 2 in the second.
      if (p == 260) return f == 14 ? 0 : 2;
      if (In(p, {263, 264, 267, 268, 272, 273, 278})) return 2;
      return 0;
    case 16:
      if (In(p, {1, 9})) {
        // A low y gives 1 here and 360 gives 0, whereas families 14 and 15 give 5 and 1.
        if (m == 0) return y < 360 ? 1 : 0;
        if (In(m, {5, 23})) return 2;
        return 0;
      }
      if (In(p, {5, 7, 11, 13, 266})) return In(m, {5, 23}) ? 2 : 0;
      if (In(p, {20, 27, 31, 271})) return 4;
      if (In(p, {260, 263})) return m == 4 ? 7 : 3;
      if (In(p, {264, 267, 268})) return kFallback;
      if (In(p, {269, 270, 278, 279})) return 2;
      if (In(p, {272, 273})) return 6;
      if (In274to277(p)) return 5;
      return 0;
    case 17:
      if (m == 3 || m == 4) return kFallback;
      if (In(p, {1, 9})) {
        // This is the only case that decides by x, and 360 belongs to the lower side: x = 360
        // gives 5, x = 720 gives 1.
        if (m == 0) return x <= 360 ? 5 : 1;
        if (In(m, {1, 2, 14})) return 1;
        if (In(m, {5, 18, 23})) return 6;
        return 0;
      }
      if (InE(p)) return 4;
      if (In(p, {260, 263, 264, 267, 268, 269, 270, 272, 273, 278, 279})) return 7;
      return In(m, {5, 18, 23}) ? 6 : 0;
    case 18:
    case 22:
      return Family18or22(f, m, p, y);
    case 19:
      if (In(p, {1, 5, 7, 9, 11, 13, 266, 268})) {
        // With media 0, paper 268 follows y like papers 1 and 9, while the others in this group
        // give 0.
        if (m == 0) return In(p, {1, 9, 268}) ? (y <= 360 ? 1 : 6) : 0;
        if (In(m, {2, 15})) return p == 268 ? 3 : 0;
        if (In(m, {5, 18, 23})) return 2;
        return 0;
      }
      if (In(p, {20, 27, 31, 271})) return 4;
      if (In(p, {260, 281, 284, 285})) return m == 4 ? 8 : 3;
      if (p == 267) return kFallback;
      if (In(p, {269, 270, 278, 279})) return 2;
      return 0;
    case 20: {
      bool done = false;
      const int32_t v = Family20or21Papers(f, m, p, y, k, o0, &done);
      if (done) return v;
      if (In(p, {20, 27, 31, 271})) return 4;
      if (In(p, {260, 263})) return m == 4 ? 8 : 3;
      if (In(p, {264, 267, 269, 278})) return kFallback;
      if (In(p, {268, 270, 279})) return 2;
      if (In(p, {272, 273})) return 7;
      if (In274to277(p)) return 5;
      return 0;
    }
    case 21: {
      bool done = false;
      const int32_t v = Family20or21Papers(f, m, p, y, k, o0, &done);
      if (done) return v;
      if (In(p, {20, 27, 31, 271})) return 4;
      // Media 18 gives 7 in this and the next two rules, but not on every paper: paper 20 has
      // already given 4, and paper 272 gives 8 below.
      if (In(p, {260, 263, 281, 285})) return m == 4 ? 8 : (m == 18 ? 7 : 3);
      if (In(p, {264, 267, 269, 278, 284})) return m == 18 ? 7 : 3;
      if (In(p, {268, 270, 279})) return m == 18 ? 7 : 2;
      if (In(p, {272, 273})) return 8;
      if (In274to277(p)) return 5;
      return 0;
    }
  }
  return -1;
}

// Uses the same first-match scheme for the few families that have a second value; others give -1.
int32_t PrintSettings::SecondFamilyDecision(int f, int m, int p) {
  switch (f) {
    case 14:
    case 15:
      if (In(p, {20, 27, 31, 271, 272, 273, 274, 275, 276, 277})) return 2;
      // In family 14, paper 260 passes this rule and is decided by media in the last line.
      if (p == 260 && f == 15) return 1;
      if (In(p, {263, 264, 267, 268, 269, 270, 278, 279})) return 1;
      return In(m, {5, 23}) ? 1 : 0;
    case 18:
    case 22:
      // Media 14 overrides the paper rules: paper 272 gives 0 with it and 2 with any other media.
      if (m == 14) return 0;
      if (In(p, {263, 264, 269, 281, 284})) return 1;
      if (p >= 272 && p <= 277) return 2;
      return In(m, {5, 18, 23}) ? 1 : 0;
    case 19:
      if (In(p, {20, 27, 31, 271})) return 2;
      if (In(p, {260, 267, 278, 279, 281, 284, 285})) return 1;
      // Paper 268 accepts media 2 and 15 besides the three of the general rule below.
      if (p == 268) return In(m, {2, 5, 15, 18, 23}) ? 1 : 0;
      return In(m, {5, 18, 23}) ? 1 : 0;
  }
  return -1;
}

// The resolutions are matched exactly, not by range, so an unlisted pair gives 0 and an unlisted
// family -1.
int32_t PrintSettings::FamilyThirdValue(int f, int x, int y, uint16_t w0, int o0) {
  switch (f) {
    case 100:
      if (x == 120 || x == 180) return 3;
      if (x == 360 && y == 360) return o0 ? 1 : 2;
      return 0;
    case 101:
      if (x == 2880 && y == 720) return 3;
      if (x == 1440 && y == 720) return w0 < 16 ? 1 : 2;
      return 0;
    case 102:
      if (x == 120) return 3;
      // o0 is asked before w0. Without it, w0 = 15 gives 3 and w0 = 16 gives 2.
      if (x == 360 && y == 360) return o0 ? 1 : (w0 < 16 ? 3 : 2);
      return 0;
  }
  return -1;
}

}  // namespace brostain
