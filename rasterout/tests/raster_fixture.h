// A Windows tree with the built modules of a real page: Brostain, the colour
// library, the stand-in raster engine and the sample model's resource module;
// the exports bound by ordinal as the replay engine binds them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brostain.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "printer_data.h"
#include "records/setup_records.h"
#include "support.h"

namespace brostain::testing {

#ifdef _WIN32
inline std::string ModuleFile(const char* name) { return std::string(name) + ".dll"; }
#else
inline std::string ModuleFile(const char* name) { return std::string(name) + ".so"; }
#endif

template <class Fn>
Fn Bound(HMODULE m, int ordinal) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

// A colour page of six inks at 720 x 720 dpi, one bit per dot, on plain
// paper (mode 2 of the sample model), `width` x `height` pixels.
inline JobRecord ColourJobRecord(int width, int height) {
  JobRecord j{};
  j.version = 1;
  j.pixel_kind = 2;
  j.print_kind = 3;
  j.resolution_x = j.resolution_y = 720;
  j.output_resolution_x = j.output_resolution_y = 720;
  j.paper_width = width, j.paper_height = height;
  j.printable_width = j.printable_width2 = width;
  j.printable_height = j.printable_height_full = height;
  j.media_code = 0;
  j.bits_per_dot = 1;
  j.copies = 1;
  j.paper_source = 7;
  j.paper_id = 9;
  j.config_value = -1;
  return j;
}

inline PageRecord ColourPageRecord() {
  PageRecord p{};
  p.version = 1;
  p.colour_mode = 4;   // the six-ink photo table
  p.halftone_kind = 1;
  return p;
}

// A band of 24-bit B,G,R pixels, rows padded to 4 bytes, white.
struct Band {
  int width, height, stride;
  std::vector<uint8_t> bits;
  Band(int w, int h) : width(w), height(h), stride((3 * w + 3) & ~3), bits(static_cast<size_t>(stride) * h, 0xFF) {}
  void Fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = bits.data() + static_cast<size_t>(y) * stride + 3 * x;
        p[0] = b, p[1] = g, p[2] = r;
      }
    }
  }
  BandPlane Plane() { return BandPlane{stride, bits.data()}; }
};

class RasterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* m : {"Brostain", "Mordavin", "OV650RE", "OV650RAS", "TestEngineNo509"}) {
      root_.InstallModule(ModuleFile(m));
    }
    module_ = LoadLibraryA("BROSTAIN.DLL");
    ASSERT_NE(module_, nullptr);
    init_job = Bound<InitJobFn>(module_, 10);
    init_page = Bound<InitPageFn>(module_, 11);
    band_out = Bound<BandOutFn>(module_, 12);
    terminate_page = Bound<TerminatePageFn>(module_, 13);
    destroy_job = Bound<DestroyJobFn>(module_, 14);
    reset_job = Bound<ResetJobFn>(module_, 15);
    terminate_page_ex = Bound<TerminatePageExFn>(module_, 16);
    ASSERT_TRUE(init_job && init_page && band_out && terminate_page && destroy_job && reset_job &&
                terminate_page_ex);
    engine_ = LoadLibraryA("OV650RE.DLL");
    ASSERT_NE(engine_, nullptr);
    fail_at_ = reinterpret_cast<void (*)(int, int)>(
        reinterpret_cast<void (*)()>(GetProcAddress(engine_, "RasterEngineFailAt")));
    ASSERT_NE(fail_at_, nullptr);
    fail_at_(0, 0);
    set_ = LibrarySet{"MORDAVIN.DLL", "OV650RE.DLL", names_, 1, &Capture::Callback, &cap_};
  }
  void TearDown() override {
    if (fail_at_) fail_at_(0, 0);
    if (engine_) FreeLibrary(engine_);
    if (module_) FreeLibrary(module_);
  }

  // The bytes so far, unframed when the job frames them. A stream that must
  // be refused names the end of its error in `refused`; the pages read up to
  // the error come back all the same.
  rasterdecode::DecodedStream Decode(bool framed = false, const std::string& refused = {}) {
    rasterdecode::DecodedStream d;
    std::string error;
    std::vector<uint8_t> data = cap_.All();
    if (framed) {
      std::vector<uint8_t> raw;
      EXPECT_TRUE(rasterdecode::Unframe(cap_.All(), &raw, &d.controls, &error)) << error;
      data = raw;
    }
    const bool decoded = rasterdecode::DecodePrinterData(data, &d, &error);
    if (refused.empty()) {
      EXPECT_TRUE(decoded) << error;
    } else {
      EXPECT_FALSE(decoded);
      EXPECT_TRUE(error.size() >= refused.size() && error.compare(error.size() - refused.size(), refused.size(), refused) == 0)
          << error;
    }
    return d;
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr, engine_ = nullptr;
  void (*fail_at_)(int, int) = nullptr;
  InitJobFn init_job = nullptr;
  InitPageFn init_page = nullptr;
  BandOutFn band_out = nullptr;
  TerminatePageFn terminate_page = nullptr;
  DestroyJobFn destroy_job = nullptr;
  ResetJobFn reset_job = nullptr;
  TerminatePageExFn terminate_page_ex = nullptr;
  const char* names_[1] = {"OV650RAS.DLL"};
  Capture cap_;
  LibrarySet set_{};
};

}  // namespace brostain::testing
