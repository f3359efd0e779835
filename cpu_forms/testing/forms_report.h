// For the test programs that compare processor-specific forms: the report
// of what the run tests, printed once before the first test (the
// processor's features, the cap and each form taken or not, and why), and
// the skip of a test whose form is not taken, naming what rules it out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "cpu_forms.h"

namespace cpu_forms::testing {

class FormsReport : public ::testing::Environment {
 public:
  FormsReport(std::initializer_list<std::span<const Form* const>> tables) {
    for (auto t : tables) forms_.insert(forms_.end(), t.begin(), t.end());
  }
  void SetUp() override {
    std::fputs(Report(forms_).c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::vector<const Form*> forms_;
};

// Registers the report of these form tables (call once per program, at
// namespace scope: `const auto* kReport = ReportForms({kColourForms});`).
inline ::testing::Environment* ReportForms(std::initializer_list<std::span<const Form* const>> tables) {
  return ::testing::AddGlobalTestEnvironment(new FormsReport(tables));
}

// Why `form` is not taken, for a skip or a note.
inline std::string NotTaken(const Form& form) {
  const std::string why = WhyNotTaken(form);
  return std::string(form.name) + " not taken: " + (why.empty() ? "switched off by the test" : why);
}

}  // namespace cpu_forms::testing

// Skips the test unless `gate` (the code's own predicate of `form`) holds,
// saying what rules the form out.
#define SKIP_UNLESS_FORM(gate, form) \
  if (gate) {                         \
  } else                              \
    GTEST_SKIP() << ::cpu_forms::testing::NotTaken(form)
