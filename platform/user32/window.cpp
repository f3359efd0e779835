// Windows without a screen and the message queues of their threads.
//
// One state for the process, under one lock: the classes, the windows and a
// queue per thread that has used one. A thread's queue holds the messages
// posted to its windows (and to the thread itself) and the messages other
// threads sent to its windows, which wait until the thread looks at its
// queue. Window procedures are always called without the lock, on the
// window's own thread. When a thread ends, its windows go with it and every
// send still waiting for them answers 0.
#include <strings.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "thread_windows.h"

namespace {

struct Queue;

// A message sent from another thread: the sender waits until `done`.
struct Sent {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<Queue> sender;
};

struct Queue {
  DWORD thread = 0;
  bool alive = true;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  bool quit = false;
  int quit_code = 0;
};

struct WindowClass {
  std::string name;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  ATOM atom = 0;
  int windows = 0;
};

struct Window {
  WNDPROC proc = nullptr;
  std::shared_ptr<Queue> owner;
  ATOM class_atom = 0;
  bool destroying = false;
};

struct State {
  std::mutex lock;
  std::vector<WindowClass> classes;
  std::map<uintptr_t, Window> windows;
  uintptr_t next_handle = 0x10010;
  ATOM next_atom = 0xC000;
};

State& S() {
  static State* state = new State;  // usable from any thread's last moments
  return *state;
}

using Lock = std::unique_lock<std::mutex>;

uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

Window* Find(State& s, HWND hwnd) {
  auto it = s.windows.find(Key(hwnd));
  return it == s.windows.end() ? nullptr : &it->second;
}

WindowClass* FindClass(State& s, LPCSTR name, HINSTANCE instance) {
  if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  for (WindowClass& c : s.classes)
    if (c.instance == instance && ::strcasecmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

WindowClass* ClassOf(State& s, ATOM atom) {
  for (WindowClass& c : s.classes)
    if (c.atom == atom) return &c;
  return nullptr;
}

void Complete(const std::shared_ptr<Sent>& sent, LRESULT result) {
  sent->result = result;
  sent->done = true;
  if (sent->sender) sent->sender->wake.notify_all();
}

// Forgets a window: its class count, its posted messages, and the sends
// that still wait for it (they answer 0). Under the lock.
void Forget(State& s, HWND hwnd) {
  auto it = s.windows.find(Key(hwnd));
  if (it == s.windows.end()) return;
  std::shared_ptr<Queue> owner = it->second.owner;
  if (WindowClass* c = ClassOf(s, it->second.class_atom)) --c->windows;
  s.windows.erase(it);
  for (auto m = owner->posted.begin(); m != owner->posted.end();)
    m = m->hwnd == hwnd ? owner->posted.erase(m) : m + 1;
  for (auto m = owner->sent.begin(); m != owner->sent.end();) {
    if ((*m)->hwnd == hwnd) {
      Complete(*m, 0);
      m = owner->sent.erase(m);
    } else {
      ++m;
    }
  }
}

void EndThread(const std::shared_ptr<Queue>& queue) {
  State& s = S();
  Lock hold(s.lock);
  queue->alive = false;
  std::vector<HWND> mine;
  for (const auto& [key, window] : s.windows)
    if (window.owner == queue) mine.push_back(reinterpret_cast<HWND>(key));
  for (HWND hwnd : mine) Forget(s, hwnd);
  queue->posted.clear();
}

// The calling thread's queue, made at its first use and ended with the thread.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (queue) EndThread(queue);
  }
};
thread_local QueueHolder t_queue;

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<Queue>();
    t_queue.queue->thread = GetCurrentThreadId();
  }
  return t_queue.queue;
}

// Runs one message sent from another thread; the lock is held on entry and
// on return, and left while the window procedure runs.
void HandleSent(Lock& hold, const std::shared_ptr<Sent>& sent) {
  State& s = S();
  Window* w = Find(s, sent->hwnd);
  if (w == nullptr) {
    Complete(sent, 0);
    return;
  }
  WNDPROC proc = w->proc;
  hold.unlock();
  const LRESULT result = proc(sent->hwnd, sent->message, sent->wparam, sent->lparam);
  hold.lock();
  Complete(sent, result);
}

void HandleAllSent(Lock& hold, const std::shared_ptr<Queue>& queue) {
  while (!queue->sent.empty()) {
    std::shared_ptr<Sent> sent = queue->sent.front();
    queue->sent.pop_front();
    HandleSent(hold, sent);
  }
}

bool InRange(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (m.hwnd != nullptr) return false;
  } else if (filter != nullptr && m.hwnd != filter) {
    return false;
  }
  return InRange(m.message, min, max);
}

// The next posted message that passes the filter, or the quit message once
// nothing else is waiting. Under the lock.
bool TakePosted(const std::shared_ptr<Queue>& q, LPMSG out, HWND filter, UINT min, UINT max, bool remove) {
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!Matches(*it, filter, min, max)) continue;
    *out = *it;
    if (remove) q->posted.erase(it);
    return true;
  }
  if (q->quit && (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) &&
      InRange(WM_QUIT, min, max)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0, GetTickCount(), {0, 0}};
    if (remove) q->quit = false;
    return true;
  }
  return false;
}

