// The replay worker's preview before printing: the preview run of
// preview_session.h, its session kept by the worker.
#include "preview/preview_hook.h"

#include "preview/preview_session.h"

namespace varnokel {

void DeletePreviewSession(PreviewSession* session) { delete session; }

bool RunPreviewBeforePrinting(JobController& controller, PreviewSessionPtr* session, uint32_t* result) {
  std::unique_ptr<PreviewSession> kept;
  const PreviewOutcome outcome = RunPreview(controller, PreviewSide(controller).engine(), &kept);
  session->reset(kept.release());
  *result = outcome.result;
  return outcome.print;
}

}  // namespace varnokel
