// CreateProcessA as Win32 documents it for a program started with its own
// path and a command line: the program sees the command line split by the
// C runtime's rules, its process handle is signalled when it ends and keeps
// its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "wine_quirks.h"

namespace {

#ifdef _WIN32
constexpr char kEchoFile[] = "ArgsEcho.exe";
#else
constexpr char kEchoFile[] = "ArgsEcho";
#endif
// Installed under its Windows name, with its extension.
constexpr char kEchoProgram[] = "C:\\WINDOWS\\SYSTEM32\\ARGSECHO.EXE";
constexpr char kOutput[] = "C:\\WINDOWS\\TEMP\\args.txt";

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallProgram("ArgsEcho");
    DeleteFileA(kOutput);
  }
  void TearDown() override { DeleteFileA(kOutput); }

  // Starts the echo program with "<program> <output> " + `args`, waits for it
  // and gives its exit code.
  DWORD Run(const std::string& args, const char* program = kEchoProgram) {
    std::string line = std::string("\"") + program + "\" " + kOutput + " " + args;
    STARTUPINFOA start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info)) {
      ADD_FAILURE() << "CreateProcessA failed with " << GetLastError();
      return 0xFFFFFFFFu;
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }

  static std::vector<std::string> Output() {
    std::vector<std::string> lines;
    const std::string text = platform::testing::ReadWindowsFile(kOutput);
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      // Each line is "[argument]".
      lines.push_back(text.substr(at + 1, end - at - 2));
      at = end + 1;
    }
    return lines;
  }

  platform::testing::ScopedWindowsRoot root_;
};

// The C runtime's rules (Microsoft's "Parsing C command-line arguments"),
// each row written out by hand.
TEST_F(ProcessTest, ArgumentsAreSplitByTheRuntimeRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},             // backslashes not before a quote stay
      {"\"a\\\"b\"", {"a\"b"}},                         // \" is a plain quote
      {"a\\\\\"b c\"", {"a\\b c"}},                     // 2n backslashes: n, and the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},                       // 2n + 1: n and a plain quote
      {"x\"y z\"w", {"xy zw"}},                         // a quoted part inside an argument
      {"\"\" end", {"", "end"}},                        // an empty argument
      {"\"C:\\a b\\\\\" /F", {"C:\\a b\\", "/F"}},      // a quoted folder with its last backslash
      {"  lead   trail  ", {"lead", "trail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.args.size());
    EXPECT_EQ(Output(), c.args);
  }
}

