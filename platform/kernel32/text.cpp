// ANSI string functions of kernel32 and MulDiv, for a single-byte code page
// (Windows-1252).
#include <cstdint>

#include "kernel_object.h"

namespace {

// lstrcmp's word sort over Windows-1252, level by level: the characters
// without accents or case, hyphens, apostrophes and control characters left
// out (symbols before digits before letters); then the accents; then the case
// (lower before upper); then the characters left out, fewer first; then the
// bytes, so that only equal strings compare equal.
enum class CharClass : uint8_t { Ignored, Symbol, Digit, Letter };

struct CharInfo {
  CharClass cls = CharClass::Symbol;
  unsigned char base = 0;   // letters: the unaccented lower-case letter
  unsigned char lower = 0;  // the character's lower-case form
  bool upper = false;
  bool accented = false;
};

struct CharTable {
  CharInfo info[256];
};

constexpr CharTable MakeCharTable() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) {
    CharInfo& i = t.info[c];
    i.lower = static_cast<unsigned char>(c);
    if (c == '-' || c == '\'' || c < 0x20 || c == 0x7F) i.cls = CharClass::Ignored;
    if (c >= '0' && c <= '9') i.cls = CharClass::Digit;
  }
  auto letter = [&t](int c, char base, int lower, bool accented) {
    CharInfo& i = t.info[c];
    i.cls = CharClass::Letter;
    i.base = static_cast<unsigned char>(base);
    i.lower = static_cast<unsigned char>(lower);
    i.upper = lower != c;
    i.accented = accented;
  };
  for (int c = 'a'; c <= 'z'; ++c) {
    letter(c, static_cast<char>(c), c, false);
    letter(c - 0x20, static_cast<char>(c), c, false);
  }
  // Accented letters of the upper half: lower case at 0xE0-0xFE, upper case
  // 0x20 below; the bases follow the code page's order.
  const char bases[] = "aaaaaaaceeeeiiiidnooooo*ouuuuyt";  // 0xE0..0xFE; '*': the division sign
  static_assert(sizeof bases == 0xFE - 0xE0 + 2);
  for (int k = 0; k <= 0xFE - 0xE0; ++k) {
    if (bases[k] == '*') continue;
    const int lower = 0xE0 + k;
    letter(lower, bases[k], lower, true);
    letter(lower - 0x20, bases[k], lower, true);
  }
  letter(0xDF, 's', 0xDF, true);  // sharp s has no upper case here
  letter(0xFF, 'y', 0xFF, true);
  letter(0x9F, 'y', 0xFF, true);
  letter(0x83, 'f', 0x83, true);
  letter(0x9A, 's', 0x9A, true);
  letter(0x8A, 's', 0x9A, true);
  letter(0x9C, 'o', 0x9C, true);
  letter(0x8C, 'o', 0x9C, true);
  letter(0x9E, 'z', 0x9E, true);
  letter(0x8E, 'z', 0x9E, true);
  return t;
}

constexpr CharTable kChars = MakeCharTable();

const CharInfo& Info(unsigned char c) { return kChars.info[c]; }

int Sign(int v) { return (v > 0) - (v < 0); }

// The next character that counts at the first levels, or the terminator.
const unsigned char* NextSignificant(const unsigned char* p) {
  while (*p && Info(*p).cls == CharClass::Ignored) ++p;
  return p;
}

const unsigned char* NextIgnored(const unsigned char* p) {
  while (*p && Info(*p).cls != CharClass::Ignored) ++p;
  return p;
}

// Compares the significant characters by `key`; 0 when all keys are equal.
template <class Key>
int CompareLevel(const unsigned char* a, const unsigned char* b, Key key) {
  for (;; ++a, ++b) {
    a = NextSignificant(a);
    b = NextSignificant(b);
    if (!*a || !*b) return Sign(int(*a != 0) - int(*b != 0));
    if (int d = key(*a) - key(*b)) return Sign(d);
  }
}

int CompareIgnored(const unsigned char* a, const unsigned char* b) {
  for (;; ++a, ++b) {
    a = NextIgnored(a);
    b = NextIgnored(b);
    if (!*a || !*b) return Sign(int(*a != 0) - int(*b != 0));
    if (int d = int(*a) - int(*b)) return Sign(d);
  }
}

int CompareBytes(const unsigned char* a, const unsigned char* b, bool fold) {
  for (;; ++a, ++b) {
    unsigned char x = fold ? Info(*a).lower : *a, y = fold ? Info(*b).lower : *b;
    if (x != y || !x) return Sign(int(x) - int(y));
  }
}

int WordCompare(LPCSTR s1, LPCSTR s2, bool ignore_case) {
  if (!s1 || !s2) return s1 ? 1 : (s2 ? -1 : 0);
  auto* a = reinterpret_cast<const unsigned char*>(s1);
  auto* b = reinterpret_cast<const unsigned char*>(s2);
  auto primary = [](unsigned char c) {
    const CharInfo& i = Info(c);
    return int(i.cls) * 256 + (i.cls == CharClass::Letter ? i.base : c);
  };
  auto accent = [](unsigned char c) { return Info(c).accented ? int(Info(c).lower) : 0; };
  auto letter_case = [](unsigned char c) { return int(Info(c).upper); };
  if (int r = CompareLevel(a, b, primary)) return r;
  if (int r = CompareLevel(a, b, accent)) return r;
  if (!ignore_case) {
    if (int r = CompareLevel(a, b, letter_case)) return r;
  }
  if (int r = CompareIgnored(a, b)) return r;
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
