// The replay engine's progress reports: its sheet and band positions become
// the pages done (output to a file) or the drawn tiles and the per-band byte
// table of the current sheet (own output, for the output side's progress).
#include "controller/job_controller.h"

namespace varnokel {

void JobController::OnReplayProgress(const int sheet[2], const int band[2], int bytes) {
  Lock hold(&lock_);
  // A preview's drawings report to the preview's own context.
  if (flags_ & kJobPreviewFirst) return;
  // The engine's last call for a sheet.
  if (sheet[0] == sheet[1]) return;
  for (int32_t i = progress_pair_[0]; i < sheet[0]; ++i) ReplayPageFinished();
  if (!job_.own_output || sheet[0] == 0) {
    if (job_.own_output) {
      if (SheetRecord* r = ReplayRecordHeld()) r->RecordBandProgress(band, static_cast<uint32_t>(bytes));
    } else {
      estimator_.SetBandCount(band[1]);
      estimator_.SetBandIndex(band[0]);
    }
  }
  progress_pair_[0] = sheet[0];
  progress_pair_[1] = sheet[1];
}

void JobController::ResetReplayProgress() {
  Lock hold(&lock_);
  progress_pair_[0] = progress_pair_[1] = 0;
}

void JobController::CountLastDrawing() {
  Lock hold(&lock_);
  for (int32_t i = progress_pair_[0]; i < progress_pair_[1]; ++i) ReplayPageFinished();
  progress_pair_[0] = progress_pair_[1];
}

void JobController::ReplayPageFinished() {
  Lock hold(&lock_);
  if (job_.own_output) {
    if (SheetRecord* r = ReplayRecordHeld()) r->MarkTileDrawn(replay_.tile);
    return;
  }
  ++replay_.drawn;
  ++pages_done_;
  estimator_.SetBandIndex(0);
  estimator_.SetBandCount(1000);
  estimator_.SetPagesDone(pages_done_);
}

}  // namespace varnokel
