// The progress callback that the replay engine binds in the spool manager's
// own module (ordinal 100): its context is the job's progress sink.
#pragma once

#include "platform/win32.h"

namespace varnokel {

class ReplayProgressSink {
 public:
  virtual ~ReplayProgressSink() = default;
  // sheet = {sheets done, sheets in the call}; band = {band index, band
  // count}; bytes = printer data written for the page so far.
  virtual void OnReplayProgress(const int sheet[2], const int band[2], int bytes) = 0;
};

// 0 when the context is null; otherwise hands the values on and answers 1.
// It never asks the replay to stop: that goes through the job's control state.
int HandReplayProgress(void* context, const int* sheet, const int* band, int bytes);

}  // namespace varnokel

extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes);
