// No preview is built yet: a job that asks for one prints at once.
#include "preview_hook.h"

namespace varnokel {

class PreviewSession {};

void DeletePreviewSession(PreviewSession* session) { delete session; }

bool RunPreviewBeforePrinting(JobController&, PreviewSessionPtr*, uint32_t*) { return true; }

}  // namespace varnokel
