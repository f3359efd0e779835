// The edge-directed enlargement: W x H pixels become 3W x 3H, each input
// pixel a block of 3 x 3 centred on it. Every block is made twice, by cubic
// interpolation and by a fill that follows the pattern of light and dark
// around the pixel; per pixel and channel the lighter of the two wins in
// light surroundings and the darker in dark ones, so edges stay sharp where
// interpolation alone would blur them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "context.h"
#include "engine.h"
#include "enlarge.h"
#include "memory.h"
#include "stage.h"
#include "stage_parts.h"

namespace photo {

namespace {

constexpr int32_t kFactor = 3;

// Positions of the centre pixel and its neighbours in a 5 x 5 plane.
enum : uint8_t { kNW = 6, kN = 7, kNE = 8, kW = 11, kX = 12, kE = 13, kSW = 16, kS = 17, kSE = 18, kUnknown = 255 };

// A fill: each of the nine block positions takes the mean of the pixels of
// group a or of group b.
struct FillRule {
  int32_t code;
  uint16_t b_positions;  // bit k: block position k takes group b
  uint8_t a_count, b_count;
  uint8_t a[5], b[5];
};

constexpr uint8_t NeighbourIndex(const char* name, int32_t length) {
  auto is = [&](const char* n) {
    int32_t k = 0;
    while (n[k] && k < length && n[k] == name[k]) ++k;
    return k == length && !n[k];
  };
  if (is("NW")) return kNW;
  if (is("NE")) return kNE;
  if (is("SW")) return kSW;
  if (is("SE")) return kSE;
  if (is("N")) return kN;
  if (is("W")) return kW;
  if (is("X")) return kX;
  if (is("E")) return kE;
  if (is("S")) return kS;
  return kUnknown;
}

constexpr uint8_t ParseGroup(const char* text, uint8_t* out) {
  uint8_t count = 0;
  for (int32_t i = 0; text[i];) {
    int32_t n = 0;
    while (text[i + n] && text[i + n] != ' ') ++n;
    out[count++] = NeighbourIndex(text + i, n);
    i += n;
    while (text[i] == ' ') ++i;
  }
  return count;
}

// block: the three rows "top/middle/bottom", left to right.
constexpr FillRule Rule(int32_t code, const char* block, const char* a, const char* b) {
  FillRule r{code, 0, 0, 0, {}, {}};
  for (int32_t i = 0, k = 0; block[i]; ++i) {
    if (block[i] == '/') continue;
    if (block[i] == 'b') r.b_positions = static_cast<uint16_t>(r.b_positions | (1u << k));
    ++k;
  }
  r.a_count = ParseGroup(a, r.a);
  r.b_count = ParseGroup(b, r.b);
  return r;
}

constexpr FillRule kFillRules[] = {
    Rule(300, "aaa/abb/bbb", "N NE W", "X E SW"),
    Rule(301, "aaa/aab/bbb", "NE W X", "E SW S"),
    Rule(302, "aaa/baa/bbb", "NW X E", "W S SE"),
    Rule(303, "aaa/bba/bbb", "NW N E", "W X SE"),
    Rule(304, "abb/bbb/bbb", "N NE W", "X E SW"),
    Rule(305, "aaa/aaa/aab", "NE W X", "E SW S"),
    Rule(306, "aaa/aaa/baa", "NW X E", "W S SE"),
    Rule(307, "aab/aaa/aaa", "W X SE", "NW N E"),
    Rule(450, "aab/abb/bbb", "NW N W", "NE X SW"),
    Rule(451, "aaa/aab/abb", "NE X SW", "E S SE"),
    Rule(452, "aaa/baa/bba", "X SW", "W S"),
    Rule(453, "abb/aab/aaa", "NE X", "N E"),
    Rule(600, "aab/abb/abb", "N W SW", "NE X S"),
    Rule(601, "aab/aab/abb", "N X SW", "NE E S"),
    Rule(602, "abb/aab/aab", "NW X S", "N E SE"),
    Rule(603, "abb/abb/aab", "NW W S", "N X SE"),
    Rule(604, "abb/bbb/bbb", "N W SW", "NE X S"),
    Rule(605, "aaa/aaa/aab", "N X SW", "NE E S"),
    Rule(606, "aab/aaa/aaa", "NW X S", "N E SE"),
    Rule(607, "aaa/aaa/baa", "N X SE", "NW W S"),
    Rule(900, "aaa/baa/baa", "N X S", "NW W SW"),
    Rule(901, "aaa/aab/aab", "N X S", "NE E SE"),
    Rule(902, "aab/aab/bbb", "NW N W X", "NE E SW S SE"),
    Rule(903, "abb/abb/aaa", "NW W SW S SE", "N NE X E"),
    Rule(904, "aaa/bba/bba", "NW N NE E SE", "W X SW S"),
    Rule(905, "aaa/abb/abb", "NW N NE W SW", "X E S SE"),
    Rule(1350, "abb/aab/aaa", "NW X SE", "N NE E"),
    Rule(1351, "aaa/baa/bba", "NW X SE", "W SW S"),
    Rule(1352, "aab/abb/bbb", "N W", "NW X"),
    Rule(1353, "aaa/aab/abb", "X SE", "E S"),
    Rule(1800, "aab/bbb/bbb", "NW N NE", "W X E"),
    Rule(1801, "aaa/aaa/bba", "W X E", "SW S SE"),
};

constexpr bool RulesAreWhole() {
  for (const FillRule& r : kFillRules) {
    if (r.a_count == 0 || r.b_count == 0) return false;
    for (int32_t i = 0; i < r.a_count; ++i)
      if (r.a[i] == kUnknown) return false;
    for (int32_t i = 0; i < r.b_count; ++i)
      if (r.b[i] == kUnknown) return false;
  }
  return true;
}
static_assert(RulesAreWhole(), "every fill names known neighbours in both groups");

const FillRule* FindRule(int32_t code) {
  for (const FillRule& r : kFillRules)
    if (r.code == code) return &r;
  return nullptr;
}

// Bit of pixel (r, j) of the 5 x 5 neighbourhood in its 25-bit code.
constexpr uint32_t Bit(int32_t r, int32_t j) { return 1u << (24 - (5 * r + j)); }

// Centre patterns over NW N NE / W X E / SW S SE, one hexadecimal digit per
// row; the last four corners also need two pixels further out to be dark.
constexpr EdgePattern kCentrePatterns[] = {
    {0x764, 0x124, 450, 0},
    {0x137, 0x124, 451, 0},
    {0x731, 0x421, 1350, 0},
    {0x467, 0x421, 1351, 0},
    {0x374, 0x034, 300, 0},
    {0x176, 0x160, 301, 0},
    {0x473, 0x430, 302, 0},
    {0x671, 0x061, 303, 0},
    {0x366, 0x122, 600, 0},
    {0x336, 0x224, 601, 0},
    {0x633, 0x422, 602, 0},
    {0x663, 0x221, 603, 0},
    {0x374, 0x340, 304, 0},
    {0x176, 0x016, 305, 0},
    {0x473, 0x043, 306, 0},
    {0x671, 0x610, 307, 0},
    {0x366, 0x244, 604, 0},
    {0x336, 0x112, 605, 0},
    {0x633, 0x211, 606, 0},
    {0x663, 0x442, 607, 0},
    {0x777, 0x117, 902, Bit(0, 3) | Bit(3, 0)},
    {0x777, 0x447, 903, Bit(0, 1) | Bit(3, 4)},
    {0x777, 0x711, 904, Bit(1, 0) | Bit(4, 3)},
    {0x777, 0x744, 905, Bit(1, 4) | Bit(4, 1)},
    {0x777, 0x735, 452, 0},
    {0x777, 0x567, 453, 0},
    {0x777, 0x537, 1352, 0},
    {0x777, 0x765, 1353, 0},
};

// Thin lines and shallow steps across the whole neighbourhood, tried only
// when no centre pattern matched.
constexpr EdgePattern kLinePatterns[] = {
    {0x1863186, 0x821082, 900, 0},
    {0x3318cc, 0x221088, 901, 0},
    {0x17fa00, 0xba00, 1800, 0},
    {0x879e1, 0x83820, 1801, 0},
};

// The rule of each pattern row, found at compile time.
template <size_t N>
constexpr std::array<const FillRule*, N> RulesOf(const EdgePattern (&rows)[N]) {
  std::array<const FillRule*, N> rules{};
  for (size_t i = 0; i < N; ++i)
    for (const FillRule& r : kFillRules)
      if (r.code == rows[i].code) rules[i] = &r;
  return rules;
}
constexpr auto kCentreRules = RulesOf(kCentrePatterns);
constexpr auto kLineRules = RulesOf(kLinePatterns);
static_assert(std::find(kCentreRules.begin(), kCentreRules.end(), nullptr) == kCentreRules.end() &&
                  std::find(kLineRules.begin(), kLineRules.end(), nullptr) == kLineRules.end(),
              "every pattern row has its fill");

// The rule of a neighbourhood; null when nothing matches. Where two rows
// match, the later one wins, so the rows are tried from the end.
const FillRule* Classify(const uint8_t mean[25], int32_t* code) {
  uint8_t lo = mean[0], hi = mean[0];
  for (int32_t i = 1; i < 25; ++i) {
    lo = std::min(lo, mean[i]);
    hi = std::max(hi, mean[i]);
  }
  const int32_t threshold = (lo + hi) >> 1;
  uint32_t e = 0;
  for (int32_t i = 0; i < 25; ++i) e = (e << 1) | (mean[i] >= threshold ? 1u : 0u);
  // The centre 3 x 3: bits 18..16, 13..11 and 8..6 of e.
  const uint32_t s = ((e >> 16) & 7) << 8 | ((e >> 11) & 7) << 4 | ((e >> 6) & 7);
  for (size_t i = std::size(kCentrePatterns); i-- > 0;) {
    const EdgePattern& p = kCentrePatterns[i];
    if ((s & p.mask) == p.value && (e & p.dark) == 0) {
      *code = p.code;
      return kCentreRules[i];
    }
  }
  for (size_t i = std::size(kLinePatterns); i-- > 0;) {
    const EdgePattern& p = kLinePatterns[i];
    if ((e & p.mask) == p.value) {
      *code = p.code;
      return kLineRules[i];
    }
  }
  *code = 0;
  return nullptr;
}

void Fill(const FillRule* rule, const uint8_t plane[25], int32_t block[9]) {
  if (!rule) {
    std::fill(block, block + 9, plane[kX]);
    return;
  }
  int32_t a = 0, b = 0;
  for (int32_t i = 0; i < rule->a_count; ++i) a += plane[rule->a[i]];
  for (int32_t i = 0; i < rule->b_count; ++i) b += plane[rule->b[i]];
  a /= rule->a_count;
  b /= rule->b_count;
  for (int32_t k = 0; k < 9; ++k) block[k] = (rule->b_positions >> k) & 1 ? b : a;
}

struct EdgeEnlargeStage;
using EdgeKernel = void (*)(const EdgeEnlargeStage& s);

struct EdgeEnlargeStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  int32_t width, height;  // the input image
  int32_t enlarged_width, enlarged_height, out_bpp;
  ChannelOffsets offsets;
  EnlargedLines out;
  const int32_t* t[4];  // the engine's tap tables T0..T3
  EdgeKernel kernel;
  // Per column of one input row: vertical sums and the rows' means.
  Block scratch;
  int32_t scratch_columns;
  int32_t* sums;
  uint8_t* means;
  // The current rectangle, as in the cubic stage.
  int32_t phase, column_byte;
  int32_t xa, ya, xb, yb;
  int32_t row;
  int32_t first_column;      // of the upstream's lines: xa - 2, or 0 near the left edge
  const uint8_t* window[5];  // upstream rows y - 2 .. y + 2
};

// The cubic block of one channel, unclamped: rows and columns sampled at a
// third of a pixel either side of the centre. vm and vp are the vertical sums
// of the window's five columns at y - 1/3 and y + 1/3, row the middle row's
// pixels; (F0..F3) are the context's taps across the vertical sums.
template <int32_t F0, int32_t F1, int32_t F2, int32_t F3>
void CubicBlock(const int32_t* const t[4], const int32_t vm[5], const int32_t vp[5], const uint8_t row[5],
                int32_t block[9]) {
  const int32_t *t0 = t[0], *t1 = t[1], *t2 = t[2], *t3 = t[3];
  const int32_t hm = t3[row[0]] + t2[row[1]] + t1[row[2]] + t0[row[3]];
  const int32_t hp = t0[row[1]] + t1[row[2]] + t2[row[3]] + t3[row[4]];
  auto left = [](const int32_t* v) { return (F3 * v[0] + F2 * v[1] + F1 * v[2] + F0 * v[3] + 524288) >> 20; };
  auto middle = [](const int32_t* v) { return (v[2] + 512) >> 10; };
  auto right = [](const int32_t* v) { return (F0 * v[1] + F1 * v[2] + F2 * v[3] + F3 * v[4] + 524288) >> 20; };
  block[0] = left(vm), block[1] = middle(vm), block[2] = right(vm);
  block[3] = (hm + 512) >> 10, block[4] = row[2], block[5] = (hp + 512) >> 10;
  block[6] = left(vp), block[7] = middle(vp), block[8] = right(vp);
}

// The three output rows of input row y.
template <int32_t F0, int32_t F1, int32_t F2, int32_t F3>
void EdgeEnlarge3Kernel(const EdgeEnlargeStage& s) {
  const int32_t groups = s.xb - s.xa + 2;  // the last one lies right of the rectangle
  const int32_t bpp = s.out_bpp;
  const int32_t channel[3] = {s.offsets.r, s.offsets.g, s.offsets.b};
  const int32_t *t0 = s.t[0], *t1 = s.t[1], *t2 = s.t[2], *t3 = s.t[3];
  uint8_t* out[3] = {s.out[0], s.out[1], s.out[2]};
  const uint8_t* const* w = s.window;

  // Once per column of the upstream's lines: the five rows' means and each
  // channel's vertical sums, which every group whose window holds the
  // column shares.
  const int32_t n = s.xb + 3 - s.first_column + 1;
  const int32_t stride = s.scratch_columns;
  int32_t* vm = s.sums;                 // [3][stride]
  int32_t* vp = s.sums + 3 * stride;    // [3][stride]
  uint8_t* means = s.means;             // [5][stride]
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = 3 * i;
    for (int32_t r = 0; r < 5; ++r) means[r * stride + i] = static_cast<uint8_t>((w[r][b] + w[r][b + 1] + w[r][b + 2]) / 3);
    for (int32_t ch = 0; ch < 3; ++ch) {
      const uint8_t p0 = w[0][b + ch], p1 = w[1][b + ch], p2 = w[2][b + ch], p3 = w[3][b + ch], p4 = w[4][b + ch];
      vm[ch * stride + i] = t3[p0] + t2[p1] + t1[p2] + t0[p3];
      vp[ch * stride + i] = t0[p1] + t1[p2] + t2[p3] + t3[p4];
    }
  }

