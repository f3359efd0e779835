// BandOut over an A4 page at 720 x 720 dpi of photo-like pixels (noisy
// gradients), six inks, one bit per dot: band conversion, colour matching and
// halftoning together, through the built modules (Brostain, Mordavin, the
// stand-in engine, the sample model's resources) in a Windows tree of its
// own. Beside it, in the same run, the colour library's halftone calls alone
// over the same lines, and its colour matcher (the LUT interpolator) alone.
// "Mpx/s" counts page pixels; BM_PipelineOverhead reports in "overhead_pct"
// how much BandOut adds to the halftone calls alone, both timed in the same
// iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "brostain.h"
#include "colour_page.h"
#include "colour_matcher.h"
#include "halftone_object.h"
#include "interpolate.h"
#include "platform/win32.h"
#include "records/setup_records.h"
#include "sample_model.h"

namespace {

namespace fs = std::filesystem;

// Drives one synthetic page through the printing exports and through the colour library directly,
// so that the timings can be set side by side. PrintPage runs a whole job on the function table
// from TheExports, while HalftonePage and the colour matching loop read the same Pixels buffer
// line by line. The pixels, the module tree and the function table are built on first use and kept
// for the process; the benchmarks ask for them ahead of their timed loops, so this set-up stays
// out of the figures.
constexpr int kWidth = 5953;   // 210 mm at 720 dpi
constexpr int kHeight = 8419;  // 297 mm
constexpr int kBandRows = 128;
// Rows are padded to a multiple of four bytes: 3 * 5953 = 17859 becomes 17860, one spare byte a
// row.
constexpr int kStride = (3 * kWidth + 3) & ~3;

// The page's B,G,R pixels, made once.
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    // About 150 MB; the padding byte of each row keeps the 0xFF fill.
    std::vector<uint8_t> p(static_cast<size_t>(kStride) * kHeight, 0xFF);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-24, 24);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = p.data() + static_cast<size_t>(y) * kStride;
      for (int x = 0; x < kWidth; ++x) {
        const int base[3] = {(x + y) * 255 / (kWidth + kHeight), y * 255 / kHeight, x * 255 / kWidth};
        // Noise can carry a value out of the byte range, and the clamp stops the cast from
        // wrapping: 250 + 20 gives 255, not 14.
        for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
      }
    }
    return p;
  }();
  return pixels;
}

// Output sink handed over in PrintPage's LibrarySet: it drops the bytes and returns 1, so no file
// writing enters the timing.
int WINAPI TakeAll(void*, const void*, DWORD) { return 1; }

// A Windows tree below a temporary folder with the built modules in its
// system directory; made once for the process.
bool MakeTree() {
  static const bool ok = [] {
    std::error_code ec;
    // The process id keeps the trees of concurrent runs apart.
    const fs::path root = fs::temp_directory_path() / ("bench_bandout_" + std::to_string(getpid()));
    const fs::path system = root / "c" / "WINDOWS" / "SYSTEM32";
    fs::create_directories(system, ec);
    fs::create_directories(root / "c" / "WINDOWS" / "TEMP", ec);
    for (const char* m : {"Brostain", "Mordavin", "OV650RE", "OV650RAS"}) {
      fs::copy_file(fs::path(BENCH_MODULE_DIR) / (std::string(m) + ".so"), system / (std::string(m) + ".so"),
                    fs::copy_options::overwrite_existing, ec);
      // Errors from creating the system directory surface here, since a copy into a missing
      // directory fails.
      if (ec) return false;
    }
    // Set before returning, because TheExports calls LoadLibraryA straight after MakeTree.
    setenv("PLATFORM_WINDOWS_ROOT", root.c_str(), 1);
    return true;
  }();
  return ok;
}

struct Exports {
  InitJobFn init_job;
  InitPageFn init_page;
  BandOutFn band_out;
  TerminatePageExFn terminate;
  DestroyJobFn destroy;
};

