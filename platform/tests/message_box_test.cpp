// MessageBoxA: the answer is the type's default button unless told otherwise.
// Under Windows the capture diverts the real MessageBoxA, so the captured
// tests show that the diversion catches every caller, also other threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

using platform::testing::ScopedMessageBoxCapture;

// Checks which button MessageBoxA answers and what is recorded about each box. The innermost
// living ScopedMessageBoxCapture takes the boxes, including those of other threads, and answers
// with a queued answer if there is one, else with the default button. A capture must therefore
// exist before the first call. The last test runs without one, where the text goes to standard
// error and an environment variable may choose the answer.
TEST(MessageBoxes, AnswersTheDefaultButtonOfEachType) {
  struct Case {
    UINT type;
    int answer;
  };
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 choose by position: in MB_YESNOCANCEL the second button is No
  // and the third Cancel. The icon and foreground flags of the last row must not disturb that
  // choice.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // past the last button: the first one
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_OKCANCEL | MB_ICONERROR | MB_SETFOREGROUND | MB_DEFBUTTON2, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
    // A new capture for each case, so that exactly one box is expected below.
    ScopedMessageBoxCapture capture;
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer);
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_EQ(capture.boxes()[0].answer, c.answer);
  }
}

TEST(MessageBoxes, CaptureRecordsEveryBoxAndAnswersQueuedAnswers) {
  ScopedMessageBoxCapture capture;
  // The queued answer goes to the first box even though MB_OK has no Cancel button. The second box
  // finds the queue empty and gets its default, IDOK.
  capture.QueueAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "size = 12", "Alloc", MB_OK), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Version Error of ucf file", nullptr, MB_OKCANCEL | MB_ICONERROR), IDOK);
  // Joined at once, so the worker's box is recorded before the boxes are read and is certain to be
  // the third.
  std::thread([] { MessageBoxA(nullptr, "from a worker", "UI DLL Message", MB_ICONERROR); }).join();

  auto boxes = capture.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "size = 12");
  EXPECT_EQ(boxes[0].caption, "Alloc");
  EXPECT_EQ(boxes[0].type, MB_OK);
  EXPECT_EQ(boxes[1].caption, "Error");  // Win32's title for a NULL caption
  EXPECT_EQ(boxes[1].type, MB_OKCANCEL | MB_ICONERROR);
  EXPECT_EQ(boxes[2].text, "from a worker");
}

TEST(MessageBoxes, NestedCaptureTakesTheBoxesWhileItLives) {
  ScopedMessageBoxCapture outer;
  {
    ScopedMessageBoxCapture inner;
    MessageBoxA(nullptr, "inner", "c", MB_OK);
    EXPECT_EQ(inner.boxes().size(), 1u);
  }
  // With inner gone, outer takes boxes again. A count of 1 also shows that the inner box was not
  // recorded here.
  MessageBoxA(nullptr, "outer", "c", MB_OK);
  ASSERT_EQ(outer.boxes().size(), 1u);
  EXPECT_EQ(outer.boxes()[0].text, "outer");
}

TEST(MessageBoxes, UnknownButtonSetFails) {
  ScopedMessageBoxCapture capture;
  // The low four bits select the button set, and 0xF names none. The result 0 is no button's id,
  // so it can only mean failure.
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", 0x0000000Fu), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  EXPECT_TRUE(capture.boxes().empty());
}

#ifndef _WIN32
// Our own layer without a screen; under Windows a real box would wait for a user.
TEST(MessageBoxes, WithoutCaptureWritesToStandardErrorAndHonoursTheEnvironment) {
  ::unsetenv("PLATFORM_MESSAGEBOX_ANSWER");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Load Error text", "Load Error", MB_OK), IDOK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Load Error text"), std::string::npos);
  EXPECT_NE(err.find("Load Error:"), std::string::npos);

  struct Case {
    const char* setting;
    UINT type;
    int answer;
  };
  // A setting may be a constant's name, a plain word in lower case, or a number: "2" is the value
  // of IDCANCEL.
  const Case cases[] = {
      {"IDCANCEL", MB_OKCANCEL, IDCANCEL}, {"no", MB_YESNO, IDNO}, {"2", MB_OKCANCEL, IDCANCEL},
      {"IDNO", MB_OKCANCEL, IDOK},  // not a button of the box: the default
      {"bogus", MB_YESNO, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ::setenv("PLATFORM_MESSAGEBOX_ANSWER", c.setting, 1);
    // Keeps the box text out of the test's output. Each capture must be ended by GetCapturedStderr
    // before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer);
    testing::internal::GetCapturedStderr();
  }
  ::unsetenv("PLATFORM_MESSAGEBOX_ANSWER");
}
#endif

}  // namespace
