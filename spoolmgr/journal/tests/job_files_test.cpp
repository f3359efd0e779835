/*
 * Checks what becomes of a job's files when its journal is deleted, and how later passes work
 * through what had to stay. A test lays out a journal, a drawing-object file with a release flag
 * and a use count, and the sheet files, runs DeleteJobFiles, CleanUpLeftovers or
 * ProcessLeftoverList, and then compares the surviving files, the count and the exact text of the
 * leftover list. The object file goes when its count is 0 and its flag is set; until then the list
 * names it. One line means the file is waiting, and two mean the job still owes a decrement.
 */
#include <gtest/gtest.h>

#include <vector>

#include "journal/journal_reader.h"
#include "tests/spool_fixture.h"

#ifndef _WIN32
#include "platform/windows_tree.h"
#else
#include "journal/path_text.h"
#endif

namespace varnokel {
namespace {

using journalwriter::Journal;
using journalwriter::SpoolFileHeaderBytes;

constexpr char kJournalName[] = "~OV0001.SJH";
// The leftover list carries the journal's base name with another extension, so it can be found
// after the journal itself is gone.
constexpr char kListName[] = "~OV0001.SJA";
constexpr char kObject[] = "~OV0001.OBJ";
// A list opens with the same header line as a journal. The tests compare whole list texts, so a
// repeated header or a changed line order fails them.
const std::string kListHeader = "ORVIK JOURNAL VF0300 VC0500\n";

// Lays out a complete job in the spool folder and reads back the object file's use count. The flag
// and the count are the inputs the tests vary most, which is why WriteJob takes them apart from
// the journal.
class JobFilesTest : public testing::SpoolFixture {
 protected:
  // Writes the journal as well, so a test that needs a changed journal text must write it after
  // this call.
  void WriteJob(const Journal& j, uint16_t release_flag, uint16_t use_count) {
    Write(kJournalName, journalwriter::JournalText(j));
    Write(kObject, SpoolFileHeaderBytes("OO", release_flag, use_count) + "objects");
    for (const auto& sheet : j.sheets) {
      if (!sheet.properties.empty()) Write(sheet.properties, "properties");
      for (const auto& file : sheet.draw_commands) Write(file.name, SpoolFileHeaderBytes("DO", 0, 0));
    }
  }
  uint16_t UseCount() const {
    const std::string bytes = Read(kObject);
    // The count is the little-endian word at bytes 10 and 11: 02 00 reads as 2. A file shorter
    // than 12 bytes gives 0xFFFF, which no test expects as a count.
    return bytes.size() < 12 ? 0xFFFF : static_cast<uint16_t>(static_cast<uint8_t>(bytes[10]) |
                                                             (static_cast<uint8_t>(bytes[11]) << 8));
  }
};

// The use is taken first and the result then tested: 2 becomes 1 and the file stays, 1 becomes 0
// and it goes if the flag is set. With the flag clear it stays even at 0.
TEST_F(JobFilesTest, TheDrawingObjectFileGoesOnlyWhenUnusedAndReleased) {
  struct Case {
    uint16_t flag, count;
    uint16_t count_after;
    bool deleted;
  } cases[] = {
      {1, 2, 1, false},
      {0, 1, 0, false},
      {1, 1, 0, true},
      {1, 0, 0, true},  // already zero: no wrap to 0xFFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flag << "/" << c.count);
    // Cases that keep the object file leave a list behind. Left in place, it would break the
    // checks of the following cases.
    DeleteFileA(SpoolPath(kListName).c_str());
    Journal j = BasicJournal();
    WriteJob(j, c.flag, c.count);
    JournalReader r(SpoolPath(kJournalName));
    ASSERT_EQ(r.status(), kJournalOk);
    EXPECT_EQ(r.DeleteJobFiles(), 1);
    EXPECT_FALSE(Exists(kJournalName));
    EXPECT_FALSE(Exists("~OV0001.P01"));
    EXPECT_FALSE(Exists("~OV0001.D01"));
    EXPECT_EQ(Exists(kObject), !c.deleted);
    if (c.deleted) {
      EXPECT_FALSE(Exists(kListName));
    } else {
      EXPECT_EQ(UseCount(), c.count_after);
      // The use was taken, so the file is named once: it waits for others and nothing is owed.
      EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n");
    }
  }
}

// A file that is listed once is tested by later passes, not decremented. Otherwise each start of
// the spool manager would take a use that belongs to another job.
TEST_F(JobFilesTest, ASharedObjectFileIsListedAgainAtTheNextStart) {
  WriteJob(BasicJournal(), 1, 2);
  JournalReader job(SpoolPath(kJournalName));
  ASSERT_EQ(job.DeleteJobFiles(), 1);
  ASSERT_EQ(UseCount(), 1);

  // Another job's journal starts the next spool manager.
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  // The pass runs from a different journal in the same folder, as the first job's journal is
  // already deleted.
  JournalReader start(SpoolPath("~OV0002.SJH"));
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_EQ(UseCount(), 1);  // the leftover pass only tests the count
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n");

  // The other job releases its use: now the file goes, and so does the list.
  Write(kObject, SpoolFileHeaderBytes("OO", 1, 0));
  // Count 0 and flag 1 are now both met, so the same call that kept the file before deletes it.
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_FALSE(Exists(kObject));
  EXPECT_FALSE(Exists(kListName));
}

TEST_F(JobFilesTest, OneJobTakesOneUseHoweverOftenItsJournalNamesTheFile) {
  Journal j = BasicJournal();
  WriteJob(j, 1, 3);
  // The appended line names the object file once more. Taking a use for each line would bring 3
  // down to 1, not to the expected 2.
  std::string text = journalwriter::JournalText(j) + "DrawObject=" + kObject + "\n";
  Write(kJournalName, text);
  JournalReader r(SpoolPath(kJournalName));
  r.DeleteJobFiles();
  EXPECT_EQ(UseCount(), 2);
}

TEST_F(JobFilesTest, AJournalThatIsAlreadyGoneLeavesNoList) {
  WriteJob(BasicJournal(), 1, 1);
  JournalReader r(SpoolPath(kJournalName));
  // The journal goes after the reader has read it. The call still answers 1, and the journal being
  // gone already is no reason to list it.
  ASSERT_TRUE(DeleteFileA(SpoolPath(kJournalName).c_str()));
  EXPECT_EQ(r.DeleteJobFiles(), 1);
  EXPECT_FALSE(Exists(kListName));

  // This reader never had a journal to read, so the call is refused with 0 and kJournalArgument.
  JournalReader never(SpoolPath("~OV0404.SJH"));
  EXPECT_EQ(never.DeleteJobFiles(), 0);
  EXPECT_EQ(never.status(), kJournalArgument);
}

TEST_F(JobFilesTest, LeftoverListsAreWorkedThroughLineByLine) {
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  JournalReader start(SpoolPath("~OV0002.SJH"));
  // No file of this name is written, so its line stands for a file that somebody else has already
  // deleted. Such a line counts as done.
  const std::string gone = SpoolPath("~OV0005.D01");
  Write("~OV0006.D01", "x");
  struct Case {
    const char* what;
    std::string list;
    int result;
    bool list_after;
    std::string list_text;
  } cases[] = {
      {"only path gone", kListHeader + gone + "\n", 1, false, ""},
      {"file deleted", kListHeader + SpoolPath("~OV0006.D01") + "\n", 1, false, ""},
      {"bad header", "ORVIK JOURNAL VF0301 VC0500\n" + gone + "\n", 0, true, ""},
      {"too short", "ORVIK JOURNAL VF0300", 0, true, ""},
      {"header only", kListHeader, 1, false, ""},
      {"last line without LF", kListHeader + gone + "\n" + gone, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, because most cases end with the list deleted.
    Write("~OV0005.SJA", c.list);
    // A header that is wrong by one digit, or cut short, gives 0 and leaves the list untouched. An
    // unterminated last line also gives 0, but there the list is gone afterwards.
    EXPECT_EQ(start.ProcessLeftoverList(SpoolPath("~OV0005.SJA")), c.result);
    EXPECT_EQ(Exists("~OV0005.SJA"), c.list_after);
    if (c.list_after) {
      EXPECT_EQ(Read("~OV0005.SJA"), c.list);
    }
  }
  EXPECT_FALSE(Exists("~OV0006.D01"));
}

TEST_F(JobFilesTest, LeftoverListsNeverDeleteOutsideTheirFolder) {
  // A list is anybody's file in the spool folder: it must not pick victims.
  ASSERT_TRUE(journalwriter::WriteFile("C:\\WINDOWS\\precious.txt", "keep"));
  ASSERT_TRUE(CreateDirectoryA("C:\\SPOOL\\sub", nullptr));
  ASSERT_TRUE(journalwriter::WriteFile("C:\\SPOOL\\sub\\x.txt", "keep"));
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  // Three ways out of the folder: a path elsewhere, a path that begins in the folder and climbs
  // out through "..", and a file in a subfolder. The files survive, and the refused lines are not
  // carried into a new list.
  Write("~OV0005.SJA", kListHeader + "C:\\WINDOWS\\precious.txt\n" + "C:\\SPOOL\\..\\WINDOWS\\precious.txt\n" +
                           "C:\\SPOOL\\sub\\x.txt\n");
  JournalReader start(SpoolPath("~OV0002.SJH"));
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_NE(GetFileAttributesA("C:\\WINDOWS\\precious.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA("C:\\SPOOL\\sub\\x.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(Exists("~OV0005.SJA"));
}

// A journal whose spool folder is not the folder it lies in deletes only
// itself: its files are listed beside it instead, and the leftover pass
// deletes nothing of them outside the list's folder.
TEST_F(JobFilesTest, AJournalOfAnotherFolderDeletesOnlyItself) {
  ASSERT_TRUE(journalwriter::WriteFile("C:\\WINDOWS\\victim.txt", "keep"));
  ASSERT_TRUE(journalwriter::WriteFile("C:\\WINDOWS\\~OV0001.OBJ", SpoolFileHeaderBytes("OO", 1, 1)));
  Journal j = BasicJournal();
  j.spool_path = "C:\\WINDOWS";
  // The same file is named as sheet properties and as draw command, which is why the list below
  // holds it twice. Both lines name a file outside the folder the journal lies in.
  j.sheets = {{"victim.txt", {{"victim.txt", ""}}}};
  Write(kJournalName, journalwriter::JournalText(j));
  JournalReader r(SpoolPath(kJournalName));
  EXPECT_EQ(r.DeleteJobFiles(), 1);
  EXPECT_NE(GetFileAttributesA("C:\\WINDOWS\\victim.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(Exists(kJournalName));
  // The drawing-object file twice: its use is still owed.
  EXPECT_EQ(Read(kListName), kListHeader + "C:\\WINDOWS\\~OV0001.OBJ\nC:\\WINDOWS\\~OV0001.OBJ\n" +
                                 "C:\\WINDOWS\\victim.txt\nC:\\WINDOWS\\victim.txt\n");
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  JournalReader start(SpoolPath("~OV0002.SJH"));
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_NE(GetFileAttributesA("C:\\WINDOWS\\victim.txt"), INVALID_FILE_ATTRIBUTES);
  // Flag and count are unchanged as well: a listed file outside the list's folder is neither
  // deleted nor decremented, although its two lines say a use is owed.
  EXPECT_EQ(platform::testing::ReadWindowsFile("C:\\WINDOWS\\~OV0001.OBJ"), SpoolFileHeaderBytes("OO", 1, 1));
  EXPECT_FALSE(Exists(kListName));
}

TEST_F(JobFilesTest, AUseThatCouldNotBeTakenIsTakenByALaterPass) {
  WriteJob(BasicJournal(), 1, 1);
  // Opened with full sharing, so other handles can still open the file. What stands in their way
  // is the lock on the 12 header bytes, which keeps them from reading or changing the count.
  HANDLE holder = CreateFileA(SpoolPath(kObject).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(holder, 0, 0, 12, 0));
  // Only the lock's holder can read the locked header.
  auto held_count = [&] {
    uint8_t header[12] = {};
    DWORD got = 0;
    SetFilePointer(holder, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(holder, header, 12, &got, nullptr) || got != 12) return -1;
    return header[10] | (header[11] << 8);
  };
  JournalReader job(SpoolPath(kJournalName));
  EXPECT_EQ(job.DeleteJobFiles(), 1);  // about a second of tries
  // The count is left, and the second line is the use the job still owes;
  // read one path a line, the list still names every file to delete.
  EXPECT_EQ(held_count(), 1);
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n" + SpoolPath(kObject) + "\n");

  // Still locked at the next start: the file stays, and so does the owed use.
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  JournalReader start(SpoolPath("~OV0002.SJH"));
  // The pass reports success although the file stays: what can't be done yet goes back on the list
  // with both its lines.
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_TRUE(Exists(kObject));
  EXPECT_EQ(held_count(), 1);
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n" + SpoolPath(kObject) + "\n");

  // Unlocked: the pass takes the use, the count is 0 and the file released,
  // so it goes, with its list.
  UnlockFile(holder, 0, 0, 12, 0);
  // The holder must be gone before the next pass. That pass takes the owed use, 1 - 1 = 0, and
  // with the flag set the file can go.
  CloseHandle(holder);
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_FALSE(Exists(kObject));
  EXPECT_FALSE(Exists(kListName));
}

TEST_F(JobFilesTest, AnOwedUseIsTakenOnceAndTheFileStaysWhileOthersUseIt) {
  // Count 2: another job still uses the file after this one's use is taken.
  Write(kObject, SpoolFileHeaderBytes("OO", 1, 2));
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  // Written by hand in the form a job leaves behind when its decrement could not be made: the same
  // path on two lines.
  Write(kListName, kListHeader + SpoolPath(kObject) + "\n" + SpoolPath(kObject) + "\n");
  JournalReader start(SpoolPath("~OV0002.SJH"));
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  // From 2 to 1 for the two lines together. The file is still in use, so one line remains to have
  // it tested again.
  EXPECT_EQ(UseCount(), 1);
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n");
  // Listed once now: later passes only test it.
  EXPECT_EQ(start.CleanUpLeftovers(), 1);
  EXPECT_EQ(UseCount(), 1);
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n");
}

TEST_F(JobFilesTest, AListThatCannotBeDeletedIsLeftWholeForTheNextPass) {
  Write(kObject, SpoolFileHeaderBytes("OO", 1, 2));
  const std::string list = kListHeader + SpoolPath(kObject) + "\n" + SpoolPath(kObject) + "\n";
  Write(kListName, list);
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  JournalReader start(SpoolPath("~OV0002.SJH"));
  // Open without delete sharing: the list cannot go now.
  HANDLE holder = CreateFileA(SpoolPath(kListName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The list has to go before a use is taken. If the use were taken while the two lines stayed,
  // the next pass would take it again and the count would end at 0, not at 1.
  EXPECT_EQ(start.ProcessLeftoverList(SpoolPath(kListName)), 0);
  EXPECT_EQ(start.status(), kJournalFile);
  CloseHandle(holder);
  // Nothing was taken or appended: the owed use is still owed once.
  EXPECT_EQ(UseCount(), 2);
  EXPECT_EQ(Read(kListName), list);
  // With the holder closed the same call does the whole step: the list is replaced, one use is
  // taken and one line remains.
  EXPECT_EQ(start.ProcessLeftoverList(SpoolPath(kListName)), 1);
  EXPECT_EQ(UseCount(), 1);
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath(kObject) + "\n");
}

TEST_F(JobFilesTest, FilesThatCannotBeDeletedAreListedUnderOneHeader) {
  Journal j = BasicJournal();
  // Count 1 with the flag set lets the object file go, so the list holds the two held files and
  // nothing else.
  WriteJob(j, 1, 1);
  // Open without delete sharing: the files cannot go while these are held.
  std::vector<HANDLE> held;
  for (const char* name : {"~OV0001.P01", "~OV0001.D01"}) {
    held.push_back(CreateFileA(SpoolPath(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << name;
  }
  JournalReader r(SpoolPath(kJournalName));
  EXPECT_EQ(r.DeleteJobFiles(), 1);
  // Closed before the checks. The files are still there because their deletion was refused while
  // the handles were open, and closing does not make up for it.
  for (HANDLE h : held) CloseHandle(h);
  EXPECT_TRUE(Exists("~OV0001.P01"));
  EXPECT_TRUE(Exists("~OV0001.D01"));
  EXPECT_FALSE(Exists(kObject));
  EXPECT_FALSE(Exists(kJournalName));
  // The second file is appended under the header the first one wrote, properties before draw
  // command as in the sheet.
  EXPECT_EQ(Read(kListName), kListHeader + SpoolPath("~OV0001.P01") + "\n" + SpoolPath("~OV0001.D01") + "\n");
}

TEST_F(JobFilesTest, CrLfJournalsDeleteTheirFilesToo) {
  Journal j = BasicJournal();
  // Ends the journal's lines with CR LF. A CR kept in a value would become part of the file name,
  // and the files checked below would still be there.
  j.crlf = true;
  WriteJob(j, 1, 1);
  JournalReader r(SpoolPath(kJournalName));
  ASSERT_EQ(r.status(), kJournalOk);
  EXPECT_EQ(r.DeleteJobFiles(), 1);
  for (const char* name : {kJournalName, "~OV0001.P01", "~OV0001.D01", kObject, kListName}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
}

TEST_F(JobFilesTest, AJournalGivenByAnotherSpellingOfItsFolderDeletesItsFiles) {
  // A "." part, lower case with forward and doubled slashes, and a ".." part. ResolvedFolder turns
  // the folder of all three into "C:\SPOOL".
  for (const char* journal : {"C:\\SPOOL\\.\\~OV0001.SJH", "c:/spool//~OV0001.SJH",
                              "C:\\WINDOWS\\..\\SPOOL\\~OV0001.SJH"}) {
    SCOPED_TRACE(journal);
    // Each round deletes the job, so it is laid out again for the next spelling.
    WriteJob(BasicJournal(), 1, 1);
    JournalReader r(journal);
    ASSERT_EQ(r.status(), kJournalOk);
    EXPECT_EQ(r.DeleteJobFiles(), 1);
    for (const char* name : {kJournalName, "~OV0001.P01", "~OV0001.D01", kObject, kListName}) {
      EXPECT_FALSE(Exists(name)) << name;
    }
  }
}

// The system's other spelling of the journal's folder (on Linux the host
// path the layer maps it to, on Windows its short name) is the same folder
// once the system has resolved both: the job's files are deleted.
TEST_F(JobFilesTest, AJournalNamedByTheSystemsOwnSpellingOfItsFolderDeletesItsFiles) {
#ifdef _WIN32
  const std::string folder = SpoolPath("Long spool folder");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  char short_name[MAX_PATH] = {};
  const DWORD n = GetShortPathNameA(folder.c_str(), short_name, MAX_PATH);
  // If the volume gives back the long name there is no second spelling to test. SameFolder
  // compares texts only, so a real short name counts as different here.
  if (n == 0 || n >= MAX_PATH || SameFolder(short_name, folder)) GTEST_SKIP() << "the volume has no short names";
  const std::string journal = std::string(short_name) + "\\" + kJournalName;
  auto in_folder = [&](const std::string& name) { return folder + "\\" + name; };
#else
  const std::string folder = testing::kSpool;
  const std::string journal = platform::ToHostPath(SpoolPath(kJournalName));
  auto in_folder = [](const std::string& name) { return std::string(testing::kSpool) + "\\" + name; };
#endif
  Journal j = BasicJournal();
  // The journal names the folder in one spelling while the reader is opened through the other. The
  // files are written and checked through the first.
  j.spool_path = folder;
  ASSERT_TRUE(journalwriter::WriteFile(in_folder(kJournalName), journalwriter::JournalText(j)));
  ASSERT_TRUE(journalwriter::WriteFile(in_folder(kObject), SpoolFileHeaderBytes("OO", 1, 1)));
  ASSERT_TRUE(journalwriter::WriteFile(in_folder("~OV0001.P01"), "properties"));
  ASSERT_TRUE(journalwriter::WriteFile(in_folder("~OV0001.D01"), SpoolFileHeaderBytes("DO", 0, 0)));
  JournalReader r(journal);
  ASSERT_EQ(r.status(), kJournalOk);
  EXPECT_EQ(r.DeleteJobFiles(), 1);
  for (const char* name : {kJournalName, "~OV0001.P01", "~OV0001.D01", kObject, kListName})
    EXPECT_EQ(GetFileAttributesA(in_folder(name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
}

TEST_F(JobFilesTest, IsDrawObjectFileReadsTheHeader) {
  Write("a", SpoolFileHeaderBytes("OO", 0, 1));
  Write("b", SpoolFileHeaderBytes("DO", 0, 1));
  // Has the letters "OO" and the full 12 bytes, 4 plus 8 zeros, and is still refused, so letters
  // and length alone do not decide. The length 4 is passed because the literal contains a NUL.
  Write("c", std::string("OO\x0b\x00", 4) + std::string(8, '\0'));
  // Right letters but only two bytes, too short to hold a header.
  Write("d", "OO");
  Write("~OV0002.SJH", journalwriter::JournalText(BasicJournal()));
  JournalReader r(SpoolPath("~OV0002.SJH"));
  EXPECT_TRUE(r.IsDrawObjectFile(SpoolPath("a")));
  EXPECT_FALSE(r.IsDrawObjectFile(SpoolPath("b")));
  EXPECT_FALSE(r.IsDrawObjectFile(SpoolPath("c")));
  EXPECT_FALSE(r.IsDrawObjectFile(SpoolPath("d")));
  EXPECT_FALSE(r.IsDrawObjectFile(SpoolPath("missing")));
  // The status belongs to the last call, the one for the missing file.
  EXPECT_EQ(r.status(), kJournalFile);
}

}  // namespace
}  // namespace varnokel
