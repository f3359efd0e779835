// ANSI string functions, wsprintfA and MulDiv, as Win32 documents them for a
// single-byte code page.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/win32.h"

namespace {

int SignOf(int v) { return (v > 0) - (v < 0); }

TEST(MulDiv, Table) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  const Case cases[] = {
      {10, 3, 2, 15},
      {1000, 1, 3, 333},
      {-1000, 1, 3, -333},
      {5, 1, 3, 2},    // 1.67
      {4, 1, 3, 1},    // 1.33
      {-4, 1, 3, -1},  // -1.33
      {1, 1, 2, 1},    // 0.5: halves round away from zero
      {3, 1, 2, 2},    // 1.5
      {-1, 1, 2, -1},  // -0.5
      {-3, 1, 2, -2},  // -1.5
      {1, -1, 2, -1},
      {1, 1, -2, -1},
      {-1, -1, 2, 1},
      {5, -5, -1, 25},
      {0, 100, 7, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
      {INT_MAX, 2, 2, INT_MAX},
      {100000, 100000, 100000, 100000},
      {-5, 1, 2, -3},
      {7, 1, -2, -4},
      {-INT_MAX, 1, 1, -INT_MAX},
      {5, 5, 0, -1},         // zero denominator
      {INT_MIN, 1, 1, -1},   // beyond -INT_MAX counts as overflow
      {INT_MAX, 2, 1, -1},   // result does not fit
      {-INT_MAX, 2, 1, -1},  // nor here
      {100000, 100000, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " * " << c.numerator << " / " << c.denominator);
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
  }
}

TEST(Wsprintf, IntegerAndCharacterConversions) {
  struct Case {
    const char* format;
    int argument;
    const char* expected;
  };
  const Case cases[] = {
      {"%d", 0, "0"},
      {"%d", -42, "-42"},
      {"%i", 123, "123"},
      {"%d", INT_MIN, "-2147483648"},
      {"%u", -1, "4294967295"},
      {"%x", 255, "ff"},
      {"%x", -1, "ffffffff"},
      {"%X", 0xABCDEF, "ABCDEF"},
      {"%#x", 255, "0xff"},
      {"%#X", 255, "0XFF"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", 42, "00042"},
      {"%05d", -42, "-0042"},
      {"%-05d|", 42, "42   |"},  // '-' wins over '0'
      {"%.3d", 7, "007"},        // precision: at least this many digits
      {"%5.3u|", 7, "  007|"},
      {"%-5.3d|", 7, "007  |"},
      {"%06.2d", 7, "000007"},
      {"%#x", 0, "0x0"},
      {"%#6x|", 7, "     0x7|"},  // the prefix stands outside the width
      {"%#08x", 7, "0x00000007"},
      {"%ld", -7, "-7"},
      {"%lu", 7, "7"},
      {"%lx", 0xDEAD, "dead"},
      {"%lX", 0xDEAD, "DEAD"},
      {"%08lX", 0xBEEF, "0000BEEF"},
      {"%hd", -5, "-5"},  // a short, promoted to int by the call
      {"%hd", 300, "300"},
      {"%hu", 65535, "65535"},
      {"%c", 'A', "A"},
      {"%3c|", 'z', "  z|"},
      {"%-3c|", 'z', "z  |"},
      {"100%%", 0, "100%"},
      {"[%d]", 9, "[9]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char out[64];
    std::memset(out, 'X', sizeof out);
    int n = wsprintfA(out, c.format, c.argument);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << "the length without the terminator";
  }
}

TEST(Wsprintf, StringConversions) {
  struct Case {
    const char* format;
    const char* argument;
    const char* expected;
  };
  const Case cases[] = {
      {"%s", "abc", "abc"},      {"%s", "", ""},           {"%.2s", "abc", "ab"},
      {"%.5s", "abc", "abc"},    {"%5s", "ab", "   ab"},   {"%-5s|", "ab", "ab   |"},
      {"%5.1s", "abc", "    a"}, {"<%s>", "x y", "<x y>"}, {"%05s", "ab", "   ab"},
      {"%s", nullptr, "(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char out[64];
    int n = wsprintfA(out, c.format, c.argument);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
  }
}

TEST(Wsprintf, SeveralArguments) {
  char out[64];
  EXPECT_EQ(wsprintfA(out, "%s=%d (%#x)%c", "width", 640, 640, '!'), 18);
  EXPECT_STREQ(out, "width=640 (0x280)!");
}

TEST(Wsprintf, OutputStopsAtTheBufferLimit) {
  std::string long_text(3000, 'a');
  std::string out(4096, 'X');
  int n = wsprintfA(&out[0], "%s", long_text.c_str());
  // The buffer is at most 1024 bytes: the text is cut and terminated inside
  // them. (What a cut call returns is not pinned: documented as the length
  // stored, some versions answer 1024.)
  const size_t stored = std::strlen(out.c_str());
  EXPECT_GT(stored, 1000u);
  EXPECT_LT(stored, 1024u);
  EXPECT_GE(n, static_cast<int>(stored));
  EXPECT_EQ(out.find_first_not_of('X', 1024), std::string::npos) << "nothing written past the limit";
}

TEST(Lstrcpyn, CopiesAtMostOneLessThanTheLengthAndTerminates) {
  struct Case {
    int max_length;
    const char* expected;
  };
  const Case cases[] = {{1, ""}, {2, "h"}, {3, "he"}, {5, "hell"}, {6, "hello"}, {20, "hello"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_length);
    char out[32];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(lstrcpynA(out, "hello", c.max_length), out);
    EXPECT_STREQ(out, c.expected);
    const size_t written = std::strlen(c.expected) + 1;
    for (size_t i = written; i < sizeof out; ++i) ASSERT_EQ(out[i], 'X') << "no padding at " << i;
  }
}

TEST(Lstr, CopyConcatenateAndLength) {
  char out[32];
  EXPECT_EQ(lstrcpyA(out, "spool"), out);
  EXPECT_EQ(lstrcatA(out, "er"), out);
  EXPECT_STREQ(out, "spooler");
  EXPECT_EQ(lstrlenA(out), 7);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

TEST(Lstrcmp, WordSortOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;                // of lstrcmpA
    int sign_ignoring_case;  // of lstrcmpiA
  };
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", -1, 0},  // lower case first when only case differs
      {"A", "a", 1, 0},
      {"a", "B", -1, -1},  // letters alphabetically, not by code
      {"Zeta", "alpha", 1, 1},
      {"abc", "abcd", -1, -1},
      {"_", "A", -1, -1},  // symbols before letters
      {"_", "a", -1, -1},
      {"9", "A", -1, -1},      // digits before letters
      {"co-op", "coo", 1, 1},  // the hyphen does not count first
      {"co-op", "cop", -1, -1},
      {"coop", "co-op", -1, -1},  // then the word without it first
      {"ab", "a-b", -1, -1},
      {"co-op", "co'op", 1, 1},
      {"a b", "ab", -1, -1},  // a space is a symbol, not ignored
      {"_", "0", -1, -1},     // symbols before digits
      {"a", "\xE0", -1, -1},  // a, a grave: the accent counts second
      {"\xE0", "b", -1, -1},
      {"Z", "\xE0", 1, 1},
      {"e", "\xE9", -1, -1},
      {"\xE9", "f", -1, -1},
      {"\xC0", "\xE0", 1, 0},    // A grave, a grave: only the case differs
      {"\xE1", "\xE0", -1, -1},  // acute before grave
      {"\xE0", "\xC1", 1, 1},    // the accent counts before the case
      {"\xE6", "ae", 0, 0},      // a ligature sorts as its letters
      {"stra\xDF"
       "e",
       "strasse", 0, 0},
      {"co\xADop", "coop", 0, 0},  // a soft hyphen does not count at all
      {"~", "+", -1, -1},          // punctuation before mathematical signs
      {" ", "\t", -1, -1},         // white space is a symbol
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    EXPECT_EQ(SignOf(lstrcmpA(c.a, c.b)), c.sign);
    EXPECT_EQ(SignOf(lstrcmpA(c.b, c.a)), -c.sign);
    EXPECT_EQ(SignOf(lstrcmpiA(c.a, c.b)), c.sign_ignoring_case);
    EXPECT_EQ(SignOf(lstrcmpiA(c.b, c.a)), -c.sign_ignoring_case);
  }
}

TEST(Lstrcmp, SortsCharactersInWin32Order) {
  // Each entry sorts before the next: white space, punctuation, mathematical
  // signs, digits (fractions before 1, superscripts after their digit),
  // letters with their accented forms and ligatures; thorn is "th", the
  // trade mark sign follows every t.
  const char* const order[] = {" ",    "\t", "!",    "&",    "@",    "_", "~", "+",    "=",    "0",
                               "\xBD", "1",  "\xB9", "2",    "9",    "a", "A", "\xE1", "\xC1", "\xE0",
                               "\xE6", "b",  "o",    "\xF8", "\x9C", "t", "T", "\xFE", "\x99", "u"};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_LT(lstrcmpA(order[i], order[i + 1]), 0);
    EXPECT_GT(lstrcmpA(order[i + 1], order[i]), 0);
  }
}

TEST(Lstrcmp, NullSortsFirst) {
  EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
  EXPECT_LT(lstrcmpA(nullptr, "a"), 0);
  EXPECT_GT(lstrcmpA("a", nullptr), 0);
  EXPECT_EQ(lstrcmpiA(nullptr, nullptr), 0);
  EXPECT_LT(lstrcmpiA(nullptr, "a"), 0);
  EXPECT_GT(lstrcmpiA("a", nullptr), 0);
}

TEST(CharNext, StepsBytesAndStopsAtTheEnds) {
  const char text[] = "ab";
  EXPECT_EQ(CharNextA(text), text + 1);
  EXPECT_EQ(CharNextA(text + 1), text + 2);
  EXPECT_EQ(CharNextA(text + 2), text + 2) << "stays on the terminator";
  EXPECT_EQ(CharPrevA(text, text + 2), text + 1);
  EXPECT_EQ(CharPrevA(text, text), text) << "stays on the start";
}

TEST(IsDBCSLeadByte, NoLeadBytesInASingleByteCodePage) {
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
#endif
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(b))) << b;
}

}  // namespace
