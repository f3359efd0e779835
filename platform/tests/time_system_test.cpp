// Calendar conversions, formatting, version, disk space and computer name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// Checks the platform's Win32 calls for times, formatting, version, disk space, computer name and
// environment variables against fixed results, required sizes and last-error codes. Make, Ticks
// and FromTicks let the tables state dates as fields and file times as one 64-bit number. Many
// tests walk such a table, with a trace naming the failing row. The parts left out under _WIN32
// need something the test controls, such as a fixed clock, set disk sizes or a version.ini in the
// test's root, or expect results that Wine or the user's locale may not give.
SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0, WORD dow = 0) {
  SYSTEMTIME t;
  t.wYear = y;
  t.wMonth = mo;
  t.wDayOfWeek = dow;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 2 and low 0 give 0x200000000.
ULONGLONG Ticks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// The cast keeps the low 32 bits and the shift the high ones: 0x1FFFFFFFF becomes low 0xFFFFFFFF,
// high 1. FILETIME lists the low half first, so the order in the braces matters.
FILETIME FromTicks(ULONGLONG v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

TEST(FileTime, ConversionsBothWays) {
  struct Case {
    SYSTEMTIME time;
    ULONGLONG ticks;
    // The weekday expected back, with 0 for Sunday. It stands apart because Make leaves wDayOfWeek
    // at 0 in these rows.
    WORD day_of_week;
  };
  // A tick is 100 ns and the count starts at 1 January 1601, so the first row is 0. One
  // millisecond is 10,000 ticks: the 5 ms of the 2026 row show as the final 50000, and the 1999
  // row lies 10,000 ticks before the new year.
  const Case cases[] = {
      {Make(1601, 1, 1), 0, 1},
      {Make(1970, 1, 1), 116444736000000000ULL, 4},
      {Make(1999, 12, 31, 23, 59, 59, 999), 125911583999990000ULL, 5},
      {Make(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ULL, 2},
      {Make(2026, 12, 15, 7, 30, 0, 5), 134417934000050000ULL, 2},
      {Make(9999, 12, 31), 2650466880000000000ULL, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay);
    FILETIME ft{};
    // Saturday (6) is the right weekday of no row, so the value that comes back must have been
    // worked out from the date.
    SYSTEMTIME with_wrong_weekday = c.time;
    with_wrong_weekday.wDayOfWeek = 6;  // ignored
    ASSERT_TRUE(SystemTimeToFileTime(&with_wrong_weekday, &ft));
    EXPECT_EQ(Ticks(ft), c.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    SYSTEMTIME expected = c.time;
    expected.wDayOfWeek = c.day_of_week;
    // SYSTEMTIME is eight WORDs without padding, so one memcmp compares every field.
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
  }
}

TEST(FileTime, InvalidInputsFail) {
  // Each row puts one field just outside its range, such as hour 24 or millisecond 1000, and
  // leaves the others valid, so a failure points at one check.
  const SYSTEMTIME bad[] = {
      Make(1600, 12, 31), Make(2000, 13, 1), Make(2000, 0, 1), Make(2000, 1, 0), Make(2000, 1, 1, 24),
      Make(2000, 1, 1, 0, 60), Make(2000, 1, 1, 0, 0, 60), Make(2000, 1, 1, 0, 0, 0, 1000),
#ifndef _WIN32  // past the month's end or the documented last year: Wine accepts these
      Make(2001, 2, 29), Make(2000, 4, 31), Make(30828, 1, 1),
#endif
  };
  for (const SYSTEMTIME& t : bad) {
    SCOPED_TRACE(testing::Message() << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":"
                                    << t.wMinute << ":" << t.wSecond << "." << t.wMilliseconds);
    FILETIME ft{};
    // Cleared for each row, so that the code read below cannot be left over from the row before.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // A count with the highest bit set is refused. One tick less is the greatest accepted value and
  // falls in the year 30828.
  FILETIME top = FromTicks(0x8000000000000000ULL);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&top, &st));
  FILETIME max = FromTicks(0x7FFFFFFFFFFFFFFFULL);
  ASSERT_TRUE(FileTimeToSystemTime(&max, &st));
  EXPECT_EQ(st.wYear, 30828);
}

TEST(FileTime, Compare) {
  // The earlier time has the larger low half (0xFFFFFFFF against 0), so the order comes out right
  // only if the high halves are compared first.
  FILETIME a = FromTicks(0x00000001FFFFFFFFULL), b = FromTicks(0x0000000200000000ULL);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

#ifndef _WIN32
TEST(FileTime, FixedClockAnswersBothClocks) {
  // The two times differ only in the hour, 5 against 4, so a call that reads the wrong clock fails
  // its comparison.
  SYSTEMTIME local = Make(2026, 3, 4, 5, 6, 7, 8, 3), utc = Make(2026, 3, 4, 4, 6, 7, 8, 3);
  {
    platform::testing::ScopedFixedClock clock(local, utc);
    SYSTEMTIME a, b;
    GetLocalTime(&a);
    GetSystemTime(&b);
    EXPECT_EQ(std::memcmp(&a, &local, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&b, &utc, sizeof b), 0);
  }
  // The fixed clock ended with the block above, so this reads the machine's own time. The year
  // check below assumes that the machine's clock is set sensibly.
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&now, &ft));  // the real clock gives valid fields
  EXPECT_GE(now.wYear, 2024);
}
#endif

TEST(TimeFormat, PicturesFlagsAndSizes) {
  const SYSTEMTIME t = Make(2026, 12, 15, 15, 4, 9);
  // Hour 0 shows the twelve-hour case: it prints as 12 with the marker A.
  const SYSTEMTIME morning = Make(2026, 12, 15, 0, 30, 0);
  struct Case {
    const SYSTEMTIME* time;
    DWORD flags;
    const char* format;
    const char* expected;
  };
  // The flags cut parts out of the picture. Dropping seconds or the marker also drops the
  // separator before it, so "h:mm tt" ends without a space while "tt h:mm" keeps its leading one.
  // TIME_FORCE24HOURFORMAT turns h into 15 but leaves the marker. Inside quotes, two quote signs
  // stand for one.
  const Case cases[] = {
#ifndef _WIN32  // the user-default locale's own picture
      {&t, 0, nullptr, "15:04:09"},
      {&t, TIME_NOSECONDS, nullptr, "15:04"},
      {&t, TIME_NOMINUTESORSECONDS, nullptr, "15"},
#endif
      {&t, 0, "HH:mm:ss", "15:04:09"},
      {&t, TIME_NOSECONDS, "HH:mm:ss", "15:04"},
      {&t, TIME_NOMINUTESORSECONDS, "HH:mm:ss", "15"},
      {&t, 0, "h:mm:ss tt", "3:04:09 PM"},
      {&morning, 0, "hh:mm t", "12:30 A"},
      {&t, TIME_FORCE24HOURFORMAT, "h:mm tt", "15:04 PM"},
      {&t, TIME_NOTIMEMARKER, "h:mm tt", "3:04"},
      {&t, TIME_NOTIMEMARKER, "tt h:mm", " 3:04"},
      {&t, TIME_NOSECONDS, "H:m:s", "15:4"},
      {&t, 0, "'at' HH'h'mm 'o''clock'", "at 15h04 o'clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.format ? c.format : "(default)") << " flags " << c.flags);
    char buf[64];
    int n = GetTimeFormatA(LOCALE_USER_DEFAULT, c.flags, c.time, c.format, buf, sizeof buf);
    // The returned count includes the terminator, so "15:04:09" gives 9.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)) + 1);
    EXPECT_STREQ(buf, c.expected);
    // With size 0 the call only measures, and must name the same count that the real call
    // returned.
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, c.flags, c.time, c.format, nullptr, 0), n);
  }
  char small[8];
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, "HH:mm:ss", small, 8), 0);  // needs 9
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char exact[9];
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, "HH:mm:ss", exact, 9), 9);
  // The buffer is large enough here, so hour 25 is the only reason left to fail.
  SYSTEMTIME bad = Make(2026, 1, 1, 25);
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &bad, "HH:mm:ss", exact, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

