// What this run tests: the processor's features, the cap and which of the
// raster engine's forms it takes, printed before the first test.
#include "testing/forms_report.h"
#include "raster/processor_forms.h"

namespace {
[[maybe_unused]] const auto* const kReport = cpu_forms::testing::ReportForms({raster::kRasterForms});
}  // namespace
