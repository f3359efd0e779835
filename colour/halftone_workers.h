// A small fixed pool of worker threads for the halftone engines, made on
// first use: at most two workers, none where the machine has fewer than four
// hardware threads or a thread cannot be started. One caller at a time holds
// the pool; another finds it taken and runs its work itself.
//
// A started job may run late, or twice where starts come faster than the
// worker: a job must claim its work (and find it gone when the caller took
// it back) and must not rely on running once per start.
#pragma once

namespace mordavin {

class HalftoneWorkers {
 public:
  using Job = void (*)(void* arg);

  // The pool, held for the caller; nullptr where there are no workers, the
  // pool is switched off or another caller holds it.
  static HalftoneWorkers* Acquire();
  // Gives the pool back; the caller must be done with every job it claimed.
  void Release();

  int Count() const { return count_; }
  // Has worker `w` run job(arg) once more; the same job and argument for a
  // worker every time.
  void Start(int w, Job job, void* arg);

  HalftoneWorkers();
  ~HalftoneWorkers();
  HalftoneWorkers(const HalftoneWorkers&) = delete;
  HalftoneWorkers& operator=(const HalftoneWorkers&) = delete;

 private:
  struct Worker;
  static void Loop(Worker* w);
  static constexpr int kMaxWorkers = 2;
  Worker* workers_[kMaxWorkers] = {};
  int count_ = 0;
};

// Test hook: off, the engines take no workers and run their serial forms.
void UseHalftoneWorkers(bool on);

// One turn of a wait for another thread: a pause, and now and then the
// processor given up, so that a waiting thread does not hold back the one
// it waits for on a busy machine.
void WaitTurn(int& turns);

}  // namespace mordavin