  for (int32_t g = 0; g < groups; ++g) {
    // Columns x - 2 .. x + 2; only left of column 0 does a column repeat.
    const int32_t x = s.xa + g;
    int32_t at[5];
    for (int32_t j = 0; j < 5; ++j) at[j] = std::max(x - 2 + j, 0) - s.first_column;
    uint8_t mean[25];
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t j = 0; j < 5; ++j) mean[5 * r + j] = means[r * stride + at[j]];
    int32_t code;
    const FillRule* rule = Classify(mean, &code);
    int32_t fill[3][9], cubic[3][9];
    for (int32_t ch = 0; ch < 3; ++ch) {
      // The fills read only the centre pixel and its eight neighbours.
      uint8_t plane[25] = {};
      for (int32_t r = 1; r < 4; ++r)
        for (int32_t j = 1; j < 4; ++j) plane[5 * r + j] = w[r][3 * at[j] + ch];
      Fill(rule, plane, fill[ch]);
      int32_t v_minus[5], v_plus[5];
      uint8_t row[5];
      for (int32_t j = 0; j < 5; ++j) {
        v_minus[j] = vm[ch * stride + at[j]];
        v_plus[j] = vp[ch * stride + at[j]];
        row[j] = w[2][3 * at[j] + ch];
      }
      CubicBlock<F0, F1, F2, F3>(s.t, v_minus, v_plus, row, cubic[ch]);
    }
    const int32_t base = g * kFactor * bpp;
    for (int32_t k = 0; k < 9; ++k) {
      const bool light = (cubic[0][k] + cubic[1][k] + cubic[2][k]) / 3 > 128;
      uint8_t* px = out[k / 3] + base + (k % 3) * bpp;
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t v = light ? std::max(fill[ch][k], cubic[ch][k]) : std::min(fill[ch][k], cubic[ch][k]);
        px[channel[ch]] = ClampByte(v);
      }
    }
  }
}

