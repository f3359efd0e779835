// MessageBoxA without a screen: the box is written to standard error and
// answered at once, so that no caller ever blocks on it.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "../kernel32/kernel_object.h"
#include "platform/testing.h"
#include "../testing/message_box_capture_state.h"

namespace {

using platform::testing::detail::ButtonSet;
using platform::testing::detail::CaptureLock;
using platform::testing::detail::kButtons;

bool HasButton(const ButtonSet& set, int id) {
  for (int i = 0; i < set.count; ++i) {
    if (set.ids[i] == id) return true;
  }
  return false;
}

// An answer named by the environment: a number ("2") or a name ("IDCANCEL",
// "cancel"). 0 when unset or not understood.
int AnswerFromEnvironment() {
  const char* value = std::getenv("PLATFORM_MESSAGEBOX_ANSWER");
  if (value == nullptr || *value == '\0') return 0;
  static const struct {
    const char* name;
    int id;
  } kNames[] = {{"ok", IDOK},       {"cancel", IDCANCEL},     {"abort", IDABORT},
                {"retry", IDRETRY}, {"ignore", IDIGNORE},     {"yes", IDYES},
                {"no", IDNO},       {"tryagain", IDTRYAGAIN}, {"continue", IDCONTINUE}};
  const char* name = (::strncasecmp(value, "ID", 2) == 0) ? value + 2 : value;
  for (const auto& n : kNames) {
    if (::strcasecmp(name, n.name) == 0) return n.id;
  }
  char* end = nullptr;
  long number = std::strtol(value, &end, 10);
  return (end != value && *end == '\0' && number > 0 && number < 100) ? static_cast<int>(number) : 0;
}

platform::testing::ScopedMessageBoxCapture* g_capture = nullptr;

}  // namespace

namespace platform::testing {

ScopedMessageBoxCapture::ScopedMessageBoxCapture() : state_(new State) {
  std::lock_guard<std::mutex> guard(CaptureLock());
  previous_ = g_capture;
  g_capture = this;
}

ScopedMessageBoxCapture::~ScopedMessageBoxCapture() {
  {
    std::lock_guard<std::mutex> guard(CaptureLock());
    g_capture = previous_;
  }
  delete state_;
}

}  // namespace platform::testing

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  PLATFORM_MAYBE_FAIL(MessageBoxA, 0);
  UINT kind = uType & MB_TYPEMASK;
  if (kind >= sizeof(kButtons) / sizeof(kButtons[0])) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  const ButtonSet& buttons = kButtons[kind];
  // A default button past the last one falls back to the first, as Win32 does.
  int def_index = static_cast<int>((uType & MB_DEFMASK) >> 8);
  int default_answer = buttons.ids[def_index < buttons.count ? def_index : 0];
  const char* text = lpText != nullptr ? lpText : "";
  const char* caption = lpCaption != nullptr ? lpCaption : "Error";  // Win32's default title

  {
    std::lock_guard<std::mutex> guard(CaptureLock());
    if (g_capture != nullptr) return g_capture->Record(hWnd, text, caption, uType, default_answer);
  }
  int answer = AnswerFromEnvironment();
  if (!HasButton(buttons, answer)) answer = default_answer;
  std::fprintf(stderr, "[MessageBox] %s: %s\n", caption, text);
  std::fflush(stderr);
  return answer;
}
