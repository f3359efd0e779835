// Whole pages: each sample job printed at 720 x 720 dpi on A4 (the photo
// page also on A3) by the playjob program through every built library, as
// its own process, so that the time and the peak resident memory are the
// page's alone. Beside it, where Ghostscript is installed, the same sheet
// written as PostScript and rendered to halftoned CMYK (bitcmyk, 720 dpi),
// in the same benchmark: the two in turn, each first once untimed (warm
// caches and memory), on the same processors.
//
// Two settings: one processor (both programs on the first processor of
// this process's affinity mask) and two (the first two; Ghostscript with
// two rendering threads and banding, so that it can use them). The
// counters give each program's median and the ratio replay / Ghostscript;
// a table of the ratios follows the run.
//
// The replay runs at each cap on the processor-specific forms that
// PAGE_BENCH_CAPS names (OV_CPU_FORMS in the replay's environment): a list
// such as "all,avx2", or "each" for every cap this processor runs that
// takes fewer forms than "all" takes; unset, the cap of this process's own
// OV_CPU_FORMS.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cpu_forms.h"
#include "page_postscript.h"
#include "sample_jobs.h"
#include "sample_printer.h"

namespace {

namespace fs = std::filesystem;

struct Page {
  std::string name;
  std::string journal;      // Windows path in the tree
  std::string postscript;   // host path
  std::string id;           // the job's files in the spool folder are ~OV<id>.*
};

struct Tree {
  std::string root;
  std::string spool;     // the spool folder, host path
  std::string pristine;  // a copy of its files as they were spooled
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
    Page p{w.name, written.journal, t.root + "/" + w.name + ".ps", name};
    std::ofstream(p.postscript, std::ios::binary) << pagebench::SheetPostScript(job, w.width_pt, w.height_pt,
                                                                                  3 * kMm, 3 * kMm);
    t.pages.push_back(p);
    if (const char* keep = std::getenv("PAGE_BENCH_KEEP"); keep && std::string(keep) == "1")
      std::fprintf(stderr, "%s: PLATFORM_WINDOWS_ROOT=%s %s/PlayJob '%s' %s/%s.prn\n", w.name, t.root.c_str(),
                   BENCH_MODULE_DIR, p.journal.c_str(), t.root.c_str(), w.name);
  }
  // Printing through the job controller deletes a job's files, as the spool
  // manager does; each run gets them back from this copy (on disk, so that
  // this process stays small: a child's peak counts what it was forked with).
  t.spool = t.root + "/c/WINDOWS/SPOOL/ORVIK";
  t.pristine = t.root + "/pristine";
  std::error_code ec;
  fs::copy(t.spool, t.pristine, fs::copy_options::recursive, ec);
  if (ec) t.error = "the spool folder could not be copied: " + ec.message();
  return t;
}

// Spools the page's job afresh from the copy.
bool Respool(const Tree& t, const Page& p) {
  const std::string prefix = "~OV" + p.id + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(t.pristine, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!fs::copy_file(entry.path(), t.spool + "/" + name, fs::copy_options::overwrite_existing, ec)) return false;
  }
  return !ec;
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

// The first `count` processors this process may run on, or none when it
// has fewer.
bool FirstProcessors(int count, cpu_set_t* set) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  CPU_ZERO(set);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
  int have = 0;
  for (int c = 0; c < CPU_SETSIZE && have < count; ++c) {
    if (CPU_ISSET(c, &mine)) CPU_SET(c, set), ++have;
  }
  return have == count;
}