constexpr EdgeKernel kKernels[3] = {EdgeEnlarge3Kernel<-152, 834, 417, -76>, EdgeEnlarge3Kernel<-228, 872, 493, -114>,
                                    EdgeEnlarge3Kernel<-303, 910, 569, -152>};

using Lines = EnlargeLines<EdgeEnlargeStage, kFactor, 2>;

void Free(EdgeEnlargeStage* s) {
  s->out.Free();
  FreeBlock(s->scratch);
  DeleteObject(s);
}

constexpr StageTable kEdgeTable = Lines::Table(DestroyStage<EdgeEnlargeStage, Free>);

}  // namespace

int32_t EdgeFillCode(const uint8_t mean[25]) {
  int32_t code;
  Classify(mean, &code);
  return code;
}

void FillEdgeBlock(int32_t code, const uint8_t plane[25], int32_t block[9]) { Fill(FindRule(code), plane, block); }

void ClassifyEdgeBlock(const uint8_t mean[25], const uint8_t* const planes[3], int32_t* const blocks[3]) {
  int32_t code;
  const FillRule* rule = Classify(mean, &code);
  for (int32_t ch = 0; ch < 3; ++ch) Fill(rule, planes[ch], blocks[ch]);
}

EdgePatterns EdgePatternTables() {
  return {kCentrePatterns, static_cast<int32_t>(std::size(kCentrePatterns)), kLinePatterns,
          static_cast<int32_t>(std::size(kLinePatterns))};
}

int32_t BuildEdgeEnlargeStage(CorrectionContext* c, StageLink* consumer, int32_t, int32_t, StageLink** upstream) {
  EdgeEnlargeStage* s = Lines::New(c, Free);
  if (!s) return kOutOfMemory;
  // A rectangle's lines reach from column xa - 2 to xb + 3: at most the
  // width and five more.
  s->scratch_columns = s->width + 8;
  const size_t columns = static_cast<size_t>(s->scratch_columns);
  s->scratch = AllocBlock(columns * (6 * sizeof(int32_t) + 5), true);
  if (!s->scratch.data) {
    Free(s);
    return kOutOfMemory;
  }
  s->sums = static_cast<int32_t*>(s->scratch.data);
  s->means = reinterpret_cast<uint8_t*>(s->sums + 6 * columns);
  s->kernel = kKernels[EnlargeVariant(c->params)];
  const EnlargementTaps* taps = nullptr;
  if (int32_t status = GetEnlargementTaps(c->engine, kFactor, &taps); status != kCorrectionOk) {
    Free(s);
    return status;
  }
  for (int32_t k = 0; k < 4; ++k) s->t[k] = taps->table[k];
  return LinkStage(s, &kEdgeTable, consumer, upstream);
}

}  // namespace photo
