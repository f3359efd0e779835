// The answers the overlay fuzzer's stand-in of the print-properties library
// gives the replay engine: the options a page's overlays are built from.
// The fuzzer owns one record and names it in the environment; the module
// finds it there on every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline constexpr char kOverlayAnswersVariable[] = "OVERLAY_FUZZ_ANSWERS";

struct OverlayAnswers {
  static constexpr int kMostEntries = 128;
  static constexpr int kEntrySize = 244;
  int32_t band_type = 1;                 // option 0
  int32_t geometry[8] = {};              // option 2
  int32_t placement_count = 1;           // option 3
  int32_t placement_kind = 1;            // option 1000 for option 4
  uint8_t placements[kMostEntries * kEntrySize] = {};  // option 4
  int32_t watermark_on = 0;              // option 14
  uint8_t watermark[814] = {};           // option 15
};

inline OverlayAnswers* SharedOverlayAnswers() {
  const char* text = std::getenv(kOverlayAnswersVariable);
  if (!text) return nullptr;
  void* p = nullptr;
  if (std::sscanf(text, "%p", &p) != 1) return nullptr;
  return static_cast<OverlayAnswers*>(p);
}
