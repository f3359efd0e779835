/*
 * Checks reading a spool journal back through real files. A test builds a Journal in memory, has
 * journalwriter turn it into text, writes that to the fixture's spool folder and opens a
 * JournalReader on it. The getters then answer from the parsed items, while failures show as empty
 * or zero results and, in many cases, as a code in status(), so a status check belongs right after
 * the call it is about. A reader can go back to its file after construction, so tests that compare
 * two readers give each its own file name.
 */
#include "journal/journal_reader.h"

#include <gtest/gtest.h>

#include "tests/modules/fake_properties.h"
#include "tests/spool_fixture.h"

namespace varnokel {
namespace {

using journalwriter::Journal;
using testing::SpoolFixture;

class JournalReaderTest : public SpoolFixture {
 protected:
  // The default name is the same on every call, so a second call within one test overwrites the
  // file under the first reader. Pass another name while the earlier reader is still in use.
  JournalReader WriteAndRead(const Journal& j, const std::string& name = "~OV0001.SJH") {
    Write(name, journalwriter::JournalText(j));
    return JournalReader(SpoolPath(name));
  }
};

// Blanks go first and quotes after them, so a quote behind leading blanks still counts as the
// opening one. The two quotes need not match up: a lone opening quote is dropped as well, and a
// value that is just one quote becomes empty.
TEST(JournalValueTest, LeadingBlanksAndOnePairOfQuotesGo) {
  struct Case {
    const char* rest;
    const char* value;
  } cases[] = {
      {"  \"Report 1\"", "Report 1"},
      {"\"Report", "Report"},
      {"\"", ""},
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b  "},          // trailing blanks stay
      {"\t x", "\t x"},              // only 0x20 is a blank
      {"\"\"x\"\"", "\"x\""},        // one pair at most
  };
  for (const Case& c : cases) EXPECT_EQ(JournalValue(c.rest), c.value) << "[" << c.rest << "]";
}

TEST_F(JournalReaderTest, ReadsTheHeaderKeysAndTheSheets) {
  Journal j = BasicJournal();
  j.print_options = 0x1A;
  // This becomes sheet 1, as BasicJournal already brings sheet 0. Sheet and draw command indexes
  // both count from 0, so the path asked for at (1, 2) below is one past the second and last file.
  j.sheets.push_back({"~OV0001.P02", {{"~OV0001.D02", ""}, {"~OV0001.D03", "MONO:1"}}});
  JournalReader r = WriteAndRead(j);
  ASSERT_EQ(r.status(), kJournalOk);
  EXPECT_EQ(r.GetValue(kKeyPrinterName, true), testing::kPrinter);
  EXPECT_EQ(r.GetValue(kKeyDocumentName, true), "Report 1");
  EXPECT_EQ(r.GetSheetCount(), 2);
  EXPECT_TRUE(r.HasSheet());
  EXPECT_EQ(r.GetPrintOptionFlags(), 0x1Au);
  EXPECT_EQ(r.GetDrawObjectPath(), "C:\\SPOOL\\~OV0001.OBJ");
  EXPECT_EQ(r.GetSheetPropertiesPath(1), "C:\\SPOOL\\~OV0001.P02");
  EXPECT_EQ(r.GetDrawCommandCount(1), 2);
  EXPECT_EQ(r.GetDrawCommandPath(1, 1), "C:\\SPOOL\\~OV0001.D03");
  EXPECT_EQ(r.GetDrawCommandPath(1, 2), "");
  EXPECT_EQ(r.GetDrawCommandCount(2), 0);
  EXPECT_EQ(r.status(), kJournalFile);
  EXPECT_EQ(r.GetJournalPattern(), "C:\\SPOOL\\~OV*.SJH");
  // The cursor moves on through repeated keys.
  EXPECT_EQ(r.GetValue(kKeyDrawCommand, true), "~OV0001.D01");
  // Passing true starts from the top of the journal and false goes on behind the last hit. The
  // walk crosses sheet borders: D01 belongs to sheet 0, D02 and D03 to sheet 1. Once no such key
  // is left, the result is empty and the status kJournalFile.
  EXPECT_EQ(r.GetValue(kKeyDrawCommand, false), "~OV0001.D02");
  EXPECT_EQ(r.GetValue(kKeyDrawCommand, false), "~OV0001.D03");
  EXPECT_EQ(r.GetValue(kKeyDrawCommand, false), "");
  EXPECT_EQ(r.status(), kJournalFile);
}

// An empty second port leaves the first in force, a filled one replaces it even when the first is
// empty, and a third is ignored. No port at all gives an empty string.
TEST_F(JournalReaderTest, OutputPortIsTheFirstValueOrANonEmptySecondOne) {
  struct Case {
    std::vector<std::string> ports;
    const char* port;
  } cases[] = {
      {{"LPT1:", ""}, "LPT1:"},
      {{"LPT1:", "FILE:"}, "FILE:"},
      {{"LPT1:", "FILE:", "COM1:"}, "FILE:"},
      {{"", "COM2:"}, "COM2:"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    Journal j = BasicJournal();
    j.output_ports = c.ports;
    JournalReader r = WriteAndRead(j);
    EXPECT_EQ(r.GetOutputPort(), c.port) << c.ports.size();
  }
}

// An item is matched from the character right after the comma, so in "DIB:1, MONO:1" the second
// item begins with a blank and is not found. The name must match up to its colon, which rules out
// MONOX. A value of 0 means off, while an empty value or a 2 counts as on.
TEST_F(JournalReaderTest, AttributeItemsAreComparedWithoutSkippingBlanks) {
  struct Case {
    const char* attributes;
    bool dib, mono;
  } cases[] = {
      {"DIB:1,MONO:0", true, false},
      {" MONO:1", false, true},  // the value rule removes the leading blank
      {"DIB:1, MONO:1", true, false},
      {"MONO:", false, true},
      {"MONO:,DIB:0", false, true},
      {"MONOX:1,DIB:2", true, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    Journal j = BasicJournal();
    j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", c.attributes}}}};
    JournalReader r = WriteAndRead(j);
    EXPECT_EQ(r.IsDibAttribute(0, 0), c.dib) << c.attributes;
    EXPECT_EQ(r.IsMonoAttribute(0, 0), c.mono) << c.attributes;
  }
}

// Sheet 0 has no properties name, so the search runs on past its end and takes P02 from sheet 1.
// The last sheet has nothing below it and gets an empty path, yet the status stays kJournalOk.
TEST_F(JournalReaderTest, ASheetWithoutPropertiesUsesTheNextLineFurtherDown) {
  Journal j = BasicJournal();
  j.sheets = {{"", {{"~OV0001.D01", ""}}}, {"~OV0001.P02", {{"~OV0001.D02", ""}}}, {"", {}}};
  JournalReader r = WriteAndRead(j);
  EXPECT_EQ(r.GetSheetPropertiesPath(0), "C:\\SPOOL\\~OV0001.P02");
  EXPECT_EQ(r.GetSheetPropertiesPath(2), "");
  EXPECT_EQ(r.status(), kJournalOk);
}

TEST_F(JournalReaderTest, ReReadsOnlyWhenTheSizeChanged) {
  Journal j = BasicJournal();
  JournalReader r = WriteAndRead(j);
  ASSERT_EQ(r.GetValue(kKeyDocumentName, true), "Report 1");
  j.document_name = "Report 2";  // same length
  Write("~OV0001.SJH", journalwriter::JournalText(j));
  // Both names have eight characters, so the file keeps its size and the reader keeps its old
  // items. A rewrite of equal length goes unnoticed, even by an explicit Refresh.
  EXPECT_EQ(r.Refresh(), 0);
  EXPECT_EQ(r.status(), kJournalOk);
  EXPECT_EQ(r.GetValue(kKeyDocumentName, true), "Report 1");
  j.sheets.push_back(j.sheets[0]);
  Write("~OV0001.SJH", journalwriter::JournalText(j));
  // The added sheet makes the file longer. No Refresh is called here: the getter itself notices
  // the new size and reads the file again, which also brings in the name that was missed before.
  EXPECT_EQ(r.GetSheetCount(), 2);
  EXPECT_EQ(r.GetValue(kKeyDocumentName, true), "Report 2");
}

TEST_F(JournalReaderTest, HeaderVersionAndMissingFile) {
  Journal j = BasicJournal();
  j.version = "VF0301 VC0500";
  JournalReader bad = WriteAndRead(j);
  // An unaccepted version leaves no items at all, so the getters see an empty journal and not a
  // partly read one. A missing file differs only in its status, kJournalFile, and is reported
  // without failing the construction.
  EXPECT_EQ(bad.status(), kJournalHeader);
  EXPECT_TRUE(bad.items().empty());
  EXPECT_FALSE(bad.HasSheet());

  JournalReader missing(SpoolPath("~OV9999.SJH"));
  EXPECT_EQ(missing.status(), kJournalFile);
  EXPECT_EQ(missing.GetSheetCount(), 0);
}

TEST_F(JournalReaderTest, CrLfJournalsReadAsJournalsWithLfEnds) {
  Journal j = BasicJournal();
  // A quoted name loses both quotes, as with LF ends.
  j.sheets = {{"\"~OV0001.P01\"", {{"~OV0001.D01", "MONO:1"}}}};
  const JournalReader lf = WriteAndRead(j, "~OV0002.SJH");
  j.crlf = true;
  JournalReader r = WriteAndRead(j);
  ASSERT_EQ(r.status(), kJournalOk);
  // The loop below indexes both lists by the length of the LF one, so a difference in size has to
  // stop the test here.
  ASSERT_EQ(r.items().size(), lf.items().size());
  for (size_t i = 0; i < lf.items().size(); ++i) {
    EXPECT_EQ(r.items()[i].id, lf.items()[i].id) << i;
    EXPECT_EQ(r.items()[i].value, lf.items()[i].value) << i;
  }
  EXPECT_EQ(r.GetValue(kKeyPrinterName, true), testing::kPrinter);
  EXPECT_EQ(r.GetValue(kKeyDocumentName, true), "Report 1");
  EXPECT_EQ(r.GetOutputPort(), "LPT1:");
  EXPECT_TRUE(r.IsMonoAttribute(0, 0));
  EXPECT_TRUE(r.EndDocumentBeginsWith("End"));
  EXPECT_EQ(r.GetDrawCommandPath(0, 0), "C:\\SPOOL\\~OV0001.D01");
  EXPECT_EQ(r.GetSheetPropertiesPath(0), "C:\\SPOOL\\~OV0001.P01");
  EXPECT_EQ(r.GetDrawObjectPath(), "C:\\SPOOL\\~OV0001.OBJ");
  EXPECT_EQ(r.GetJournalPattern(), "C:\\SPOOL\\~OV*.SJH");
  // One CR goes with the line's end: a value that itself ends in one keeps it.
  j.document_name = "Report 1\r";
  EXPECT_EQ(WriteAndRead(j).GetValue(kKeyDocumentName, true), "Report 1\r");
}

TEST_F(JournalReaderTest, ASheetsFilesEndAtItsEndOfSheetLine) {
  Journal j = BasicJournal();
  // Both files carry MONO:1 on purpose: if the lookup ran over into sheet 1, asking for sheet 0's
  // second file would return true and D02 in place of false and an empty path.
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", "MONO:1"}}}, {"~OV0001.P02", {{"~OV0001.D02", "MONO:1"}}}};
  JournalReader r = WriteAndRead(j);
  EXPECT_EQ(r.GetDrawCommandCount(0), 1);
  EXPECT_EQ(r.GetDrawCommandPath(0, 1), "") << "sheet 1's file is not sheet 0's second";
  EXPECT_FALSE(r.IsMonoAttribute(0, 1));
  EXPECT_EQ(r.GetDrawCommandPath(1, 0), "C:\\SPOOL\\~OV0001.D02");
}

TEST_F(JournalReaderTest, AJournalCutAtEveryByteReadsAPrefixOfItsItems) {
  const std::string text = journalwriter::JournalText(BasicJournal());
  // The complete journal lives under its own name, so the cut versions written in the loop never
  // touch the file behind the reference list.
  JournalReader whole = WriteAndRead(BasicJournal(), "~OV0002.SJH");
  ASSERT_EQ(whole.status(), kJournalOk);
  const auto& all = whole.items();
  for (size_t n = 0; n <= text.size(); ++n) {
    Write("~OV0003.SJH", text.substr(0, n));
    JournalReader r(SpoolPath("~OV0003.SJH"));
    SCOPED_TRACE(n);
    if (n < 27) {
      // The version is not all there.
      EXPECT_TRUE(r.items().empty());
      EXPECT_NE(r.status(), kJournalOk);
      continue;
    }
    ASSERT_EQ(r.status(), kJournalOk);
    ASSERT_LE(r.items().size(), all.size());
    // The last item is left out of the comparison because the cut may fall inside its line and
    // leave it shortened. Those before it must be whole and equal.
    for (size_t i = 0; i + 1 < r.items().size(); ++i) {
      EXPECT_EQ(r.items()[i].id, all[i].id);
      EXPECT_EQ(r.items()[i].value, all[i].value);
    }
  }
}

TEST_F(JournalReaderTest, TimesAndTheirOrder) {
  Journal early = BasicJournal();
  Journal late = BasicJournal();
  late.start_time.wSecond = 6;
  JournalReader a = WriteAndRead(early, "~OV0001.SJH");
  JournalReader b = WriteAndRead(late, "~OV0002.SJH");
  const SYSTEMTIME t = a.GetTime(kKeySpoolStartTime);
  EXPECT_EQ(t.wYear, 2026);
  EXPECT_EQ(t.wMonth, 12);
  EXPECT_EQ(t.wDay, 15);
  EXPECT_EQ(t.wHour, 9);
  EXPECT_EQ(t.wMinute, 30);
  EXPECT_EQ(t.wSecond, 5);
  EXPECT_EQ(t.wMilliseconds, 250);
  EXPECT_TRUE(b.StartsLaterThan(&a));
  EXPECT_FALSE(a.StartsLaterThan(&b));
  // The comparison is strict: a journal does not start later than itself. With null the answer is
  // also false, but the status tells it apart from a real comparison.
  EXPECT_FALSE(a.StartsLaterThan(&a));
  EXPECT_FALSE(a.StartsLaterThan(nullptr));
  EXPECT_EQ(a.status(), kJournalArgument);
  const std::string text = a.GetTimeText(kKeySpoolStartTime);
  EXPECT_NE(text.find("2026"), std::string::npos) << text;
  // A key that holds no time yields an empty text and kJournalArgument.
  EXPECT_EQ(a.GetTimeText(kKeyPrinterName), "");
  EXPECT_EQ(a.status(), kJournalArgument);
}

TEST_F(JournalReaderTest, EndDocumentAndSamePort) {
  struct Case {
    const char* end;
    const char* word;
    bool result;
    JournalStatus status;
  } cases[] = {
      {"End", "End", true, kJournalOk},
      {"EndDoc", "End", true, kJournalOk},
      {"Abort", "End", false, kJournalOk},
      {"En", "End", false, kJournalArgument},
      {"", "End", false, kJournalFile},
  };
  for (const Case& c : cases) {
    Journal j = BasicJournal();
    j.end_document = c.end;
    JournalReader r = WriteAndRead(j);
    EXPECT_EQ(r.EndDocumentBeginsWith(c.word), c.result) << c.end;
    EXPECT_EQ(r.status(), c.status) << c.end;
  }

  Journal a = BasicJournal(), b = BasicJournal(), c = BasicJournal();
  // The basic journal's port is "LPT1:", so this pair shows that a missing closing colon makes no
  // difference. Letter case does, as the next journal shows.
  b.output_ports = {"LPT1"};
  c.output_ports = {"lpt1:"};
  JournalReader ra = WriteAndRead(a, "~OV0001.SJH"), rb = WriteAndRead(b, "~OV0002.SJH"),
                rc = WriteAndRead(c, "~OV0003.SJH");
  EXPECT_TRUE(ra.SamePort(&rb));
  EXPECT_FALSE(ra.SamePort(&rc));  // byte for byte
  EXPECT_FALSE(ra.SamePort(nullptr));
  EXPECT_EQ(ra.status(), kJournalArgument);
}

// Each name would lead out of the folder or into another one: by a parent step, a full path, a
// share, a subfolder with a forward slash, or a bare drive prefix without any separator. All three
// path getters must answer with an empty string.
TEST_F(JournalReaderTest, FileValuesMustBePlainNamesInTheSpoolFolder) {
  for (const char* name : {"..\\WIN.INI", "C:\\WINDOWS\\WIN.INI", "\\\\server\\share\\x", "sub/x", "..", "D:x"}) {
    Journal j = BasicJournal();
    j.sheets = {{name, {{name, ""}}}};
    j.draw_object = name;
    JournalReader r = WriteAndRead(j);
    EXPECT_EQ(r.GetDrawCommandPath(0, 0), "") << name;
    EXPECT_EQ(r.GetSheetPropertiesPath(0), "") << name;
    EXPECT_EQ(r.GetDrawObjectPath(), "") << name;
  }
}

TEST_F(JournalReaderTest, PageCountIsSheetsTimesPrintedTilesTimesCopies) {
  static constexpr char kTwentyFiveTiles[] =
      "copies=32767\nper_sheet=-25\nplacements=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n";
  struct Case {
    const char* properties;
    int sheets;
    int pages;
  } cases[] = {
      {"copies=2\nper_sheet=-4\nplacements=1,1,0,1\n", 3, 18},
      {"copies=3\nper_sheet=2\n", 2, 6},
      {"copies=1\nper_sheet=-9\nplacements=1,1,1,1,1,1,1,1,1\n", 1, 9},
      // 25 tiles of 32767 copies: 819175 pages a sheet, so 2621 sheets are
      // 2147057675 pages and 2622 would be 2147876850, past the int's top.
      {kTwentyFiveTiles, 2621, 2147057675},
      {kTwentyFiveTiles, 2622, 2147483647},
  };
  for (const Case& c : cases) {
    Journal j = BasicJournal();
    j.sheets.assign(static_cast<size_t>(c.sheets), j.sheets[0]);
    Write("~OV0001.P01", c.properties);
    JournalReader r = WriteAndRead(j);
    EXPECT_EQ(r.GetPageCount(), c.pages) << c.properties;
  }
  // Without a properties library: one page per sheet.
  Journal j = BasicJournal();
  j.printer = "Unknown printer";
  j.sheets.assign(4, j.sheets[0]);
  JournalReader r = WriteAndRead(j);
  EXPECT_EQ(r.GetPageCount(), 4);
  EXPECT_EQ(r.GetPaperText(), "");
}

TEST_F(JournalReaderTest, PaperTextsAreComputedOnceAndReleaseTheirBlock) {
  // Held loaded, so that its counts live through the reader's own loads.
  HMODULE fake = LoadLibraryA("FakeQuillent");
  ASSERT_NE(fake, nullptr);
  Write("~OV0001.P01", "paper=A4 210 x 297 mm\nsuffix=Photo Paper\n");
  JournalReader r = WriteAndRead(BasicJournal());
  EXPECT_EQ(r.GetPaperText(), "A4 210 x 297 mm");
  EXPECT_EQ(r.GetPaperSuffixText(), "Photo Paper");
  // The file changes after the first reading, but the reader still answers with the text it has
  // kept.
  Write("~OV0001.P01", "paper=Letter\n");
  EXPECT_EQ(r.GetPaperText(), "A4 210 x 297 mm");

  auto state = reinterpret_cast<FakePropertiesCallsProc>(reinterpret_cast<void (*)()>(GetProcAddress(fake, "FakePropertiesState")));
  ASSERT_NE(state, nullptr);
  // Two blocks for three calls: one each for the paper and the suffix text, none for the repeated
  // call. None is live although the reader still exists, so a block is released once its text has
  // been taken and not at the reader's end.
  EXPECT_EQ(state()->created, 2);
  EXPECT_EQ(state()->live, 0);
  FreeLibrary(fake);
}

}  // namespace
}  // namespace varnokel
