// Under real Windows a test has no user to answer a dialog: while a capture
// lives, the system function starts with a jump to the test's recorder, so
// every caller in the process (the test program and the modules it loaded)
// reaches it. The original bytes come back when the patch is removed.
#pragma once

#include <cstddef>

namespace platform::testing::detail {

struct CodePatch {
#if defined(_M_X64) || defined(__x86_64__)
  static constexpr size_t kSize = 12;  // mov rax, imm64; jmp rax
#else
  static constexpr size_t kSize = 5;  // jmp rel32
#endif
  unsigned char saved[kSize] = {};
  unsigned char* target = nullptr;
};

// Makes `function` of `module` jump to `replacement`; false when either is
// missing or the code cannot be written.
bool ApplyPatch(const char* module, const char* function, void* replacement, CodePatch* patch);
void RemovePatch(CodePatch* patch);

}  // namespace platform::testing::detail
