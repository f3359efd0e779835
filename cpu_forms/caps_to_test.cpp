// Configure-time probe: for each library's table of forms (and for all of
// them together), the caps below `all` worth a test run on this processor,
// one line each: the table's name, then its caps. A cap is worth a run where
// the forms it takes differ from those of `all` and of every higher cap
// already listed (a cap that takes the same forms would test nothing new).
// Lines starting with '#' are for the build's log: the processor's
// features and the forms each cap takes.
#include <cstdio>
#include <set>
#include <string>
#include <span>
#include <vector>

// The cap's own source, compiled in whole (one source file to try).
#include "cpu_forms.cpp"

#include "../colour/processor_forms.h"
#include "../replay/photo/src/processor_forms.h"
#include "../replay/raster/processor_forms.h"

namespace {

using cpu_forms::Cap;
using cpu_forms::Form;

std::vector<bool> TakenAt(std::span<const Form* const> forms, Cap cap) {
  std::vector<bool> taken;
  for (const Form* f : forms) {
    taken.push_back(cpu_forms::Takes(*f, cpu_forms::ProcessorFeatures(), cpu_forms::CapAllows(cap)));
  }
  return taken;
}

void PrintCaps(const char* name, std::span<const Form* const> forms) {
  std::set<std::vector<bool>> seen{TakenAt(forms, Cap::kAll)};
  std::printf("%s", name);
  for (Cap cap : {Cap::kAvx512, Cap::kAvx2, Cap::kSse2}) {
    if (seen.insert(TakenAt(forms, cap)).second) std::printf(" %s", cpu_forms::CapName(cap));
  }
  std::printf("\n");
}

}  // namespace

int main() {
  std::vector<const Form*> every;
  for (auto table : {std::span<const Form* const>(mordavin::kColourForms),
                     std::span<const Form* const>(raster::kRasterForms),
                     std::span<const Form* const>(photo::kPhotoForms)}) {
    every.insert(every.end(), table.begin(), table.end());
  }
  std::printf("# processor: %s\n", cpu_forms::FeatureNames(cpu_forms::ProcessorFeatures()).c_str());
  for (Cap cap : {Cap::kAll, Cap::kAvx512, Cap::kAvx2, Cap::kSse2}) {
    std::string names;
    for (const Form* f : every) {
      if (!cpu_forms::Takes(*f, cpu_forms::ProcessorFeatures(), cpu_forms::CapAllows(cap))) continue;
      names += names.empty() ? "" : ", ";
      names += f->name;
    }
    std::printf("# OV_CPU_FORMS=%s takes: %s\n", cpu_forms::CapName(cap), names.empty() ? "no form" : names.c_str());
  }
  PrintCaps("colour", mordavin::kColourForms);
  PrintCaps("raster", raster::kRasterForms);
  PrintCaps("photo", photo::kPhotoForms);
  PrintCaps("libraries", every);
  // The cap's own tests: every cap below all.
  std::printf("caps avx512 avx2 sse2\n");
  return 0;
}