// Runs a program as its own process on `cpus` (with OV_CPU_FORMS=`cap`
// where one is given); its wall time and peak resident set.
Run RunProcess(const std::vector<std::string>& args, const cpu_set_t& cpus, const char* cap = nullptr) {
  Run r;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(127);
    if (cap && setenv("OV_CPU_FORMS", cap, 1) != 0) _exit(127);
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

struct Setting {
  const char* name;
  int processors;
};
constexpr Setting kSettings[] = {{"one_processor", 1}, {"two_processors", 2}};
const char* const kPages[] = {"text_A4", "photo_A4", "mixed_A4", "photo_A3"};

// The caps the replay runs at (PAGE_BENCH_CAPS), by name.
std::vector<std::string> Caps() {
  using cpu_forms::Cap;
  std::vector<std::string> caps;
  const char* want = std::getenv("PAGE_BENCH_CAPS");
  if (!want || !*want) {
    caps.push_back(cpu_forms::CapName(cpu_forms::CapFromText(std::getenv("OV_CPU_FORMS"))));
    return caps;
  }
  if (std::string(want) == "each") {
    // "all", then each lower cap whose features this processor has and
    // which allows less than it has (a cap allowing all it has is "all").
    caps.push_back(cpu_forms::CapName(Cap::kAll));
    const cpu_forms::Features have = cpu_forms::ProcessorFeatures();
    for (Cap cap : {Cap::kAvx512, Cap::kAvx2, Cap::kSse2}) {
      const cpu_forms::Features allowed = cpu_forms::CapAllows(cap);
      if (have.Contains(allowed) && (have & allowed) != have) caps.push_back(cpu_forms::CapName(cap));
    }
    return caps;
  }
  std::string list = want;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, end - at);
    if (!name.empty()) caps.push_back(cpu_forms::CapName(cpu_forms::CapFromText(name.c_str())));
    at = end + 1;
  }
  return caps;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The ratios of the run, by page and setting, for the table at the end.
std::map<std::string, std::map<std::string, double>>& Ratios() {
  static std::map<std::string, std::map<std::string, double>> r;
  return r;
}

// Each page's printer data by cap (the job's time stamp cleared), as the
// cap's last run wrote it: every cap must print the same dots. Only a
// digest and the size are kept: the printing processes are forked from
// this one, and their peaks would count the bytes kept here.
struct PrintedDigest {
  uint64_t digest = 0;
  size_t size = 0;
  bool operator==(const PrintedDigest&) const = default;
};
std::map<std::string, std::map<std::string, PrintedDigest>>& PrintedData() {
  static std::map<std::string, std::map<std::string, PrintedDigest>> d;
  return d;
}

// The bytes of the printer data that say when the job started (hour,
// minute, second).
constexpr size_t kTimeStampFirst = 33, kTimeStampLast = 35;

void KeepPrintedData(const std::string& page, const std::string& cap, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  PrintedDigest d;
  d.digest = 1469598103934665603ull;  // FNV-1a
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    for (std::streamsize i = 0; i < got; ++i, ++d.size) {
      const bool stamp = d.size >= kTimeStampFirst && d.size <= kTimeStampLast;
      d.digest = (d.digest ^ (stamp ? 0u : static_cast<uint8_t>(buffer[i]))) * 1099511628211ull;
    }
  }
  PrintedData()[page][cap] = d;
}

void PrintSameData() {
  for (const auto& [page, by_cap] : PrintedData()) {
    if (by_cap.size() < 2) continue;
    const auto& [first_cap, first] = *by_cap.begin();
    std::string differing;
    for (const auto& [cap, d] : by_cap)
      if (!(d == first)) differing += " " + cap;
    if (differing.empty())
      std::printf("%-10s printer data the same at every cap (%zu bytes)\n", page.c_str(), first.size);
    else
      std::printf("%-10s printer data DIFFER from cap %s at:%s\n", page.c_str(), first_cap.c_str(),
                  differing.c_str());
  }
}

void PrintRatios() {
  PrintSameData();
  if (Ratios().empty()) return;
  std::vector<std::string> columns;
  for (const std::string& cap : Caps()) {
    for (const Setting& s : kSettings) columns.push_back(cap + " " + s.name);
  }
  std::printf("\nreplay / Ghostscript (medians), by cap (OV_CPU_FORMS) and processors:\n%-10s", "page");
  for (const std::string& c : columns) std::printf(" %20s", c.c_str());
  std::printf("\n");
  for (const char* page : kPages) {
    auto it = Ratios().find(page);
    if (it == Ratios().end()) continue;
    std::printf("%-10s", page);
    for (const std::string& c : columns) {
      auto r = it->second.find(c);
      if (r == it->second.end()) {
        std::printf(" %20s", "-");
      } else {
        std::printf(" %19.2fx", r->second);
      }
    }
    std::printf("\n");
  }
}

