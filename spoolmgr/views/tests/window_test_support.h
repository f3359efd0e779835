// Windows in tests: a display to open them on and acting from inside
// another modal loop (a message box's, a dialog box's).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace varnokel::testing {

// The main of a test program that opens windows. Under Wine with a display
// it runs itself again on a Wine desktop of its own (the default desktop
// may have been started by an earlier program without a display, and a
// program's first use of a desktop, which the common controls' start-up
// makes, decides how it draws for its whole life); then it runs the tests.
int WindowTestMain(int argc, char** argv);

// Why no window can be opened here (the tests skip with it); empty when one
// can. Known when the tests run.
const std::string& NoDisplayReason();

// Calls `act` every 20 ms from whatever message loop runs on this thread
// (a message box's, a dialog box's) until it answers true.
class WhileModal {
 public:
  explicit WhileModal(std::function<bool()> act) : act_(std::move(act)) {
    current_ = this;
    timer_ = ::SetTimer(nullptr, 0, 20, Tick);
  }
  ~WhileModal() {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool done() const { return done_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ && !current_->done_ && current_->act_()) current_->done_ = true;
  }
  static inline WhileModal* current_ = nullptr;
  std::function<bool()> act_;
  UINT_PTR timer_ = 0;
  bool done_ = false;
};

// A visible dialog box (class "#32770") of this thread owned by `owner`.
HWND FindOwnedBox(HWND owner);
std::string WindowText(HWND w);
// The texts of a box's static controls, one line each.
std::string StaticTexts(HWND box);

}  // namespace varnokel::testing