#ifndef _WIN32
  // A null time reads the clock, so it has to be fixed first for the text to be known. The null
  // format takes the locale's own picture.
  platform::testing::ScopedFixedClock clock(t);
  char now[16];
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, now, sizeof now), 9);  // NULL: now
  EXPECT_STREQ(now, "15:04:09");
#endif
}

TEST(DateFormat, PicturesFlagsAndSizes) {
  // The date is a Thursday while the field says Sunday, so the rows that spell out the weekday
  // show that it is derived from the date.
  const SYSTEMTIME d = Make(2026, 3, 5, 0, 0, 0, 0, /*wrong weekday, ignored*/ 0);
  struct Case {
    DWORD flags;
    const char* format;
    const char* expected;
  };
  // The number of letters picks the form: d gives 5 and dd gives 05, ddd the short weekday and
  // dddd the full one, M a number and MMM a name.
  const Case cases[] = {
#ifndef _WIN32  // the user-default locale's own pictures
      {0, nullptr, "03/05/2026"},
      {DATE_SHORTDATE, nullptr, "03/05/2026"},
      {DATE_LONGDATE, nullptr, "Thursday, March 05, 2026"},
#endif
      {0, "MM/dd/yyyy", "03/05/2026"},
      {0, "dddd, MMMM dd, yyyy", "Thursday, March 05, 2026"},
      {0, "d/M/yy", "5/3/26"},
      {0, "ddd MMM y", "Thu Mar 26"},
      {0, "'Day' dd", "Day 05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.format ? c.format : "(default)") << " flags " << c.flags);
    char buf[64];
    int n = GetDateFormatA(LOCALE_USER_DEFAULT, c.flags, &d, c.format, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)) + 1);
    EXPECT_STREQ(buf, c.expected);
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, c.flags, &d, c.format, nullptr, 0), n);
  }
  char buf[32];
  // A format flag and a picture of the caller's own exclude each other.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &d, "yy", buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  // The two flags also exclude each other, even without a picture.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, &d, nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  SYSTEMTIME bad = Make(2026, 13, 3);
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &bad, "MM/dd/yyyy", buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &d, "MM/dd/yyyy", buf, 10), 0);  // needs 11
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// GoogleTest builds a new fixture object for each test, so root_ lasts for one test and a
// version.ini written there goes no further.
class SystemTest : public ::testing::Test {
 protected:
  // Opening the file truncates it, so a second call replaces the first text. The temporary stream
  // closes at the end of the statement, which puts the text on disk before the next version query.
  void WriteVersionIni(const std::string& text) const {
    std::ofstream(root_.host_root() + "/version.ini") << text;
  }
  platform::testing::ScopedWindowsRoot root_;
};

