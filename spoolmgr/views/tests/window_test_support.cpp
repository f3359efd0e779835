/*
 * Lets a test program open real windows and read dialog boxes back. Under Wine with a display, the
 * entry point first runs the whole program again on a desktop of its own and returns that run's
 * exit code. Where the tests do run, a global environment finds out beforehand whether a window
 * can be created and keeps the reason if not. The remaining functions find a box by its owner and
 * collect its text.
 */
#include "views/tests/window_test_support.h"

#include <gtest/gtest.h>

namespace varnokel::testing {
namespace {

// Wine's ntdll exports this function and Windows' own does not.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Empty while windows can be created; filled before the first test runs.
std::string g_no_display;

constexpr char kDesktop[] = "VarnokelDialogTest";
constexpr char kOnOwnDesktop[] = "VARNOKEL_TEST_OWN_DESKTOP";

// An unset variable and one too long for the buffer both give "": for the latter the call returns
// the size needed, which is not below 256.
std::string EnvironmentValue(const char* name) {
  char value[256] = {};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? value : "";
}

// Wine's explorer makes a named desktop a virtual one (a window of its own
// that it manages) when this key gives its size; otherwise every window is
// one of the X server's, and without a window manager each hidden or
// destroyed window is waited for.
constexpr char kDesktopSizes[] = "Software\\Wine\\Explorer\\Desktops";

// Runs this program again on its own desktop, its output on this one's;
// its exit code, or -1 when it could not be started.
int RunOnOwnDesktop() {
  HKEY sizes = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopSizes, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sizes, nullptr) ==
      ERROR_SUCCESS) {
    // The size counts the terminating null: 8 characters and 1.
    RegSetValueExA(sizes, kDesktop, 0, REG_SZ, reinterpret_cast<const BYTE*>("1024x768"), 9);
  }
  HDESK desk = CreateDesktopA(kDesktop, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (!desk) return -1;
  // The child inherits this mark, which keeps it from starting yet another child. It must be set
  // before the process is created and is removed here afterwards.
  SetEnvironmentVariableA(kOnOwnDesktop, "1");
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.lpDesktop = const_cast<char*>(kDesktop);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // The full command line, so the child also gets the test flags that InitGoogleTest took out of
  // argv.
  std::string command = GetCommandLineA();
  const BOOL started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
  SetEnvironmentVariableA(kOnOwnDesktop, nullptr);
  DWORD code = static_cast<DWORD>(-1);
  if (started) {
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  CloseDesktop(desk);
  if (sizes) {
    RegDeleteValueA(sizes, kDesktop);
    RegCloseKey(sizes);
  }
  return started ? static_cast<int>(code) : -1;
}

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_no_display = EnvironmentValue("WINE_TEST_NO_DISPLAY");
    if (!g_no_display.empty()) return;
    if (UnderWine() && EnvironmentValue("DISPLAY").empty()) {
      g_no_display = "no X display (DISPLAY is not set)";
      return;
    }
    // Never shown, as WS_VISIBLE is not given; "STATIC" needs no class registration.
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
      g_no_display = "no window can be created here (no display)";
      return;
    }
    DestroyWindow(probe);
  }
};

}  // namespace

const std::string& NoDisplayReason() { return g_no_display; }

int WindowTestMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (UnderWine() && !EnvironmentValue("DISPLAY").empty() && EnvironmentValue("WINE_TEST_NO_DISPLAY").empty() &&
      EnvironmentValue(kOnOwnDesktop).empty()) {
    const int code = RunOnOwnDesktop();
    // On -1 the tests run on the current desktop instead.
    if (code != -1) return code;
  }
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  return RUN_ALL_TESTS();
}

namespace {

struct BoxSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK FindBox(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<BoxSearch*>(p);
  char cls[32] = {};
  GetClassNameA(w, cls, sizeof cls);
  // "#32770" is the system's window class for dialog boxes, message boxes included.
  if (std::string(cls) == "#32770" && IsWindowVisible(w) && GetWindow(w, GW_OWNER) == s->owner) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Searches the calling thread's windows only; null when no visible box has this owner.
HWND FindOwnedBox(HWND owner) {
  BoxSearch search{owner, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string WindowText(HWND w) {
  char text[512] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Direct children only, one line each: texts "A" and "B" give "A\nB\n". A control without text,
// such as an icon, adds no line.
std::string StaticTexts(HWND box) {
  std::string texts;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (std::string(cls) == "Static" && !WindowText(c).empty()) texts += WindowText(c) + "\n";
  }
  return texts;
}

}  // namespace varnokel::testing
