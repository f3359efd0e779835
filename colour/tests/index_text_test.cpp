/*
 * Checks the index text reader from the bottom up: numbers, tokens and lines first, then whole
 * texts, then the search for a matching record. The whole-text cases mostly assemble their input
 * with Text(), pass it to ParseIndexText and compare the IndexText it fills; 0 means accepted and
 * 768 refused. The lists of names follow the records that use them, so a record's K1 or PHOTO gets
 * its number only from text further down. MatchIndexRecord then works on those numbers, not on
 * names.
 */
#include "index_text.h"

#include <gtest/gtest.h>

#include <string>

#include "colour_test_support.h"
#include "text_reader.h"

namespace {

using colour_test::View;
using mordavin::IndexQuery;
using mordavin::IndexText;
using mordavin::ParseIndexText;
using mordavin::ParseNumber;
using mordavin::TextReader;
using mordavin::Tokens;

// Each character adds its distance from '0' to ten times the value so far, digit or not: "1a"
// gives 10 + 49 = 59. A minus sign in front, in the middle or at the end negates the whole number
// and takes no decimal place.
TEST(TextReader, NumbersCountDigitsAndMinusSigns) {
  struct Case {
    const char* token;
    int32_t value;
  } cases[] = {{"0", 0}, {"300", 300}, {"-7", -7}, {"1-2", -12}, {"12-", -12}, {"", 0}, {"1a", 59}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(ParseNumber(c.token), c.value);
  }
}

// The NUL case passes the length 8 because a string built from the bare literal would stop at the
// NUL. The 0x1A literal is split because the hex escape would otherwise take the c as another
// digit. A trailing "" in lines is a read past the end, which gives a line without tokens.
TEST(TextReader, TokensAndLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // tokens joined by '|'
  } cases[] = {
      {"blanks and tabs", "  a  b\tc \r\n", {"a|b|c"}},
      {"empty lines vanish", "a\r\n\r\n\r\nb\r\n", {"a", "b"}},
      {"LF alone ends a line", "a b\nc\n", {"a|b", "c"}},
      {"NUL ends the text", std::string("a\r\nb\0c\r\n", 8), {"a", "b", ""}},
      {"0x1A ends the text", "a\r\nb\x1A" "c\r\n", {"a", "b", ""}},
      {"no final line break", "a b", {"a|b", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextReader reader(View(c.text));
    for (const std::string& expected : c.lines) {
      Tokens tokens(reader.ReadLine());
      std::string got;
      // An empty token means the line is used up, so it ends the loop.
      for (std::string_view t = tokens.Next(); !t.empty(); t = tokens.Next()) {
        if (!got.empty()) got += '|';
        got += t;
      }
      EXPECT_EQ(got, expected);
    }
  }
}

// The line starting with '/' closes the records, and tail begins with list 1. A non-empty records
// argument must end in a line break, or the '/' would land inside its last record.
std::string Text(const std::string& header, const std::string& records, const std::string& tail) {
  return header + "\r\ncomment\r\n" + records + "/ end of records\r\n" + tail;
}

// Three lists, then a line naming the selected entry of the third one: C5 is at position 5,
// counted from 0.
const char kLists[] =
    "K0 K1 K2 K3\r\n"
    "PLAIN PHOTO MATTE\r\n"
    "C0 C1 C2 C3 C4 C5\r\n"
    "C5\r\n";

TEST(IndexText, ParsesRecordsAndTurnsNamesIntoPositions) {
  // Positions count from 0, so K1, PHOTO and C4 become 1, 1 and 4. Words after the ninth field are
  // ignored.
  const std::string text = Text("//300", "1005 200 K1 PHOTO 720 720 C4 0 2 extra words\r\n", kLists);
  IndexText parsed;
  ASSERT_EQ(ParseIndexText(View(text), &parsed), 0);
  EXPECT_EQ(parsed.version, 300);
  ASSERT_EQ(parsed.count, 1);
  const mordavin::IndexRecord& r = parsed.records[0];
  EXPECT_EQ(r.first, 1005);
  EXPECT_EQ(r.second, 200);
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.b, 1);
  EXPECT_EQ(r.c, 4);
  EXPECT_EQ(r.xDpi, 720);
  EXPECT_EQ(r.bitsPerDot, 2);
  EXPECT_EQ(parsed.selection, 5);
  EXPECT_EQ(parsed.caFlag, 0);
}

// A number in front of the media names is a base added to the position and is not counted as an
// entry: with 10, MATTE at position 2 becomes 12. A name that its list lacks counts as position 0,
// so in the last case PHOTO gives 270 + 0 and the selection is 0.
TEST(IndexText, FormVariants) {
  struct Case {
    const char* name;
    std::string text;
    int32_t version, second, b, selection, ca;
  } cases[] = {
      {"version 300", Text("//300", "1 5 K1 PHOTO 720 720 C4 0 1\r\n", kLists), 300, 5, 1, 5, 0},
      {"2 after the slashes", Text("//250", "1 5 K1 PHOTO 720 720 C4 0 1\r\n", kLists), 200, 5, 1, 5, 0},
      {"blank after the slashes", Text("// 300", "1 5 K1 PHOTO 720 720 C4 0 1\r\n", kLists), 200, 5, 1, 5, 0},
      {"text before the slashes", "junk " + Text("//400", "1 5 K1 PHOTO 720 720 C4 0 1\r\n", kLists), 400, 5,
       1, 5, 0},
      {"second number 0 becomes -1", Text("//300", "1 0 K1 PHOTO 720 720 C4 0 1\r\n", kLists), 300, -1, 1, 5, 0},
      {"numeric media base", Text("//300", "1 5 K1 MATTE 720 720 C4 0 1\r\n",
                                  "K0 K1\r\n10 PLAIN PHOTO MATTE\r\nC0 C4\r\nC4\r\n"),
       300, 5, 12, 1, 0},
      // 2147483647 + 2 wraps round to -2^31 + 1.
      {"media base at the 32-bit top", Text("//300", "1 5 K1 MATTE 720 720 C4 0 1\r\n",
                                            "K0 K1\r\n2147483647 PLAIN PHOTO MATTE\r\nC0 C4\r\nC4\r\n"),
       300, 5, -2147483647, 1, 0},
      {"CA marker", Text("//300", "1 5 K1 PHOTO 720 720 C4 0 1\r\n", "K0 K1\r\nPLAIN PHOTO\r\nC0\r\nCA1\r\n"), 300,
       5, 1, 0, 1},
      {"last equal name counts", Text("//300", "1 5 K1 PHOTO 720 720 C4 0 1\r\n",
                                      "K0 K1\r\nPHOTO PHOTO PLAIN\r\nC0\r\nC0\r\n"),
       300, 5, 1, 0, 0},
      {"empty lines between sections", Text("//300", "1 5 K1 PHOTO 720 720 C4 0 1\r\n\r\n",
                                            "\r\nK0 K1\r\n\r\nPLAIN PHOTO\r\nC0 C4\r\n\r\n\r\nC4\r\n"),
       300, 5, 1, 1, 0},
      // A comment after the '/' line is read as list 1, and the rest shifts.
      {"comment line shifts the lists", Text("//300", "1 5 K1 PHOTO 720 720 C4 0 1\r\n",
                                             "names follow\r\nK0 K1\r\nPLAIN PHOTO\r\nC0 C4\r\n"),
       300, 5, 270, 0, 0},  // "K0" read as the media base: ('K' - '0') * 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexText parsed;
    ASSERT_EQ(ParseIndexText(View(c.text), &parsed), 0);
    EXPECT_EQ(parsed.version, c.version);
    ASSERT_EQ(parsed.count, 1);
    EXPECT_EQ(parsed.records[0].second, c.second);
    EXPECT_EQ(parsed.records[0].b, c.b);
    EXPECT_EQ(parsed.selection, c.selection);
    EXPECT_EQ(parsed.caFlag, c.ca);
  }
}

TEST(IndexText, RefusesWhatTheFormatCannotHold) {
  std::string many;
  for (int i = 0; i < 201; ++i) many += "1 5 K1 PHOTO 720 720 C4 0 1\r\n";
  std::string long_a = "K0 ";
  long_a += std::string(12, 'K');
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += "K" + std::to_string(i) + " ";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no slashes", "1 5 K1 PHOTO 720 720 C4 0 1\r\n"},
      {"201 records", Text("//300", many, kLists)},
      {"no end of records", "//300\r\ncomment\r\n1 5 K1 PHOTO 720 720 C4 0 1\r\n"},
      {"name of 12 characters in list 1", Text("//300", "", long_a + "\r\nPLAIN\r\nC0\r\nC0\r\n")},
      {"13 entries in list 1", Text("//300", "", thirteen + "\r\nPLAIN\r\nC0\r\nC0\r\n")},
      {"media name of 50 characters", Text("//300", "", "K0\r\nP" + std::string(49, 'x') + "\r\nC0\r\nC0\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexText parsed;
    EXPECT_EQ(ParseIndexText(View(c.text), &parsed), 768);
  }
  // The longest names and the fullest lists are accepted.
  std::string sixty_four;
  // Starting the suffix at 10 keeps it at two digits, so each name has exactly the greatest
  // accepted length: 1 + 46 + 2 = 49 for media, 9 + 2 = 11 in the other lists. One character more
  // is refused above. The empty record section is accepted too.
  for (int i = 0; i < 64; ++i) sixty_four += "P" + std::string(46, 'x') + std::to_string(10 + i) + " ";
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "KKKKKKKKK" + std::to_string(10 + i) + " ";
  IndexText parsed;
  EXPECT_EQ(ParseIndexText(View(Text("//300", "", twelve + "\r\n" + sixty_four + "\r\n" + twelve + "\r\nC0\r\n")),
                           &parsed),
            0);
}

TEST(IndexText, LastMatchingRecordWinsAndBitsCountFromVersion300) {
  const std::string records =
      "1001 201 K1 PHOTO 720 720 C4 0 2\r\n"
      "1002 202 K1 PHOTO 720 720 C4 0 1\r\n"
      "1003 203 K1 PHOTO 720 720 C4 0 2\r\n"
      "1004 204 K1 PHOTO 1440 720 C4 0 2\r\n";
  // Records 1001 and 1003 both fit this query, so getting 1003 shows that the later one wins. 1002
  // differs only in its bits per dot and 1004 only in its resolution.
  const IndexQuery query{1, 4, 1, 0, 720, 720, 2};
  {
    IndexText parsed;
    ASSERT_EQ(ParseIndexText(View(Text("//300", records, kLists)), &parsed), 0);
    const mordavin::IndexRecord* match = mordavin::MatchIndexRecord(parsed, query);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->first, 1003);
    IndexQuery other = query;
    other.mediaCode = 2;
    EXPECT_EQ(mordavin::MatchIndexRecord(parsed, other), nullptr);
  }
  {
    IndexText parsed;  // version 200: bits per dot are not compared
    ASSERT_EQ(ParseIndexText(View(Text("//200", records, kLists)), &parsed), 0);
    IndexQuery one_bit = query;
    // No record has 7 bits per dot, so a match is possible only if that field is left out of the
    // comparison.
    one_bit.bitsPerDot = 7;
    const mordavin::IndexRecord* match = mordavin::MatchIndexRecord(parsed, one_bit);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->first, 1003);
  }
}

}  // namespace