TEST_F(SystemTest, VersionIsNtUnlessTheRootAsksFor9x) {
  OSVERSIONINFOA v{};
  // The caller states the structure's size before the call. One byte too few, as tried further
  // down, makes the call fail.
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_GE(v.dwMajorVersion, 5u);
  v.dwOSVersionInfoSize = sizeof v - 1;
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
#ifndef _WIN32
  // The size was left one byte short by the failing call and must be put right before the
  // structure is used again.
  v.dwOSVersionInfoSize = sizeof v;

  // The version was already asked for above, so this passes only if the file is looked at again
  // and not just at the first call.
  WriteVersionIni("[version]\nfamily=9x\n");
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 10u);
  // On 9x the high word of the build number can carry the version, so only the low word is
  // compared.
  EXPECT_GT(LOWORD(v.dwBuildNumber), 1000);

  // Section and key are spelled in another case than before, and the explicit values replace the
  // family's defaults: minor 0 instead of 10.
  WriteVersionIni("[Version]\nFamily=9x\nminor=0\nbuild=950\ncsd=\"\"\n");  // the first Windows 95
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwBuildNumber, 950u);
  EXPECT_STREQ(v.szCSDVersion, "");
#endif
}

TEST_F(SystemTest, DiskFreeSpaceOfTheRealDisk) {
  ULARGE_INTEGER avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINDOWS\\TEMP", &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(avail.QuadPart, total.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  // A null path asks about the current directory's disk, and any result the caller doesn't want
  // may be null.
  ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, nullptr, &total, nullptr));
  DWORD spc, bps, free_clusters, clusters;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &clusters));
  EXPECT_EQ(bps, 512u);
  EXPECT_GE(spc, 1u);
  EXPECT_LE(free_clusters, clusters);
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &free_clusters, &clusters));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The drive exists here but the directory does not, which must fail as well.
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\NOWHERE", &avail, nullptr, nullptr));
}

#ifndef _WIN32
TEST_F(SystemTest, LargeDisksDoNotWrap) {
  // Both sizes need more than 32 bits. The total is 2^45 bytes: in clusters of 4096 bytes that
  // would be 2^33 clusters, more than a DWORD can count.
  const ULONGLONG six_gb = 6ULL << 30, ten_tb = 32ULL << 40;
  // The free size is 4096 bytes above the available one, so a call that mixes the two up is
  // noticed.
  platform::testing::ScopedDiskSpace disk(six_gb, ten_tb, six_gb + 4096);
  ULARGE_INTEGER avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &avail, &total, &free));
  EXPECT_EQ(avail.QuadPart, six_gb);
  EXPECT_EQ(total.QuadPart, ten_tb);
  EXPECT_EQ(free.QuadPart, six_gb + 4096);

  DWORD spc, bps, free_clusters, clusters;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &clusters));
  // Widened before multiplying, so that the products here and below are formed in 64 bits. The
  // free clusters must add up to the available 6 GB, not to the slightly larger free size.
  const ULONGLONG cluster = static_cast<ULONGLONG>(spc) * bps;
  EXPECT_EQ(free_clusters * cluster, six_gb);
  EXPECT_EQ(clusters, 0xFFFFFFFFu);  // the count saturates instead of wrapping

  WriteVersionIni("[version]\nfamily=9x\n");
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &clusters));
  EXPECT_EQ(static_cast<ULONGLONG>(free_clusters) * spc * bps, 0x80000000ULL);  // 9x: at most 2 GB
}

