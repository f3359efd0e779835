// The rework of a freshly parsed LUT, as an ordered list of steps. Each step
// is a function over the object's table, testable alone; the order lives in
// kRebuildSteps only.
#pragma once

#include <cstdint>

#include "colour_matcher.h"

namespace mordavin {

struct RebuildStep {
  const char* name;
  bool (*applies)(const ColourMatcher& cm);
  int32_t (*run)(ColourMatcher& cm);
};

// Black channel of the grey axis from the density model (after the parse).
int32_t FixBlackAfterParse(ColourMatcher& cm);
// Re-sample through the resource's grid colour adjustments (colour kind 2).
int32_t ResampleGridAdjustment(ColourMatcher& cm);
// Re-sample through the page's colour adjustment; keeps the black and white corners.
int32_t ResampleColourAdjustment(ColourMatcher& cm);
// Every table byte through the density correction.
int32_t CorrectTableDensity(ColourMatcher& cm);
// The 256-entry black curve of the LutRecord.
int32_t BuildBlackCurve(ColourMatcher& cm);

// One node's input colour through the grid adjustments (complement steps).
void AdjustGridColour(const ColourMatcher& cm, uint8_t rgb[3]);

extern const RebuildStep kRebuildSteps[5];

// Runs the steps that apply, in order; stops at the first failure and names
// the step in *failed_step.
int32_t RunRebuildSteps(ColourMatcher& cm, const char** failed_step);

}  // namespace mordavin
