// ANSI string functions of kernel32 and MulDiv, for a single-byte code page
// (Windows-1252).
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel_object.h"

namespace {

// lstrcmp's word sort over Windows-1252, level by level: the characters
// without accents or case, dashes, apostrophes and control characters left
// out (symbols before digits before letters, ligatures as two letters); then
// the accents; then the case (lower before upper); then the characters left
// out. A soft hyphen does not count at all.
enum class CharClass : uint8_t { Skipped, Ignored, Symbol, Digit, Letter };

struct CharInfo {
  CharClass cls = CharClass::Symbol;
  uint8_t weight = 0;       // order within the class: a symbol's rank, a digit, a base letter
  uint8_t accent = 0;       // 0: none; see the letters below
  unsigned char lower = 0;  // the character's lower-case form
  uint8_t second = 0;       // a ligature: the weight of its second letter
  bool upper = false;
};

struct CharTable {
  CharInfo info[256];
};

// Symbols in the order Win32's sort gives them: white space, punctuation,
// currency, mathematical signs, the rest.
constexpr unsigned char kSymbolOrder[] = {
    0x20, 0xA0, '\t', '\n', '\v', '\f', '\r', '!',  '"',  '#',  '$',  '%',  '&',  '(',  ')',  '*',  ',',
    '.',  '/',  ':',  ';',  '?',  '@',  '[',  '\\', ']',  '^',  0x88, '_',  '`',  '{',  '|',  '}',  '~',
    0xA1, 0xA6, 0xA8, 0xAF, 0xB4, 0xB8, 0xBF, 0x98, 0x91, 0x92, 0x82, 0x93, 0x94, 0x84, 0x8B, 0x9B, 0xA2,
    0xA3, 0xA4, 0xA5, 0x80, '+',  '<',  '=',  '>',  0xB1, 0xAB, 0xBB, 0xD7, 0xF7, 0xA7, 0xA9, 0xAC, 0xAE,
    0xB0, 0xB5, 0xB6, 0xB7, 0x85, 0x86, 0x87, 0x95, 0x89, 0x81, 0x8D, 0x8F, 0x90, 0x9D,
};

constexpr CharTable MakeCharTable() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) {
    CharInfo& i = t.info[c];
    i.lower = static_cast<unsigned char>(c);
    i.weight = 0xFF;  // symbols missing from the order sort last among symbols
    if ((c < 0x20 && !(c >= '\t' && c <= '\r')) || c == 0x7F) {
      i.cls = CharClass::Ignored;  // control characters other than white space
      i.weight = static_cast<uint8_t>(c == 0x7F ? 0x20 : c);
    }
  }
  t.info[0xAD].cls = CharClass::Skipped;
  // Apostrophe, hyphen, en dash, em dash: left out, after control characters.
  const unsigned char dashes[] = {'\'', '-', 0x96, 0x97};
  for (uint8_t k = 0; k < sizeof dashes; ++k) {
    t.info[dashes[k]].cls = CharClass::Ignored;
    t.info[dashes[k]].weight = static_cast<uint8_t>(0x40 + k);
  }
  for (size_t k = 0; k < sizeof kSymbolOrder; ++k) t.info[kSymbolOrder[k]].weight = static_cast<uint8_t>(k);
  t.info[0x88].weight = t.info[static_cast<unsigned char>('^')].weight;  // the modifier circumflex sorts as '^'
  // The code points the code page leaves undefined weigh the same, told
  // apart only at the second level.
  const unsigned char undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (uint8_t k = 0; k < sizeof undefined; ++k) {
    t.info[undefined[k]].weight = t.info[0x81].weight;
    t.info[undefined[k]].accent = static_cast<uint8_t>(k + 1);
  }
  // Digits weigh 4 apart, leaving room for the fractions between 0 and 1.
  auto digit = [&t](int c, int weight, uint8_t accent) {
    CharInfo& i = t.info[c];
    i.cls = CharClass::Digit;
    i.weight = static_cast<uint8_t>(weight);
    i.accent = accent;
  };
  for (int c = '0'; c <= '9'; ++c) digit(c, 4 * (c - '0'), 0);
  digit(0xB9, 4, 1);  // superscripts: their digit, marked
  digit(0xB2, 8, 1);
  digit(0xB3, 12, 1);
  digit(0xBC, 1, 0);  // one quarter, one half, three quarters
  digit(0xBD, 2, 0);
  digit(0xBE, 3, 0);
  auto letter = [&t](int c, char base, int lower, uint8_t accent) {
    CharInfo& i = t.info[c];
    i.cls = CharClass::Letter;
    i.weight = static_cast<uint8_t>(2 * base);  // room for a letter between two
    i.accent = accent;
    i.lower = static_cast<unsigned char>(lower);
    i.upper = lower != c;
  };
  for (int c = 'a'; c <= 'z'; ++c) {
    letter(c, static_cast<char>(c), c, 0);
    letter(c - 0x20, static_cast<char>(c), c, 0);
  }
  // Accented letters of the upper half: lower case at 0xE0-0xFE, upper case
  // 0x20 below. Accents, in sort order: 1 ordinal indicator, 2 acute,
  // 3 grave, 4 circumflex, 5 diaeresis, 6 tilde, 7 ring, 8 cedilla or caron,
  // 9 another form of the letter (stroke, eth, hook). Ligatures (ae, oe,
  // ss, th) equal their two letters.
  const char bases[] = "aaaaaaaceeeeiiiidnooooo*ouuuuyt";  // '*': the division sign
  const char accents[] = "3246570832453245963246509324520";
  static_assert(sizeof bases == 0xFE - 0xE0 + 2 && sizeof accents == sizeof bases);
  for (int k = 0; k <= 0xFE - 0xE0; ++k) {
    if (bases[k] == '*') continue;
    const int lower = 0xE0 + k;
    const auto accent = static_cast<uint8_t>(accents[k] - '0');
    letter(lower, bases[k], lower, accent);
    letter(lower - 0x20, bases[k], lower, accent);
  }
  letter(0xDF, 's', 0xDF, 0);  // sharp s, "ss", has no upper case here
  letter(0xFF, 'y', 0xFF, 5);
  letter(0x9F, 'y', 0xFF, 5);
  letter(0x83, 'f', 0x83, 9);
  letter(0x9A, 's', 0x9A, 8);
  letter(0x8A, 's', 0x9A, 8);
  letter(0x9C, 'o', 0x9C, 0);  // "oe"
  letter(0x8C, 'o', 0x9C, 0);
  letter(0x9E, 'z', 0x9E, 8);
  letter(0x8E, 'z', 0x9E, 8);
  letter(0x99, 't', 0x99, 0);  // trade mark: after every t
  t.info[0x99].weight = 2 * 't' + 1;
  letter(0xAA, 'a', 0xAA, 1);  // ordinal indicators
  letter(0xBA, 'o', 0xBA, 1);
  for (auto [c, second] :
       {std::pair{0xE6, 'e'}, {0xC6, 'e'}, {0x9C, 'e'}, {0x8C, 'e'}, {0xDF, 's'}, {0xFE, 'h'}, {0xDE, 'h'}}) {
    t.info[c].second = static_cast<unsigned char>(2 * second);
  }
  return t;
}