// A filter window must be one of the calling thread's own.
bool FilterValid(State& s, HWND filter, const std::shared_ptr<Queue>& q) {
  if (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return true;
  const Window* w = Find(s, filter);
  return w != nullptr && w->owner == q;
}

}  // namespace

void platform::detail::EndThreadWindows() {
  if (!t_queue.queue) return;
  EndThread(t_queue.queue);
  t_queue.queue.reset();
}

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) ||
      wc->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& s = S();
  Lock hold(s.lock);
  if (FindClass(s, wc->lpszClassName, wc->hInstance)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass c;
  c.name = wc->lpszClassName;
  c.instance = wc->hInstance;
  c.proc = wc->lpfnWndProc;
  c.atom = s.next_atom++;
  s.classes.push_back(c);
  return c.atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE instance) {
  State& s = S();
  Lock hold(s.lock);
  WindowClass* c = FindClass(s, name, instance);
  if (c == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  s.classes.erase(s.classes.begin() + (c - s.classes.data()));
  return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  State& s = S();
  std::shared_ptr<Queue> queue = CurrentQueue();
  HWND hwnd = nullptr;
  WNDPROC proc = nullptr;
  {
    Lock hold(s.lock);
    WindowClass* c = FindClass(s, class_name, instance);
    if (c == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent != nullptr && parent != HWND_MESSAGE && Find(s, parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    hwnd = reinterpret_cast<HWND>(s.next_handle);
    s.next_handle += 2;
    Window w;
    w.proc = c->proc;
    w.owner = queue;
    w.class_atom = c->atom;
    s.windows.emplace(Key(hwnd), w);
    ++c->windows;
    proc = c->proc;
  }
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), window_name,
                   class_name, ex_style};
  // A window that refuses its creation hears only that it is gone.
  if (!proc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    proc(hwnd, WM_NCDESTROY, 0, 0);
    Lock hold(s.lock);
    Forget(s, hwnd);
    return nullptr;
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  State& s = S();
  WNDPROC proc = nullptr;
  {
    Lock hold(s.lock);
    Window* w = Find(s, hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->owner->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    proc = w->proc;
  }
  proc(hwnd, WM_DESTROY, 0, 0);
  proc(hwnd, WM_NCDESTROY, 0, 0);
  Lock hold(s.lock);
  Forget(s, hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  State& s = S();
  Lock hold(s.lock);
  return Find(s, hwnd) != nullptr ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  State& s = S();
  Lock hold(s.lock);
  Window* w = Find(s, hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->owner->thread == GetCurrentThreadId()) {
    WNDPROC proc = w->proc;
    hold.unlock();
    return proc(hwnd, message, wparam, lparam);
  }
  std::shared_ptr<Queue> owner = w->owner;
  std::shared_ptr<Queue> me = CurrentQueue();
  auto sent = std::make_shared<Sent>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wparam = wparam;
  sent->lparam = lparam;
  sent->sender = me;
  owner->sent.push_back(sent);
  owner->wake.notify_all();
  // While it waits, the sender handles what is sent to its own windows, so
  // that two threads sending to each other do not wait for ever.
  while (!sent->done) {
    if (!me->sent.empty()) {
      std::shared_ptr<Sent> incoming = me->sent.front();
      me->sent.pop_front();
      HandleSent(hold, incoming);
      continue;
    }
    me->wake.wait(hold);
  }
  return sent->result;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  State& s = S();
  std::shared_ptr<Queue> target;
  if (hwnd == nullptr) target = CurrentQueue();
  Lock hold(s.lock);
  if (!target) {
    Window* w = Find(s, hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    target = w->owner;
  }
  if (!target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  target->posted.push_back(MSG{hwnd, message, wparam, lparam, GetTickCount(), {0, 0}});
  target->wake.notify_all();
  return TRUE;
}

void WINAPI PostQuitMessage(int code) {
  State& s = S();
  std::shared_ptr<Queue> q = CurrentQueue();
  Lock hold(s.lock);
  q->quit = true;
  q->quit_code = code;
  q->wake.notify_all();
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND filter, UINT min, UINT max) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  State& s = S();
  std::shared_ptr<Queue> q = CurrentQueue();
  Lock hold(s.lock);
  for (;;) {
    if (!FilterValid(s, filter, q)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    HandleAllSent(hold, q);
    if (TakePosted(q, msg, filter, min, max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (!q->sent.empty()) continue;
    q->wake.wait(hold);
  }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND filter, UINT min, UINT max, UINT remove) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State& s = S();
  std::shared_ptr<Queue> q = CurrentQueue();
  Lock hold(s.lock);
  if (!FilterValid(s, filter, q)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HandleAllSent(hold, q);
  return TakePosted(q, msg, filter, min, max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  State& s = S();
  Lock hold(s.lock);
  Window* w = Find(s, msg->hwnd);
  if (w == nullptr || w->owner->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WNDPROC proc = w->proc;
  hold.unlock();
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // extern "C"
