// What the Linux MessageBoxA and the Windows capture redirect share: the
// buttons of each box type and the capture's queue of answers and record of
// boxes. Each build includes this from exactly one file (the Linux layer or
// the Windows test library), so the member definitions (not inline: the
// tests call them from outside) stand once per program.
#ifndef PLATFORM_TESTING_MESSAGE_BOX_CAPTURE_STATE_H_
#define PLATFORM_TESTING_MESSAGE_BOX_CAPTURE_STATE_H_

#include <deque>
#include <mutex>
#include <vector>

#include "platform/testing.h"

namespace platform::testing::detail {

struct ButtonSet {
  int count;
  int ids[3];
};

// The buttons of each box type, left to right.
inline constexpr ButtonSet kButtons[] = {
    {1, {IDOK, 0, 0}},                        // MB_OK
    {2, {IDOK, IDCANCEL, 0}},                 // MB_OKCANCEL
    {3, {IDABORT, IDRETRY, IDIGNORE}},        // MB_ABORTRETRYIGNORE
    {3, {IDYES, IDNO, IDCANCEL}},             // MB_YESNOCANCEL
    {2, {IDYES, IDNO, 0}},                    // MB_YESNO
    {2, {IDRETRY, IDCANCEL, 0}},              // MB_RETRYCANCEL
    {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},  // MB_CANCELTRYCONTINUE
};

inline std::mutex& CaptureLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: boxes may come during exit
  return *lock;
}

}  // namespace platform::testing::detail

namespace platform::testing {

struct ScopedMessageBoxCapture::State {
  std::deque<int> answers;
  std::vector<MessageBoxRecord> boxes;
};

void ScopedMessageBoxCapture::QueueAnswer(int answer) {
  std::lock_guard<std::mutex> guard(detail::CaptureLock());
  state_->answers.push_back(answer);
}

std::vector<MessageBoxRecord> ScopedMessageBoxCapture::boxes() const {
  std::lock_guard<std::mutex> guard(detail::CaptureLock());
  return state_->boxes;
}

// Called with CaptureLock() held.
int ScopedMessageBoxCapture::Record(HWND owner, const char* text, const char* caption, UINT type,
                                    int default_answer) {
  int answer = default_answer;
  if (!state_->answers.empty()) {
    answer = state_->answers.front();
    state_->answers.pop_front();
  }
  state_->boxes.push_back(MessageBoxRecord{owner, text, caption, type, answer});
  return answer;
}

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_MESSAGE_BOX_CAPTURE_STATE_H_