TEST_F(SystemTest, ADriveOfItsOwnGoesBeforeEveryDisk) {
  // The directory d below the root serves as drive D, and SPOOL has to exist because a missing
  // directory makes the query fail.
  std::filesystem::create_directories(root_.host_root() + "/d/SPOOL");
  platform::testing::ScopedDiskSpace every(5 << 20, 10 << 20, 5 << 20);
  ULARGE_INTEGER avail, total, free;
  {
    // Set for one drive only: D answers 1 MB while C keeps the 5 MB set for every disk.
    platform::testing::ScopedDiskSpace d('d', 1 << 20, 2 << 20, 1 << 20);
    ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\SPOOL", &avail, &total, &free));
    EXPECT_EQ(avail.QuadPart, 1u << 20);
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINDOWS", &avail, &total, &free));
    EXPECT_EQ(avail.QuadPart, 5u << 20);
    DWORD spc, bps, free_clusters, clusters;
    ASSERT_TRUE(GetDiskFreeSpaceA("d:\\", &spc, &bps, &free_clusters, &clusters));
    EXPECT_EQ(static_cast<ULONGLONG>(free_clusters) * spc * bps, 1u << 20);
  }
  // With the drive's own setting gone, D falls back to the one for every disk.
  ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\SPOOL", &avail, &total, &free));
  EXPECT_EQ(avail.QuadPart, 5u << 20);
}
#endif

// Callers that load the system directory's kernel32 and bind by name reach
// the same functions.
TEST_F(SystemTest, TheSystemDirectorysKernel32BindsByName) {
  char dir[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(dir, MAX_PATH), 0u);
  HMODULE kernel = LoadLibraryA((std::string(dir) + "\\kernel32.dll").c_str());
  ASSERT_NE(kernel, nullptr);
  typedef BOOL(WINAPI * FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // The step through void (*)() keeps GCC from warning about a cast between unlike function types.
  auto ex = reinterpret_cast<FreeSpaceEx>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
  ASSERT_NE(ex, nullptr);
  ULARGE_INTEGER avail{}, direct{};
  ASSERT_TRUE(ex("C:\\WINDOWS", &avail, nullptr, nullptr));
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINDOWS", &direct, nullptr, nullptr));
  // The same disk (free space moves with the machine's other work).
  EXPECT_GT(avail.QuadPart, 0u);
  EXPECT_NE(GetProcAddress(kernel, "GetDiskFreeSpaceA"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
  // Gives back the reference that LoadLibraryA took.
  FreeLibrary(kernel);
}

TEST(ComputerName, SizeProtocol) {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // The size goes in as the buffer's capacity and comes out as the name's length without
  // terminator. On overflow it comes out as the capacity needed, terminator included, hence size +
  // 1 below.
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(size, std::strlen(name));
  EXPECT_GT(size, 0u);
  EXPECT_LE(size, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH));
  DWORD small = size;  // no room for the terminator
  EXPECT_FALSE(GetComputerNameA(name, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(small, size + 1);
}

// Names without regard to case, the size protocol, removal. Runs under
// Wine too, where the table is the real one (the names are the test's own).
TEST(Environment, SetGetSizeAndRemove) {
  ASSERT_TRUE(SetEnvironmentVariableA("PlatformTestVar", "C:\\SOME"));
  char buf[16];
  // Success returns the length without terminator, 7 for this value, while a buffer that is too
  // small returns the size needed with it, 8. A buffer of exactly 8 is therefore enough.
  EXPECT_EQ(GetEnvironmentVariableA("PLATFORMTESTVAR", buf, sizeof buf), 7u);
  EXPECT_STREQ(buf, "C:\\SOME");
  EXPECT_EQ(GetEnvironmentVariableA("platformtestvar", buf, 7), 8u);  // no room for the terminator
  EXPECT_EQ(GetEnvironmentVariableA("platformtestvar", buf, 8), 7u);
  // A null value removes the variable. The error is cleared next, because a result of 0 alone
  // could also mean an empty value.
  ASSERT_TRUE(SetEnvironmentVariableA("PlatformTestVar", nullptr));
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("PlatformTestVar", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // '=' separates name from value in the environment, so a name that holds one is refused.
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
}

}  // namespace