// Looks an export up by ordinal and casts it to Fn. The compiler cannot check the pairing, so each
// ordinal must be matched by hand to the right function type.
template <class Fn>
Fn Bound(HMODULE m, int ordinal) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

const Exports* TheExports() {
  static const Exports* e = []() -> const Exports* {
    if (!MakeTree()) return nullptr;
    HMODULE m = LoadLibraryA("BROSTAIN.DLL");
    if (!m) return nullptr;
    // The initialisers follow the field order of Exports, not the ordinals: 16 (terminate) comes
    // before 14 (destroy).
    static Exports x{Bound<InitJobFn>(m, 10), Bound<InitPageFn>(m, 11), Bound<BandOutFn>(m, 12),
                     Bound<TerminatePageExFn>(m, 16), Bound<DestroyJobFn>(m, 14)};
    return &x;
  }();
  return e;
}

// One page through the exports; false on any failure.
bool PrintPage(const Exports& x, std::vector<uint8_t>& band) {
  JobRecord j{};
  j.version = 1, j.pixel_kind = 2, j.print_kind = 3;
  j.resolution_x = j.resolution_y = j.output_resolution_x = j.output_resolution_y = 720;
  j.paper_width = kWidth, j.paper_height = kHeight;
  j.printable_width = j.printable_width2 = kWidth;
  j.printable_height = j.printable_height_full = kHeight;
  j.bits_per_dot = 1, j.copies = 1, j.paper_source = 7, j.paper_id = 9, j.config_value = -1;
  const char* names[] = {"OV650RAS.DLL"};
  const LibrarySet set{"MORDAVIN.DLL", "OV650RE.DLL", names, 1, &TakeAll, nullptr};
  PageRecord p{};
  p.version = 1, p.colour_mode = 4, p.halftone_kind = 1;
  RasterJob* job = nullptr;
  if (x.init_job(&job, &j, &set) != 0) return false;
  // From here the job exists, so a failure only clears ok and control still runs down to terminate
  // and destroy.
  bool ok = x.init_page(job, &p) == 0;
  const std::vector<uint8_t>& pixels = Pixels();
  for (int top = 0; ok && top < kHeight; top += kBandRows) {
    const int rows = std::min(kBandRows, kHeight - top);
    // BandOut gets a writable copy, which leaves the shared page untouched for the next run. The
    // copying counts towards the pipeline's time. The last band is short: 65 bands cover 8320
    // rows, leaving 99.
    std::copy_n(pixels.begin() + static_cast<long>(top) * kStride, static_cast<size_t>(rows) * kStride, band.begin());
    BandPlane plane{kStride, band.data()};
    // The inked rectangle is relative to the band, the other one to the page.
    const RECT inked{0, 0, kWidth, rows}, r{0, top, kWidth, top + rows};
    ok = x.band_out(job, &inked, &plane, nullptr, &r, 0) == 0;
  }
  const PageEndRecord end{1, 0};
  // The call stands before "&& ok" so that it is made even after a failed band; destroy below does
  // the same.
  ok = x.terminate(job, &end) == 0 && ok;
  return x.destroy(job) == 0 && ok;
}

// The colour library's own objects for the same page, staged from the
// sample model's resources.
struct ColourPage : colour_bench::SamplePage {
  // These arguments must agree with the JobRecord in PrintPage (print kind 3, 720 dpi, one bit),
  // or the two timings compare different work. The width is rounded up to whole bytes of dots,
  // 5953 to 5960.
  ColourPage() : SamplePage(3, 720, 720, 1, (kWidth + 7) & ~7, 0) {}
};

