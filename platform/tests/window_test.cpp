// Windows without a screen and the message queues of their threads, as
// Win32 documents them. The windows are message-only windows, which real
// Win32 makes without a display as well.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/win32.h"
#include "wine_quirks.h"

namespace {

// Checks window classes, creation and destruction, message queues and sends between threads, using
// message-only windows whose procedure logs what reaches it. RecordingProc appends to g_seen under
// g_lock, because windows on two threads share the log, and the tests read a copy through
// SeenMessages. WindowTest registers the class before each test, then empties the queue and
// unregisters the class afterwards. WindowThread supplies a second thread with its own window,
// while g_create_answer and g_relay_to steer the procedure and must be set before the message that
// reads them.
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kAnswer = WM_USER + 2;
constexpr UINT kRelay = WM_USER + 3;
// A ping with this wParam ends the receiving thread's message loop. The tests' other pings use
// small values such as 5, so they are only recorded.
constexpr WPARAM kQuitOnPing = 99;

// One handled message. thread is the thread the procedure ran on, and for the two creation
// messages lparam holds the caller's creation parameter instead of the original pointer.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD thread;
};

// Guards g_seen alone. The two settings below are read without it, so change them only while no
// other thread is handling a message that uses them.
std::mutex g_lock;
std::vector<Seen> g_seen;
// The answer to WM_CREATE: 0 lets the window be made and -1 refuses it. SetUp resets it, so a
// refusal does not reach the next test.
LRESULT g_create_answer = 0;
HWND g_relay_to = nullptr;

std::vector<Seen> SeenMessages() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_seen;
}

// Records the messages the tests care about; WM_USER + 2 answers lParam + 1,
// WM_USER + 3 sends WM_USER + 2 on to g_relay_to and answers what came back.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_COMMAND:
    case kPing:
    case kAnswer:
    case kRelay: {
      // The lock ends with this case block, before the relay below sends. Held across that send,
      // it would deadlock: the other thread's procedure needs the same lock to record kAnswer.
      std::lock_guard<std::mutex> hold(g_lock);
      LPARAM recorded = lparam;
      // lParam points to a CREATESTRUCTA that is valid only during the message, so the parameter
      // inside it is recorded instead.
      if (message == WM_NCCREATE || message == WM_CREATE)
        recorded = reinterpret_cast<LPARAM>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
      g_seen.push_back({hwnd, message, wparam, recorded, GetCurrentThreadId()});
      break;
    }
    default:
      break;
  }
  if (message == WM_CREATE) return g_create_answer;
  if (message == kAnswer) return lparam + 1;
  if (message == kRelay) return SendMessageA(g_relay_to, kAnswer, 0, lparam);
  // PostQuitMessage acts on the calling thread, which is the one that owns the window. The lParam
  // becomes the exit code found in WM_QUIT.
  if (message == kPing && wparam == kQuitOnPing) PostQuitMessage(static_cast<int>(lparam));
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

constexpr char kClass[] = "PlatformWindowTest";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_seen.clear();
    }
    g_create_answer = 0;
    instance_ = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = instance_;
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassA(&wc), 0) << GetLastError();
  }
  void TearDown() override {
    // All tests share this thread's queue, so leftovers, a pending WM_QUIT among them, are taken
    // out before the next test. The result of unregistering is not checked, because a test may
    // have done it already.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassA(kClass, instance_);
  }
  // param reaches the window procedure as lpCreateParams in WM_NCCREATE and WM_CREATE.
  HWND Make(void* param = nullptr) {
    return CreateWindowExA(0, kClass, "test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, param);
  }

  HINSTANCE instance_ = nullptr;
};

