// ScopedMessageBoxCapture under real Windows. A test has no user to answer a
// box, so while a capture lives, user32's MessageBoxA jumps to a recorder
// (code_patch_win32.h). The original bytes come back with the last capture.
#include <deque>
#include <mutex>

#include "platform/testing.h"
#include "code_patch_win32.h"
#include "message_box_capture_state.h"

namespace {

using platform::testing::detail::ButtonSet;
using platform::testing::detail::CaptureLock;
using platform::testing::detail::kButtons;

platform::testing::ScopedMessageBoxCapture* g_capture = nullptr;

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

platform::testing::detail::CodePatch g_patch;

void Patch() {
  platform::testing::detail::ApplyPatch("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&RecordedMessageBoxA), &g_patch);
}

void Unpatch() { platform::testing::detail::RemovePatch(&g_patch); }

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
