/*
 * Overwrites the start of a loaded module's function with a jump and later puts the old bytes
 * back. ApplyPatch keeps those bytes in the CodePatch, and both directions go through Write, which
 * lifts the page protection for the copy. Patching a function that is already patched would save
 * the jump as its original bytes.
 */
#include "code_patch_win32.h"

#include <cstdint>
#include <cstring>

#include "platform/win32.h"

namespace platform::testing::detail {
namespace {

bool Write(unsigned char* at, const unsigned char* bytes, size_t n) {
  DWORD old = 0;
  if (!VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(at, bytes, n);
  VirtualProtect(at, n, old, &old);
  FlushInstructionCache(GetCurrentProcess(), at, n);
  return true;
}

}  // namespace

bool ApplyPatch(const char* module, const char* function, void* replacement, CodePatch* patch) {
  HMODULE m = LoadLibraryA(module);
  if (m == nullptr) return false;
  auto* target = reinterpret_cast<unsigned char*>(GetProcAddress(m, function));
  if (target == nullptr) return false;
  unsigned char jump[CodePatch::kSize];
  uintptr_t to = reinterpret_cast<uintptr_t>(replacement);
#if defined(_M_X64) || defined(__x86_64__)
  jump[0] = 0x48;
  jump[1] = 0xB8;
  std::memcpy(jump + 2, &to, 8);
  jump[10] = 0xFF;
  jump[11] = 0xE0;
#else
  jump[0] = 0xE9;
  // The distance counts from the end of the 5-byte jump: from 0x1000 to 0x3000 it is 0x1FFB.
  int32_t rel = static_cast<int32_t>(to - (reinterpret_cast<uintptr_t>(target) + 5));
  std::memcpy(jump + 1, &rel, 4);
#endif
  std::memcpy(patch->saved, target, CodePatch::kSize);
  if (!Write(target, jump, CodePatch::kSize)) return false;
  // Set only once the jump is in place, so RemovePatch does nothing after a failed ApplyPatch.
  patch->target = target;
  return true;
}

void RemovePatch(CodePatch* patch) {
  if (patch->target == nullptr) return;
  Write(patch->target, patch->saved, CodePatch::kSize);
  patch->target = nullptr;
}

}  // namespace platform::testing::detail
