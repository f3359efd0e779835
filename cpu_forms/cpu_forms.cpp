/*
 * Decides which processor-specific forms run: one set of features comes from the processor,
 * another from the cap in the environment, and a form passes its gate only if it is built and both
 * sets contain its needs. Both readings sit in function-local statics, so a gate called during
 * another source's static initialisation still gets finished values, and changing the environment
 * afterwards has no effect. The texts that explain a refusal use the same two sets as the gate, so
 * reason and decision agree.
 */
#include "cpu_forms.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace cpu_forms {
namespace {

// Each feature's name, as the compiler's run-time check and the x86
// manuals' lower-case spelling have it.
constexpr const char* kNames[] = {
    "sse3",    "ssse3",    "sse4.1",   "sse4.2",     "popcnt",      "avx",          "avx2",           "bmi",
    "bmi2",    "fma",      "avx512f",  "avx512bw",   "avx512cd",    "avx512dq",     "avx512vl",       "avx512vbmi",
    "avx512vbmi2", "avx512vnni", "avx512bitalg", "avx512vpopcntdq", "avx512ifma", "gfni", "vpclmulqdq"};
// The array takes its length from its entries, so this catches a missing or extra name but not a
// swapped one: entry i must name the feature numbered i, because FeatureNames indexes by that
// number.
static_assert(std::size(kNames) == static_cast<size_t>(Feature::kCount), "a name for every feature");

// On other targets or compilers the set stays empty, so only built forms that need no feature can
// be taken there.
Features Detect() {
  Features f;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  // The check runs from the library's load, before any constructor of the
  // compiler's own might have filled in its table.
  __builtin_cpu_init();
  // (The check takes a literal name only, hence one line each.)
  auto add = [&f](bool has, Feature which) {
    if (has) f = f | Features{which};
  };
  add(__builtin_cpu_supports("sse3"), Feature::kSse3);
  add(__builtin_cpu_supports("ssse3"), Feature::kSsse3);
  add(__builtin_cpu_supports("sse4.1"), Feature::kSse41);
  add(__builtin_cpu_supports("sse4.2"), Feature::kSse42);
  add(__builtin_cpu_supports("popcnt"), Feature::kPopcnt);
  add(__builtin_cpu_supports("avx"), Feature::kAvx);
  add(__builtin_cpu_supports("avx2"), Feature::kAvx2);
  add(__builtin_cpu_supports("bmi"), Feature::kBmi1);
  add(__builtin_cpu_supports("bmi2"), Feature::kBmi2);
  add(__builtin_cpu_supports("fma"), Feature::kFma);
  add(__builtin_cpu_supports("avx512f"), Feature::kAvx512F);
  add(__builtin_cpu_supports("avx512bw"), Feature::kAvx512Bw);
  add(__builtin_cpu_supports("avx512cd"), Feature::kAvx512Cd);
  add(__builtin_cpu_supports("avx512dq"), Feature::kAvx512Dq);
  add(__builtin_cpu_supports("avx512vl"), Feature::kAvx512Vl);
  add(__builtin_cpu_supports("avx512vbmi"), Feature::kAvx512Vbmi);
  add(__builtin_cpu_supports("avx512vbmi2"), Feature::kAvx512Vbmi2);
  add(__builtin_cpu_supports("avx512vnni"), Feature::kAvx512Vnni);
  add(__builtin_cpu_supports("avx512bitalg"), Feature::kAvx512Bitalg);
  add(__builtin_cpu_supports("avx512vpopcntdq"), Feature::kAvx512Vpopcntdq);
  add(__builtin_cpu_supports("avx512ifma"), Feature::kAvx512Ifma);
  add(__builtin_cpu_supports("gfni"), Feature::kGfni);
  add(__builtin_cpu_supports("vpclmulqdq"), Feature::kVpclmulqdq);
#endif
  return f;
}

// Only `a` is folded to lower case, so `b` must already be lower case.
bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char can hold.
    if (std::tolower(static_cast<unsigned char>(*a)) != *b) return false;
  }
  // Equal only if both texts ended together: "avx5120" against "avx512" stops with '0' facing the
  // terminator and fails.
  return *a == *b;
}