// One page in one setting: the replay and Ghostscript in turn, the replay's
// time the benchmark's (the job spooled afresh before each run, untimed).
void PageBench(benchmark::State& state, size_t page, const Setting& setting, const std::string& cap) {
  Tree& t = TheTree();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  cpu_set_t cpus;
  if (!FirstProcessors(setting.processors, &cpus)) {
    state.SkipWithError("this process has too few processors");
    return;
  }
  const Page& p = t.pages[page];
  const std::vector<std::string> replay = {std::string(BENCH_MODULE_DIR) + "/PlayJob", p.journal,
                                           t.root + "/" + p.name + ".prn"};
  std::vector<std::string> gs;
  if (!t.ghostscript.empty()) {
    gs = {t.ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bitcmyk", "-r720"};
    if (setting.processors > 1) {
      // Banding (a small buffer) so that the rendering threads have bands.
      gs.push_back("-dNumRenderingThreads=" + std::to_string(setting.processors));
      gs.push_back("-dMaxBitmap=0");
      gs.push_back("-dBufferSpace=16000000");
    }
    gs.push_back("-sOutputFile=" + t.root + "/" + p.name + ".cmyk");
    gs.push_back(p.postscript);
  }
  // Warm up both.
  if (!Respool(t, p) || !RunProcess(replay, cpus, cap.c_str()).ok || (!gs.empty() && !RunProcess(gs, cpus).ok)) {
    state.SkipWithError("the page did not print");
    return;
  }
  std::vector<double> replay_s, gs_s;
  double peak = 0, gs_peak = 0;
  for (auto _ : state) {
    if (!Respool(t, p)) {
      state.SkipWithError("the job could not be spooled again");
      return;
    }
    const Run r = RunProcess(replay, cpus, cap.c_str());
    Run g;
    if (!gs.empty()) g = RunProcess(gs, cpus);
    if (!r.ok || (!gs.empty() && !g.ok)) {
      state.SkipWithError("the page did not print");
      return;
    }
    state.SetIterationTime(r.seconds);
    replay_s.push_back(r.seconds);
    peak = std::max(peak, r.peak_mib);
    if (!gs.empty()) {
      gs_s.push_back(g.seconds);
      gs_peak = std::max(gs_peak, g.peak_mib);
    }
  }
  KeepPrintedData(p.name, cap, replay.back());
  state.counters["peak_MiB"] = peak;
  state.counters["replay_ms"] = 1000 * Median(replay_s);
  if (!gs.empty()) {
    state.counters["gs_ms"] = 1000 * Median(gs_s);
    state.counters["gs_peak_MiB"] = gs_peak;
    const double ratio = Median(replay_s) / Median(gs_s);
    state.counters["ratio"] = ratio;
    Ratios()[kPages[page]][cap + " " + setting.name] = ratio;
  }
}

int Register() {
  const bool gs = !FindGhostscript().empty();
  for (const std::string& cap : Caps()) {
    for (const Setting& setting : kSettings) {
      for (size_t i = 0; i < std::size(kPages); ++i) {
        benchmark::RegisterBenchmark((std::string("Page/") + cap + "/" + setting.name + "/" + kPages[i]).c_str(),
                                     [i, &setting, cap](benchmark::State& s) { PageBench(s, i, setting, cap); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
      }
    }
  }
  if (!gs) std::fprintf(stderr, "page benchmark: Ghostscript is not installed; no comparison\n");
  // The table is made before the handler that prints it is registered, so
  // that it is still there when the handler runs.
  Ratios();
  PrintedData();
  std::atexit(PrintRatios);
  return 0;
}
const int kRegistered = Register();

}  // namespace
