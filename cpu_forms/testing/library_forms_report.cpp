// For the whole-job tests, which print through the built modules: the
// processor's features, the cap and which forms of the colour library, the
// raster engine and the photo engine take, printed before the first test.
// Each module reads the cap itself when it loads, by this same code, from
// the same environment.
#include "../../colour/processor_forms.h"
#include "../../replay/photo/src/processor_forms.h"
#include "../../replay/raster/processor_forms.h"
#include "forms_report.h"

namespace {
[[maybe_unused]] const auto* const kReport =
    cpu_forms::testing::ReportForms({mordavin::kColourForms, raster::kRasterForms, photo::kPhotoForms});
}  // namespace