// A thread with a window of its own. With pump, it handles its messages
// until WM_QUIT (a ping with wParam kQuitOnPing asks for it); without, it
// waits until told to end and ends without looking at its queue.
struct WindowThread {
  // Returns only after the new thread has tried to create its window, so hwnd is settled and can
  // be read at once. The thread keeps a pointer to this object, which therefore must stay in place
  // until the thread ends.
  explicit WindowThread(HINSTANCE instance, bool pump = true) : instance(instance), pump(pump) {
    // Both events are manual-reset and start unset, so once set they stay set, even if the wait on
    // them begins later.
    made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Run, this, 0, &id);
    WaitForSingleObject(made, INFINITE);
  }
  // The thread must have ended before its events are closed, since it may still be waiting on go.
  ~WindowThread() {
    End();
    CloseHandle(thread);
    CloseHandle(go);
    CloseHandle(made);
  }
  // May be called twice, by the test and then by the destructor. ended stops a second ping to a
  // window that is gone, and waiting again on a finished thread returns at once. The 7 comes back
  // as quit_code.
  void End() {
    if (pump && !ended) PostMessageA(hwnd, kPing, kQuitOnPing, 7);
    SetEvent(go);
    WaitForSingleObject(thread, INFINITE);
    ended = true;
  }
  static DWORD WINAPI Run(void* self) {
    auto* t = static_cast<WindowThread*>(self);
    // Created here and not in the constructor, because a window belongs to the thread that creates
    // it and its messages are handled there.
    t->hwnd = CreateWindowExA(0, kClass, "thread", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, t->instance, nullptr);
    SetEvent(t->made);
    if (!t->pump) {
      WaitForSingleObject(t->go, INFINITE);
      return 0;
    }
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    // The loop ended on WM_QUIT, whose wParam carries the code given to PostQuitMessage.
    t->quit_code = static_cast<int>(m.wParam);
    return 0;
  }
  HINSTANCE instance;
  bool pump;
  bool ended = false;
  HANDLE made, go, thread;
  DWORD id = 0;
  HWND hwnd = nullptr;
  int quit_code = -1;
};

TEST_F(WindowTest, ClassesAreRegisteredOnceAndKeptWhileWindowsUseThem) {
  WNDCLASSA again{};
  again.lpfnWndProc = RecordingProc;
  again.hInstance = instance_;
  again.lpszClassName = "platformwindowtest";  // names compare without case
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr),
            nullptr);
  // Wine reports ERROR_CLASS_DOES_NOT_EXIST here.
  if (!RunningUnderWine()) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  }

  // A class with a live window cannot be unregistered. Once the window is destroyed the first
  // attempt succeeds and the second finds no class.
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(UnregisterClassA(kClass, instance_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_TRUE(UnregisterClassA(kClass, instance_));
  EXPECT_FALSE(UnregisterClassA(kClass, instance_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
  // Only the address matters: it serves as a recognisable creation parameter.
  int tag = 0;
  HWND w = Make(&tag);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  // Wine reports ERROR_ACCESS_DENIED for a handle it has destroyed.
  if (!RunningUnderWine()) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }

  std::vector<UINT> order;
  for (const Seen& s : SeenMessages()) {
    ASSERT_EQ(s.hwnd, w);
    order.push_back(s.message);
    if (s.message == WM_NCCREATE || s.message == WM_CREATE) {
      EXPECT_EQ(s.lparam, reinterpret_cast<LPARAM>(&tag)) << "the creation parameter reaches both";
    }
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowTest, AWindowThatRefusesItsCreationIsNotMade) {
  g_create_answer = -1;
  EXPECT_EQ(Make(), nullptr);
  std::vector<UINT> order;
  for (const Seen& s : SeenMessages()) order.push_back(s.message);
  // WM_NCCREATE was accepted, so WM_NCDESTROY still answers it, but a window refused in WM_CREATE
  // gets no WM_DESTROY.
  EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_NCDESTROY}));
}

TEST_F(WindowTest, PostedMessagesComeInOrderAndQuitComesLast) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  // Asked for first but delivered last: WM_QUIT is handed out only when no posted message is left
  // in the queue.
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessageA(w, kAnswer, 0, 10));
  ASSERT_TRUE(PostMessageA(w, WM_COMMAND, 32086, 0));
  ASSERT_TRUE(PostMessageA(nullptr, kPing, 5, 6));  // to the thread itself

  MSG m{};
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.message, kAnswer);
  EXPECT_EQ(DispatchMessageA(&m), 11) << "the window procedure's answer";
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(32086));
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, kPing);
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(5));
  EXPECT_EQ(m.lParam, 6);
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(3));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "the quit message comes once";
  DestroyWindow(w);
}

