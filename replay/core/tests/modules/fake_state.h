// State shared between a test and the stand-in modules it makes the replay
// engine load. The test owns one FakeState and names it in the environment;
// the modules find it there on every call, so it outlives their unloads and
// lets the test count loads and make calls fail.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "records/raster_job.h"

inline constexpr char kFakeStateVariable[] = "TESSARIL_TEST_FAKE_STATE";

struct FakeModuleCounts {
  int loads = 0;
  int frees = 0;
  char last_loaded[64] = {};
};

struct FakeQuillent {
  FakeModuleCounts counts;
  int option_calls = 0;
  // Option 3
  int32_t placement_count = 1;
  bool fail_placement_count = false;
  // Option 1000 for option 4
  int32_t placement_kind = 1;
  bool fail_capability = false;
  // Option 28
  int32_t raster_choice = 0;
  bool fail_raster_choice = false;
  // What option 4 was asked with
  int last_kind = 0;
  int last_size = 0;
  // Structures
  int create_calls = 0, get_calls = 0, destroy_calls = 0;
  bool fail_create = false, fail_get = false, fail_destroy = false;
  int last_struct_kind = -1;
  // The options of a sheet's set-up, answered only when asked to: band type
  // (0), page geometry (2, eight words), flip code (17), quarter turn (22);
  // correction (12) and watermark (14) off unless `page` serves them.
  bool serve_sheet = false;
  int32_t band_type = 1;
  int32_t geometry[8] = {360, 360, 1000, 400, 0, 0, 0, 0};
  bool fail_geometry = false;
  int32_t flip = 0;
  int32_t quarter_turn = 0;
  // Option 4 from these words (21 per entry) instead of the numbered ones.
  bool own_placements = false;
  int32_t placements[8][21] = {};
  // Options the page sources read before a sheet; not served unless set.
  struct PageOptions {
    bool served = false;
    int32_t correction_on = 0;                // 12
    int32_t photo[9] = {};                    // 13, kind 2
    int photo_size = 36;                      // what option 13 reports
    int32_t geometry[8] = {360, 360, 0, 0};  // 2: resolutions, printable size
    int32_t band_type = 1;                    // 0
    int32_t watermark_on = 0;                 // 14
    uint8_t watermark[814] = {};              // 15
    bool own_placements = false;              // 4: entries from `placements`
    uint8_t placements[2 * 244] = {};
    int calls_12 = 0, calls_13 = 0;
  } page;
};

struct FakeBrostain {
  FakeModuleCounts counts;
  int init_job_calls = 0, init_page_calls = 0, band_out_calls = 0, terminate_calls = 0, destroy_calls = 0,
      reset_calls = 0;
  int result = 0;  // what every call returns
  // Copied from the last InitJob's LibrarySet
  char colour[64] = {};
  char engine[64] = {};
  int resource_count = -1;
  bool resources_null = false;
  char resources[4][64] = {};
  // Bytes InitJob sends through the spool-out callback, and its answer.
  const char* send = nullptr;
  int callback_result = -1;
  PageEndRecord last_end{};
  // Results of single calls (when `result` is 0).
  int init_page_result = 0, band_out_result = 0, terminate_result = 0, destroy_result = 0, reset_result = 0;
  // Bytes InitPage and each BandOut send through the callback.
  const char* page_send = nullptr;
  const char* band_send = nullptr;
  // Every BandOut of the job, in order.
  struct BandCall {
    RECT inked;
    RECT band;
    int32_t stride1;
    bool bits1;
    bool plane2;
    int32_t stride2;
  };
  BandCall band_calls[64] = {};
  int band_logged = 0;
  PageEndRecord ends[16] = {};
  int ends_logged = 0;
  // Called in every BandOut, before it answers (the call's index from 0).
  void (*on_band_out)(void* arg, int call) = nullptr;
  void* on_band_out_arg = nullptr;
};

struct FakeProgress {
  int calls = 0;
  void* context = nullptr;
  int sheet[2] = {};
  int band[2] = {};
  int bytes = 0;
  int result = 1;
  struct Call {
    int sheet[2];
    int band[2];
    int bytes;
  };
  Call log[128] = {};
  int logged = 0;
};

struct FakeState {
  FakeQuillent quillent;
  FakeBrostain brostain;
  FakeProgress progress;
  FakeModuleCounts data_library;
};

// The test's state, or null when no test set one.
inline FakeState* SharedFakeState() {
  const char* text = std::getenv(kFakeStateVariable);
  if (!text) return nullptr;
  void* p = nullptr;
  if (std::sscanf(text, "%p", &p) != 1) return nullptr;
  return static_cast<FakeState*>(p);
}

inline void NoteLoaded(FakeModuleCounts& counts, const char* name) {
  ++counts.loads;
  std::strncpy(counts.last_loaded, name, sizeof(counts.last_loaded) - 1);
}

// The entry point of a stand-in that counts its loads and its frees.
inline void NoteEntry(FakeModuleCounts& counts, DWORD reason, const char* name) {
  if (reason == DLL_PROCESS_ATTACH) NoteLoaded(counts, name);
  if (reason == DLL_PROCESS_DETACH) ++counts.frees;
}
