// What the replay worker asks of the job beyond its cursor: a view over the
// controller's state, made where it is needed. The cursor itself (the sheet
// and page steps, the page sources, the blank end sheet), the progress
// handler and the workers' common operations (StopJob, IsStopping, the
// pause point, the names) are the controller's own.
#pragma once

#include <cstdint>
#include <functional>

#include "controller/job_controller.h"

namespace varnokel {

class ReplaySide {
 public:
  explicit ReplaySide(JobController& controller) : c_(controller) {}

  HREPLAYJOB GetReplayJob();
  // The current sheet's property block with the sheet-property options set
  // (own output, monochrome, watermark); owned by the sheet's record; null
  // when it cannot be made.
  HGLOBAL SheetPropertyBlock();
  // The document information for the current sheet's document, built in
  // `buffer` (aligned for the record; its texts follow it): with a null
  // buffer 1 and the size; with a buffer of at least *size bytes 1; else 0.
  int DocumentInformation(void* buffer, uint32_t* size);
  // Before the first sheet: raises the confirmation requests that replay
  // option 27 asks for and waits, calling `wait` between looks, until the
  // status monitor has answered them: 1, or 0 when the job is stopping.
  int ConfirmationWait(HGLOBAL block, const std::function<void()>& wait);

 private:
  JobController& c_;
};

}  // namespace varnokel
