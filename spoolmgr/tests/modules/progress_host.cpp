// The tests' stand-in for the program that drives the replay engine: a
// module whose ordinal 100 is the progress callback, as the spool manager's
// own export is, handing each report to its context's sink.
#include "controller/replay_progress.h"

extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  return varnokel::HandReplayProgress(context, sheet, band, bytes);
}
