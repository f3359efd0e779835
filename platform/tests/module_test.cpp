// Loading modules by file name, binding by ordinal and by name, reference
// counts and the process attach/detach notifications.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "wine_quirks.h"

// Loads a sample module from a Windows root installed for each test and checks the handles,
// exports and last errors that the Win32 loader calls give back. What the module was told shows in
// a log file, which ReadLog returns as text, so a test can compare the whole sequence of attach
// and detach lines. FailAttach sets an environment variable that makes the module refuse its
// attach. Log and variable outlive a single load, so the fixture clears both before and after each
// test. This function is the program's own export, which the last test looks up by ordinal 3.
extern "C" int WINAPI ProgramAnswer(void) { return 42; }

namespace {

typedef int(WINAPI* BinaryOp)(int, int);
typedef const char*(WINAPI* NameProc)(void);
typedef int(WINAPI* CountProc)(void);

constexpr char kLog[] = "C:\\WINDOWS\\TEMP\\SampleModule.log";

// Gives the log as one string, or an empty one when the file cannot be opened, so "nothing ran"
// compares equal to "". At most 256 bytes are read; the longest text expected here is two attach
// and detach pairs, 4 * 7 = 28 bytes. As got starts at 0, a failed read also gives an empty
// string.
std::string ReadLog() {
  HANDLE h = CreateFileA(kLog, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  char buf[256];
  DWORD got = 0;
  ReadFile(h, buf, sizeof(buf), &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  // The length test must come first: the sizes are unsigned, and the subtraction below would wrap
  // for a suffix longer than s. With "C:\A.DLL" (8) and ".dll" (4) the comparison starts at index
  // 4.
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so characters go through unsigned
    // char first.
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  }
  return true;
}

// A bound export as the function type it has.
template <class F>
F Bind(FARPROC p) {
  // The step through void (*)() keeps compilers from warning about a cast between unlike function
  // types. A null pointer stays null, so callers can test the result of Bind.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// The variable belongs to this process, where the module is loaded too, and it stays set until it
// is cleared again.
void FailAttach(bool on) {
#ifdef _WIN32
  _putenv_s("SAMPLE_MODULE_FAIL_ATTACH", on ? "1" : "");
#else
  if (on) {
    ::setenv("SAMPLE_MODULE_FAIL_ATTACH", "1", 1);
  } else {
    ::unsetenv("SAMPLE_MODULE_FAIL_ATTACH");
  }
#endif
}

class ModuleTest : public ::testing::Test {
 protected:
  // Starts from a known state even if an earlier run ended before its TearDown. root_ is a member,
  // so it already exists here and still exists in TearDown, when the log is deleted through its
  // Windows path.
  void SetUp() override {
    FailAttach(false);
    DeleteFileA(kLog);
    root_.InstallModule("SampleModule.so");
  }
  void TearDown() override {
    FailAttach(false);
    DeleteFileA(kLog);
  }

  platform::testing::ScopedWindowsRoot root_;
};

TEST_F(ModuleTest, BindsByOrdinalAndByName) {
  HMODULE h = LoadLibraryA("SampleModule.dll");
  ASSERT_NE(h, nullptr) << GetLastError();

  // MAKEINTRESOURCE puts the number itself into the pointer argument; GetProcAddress takes a value
  // with a zero high word as an ordinal, not as the address of a name.
  auto add = Bind<BinaryOp>(GetProcAddress(h, MAKEINTRESOURCE(1)));
  auto multiply = Bind<BinaryOp>(GetProcAddress(h, MAKEINTRESOURCE(2)));
  auto name = Bind<NameProc>(GetProcAddress(h, "SampleName"));
  ASSERT_NE(add, nullptr);
  ASSERT_NE(multiply, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(multiply(4, 5), 20);
  EXPECT_STREQ(name(), "SampleModule");
  // An entry exported by name is reachable by its ordinal too.
  EXPECT_EQ(name, Bind<NameProc>(GetProcAddress(h, MAKEINTRESOURCE(5))));

  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModuleTest, OnlyTheExportListIsReachable) {
  HMODULE h = LoadLibraryA("SampleModule.dll");
  ASSERT_NE(h, nullptr);
  struct Case {
    LPCSTR proc;
    bool found;
    const char* why;
  };
  // Ordinals and names share one column because both travel as an LPCSTR. The why text labels a
  // failing row through SCOPED_TRACE.
  const Case cases[] = {
      {MAKEINTRESOURCE(3), false, "ordinal not listed"},
      {MAKEINTRESOURCE(999), false, "ordinal far beyond the list"},
      {"SampleAdd", false, "exported NONAME: by ordinal only"},
      {"SampleMultiply", true, "listed by name"},
      {"samplemultiply", false, "names are case-sensitive"},
      {"SampleAttachCount", true, "alias name"},
      {MAKEINTRESOURCE(7), true, "alias ordinal"},
      {"SampleAttachCountImpl", false, "internal name behind an alias"},
      {"DllMain", true, "the entry point, when the list names it"},
      {MAKEINTRESOURCE(100), true, "the entry point by ordinal"},
      {"SampleMissing", false, "not in the list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A marker value before each lookup, so that ERROR_PROC_NOT_FOUND left by an earlier row
    // cannot pass for this row's answer.
    SetLastError(0xDEAD);
    FARPROC p = GetProcAddress(h, c.proc);
    if (c.found) {
      EXPECT_NE(p, nullptr);
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
  }
  FreeLibrary(h);
}

TEST_F(ModuleTest, NamesResolveLikeWindows) {
  HMODULE h = LoadLibraryA("SampleModule.dll");
  ASSERT_NE(h, nullptr);
  // Without extension ".DLL" is assumed; names ignore case; a full path in
  // the system directory is the same module.
  for (const char* name : {"samplemodule", "SAMPLEMODULE.DLL", "C:\\Windows\\System32\\SampleModule.dll"}) {
    SCOPED_TRACE(name);
    HMODULE again = LoadLibraryA(name);
    EXPECT_EQ(again, h);
    // Each successful load adds a reference, which is returned at once so that the final
    // FreeLibrary drops the last one.
    if (again != nullptr) FreeLibrary(again);
  }
  // GetModuleHandleA adds no reference, so these results are not freed.
  EXPECT_EQ(GetModuleHandleA("sampleMODULE.dll"), h);
  EXPECT_EQ(GetModuleHandleA("SampleModule"), h);
  FreeLibrary(h);
}

// A bare name of a module already loaded is that module, whichever folder
// it came from: the system directory's copy of the same name is not loaded.
TEST_F(ModuleTest, ABareNameIsTheModuleAlreadyLoaded) {
#ifdef _WIN32
  const std::string folder = root_.host_root() + "\\Other";
  const std::string file = "SampleModule.dll";
  const std::string other = folder + "\\" + file;
#else
  // The same folder in two notations: the host path is for copying the file, and the Windows path
  // C:\Other is for loading it. The load asks for ".dll" although the file on disk ends in ".so".
  const std::string folder = root_.host_root() + "/c/Other";
  const std::string file = "SampleModule.so";
  const std::string other = "C:\\Other\\SampleModule.dll";
#endif
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(root_.system_dir()) / file, std::filesystem::path(folder) / file,
                             std::filesystem::copy_options::overwrite_existing);
  // The full path has to be loaded first; the bare name then has a loaded module to match, while
  // the system directory still holds its own copy.
  HMODULE from_other = LoadLibraryA(other.c_str());
  ASSERT_NE(from_other, nullptr) << GetLastError();
  HMODULE by_name = LoadLibraryA("SampleModule.dll");
  EXPECT_EQ(by_name, from_other);
  EXPECT_EQ(ReadLog(), "attach\n") << "no second copy was loaded";
  if (by_name != nullptr) FreeLibrary(by_name);
  FreeLibrary(from_other);
}

TEST_F(ModuleTest, ReferenceCountsAndNotifications) {
  HMODULE first = LoadLibraryA("SampleModule.dll");
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA("SampleModule.dll");
  EXPECT_EQ(first, second);
  // One attach line for two loads: the second load only raised the count.
  EXPECT_EQ(ReadLog(), "attach\n");

  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetModuleHandleA("SampleModule.dll"), first) << "one reference left";
  EXPECT_EQ(ReadLog(), "attach\n");

  EXPECT_TRUE(FreeLibrary(first));
  // Cleared first, so the error checked below must come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("SampleModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(ReadLog(), "attach\ndetach\n");

  // Loaded afresh, the module starts with fresh state.
  HMODULE third = LoadLibraryA("SampleModule.dll");
  ASSERT_NE(third, nullptr);
  auto count = Bind<CountProc>(GetProcAddress(third, "SampleAttachCount"));
  ASSERT_NE(count, nullptr);
  // A count of 1, not 2, shows that the earlier unload discarded the module's data instead of
  // keeping it for the next load.
  EXPECT_EQ(count(), 1);
  FreeLibrary(third);
  EXPECT_EQ(ReadLog(), "attach\ndetach\nattach\ndetach\n");
}

TEST_F(ModuleTest, FailedAttachFailsTheLoad) {
  FailAttach(true);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("SampleModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // The module hears that it is leaving and is gone.
  EXPECT_EQ(ReadLog(), "attach\ndetach\n");
  EXPECT_EQ(GetModuleHandleA("SampleModule.dll"), nullptr);
}

TEST_F(ModuleTest, DataFileLoadRunsNothing) {
  HMODULE h = LoadLibraryExA("SampleModule.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(ReadLog(), "") << "no DllMain for a data file";
  // Neither an ordinal nor a name binds through a data file handle, though both do after a normal
  // load.
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(1)), nullptr);
  EXPECT_EQ(GetProcAddress(h, "SampleName"), nullptr);
  EXPECT_EQ(GetModuleHandleA("SampleModule.dll"), nullptr) << "a data file is not a loaded module";
  // The data file handle still has to be freed, and doing so adds no detach line.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(ReadLog(), "");
}

TEST_F(ModuleTest, LoadFailures) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  SetLastError(0);
  // The module does exist in the system directory, but a name with a folder is looked for only
  // there.
  EXPECT_EQ(LoadLibraryA("C:\\NoSuchFolder\\SampleModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

#ifdef _WIN32
  const char* garbage = "C:\\WINDOWS\\SYSTEM32\\Garbage.dll";
#else
  const char* garbage = "C:\\WINDOWS\\SYSTEM32\\Garbage.so";
#endif
  HANDLE f = CreateFileA(garbage, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // Exactly the 30 characters of the text, without its terminating null.
  WriteFile(f, "not a module at all, just text", 30, &written, nullptr);
  // The file was opened with share mode 0, so it must be closed before the loader can open it and
  // judge its contents.
  CloseHandle(f);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("Garbage.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  DeleteFileA(garbage);
}

TEST_F(ModuleTest, ModuleFileNameAndTruncation) {
  HMODULE h = LoadLibraryA("SampleModule.dll");
  ASSERT_NE(h, nullptr);
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(h, path, sizeof(path));
  ASSERT_GT(n, 0u);
  // On success the returned length leaves out the terminating null.
  EXPECT_EQ(n, std::strlen(path));
#ifdef _WIN32
  EXPECT_TRUE(EndsWithNoCase(path, "\\SYSTEM32\\SampleModule.dll")) << path;
#else
  EXPECT_TRUE(EndsWithNoCase(path, "C:\\WINDOWS\\SYSTEM32\\SampleModule.so")) << path;
#endif

  // Too small: nSize characters including the null, and the error.
  char small[6];
  // The array has six bytes but the call is told five: four characters of the path, then the place
  // of the null. The sixth must keep its 'x', which shows that nothing is written past the given
  // size.
  std::memset(small, 'x', sizeof(small));
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(h, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small, 4), std::string(path, 4));
  // Wine truncates as Windows XP did, without the null.
  if (!RunningUnderWine()) {
    EXPECT_EQ(small[4], '\0');
  }
  EXPECT_EQ(small[5], 'x');
  FreeLibrary(h);
}

TEST_F(ModuleTest, TheProgramIsAModuleToo) {
  // A null name means the running program. This handle carries no reference, so the test does not
  // free it.
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  char path[MAX_PATH];
  EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof(path)), 0u);
  // The program's own export list binds like a module's.
  auto answer = Bind<CountProc>(GetProcAddress(self, MAKEINTRESOURCE(3)));
  ASSERT_NE(answer, nullptr);
  // 42 is what ProgramAnswer returns, so ordinal 3 reached the right function and not just some
  // address.
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(self, MAKEINTRESOURCE(4)), nullptr);
}

}  // namespace