TEST_F(WindowTest, PeekLooksWithoutWaitingAndFilters) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  MSG m{};
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PostMessageA(w, kPing, 1, 0));
  ASSERT_TRUE(PostMessageA(w, kAnswer, 2, 0));
  // The range from kAnswer to kAnswer lets only that message through. A range of 0 to 0, as used
  // below, filters nothing.
  ASSERT_TRUE(PeekMessageA(&m, w, kAnswer, kAnswer, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(2)) << "the range passes over the first message";
  ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, kPing);
  ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, kAnswer) << "the message looked at without removing it is still there";
  EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(WindowTest, MessagesToAWindowThatIsNotThereFail) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(DestroyWindow(w));
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(w, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  // A delivered message would answer 2, so 0 shows that the procedure did not run.
  EXPECT_EQ(SendMessageA(w, kAnswer, 0, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, ASendToAnotherThreadsWindowRunsThereAndWaitsForTheAnswer) {
  WindowThread other(instance_);
  ASSERT_NE(other.hwnd, nullptr);
  EXPECT_EQ(SendMessageA(other.hwnd, kAnswer, 0, 41), 42);
  bool ran_there = false;
  for (const Seen& s : SeenMessages())
    if (s.message == kAnswer && s.lparam == 41) ran_there = s.thread == other.id;
  EXPECT_TRUE(ran_there) << "the window procedure runs on the window's own thread";

  EXPECT_FALSE(DestroyWindow(other.hwnd)) << "only the window's own thread destroys it";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(other.hwnd));

  // Waits for the thread to finish, so quit_code has been written by the time it is read.
  other.End();
  EXPECT_EQ(other.quit_code, 7);
  EXPECT_FALSE(IsWindow(other.hwnd)) << "a thread's windows end with it";
}

TEST_F(WindowTest, ThreadsThatSendToEachOtherBothGetTheirAnswers) {
  HWND mine = Make();
  ASSERT_NE(mine, nullptr);
  WindowThread other(instance_);
  // Set before the relay is sent, since the other thread reads it while handling that message. The
  // 5 travels to the other window, comes back here as kAnswer, becomes 6, and is returned through
  // both sends.
  g_relay_to = mine;
  // The other thread's window sends to this thread's window while this
  // thread waits for its own send: this thread handles it meanwhile.
  EXPECT_EQ(SendMessageA(other.hwnd, kRelay, 0, 5), 6);
  bool handled_here = false;
  for (const Seen& s : SeenMessages())
    if (s.message == kAnswer && s.hwnd == mine) handled_here = s.thread == GetCurrentThreadId();
  EXPECT_TRUE(handled_here);
  g_relay_to = nullptr;
  other.End();
  DestroyWindow(mine);
}

struct Sender {
  HWND to;
  // Starts at -1, so that the 0 expected later can only come from a send that returned. A handled
  // message would have given 6.
  LRESULT result = -1;
  static DWORD WINAPI Run(void* self) {
    auto* s = static_cast<Sender*>(self);
    s->result = SendMessageA(s->to, kAnswer, 0, 5);
    return 0;
  }
};

TEST_F(WindowTest, ASendToAWindowWhoseThreadEndsWithoutLookingAnswersZero) {
  // Without a pump the thread sits in a plain wait, which does not handle sent messages, so the
  // send stays unanswered until the thread ends.
  WindowThread other(instance_, /*pump=*/false);
  Sender sender{other.hwnd};
  HANDLE t = CreateThread(nullptr, 0, Sender::Run, &sender, 0, nullptr);
  Sleep(50);  // the send is most likely waiting by now; either way it must not be answered
  other.End();
  // The wait is bounded, so a sender that is never released shows up as a failure instead of
  // hanging the run.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0) << "the sender is released when the thread ends";
  CloseHandle(t);
  EXPECT_EQ(sender.result, 0);
  for (const Seen& s : SeenMessages()) EXPECT_NE(s.message, kAnswer) << "the message was never handled";
}

}  // namespace
