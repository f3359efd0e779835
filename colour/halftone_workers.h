// A small fixed pool of worker threads for the halftone engines, made on
// first use: at most two workers, none where the machine has fewer than four
// hardware threads or a thread cannot be started. One caller at a time holds
// the pool; another finds it taken and runs its work itself.
#pragma once

namespace mordavin {

class HalftoneWorkers {
 public:
  using Job = void (*)(void* arg);

  // The pool, held for the caller; nullptr where there are no workers, the
  // pool is switched off or another caller holds it.
  static HalftoneWorkers* Acquire();
  // Gives the pool back; every started job must have been waited for.
  void Release();

  int Count() const { return count_; }
  // Starts job(arg) on worker `w`, which must be idle.
  void Start(int w, Job job, void* arg);
  // Until worker w's job has returned.
  void Wait(int w);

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

// Spins a little while another thread makes progress.
void CpuRelax();

}  // namespace mordavin
