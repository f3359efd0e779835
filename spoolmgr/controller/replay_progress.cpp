/*
 * Forwards one progress report to the sink passed as context, substituting a zero pair for a null
 * array.
 */
#include "controller/replay_progress.h"

namespace varnokel {

int HandReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  if (!context) return 0;
  static const int kNone[2] = {0, 0};
  static_cast<ReplayProgressSink*>(context)->OnReplayProgress(sheet ? sheet : kNone, band ? band : kNone, bytes);
  return 1;
}

}  // namespace varnokel
