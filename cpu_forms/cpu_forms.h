// The cap on the processor-specific forms: which instruction-set features
// the processor has, which the cap in OV_CPU_FORMS allows, and so whether a
// form is taken. Every library compiles this source in (libraries link no
// other), so each reads the cap once, when it loads.
//
// A form is one vector (or otherwise processor-specific) path of a library,
// named with the features its code is compiled for; its gate is
// Takes(form), nothing weaker. A new form is one more Form constant in its
// library's table; a new feature is one more Feature and its row in
// cpu_forms.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace cpu_forms {

// The features forms are built for, beyond the x86-64 baseline (SSE2).
enum class Feature : uint8_t {
  kSse3,
  kSsse3,
  kSse41,
  kSse42,
  kPopcnt,
  kAvx,
  kAvx2,
  kBmi1,
  kBmi2,
  kFma,
  kAvx512F,
  kAvx512Bw,
  kAvx512Cd,
  kAvx512Dq,
  kAvx512Vl,
  kAvx512Vbmi,
  kAvx512Vbmi2,
  kAvx512Vnni,
  kAvx512Bitalg,
  kAvx512Vpopcntdq,
  kAvx512Ifma,
  kGfni,
  kVpclmulqdq,
  kCount
};

// A set of features, one bit each.
class Features {
 public:
  constexpr Features() = default;
  constexpr Features(std::initializer_list<Feature> list) {
    for (Feature f : list) bits_ |= Bit(f);
  }
  static constexpr Features FromBits(uint64_t bits) {
    Features f;
    f.bits_ = bits & ((uint64_t{1} << static_cast<int>(Feature::kCount)) - 1);
    return f;
  }
  constexpr uint64_t bits() const { return bits_; }
  constexpr bool Has(Feature f) const { return (bits_ & Bit(f)) != 0; }
  constexpr bool Contains(Features o) const { return (o.bits_ & ~bits_) == 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr Features operator|(Features o) const { return FromBits(bits_ | o.bits_); }
  constexpr Features operator&(Features o) const { return FromBits(bits_ & o.bits_); }
  // The features of this set that `o` lacks.
  constexpr Features Without(Features o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr bool operator==(const Features&) const = default;

 private:
  static constexpr uint64_t Bit(Feature f) { return uint64_t{1} << static_cast<int>(f); }
  uint64_t bits_ = 0;
};

// The caps OV_CPU_FORMS names, lowest first.
enum class Cap : uint8_t { kSse2, kAvx2, kAvx512, kAll };

// The cap a value of OV_CPU_FORMS names: "sse2", "avx2", "avx512" (in any
// case); null, empty or any other value: kAll.
Cap CapFromText(const char* text);
// Its name as OV_CPU_FORMS spells it.
const char* CapName(Cap cap);
// What a cap allows: kSse2 nothing past the baseline; kAvx2 the AVX2
// machines' set (SSE3 to SSE4.2, POPCNT, AVX, AVX2, BMI1, BMI2, FMA);
// kAvx512 that and AVX-512 F, BW, CD, DQ and VL; kAll every feature.
Features CapAllows(Cap cap);

// The features this processor has (with the system's support for their
// registers), read once.
Features ProcessorFeatures();
// The cap in use: OV_CPU_FORMS as this library read it when it loaded.
Cap CapInUse();

// A processor-specific form. `built`: its code is compiled into this build
// (some forms are built for some targets only).
struct Form {
  const char* name;
  Features needs;
  bool built = true;
};

// Whether a form with these needs is taken where the processor has `have`
// and the cap allows `allowed`: every feature it needs present and allowed.
constexpr bool Takes(const Form& form, Features have, Features allowed) {
  return form.built && have.Contains(form.needs) && allowed.Contains(form.needs);
}
// The form's gate on this processor under the cap in use.
bool Takes(const Form& form);

// Why a form is not taken on this processor under the cap in use, e.g.
// "the processor lacks avx512vbmi2" or "OV_CPU_FORMS=avx512 rules out
// avx512vbmi avx512vbmi2"; empty where it is taken.
std::string WhyNotTaken(const Form& form);

// The features' names, lower case, separated by spaces ("none" for none).
std::string FeatureNames(Features f);

// A report of what was tested: the processor's features, the cap and, per
// form, whether it is taken and if not why, one line each.
std::string Report(std::span<const Form* const> forms);

}  // namespace cpu_forms
