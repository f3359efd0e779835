// The six-ink bi-level engine's vector form: the lookup helper thread of a halftone object and the handing over of a call to it.
// Part of one_bit_six_ink.cpp: included there once, inside its translation unit.
#pragma once

// The lookup helper of one halftone object: a thread that makes a call's
// lookups stretch by stretch, both lines in turn, a few stretches ahead of
// the calling thread's diffusion. The lookups read nothing of the
// diffusion, so the calling thread takes a stretch from the helper where it
// is there and looks it up itself where it is not: a helper that falls
// behind (descheduled) only loses its work, and never holds a call up. A
// call is handed over only to an idle helper, with copies of its lines and
// of the page's table, so that the helper reads nothing the caller may
// change once the call has returned.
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
  std::vector<uint8_t> in[2], sel[2];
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
  uint64_t jobs = 0;  // the calling thread's count
  std::thread thread;

  void Run();
  void Work(uint64_t job);
};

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
    lines[l] = BlockLine{&w.table, &w.columns[l], {w.grid[0], w.grid[1]}, w.in[l].data(), w.sel[l].data(), w.x0,
                         w.step, w.mask};
  }
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];
  const int end = w.x0 + w.width;
  // The stretches the calling thread leaves out are left out here too.
  uint64_t* white = w.white[0];
  WhiteBits(w.in[0].data(), w.width, w.step, white);
  WhiteBits(w.in[1].data(), w.width, w.step, w.white[1]);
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
        posted.wait(seen, std::memory_order_acquire);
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

// The object's helper, made at its first call where it is wanted.
SixInkHelper* HelperOf(HalftoneObject& h) {
  const int mode = helper_mode.load(std::memory_order_relaxed);
  if (mode == 0 || (mode == 1 && !TwoProcessors())) return nullptr;
  if (h.sixInkHelper == nullptr) {
    auto helper = std::make_unique<SixInkHelper>();
    try {
      helper->thread = std::thread([w = helper.get()] { w->Run(); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    h.sixInkHelper = helper.release();
  }
  return h.sixInkHelper;
}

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
    w->in[l].assign(in[l], in[l] + 3 * pixels);
    w->sel[l].assign(sel[l], sel[l] + pixels);
    w->mrow[l] = mrow[l];
    w->grid[l] = h.grid[l];
    w->consumed[l].store(0, std::memory_order_relaxed);
  }
  w->matrix_width = h.matrixWidth;
  w->shift = shift, w->step = step, w->mask = h.matrixWidth - 1, w->x0 = x0, w->width = width;
  w->stretches = (width + kLaneStretch - 1) / kLaneStretch;
  const uint64_t job = ++w->jobs;
  w->posted.store(job, std::memory_order_release);
  w->posted.notify_one();
  return job;
}
