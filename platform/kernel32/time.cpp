// The clock, FILETIME (100-ns intervals since 1601-01-01 UTC) and the
// user-default locale's time and date pictures.
#include <time.h>

#include <cstdio>

#include <mutex>
#include <optional>
#include <vector>

#include "kernel_object.h"
#include "platform/testing.h"

namespace {

// Reads the clock, converts between SYSTEMTIME and FILETIME, and formats times and dates from
// picture strings. Conversions go through a day count, made by DaysFromCivil and undone by
// CivilFromDays, plus the 100-ns ticks within the day. GetTimeFormatA and GetDateFormatA check
// their arguments, split the picture with Tokenize, turn the tokens into text and hand it to
// CopyOut; the time version can rewrite or drop tokens in between. A ScopedFixedClock replaces the
// current time through the shared FixedClock, which also reaches the format calls when they are
// given no time.
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = 86400ULL * kTicksPerSecond;
constexpr LONGLONG kUnixEpochDays = 134774;  // days from 1601-01-01 to 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end. That keeps the month formula below free of leap-year cases.
  y -= m <= 2;
  // An era is 400 years, always 146097 days. The adjustment for negative years makes the division
  // round down, so yoe stays within 0 to 399.
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The month becomes 0 for March up to 11 for February, and (153 * month + 2) / 5 gives the days
  // before it: 0, 31, 61, 92 and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself era is 4, yoe
  // 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

// The inverse of DaysFromCivil, on the same March-based years. Day 0 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, which is 1 January; the final step adds the year back for January and
// February, making 1970.
void CivilFromDays(LONGLONG z, LONGLONG* y, unsigned* m, unsigned* d) {
  z += 719468;
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term covers the final day of an era,
  // which would otherwise come out as year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<LONGLONG>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The month is tested before DaysInMonth uses it as an index, so the order of these conditions
// matters. The lower year limit is FILETIME's first year, which keeps day counts from 1601
// non-negative.
bool ValidDate(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth);
}

bool ValidTime(const SYSTEMTIME& t) {
  return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

WORD DayOfWeek(unsigned y, unsigned m, unsigned d) {
  LONGLONG days = DaysFromCivil(y, m, d);  // 1970-01-01 was a Thursday
  // Days before 1970 leave a negative remainder, hence the added 7: 1969-12-31 is day -1, and (-1
  // + 7 + 4) % 7 = 3, Wednesday.
  return static_cast<WORD>(((days % 7) + 7 + 4) % 7);
}

SYSTEMTIME FromTm(const struct tm& tm, long nanoseconds) {
  SYSTEMTIME t;
  // struct tm counts years from 1900 and months from 0; SYSTEMTIME holds the full year and months
  // from 1.
  t.wYear = static_cast<WORD>(tm.tm_year + 1900);
  t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t.wDay = static_cast<WORD>(tm.tm_mday);
  t.wHour = static_cast<WORD>(tm.tm_hour);
  t.wMinute = static_cast<WORD>(tm.tm_min);
  t.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // a leap second stays in its minute
  t.wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
  return t;
}

// Both times are set and cleared together under the lock; an empty one means the real clock is
// used.
struct FixedClock {
  std::mutex lock;
  std::optional<SYSTEMTIME> local, utc;
};

FixedClock& Fixed() {
  static FixedClock* f = new FixedClock;
  return *f;
}

// ---- pictures ------------------------------------------------------------

struct Token {
  bool element;
  std::string text;  // an element's letters ("HH", "dddd") or literal text
};

bool IsElementChar(char c, bool date) {
  return date ? (c == 'd' || c == 'M' || c == 'y' || c == 'g') : (c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't');
}

// Splits a picture into elements and literal text; 'quoted' text is literal,
// and '' inside quotes is one quote.
std::vector<Token> Tokenize(const std::string& picture, bool date) {
  std::vector<Token> tokens;
  // Appends to the literal token before it if there is one, so two literals never stand side by
  // side. DropElements relies on this to remove a whole separator as one token.
  auto literal = [&](char c) {
    if (tokens.empty() || tokens.back().element) tokens.push_back(Token{false, ""});
    tokens.back().text += c;
  };
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    if (c == '\'') {
      ++i;
      // An unclosed quote runs to the end of the picture. "h 'o''clock'" yields the element "h"
      // and the single literal " o'clock".
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            literal('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(picture[i++]);
      }
    } else if (IsElementChar(c, date)) {
      // A run of the same letter forms one element, so "hhmm" splits into "hh" and "mm" without a
      // separator.
      size_t j = i;
      while (j < picture.size() && picture[j] == c) ++j;
      tokens.push_back(Token{true, picture.substr(i, j - i)});
      i = j;
    } else {
      literal(c);
      ++i;
    }
  }
  return tokens;
}

// Removes the elements `drop` says to, each with the literal text just
// before it (an element at the start leaves the text after it).
template <class Pred>
void DropElements(std::vector<Token>* tokens, Pred drop) {
  std::vector<Token>& t = *tokens;
  for (size_t i = 0; i < t.size();) {
    if (!t[i].element || !drop(t[i].text[0])) {
      ++i;
      continue;
    }
    // "HH:mm:ss" without seconds loses the last ":" together with "ss" and leaves "HH:mm". With
    // two tokens erased the next one sits at i - 1, so the index steps back.
    if (i > 0 && !t[i - 1].element) {
      t.erase(t.begin() + static_cast<long>(i - 1), t.begin() + static_cast<long>(i + 1));
      --i;
    } else {
      t.erase(t.begin() + static_cast<long>(i));
    }
  }
}

std::string Number(unsigned v, bool two_digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, two_digits ? "%02u" : "%u", v);
  return buf;
}

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string FormatTime(const std::vector<Token>& tokens, const SYSTEMTIME& t) {
  std::string out;
  for (const Token& tok : tokens) {
    if (!tok.element) {
      out += tok.text;
      continue;
    }
    // Two or more letters select the two-digit form, so "HHH" prints like "HH".
    bool two = tok.text.size() >= 2;
    switch (tok.text[0]) {
      case 'h': {
        // Hours 0 and 12 both show as 12: 00:05 with "h:mm tt" gives "12:05 AM", and 13:05 gives
        // "1:05 PM".
        unsigned h = t.wHour % 12;
        out += Number(h == 0 ? 12 : h, two);
        break;
      }
      case 'H': out += Number(t.wHour, two); break;
      case 'm': out += Number(t.wMinute, two); break;
      case 's': out += Number(t.wSecond, two); break;
      case 't': out += two ? (t.wHour < 12 ? "AM" : "PM") : (t.wHour < 12 ? "A" : "P"); break;
    }
  }
  return out;
}