bool HalftonePage(ColourPage& page) {
  const int bpl = (kWidth + 7) / 8;
  std::vector<uint8_t> dots(static_cast<size_t>(bpl) * 6 * 2);
  const std::vector<uint8_t>& pixels = Pixels();
  // Lines go in pairs, so the odd last line of the 8419 is left out.
  for (int y = 0; y + 1 < kHeight; y += 2) {
    const uint8_t* in[4] = {pixels.data() + static_cast<size_t>(y) * kStride,
                            pixels.data() + static_cast<size_t>(y + 1) * kStride, nullptr, nullptr};
    uint8_t* out[2] = {dots.data(), dots.data() + bpl};
    // The two lines alternate within each ink, so the step between inks is 2 * bpl: with 745 bytes
    // a line, six inks fill the 8940-byte buffer exactly.
    const mordavin::HalftoneLines lines{in, out, 2 * bpl, 0, kWidth, 0, 2, y, 0};
    if (mordavin::HalftoneObjectLines(page.h, lines) != 0) return false;
  }
  benchmark::DoNotOptimize(dots.data());
  return true;
}

void Report(benchmark::State& state) {
  // One iteration is about 50.1 Mpx; kIsRate divides the total by the run's time.
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_BandOut(benchmark::State& state) {
  const Exports* x = TheExports();
  if (!x) {
    state.SkipWithError("the modules cannot be loaded");
    return;
  }
  std::vector<uint8_t> band(static_cast<size_t>(kStride) * kBandRows);
  Pixels();
  for (auto _ : state) {
    if (!PrintPage(*x, band)) {
      state.SkipWithError("the page failed");
      return;
    }
  }
  Report(state);
}

void BM_HalftoneAlone(benchmark::State& state) {
  ColourPage page;
  if (!page.ok) {
    state.SkipWithError("no halftone object");
    return;
  }
  Pixels();
  for (auto _ : state) {
    if (!HalftonePage(page)) {
      state.SkipWithError("halftoning failed");
      return;
    }
  }
  Report(state);
}

void BM_ColourMatchAlone(benchmark::State& state) {
  ColourPage page;
  if (!page.ok) {
    state.SkipWithError("no colour matcher");
    return;
  }
  const mordavin::FastInterpolatorPtr interpolate = mordavin::MakeFastInterpolator(mordavin::ViewOf(*page.cm->lut));
  if (!interpolate) {
    state.SkipWithError("no interpolator");
    return;
  }
  // Three bytes a pixel, with red at byte 2, green at 1 and blue at 0, to suit the B,G,R page.
  const mordavin::ChannelOrder bgr{3, 2, 1, 0};
  // Holds a single line, which each call overwrites.
  std::vector<uint8_t> inks(static_cast<size_t>(kWidth) * page.cm->lut->channels);
  const std::vector<uint8_t>& pixels = Pixels();
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      interpolate->Run(bgr, kWidth, pixels.data() + static_cast<size_t>(y) * kStride, inks.data());
    }
    benchmark::DoNotOptimize(inks.data());
  }
  Report(state);
}

void BM_PipelineOverhead(benchmark::State& state) {
  const Exports* x = TheExports();
  ColourPage page;
  if (!x || !page.ok) {
    state.SkipWithError("the modules cannot be loaded");
    return;
  }
  std::vector<uint8_t> band(static_cast<size_t>(kStride) * kBandRows);
  Pixels();
  double pipeline = 0, alone = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool a = PrintPage(*x, band);
    const auto t1 = std::chrono::steady_clock::now();
    const bool b = HalftonePage(page);
    const auto t2 = std::chrono::steady_clock::now();
    if (!a || !b) {
      state.SkipWithError("a page failed");
      return;
    }
    pipeline += std::chrono::duration<double>(t1 - t0).count();
    alone += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of sums over all iterations: 1.5 s against 1.2 s gives 25.
  state.counters["overhead_pct"] = 100.0 * (pipeline - alone) / alone;
}

BENCHMARK(BM_BandOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourMatchAlone)->Unit(benchmark::kMillisecond);
// The count is fixed because each iteration already runs the page twice, once each way.
BENCHMARK(BM_PipelineOverhead)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
