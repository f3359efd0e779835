// Configure-time probe: prints the caps below `all` worth a test run on this
// processor, separated by semicolons (a CMake list): those whose every
// feature the processor has, and which allow less than it has (a cap that
// allows all it has tests nothing `all` does not).
#include <cstdio>

// The cap's own source, compiled in whole (one source file to try).
#include "cpu_forms.cpp"

int main() {
  using cpu_forms::Cap;
  const cpu_forms::Features have = cpu_forms::ProcessorFeatures();
  const char* sep = "";
  for (Cap cap : {Cap::kSse2, Cap::kAvx2, Cap::kAvx512}) {
    const cpu_forms::Features allowed = cpu_forms::CapAllows(cap);
    if (!have.Contains(allowed) || (have & allowed) == have) continue;
    std::printf("%s%s", sep, cpu_forms::CapName(cap));
    sep = ";";
  }
  std::printf("\n");
  return 0;
}
