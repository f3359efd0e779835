// The preview before printing (state flag 0x40): the replay worker's
// dispatcher calls RunPreviewBeforePrinting first and prints only when it
// answers true. The preview's session is kept by the worker until the job's
// replay is over.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32.h"

namespace varnokel {

class JobController;
class PreviewSession;

void DeletePreviewSession(PreviewSession* session);
using PreviewSessionPtr = std::unique_ptr<PreviewSession, void (*)(PreviewSession*)>;

// Runs the preview of the job (RunPreview): true when it ends with
// printing; false with *result set when it does not (0: the job is
// stopping, 1: the user left it without printing, 0x8000: memory ran out).
bool RunPreviewBeforePrinting(JobController& controller, PreviewSessionPtr* session, uint32_t* result);

}  // namespace varnokel