std::string FormatDate(const std::vector<Token>& tokens, const SYSTEMTIME& t) {
  std::string out;
  // Worked out from the date; the wDayOfWeek passed in is not used, so a wrong one does no harm.
  WORD dow = DayOfWeek(t.wYear, t.wMonth, t.wDay);
  for (const Token& tok : tokens) {
    if (!tok.element) {
      out += tok.text;
      continue;
    }
    size_t n = tok.text.size();
    switch (tok.text[0]) {
      case 'd':
        // One or two letters print the number, three the first three letters of the name, more the
        // full name: the 7th, a Monday, is "7", "07", "Mon" or "Monday".
        if (n <= 2) out += Number(t.wDay, n == 2);
        else if (n == 3) out += std::string(kDayNames[dow], 3);
        else out += kDayNames[dow];
        break;
      case 'M':
        if (n <= 2) out += Number(t.wMonth, n == 2);
        else if (n == 3) out += std::string(kMonthNames[t.wMonth - 1], 3);
        else out += kMonthNames[t.wMonth - 1];
        break;
      case 'y':
        // 2005 gives "5" for "y", "05" for "yy" and "2005" for three or more letters.
        if (n == 1) out += Number(t.wYear % 100, false);
        else if (n == 2) out += Number(t.wYear % 100, true);
        else out += Number(t.wYear, false);
        break;
      case 'g': out += "A.D."; break;
    }
  }
  return out;
}

// Win32's copy-out: cch 0 asks for the size; the count includes the NUL.
int CopyOut(const std::string& s, LPSTR out, int cch) {
  int needed = static_cast<int>(s.size()) + 1;
  if (cch == 0) return needed;
  // Too small a buffer is left unwritten, with no partial copy: "12:05" needs 6, so cch 5 returns
  // 0.
  if (needed > cch) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return needed;
}

// The locale is only checked; the pictures and names used are the same for each one accepted.
bool ValidLocale(LCID locale) { return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0x0409; }

}  // namespace

