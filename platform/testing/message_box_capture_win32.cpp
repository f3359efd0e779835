// ScopedMessageBoxCapture under real Windows. A test has no user to answer a
// box, so while a capture lives, user32's MessageBoxA starts with a jump to a
// recorder: every caller in the process (the test program and the modules
// it loaded) reaches it. The original bytes come back with the last capture.
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/testing.h"
#include "message_box_capture_state.h"

namespace {

using platform::testing::detail::ButtonSet;
using platform::testing::detail::CaptureLock;
using platform::testing::detail::kButtons;

platform::testing::ScopedMessageBoxCapture* g_capture = nullptr;

#if defined(_M_X64) || defined(__x86_64__)
constexpr size_t kPatchSize = 12;  // mov rax, imm64; jmp rax
#else
constexpr size_t kPatchSize = 5;  // jmp rel32
#endif
unsigned char g_saved[kPatchSize];
unsigned char* g_target = nullptr;

int WINAPI RecordedMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  UINT kind = type & MB_TYPEMASK;
  if (kind >= sizeof(kButtons) / sizeof(kButtons[0])) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  const ButtonSet& buttons = kButtons[kind];
  int def_index = static_cast<int>((type & MB_DEFMASK) >> 8);
  int default_answer = buttons.ids[def_index < buttons.count ? def_index : 0];
  std::lock_guard<std::mutex> guard(CaptureLock());
  if (g_capture == nullptr) return default_answer;
  return g_capture->Record(owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type,
                           default_answer);
}

bool Write(unsigned char* at, const unsigned char* bytes, size_t n) {
  DWORD old = 0;
  if (!VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(at, bytes, n);
  VirtualProtect(at, n, old, &old);
  FlushInstructionCache(GetCurrentProcess(), at, n);
  return true;
}

void Patch() {
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (user32 == nullptr) return;
  auto* target = reinterpret_cast<unsigned char*>(GetProcAddress(user32, "MessageBoxA"));
  if (target == nullptr) return;
  unsigned char jump[kPatchSize];
  uintptr_t to = reinterpret_cast<uintptr_t>(&RecordedMessageBoxA);
#if defined(_M_X64) || defined(__x86_64__)
  jump[0] = 0x48;
  jump[1] = 0xB8;
  std::memcpy(jump + 2, &to, 8);
  jump[10] = 0xFF;
  jump[11] = 0xE0;
#else
  jump[0] = 0xE9;
  int32_t rel = static_cast<int32_t>(to - (reinterpret_cast<uintptr_t>(target) + 5));
  std::memcpy(jump + 1, &rel, 4);
#endif
  std::memcpy(g_saved, target, kPatchSize);
  if (Write(target, jump, kPatchSize)) g_target = target;
}

void Unpatch() {
  if (g_target == nullptr) return;
  Write(g_target, g_saved, kPatchSize);
  g_target = nullptr;
}

}  // namespace

namespace platform::testing {

ScopedMessageBoxCapture::ScopedMessageBoxCapture() : state_(new State) {
  std::lock_guard<std::mutex> guard(CaptureLock());
  previous_ = g_capture;
  g_capture = this;
  if (previous_ == nullptr) Patch();
}

ScopedMessageBoxCapture::~ScopedMessageBoxCapture() {
  {
    std::lock_guard<std::mutex> guard(CaptureLock());
    g_capture = previous_;
    if (previous_ == nullptr) Unpatch();
  }
  delete state_;
}

}  // namespace platform::testing
