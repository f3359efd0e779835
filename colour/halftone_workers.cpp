#include "halftone_workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace mordavin {

namespace {
std::atomic<bool> workers_wanted{true};
std::atomic<bool> pool_taken{false};
// A worker waits this long for its next job before it sleeps: the calls of
// one band follow each other closely, and waking a sleeping thread costs
// about as much as a call's work.
constexpr auto kSpin = std::chrono::microseconds(500);
}  // namespace

void UseHalftoneWorkers(bool on) { workers_wanted.store(on); }

void WaitTurn(int& turns) {
  if (++turns % 64 == 0) {
    std::this_thread::yield();
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct HalftoneWorkers::Worker {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<uint32_t> started{0};  // jobs given
  std::atomic<bool> stop{false};
  std::atomic<Job> job{nullptr};
  std::atomic<void*> arg{nullptr};
};

HalftoneWorkers::HalftoneWorkers() {
  if (std::thread::hardware_concurrency() < 4) return;
  for (int i = 0; i < kMaxWorkers; ++i) {
    Worker* w = new Worker;
    try {
      w->thread = std::thread(Loop, w);
    } catch (const std::system_error&) {
      delete w;
      break;
    }
    workers_[count_++] = w;
  }
}

HalftoneWorkers::~HalftoneWorkers() {
  for (int i = 0; i < count_; ++i) {
    Worker* w = workers_[i];
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      w->stop.store(true);
    }
    w->wake.notify_one();
    w->thread.join();
    delete w;
  }
}

HalftoneWorkers* HalftoneWorkers::Acquire() {
  if (!workers_wanted.load()) return nullptr;
  static HalftoneWorkers pool;
  if (pool.count_ == 0) return nullptr;
  bool expected = false;
  if (!pool_taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) return nullptr;
  return &pool;
}

void HalftoneWorkers::Release() { pool_taken.store(false, std::memory_order_release); }

void HalftoneWorkers::Start(int i, Job job, void* arg) {
  Worker* w = workers_[i];
  w->job.store(job, std::memory_order_relaxed);
  w->arg.store(arg, std::memory_order_relaxed);
  w->started.fetch_add(1, std::memory_order_release);
  // Taking the lock orders this start against a worker about to sleep: it
  // either sees the new count or is already waiting for the signal.
  { std::lock_guard<std::mutex> lock(w->mutex); }
  w->wake.notify_one();
}

void HalftoneWorkers::Loop(Worker* w) {
  uint32_t seen = 0;
  for (;;) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    int turns = 0;
    while (w->started.load(std::memory_order_acquire) == seen && !w->stop.load(std::memory_order_relaxed)) {
      WaitTurn(turns);
      if (turns % 64 == 0 && std::chrono::steady_clock::now() > until) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->wake.wait(lock, [&] { return w->started.load(std::memory_order_acquire) != seen || w->stop.load(); });
      }
    }
    if (w->stop.load()) return;
    ++seen;
    w->job.load(std::memory_order_relaxed)(w->arg.load(std::memory_order_relaxed));
  }
}

}  // namespace mordavin