namespace platform::testing {

ScopedFixedClock::ScopedFixedClock(const SYSTEMTIME& local, const SYSTEMTIME& utc) {
  FixedClock& f = Fixed();
  std::lock_guard<std::mutex> guard(f.lock);
  f.local = local;
  f.utc = utc;
}

ScopedFixedClock::ScopedFixedClock(const SYSTEMTIME& both) : ScopedFixedClock(both, both) {}

// Goes back to the real clock, not to an earlier fixed time, so these scopes must not overlap.
ScopedFixedClock::~ScopedFixedClock() {
  FixedClock& f = Fixed();
  std::lock_guard<std::mutex> guard(f.lock);
  f.local.reset();
  f.utc.reset();
}

}  // namespace platform::testing

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  {
    FixedClock& f = Fixed();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.utc) {
      *lpSystemTime = *f.utc;
      return;
    }
  }
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::gmtime_r(&ts.tv_sec, &tm);
  *lpSystemTime = FromTm(tm, ts.tv_nsec);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  {
    FixedClock& f = Fixed();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.local) {
      *lpSystemTime = *f.local;
      return;
    }
  }
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::localtime_r(&ts.tv_sec, &tm);
  *lpSystemTime = FromTm(tm, ts.tv_nsec);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr || !ValidDate(*lpSystemTime) || !ValidTime(*lpSystemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& t = *lpSystemTime;  // wDayOfWeek is ignored, as documented
  // ValidDate admits no year before 1601, so the sum is not negative and the cast keeps its value.
  // 1970-01-01 gives 134774 days, or 116444736000000000 ticks.
  ULONGLONG days = static_cast<ULONGLONG>(DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kUnixEpochDays);
  ULONGLONG ticks = days * kTicksPerDay +
                    (static_cast<ULONGLONG>(t.wHour) * 3600 + t.wMinute * 60 + t.wSecond) * kTicksPerSecond +
                    static_cast<ULONGLONG>(t.wMilliseconds) * 10000;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG ticks = (static_cast<ULONGLONG>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  // Values with the top bit set are refused, so FILETIME is limited here to the range of a signed
  // 64-bit number.
  if (ticks >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONGLONG days = static_cast<LONGLONG>(ticks / kTicksPerDay);
  ULONGLONG rest = ticks % kTicksPerDay;
  LONGLONG y;
  unsigned m, d;
  CivilFromDays(days - kUnixEpochDays, &y, &m, &d);
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  // With 36615000000 ticks into the day, 3661.5 seconds, these lines give 1 hour, 1 minute, 1
  // second and 500 ms. Ticks below a millisecond are dropped.
  t.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  t.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
  t.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  t.wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  *lpSystemTime = t;
  return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
  // The halves are joined before comparing, since the high half outweighs the low one. Neither
  // pointer may be null.
  ULONGLONG x = (static_cast<ULONGLONG>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  ULONGLONG y = (static_cast<ULONGLONG>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int WINAPI GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat, LPSTR lpTimeStr,
                          int cchTime) {
  const DWORD known = LOCALE_NOUSEROVERRIDE | TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                      TIME_FORCE24HOURFORMAT;
  if (cchTime < 0 || (cchTime > 0 && lpTimeStr == nullptr) || !ValidLocale(Locale)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A caller's own picture rules out LOCALE_NOUSEROVERRIDE, but the TIME_ flags still apply to it.
  if ((dwFlags & ~known) != 0 || (lpFormat != nullptr && (dwFlags & LOCALE_NOUSEROVERRIDE) != 0)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME t;
  if (lpTime != nullptr) {
    // Only the time fields are checked; the date part may hold anything.
    if (!ValidTime(*lpTime)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    t = *lpTime;
  } else {
    GetLocalTime(&t);
  }
  std::vector<Token> tokens = Tokenize(lpFormat != nullptr ? lpFormat : "HH:mm:ss", false);
  if (dwFlags & TIME_FORCE24HOURFORMAT) {
    for (auto& tok : tokens) {
      // The letter count is kept, so "hh" becomes "HH" and stays two digits. An AM/PM marker
      // remains unless TIME_NOTIMEMARKER is given too.
      if (tok.element && tok.text[0] == 'h') tok.text.assign(tok.text.size(), 'H');
    }
  }
  // TIME_NOMINUTESORSECONDS drops the seconds as well, so "HH:mm:ss" shrinks to "HH".
  DropElements(&tokens, [&](char c) {
    return ((dwFlags & TIME_NOTIMEMARKER) && c == 't') ||
           ((dwFlags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) && c == 's') ||
           ((dwFlags & TIME_NOMINUTESORSECONDS) && c == 'm');
  });
  return CopyOut(FormatTime(tokens, t), lpTimeStr, cchTime);
}

int WINAPI GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat, LPSTR lpDateStr,
                          int cchDate) {
  if (cchDate < 0 || (cchDate > 0 && lpDateStr == nullptr) || !ValidLocale(Locale)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE);
  // Unlike GetTimeFormatA, a caller's own picture allows no flags at all, and short and long
  // together are refused.
  if ((dwFlags & ~(LOCALE_NOUSEROVERRIDE | DATE_SHORTDATE | DATE_LONGDATE)) != 0 ||
      kinds == (DATE_SHORTDATE | DATE_LONGDATE) || (lpFormat != nullptr && dwFlags != 0)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME t;
  if (lpDate != nullptr) {
    // Checked before formatting, because FormatDate uses the month as an index into the names.
    if (!ValidDate(*lpDate)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    t = *lpDate;
  } else {
    GetLocalTime(&t);
  }
  // Without a picture or DATE_LONGDATE the short form is used: 7 March 2005 gives "03/07/2005",
  // and the long form "Monday, March 07, 2005".
  const char* picture = lpFormat != nullptr ? lpFormat : (kinds == DATE_LONGDATE ? "dddd, MMMM dd, yyyy" : "MM/dd/yyyy");
  return CopyOut(FormatDate(Tokenize(picture, true), t), lpDateStr, cchDate);
}
