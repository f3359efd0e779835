// ANSI string functions of kernel32 and MulDiv, for a single-byte code page
// (Windows-1252).
#include <cstdint>

#include "kernel_object.h"

namespace {

// lstrcmp's word sort, in three levels: first the characters without case,
// hyphens and apostrophes (symbols before digits before letters), then the
// case of the letters (lower before upper), then the strings as bytes, so
// that only equal strings compare equal.
enum class CharClass : uint8_t { Ignored, Symbol, Digit, Letter, HighLetter };

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows-1252 letters with a case pair: 0xC0-0xDE and 0xE0-0xFE except the
// multiplication and division signs.
bool IsHighLetter(unsigned char c) { return c >= 0xC0 && c != 0xD7 && c != 0xF7; }

bool IsUpper(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

unsigned char ToLower(unsigned char c) { return IsUpper(c) ? static_cast<unsigned char>(c + 0x20) : c; }

CharClass ClassOf(unsigned char c) {
  if (c == '-' || c == '\'' || c < 0x20 || c == 0x7F) return CharClass::Ignored;
  if (c >= '0' && c <= '9') return CharClass::Digit;
  if (IsAsciiLetter(c)) return CharClass::Letter;
  if (IsHighLetter(c)) return CharClass::HighLetter;
  return CharClass::Symbol;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Next character that counts at the first level, or null at the end.
const unsigned char* NextSignificant(const unsigned char* p) {
  while (*p && ClassOf(*p) == CharClass::Ignored) ++p;
  return p;
}

int ComparePrimary(const unsigned char* a, const unsigned char* b) {
  for (;;) {
    a = NextSignificant(a);
    b = NextSignificant(b);
    if (!*a || !*b) return Sign(int(*a != 0) - int(*b != 0));
    CharClass ca = ClassOf(*a), cb = ClassOf(*b);
    if (ca != cb) return Sign(int(ca) - int(cb));
    int d = int(ToLower(*a)) - int(ToLower(*b));
    if (d != 0) return Sign(d);
    ++a;
    ++b;
  }
}

int CompareCase(const unsigned char* a, const unsigned char* b) {
  for (;;) {
    a = NextSignificant(a);
    b = NextSignificant(b);
    if (!*a || !*b) return 0;  // same letters, by the first level
    int d = int(IsUpper(*a)) - int(IsUpper(*b));
    if (d != 0) return Sign(d);
    ++a;
    ++b;
  }
}

int CompareBytes(const unsigned char* a, const unsigned char* b, bool fold) {
  for (;; ++a, ++b) {
    unsigned char x = fold ? ToLower(*a) : *a, y = fold ? ToLower(*b) : *b;
    if (x != y || !x) return Sign(int(x) - int(y));
  }
}

int WordCompare(LPCSTR s1, LPCSTR s2, bool ignore_case) {
  if (!s1 || !s2) return s1 ? 1 : (s2 ? -1 : 0);
  auto* a = reinterpret_cast<const unsigned char*>(s1);
  auto* b = reinterpret_cast<const unsigned char*>(s2);
  if (int r = ComparePrimary(a, b)) return r;
  if (!ignore_case) {
    if (int r = CompareCase(a, b)) return r;
  }
  return CompareBytes(a, b, ignore_case);
}

}  // namespace

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  return std::strcpy(lpString1, lpString2);
}

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
  if (!lpString1 || !lpString2) return nullptr;
  if (iMaxLength <= 0) return lpString1;  // no room even for the terminator
  int i = 0;
  for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = '\0';
  return lpString1;
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  return std::strcat(lpString1, lpString2);
}

int WINAPI lstrlenA(LPCSTR lpString) {
  if (!lpString) return 0;
  return static_cast<int>(std::strlen(lpString));
}

int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) { return WordCompare(lpString1, lpString2, false); }

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) { return WordCompare(lpString1, lpString2, true); }

BOOL WINAPI IsDBCSLeadByte(BYTE) { return FALSE; }  // no lead bytes in a single-byte code page

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const int64_t product = int64_t{nNumber} * nNumerator;
  const bool negative = (product < 0) != (nDenominator < 0);
  const uint64_t p = product < 0 ? uint64_t(-product) : uint64_t(product);
  const uint64_t d = nDenominator < 0 ? uint64_t(-int64_t{nDenominator}) : uint64_t(nDenominator);
  uint64_t q = p / d;
  if ((p % d) * 2 >= d) ++q;  // halves round away from zero
  if (q > uint64_t{INT32_MAX}) return -1;
  return negative ? -static_cast<int>(q) : static_cast<int>(q);
}