constexpr CharTable kChars = MakeCharTable();

const CharInfo& Info(unsigned char c) { return kChars.info[c]; }

int Sign(int v) { return (v > 0) - (v < 0); }

// A string's sort key: its elements in order, and apart from them the
// characters left out with their positions.
struct SortElement {
  int primary;
  int accent;
  int upper;
};

struct LeftOut {
  int position;
  int weight;
};

struct SortKey {
  std::vector<SortElement> elements;
  std::vector<LeftOut> left_out;
};

SortKey MakeSortKey(const unsigned char* s) {
  SortKey key;
  int position = 0;  // among the characters that count at all
  for (; *s; ++s) {
    const CharInfo& i = Info(*s);
    if (i.cls == CharClass::Skipped) continue;
    ++position;
    if (i.cls == CharClass::Ignored) {
      key.left_out.push_back({position, i.weight});
      continue;
    }
    key.elements.push_back({int(i.cls) * 256 + i.weight, i.accent, int(i.upper)});
    if (i.second) {
      // A ligature sorts as its two letters.
      key.elements.push_back({int(CharClass::Letter) * 256 + i.second, 0, int(i.upper)});
    }
  }
  return key;
}

template <class Field>
int CompareElements(const SortKey& a, const SortKey& b, Field field) {
  const size_t n = std::min(a.elements.size(), b.elements.size());
  for (size_t k = 0; k < n; ++k) {
    if (int d = field(a.elements[k]) - field(b.elements[k])) return Sign(d);
  }
  return Sign(int(a.elements.size() > n) - int(b.elements.size() > n));
}

// Fewer characters left out sort first; of two, the one further on first.
int CompareLeftOut(const SortKey& a, const SortKey& b) {
  const size_t n = std::min(a.left_out.size(), b.left_out.size());
  for (size_t k = 0; k < n; ++k) {
    if (int d = a.left_out[k].position - b.left_out[k].position) return -Sign(d);
    if (int d = a.left_out[k].weight - b.left_out[k].weight) return Sign(d);
  }
  return Sign(int(a.left_out.size() > n) - int(b.left_out.size() > n));
}

int WordCompare(LPCSTR s1, LPCSTR s2, bool ignore_case) {
  if (!s1 || !s2) return s1 ? 1 : (s2 ? -1 : 0);
  const SortKey a = MakeSortKey(reinterpret_cast<const unsigned char*>(s1));
  const SortKey b = MakeSortKey(reinterpret_cast<const unsigned char*>(s2));
  if (int r = CompareElements(a, b, [](const SortElement& e) { return e.primary; })) return r;
  if (int r = CompareElements(a, b, [](const SortElement& e) { return e.accent; })) return r;
  if (!ignore_case) {
    if (int r = CompareElements(a, b, [](const SortElement& e) { return e.upper; })) return r;
  }
  return CompareLeftOut(a, b);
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
