// The reader of what reached a printer, over documents and restart files
// written word by word here: plain printer data, both restart modes, and
// every malformed record or file the reader must refuse.
#include "port_data.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace portdata {
namespace {

// The trailing backslash matches how the paths below are built; the name tests at the end also
// pass the folder without it.
constexpr char kFolder[] = "C:\\SPOOL\\";
constexpr char kPrinter[] = "ORVIK Test";
// Identity(), Command() and Data() put this job in their headers unless told otherwise. One
// malformed case writes job 8 instead, to show that a record of another job is refused.
constexpr uint32_t kJob = 7;

// Builds binary input by appending to b. Both methods return the object itself, so a whole record
// can be written as one chained expression that ends in .b.
struct W {
  std::string b;
  // Appends v as four bytes, lowest first, whatever the byte order of the host: 0x40000 becomes 00
  // 00 04 00.
  W& Word(uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  W& Text(const std::string& t) {
    b += t;
    return *this;
  }
};

// A record is a 16-byte header of four words, then the payload. The length word is a parameter of
// its own and isn't taken from the payload, so that a test can write one that disagrees:
// Record(20, 0x40000, 4, "abc") announces 20 bytes and carries 3. Inside this namespace the plain
// name Record means this function, not the struct of port_data.h.
std::string Record(uint32_t length_word, uint32_t kind, uint32_t code, const std::string& payload,
                   uint32_t job = kJob) {
  return W().Word(length_word).Word(kind).Word(code).Word(job).Text(payload).b;
}
// The payload is 40 bytes: a four-letter tag, the word 1 and a 32-byte name field. With the
// header, the record takes 56 bytes. The code tells what the record opens: 0 a stream that names
// page files, 1 an inline stream, 2 a command file, 3 a page file or an inline section.
std::string Identity(uint32_t code, const std::string& printer = kPrinter, uint32_t job = kJob) {
  std::string name = printer;
  // Pads the name with zeros, so the ten characters of kPrinter are followed by 22 of them. A name
  // of 32 characters or more would leave no terminating zero, which is a malformed case of its own
  // further down.
  name.resize(32, '\0');
  return Record(40, 0, code, W().Text("OVPT").Word(1).Text(name).b, job);
}
std::string Command(uint32_t code, const std::string& payload = "") {
  return Record(static_cast<uint32_t>(payload.size()), 0x40000, code, payload);
}
std::string Begin(uint32_t second) { return Command(1, W().Word(1).Word(second).b); }
// A flush end sets bit 31 of the length word and leaves the lower bits as the size: "page-b" with
// a flush end is written as 0x80000006.
std::string Data(uint32_t code, const std::string& piece, bool flush_end = false) {
  return Record(static_cast<uint32_t>(piece.size()) | (flush_end ? 0x80000000u : 0), 0x30000, code, piece);
}
// Closes a page file, an inline section or the stream as a whole. A record after it in the same
// file or stream is refused.
std::string FileEnd() { return Record(0, 0x10000, 0, ""); }

class PortDataTest : public ::testing::Test {
 protected:
  // Serves files_ in place of the disk. The function returned holds a pointer to the fixture, so
  // it must not outlive the test.
  FileReader Reader() {
    return [this](const std::string& path, std::string* bytes) {
      // Counted before the lookup, so that an attempt to open a file that doesn't exist shows up
      // too.
      ++reads_[path];
      // The key must match exactly, including case, so a path has to reach this function spelled
      // as it is in the stream.
      auto it = files_.find(path);
      if (it == files_.end()) return false;
      *bytes = it->second;
      return true;
    };
  }
  bool Read(const std::string& document, PortData* out, std::string* error) {
    return ReadPortData(document, kFolder, Reader(), out, error);
  }
  std::map<std::string, std::string> files_;
  std::map<std::string, int> reads_;
};

// Input that doesn't open with a whole identity record is taken as plain data, not refused. The
// samples are an empty document, text with an escape byte, an identity record one byte short of
// its 56, and a run of zeros.
TEST_F(PortDataTest, APlainDocumentIsItsOwnPrinterData) {
  for (const std::string& doc :
       {std::string(), std::string("\x1b@hello", 7), Identity(0).substr(0, 55), std::string(100, '\0')}) {
    PortData out;
    std::string error;
    ASSERT_TRUE(Read(doc, &out, &error)) << error;
    EXPECT_FALSE(out.restart);
    EXPECT_EQ(out.printer_data, doc);
  }
}

TEST_F(PortDataTest, AStreamOfPageDataFilesGivesThePiecesInTheOrderTheFilesAreNamed) {
  // The second page file is named in capitals to show that prefix and extension are compared
  // without case.
  const std::string cmd = "C:\\SPOOL\\~ov1A.cmd", ptd1 = "C:\\SPOOL\\~ov2B.ptd", ptd2 = "C:\\SPOOL\\~OV3C.PTD";
  // The second record is the cancel mark. It carries job 0 rather than kJob and is accepted all
  // the same.
  files_[cmd] = Identity(2) + Record(0, 0x20000, 1, "", 0);
  files_[ptd1] = Identity(3) + Data(0, "start") + Data(0x20000, "page-a") + Data(0x20000, "page-b", true) +
                 Data(0x10001, "end") + Command(4) + FileEnd();
  files_[ptd2] = Identity(3) + Data(0x10000, "two") + Data(1, "jobend") + Command(6) + Command(5) + FileEnd();
  const std::string doc = Identity(0) + Begin(2) + Command(3, cmd) +
                          Command(2, W().Word(1).Word(2).Word(0).Word(1).Word(1).b) + Command(0x10003, ptd1) +
                          Command(0x10003, ptd2) + FileEnd();
  PortData out;
  std::string error;
  ASSERT_TRUE(Read(doc, &out, &error)) << error;
  EXPECT_TRUE(out.restart);
  EXPECT_EQ(out.mode, 1);
  EXPECT_EQ(out.printer, kPrinter);
  EXPECT_EQ(out.job_id, kJob);
  EXPECT_TRUE(out.to_queue);
  EXPECT_EQ(out.command_file, cmd);
  EXPECT_EQ(out.page_files, (std::vector<std::string>{ptd1, ptd2}));
  ASSERT_EQ(out.sheets.size(), 1u);
  EXPECT_EQ(out.sheets[0], (std::vector<uint32_t>{1, 2, 0, 1, 1}));
  // The first file's four pieces come first, then the second file's two. Order follows the naming
  // in the stream and the position in each file, not the data codes.
  EXPECT_EQ(out.printer_data, "startpage-apage-bendtwojobend");
  ASSERT_EQ(out.pieces.size(), 6u);
  EXPECT_EQ(out.pieces[1].code, 0x20000u);
  EXPECT_FALSE(out.pieces[1].flush_end);
  EXPECT_TRUE(out.pieces[2].flush_end);
  EXPECT_EQ(out.page_ends, 1);
  EXPECT_TRUE(out.job_end);
  EXPECT_TRUE(out.cancelled);
  // Only the records of the document itself are kept here: identity, begin, command file, sheet,
  // two page files and the end. Those read from the page files aren't added.
  EXPECT_EQ(out.stream.size(), 7u);
  EXPECT_NE(DescribeRecords(out.stream).find(ptd2), std::string::npos);
}

// The page data sits in the stream itself. Each section opens with an identity of code 3 and has
// its own file end, so the document finishes with two ends in a row: the last section's and the
// stream's. The command file is still a separate file and is read through the reader.
TEST_F(PortDataTest, AnInlineStreamCarriesItsRecordsInSections) {
  const std::string cmd = "C:\\SPOOL\\~ov1A.cmd";
  files_[cmd] = Identity(2);
  const std::string doc = Identity(1) + Begin(2) + Command(3, cmd) + Identity(3) + Data(0x20000, "one", true) +
                          Command(4) + FileEnd() + Identity(3) + Data(0x20000, "two", true) + Command(4) + Command(5) +
                          FileEnd() + FileEnd();
  PortData out;
  std::string error;
  ASSERT_TRUE(Read(doc, &out, &error)) << error;
  EXPECT_EQ(out.mode, 2);
  EXPECT_EQ(out.printer_data, "onetwo");
  EXPECT_EQ(out.page_ends, 2);
  EXPECT_TRUE(out.job_end);
  EXPECT_FALSE(out.cancelled);
  EXPECT_TRUE(out.page_files.empty());
}

TEST_F(PortDataTest, MalformedStreamsAndFilesAreRefused) {
  const std::string cmd = "C:\\SPOOL\\~ov1A.cmd", ptd = "C:\\SPOOL\\~ov2B.ptd";
  // The sound beginning that most cases share. A case then either appends a bad record to it or
  // pairs it with a bad command or page file.
  const std::string head = Identity(0) + Begin(1) + Command(3, cmd);
  struct Case {
    const char* name;
    std::string doc;
    // Contents of the page file. In the rows below it comes before the command file's contents,
    // although a stream names the command file first.
    std::string ptd;
    // Contents of the command file; the text <missing> means that the file isn't there at all.
    std::string cmd;
  } cases[] = {
      {"a header cut short", head + std::string(10, '\0'), "", Identity(2)},
      {"a payload cut short", head + Record(20, 0x40000, 4, "abc"), "", Identity(2)},
      {"bit 31 on a command", head + Record(0x80000000u, 0x40000, 4, ""), "", Identity(2)},
      {"a stream of code 3", Identity(3) + Begin(1), "", Identity(2)},
      {"no begin", Identity(0) + FileEnd(), "", Identity(2)},
      {"a second begin", head + Begin(1), "", Identity(2)},
      {"a begin of three words", Identity(0) + Command(1, W().Word(1).Word(1).Word(1).b), "", Identity(2)},
      {"another job's record", head + Record(0, 0x40000, 4, "", 8), "", Identity(2)},
      {"page data in a file stream", head + Data(0x20000, "x"), "", Identity(2)},
      {"an unknown command", head + Command(9), "", Identity(2)},
      {"records after the end", head + FileEnd() + Command(4), "", Identity(2)},
      {"a command file of another printer", head, "", Identity(2, "Other")},
      {"a command file that is missing", head, "", "<missing>"},
      {"a command file record that is no mark", head, "", Identity(2) + Command(4)},
      {"a page file outside the folder", head + Command(0x10003, "C:\\OTHER\\~ov2B.ptd"), Identity(3), Identity(2)},
      {"a page file in a subfolder", head + Command(0x10003, "C:\\SPOOL\\x\\~ov2B.ptd"), Identity(3), Identity(2)},
      {"a page file climbing out", head + Command(0x10003, "C:\\SPOOL\\..\\~ov2B.ptd"), Identity(3), Identity(2)},
      {"a page file of another name", head + Command(0x10003, "C:\\SPOOL\\job2B.ptd"), Identity(3), Identity(2)},
      {"a page file with a command file's identity", head + Command(0x10003, ptd), Identity(2), Identity(2)},
      {"a flush end on job-start data", head + Command(0x10003, ptd), Identity(3) + Data(0, "s", true), Identity(2)},
      {"a data record of another code", head + Command(0x10003, ptd), Identity(3) + Data(2, "s"), Identity(2)},
      {"records after a file end", head + Command(0x10003, ptd), Identity(3) + FileEnd() + Data(0x20000, "p"),
       Identity(2)},
      {"a page end with a payload", head + Command(0x10003, ptd), Identity(3) + Command(4, "x"), Identity(2)},
      {"two job ends", head + Command(0x10003, ptd), Identity(3) + Command(5) + Command(5), Identity(2)},
      {"an inline section in a file stream", head + Identity(3), "", Identity(2)},
      {"a printer name that fills its field", head + Command(0x10003, ptd),
       Record(40, 0, 3, W().Text("OVPT").Word(1).Text(std::string(32, 'P')).b), Identity(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is made once for the whole test, not per case, so files left by the previous
    // case must go.
    files_.clear();
    if (c.cmd != "<missing>") files_[cmd] = c.cmd;
    files_[ptd] = c.ptd;
    // The forbidden paths hold the same contents as the permitted one. A refusal then can't come
    // from a file that wasn't found, and has to come from the check on the path.
    files_["C:\\OTHER\\~ov2B.ptd"] = files_["C:\\SPOOL\\x\\~ov2B.ptd"] = files_["C:\\SPOOL\\..\\~ov2B.ptd"] =
        files_["C:\\SPOOL\\job2B.ptd"] = c.ptd;
    // Cleared so that the counts checked below belong to this case alone.
    reads_.clear();
    PortData out;
    std::string error;
    EXPECT_FALSE(Read(c.doc, &out, &error));
    EXPECT_FALSE(error.empty());
    // Files outside the spool folder or of other names are never opened.
    for (const char* outside :
         {"C:\\OTHER\\~ov2B.ptd", "C:\\SPOOL\\x\\~ov2B.ptd", "C:\\SPOOL\\..\\~ov2B.ptd", "C:\\SPOOL\\job2B.ptd"})
      EXPECT_EQ(reads_[outside], 0) << outside;
  }
}

// The rows cover a folder without its trailing backslash and in other case, a wrong extension,
// nothing between the prefix and the extension, a missing tilde, a sibling folder whose name
// starts the same, a subfolder, and a path with no folder. Forward slashes are refused because
// Windows takes them as separators too, and a colon because it can name an alternate stream of a
// file.
TEST(RestartFileNames, OnlyRestartFilesDirectlyInTheFolderPass) {
  struct Case {
    const char* folder;
    const char* path;
    const char* ext;
    bool ok;
  } cases[] = {
      {"C:\\SPOOL\\", "C:\\SPOOL\\~ov12.ptd", ".ptd", true},
      {"C:\\SPOOL", "c:\\spool\\~OV12.PTD", ".ptd", true},
      {"C:\\SPOOL\\", "C:\\SPOOL\\~ov12.cmd", ".ptd", false},
      {"C:\\SPOOL\\", "C:\\SPOOL\\~ov.ptd", ".ptd", false},
      {"C:\\SPOOL\\", "C:\\SPOOL\\ov12.ptd", ".ptd", false},
      {"C:\\SPOOL\\", "C:\\SPOOLX\\~ov12.ptd", ".ptd", false},
      {"C:\\SPOOL\\", "C:\\SPOOL\\a\\~ov12.ptd", ".ptd", false},
      {"C:\\SPOOL\\", "C:\\SPOOL\\~ov/../x.ptd", ".ptd", false},
      {"C:\\SPOOL\\", "C:\\SPOOL\\~ov:12.ptd", ".ptd", false},
      {"C:\\SPOOL\\", "~ov12.ptd", ".ptd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRestartFileName(c.folder, c.path, c.ext), c.ok) << c.path;
}

}  // namespace
}  // namespace portdata
