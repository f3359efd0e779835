// The table of callbacks handed to the preview library: the word 106 and
// eighteen entries, each taking a PreviewContext first and answering 0 at
// once for a null one. Entries that read the job answer 0 once the
// context's preview has ended.
#pragma once

#include "preview_library.h"

namespace varnokel {

void FillPreviewCallbacks(PreviewCallbacks* table);

}  // namespace varnokel