TEST_F(ProcessTest, HandleIsSignalledWhenTheProgramEnds) {
  STARTUPINFOA start{};
  start.cb = sizeof(start);
  PROCESS_INFORMATION info{};
  std::string line = std::string(kEchoProgram) + " " + kOutput + " one two";
  ASSERT_TRUE(CreateProcessA(kEchoProgram, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info));
  EXPECT_NE(info.dwProcessId, 0u);
  // Both handles name the process, which ends with two arguments written.
  HANDLE both[2] = {info.hProcess, info.hThread};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20000), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_EQ(Output(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ProcessTest, ProgramInAFolderWithBlanks) {
  const std::string folder = "C:\\WINDOWS\\TEMP\\Status Monitor";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string program = folder + "\\ARGSECHO.EXE";
#ifdef _WIN32
  ASSERT_TRUE(CopyFileA((std::string(TEST_MODULE_DIR) + "\\" + kEchoFile).c_str(), program.c_str(), FALSE))
      << GetLastError();
#else
  std::filesystem::create_symlink(std::string(TEST_MODULE_DIR) + "/" + kEchoFile,
                                  platform::ToHostPath(folder) + "/ARGSECHO.EXE");
#endif
  EXPECT_EQ(Run("\"/F\" x", program.c_str()), 2u);
  EXPECT_EQ(Output(), (std::vector<std::string>{"/F", "x"}));
#ifdef _WIN32
  DeleteFileA(program.c_str());
#else
  std::filesystem::remove(platform::ToHostPath(folder) + "/ARGSECHO.EXE");
#endif
  RemoveDirectoryA(folder.c_str());
}

TEST_F(ProcessTest, MissingProgramFails) {
  STARTUPINFOA start{};
  start.cb = sizeof(start);
  PROCESS_INFORMATION info{};
  char line[] = "x";
  EXPECT_FALSE(CreateProcessA("C:\\WINDOWS\\SYSTEM32\\NOSUCHPROGRAM.EXE", line, nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &start, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CreateProcessA("C:\\NO SUCH FOLDER\\X.EXE", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                              &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// The program is the file named, as it is named: no ".EXE" is added to a
// name without an extension (the program ARGSECHO.EXE is not ARGSECHO), and
// a program in a file without an extension runs by that name.
TEST_F(ProcessTest, TheProgramIsTheFileNamedAsItIsNamed) {
  STARTUPINFOA start{};
  start.cb = sizeof(start);
  PROCESS_INFORMATION info{};
  char line[] = "x";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA("C:\\WINDOWS\\SYSTEM32\\ARGSECHO", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &start, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const char bare[] = "C:\\WINDOWS\\TEMP\\ARGSECHO";
#ifdef _WIN32
  ASSERT_TRUE(CopyFileA(kEchoProgram, bare, FALSE)) << GetLastError();
#else
  std::filesystem::create_symlink(std::string(TEST_MODULE_DIR) + "/" + kEchoFile, platform::ToHostPath(bare));
#endif
  EXPECT_EQ(Run("one", bare), 1u);
  EXPECT_EQ(Output(), (std::vector<std::string>{"one"}));
  DeleteFileA(bare);
}

TEST_F(ProcessTest, ProgramNameIsNeverTakenFromTheCommandLine) {
  if (!platform::testing::kFaultInjection)
    GTEST_SKIP() << "Win32 searches the command line's first word for a program when no name is given; our layer "
                    "refuses that form";
  STARTUPINFOA start{};
  start.cb = sizeof(start);
  PROCESS_INFORMATION info{};
  std::string line = std::string(kEchoProgram) + " " + kOutput;
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// SearchPathA as Win32 documents it: lpPath's folders, or the system and
// Windows directories in that order (after the program's own folder and the
// current one), the extension added to a name without one, the buffer's
// size answered when it is too small.
TEST_F(ProcessTest, SearchPathFindsAFileByTheSearchOrder) {
  char system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof(windows)), 0u);
  const std::string in_system = std::string(system) + "\\VKSEARCH.TXT";
  const std::string in_windows = std::string(windows) + "\\VKSEARCH.TXT";
  const std::string only_windows = std::string(windows) + "\\VKWINDOW.TXT";
  for (const std::string& f : {in_system, in_windows, only_windows}) {
    HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << f;
    CloseHandle(h);
  }
  auto search = [](const char* path, const char* name, const char* extension) {
    char found[MAX_PATH] = {};
    char* part = nullptr;
    const DWORD n = SearchPathA(path, name, extension, sizeof(found), found, &part);
    const std::string text = found;
    EXPECT_EQ(n, text.size());
    if (n) {
      EXPECT_NE(part, nullptr);
      if (part) {
        EXPECT_EQ(std::string(part), text.substr(text.find_last_of("\\/") + 1)) << "the file part";
      }
    }
    return text;
  };
  EXPECT_STRCASEEQ(search(nullptr, "VKSEARCH.TXT", nullptr).c_str(), in_system.c_str()) << "the system directory first";
  EXPECT_STRCASEEQ(search(nullptr, "VKWINDOW.TXT", nullptr).c_str(), only_windows.c_str());
  EXPECT_STRCASEEQ(search(nullptr, "VKWINDOW", ".TXT").c_str(), only_windows.c_str()) << "the extension added";
  EXPECT_STRCASEEQ(search(windows, "VKSEARCH.TXT", nullptr).c_str(), in_windows.c_str()) << "lpPath's folder only";
  char found[MAX_PATH] = {};
  SetLastError(0);
  EXPECT_EQ(SearchPathA(nullptr, "VKNOSUCH.TXT", nullptr, sizeof(found), found, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SearchPathA(windows, "VKSEARCH.TXT", nullptr, 4, found, nullptr), in_windows.size() + 1)
      << "too small: the size needed";
  // A program by its name with ".EXE", as CreateProcessA starts it, and
  // without, the extension given as WinExec gives it.
  EXPECT_STRCASEEQ(search(system, "ARGSECHO.EXE", nullptr).c_str(), (std::string(system) + "\\ARGSECHO.EXE").c_str());
  EXPECT_STRCASEEQ(search(system, "ARGSECHO", ".exe").c_str(), (std::string(system) + "\\ARGSECHO.exe").c_str());
  EXPECT_EQ(SearchPathA(system, "ARGSECHO", nullptr, sizeof(found), found, nullptr), 0u) << "not without it";
  for (const std::string& f : {in_system, in_windows, only_windows}) DeleteFileA(f.c_str());
}

}  // namespace