// Read when the library loads, whichever gate asks first.
[[maybe_unused]] const bool kReadAtLoad = (ProcessorFeatures(), CapInUse(), true);

}  // namespace

Cap CapFromText(const char* text) {
  // getenv gives null for an unset variable, and SameText would dereference it.
  if (text == nullptr) return Cap::kAll;
  if (SameText(text, "sse2")) return Cap::kSse2;
  if (SameText(text, "avx2")) return Cap::kAvx2;
  if (SameText(text, "avx512")) return Cap::kAvx512;
  return Cap::kAll;
}

const char* CapName(Cap cap) {
  switch (cap) {
    case Cap::kSse2: return "sse2";
    case Cap::kAvx2: return "avx2";
    case Cap::kAvx512: return "avx512";
    case Cap::kAll: break;
  }
  return "all";
}

Features CapAllows(Cap cap) {
  using F = Feature;
  constexpr Features kAvx2Set{F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPopcnt,
                              F::kAvx,  F::kAvx2,  F::kBmi1,  F::kBmi2,  F::kFma};
  constexpr Features kAvx512Set =
      kAvx2Set | Features{F::kAvx512F, F::kAvx512Bw, F::kAvx512Cd, F::kAvx512Dq, F::kAvx512Vl};
  switch (cap) {
    case Cap::kSse2: return Features{};
    case Cap::kAvx2: return kAvx2Set;
    case Cap::kAvx512: return kAvx512Set;
    case Cap::kAll: break;
  }
  // FromBits masks the ones down to the defined features, so a newly added feature is allowed here
  // without an edit.
  return Features::FromBits(~uint64_t{0});
}

Features ProcessorFeatures() {
  static const Features have = Detect();
  return have;
}

Cap CapInUse() {
  static const Cap cap = CapFromText(std::getenv("OV_CPU_FORMS"));
  return cap;
}

bool Takes(const Form& form) { return Takes(form, ProcessorFeatures(), CapAllows(CapInUse())); }

std::string FeatureNames(Features f) {
  std::string out;
  // Names come out in enum order, whatever order the set was written in.
  for (int i = 0; i < static_cast<int>(Feature::kCount); ++i) {
    if (!f.Has(static_cast<Feature>(i))) continue;
    if (!out.empty()) out += ' ';
    out += kNames[i];
  }
  return out.empty() ? "none" : out;
}

// Empty exactly where the gate passes. A feature can appear in both parts: avx512vbmi on a
// processor without it, under the avx2 cap, is reported as lacking and as ruled out, joined by ";
// ".
std::string WhyNotTaken(const Form& form) {
  if (!form.built) return std::string("the form is not built for this target");
  std::string why;
  const Features lacking = form.needs.Without(ProcessorFeatures());
  if (!lacking.Empty()) why = "the processor lacks " + FeatureNames(lacking);
  const Features barred = form.needs.Without(CapAllows(CapInUse()));
  if (!barred.Empty()) {
    if (!why.empty()) why += "; ";
    why += std::string("OV_CPU_FORMS=") + CapName(CapInUse()) + " rules out " + FeatureNames(barred);
  }
  return why;
}

std::string Report(std::span<const Form* const> forms) {
  std::string out = "[cpu forms] processor: " + FeatureNames(ProcessorFeatures()) + "\n";
  out += std::string("[cpu forms] OV_CPU_FORMS=") + CapName(CapInUse()) + "\n";
  for (const Form* f : forms) {
    out += std::string("[cpu forms] ") + f->name + " (" + FeatureNames(f->needs) + "): ";
    out += Takes(*f) ? "taken" : "not taken, " + WhyNotTaken(*f);
    out += "\n";
  }
  return out;
}

}  // namespace cpu_forms
