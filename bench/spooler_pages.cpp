// What the spool manager's job controller adds to printing a page: each
// sample page (text, photo and mixed on A4 at 720 x 720 dpi, the photo page
// also on A3) printed to a file through the controller (job start, its
// worker threads, the sheet records and cursors, the replay worker; one
// controller for every job, as the program keeps one) beside
// the replay engine driven directly for the same page in the spool
// manager's order of calls, the two in turn in one process, each on a job
// spooled afresh (untimed). The counters give each side's median wall time
// and the median of the turns' ratios; a table of them follows the run. Pin the run to a
// processor with taskset.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "play_job.h"
#include "controller/replay_progress.h"
#include "sample_jobs.h"
#include "sample_printer.h"

// The engine reports progress through this program's ordinal 100, as it
// does to the spool manager's.
extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  return varnokel::HandReplayProgress(context, sheet, band, bytes);
}

namespace {

namespace fs = std::filesystem;

struct Page {
  const char* name;
  samplejob::JobKind kind;
  int paper;
  samplejob::SampleJob job;
};

struct Tree {
  std::string root;
  std::string error;
  std::vector<Page> pages;
};

std::string g_root;

Tree MakeTree() {
  Tree t;
  char templ[] = "/tmp/spoolerbench-XXXXXX";
  if (!mkdtemp(templ)) {
    t.error = "no temporary folder";
    return t;
  }
  t.root = g_root = templ;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
  fs::create_directories(t.root + "/c/WINDOWS/SYSTEM32");
  fs::create_directories(t.root + "/c/WINDOWS/TEMP");
  setenv("PLATFORM_WINDOWS_ROOT", t.root.c_str(), 1);
  if (!samplejob::WriteSamplePrinter({BENCH_SAMPLE_MODEL, BENCH_WIDE_MODEL}, BENCH_MODULE_DIR, &t.error)) return t;
  t.pages = {{"text_A4", samplejob::JobKind::kText, 9, {}},
             {"photo_A4", samplejob::JobKind::kPhoto, 9, {}},
             {"mixed_A4", samplejob::JobKind::kMixed, 9, {}},
             {"photo_A3", samplejob::JobKind::kPhoto, 8, {}}};
  for (Page& p : t.pages) {
    samplejob::JobOptions options;
    options.paper = p.paper;
    if (!samplejob::BuildSampleJob(p.kind, options, &p.job, &t.error)) {
      t.error = std::string(p.name) + ": " + t.error;
      return t;
    }
  }
  return t;
}

Tree& TheTree() {
  static Tree t = MakeTree();
  return t;
}

// Spools the page's job afresh (printing through the controller deletes
// its files) and answers its journal.
std::string Spool(const Page& page, std::string* error) {
  samplejob::WrittenJob written;
  if (!samplejob::WriteSampleJob(page.job, samplejob::kSpoolFolder, "0001", &written, error)) return std::string();
  return written.journal;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::map<std::string, double>& Ratios() {
  static std::map<std::string, double> r;
  return r;
}

void PrintRatios() {
  if (Ratios().empty()) return;
  std::printf("\ncontroller / engine alone (median of the turns):\n");
  for (const auto& [page, ratio] : Ratios()) std::printf("%-10s %8.3fx\n", page.c_str(), ratio);
}

void SpoolerBench(benchmark::State& state, size_t index) {
  Tree& t = TheTree();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  const Page& page = t.pages[index];
  const HMODULE host = GetModuleHandleA(nullptr);
  const std::string direct_out = t.root + "/direct.prn", controlled_out = t.root + "/controlled.prn";
  // One controller for every job of the page, as the spool manager keeps
  // one for all of its jobs.
  playjob::JobPrinter printer(host, samplejob::kPrinter, "FILE");
  if (!printer.ready()) {
    state.SkipWithError("no job controller");
    return;
  }
  auto run = [&](bool controlled, double* seconds) {
    std::string error;
    const std::string journal = Spool(page, &error);
    if (journal.empty()) return false;
    const auto start = std::chrono::steady_clock::now();
    bool ok;
    if (controlled) {
      playjob::PrintResult r;
      ok = printer.Print(playjob::PlayOptions{journal, controlled_out}, &r);
    } else {
      playjob::PlayResult r;
      ok = playjob::PlayDirect(host, playjob::PlayOptions{journal, direct_out}, &r);
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
  };
  double warm = 0;
  if (!run(false, &warm) || !run(true, &warm)) {
    state.SkipWithError("the page did not print");
    return;
  }
  std::vector<double> direct, controlled, ratios;
  int i = 0;
  for (auto _ : state) {
    // In turn, the side that goes first changing every time.
    double a = 0, b = 0;
    const bool controller_first = (i++ % 2) == 1;
    const bool ok = controller_first ? run(true, &b) && run(false, &a) : run(false, &a) && run(true, &b);
    if (!ok) {
      state.SkipWithError("the page did not print");
      return;
    }
    state.SetIterationTime(b);
    direct.push_back(a);
    controlled.push_back(b);
    ratios.push_back(b / a);
  }
  // Each turn's two runs share the machine's state of the moment: their
  // ratios are steadier than the ratio of the medians.
  const double ratio = Median(ratios);
  state.counters["direct_ms"] = 1000 * Median(direct);
  state.counters["controller_ms"] = 1000 * Median(controlled);
  state.counters["ratio"] = ratio;
  Ratios()[page.name] = ratio;
}

int Register() {
  const char* const names[] = {"text_A4", "photo_A4", "mixed_A4", "photo_A3"};
  for (size_t i = 0; i < std::size(names); ++i) {
    benchmark::RegisterBenchmark((std::string("Spooler/") + names[i]).c_str(),
                                 [i](benchmark::State& s) { SpoolerBench(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  Ratios();
  std::atexit(PrintRatios);
  return 0;
}
const int kRegistered = Register();

}  // namespace
