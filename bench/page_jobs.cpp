// Whole pages: each sample job printed at 720 x 720 dpi on A4 (the photo
// page also on A3) by the playjob program through every built library, as
// its own process, so that the time and the peak resident memory are the
// page's alone. Beside it, where Ghostscript is installed, the same sheet
// written as PostScript and rendered to halftoned CMYK (bitcmyk, 720 dpi).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "page_postscript.h"
#include "sample_jobs.h"
#include "sample_printer.h"

namespace {

namespace fs = std::filesystem;

struct Page {
  std::string name;
  std::string journal;      // Windows path in the tree
  std::string postscript;   // host path
};

struct Tree {
  std::string root;
  std::vector<Page> pages;
  std::string error;
  std::string ghostscript;  // the interpreter's path, empty when not installed
};

std::string FindGhostscript() {
  for (const char* p : {"/usr/bin/gs", "/usr/local/bin/gs"})
    if (access(p, X_OK) == 0) return p;
  return std::string();
}

std::string g_root;  // removed at exit

// A4 and A3 in points, and the printable area's offset (3 mm margins).
constexpr double kMm = 72.0 / 25.4;

Tree MakeTree() {
  Tree t;
  char templ[] = "/tmp/pagebench-XXXXXX";
  if (!mkdtemp(templ)) {
    t.error = "no temporary folder";
    return t;
  }
  t.root = templ;
  g_root = t.root;
  // PAGE_BENCH_KEEP=1 leaves the tree, and says how to print each page by
  // hand (for a profiler run on the printing process alone).
  if (const char* keep = std::getenv("PAGE_BENCH_KEEP"); !keep || std::string(keep) != "1") {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(g_root, ec);
    });
  }
  fs::create_directories(t.root + "/c/WINDOWS/SYSTEM32");
  fs::create_directories(t.root + "/c/WINDOWS/TEMP");
  setenv("PLATFORM_WINDOWS_ROOT", t.root.c_str(), 1);
  if (!samplejob::WriteSamplePrinter({BENCH_SAMPLE_MODEL, BENCH_WIDE_MODEL}, BENCH_MODULE_DIR, &t.error)) return t;
  t.ghostscript = FindGhostscript();
  struct Want {
    const char* name;
    samplejob::JobKind kind;
    int paper;
    double width_pt, height_pt;
  } wants[] = {
      {"text_A4", samplejob::JobKind::kText, 9, 210 * kMm, 297 * kMm},
      {"photo_A4", samplejob::JobKind::kPhoto, 9, 210 * kMm, 297 * kMm},
      {"mixed_A4", samplejob::JobKind::kMixed, 9, 210 * kMm, 297 * kMm},
      {"photo_A3", samplejob::JobKind::kPhoto, 8, 297 * kMm, 420 * kMm},
  };
  int id = 1;
  for (const Want& w : wants) {
    samplejob::JobOptions options;
    options.paper = w.paper;
    samplejob::SampleJob job;
    samplejob::WrittenJob written;
    char name[16];
    std::snprintf(name, sizeof(name), "%04d", id++);
    if (!samplejob::BuildSampleJob(w.kind, options, &job, &t.error) ||
        !samplejob::WriteSampleJob(job, samplejob::kSpoolFolder, name, &written, &t.error)) {
      t.error = std::string(w.name) + ": " + t.error;
      return t;
    }
    Page p{w.name, written.journal, t.root + "/" + w.name + ".ps"};
    std::ofstream(p.postscript, std::ios::binary) << pagebench::SheetPostScript(job, w.width_pt, w.height_pt,
                                                                                  3 * kMm, 3 * kMm);
    t.pages.push_back(p);
    if (const char* keep = std::getenv("PAGE_BENCH_KEEP"); keep && std::string(keep) == "1")
      std::fprintf(stderr, "%s: PLATFORM_WINDOWS_ROOT=%s %s/PlayJob '%s' %s/%s.prn\n", w.name, t.root.c_str(),
                   BENCH_MODULE_DIR, p.journal.c_str(), t.root.c_str(), w.name);
  }
  return t;
}

Tree& TheTree() {
  static Tree t = MakeTree();
  return t;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  double peak_mib = 0;
};

// Runs a program as its own process; its wall time and peak resident set.
Run RunProcess(const std::vector<std::string>& args) {
  Run r;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_mib = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

void Report(benchmark::State& state, const std::vector<std::string>& args) {
  double peak = 0;
  for (auto _ : state) {
    const Run r = RunProcess(args);
    if (!r.ok) {
      state.SkipWithError("the page did not print");
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peak_mib);
  }
  state.counters["peak_MiB"] = peak;
}

void Replay(benchmark::State& state, size_t page) {
  Tree& t = TheTree();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  const Page& p = t.pages[page];
  Report(state, {std::string(BENCH_MODULE_DIR) + "/PlayJob", p.journal, t.root + "/" + p.name + ".prn"});
}

void Ghostscript(benchmark::State& state, size_t page) {
  Tree& t = TheTree();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  const Page& p = t.pages[page];
  Report(state, {t.ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bitcmyk", "-r720",
                 "-sOutputFile=" + t.root + "/" + p.name + ".cmyk", p.postscript});
}

const char* const kPages[] = {"text_A4", "photo_A4", "mixed_A4", "photo_A3"};

int Register() {
  const bool gs = !FindGhostscript().empty();
  for (size_t i = 0; i < std::size(kPages); ++i) {
    benchmark::RegisterBenchmark((std::string("Page/replay/") + kPages[i]).c_str(),
                                 [i](benchmark::State& s) { Replay(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    if (gs)
      benchmark::RegisterBenchmark((std::string("Page/ghostscript/") + kPages[i]).c_str(),
                                   [i](benchmark::State& s) { Ghostscript(s, i); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
  }
  if (!gs) std::fprintf(stderr, "page benchmark: Ghostscript is not installed; no comparison\n");
  return 0;
}
const int kRegistered = Register();

}  // namespace
